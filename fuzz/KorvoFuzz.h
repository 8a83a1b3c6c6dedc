#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/** What every fuzz target shares: JUCE started once, a home folder of its own (settings files
    land there), the modules' test product installed, and the seed inputs. */
namespace KorvoFuzz
{
    /** Once per process, from LLVMFuzzerInitialize. */
    void start();

    /** The fuzz input as a file in the fuzz home (rewritten on each call). */
    juce::File writeInput (const uint8_t* data, size_t size, const juce::String& name);

    /** When KORVO_FUZZ_SEEDS names a folder, the target writes its seed inputs there (files
        made by the program itself) and the process ends. */
    bool seedFolderRequested (juce::File& folder);
    void writeSeed (const juce::File& folder, const juce::String& name, const void* data, size_t size);
}

#define KORVO_FUZZ_TARGET                                                                       \
    extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
