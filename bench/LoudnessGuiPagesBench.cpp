// The editor's pages under Xvfb, e.g.
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/LoudnessGuiPagesBench
//
// - OpenEditorAllPages: creating the editor and building each of its six pages once, then
//   closing it, beside OpenEditorShell: an empty editor of the same processor and size.
// - TabSwitch: one change of main tab (Spectrum <-> Settings), beside ShellRelayout: a relayout
//   of the same GUI that builds no page (mini mode). Counter: the pool's boxes per page.
// - AudioWithEditorOpen: blocks processed with the editor open and its pages switching
//   meanwhile; counter: allocations on the audio thread (0).
// - IdleStillPicture: the editor open on the desktop with a still picture, on each page in turn;
//   counter: frames per second (0).
// - IdleSilentInput: the CPU of the whole process (percent of one core) with silent audio coming
//   in as from an audio device, on each page in turn ("spectrum_cpu_pct" ... "about_cpu_pct",
//   with "<page>_gui_cpu_pct", the same less the audio thread's, and "<page>_fps" beside each),
//   beside two baselines of the same run: the editor on the Spectrum page with no audio at all
//   ("still_cpu_pct", a still picture) and the silent audio with no editor open
//   ("audio_only_cpu_pct").

#include "AllocationCounter.h"
#include "KorvoEditorBench.h"
#include "KorvoTestGL.h"
#include "editor/LoudnessAudioProcessorEditor.h"
#include "editor/LoudnessGui.h"
#include "editor/LoudnessGuiStandard.h"
#include "engine/Loudness.h"
#include "processor/LoudnessAudioProcessor.h"
#include "render/LoudnessOpenGLFrame.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{
std::unique_ptr<LoudnessAudioProcessorEditor> openEditor (LoudnessAudioProcessor& processor)
{
    return std::unique_ptr<LoudnessAudioProcessorEditor> (dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
}

/** Plays silence into the processor from a thread of its own, in real time, as an audio device
    with a muted input does. */
class SilenceFeeder
{
public:
    explicit SilenceFeeder (LoudnessAudioProcessor& p) : processor (p)
    {
        thread = std::thread ([this] { run(); });
    }

    ~SilenceFeeder()
    {
        running = false;
        thread.join();
    }

    /** The CPU time of the feeding thread so far, in milliseconds. */
    double getCpuMs() const noexcept { return cpuMs.load(); }

private:
    void run()
    {
        constexpr int blockSize = 512;
        juce::AudioBuffer<float> block (processor.getTotalNumInputChannels(), blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> ((double) blockSize / processor.getSampleRate()));
        auto due = std::chrono::steady_clock::now();
        while (running.load())
        {
            block.clear();
            processor.processBlock (block, midi);
            cpuMs.store (korvoThreadCpuMs());
            due += period;
            std::this_thread::sleep_until (due);
        }
    }

    LoudnessAudioProcessor& processor;
    std::atomic<bool> running { true };
    std::atomic<double> cpuMs { 0.0 };
    std::thread thread;
};

/** The bare shell: an editor of the processor with nothing in it. */
struct ShellEditor : juce::AudioProcessorEditor
{
    explicit ShellEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (800, 420); }
};
} // namespace

static void OpenEditorAllPages (benchmark::State& state)
{
    LoudnessAudioProcessor processor ("KorvoTestbench");
    for (auto _ : state)
    {
        auto editor = openEditor (processor);
        auto* standard = editor->getGui()->getStandard();
        for (int tab = 0; tab < LoudnessGuiTab::MAIN_TAB_COUNT; ++tab)
            standard->selectMainTab (tab);
        editor.reset();
    }
}
BENCHMARK (OpenEditorAllPages)->Unit (benchmark::kMillisecond)->MinTime (2.0);

static void OpenEditorShell (benchmark::State& state)
{
    LoudnessAudioProcessor processor ("KorvoTestbench");
    for (auto _ : state)
    {
        auto shell = std::make_unique<ShellEditor> (processor);
        benchmark::DoNotOptimize (shell.get());
        shell.reset();
    }
}
BENCHMARK (OpenEditorShell)->Unit (benchmark::kMicrosecond)->MinTime (2.0);

static void TabSwitch (benchmark::State& state)
{
    LoudnessAudioProcessor processor ("KorvoTestbench");
    auto editor = openEditor (processor);
    auto* standard = editor->getGui()->getStandard();
    int tab = 0;
    for (auto _ : state)
    {
        tab = tab == 0 ? LoudnessGuiTab::TAB_SETTINGS : LoudnessGuiTab::TAB_SPECTRUM;
        standard->selectMainTab (tab);
    }
    state.counters["pool_boxes"] = standard->getPool().getUsedCount();
    state.counters["pool_overflows"] = standard->getPool().getOverflowCount();
}
BENCHMARK (TabSwitch)->Unit (benchmark::kMicrosecond);

static void ShellRelayout (benchmark::State& state)
{
    LoudnessAudioProcessor processor ("KorvoTestbench");
    processor.getLoudness().setBool (PLUGIN_PARAM_BOOL_MINI_MODE, true, 0);
    auto editor = openEditor (processor);
    auto* standard = editor->getGui()->getStandard();
    for (auto _ : state)
        standard->updateLayout();
}
BENCHMARK (ShellRelayout)->Unit (benchmark::kMicrosecond);

static void AudioWithEditorOpen (benchmark::State& state)
{
    LoudnessAudioProcessor processor ("KorvoTestbench");
    processor.prepareToPlay (48000.0, 512);
    auto editor = openEditor (processor);
    auto* standard = editor->getGui()->getStandard();
    processor.getLoudness().setBool (PLUGIN_PARAM_BOOL_LIVE_MONITORING, true, 0);

    juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    int64_t allocations = 0, blocks = 0;
    for (auto _ : state)
    {
        // The message thread builds pages while the audio runs.
        standard->selectMainTab ((int) (blocks % LoudnessGuiTab::MAIN_TAB_COUNT));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, 0.3f * std::sin (0.07f * (float) (i + blocks * 512)));

        const ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        allocations += counter.getCount();
        ++blocks;
    }
    state.counters["audio_thread_allocations"] = (double) allocations;
}
BENCHMARK (AudioWithEditorOpen)->Iterations (600)->Unit (benchmark::kMicrosecond);

static void IdleStillPicture (benchmark::State& state)
{
    constexpr int secondsPerPage = 2;
    for (auto _ : state)
    {
        LoudnessAudioProcessor processor ("KorvoTestbench");
        auto editor = korvoOpenEditorOnDesktop (processor, 1024, 576);
        auto& frame = *editor->getFrame();

        uint64_t frames = 0;
        for (int tab = 0; tab < LoudnessGuiTab::MAIN_TAB_COUNT; ++tab)
        {
            editor->getGui()->getStandard()->selectMainTab (tab);
            korvoWaitFor ([] { return false; }, 1500);   // the frames of the change settle
            const auto before = frame.getStatistics().frames;
            korvoWaitFor ([] { return false; }, secondsPerPage * 1000);
            frames += frame.getStatistics().frames - before;
        }
        state.counters["frames_per_second_idle"] = (double) frames / (secondsPerPage * LoudnessGuiTab::MAIN_TAB_COUNT);
        editor.reset();
    }
}
BENCHMARK (IdleStillPicture)->Iterations (1)->Unit (benchmark::kSecond);

static void IdleSilentInput (benchmark::State& state)
{
    constexpr double settleMs = 1500.0, measureMs = 3000.0;
    static const char* const pageNames[LoudnessGuiTab::MAIN_TAB_COUNT] = { "spectrum", "visualization", "theme", "settings", "update",
                                                                           "about" };
    for (auto _ : state)
    {
        LoudnessAudioProcessor processor ("KorvoTestbench");
        processor.prepareToPlay (48000.0, 512);

        // The process's CPU over a while, in percent of one core.
        const auto cpuPercentWhile = [] (const std::function<void()>& wait)
        {
            const auto cpuStart = korvoProcessCpuMs();
            const auto start = juce::Time::getMillisecondCounterHiRes();
            wait();
            return 100.0 * (korvoProcessCpuMs() - cpuStart) / (juce::Time::getMillisecondCounterHiRes() - start);
        };

        {
            auto editor = korvoOpenEditorOnDesktop (processor, 1024, 576);
            auto& frame = *editor->getFrame();
            auto* standard = editor->getGui()->getStandard();

            korvoRunMessageLoopAsTheProgram (settleMs);
            state.counters["still_cpu_pct"] = cpuPercentWhile ([&] { korvoRunMessageLoopAsTheProgram (measureMs); });

            const SilenceFeeder silence (processor);
            for (int tab = 0; tab < LoudnessGuiTab::MAIN_TAB_COUNT; ++tab)
            {
                standard->selectMainTab (tab);
                korvoRunMessageLoopAsTheProgram (settleMs);   // the frames of the change settle
                const auto before = frame.getStatistics().frames;
                const auto audioBefore = silence.getCpuMs();
                const auto start = juce::Time::getMillisecondCounterHiRes();
                const auto cpu = cpuPercentWhile ([&] { korvoRunMessageLoopAsTheProgram (measureMs); });
                const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
                const std::string page (pageNames[tab]);
                state.counters[page + "_cpu_pct"] = cpu;
                state.counters[page + "_gui_cpu_pct"] = cpu - 100.0 * (silence.getCpuMs() - audioBefore) / elapsedMs;
                state.counters[page + "_fps"] = (double) (frame.getStatistics().frames - before) * 1000.0 / elapsedMs;
            }
        }

        // No editor: no message needs to come, so the wait sleeps.
        const SilenceFeeder silence (processor);
        std::this_thread::sleep_for (std::chrono::milliseconds ((int) settleMs));
        state.counters["audio_only_cpu_pct"]
            = cpuPercentWhile ([] { std::this_thread::sleep_for (std::chrono::milliseconds ((int) measureMs)); });
    }
}
BENCHMARK (IdleSilentInput)->Iterations (1)->Unit (benchmark::kSecond);

int main (int argc, char** argv)
{
    return korvoEditorBenchmarkMain (argc, argv);
}
