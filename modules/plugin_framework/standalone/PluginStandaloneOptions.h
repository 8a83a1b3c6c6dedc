#pragma once

#include <juce_core/juce_core.h>

namespace juce { class AudioProcessor; }

/** The standalone program's own options, as its application reads them from the command line. */
struct PluginStandaloneOptions
{
    /** "--help" is present, in any form. */
    bool help = false;
    /** The value of "--loadPreset=<path>"; empty when absent or given without a value. */
    juce::String loadPreset;
    /** The value of "--savePreset=<path>"; empty when absent or given without a value. */
    juce::String savePreset;

    /** Reads the three options from a command line. */
    static PluginStandaloneOptions fromArguments (const juce::ArgumentList& args);
};

/** Loads the state file named on the command line into the processor. The file must hold a
    saved state of the processor's own kind (the same root tag); anything else leaves the
    processor untouched. Returns an error text that ends in a line break, empty on success.
    A relative path is resolved against the working folder. Message thread. */
juce::String loadPresetOption (const juce::String& path, juce::AudioProcessor* processor);

/** Saves the processor's state into the file named on the command line, in the form
    loadPresetOption reads. An existing file is replaced only by a complete new one. Returns an
    error text that ends in a line break, empty on success. Message thread. */
juce::String savePresetOption (const juce::String& path, juce::AudioProcessor* processor);
