// Restoring and saving processor states through the checked road: the largest state the product
// writes (snapshots of 21 channels at the largest transform, about 15 MB) and the costliest
// shape inside the limits (16,378 unique attributes over five elements; 100,000 of them took
// 50 s before the limits), beside a fresh instance's own state as the baseline.

#include "dsp/PluginFft.h"
#include "processor/LoudnessAudioProcessor.h"

#include "KorvoTestHome.h"
#include "KorvoTestProduct.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
    juce::MemoryBlock blobOf (const std::string& text)
    {
        juce::MemoryBlock block;
        const uint32_t header[] = { 0x21324356, (uint32_t) text.size() };
        block.append (header, sizeof (header));
        block.append (text.data(), text.size());
        block.append ("", 1);
        return block;
    }

    juce::MemoryBlock freshState()
    {
        LoudnessAudioProcessor processor ("KorvoTessaly");
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    juce::MemoryBlock largestState()
    {
        LoudnessAudioProcessor processor ("KorvoTessaly");
        {
            auto& snapshots = processor.getLoudness().getSnapshots();
            snapshots.resize (21);
            const std::vector<float> spectrum ((size_t) LoudnessSnapshots::MAX_BIN_COUNT, 0.5f);
            for (int row = 0; row < MEASUREMENT_COUNT; ++row)
                for (int channel = 0; channel < 21; ++channel)
                    snapshots.setChannel (row, channel, (int32_t) spectrum.size(), spectrum.data(), 1.0f, true);
        }
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    juce::MemoryBlock manyAttributesState()
    {
        const auto attributes = [] (const std::string& prefix, int count)
        {
            std::string text;
            for (int i = 0; i < count; ++i)
                text += " " + prefix + std::to_string (i) + "=\"" + std::to_string (i * 7) + "\"";
            return text;
        };
        std::string text = "<KorvoTessaly" + attributes ("r", 4090) + ">";
        for (int i = 0; i < 4; ++i)
            text += "<c" + std::to_string (i) + attributes ("c", 3072) + "/>";
        return blobOf (text + "</KorvoTessaly>");
    }

    void restoreAndSave (benchmark::State& state, const juce::MemoryBlock& blob)
    {
        LoudnessAudioProcessor processor ("KorvoTessaly");
        for (auto _ : state)
        {
            processor.setStateInformation (blob.getData(), (int) blob.getSize());
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            benchmark::DoNotOptimize (saved.getData());
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) blob.getSize());
    }
} // namespace

static void BM_FreshState (benchmark::State& state) { restoreAndSave (state, freshState()); }
BENCHMARK (BM_FreshState)->Unit (benchmark::kMillisecond);

static void BM_LargestState (benchmark::State& state) { restoreAndSave (state, largestState()); }
BENCHMARK (BM_LargestState)->Unit (benchmark::kMillisecond);

static void BM_ManyAttributesState (benchmark::State& state) { restoreAndSave (state, manyAttributesState()); }
BENCHMARK (BM_ManyAttributesState)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    KorvoTestProduct::install();
    const KorvoTestHome home;
    // Restores prepare the engine: its transforms are planned without measuring, so that the
    // first iteration does not time the planner.
    PluginFft::setPlanRigor (PluginFft::PLAN_ESTIMATE);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
