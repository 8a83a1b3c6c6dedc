// Host state blobs: whatever a host hands to setStateInformation, then a save, as hosts do.
#include "KorvoFuzz.h"

#include "processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace
{
    // One processor for the whole run, so state set by one input stays until the next input
    // replaces it.
    LoudnessAudioProcessor* processor = nullptr;

    // Writes two seeds. One is the fresh state. The other is that state's XML with an arrangement
    // override, two legacy attributes and a Snapshots child added.
    void writeSeeds (const juce::File& folder)
    {
        juce::MemoryBlock fresh;
        processor->getStateInformation (fresh);
        KorvoFuzz::writeSeed (folder, "fresh.state", fresh.getData(), fresh.getSize());

        // One with a snapshot, an override and legacy properties.
        auto xml = juce::AudioProcessor::getXmlFromBinary (fresh.getData(), (int) fresh.getSize());
        xml->setAttribute ("channelArrangementOverride", "{\"channels\": [{\"type\": 1, \"enabled\": true, \"solo\": false, \"mute\": true}]}");
        xml->setAttribute ("gainCorrection", true);
        xml->setAttribute ("loadPresetVisuals", false);
        const float spectrum[] = { 1.0f, 2.0f, 3.0f };
        auto* snapshots = xml->createNewChildElement ("Snapshots");
        snapshots->setAttribute ("channelCount", 2);
        auto* source = snapshots->createNewChildElement ("Source");
        source->setAttribute ("binCount", 3);
        // The three floats are stored as base64 of their raw bytes, to match binCount 3.
        source->setAttribute ("base64:channel_1_spectrum", juce::MemoryBlock (spectrum, sizeof (spectrum)).toBase64Encoding());
        source->setAttribute ("channel_1_accum", 2.0);
        // copyXmlToBinary wraps the edited XML in the same binary form that setStateInformation
        // reads.
        juce::MemoryBlock rich;
        juce::AudioProcessor::copyXmlToBinary (*xml, rich);
        KorvoFuzz::writeSeed (folder, "rich.state", rich.getData(), rich.getSize());
    }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KorvoFuzz::start();
    processor = new LoudnessAudioProcessor ("KorvoTessaly");

    if (juce::File folder; KorvoFuzz::seedFolderRequested (folder))
    {
        writeSeeds (folder);
        std::exit (0);
    }
    return 0;
}

// setStateInformation takes an int size, so larger inputs are cut to their first 2147483647 bytes.
// The save afterwards runs on whatever state was accepted.
KORVO_FUZZ_TARGET
{
    processor->setStateInformation (data, (int) std::min<size_t> (size, (size_t) std::numeric_limits<int>::max()));
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    return 0;
}
