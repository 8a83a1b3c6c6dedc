// The engine's block step as a multiple of real time: stereo, 48 kHz, host blocks of 512 samples,
// default parameters. "xRealTime" is seconds of audio processed per second of work.
//
// queueSide: the queues' part of the step alone (LoudnessBuffers::process, 1440-sample analysis
// blocks, an analysis that takes the blocks and does nothing), beside a plain copy of every host
// block timed in the same iteration. "perCopy" is the step's time over the copy's: about how
// many passes over each sample the queue side makes.
#include "engine/Loudness.h"
#include "engine/LoudnessBuffers.h"
#include "dsp/PluginRunningExtremum.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace
{
    constexpr int hostBlock = 512;
    constexpr double sampleRate = 48000.0;

    struct Setup
    {
        explicit Setup (bool editorOpen)
        {

            engine.setEditorOpen (editorOpen);
            engine.prepareToPlay (hostBlock, 2, 2, sampleRate);

            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < hostBlock; ++s)
                    input.setSample (c, s, 0.5f * std::sin (0.01f * (float) s * (float) (c + 1)));
        }

        // The host's part: a fresh block in the buffer the step works in place.
        void fill() { buffer.makeCopyOf (input, true); }

        void step (int64_t position) { engine.processBlock (2, 2, buffer, buffer, buffer, position); }

        // The engine opens and saves the global settings: keep them out of the user's.
        struct TemporaryHome
        {
            TemporaryHome()
            {
                folder.createDirectory();
                setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
                unsetenv ("XDG_CONFIG_HOME");
            }
            ~TemporaryHome() { folder.deleteRecursively(); }
            juce::File folder = juce::File::createTempFile ("korvo-bench-home");
        };

        juce::ScopedJuceInitialiser_GUI juce;
        TemporaryHome home;
        Loudness engine;
        juce::AudioBuffer<float> input { 2, hostBlock }, buffer { 2, hostBlock };
    };

    void setRealTimeCounter (benchmark::State& state)
    {
        state.counters["xRealTime"] = benchmark::Counter ((double) state.iterations() * hostBlock / sampleRate,
                                                          benchmark::Counter::kIsRate);
    }

    // The step alone. Queued frames are handed back untimed, as the render thread would.
    void blockStep (benchmark::State& state, bool editorOpen)
    {
        Setup setup (editorOpen);
        int64_t position = 0;

        for (auto _ : state)
        {
            setup.fill();
            const auto start = std::chrono::steady_clock::now();
            setup.step (position);
            const auto end = std::chrono::steady_clock::now();
            state.SetIterationTime (std::chrono::duration<double> (end - start).count());
            position += hostBlock;

            const std::lock_guard lock (setup.engine.getHistoryMutex());
            for (const auto row : { MEASUREMENT_SOURCE, MEASUREMENT_TARGET, MEASUREMENT_OUTPUT })
                setup.engine.getHistory().getQueue (row)->discardPending();
        }

        setRealTimeCounter (state);
    }

    // The step plus the release of every queued spectrum into the history (FFT, sums, peaks).
    void blockStepWithRelease (benchmark::State& state)
    {
        Setup setup (true);
        int64_t position = 0;

        for (auto _ : state)
        {
            setup.fill();
            setup.step (position);
            position += hostBlock;

            const std::lock_guard lock (setup.engine.getHistoryMutex());
            setup.engine.getHistory().releaseDueSpectra (std::numeric_limits<double>::max());
        }

        setRealTimeCounter (state);
    }

    struct IdleAnalysis : LoudnessBuffers::Analysis
    {
        void positionJumped() override {}
        void targetBlock (int, const float* samples, int) override { benchmark::DoNotOptimize (samples); }
        void outputBlock (int, const float* source, const float* output, int) override
        {
            benchmark::DoNotOptimize (source);
            benchmark::DoNotOptimize (output);
        }
        void outputBlockDone (int) override {}
    };

    template <typename SampleType>
    void queueSide (benchmark::State& state)
    {
        constexpr int hop = 1440, batch = 64;
        const auto analysed = state.range (0) != 0;
        const auto sidechainOn = state.range (1) != 0;

        LoudnessBuffers buffers;
        buffers.configure (2, 2, hop, 0, hostBlock);
        IdleAnalysis analysis;
        PluginRunningExtremum peaks;
        peaks.configureMax (8, 2);
        PluginRelaxedAtomic<float> peakDb, holdDb;
        LoudnessBuffers::StepSettings settings;
        settings.sidechainOn = sidechainOn;
        settings.outputPeakDb = &peakDb;
        settings.outputHoldDb = &holdDb;
        if (analysed)
        {
            settings.analysis = &analysis;
            settings.peakTracker = &peaks;
        }

        juce::AudioBuffer<SampleType> input (2, hostBlock), buffer (2, hostBlock), copies (2, hostBlock);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < hostBlock; ++s)
                input.setSample (c, s, (SampleType) (0.5 * std::sin (0.01 * s * (c + 1))));

        double stepSeconds = 0.0, copySeconds = 0.0;
        int64_t position = 0;

        for (auto _ : state)
        {
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < batch; ++i)
            {
                settings.position = position;
                buffers.process<SampleType> (2, 2, input, input, buffer, settings);
                position += hostBlock;
            }
            auto end = std::chrono::steady_clock::now();
            const auto step = std::chrono::duration<double> (end - start).count();

            start = std::chrono::steady_clock::now();
            for (int i = 0; i < batch; ++i)
            {
                for (int c = 0; c < 2; ++c)
                    std::copy (input.getReadPointer (c), input.getReadPointer (c) + hostBlock, copies.getWritePointer (c));
                benchmark::ClobberMemory();
            }
            end = std::chrono::steady_clock::now();

            stepSeconds += step;
            copySeconds += std::chrono::duration<double> (end - start).count();
            state.SetIterationTime (step);
        }

        state.counters["perCopy"] = stepSeconds / std::max (copySeconds, 1.0e-12);
        state.counters["xRealTime"] = (double) state.iterations() * batch * hostBlock / sampleRate / std::max (stepSeconds, 1.0e-12);
    }
} // namespace

BENCHMARK_TEMPLATE (queueSide, float)->ArgNames ({ "analysed", "sidechain" })->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 1, 1 })->UseManualTime();
BENCHMARK_TEMPLATE (queueSide, double)->ArgNames ({ "analysed", "sidechain" })->Args ({ 1, 0 })->UseManualTime();
BENCHMARK_CAPTURE (blockStep, DelayOnly, false)->UseManualTime();
BENCHMARK_CAPTURE (blockStep, Analysing, true)->UseManualTime();
BENCHMARK (blockStepWithRelease);

BENCHMARK_MAIN();
