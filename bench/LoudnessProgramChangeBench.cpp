// Host program changes while audio runs: the processor streams stereo blocks of 512 samples at
// 48 kHz on an audio thread, one block every millisecond for three seconds (about ten times real
// time), with the editor's analysis on and a stand-in for the render thread taking the due
// spectra every 16 ms. Beside that run ("changes:0") a host
// thread loads a preset every 5 ms ("changes:1"), cycling through every program with the reset
// before each load; the message thread runs the rebuilds the changes leave for it.
//
// Counters: worst_block_us and mean_block_us of the audio thread's blocks, audio_allocations
// (operator new calls on the audio thread while it streams; 0 expected), silent_blocks (blocks
// that came out silent, as when the audio thread finds the state lock taken; 0 expected) and
// program_changes.
//
// SettingChange: what one host change costs the thread that makes it (the message thread, where
// a host's calls cost the most), at the default history ("history:0") and at the largest one
// the parameters allow ("history:1": 20 minutes of 32-sample blocks, transforms of 65536
// points). The change is a program change ("change:0"), or one of the history's settings through
// its host parameter: history time (1), its unit (2), FFT window size (3), window type (4),
// Kaiser beta (5), histogram hold (6). The time is the call's; rebuild_ms is how long after it the
// history is ready again (rebuilt in the background), history_rebuilds how many times the change
// configured the history (at most 1 expected).
#include "processor/LoudnessAudioProcessor.h"

#include "AllocationCounter.h"
#include "KorvoTestHome.h"
#include "KorvoTestProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
    constexpr int hostBlock = 512;
    constexpr double sampleRate = 48000.0;
    constexpr int blocksPerRun = 3000;

    struct AudioRun
    {
        double worstMicroseconds = 0.0;
        double totalMicroseconds = 0.0;
        int64_t allocations = 0;
        int silentBlocks = 0;
    };

    /** Streams blocks through the processor and times each one. */
    AudioRun streamBlocks (LoudnessAudioProcessor& processor, std::atomic<bool>& running)
    {
        // Main input and sidechain, as a plug-in host hands them over.
        const auto channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> input (channels, hostBlock), buffer (channels, hostBlock);
        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < hostBlock; ++s)
                input.setSample (c, s, 0.5f * std::sin (0.01f * (float) s * (float) (c + 1)));
        juce::MidiBuffer midi;

        // Warm up outside the counted part: the first blocks fill the queues and the history.
        for (int i = 0; i < 200; ++i)
        {
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
        }

        AudioRun run;
        {
            const ScopedAllocationCounter counter;
            auto due = std::chrono::steady_clock::now();
            for (int i = 0; i < blocksPerRun; ++i)
            {
                due += std::chrono::milliseconds (1);
                std::this_thread::sleep_until (due);
                buffer.makeCopyOf (input, true);
                const auto start = std::chrono::steady_clock::now();
                processor.processBlock (buffer, midi);
                const auto us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
                run.worstMicroseconds = std::max (run.worstMicroseconds, us);
                run.totalMicroseconds += us;
                if (buffer.getMagnitude (0, 0, hostBlock) == 0.0f)
                    ++run.silentBlocks;
            }
            run.allocations = counter.getCount();
        }
        running = false;
        return run;
    }

    void ProgramChanges (benchmark::State& state)
    {
        const auto withChanges = state.range (0) != 0;

        for (auto _ : state)
        {
            LoudnessAudioProcessor processor ("KorvoTessaly");
            processor.prepareToPlay (sampleRate, hostBlock);
            auto& engine = processor.getLoudness();
            engine.setEditorOpen (true);
            engine.setBool (PLUGIN_PARAM_BOOL_LIVE_MONITORING, true, 0);
            const auto programs = processor.getNumPrograms();

            std::atomic<bool> running { true };
            std::atomic<int> changes { 0 };
            AudioRun run;

            std::thread audio ([&] { run = streamBlocks (processor, running); });
            std::thread render ([&]
            {
                while (running)
                {
                    {
                        const std::lock_guard lock (engine.getHistoryMutex());
                        engine.getHistory().releaseDueSpectra (std::numeric_limits<double>::max());
                    }
                    std::this_thread::sleep_for (std::chrono::milliseconds (16));
                }
            });
            std::thread host ([&]
            {
                for (int i = 0; withChanges && running; ++i)
                {
                    processor.setCurrentProgram (i % programs);
                    ++changes;
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                }
            });

            while (running)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

            audio.join();
            render.join();
            host.join();

            state.SetIterationTime (run.totalMicroseconds * 1.0e-6);
            state.counters["worst_block_us"] = run.worstMicroseconds;
            state.counters["mean_block_us"] = run.totalMicroseconds / blocksPerRun;
            state.counters["audio_allocations"] = (double) run.allocations;
            state.counters["silent_blocks"] = run.silentBlocks;
            state.counters["program_changes"] = changes.load();
        }
    }
} // namespace

BENCHMARK (ProgramChanges)->ArgName ("changes")->Arg (0)->Arg (1)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

namespace
{
    /** The host parameter of a store index, of the kind given ('f', 'i', 'b'); null when the
        host does not see that parameter. */
    juce::RangedAudioParameter* hostParameter (LoudnessAudioProcessor& processor, char kind, int index)
    {
        if (kind == 'f')
            return processor.getFloatParameter (index);
        if (kind == 'i')
            return processor.getIntParameter (index);
        return processor.getBoolParameter (index);
    }

    /** Sets a parameter as a host does, through its host parameter (or through the store when
        the host does not see it), to the plain value given. */
    void setAsHost (LoudnessAudioProcessor& processor, char kind, int index, float value)
    {
        if (auto* parameter = hostParameter (processor, kind, index))
        {
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            return;
        }
        auto& engine = processor.getLoudness();
        if (kind == 'f')
            engine.setFloat ((uint32_t) index, value, 0);
        else if (kind == 'i')
            engine.setInt ((uint32_t) index, (int32_t) value, 0);
        else
            engine.setBool ((uint32_t) index, value != 0.0f, 0);
    }

    /** The largest history: 20 minutes of the shortest blocks, at the largest transform. */
    void setLargestHistory (LoudnessAudioProcessor& processor)
    {
        setAsHost (processor, 'i', PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0.0f);
        setAsHost (processor, 'f', PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 32.0f);
        setAsHost (processor, 'i', PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 9.0f);
        setAsHost (processor, 'i', PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 2.0f);
        setAsHost (processor, 'f', PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, 20.0f);
    }

    /** Lets every rebuild the changes so far asked for end. */
    void settle (Loudness& engine)
    {
        engine.handlePendingRebuilds();
        engine.waitForHistoryRebuilds();
    }

    void SettingChange (benchmark::State& state)
    {
        const auto largest = state.range (0) != 0;
        const auto change = (int) state.range (1);

        LoudnessAudioProcessor processor ("KorvoTessaly");
        processor.prepareToPlay (sampleRate, hostBlock);
        auto& engine = processor.getLoudness();
        engine.setEditorOpen (true);

        const auto prepareState = [&]
        {
            if (largest)
                setLargestHistory (processor);
            settle (engine);
        };
        prepareState();

        const struct { char kind; int index; float a, b; } settings[] = {
            { 'f', 0, 0.0f, 0.0f },   // the program change (no parameter)
            { 'f', largest ? PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS : PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, largest ? 19.0f : 0.5f, largest ? 20.0f : 0.4f },
            { 'i', PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, largest ? 1.0f : 0.0f, largest ? 2.0f : 1.0f },
            { 'i', PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, largest ? 8.0f : 5.0f, largest ? 9.0f : 6.0f },
            { 'i', PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, 2.0f, 1.0f },
            { 'f', PLUGIN_PARAM_FLOAT_KAISER_BETA, 7.0f, 6.0f },
            { 'b', PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, 1.0f, 0.0f },
        };
        const auto& setting = settings[change];
        const auto programs = processor.getNumPrograms();

        double rebuildMs = 0.0, worstMs = 0.0;
        int64_t rebuilds = 0, worstRebuilds = 0;
        int round = 0;
        for (auto _ : state)
        {
            const auto generation = engine.getHistoryGeneration();
            const auto start = std::chrono::steady_clock::now();
            if (change == 0)
                processor.setCurrentProgram (1 + round % (programs - 1));
            else
                setAsHost (processor, setting.kind, setting.index, round % 2 == 0 ? setting.a : setting.b);
            const auto returned = std::chrono::steady_clock::now();
            settle (engine);
            const auto ready = std::chrono::steady_clock::now();

            const auto callMs = std::chrono::duration<double, std::milli> (returned - start).count();
            state.SetIterationTime (callMs * 1.0e-3);
            worstMs = std::max (worstMs, callMs);
            rebuildMs += std::chrono::duration<double, std::milli> (ready - returned).count();
            const auto configured = (int64_t) (engine.getHistoryGeneration() - generation);
            rebuilds += configured;
            worstRebuilds = std::max (worstRebuilds, configured);
            ++round;

            // A program change brings the preset's history: the next one starts from the largest
            // history again, outside the timed part.
            if (change == 0)
            {
                state.PauseTiming();
                prepareState();
                state.ResumeTiming();
            }
        }

        state.counters["worst_call_ms"] = worstMs;
        state.counters["rebuild_ms"] = rebuildMs / std::max (1, round);
        state.counters["history_rebuilds"] = (double) rebuilds / std::max (1, round);
        state.counters["worst_history_rebuilds"] = (double) worstRebuilds;
    }
} // namespace

BENCHMARK (SettingChange)->ArgNames ({ "history", "change" })->ArgsProduct ({ { 0, 1 }, { 0, 1, 2, 3, 4, 5, 6 } })
    ->Iterations (6)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    KorvoTestProduct::install();
    const KorvoTestHome home;

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
