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
