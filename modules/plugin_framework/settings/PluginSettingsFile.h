#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

/** A settings file: keys and text values in the XML form of JUCE's properties files, read and
    written here in one pass each, so that no value ever goes through an XML parser and the cost
    grows with the file's size only.

    What is written is byte for byte what juce::PropertiesFile writes (an XML declaration, a
    "PROPERTIES" element with one "VALUE" element per key, CR LF line ends), except that a
    value is always a "val" attribute, also one that holds XML: older versions read it as the
    same text. Reading takes every form JUCE's writer made (values held as XML inside their
    element included) and hand edits that pass the checked road for outside input.

    Nothing happens on its own: reload reads, save writes, and nothing is saved when the object
    goes. Message thread (the values themselves take the property set's lock). */
class PluginSettingsFile : public juce::PropertySet
{
public:
    /** Settings kept in file; with an empty file, settings that live in memory only. Nothing is
        read until reload. */
    explicit PluginSettingsFile (const juce::File& file);

    const juce::File& getFile() const noexcept { return file; }

    /** Reads the file: its values are set over those in memory (keys it lacks stay). A missing
        or empty file holds no values. Returns an empty string on success, else the reason, with
        the values in memory unchanged. A file that holds the very bytes this object last read or
        wrote, with no value changed in memory since, is not parsed again: the values already
        hold it. */
    juce::String reload();

    /** Writes the values now, through a temporary file beside the file that then takes its
        place (the folder is made when missing). False with no file, or when writing failed. */
    bool save();

    /** Saves when a value has changed since the last save. */
    bool saveIfNeeded();

    bool needsToBeSaved() const;

    /** The text of a settings file that holds the values. */
    static std::string write (const juce::StringPairArray& values);

    /** Removes the temporary files that saves of the file left behind when they were cut short
        (a crash, a kill, a power cut): those of the name the saves give them (the file's name
        with "_temp" and a hexadecimal number before its extension) that nobody has written to
        for a minute, so that a save running in another process keeps its own. */
    static void removeInterruptedSaves (const juce::File& file);

protected:
    void propertyChanged() override;

private:
    /** A digest of the file's bytes, to tell a file this object last read or wrote from one
        another process has written since. */
    struct Digest
    {
        std::uint64_t size = 0, first = 0, second = 0;
        bool operator== (const Digest& other) const noexcept
        {
            return size == other.size && first == other.first && second == other.second;
        }
    };

    class Digester;

    juce::File file;
    bool needsWriting = false;
    std::optional<Digest> lastDigest;   // of the bytes last read or written
};
