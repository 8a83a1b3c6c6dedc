// The file benchmark's child (LoudnessFileAnalysisBench runs it): builds the product's processor
// as a host would and loads one file through it, then writes its timings to a file.
//   LoudnessFileAnalysisChild <audio file> <FFT size index> <times file> --test [--mp3-in-order]
// With --mp3-in-order, MP3 files decode in order on one thread instead of in ranges.
// The times, in one line: the load, its reading and its analysis (seconds), when the spectrum was
// complete (steady clock, seconds), building the processor and the host's prepare (seconds), the
// minor page faults of both, and when main began (steady clock, seconds). Linked as the product
// is, without the benchmark library, so that its start costs what the product's does.
#include "audiofile/PluginMp3AudioFormat.h"
#include "processor/LoudnessAudioProcessor.h"

#include "KorvoTestProduct.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>

namespace
{
constexpr double sampleRate = 48000.0;

double steadySeconds (std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double> (t.time_since_epoch()).count();
}

int analyseInThisProcess (std::chrono::steady_clock::time_point mainAt, const juce::String& path, int fftIndex,
                          const juce::File& timesFile)
{
    juce::ScopedJuceInitialiser_GUI juce;
    KorvoTestProduct::install();

    const auto minorFaults = []
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_minflt;
    };
    const auto buildFaults = minorFaults();
    const auto buildStart = std::chrono::steady_clock::now();
    LoudnessAudioProcessor processor ("KorvoTessaly");
    const auto prepareStart = std::chrono::steady_clock::now();
    const auto prepareFaults = minorFaults();
    auto& engine = processor.getLoudness();
    engine.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, fftIndex, 1);
    processor.setRateAndBufferSizeDetails (sampleRate, 512);
    processor.prepareToPlay (sampleRate, 512);
    const auto prepareEnd = std::chrono::steady_clock::now();
    const auto preparedFaults = minorFaults();

    // The analysis starts when the engine's optimization state turns to analysing: before it,
    // the samples are read and the engine is prepared for them.
    struct AnalysisStart : LoudnessListener
    {
        void optimizationStateChanged (int, int newState) override
        {
            if (newState == (int) LoudnessOptimizationState::OPTIMIZATION_ANALYZING)
                time = std::chrono::steady_clock::now();
        }
        std::chrono::steady_clock::time_point time;
    } analysisStart;
    engine.addListener (&analysisStart);

    const auto loadStart = std::chrono::steady_clock::now();
    const auto loaded = processor.loadAudioFiles ({ path });
    const auto end = std::chrono::steady_clock::now();
    engine.removeListener (&analysisStart);

    const auto seconds = [] (auto from, auto to) { return std::chrono::duration<double> (to - from).count(); };
    timesFile.replaceWithText (juce::String (seconds (loadStart, end)) + " " + juce::String (seconds (loadStart, analysisStart.time))
                               + " " + juce::String (seconds (analysisStart.time, end)) + " " + juce::String (steadySeconds (end), 6)
                               + " " + juce::String (seconds (buildStart, prepareStart)) + " " + juce::String (seconds (prepareStart, prepareEnd))
                               + " " + juce::String (prepareFaults - buildFaults) + " " + juce::String (preparedFaults - prepareFaults)
                               + " " + juce::String (steadySeconds (mainAt), 6));
    return loaded && processor.getAudioFile().isLoaded() ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const auto mainAt = std::chrono::steady_clock::now();
    if (argc < 4)
        return 2;
    for (int i = 4; i < argc; ++i)
        if (juce::String (argv[i]) == "--mp3-in-order")
            PluginMp3AudioFormat::setDecodingInRanges (false);
    return analyseInThisProcess (mainAt, juce::String::fromUTF8 (argv[1]), std::atoi (argv[2]), juce::File (juce::String::fromUTF8 (argv[3])));
}
