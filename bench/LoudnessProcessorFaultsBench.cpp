// The processor's audio thread while a long history fills, as a host drives it, under Xvfb:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/LoudnessProcessorFaultsBench
//
// ProcessorHistoryFill: a plug-in processor with eight channels in and out (and its sidechain
// bus, switched off) is prepared for blocks of 512 samples at 48 kHz, then given transforms of
// 65536 points and a history of 10 s or 2 min through its host parameters, with live
// monitoring on. An audio thread streams host blocks in real time until the history has filled
// once and a tenth more, the level falling 20 dB as in a fade-out (so that the output-peak
// tracker keeps nearly every block and walks its whole ring); only processBlock is timed and its
// page faults counted (getrusage (RUSAGE_THREAD)). About three minutes for all cases.
//
// Arguments: history seconds; editor: 0 for the analysis with a stand-in for the render thread
// that takes the due spectra every 16 ms, one per hold of the history lock, 1 for the OpenGL
// editor open on the desktop, releasing them in its own frames; child: 1 to start a child
// process on the message thread 1 s into the stream, as the toolkit does with fork when it asks
// the desktop's settings (the first window of a process, a plug-in's editor in a host), the
// display scale (a change of the UI scale) or runs a system file dialog. fork shares every page
// of the process with the child, copy on write: the first write to each page of ordinary memory
// afterwards faults. The desktop is made before the first processor, so that its own settings
// query comes before any buffer exists; the case without a child is the baseline of the others.
//
// The baseline in the same run: beside every block the audio thread also writes one hop of
// ordinary heap memory laid out as the block step's window rings (a ring of 65536 samples a
// channel, written before the stream as the preparation writes the rings), outside the timed
// step; its faults are what the rings cost when they are ordinary memory. Counters:
//   minorFaults, worstBlockFaults  page faults the audio thread took in processBlock after its
//                                  first eight blocks, in all and at most in one block
//   ordinaryFaults                 the same for the ordinary rings beside it
//   majorFaults                    faults that had to read from disk (swapped-out memory)
//   worstBlockMs, p99BlockMs       processBlock's worst and 99th-percentile time per host block
//   budgetMs                       the real time one host block allows
//   droppedFrames                  queued windows whose spectra the display never got
#include "KorvoEditorBench.h"
#include "editor/LoudnessAudioProcessorEditor.h"
#include "engine/Loudness.h"
#include "processor/LoudnessAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int hostBlock = 512;
constexpr int channels = 8;
constexpr int warmUpBlocks = 8;
constexpr int ringSamples = 65536;

using Clock = std::chrono::steady_clock;

// Page faults of this thread so far: minor (no disk read) and major.
std::pair<long, long> faultsOfThisThread()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return { usage.ru_minflt, usage.ru_majflt };
}

/** Sets a parameter as a host does, through its host parameter, to the plain value given. */
void setAsHost (juce::RangedAudioParameter* parameter, float value)
{
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

struct BlockFigures
{
    std::vector<double> milliseconds;
    std::vector<long> faults;
    long majorFaults = 0;
    long ordinaryFaults = 0;
};

/** Streams the blocks in real time, from its own thread, with everything it records set up
    (and its pages written) before the first block. */
BlockFigures streamInRealTime (LoudnessAudioProcessor& processor, int blocks)
{
    BlockFigures figures;
    figures.milliseconds.assign ((size_t) blocks, 0.0);
    figures.faults.assign ((size_t) blocks, 0);

    juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), hostBlock);
    juce::MidiBuffer midi;
    const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (hostBlock / sampleRate));

    // The baseline: ordinary memory as the window rings, every page written before the stream.
    std::vector<float> ordinaryRings ((size_t) channels * ringSamples, 0.0f);
    auto due = Clock::now();

    for (int i = 0; i < blocks; ++i)
    {
        const auto gain = std::pow (0.1f, (float) i / (float) blocks);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto* samples = buffer.getWritePointer (c);
            for (int s = 0; s < hostBlock; ++s)
            {
                const auto n = (int64_t) i * hostBlock + s;
                samples[s] = c < channels ? gain * (0.5f * std::sin (0.003f * (float) (n % 8192) * (float) (c + 1)) + 0.01f * (float) ((n * 7919 + c) % 13))
                                          : 0.0f;
            }
        }

        const auto faultsBefore = faultsOfThisThread();
        const auto start = Clock::now();
        processor.processBlock (buffer, midi);
        figures.milliseconds[(size_t) i] = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        const auto faultsAfter = faultsOfThisThread();
        figures.faults[(size_t) i] = faultsAfter.first - faultsBefore.first;
        if (i >= warmUpBlocks)
            figures.majorFaults += faultsAfter.second - faultsBefore.second;

        // One hop of each channel into the ordinary rings, as the block step writes its own.
        const auto ordinaryBefore = faultsOfThisThread().first;
        const auto position = (size_t) (((int64_t) i * hostBlock) % ringSamples);
        for (int c = 0; c < channels; ++c)
            std::copy_n (buffer.getReadPointer (c), hostBlock, ordinaryRings.data() + (size_t) c * ringSamples + position);
        benchmark::DoNotOptimize (ordinaryRings.data());
        if (i >= warmUpBlocks)
            figures.ordinaryFaults += faultsOfThisThread().first - ordinaryBefore;

        due += period;
        std::this_thread::sleep_until (due);
    }
    return figures;
}
} // namespace

static void ProcessorHistoryFill (benchmark::State& state)
{
    const auto seconds = (int) state.range (0);
    const auto editorOpen = state.range (1) != 0;
    const auto startChild = state.range (2) != 0;

    juce::Desktop::getInstance();

    for (auto _ : state)
    {
        LoudnessAudioProcessor processor ("KorvoTestbench", true);
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::discreteChannels (channels);
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::discreteChannels (channels);
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::discreteChannels (channels);
        if (! processor.setBusesLayout (layout))
        {
            state.SkipWithError ("eight channels refused");
            return;
        }
        processor.setRateAndBufferSizeDetails (sampleRate, hostBlock);
        processor.prepareToPlay (sampleRate, hostBlock);

        // As a user sets them once the processor runs: transforms of 65536 points (the ninth
        // size), the history in seconds up to 10 s and in minutes beyond.
        setAsHost (processor.getIntParameter (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE), 9.0f);
        if (seconds <= 10)
        {
            setAsHost (processor.getIntParameter (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2), 1.0f);
            setAsHost (processor.getFloatParameter (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS), (float) seconds);
        }
        else
        {
            setAsHost (processor.getIntParameter (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2), 2.0f);
            setAsHost (processor.getFloatParameter (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS), (float) seconds / 60.0f);
        }
        auto& engine = processor.getLoudness();
        engine.setBool (PLUGIN_PARAM_BOOL_LIVE_MONITORING, true, 0);
        engine.handlePendingRebuilds();
        engine.waitForHistoryRebuilds();

        std::unique_ptr<LoudnessAudioProcessorEditor> editor;
        if (editorOpen)
            editor = korvoOpenEditorOnDesktop (processor, 1024, 576);
        else
            engine.setEditorOpen (true);

        const auto blocks = warmUpBlocks + (int) std::ceil (seconds * 1.1 * sampleRate / hostBlock);
        std::atomic<bool> streaming { true };
        BlockFigures figures;
        std::thread audio ([&]
        {
            figures = streamInRealTime (processor, blocks);
            streaming = false;
        });
        std::thread render;
        if (! editorOpen)
            render = std::thread ([&]
            {
                // One spectrum per hold of the history lock, as the editor's frames release them:
                // the audio thread waits for the lock.
                while (streaming)
                {
                    std::unique_lock lock (engine.getHistoryMutex());
                    const auto now = engine.currentTimeMs() * (double) engine.getSampleRate() / 1000.0;
                    while (engine.getHistory().releaseOldestDueSpectrum (now))
                    {
                        lock.unlock();
                        lock.lock();
                    }
                    lock.unlock();
                    std::this_thread::sleep_for (std::chrono::milliseconds (16));
                }
            });

        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto childStarted = ! startChild;
        while (streaming)
        {
            korvoRunMessageLoopAsTheProgram (50);
            if (! childStarted && juce::Time::getMillisecondCounterHiRes() - start > 1000.0)
            {
                childStarted = true;
                juce::ChildProcess child;
                if (child.start ("true"))
                    child.waitForProcessToFinish (10000);
            }
        }
        audio.join();
        if (render.joinable())
            render.join();

        std::vector<double> times (figures.milliseconds.begin() + warmUpBlocks, figures.milliseconds.end());
        std::sort (times.begin(), times.end());
        long faults = 0, worstBlockFaults = 0;
        for (size_t i = warmUpBlocks; i < figures.faults.size(); ++i)
        {
            faults += figures.faults[i];
            worstBlockFaults = std::max (worstBlockFaults, figures.faults[i]);
        }

        state.SetIterationTime (seconds * 1.1);
        state.counters["minorFaults"] = (double) faults;
        state.counters["worstBlockFaults"] = (double) worstBlockFaults;
        state.counters["ordinaryFaults"] = (double) figures.ordinaryFaults;
        state.counters["majorFaults"] = (double) figures.majorFaults;
        state.counters["worstBlockMs"] = times.back();
        state.counters["p99BlockMs"] = times[(size_t) ((double) (times.size() - 1) * 0.99)];
        state.counters["budgetMs"] = hostBlock * 1000.0 / sampleRate;
        {
            const std::lock_guard lock (engine.getHistoryMutex());
            state.counters["droppedFrames"] = (double) engine.getHistory().getDroppedCount();
        }
        editor.reset();
    }
}

// History seconds, editor open, child process started: the fork's cost with and without the
// editor, and the long history of the reports, beside a stream that starts no child.
BENCHMARK (ProcessorHistoryFill)
    ->ArgNames ({ "history", "editor", "child" })
    ->Args ({ 10, 0, 0 })
    ->Args ({ 10, 0, 1 })
    ->Args ({ 10, 1, 1 })
    ->Args ({ 120, 1, 1 })
    ->UseManualTime()
    ->Iterations (1)
    ->Unit (benchmark::kSecond);

int main (int argc, char** argv)
{
    return korvoEditorBenchmarkMain (argc, argv);
}
