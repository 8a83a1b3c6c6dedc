#pragma once

#include <juce_core/juce_core.h>

namespace juce { class AudioProcessor; }

/** Moves a processor's saved state to and from a file that holds exactly the bytes of its
    getStateInformation. Every function returns success or a failure whose text names the path
    concerned, followed by the system's reason where there is one ("Failed to write state file:
    <path> (No space left on device)"); nothing is thrown or shown. */
struct PluginStateFile
{
    static juce::Result readStateFile (const juce::File& file, juce::MemoryBlock& destination);
    /** Reads the file and, when it holds a saved state (JUCE's binary XML, checked like any
        outside input), hands the bytes to the processor's setStateInformation. */
    static juce::Result loadProcessorState (juce::AudioProcessor& processor, const juce::File& file);
    /** Writes the processor's state through a temporary file moved over the target, so an
        existing file stays untouched when writing fails; a FIFO or device is written as it is
        (PluginOutputFile). Creates no folder. */
    static juce::Result saveProcessorState (juce::AudioProcessor& processor, const juce::File& file);
};
