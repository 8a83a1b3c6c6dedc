#include "library/LoudnessPresetNames.h"

#include "io/PluginJsonWriter.h"
#include "io/PluginOutputFile.h"
#include "io/PluginUntrustedInput.h"
#include "io/PluginXmlEscape.h"
#include "util/PluginDigest.h"

#include <cstring>
#include <string>

#include <sys/stat.h>

namespace
{
    /** Part of the digest: a new number whenever the names of a stored list come to be made
        otherwise (the merge with the factory list) or the file's form changes, so that files of
        other versions are passed over. */
    constexpr uint64_t PRESET_NAMES_VERSION = 1;

    /** The digest of a stored preset list, from its text as the settings file holds it (encoded)
        and the factory list it is merged with. */
    juce::String digestOf (const char* encoded, size_t size, const juce::String& factoryText)
    {
        PluginDigest digest;
        digest.append (&PRESET_NAMES_VERSION, sizeof (PRESET_NAMES_VERSION));
        // With its end, so that no factory text runs into the stored list's.
        const auto* factory = factoryText.toRawUTF8();
        digest.append (factory, std::strlen (factory) + 1);
        digest.append (encoded, size);
        return juce::String::toHexString ((juce::int64) digest.finish().folded()).paddedLeft ('0', 16);
    }

    void write (const juce::File& file, const juce::File& settingsFile, const juce::String& digest, const juce::StringArray& names,
                const std::optional<LoudnessPresetNames::Match>& match)
    {
        auto* object = new juce::DynamicObject();
        const juce::var value (object);
        object->setProperty ("digest", digest);
        juce::Array<juce::var> list;
        list.ensureStorageAllocated (names.size());
        for (const auto& name : names)
            list.add (name);
        object->setProperty ("names", list);
        if (match.has_value())
        {
            auto* matched = new juce::DynamicObject();
            matched->setProperty ("input", match->input);
            matched->setProperty ("index", match->index);
            object->setProperty ("match", juce::var (matched));
        }

        PluginOutputFile output (file, PluginOutputFile::SpecialFiles::REFUSE);
        output.takePermissionsOf (settingsFile);
        const auto text = PluginJsonWriter::toString (value, false);
        output.write (text.toRawUTF8(), std::strlen (text.toRawUTF8()));
        if (const auto problem = output.commit(); problem.isNotEmpty())
            juce::Logger::writeToLog ("The preset names could not be kept in " + file.getFullPathName() + " (" + problem + ")");
    }
} // namespace

LoudnessPresetNames::LoudnessPresetNames (const juce::File& fileToUse, const juce::File& settingsFileToUse,
                                          std::shared_ptr<const PluginSettingsFile::DeferredValue> storedList,
                                          const juce::String& factoryList)
    : file (fileToUse), settingsFile (settingsFileToUse), stored (std::move (storedList)), factoryText (factoryList)
{
}

std::shared_ptr<const juce::StringArray> LoudnessPresetNames::read()
{
    std::call_once (once, [this]
    {
        digest = digestOf (stored->getEncodedText(), stored->getEncodedBytes(), factoryText);
        stored.reset();
        names = readFile();
    });
    return names;
}

std::optional<int> LoudnessPresetNames::keptMatch (const juce::String& input)
{
    const auto listNames = read();
    if (listNames == nullptr || ! heldMatch.has_value() || heldMatch->input != input || heldMatch->index < -1
        || heldMatch->index >= listNames->size())
        return std::nullopt;
    return heldMatch->index;
}

void LoudnessPresetNames::keep (const juce::StringArray& listNames)
{
    const std::lock_guard lock (writeLock);
    arrivedNames = listNames;
    writeIfNew();
}

void LoudnessPresetNames::keepMatch (const Match& match)
{
    const std::lock_guard lock (writeLock);
    startMatch = match;
    writeIfNew();
}

void LoudnessPresetNames::writeIfNew()
{
    if (! arrivedNames.has_value())
        return;
    // The file's match stays until a start makes one of its own: it is of this list too.
    const auto match = startMatch.has_value() ? startMatch : heldMatch;
    const auto held = read();
    const auto fileHoldsIt = written ? match == writtenMatch : (held != nullptr && *held == *arrivedNames && match == heldMatch);
    if (fileHoldsIt)
        return;
    write (file, settingsFile, digest, *arrivedNames, match);
    written = true;
    writtenMatch = match;
}

std::shared_ptr<const juce::StringArray> LoudnessPresetNames::readFile()
{
    // A missing file is the common case (the first start after the list changed): no error.
    if (struct stat status {}; ::stat (file.getFullPathName().toRawUTF8(), &status) != 0 || ! S_ISREG (status.st_mode))
        return nullptr;
    juce::MemoryBlock bytes;
    juce::var value;
    if (PluginUntrustedInput::readFile (file, PluginUntrustedInput::JSON_VALUE, bytes).isNotEmpty()
        || PluginUntrustedInput::parseJson (bytes.getData(), bytes.getSize(), PluginUntrustedInput::JSON_VALUE, value).isNotEmpty())
        return nullptr;

    const auto* list = value["names"].getArray();
    if (! value["digest"].isString() || value["digest"].toString() != digest || list == nullptr)
        return nullptr;
    if (const auto& match = value["match"]; match["input"].isString() && match["index"].isInt())
        heldMatch = Match { match["input"].toString(), (int) match["index"] };
    auto result = std::make_shared<juce::StringArray>();
    result->ensureStorageAllocated (list->size());
    for (const auto& name : *list)
    {
        if (! name.isString())
            return nullptr;
        result->add (name.toString());
    }
    return result;
}

void LoudnessPresetNames::keepStored (const juce::File& file, const juce::File& settingsFile, const juce::String& storedText,
                                      const juce::String& factoryList, const juce::StringArray& listNames)
{
    // Digested as the settings file will hold it, as a later start digests it.
    std::string encoded;
    const auto* utf8 = storedText.toRawUTF8();
    appendEscapedXml (encoded, { utf8, std::strlen (utf8) }, true);
    write (file, settingsFile, digestOf (encoded.data(), encoded.size(), factoryList), listNames, std::nullopt);
}

juce::StringArray LoudnessPresetNames::namesOf (const juce::var& presetList)
{
    juce::StringArray result;
    if (const auto* entries = presetList["presets"].getArray())
    {
        result.ensureStorageAllocated (entries->size());
        for (const auto& entry : *entries)
            result.add (entry.getProperty ("name", {}).toString());
    }
    return result;
}
