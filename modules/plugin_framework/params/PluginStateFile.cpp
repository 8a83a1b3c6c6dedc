#include "params/PluginStateFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <limits>

juce::Result PluginStateFile::readStateFile (const juce::File& file, juce::MemoryBlock& destination)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty() || ! file.existsAsFile())
        return juce::Result::fail ("State file does not exist: " + path);

    destination.reset();
    if (! file.loadFileAsData (destination))
        return juce::Result::fail ("Failed to read state file: " + path);

    if (destination.isEmpty())
        return juce::Result::fail ("State file is empty: " + path);

    return juce::Result::ok();
}

juce::Result PluginStateFile::loadProcessorState (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    if (const auto result = readStateFile (file, block); result.failed())
        return result;

    // The host interface takes an int size; a larger file cannot be a state of ours.
    if (block.getSize() > (size_t) std::numeric_limits<int>::max())
        return juce::Result::fail ("Failed to read state file: " + file.getFullPathName());

    processor.setStateInformation (block.getData(), (int) block.getSize());
    return juce::Result::ok();
}

juce::Result PluginStateFile::saveProcessorState (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    if (block.isEmpty())
        return juce::Result::fail ("Refusing to write an empty state file: " + file.getFullPathName());

    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
        return juce::Result::fail ("State file directory does not exist: " + folder.getFullPathName());

    if (! file.replaceWithData (block.getData(), block.getSize()))
        return juce::Result::fail ("Failed to write state file: " + file.getFullPathName());

    return juce::Result::ok();
}
