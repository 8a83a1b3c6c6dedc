/*
 * Writes library entries to an exchange file as one JSON array and reads them back. writeEntries
 * checks the target's folder, serialises the entries and hands the text to PluginOutputFile.
 * readEntries reads the file within PluginUntrustedInput's exchange-file limits, parses it, and
 * accepts only a top-level array.
 */
#include "library/LoudnessPresetExchange.h"

#include "io/PluginOutputFile.h"
#include "io/PluginUntrustedInput.h"

const char* LoudnessPresetExchange::filePattern (int list) noexcept
{
    return list == 1 ? "*.theme" : "*.preset";
}

juce::String LoudnessPresetExchange::writeEntries (const juce::Array<juce::var>& entries, const juce::File& file)
{
    const auto failure = "Failed to write " + file.getFullPathName().quoted();

    // An empty path, a directory, or a missing parent folder all stop the write here, before
    // anything is written.
    if (file.getFullPathName().isEmpty() || file.isDirectory() || ! file.getParentDirectory().isDirectory())
        return failure + ": its folder does not exist";

    // Chosen in a dialog: a FIFO is written only when a program already reads from it, so that
    // the editor never waits for one.
    const auto text = juce::JSON::toString (juce::var (entries), false, 15);
    if (const auto error = PluginOutputFile::writeFile (file, text, PluginOutputFile::SpecialFiles::NEED_READER); error.isNotEmpty())
        return failure + ": " + error;
    return {};
}

juce::String LoudnessPresetExchange::readEntries (const juce::File& file, juce::Array<juce::var>& entries)
{
    // Cleared first, so every early return below leaves the caller with no entries.
    entries.clearQuick();

    juce::MemoryBlock bytes;
    if (const auto error = PluginUntrustedInput::readFile (file, PluginUntrustedInput::EXCHANGE_FILE, bytes); error.isNotEmpty())
        return "Failed to read " + file.getFullPathName().quoted() + ": " + error;

    juce::var parsed;
    // A parse error and valid JSON that is not an array, such as an object, both end in
    // PARSE_FAILURE.
    if (const auto error = PluginUntrustedInput::parseJson (bytes.getData(), bytes.getSize(), PluginUntrustedInput::EXCHANGE_FILE, parsed);
        error.isNotEmpty() || ! parsed.isArray())
    {
        juce::Logger::writeToLog (PARSE_FAILURE);
        return PARSE_FAILURE;
    }

    entries = *parsed.getArray();
    return {};
}
