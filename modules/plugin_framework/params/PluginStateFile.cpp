/*
 * Moves a processor's saved state between memory and a file, turning every failure into a
 * juce::Result whose text names the path. readStateFile rejects a folder, then a missing file,
 * reads the bytes through PluginUntrustedInput and refuses an empty result. loadProcessorState
 * builds on readStateFile and parses the bytes as a saved state before handing them to the
 * processor. saveProcessorState asks the processor for its bytes and writes them through
 * PluginOutputFile once the target folder is known to exist.
 */
#include "params/PluginStateFile.h"
#include "io/PluginOutputFile.h"
#include "io/PluginUntrustedInput.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <system_error>


juce::Result PluginStateFile::readStateFile (const juce::File& file, juce::MemoryBlock& destination)
{
    // The folder test runs before existsAsFile so that a folder gets its own message instead of
    // "does not exist"; the error_code overload keeps std::filesystem from throwing.
    const auto path = file.getFullPathName();
    // (JUCE's isDirectory takes a socket or a block device for a folder too.)
    if (std::error_code ignored; path.isNotEmpty() && std::filesystem::is_directory (path.toStdString(), ignored))
        return juce::Result::fail ("Failed to read state file: " + path + " (it is a folder)");
    if (path.isEmpty() || ! file.existsAsFile())
        return juce::Result::fail ("State file does not exist: " + path);

    // Cleared before reading, so whatever the block held earlier never mixes with the file's
    // bytes.
    destination.reset();
    if (const auto error = PluginUntrustedInput::readFile (file, PluginUntrustedInput::STATE, destination); error.isNotEmpty())
    {
        // Cleared again on failure so the caller never sees a partial read.
        destination.reset();
        // An error text beginning "it is larger" is the only one reported as a size problem; any
        // other is passed on in brackets after the path.
        return juce::Result::fail (error.startsWith ("it is larger") ? "State file is too large: " + path
                                                                   : "Failed to read state file: " + path + " (" + error + ")");
    }

    // A zero-byte file counts as a failure here, so callers never receive an empty state.
    if (destination.isEmpty())
        return juce::Result::fail ("State file is empty: " + path);

    return juce::Result::ok();
}

juce::Result PluginStateFile::loadProcessorState (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    if (const auto result = readStateFile (file, block); result.failed())
        return result;

    // A file that does not read as a saved state is refused here, with its reason, rather than
    // handed to the processor, which would ignore it without a word.
    juce::ValueTree tree;
    if (const auto error = PluginUntrustedInput::parseStateBlob (block.getData(), block.getSize(), tree); error.isNotEmpty())
        return juce::Result::fail ("State file is not a saved state (" + error + "): " + file.getFullPathName());

    processor.setStateInformation (block.getData(), (int) block.getSize());
    return juce::Result::ok();
}

juce::Result PluginStateFile::saveProcessorState (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    // An empty state is refused before anything touches the disk, so an existing file is not
    // replaced by nothing.
    if (block.isEmpty())
        return juce::Result::fail ("Refusing to write an empty state file: " + file.getFullPathName());

    const auto folder = file.getParentDirectory();
    // The parent folder must already exist; nothing here creates it.
    if (! folder.isDirectory())
        return juce::Result::fail ("State file directory does not exist: " + folder.getFullPathName());

    if (const auto error = PluginOutputFile::writeFile (file, block.getData(), block.getSize()); error.isNotEmpty())
        return juce::Result::fail ("Failed to write state file: " + file.getFullPathName() + " (" + error + ")");

    return juce::Result::ok();
}
