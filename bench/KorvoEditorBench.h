#pragma once

// What the editor's benchmark programs share: their main (JUCE started, the test product
// installed, settings in a temporary home), the editor opened on the desktop, the process's CPU
// time and the per-pass times of a profiled frame.

#include "AllocationCounter.h"
#include "KorvoBareXServer.h"
#include "KorvoTestGL.h"
#include "KorvoTestProduct.h"
#include "editor/LoudnessAudioProcessorEditor.h"
#include "processor/LoudnessAudioProcessor.h"
#include "render/LoudnessOpenGLFrame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace juce
{
// JUCE's own dispatch loop on Linux: dispatches the next message, blocking until one comes when
// returnIfNoPendingMessages is false (juce_linux_Messaging.cpp).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** Runs the message loop for about that long the way the program's own loop runs it: asleep
    until the next message comes (the editor's timer brings one every frame), ending with the
    first message past the time. runDispatchLoopUntil polls instead, sleeping a millisecond at a
    time when nothing is pending, which costs CPU the program does not spend. */
inline void korvoRunMessageLoopAsTheProgram (double milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

/** The processor's editor at that size in a window of its own, once its OpenGL context is up
    and has drawn a few frames. */
inline std::unique_ptr<LoudnessAudioProcessorEditor> korvoOpenEditorOnDesktop (LoudnessAudioProcessor& processor, int width, int height)
{
    std::unique_ptr<LoudnessAudioProcessorEditor> editor (dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
    editor->setSize (width, height);
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto& frame = *editor->getFrame();
    korvoWaitFor ([&]
    {
        editor->triggerRepaint();
        return frame.isContextAlive() && frame.getStatistics().frames > 2;
    });
    return editor;
}

/** The CPU time of every thread of the process (software OpenGL's included), in milliseconds. */
inline double korvoProcessCpuMs()
{
    timespec time {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &time);
    return (double) time.tv_sec * 1000.0 + (double) time.tv_nsec * 1.0e-6;
}

static const char* const korvoPassNames[LoudnessOpenGLFrame::PASS_COUNT] = {
    "prepare_ms", "raster_ms", "delta_ms", "panel_ms", "threshold_ms", "2d_ms", "overlay_ms", "blit_ms", "capture_ms",
    "widgets_ms"
};

/** Renders frames waiting for the GPU around every pass and records the median time of each pass
    over them as counters: wall ("raster_ms" ...) and the process's CPU ("raster_cpu_ms" ...). One
    frame's figures swing with the machine's load; the median of a few dozen holds still. */
inline void korvoRecordPassTimes (benchmark::State& state, LoudnessOpenGLFrame& frame)
{
    constexpr int frames = 31;
    const auto* passNames = korvoPassNames;
    std::array<std::vector<double>, LoudnessOpenGLFrame::PASS_COUNT> wall, cpu;

    frame.setProfiling (true);
    LoudnessOpenGLFrame::Statistics statistics;
    for (int i = 0; i < frames; ++i)
    {
        // Read on the OpenGL thread after the frame: the editor's own frames, which its timer
        // asks for while this thread waits, would have replaced the figures by the time it reads.
        std::array<double, LoudnessOpenGLFrame::PASS_COUNT> times {}, cpuTimes {};
        korvoRunOnGLThread (frame.getContext(), [&]
        {
            frame.renderFrameNow();
            times = frame.getPassTimes();
            cpuTimes = frame.getPassCpuTimes();
            statistics = frame.getStatistics();
        });
        for (size_t pass = 0; pass < wall.size(); ++pass)
        {
            wall[pass].push_back (times[pass]);
            cpu[pass].push_back (cpuTimes[pass]);
        }
    }
    frame.setProfiling (false);
    state.counters["overlay_pixels"] = (double) statistics.lastOverlayPixels;
    state.counters["overlay_quads"] = (double) statistics.lastOverlayQuads;
    state.counters["overlay_copied_pixels"] = (double) statistics.lastOverlayCopiedPixels;
    const auto median = [] (std::vector<double>& values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    };
    for (size_t pass = 0; pass < wall.size(); ++pass)
    {
        state.counters[passNames[pass]] = median (wall[pass]);
        state.counters[juce::String (passNames[pass]).replace ("_ms", "_cpu_ms").toStdString()] = median (cpu[pass]);
    }
}

/** While the editor draws on its own timer for that long, waiting for the GPU around every pass:
    the median CPU time of the process in each pass over the frames seen ("live_raster_cpu_ms" ...). */
inline void korvoRecordLivePassTimes (benchmark::State& state, LoudnessOpenGLFrame& frame, int milliseconds)
{
    std::array<std::vector<double>, LoudnessOpenGLFrame::PASS_COUNT> samples;
    frame.setProfiling (true);
    korvoRunMessageLoopAsTheProgram (200);
    auto seen = frame.getStatistics().frames;
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        // One message at a time, the frames' passes read after each.
        juce::dispatchNextMessageOnSystemQueue (false);
        const auto frames = frame.getStatistics().frames;
        if (frames == seen)
            continue;
        seen = frames;
        const auto times = frame.getPassCpuTimes();
        for (size_t pass = 0; pass < samples.size(); ++pass)
            samples[pass].push_back (times[pass]);
    }
    frame.setProfiling (false);
    for (size_t pass = 0; pass < samples.size(); ++pass)
    {
        auto& values = samples[pass];
        std::sort (values.begin(), values.end());
        state.counters["live_" + juce::String (korvoPassNames[pass]).replace ("_ms", "_cpu_ms").toStdString()]
            = values.empty() ? 0.0 : values[values.size() / 2];
    }
}

/** One frame on the OpenGL thread, waited for with glFinish: its time in milliseconds, the CPU
    time of the OpenGL thread itself (the frame's serial part: software OpenGL shades on threads
    of its own), the allocations the OpenGL thread made meanwhile, and the frame's statistics and
    pass times (with profiling on), read there before any frame of the editor's own follows. */
struct KorvoTimedFrame
{
    double milliseconds = 0.0;
    double threadCpuMs = 0.0;
    int64_t allocations = 0;
    LoudnessOpenGLFrame::Statistics statistics;
    std::array<double, LoudnessOpenGLFrame::PASS_COUNT> passTimes {};
};

/** The CPU time of the calling thread, in milliseconds. */
inline double korvoThreadCpuMs()
{
    timespec time {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &time);
    return (double) time.tv_sec * 1000.0 + (double) time.tv_nsec * 1.0e-6;
}

inline KorvoTimedFrame korvoRenderTimedFrame (LoudnessOpenGLFrame& frame)
{
    KorvoTimedFrame result;
    korvoRunOnGLThread (frame.getContext(), [&]
    {
        const ScopedAllocationCounter counter;
        const auto start = std::chrono::steady_clock::now();
        const auto cpuStart = korvoThreadCpuMs();
        frame.renderFrameNow();
        juce::gl::glFinish();
        result.threadCpuMs = korvoThreadCpuMs() - cpuStart;
        result.milliseconds = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        result.allocations = counter.getCount();
        result.statistics = frame.getStatistics();
        result.passTimes = frame.getPassTimes();
    });
    return result;
}

/** The main of an editor benchmark program. */
inline int korvoEditorBenchmarkMain (int argc, char** argv)
{
    prepareBareXServer();
    juce::ScopedJuceInitialiser_GUI juce;
    KorvoTestProduct::install();
    // Settings of this run stay away from the user's own.
    const auto home = juce::File::createTempFile ("korvo-bench");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    home.deleteRecursively();
    return 0;
}
