// Cost of the spectrum path: the windowed FFT against the bare transform it wraps, and the rate
// at which the history takes live spectra.

#include "spectrum/LoudnessHistory.h"
#include "dsp/PluginFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
    std::vector<float> noise (size_t count)
    {
        std::mt19937 rng (42);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> v (count);
        for (auto& x : v)
            x = dist (rng);
        return v;
    }
} // namespace

// The whole step: widen and window, transform, magnitudes with amplitude scaling.
static void BM_ComputeMagnitudes (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto size = (int) state.range (0);
    PluginFft fft;
    fft.setup (6.0, size, PluginFft::WINDOW_HANN);
    auto io = noise ((size_t) fft.getPaddedSize());

    for (auto _ : state)
    {
        fft.computeMagnitudes (io.data());
        benchmark::DoNotOptimize (io.data());
    }
    state.SetItemsProcessed (state.iterations());
}

// The reference: the same plan executed on a ready input, plus the plain magnitude loop.
static void BM_BareFftwMagnitudes (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto size = (int) state.range (0);
    auto* in = fftw_alloc_real ((size_t) size);
    auto* out = fftw_alloc_complex ((size_t) size / 2 + 1);
    fftw_plan plan;
    {
        const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
        plan = fftw_plan_dft_r2c_1d (size, in, out, FFTW_ESTIMATE);
    }

    const auto input = noise ((size_t) size);
    for (int i = 0; i < size; ++i)
        in[i] = input[(size_t) i];

    std::vector<float> magnitudes ((size_t) size / 2 + 1);
    const auto scale = 2.0f / (float) size;

    for (auto _ : state)
    {
        fftw_execute (plan);
        for (size_t k = 0; k < magnitudes.size(); ++k)
            magnitudes[k] = (float) std::sqrt (out[k][0] * out[k][0] + out[k][1] * out[k][1]) * scale;
        benchmark::DoNotOptimize (magnitudes.data());
    }
    state.SetItemsProcessed (state.iterations());

    {
        const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
        fftw_destroy_plan (plan);
    }
    fftw_free (in);
    fftw_free (out);
}

// Live spectra through the history: take, queue, release (transform, decimate, add, expire),
// at 8192 points for 2 channels x 3 rows, 10 s of history at 1024-sample blocks.
static void BM_HistorySpectra (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    LoudnessHistory::Settings s;
    s.blockSize = 1024;
    s.channelCount = 2;
    s.historySamples = 480000;
    s.sampleRate = 48000.0;
    s.fftSize = 8192;
    s.windowType = PluginFft::WINDOW_HANN;
    s.showSpectrumPeak = true;

    LoudnessHistory history;
    history.configure (s, true, true);

    const auto block = noise (1024);
    double now = 0.0;
    const int rows[] = { MEASUREMENT_SOURCE, MEASUREMENT_TARGET, MEASUREMENT_OUTPUT };

    const auto step = [&]
    {
        for (const auto row : rows)
            for (int channel = 0; channel < 2; ++channel)
            {
                history.pushSamples (row, channel, block.data(), 1024);
                history.queueFrame (row, channel, history.takeFrame (row, channel), now);
            }
        history.releaseDueSpectra (now);
        now += 1024.0;
    };

    // Fill the history first, so that every spectrum also expires one and every frame is warm.
    for (int i = 0; i < 2 * history.getHistoryBlocks(); ++i)
        step();

    for (auto _ : state)
        step();
    state.SetItemsProcessed (state.iterations() * 6);
}

BENCHMARK (BM_ComputeMagnitudes)->RangeMultiplier (2)->Range (128, 65536);
BENCHMARK (BM_BareFftwMagnitudes)->RangeMultiplier (2)->Range (128, 65536);
BENCHMARK (BM_HistorySpectra);

BENCHMARK_MAIN();
