#pragma once

// What the editor's benchmark programs share: their main (JUCE started, the test product
// installed, settings in a temporary home) and the per-pass times of a profiled frame.

#include "AllocationCounter.h"
#include "KorvoBareXServer.h"
#include "KorvoTestGL.h"
#include "KorvoTestProduct.h"
#include "render/LoudnessOpenGLFrame.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

/** Renders a few frames waiting for the GPU around every pass and records the time of each pass
    of the last one as counters: wall ("raster_ms" ...) and the process's CPU ("raster_cpu_ms" ...). */
inline void korvoRecordPassTimes (benchmark::State& state, LoudnessOpenGLFrame& frame)
{
    static const char* const passNames[LoudnessOpenGLFrame::PASS_COUNT] = {
        "prepare_ms", "raster_ms", "delta_ms", "panel_ms", "threshold_ms", "2d_ms", "overlay_ms", "blit_ms", "capture_ms",
        "widgets_ms"
    };

    frame.setProfiling (true);
    for (int i = 0; i < 5; ++i)
        korvoRunOnGLThread (frame.getContext(), [&] { frame.renderFrameNow(); });
    frame.setProfiling (false);
    const auto times = frame.getPassTimes();
    const auto cpuTimes = frame.getPassCpuTimes();
    for (int pass = 0; pass < LoudnessOpenGLFrame::PASS_COUNT; ++pass)
    {
        state.counters[passNames[pass]] = times[(size_t) pass];
        state.counters[juce::String (passNames[pass]).replace ("_ms", "_cpu_ms").toStdString()] = cpuTimes[(size_t) pass];
    }
}

/** One frame on the OpenGL thread, waited for with glFinish: its time in milliseconds and the
    allocations the OpenGL thread made meanwhile. */
struct KorvoTimedFrame
{
    double milliseconds = 0.0;
    int64_t allocations = 0;
};

inline KorvoTimedFrame korvoRenderTimedFrame (LoudnessOpenGLFrame& frame)
{
    KorvoTimedFrame result;
    korvoRunOnGLThread (frame.getContext(), [&]
    {
        const ScopedAllocationCounter counter;
        const auto start = std::chrono::steady_clock::now();
        frame.renderFrameNow();
        juce::gl::glFinish();
        result.milliseconds = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        result.allocations = counter.getCount();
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
