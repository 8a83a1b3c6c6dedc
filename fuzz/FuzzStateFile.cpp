// State files: the standalone program's --loadPreset and the self-test's round trip.
#include "KorvoFuzz.h"

#include <cstdlib>

#include "params/PluginStateFile.h"
#include "processor/LoudnessAudioProcessor.h"

namespace
{
    // Made once and reused, so each input loads over the previous input's state.
    LoudnessAudioProcessor* processor = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KorvoFuzz::start();
    processor = new LoudnessAudioProcessor ("KorvoTessaly");

    if (juce::File folder; KorvoFuzz::seedFolderRequested (folder))
    {
        // The seed is the state file that a fresh processor saves.
        PluginStateFile::saveProcessorState (*processor, folder.getChildFile ("fresh.state"));
        std::exit (0);
    }
    return 0;
}

// The load result is ignored, because a refused file is an allowed outcome here.
KORVO_FUZZ_TARGET
{
    const auto file = KorvoFuzz::writeInput (data, size, "input.state");
    (void) PluginStateFile::loadProcessorState (*processor, file);
    return 0;
}
