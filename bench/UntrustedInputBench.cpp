// Cost of the checked road for outside input: a large processor state (snapshots of eight
// channels at the largest FFT) and the factory preset library, each read by JUCE alone as the
// baseline and through the check that comes first.

#include "io/PluginUntrustedInput.h"
#include "library/LoudnessLibrary.h"
#include "spectrum/LoudnessSnapshots.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
    /** The XML text of a state holding snapshots of 8 channels in 3 slots at 32769 bins. */
    const juce::String& largeStateText()
    {
        // Built once, on the first call, and shared by both state benchmarks, so making the
        // snapshots and the XML stays outside every timed loop.
        static const auto text = []
        {
            // A fixed seed gives the same text, and so the same byte count, on every run.
            std::mt19937 rng (18);
            std::uniform_real_distribution<float> dist (0.0f, 100.0f);
            LoudnessSnapshots snapshots;
            snapshots.resize (8);
            std::vector<float> spectrum ((size_t) LoudnessSnapshots::MAX_BIN_COUNT);
            // Three slots of 8 channels each, every channel filled with fresh random values, so no
            // two spectra repeat.
            for (int type : { 0, 2, 3 })
                for (int channel = 0; channel < 8; ++channel)
                {
                    for (auto& x : spectrum)
                        x = dist (rng);
                    snapshots.setChannel (type, channel, (int32_t) spectrum.size(), spectrum.data(), 4.0f, true);
                }
            juce::ValueTree root ("KorvoTessaly");
            // The 400 numeric properties add bulk beside the snapshots.
            for (int i = 0; i < 400; ++i)
                root.setProperty ("parameter" + juce::String (i), 0.1 * i, nullptr);
            root.appendChild (snapshots.toValueTree (8, 0, false), nullptr);
            // Written on a single line, so the text holds no indentation and the byte count is the
            // markup and values alone.
            return root.createXml()->toString (juce::XmlElement::TextFormat().singleLine());
        }();
        return text;
    }

    const juce::String& presetsText()
    {
        // Static, so the library is built once and each presets benchmark reads the same text.
        static const LoudnessLibrary library;
        return library.presetsText;
    }
} // namespace

static void BM_StateByJuceAlone (benchmark::State& state)
{
    const auto& text = largeStateText();
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::ValueTree::fromXml (*juce::parseXML (text)));
    // Bytes per iteration, so the baseline and the checked road report throughput on the same
    // text.
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}
BENCHMARK (BM_StateByJuceAlone)->Unit (benchmark::kMillisecond);

static void BM_StateCheckedFirst (benchmark::State& state)
{
    const auto& text = largeStateText();
    for (auto _ : state)
    {
        // A fresh empty tree on each iteration, so no pass starts from the previous result.
        juce::ValueTree tree;
        // Given the raw UTF-8 bytes and their count, with STATE as the kind of input to check.
        benchmark::DoNotOptimize (PluginUntrustedInput::parseValueTree (text.toRawUTF8(), text.getNumBytesAsUTF8(), PluginUntrustedInput::STATE, tree));
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}
BENCHMARK (BM_StateCheckedFirst)->Unit (benchmark::kMillisecond);

static void BM_PresetsByJuceAlone (benchmark::State& state)
{
    const auto& text = presetsText();
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::JSON::parse (text));
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}
BENCHMARK (BM_PresetsByJuceAlone)->Unit (benchmark::kMicrosecond);

static void BM_PresetsCheckedFirst (benchmark::State& state)
{
    const auto& text = presetsText();
    for (auto _ : state)
    {
        juce::var value;
        // Same text as the JSON baseline, read through the check as JSON_VALUE into a fresh var on
        // each iteration.
        benchmark::DoNotOptimize (PluginUntrustedInput::parseJson (text, PluginUntrustedInput::JSON_VALUE, value));
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}
BENCHMARK (BM_PresetsCheckedFirst)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
