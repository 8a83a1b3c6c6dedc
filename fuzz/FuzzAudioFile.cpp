// Audio files a user drops onto the editor, through the processor's own loading road: the
// readers of all seven formats, the checks, the reading and the analysis. The first byte of an
// input chooses the file's extension, the rest is the file. Runs in test mode ("--test" on the
// command line, as scripts/fuzz passes it), where loading needs no window.
#include "KorvoFuzz.h"

#include "dsp/PluginFft.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/PluginCommandLine.h"

#include "KorvoAudioFiles.h"

#include <cstdio>
#include <cstdlib>

namespace
{
    const char* const extensions[] = { ".wav", ".aiff", ".flac", ".ogg", ".mp3", ".opus", ".wma" };
    constexpr size_t extensionCount = sizeof (extensions) / sizeof (extensions[0]);

    LoudnessAudioProcessor* processor = nullptr;

    void writeSeeds (const juce::File& folder)
    {
        const auto files = folder.getChildFile ("files");
        KorvoAudioFiles::writeSeeds (files);

        for (const auto& file : files.findChildFiles (juce::File::findFiles, false))
            for (size_t i = 0; i < extensionCount; ++i)
                if (file.hasFileExtension (extensions[i]))
                {
                    juce::MemoryBlock input;
                    const auto choice = (uint8_t) i;
                    input.append (&choice, 1);
                    juce::MemoryBlock bytes;
                    file.loadFileAsData (bytes);
                    input.append (bytes.getData(), bytes.getSize());
                    KorvoFuzz::writeSeed (folder, file.getFileName(), input.getData(), input.getSize());
                }

        files.deleteRecursively();
    }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (! isTestMode())
    {
        std::fputs ("fuzz_audio_file runs in test mode: pass --test (scripts/fuzz does).\n", stderr);
        std::exit (2);
    }

    KorvoFuzz::start();
    PluginFft::setPlanRigor (PluginFft::PLAN_ESTIMATE);

    if (juce::File folder; KorvoFuzz::seedFolderRequested (folder))
    {
        writeSeeds (folder);
        std::exit (0);
    }

    // With small analysis blocks and transforms, the analysis of what was read runs too at little
    // cost per sample. The host's rate is known but it never prepares: unloading then leaves the
    // engine as the file had it, and each input costs one preparation of the engine.
    processor = new LoudnessAudioProcessor ("KorvoTessaly");
    auto& engine = processor->getLoudness();
    engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, 1);
    engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 512.0f, 1);
    engine.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 0, 1);
    processor->setRateAndBufferSizeDetails (44100.0, 512);
    return 0;
}

KORVO_FUZZ_TARGET
{
    if (size == 0)
        return 0;

    const auto file = KorvoFuzz::writeInput (data + 1, size - 1, juce::String ("input") + extensions[data[0] % extensionCount]);
    if (processor->loadAudioFiles ({ file.getFullPathName() }))
        processor->unloadAudioFile();
    return 0;
}
