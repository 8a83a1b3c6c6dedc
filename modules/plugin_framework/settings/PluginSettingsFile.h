#pragma once

#include "util/PluginDigest.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/** A settings file: keys and text values in the XML form of JUCE's properties files, read and
    written here in one pass each, so that no value ever goes through an XML parser and the cost
    grows with the file's size only.

    What is written is byte for byte what juce::PropertiesFile writes (an XML declaration, a
    "PROPERTIES" element with one "VALUE" element per key, CR LF line ends), except that a
    value is always a "val" attribute, also one that holds XML: older versions read it as the
    same text. Reading takes every form JUCE's writer made (values held as XML inside their
    element included) and hand edits that pass the checked road for outside input.

    Several processes may share the file (two plug-in instances, or a plug-in beside the
    standalone program): a save that merges with what the others wrote takes the file's lock
    (SaveLock), reloads, sets its own changes over what the file holds (mergeOwnValue and the
    owner's merges) and writes while it still holds the lock.

    A start need not wait for the largest values (a user's thousand presets are megabytes of
    JSON): the first reload may leave them encoded (deferLargeValues). They are then checked and
    decoded where they are needed (getDeferredValue, on any thread), and go into the values on
    the message thread (settle), at their place in the file's order. Until then the values lack
    their keys: whoever reads them settles first, as this object's own reload, save and merge
    do; and the file's digest, which tells the next reload whether the file changed, is made as
    they go in. A deferred value that does not read makes the file one that does not read: it
    is kept as it is, nothing writes over it, and settle and the saves give the reason.

    Nothing happens on its own: reload reads, save writes, and nothing is saved when the object
    goes. Message thread (the values themselves take the property set's lock). */
class PluginSettingsFile : public juce::PropertySet
{
public:
    /** Settings kept in file; with an empty file, settings that live in memory only. Nothing is
        read until reload. */
    explicit PluginSettingsFile (const juce::File& file);

    const juce::File& getFile() const noexcept { return file; }

    /** Reads the file: the values become what it holds. A missing or empty file (one another
        process's save never leaves: it replaces the file whole) changes nothing in memory.
        Only a regular file is read (a link to one included): a FIFO would keep the reader
        waiting for a writer, and a device or folder holds no settings. Returns an empty string
        on success, else the reason, with the values in memory unchanged. A file that holds the
        very bytes this object last read or wrote, with no value changed in memory since, is
        not parsed again: the values already hold it. */
    juce::String reload();

    /** Lets the first reload leave the "val" texts of these keys that are at least minBytes
        long in the file encoded (see the class). Before the first reload. */
    void deferLargeValues (const juce::StringArray& keys, size_t minBytes);

    /** A value the first reload left encoded, with the file's bytes it is read from. */
    class DeferredValue
    {
    public:
        /** The text of length bytes at offset in the file's bytes; position: its place among the
            file's values. */
        DeferredValue (std::shared_ptr<const juce::MemoryBlock> bytes, const juce::String& key,
                       size_t offset, size_t length, int position);

        const juce::String& getKey() const noexcept { return key; }
        /** The size of its text in the file, encoded. */
        size_t getEncodedBytes() const noexcept { return length; }
        /** Its text in the file, encoded (getEncodedBytes bytes, unchecked: outside input). */
        const char* getEncodedText() const noexcept { return static_cast<const char*> (bytes->getData()) + offset; }

        struct Result
        {
            juce::String text;      // the decoded value; empty when it does not read
            juce::String problem;   // why it does not read; empty when it does
        };

        /** Checks and decodes the value; the first call does it, any other waits for it and
            gets the same. Any thread. */
        const Result& get() const;

    private:
        friend class PluginSettingsFile;
        std::shared_ptr<const juce::MemoryBlock> bytes;
        juce::String key;
        size_t offset = 0, length = 0;
        int position = 0;
        mutable std::once_flag once;
        mutable Result result;
    };

    /** The value of the key that is still encoded; null when there is none. Message thread. */
    std::shared_ptr<const DeferredValue> getDeferredValue (const juce::String& key) const;

    /** Whether values are still encoded. */
    bool hasDeferredValues() const noexcept { return ! deferred.empty(); }

    /** Whether the file holds the key: as a value, or as one still encoded. */
    bool holdsKey (const juce::String& key) const { return containsKey (key) || getDeferredValue (key) != nullptr; }

    /** Puts the values still encoded into the values (waiting for their decoding, or decoding
        them here). Returns empty when the file read whole; otherwise why it does not read (its
        deferred values are then left out, and the file counts as unread: reload reads it whole
        again, and no save writes over it). Message thread. */
    juce::String settle();

    /** Writes the values now, as every output of the program is written (PluginOutputFile):
        into a temporary file that then takes the file's place, keeping its mode; a link is
        followed (the file it names is replaced, the link stays), and anything but a regular
        file is refused. The folder is made when missing. False with no file, when writing
        failed, or when the file would be larger than its reader takes (sizeProblem). */
    bool save();

    /** Saves when a value has changed since the last save. */
    bool saveIfNeeded();

    /** saveIfNeeded, answering why nothing was written: an empty string when the file was
        written or nothing needed writing. */
    juce::String saveChanges();

    bool needsToBeSaved() const;

    /** Sets a value this program holds (mine) over the values just reloaded from the file, as
        a save that shares the file merges them: the file's value stands unless this program
        changed its own since it last read or wrote the file (mine differs from base, the value
        it had then) or the file lacks the key. Without a base, the program's value counts as
        unchanged. */
    void mergeOwnValue (const juce::String& key, const juce::String& mine, const std::optional<juce::String>& base);

    /** The text of a settings file that holds the values. */
    static std::string write (const juce::StringPairArray& values);

    /** The size in bytes of the text write gives, without making it. */
    static size_t writtenSize (const juce::StringPairArray& values);

    /** Why a settings file of this many bytes is not written: empty within the limit of its
        reader (PluginUntrustedInput::SETTINGS_FILE), which would refuse a larger one. */
    static juce::String sizeProblem (size_t bytes);

    /** Removes the temporary files that saves of the file left behind when they were cut short
        (a crash, a kill, a power cut): those of the name the saves give them (the file's name
        with "_temp" and a hexadecimal number before its extension, hidden by a leading dot, or
        without it as earlier versions named them), beside the file a link names, that nobody
        has written to for a minute, so that a save running in another process keeps its own. */
    static void removeInterruptedSaves (const juce::File& file);

    /** The advisory lock of the file that every process's merging save holds from its reload
        to its write: flock on a lock file beside the settings file (its name with ".lock"
        after it), which the system releases when the holder ends, also by a crash. flock needs
        only read access, so a lock file of another user's serves while this one may read it.

        Taking it waits at most the given time for another process's save to end. */
    class SaveLock
    {
    public:
        enum class State
        {
            HELD,          // this save's until the object goes
            BUSY,          // another save kept it past the wait
            UNAVAILABLE    // none can be had: a lock file this user cannot read, a file system without locks
        };

        SaveLock (const juce::File& settingsFile, int timeoutMs);
        ~SaveLock();

        SaveLock (const SaveLock&) = delete;
        SaveLock& operator= (const SaveLock&) = delete;

        State getState() const noexcept { return state; }

        /** Empty while the lock is held; otherwise why it is not. */
        const juce::String& getProblem() const noexcept { return problem; }

        /** BUSY, for the first time since a save of this process last held the lock: a holder
            that stays stuck (stopped, hung) is one thing to tell, not one at every save. */
        bool isNewlyBusy() const noexcept { return newlyBusy; }

        /** The lock file of a settings file. */
        static juce::File lockFileOf (const juce::File& settingsFile);

        /** For tests: what takes the lock in place of flock (same arguments and result, errno
            set on failure); null gives flock back. */
        using LockCall = int (*) (int descriptor, int operation);
        static void setLockCallForTesting (LockCall call) noexcept;

    private:
        int descriptor = -1;
        State state = State::HELD;
        bool newlyBusy = false;
        juce::String problem;
    };

    /** How long a merging save waits for another process's save to end. */
    static constexpr int DEFAULT_LOCK_TIMEOUT_MS = 5000;

protected:
    void propertyChanged() override;

private:
    /** Writes the values; an empty string when done, else why not (the file is then as it was). */
    juce::String writeFile();
    /** settle, for a write: empty when the file reads, else why nothing is written over it. */
    juce::String settledForWriting();

    juce::File file;
    bool needsWriting = false;
    /** A digest of the file's bytes, to tell a file this object last read or wrote from one
        another process has written since; none while values are left encoded (settle makes
        it). */
    std::optional<PluginDigest::Value> lastDigest;   // of the bytes last read or written

    juce::StringArray deferredKeys;
    size_t deferredMinBytes = 0;
    bool firstRead = true;
    /** The values the first read left encoded, in file order. */
    std::vector<std::shared_ptr<DeferredValue>> deferred;
    /** Why a deferred value did not read; empty while the file reads. */
    juce::String unreadable;
};
