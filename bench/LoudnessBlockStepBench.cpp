// The engine's block step as a multiple of real time: stereo, 48 kHz, host blocks of 512 samples,
// default parameters. "xRealTime" is seconds of audio processed per second of work.
#include "engine/Loudness.h"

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

        void step (int64_t position)
        {
            buffer.makeCopyOf (input, true);
            engine.processBlock (2, 2, buffer, buffer, buffer, position);
        }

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
            setup.step (position);
            position += hostBlock;

            const std::lock_guard lock (setup.engine.getHistoryMutex());
            setup.engine.getHistory().releaseDueSpectra (std::numeric_limits<double>::max());
        }

        setRealTimeCounter (state);
    }
} // namespace

BENCHMARK_CAPTURE (blockStep, DelayOnly, false)->UseManualTime();
BENCHMARK_CAPTURE (blockStep, Analysing, true)->UseManualTime();
BENCHMARK (blockStepWithRelease);

BENCHMARK_MAIN();
