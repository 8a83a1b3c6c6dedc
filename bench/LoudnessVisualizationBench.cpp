// The visualization's raster pass on llvmpipe under Xvfb, run inside a virtual X server with a
// screen of at least 1920 x 1080, e.g.
//   xvfb-run -a -s "-screen 0 2560x1440x24" build/bench/LoudnessVisualizationBench
//
// An editor of 1920 x 1080 with three panels (Source over Target, Target, Output), snapshots of
// every row shown, spectrum peaks on, FFT of 32768 points, stereo with the sidechain on, while a
// thread plays tones over noise into the processor in real time, as a host does.
// - VisualizationFrame/2: one whole frame (all passes, waited for with glFinish).
// - VisualizationFrame/0, /1: the same frame without the visualization's renderer (the bare
//   editor frame) and with histograms off (rasterType 0), as baselines of the same run.
// - VisualizationFrame/3: the default editor (1024 x 576, the Source panel alone, FFT of 8192
//   points, no snapshots or peaks), for comparison.
// - VisualizationFrame/4: as /2, with every raster panel drawn as one quad through the full
//   raster program (the drawing before the split into trace and fill spans), as the baseline of
//   the raster pass; the ratios /2 : /1 and /4 : /1 are the figures to compare.
// Counters: the pass times of a profiled frame (wall and the process's CPU), the allocations of a
// steady frame on the OpenGL thread, and the time a frame held the engine's history lock in one go
// (the audio thread waits for it), in all and for the copies of the spectra alone: the median of
// the frames' longest holds and the longest of all.
// - VisualizationFrameRatio/0, /1: the three-panel frame beside its baselines, interleaved, drawing
//   every pass (0) or reusing what did not change (1).
// - EditorLiveCpu/0, /1: the live default editor on its own timer, the CPU of the whole process
//   per frame with the frame drawing only what changes beside the frame drawing every pass, with
//   the pointer away (0) or over the spectrum (1); /2, /3: the editor maximised (1920 x 1200) with
//   histograms on, the pointer away (2) or over the spectrum (3).

#include "AllocationCounter.h"
#include "KorvoEditorBench.h"
#include "KorvoBareXServer.h"
#include "KorvoTestGL.h"
#include "KorvoTestProduct.h"
#include "editor/LoudnessAudioProcessorEditor.h"
#include "editor/LoudnessGui.h"
#include "engine/Loudness.h"
#include "processor/LoudnessAudioProcessor.h"
#include "render/LoudnessOpenGLFrame.h"
#include "editor/LoudnessVisualizationComponent.h"

#include <benchmark/benchmark.h>
#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

using namespace juce::gl;

namespace
{
/** Plays tones over noise into main input and sidechain, in real time. */
class Player
{
public:
    explicit Player (LoudnessAudioProcessor& p) : processor (p) { thread = std::thread ([this] { run(); }); }
    ~Player()
    {
        running = false;
        thread.join();
    }

private:
    void run()
    {
        const auto channels = processor.getTotalNumInputChannels();
        juce::AudioBuffer<float> block (std::max (2, channels), 512);
        juce::MidiBuffer midi;
        std::mt19937 random (7);
        std::normal_distribution<float> noise (0.0f, 0.01f);
        auto due = std::chrono::steady_clock::now();
        int64_t position = 0;
        while (running.load())
        {
            for (int c = 0; c < block.getNumChannels(); ++c)
                for (int i = 0; i < 512; ++i)
                {
                    const auto t = (double) (position + i) / 44100.0;
                    const auto tone = c < 2 ? 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                            : 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 3000.0 * t);
                    block.setSample (c, i, (float) tone + noise (random));
                }
            position += 512;
            processor.processBlock (block, midi);
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (512.0 / 44100.0));
            std::this_thread::sleep_until (due);
        }
    }

    LoudnessAudioProcessor& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};
} // namespace

static void VisualizationFrame (benchmark::State& state)
{
    const auto variant = state.range (0);   // 0 bare editor frame, 1 histograms off, 2 everything, 3 defaults,
                                            // 4 everything drawn in whole quads
    const auto width = variant == 3 ? 1024 : 1920, height = variant == 3 ? 576 : 1080;

    LoudnessAudioProcessor processor ("KorvoTestbench");
    auto& engine = processor.getLoudness();
    if (variant != 3)
    {
        engine.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 8, 0);   // 32768 points
        engine.setSidechain (true);
        engine.setInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE, 3, 0);
        engine.setInt (PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE, 2, 0);
        engine.setInt (PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE, 2, 0);
        engine.setShowSpectrumPeak (true);
        engine.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, variant == 1 ? 0 : 1, 0);
    }
    processor.prepareToPlay (44100.0, 512);
    for (const auto row : { MEASUREMENT_SOURCE, MEASUREMENT_TARGET, MEASUREMENT_OUTPUT })
    {
        engine.setSnapshotEnableFor (row, variant != 3);
        engine.setSnapshotShowFor (row, variant != 3);
        engine.setSnapshotFillFor (row, row == MEASUREMENT_TARGET);
    }

    auto editor = korvoOpenEditorOnDesktop (processor, width, height);
    auto& frame = *editor->getFrame();
    frame.setRasterCoverageEnabled (variant != 4);
    auto* visualization = editor->getGui()->getStandard()->getVisualization();
    if (variant == 0)
        editor->removeRenderer (visualization);

    // The pointer rests outside the editor: no hover readout (its texts allocate).
    juce::Desktop::setMousePosition ({ width + 100, height + 100 });
    Player player (processor);
    // The history and the snapshots fill, the frames settle.
    korvoWaitFor ([&] { return false; }, 3000);
    if (frame.getBufferWidth() != width)
    {
        state.SkipWithError ("the screen is smaller than the editor");
        return;
    }
    visualization->takeLongestHistoryHoldMs();
    visualization->takeLongestHistoryCopyMs();

    int64_t allocations = 0, allocationsMax = 0;
    std::vector<double> holds, copies;
    int panelsDrawn = 0;
    for (auto _ : state)
    {
        const auto timed = korvoRenderTimedFrame (frame);
        panelsDrawn = timed.statistics.lastPanelsDrawn;
        allocations = timed.allocations;
        allocationsMax = std::max (allocationsMax, allocations);
        state.SetIterationTime (timed.milliseconds / 1000.0);
        // The longest hold of each frame, those of the editor's own frames meanwhile included.
        holds.push_back (visualization->takeLongestHistoryHoldMs());
        copies.push_back (visualization->takeLongestHistoryCopyMs());
        // Real time passes between frames, as at the timer's 16 ms.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (16);
    }

    korvoRecordPassTimes (state, frame);

    state.counters["allocations_last_frame"] = (double) allocations;
    state.counters["allocations_max_frame"] = (double) allocationsMax;
    const auto median = [] (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["history_hold_median_ms"] = median (holds);
    state.counters["history_hold_max_ms"] = holds.empty() ? 0.0 : *std::max_element (holds.begin(), holds.end());
    state.counters["history_copy_median_ms"] = median (copies);
    state.counters["history_copy_max_ms"] = copies.empty() ? 0.0 : *std::max_element (copies.begin(), copies.end());
    state.counters["panels_drawn"] = panelsDrawn;
    if (variant == 0)
        editor->addRenderer (visualization);
}
BENCHMARK (VisualizationFrame)->Arg (0)->Arg (1)->Arg (2)->Arg (4)->Arg (3)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (60);

/** The three-panel frame beside its baselines, interleaved frame by frame in one editor, so that
    the machine's load weighs on all three alike: with histograms off (rasterType 0), with them
    (the panels drawn in trace and fill spans), and with them drawn in whole quads through the
    full program. Counters: the median time of each and the ratios to the frame without
    histograms, the median CPU time of the OpenGL thread in the frames without and with
    histograms (their serial part, which the machine's load sways less); then, from further rounds waiting for the GPU around every pass, the median wall
    time of each pass of the frames without and with histograms ("off_raster_ms",
    "histograms_raster_ms" ...), which tell where the difference lies, the pixels their
    raster pass copied into its framebuffer ("off_raster_copied_px" ...; none where the
    framebuffer showed the still picture already, as after a frame without histograms), the
    pixels its programs ran over, searching the traces and filling ("histograms_raster_trace_px",
    "histograms_raster_fill_px"), and its draw calls ("histograms_raster_draws"). Argument 1 reuses what
    did not change between frames (the still picture and the 2-D layer), as the editor does;
    argument 0 draws every pass in full, which leaves the raster pass beside the whole frame as
    it used to be drawn. */
static void VisualizationFrameRatio (benchmark::State& state)
{
    constexpr int width = 1920, height = 1080;
    LoudnessAudioProcessor processor ("KorvoTestbench");
    auto& engine = processor.getLoudness();
    engine.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 8, 0);
    engine.setSidechain (true);
    engine.setInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE, 3, 0);
    engine.setInt (PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE, 2, 0);
    engine.setInt (PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE, 2, 0);
    engine.setShowSpectrumPeak (true);
    engine.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 1, 0);
    processor.prepareToPlay (44100.0, 512);
    for (const auto row : { MEASUREMENT_SOURCE, MEASUREMENT_TARGET, MEASUREMENT_OUTPUT })
    {
        engine.setSnapshotEnableFor (row, true);
        engine.setSnapshotShowFor (row, true);
        engine.setSnapshotFillFor (row, row == MEASUREMENT_TARGET);
    }

    auto editor = korvoOpenEditorOnDesktop (processor, width, height);
    auto& frame = *editor->getFrame();
    frame.setPassReuseEnabled (state.range (0) != 0);
    juce::Desktop::setMousePosition ({ width + 100, height + 100 });
    Player player (processor);
    korvoWaitFor ([&] { return false; }, 3000);
    if (frame.getBufferWidth() != width)
    {
        state.SkipWithError ("the screen is smaller than the editor");
        return;
    }

    std::vector<double> off, spans, whole, offCpu, spansCpu;
    for (auto _ : state)
    {
        double total = 0.0;
        for (const auto kind : { 0, 1, 2 })
        {
            engine.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, kind == 0 ? 0 : 1, 0);
            frame.setRasterCoverageEnabled (kind != 2);
            const auto timed = korvoRenderTimedFrame (frame);
            (kind == 0 ? off : kind == 1 ? spans : whole).push_back (timed.milliseconds);
            if (kind < 2)
                (kind == 0 ? offCpu : spansCpu).push_back (timed.threadCpuMs);
            total += timed.milliseconds;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (16);
        }
        state.SetIterationTime (total / 1000.0);
    }
    // The same rounds profiled: the median wall time of each pass of the frames without and with
    // histograms ("off_raster_ms", "histograms_raster_ms" ...).
    std::array<std::array<std::vector<double>, LoudnessOpenGLFrame::PASS_COUNT>, 2> passes;
    std::array<std::vector<double>, 2> copiedPixels, panelsReadingLevels, tracePixels, fillPixels, rasterDraws;
    frame.setProfiling (true);
    for (int round = 0; round < 15; ++round)
    {
        for (const auto kind : { 0, 1, 2 })
        {
            engine.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, kind == 0 ? 0 : 1, 0);
            frame.setRasterCoverageEnabled (kind != 2);
            const auto timed = korvoRenderTimedFrame (frame);
            if (kind < 2)
            {
                const auto& times = timed.passTimes;
                for (size_t p = 0; p < times.size(); ++p)
                    passes[(size_t) kind][p].push_back (times[p]);
                const auto& statistics = timed.statistics;
                copiedPixels[(size_t) kind].push_back ((double) statistics.lastRasterCopiedPixels);
                panelsReadingLevels[(size_t) kind].push_back ((double) statistics.lastPanelsReadingLevels);
                tracePixels[(size_t) kind].push_back ((double) statistics.lastRasterTracePixels);
                fillPixels[(size_t) kind].push_back ((double) statistics.lastRasterFillPixels);
                rasterDraws[(size_t) kind].push_back ((double) statistics.lastRasterDraws);
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (16);
        }
    }
    frame.setProfiling (false);
    frame.setRasterCoverageEnabled (true);
    frame.setPassReuseEnabled (true);

    const auto median = [] (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    const auto offMs = median (off), spansMs = median (spans), wholeMs = median (whole);
    state.counters["histograms_off_ms"] = offMs;
    state.counters["histograms_ms"] = spansMs;
    state.counters["histograms_whole_quads_ms"] = wholeMs;
    state.counters["ratio_histograms"] = spansMs / std::max (offMs, 1.0e-3);
    state.counters["ratio_whole_quads"] = wholeMs / std::max (offMs, 1.0e-3);
    state.counters["histograms_off_thread_cpu_ms"] = median (offCpu);
    state.counters["histograms_thread_cpu_ms"] = median (spansCpu);
    for (size_t kind = 0; kind < passes.size(); ++kind)
    {
        const std::string name = kind == 0 ? "off_" : "histograms_";
        for (size_t p = 0; p < passes[kind].size(); ++p)
            state.counters[name + korvoPassNames[p]] = median (passes[kind][p]);
        state.counters[name + "raster_copied_px"] = median (copiedPixels[kind]);
        state.counters[name + "panels_reading_levels"] = median (panelsReadingLevels[kind]);
        state.counters[name + "raster_trace_px"] = median (tracePixels[kind]);
        state.counters[name + "raster_fill_px"] = median (fillPixels[kind]);
        state.counters[name + "raster_draws"] = median (rasterDraws[kind]);
    }
}
BENCHMARK (VisualizationFrameRatio)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (40);

/** The live editor as the standalone program shows it: the default state at 1024 x 576, tones
    over noise coming in real time (or, with arguments 2 and 3, maximised to 1920 x 1200 with
    histograms on), frames driven by the editor's own timer, the message loop asleep between
    messages as the program's own loop is, with the pointer away from the spectrum (0, 2) or
    resting over it, its readout shown (1, 3). Windows of two seconds alternate between the frame reusing the passes whose inputs did not change and the frame
    drawing every pass in full (the baseline), so that the machine's load weighs on both alike.
    Counters: for each, the median share of cores the whole process used (software OpenGL's
    threads, the audio thread and the message thread included), frames per second and CPU
    milliseconds per frame; the ratio of CPU per frame, reusing to full; the widgets' layer:
    pixels painted and uploaded per second and blended per frame (reusing); the share of frames
    whose raster pass kept or copied the picture a frame before it drew (reusing); and, from a last
    window reusing with profiling on, the median CPU milliseconds of each pass, then the pixels
    and rectangles the last frame's overlay drew ("overlay_px", "overlay_quads"), and the pixels
    and draw calls of its raster pass ("raster_trace_px", "raster_fill_px", "raster_draws"). */
static void EditorLiveCpu (benchmark::State& state)
{
    const auto maximised = state.range (0) >= 2;
    const auto pointerOver = state.range (0) % 2 == 1;
    const auto width = maximised ? 1920 : 1024, height = maximised ? 1200 : 576;
    constexpr double windowMs = 2000.0;
    LoudnessAudioProcessor processor ("KorvoTestbench");
    if (maximised)
        processor.getLoudness().setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 1, 0);
    processor.prepareToPlay (44100.0, 512);
    auto editor = korvoOpenEditorOnDesktop (processor, width, height);
    auto& frame = *editor->getFrame();
    auto* visualization = editor->getGui()->getStandard()->getVisualization();

    Player player (processor);
    korvoWaitFor ([&] { return false; }, 3000);
    if (frame.getBufferWidth() != width)
    {
        state.SkipWithError ("the screen is smaller than the editor");
        return;
    }
    const auto hud = visualization->getHudRect();
    juce::Desktop::setMousePosition (! pointerOver ? juce::Point<int> (width + 100, height + 100)
                                                          : visualization->localPointToGlobal (hud.getRelativePoint (0.55f, 0.3f)).roundToInt());

    struct Window
    {
        double cores, framesPerSecond, cpuMsPerFrame;
        double paintedPerSecond = 0.0, uploadedPerSecond = 0.0, blendedPerFrame = 0.0;
        double rasterReusedShare = 0.0;
    };
    std::vector<Window> reusing, full;
    for (auto _ : state)
    {
        for (const auto reuse : { true, false })
        {
            frame.setPassReuseEnabled (reuse);
            korvoRunMessageLoopAsTheProgram (300);
            const auto statistics = frame.getStatistics();
            const auto frames = statistics.frames;
            const auto widgets = frame.getComponentLayer().getStatistics();
            const auto cpu = korvoProcessCpuMs();
            const auto start = juce::Time::getMillisecondCounterHiRes();
            korvoRunMessageLoopAsTheProgram (windowMs);
            const auto wall = juce::Time::getMillisecondCounterHiRes() - start;
            const auto used = korvoProcessCpuMs() - cpu;
            const auto statisticsAfter = frame.getStatistics();
            const auto count = (double) (statisticsAfter.frames - frames);
            const auto widgetsAfter = frame.getComponentLayer().getStatistics();
            const auto rasterReused = (double) (statisticsAfter.keptRasterPictures + statisticsAfter.copiedRasterPictures
                                                - statistics.keptRasterPictures - statistics.copiedRasterPictures);
            (reuse ? reusing : full).push_back ({ used / wall, 1000.0 * count / wall, used / std::max (1.0, count),
                                                  1000.0 * (double) (widgetsAfter.paintedPixels - widgets.paintedPixels) / wall,
                                                  1000.0 * (double) (widgetsAfter.uploadedPixels - widgets.uploadedPixels) / wall,
                                                  (double) widgetsAfter.lastBlendedPixels, rasterReused / std::max (1.0, count) });
        }
        state.SetIterationTime (2.0 * windowMs / 1000.0);
    }
    frame.setPassReuseEnabled (true);
    korvoRecordLivePassTimes (state, frame, (int) windowMs);

    const auto median = [] (const std::vector<Window>& windows, double Window::*field)
    {
        std::vector<double> values;
        for (const auto& w : windows)
            values.push_back (w.*field);
        std::sort (values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["cores"] = median (reusing, &Window::cores);
    state.counters["fps"] = median (reusing, &Window::framesPerSecond);
    state.counters["cpu_ms_per_frame"] = median (reusing, &Window::cpuMsPerFrame);
    state.counters["full_cores"] = median (full, &Window::cores);
    state.counters["full_fps"] = median (full, &Window::framesPerSecond);
    state.counters["full_cpu_ms_per_frame"] = median (full, &Window::cpuMsPerFrame);
    state.counters["ratio_cpu_per_frame"] = median (reusing, &Window::cpuMsPerFrame) / std::max (1.0e-3, median (full, &Window::cpuMsPerFrame));
    state.counters["widgets_painted_px_per_s"] = median (reusing, &Window::paintedPerSecond);
    state.counters["widgets_uploaded_px_per_s"] = median (reusing, &Window::uploadedPerSecond);
    state.counters["widgets_blended_px"] = median (reusing, &Window::blendedPerFrame);
    state.counters["raster_reused_share"] = median (reusing, &Window::rasterReusedShare);
    // Read on the OpenGL thread, between two of the editor's frames: from here, a frame begun
    // meanwhile would show its counters reset.
    LoudnessOpenGLFrame::Statistics last;
    korvoRunOnGLThread (frame.getContext(), [&] { last = frame.getStatistics(); });
    state.counters["overlay_px"] = (double) last.lastOverlayPixels;
    state.counters["overlay_copied_px"] = (double) last.lastOverlayCopiedPixels;
    state.counters["overlay_quads"] = (double) last.lastOverlayQuads;
    state.counters["raster_trace_px"] = (double) last.lastRasterTracePixels;
    state.counters["raster_fill_px"] = (double) last.lastRasterFillPixels;
    state.counters["raster_draws"] = (double) last.lastRasterDraws;
}
BENCHMARK (EditorLiveCpu)->Arg (0)->Arg (1)->Arg (2)->Arg (3)->UseManualTime()->Unit (benchmark::kSecond)->Iterations (5);

int main (int argc, char** argv)
{
    return korvoEditorBenchmarkMain (argc, argv);
}
