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

#include <cmath>
#include <memory>

namespace
{
std::unique_ptr<LoudnessAudioProcessorEditor> openEditor (LoudnessAudioProcessor& processor)
{
    return std::unique_ptr<LoudnessAudioProcessorEditor> (dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
}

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

int main (int argc, char** argv)
{
    return korvoEditorBenchmarkMain (argc, argv);
}
