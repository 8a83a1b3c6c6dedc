// The offline spectrum analysis of a loaded file: 10 minutes of stereo at 48 kHz, FFT 8192 with
// blocks of 1024 samples (56,250 spectra), on one worker and on one worker per hardware thread.
// "xRealTime" is seconds of audio analysed per second of wall time. The baseline, in the same
// process, is the bare cost of the same spectra: the transform library's plan executed on a
// ready input and the engine's own vectorised magnitude loop, one thread.
#include "analysis/LoudnessSpectrumAnalysis.h"
#include "engine/Loudness.h"
#include "dsp/PluginFft.h"

#include "KorvoTestHome.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int seconds = 600;
    constexpr int block = 1024;
    constexpr int fftSize = 8192;
    constexpr int fftSizeIndex = 6;   // 128 << 6
    constexpr int64_t length = (int64_t) sampleRate * seconds;
    constexpr int64_t spectra = 2 * (length / block);

    struct Setup
    {
        Setup()
        {
            engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, 1);
            engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, (float) block, 1);
            engine.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, fftSizeIndex, 1);
            engine.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, PluginFft::WINDOW_HANN, 1);
            engine.prepareToPlay (block, 2, 2, sampleRate);

            std::mt19937 random (42);
            std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
            for (auto& channel : samples)
            {
                channel.resize ((size_t) length);
                for (auto& s : channel)
                    s = noise (random);
                pointers.push_back (channel.data());
            }
        }

        juce::ScopedJuceInitialiser_GUI juce;
        KorvoTestHome home;   // the engine opens and saves the global settings
        Loudness engine;
        std::vector<float> samples[2];
        std::vector<const float*> pointers;
    };

    Setup& setup()
    {
        static Setup instance;
        return instance;
    }

    /** CPU seconds of every thread of the process so far. */
    double processCpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        const auto toSeconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
        return toSeconds (usage.ru_utime) + toSeconds (usage.ru_stime);
    }

    void setRealTimeCounter (benchmark::State& state)
    {
        state.counters["xRealTime"] = benchmark::Counter ((double) state.iterations() * seconds, benchmark::Counter::kIsRate);
    }
} // namespace

// workers 0: one per hardware thread. The second argument shows the spectrum peak hold, which
// the pass then follows after every spectrum.
static void BM_OfflineAnalysis (benchmark::State& state)
{
    auto& s = setup();
    const LoudnessAudioData audio { s.pointers.data(), 2, length };
    const auto workers = (int) state.range (0);
    s.engine.setShowSpectrumPeak (state.range (1) != 0);
    s.engine.handlePendingRebuilds();

    double cpuSeconds = 0.0, wallSeconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        s.engine.reconfigureHistory (true);
        state.ResumeTiming();

        const auto cpuBefore = processCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        if (! s.engine.analyzeSpectrum (audio, nullptr, workers))
            state.SkipWithError ("the pass did not complete");
        wallSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - wallBefore).count();
        cpuSeconds += processCpuSeconds() - cpuBefore;
    }

    // The CPU time of all workers: when it stays what one worker takes, the pass loses nothing to
    // its threads, and its wall-time scaling is bounded by the cores the machine has free.
    state.counters["cpu s"] = cpuSeconds / (double) state.iterations();
    state.counters["cores busy"] = wallSeconds > 0.0 ? cpuSeconds / wallSeconds : 0.0;
    state.counters["workers"] = workers > 0 ? workers : (double) std::max (1u, std::thread::hardware_concurrency());
    state.counters["peakHold"] = (double) state.range (1);
    setRealTimeCounter (state);
}

static void BM_BareFftOfTheSameSpectra (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    auto* in = fftwf_alloc_real (fftSize);
    auto* out = fftwf_alloc_complex (fftSize / 2 + 1);
    fftwf_plan plan;
    {
        // Single precision and measured: the transform the engine runs.
        const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
        plan = fftwf_plan_dft_r2c_1d (fftSize, in, out, FFTW_MEASURE);
    }
    const auto& source = setup().samples[0];
    for (int i = 0; i < fftSize; ++i)
        in[i] = source[(size_t) i];
    std::vector<float> magnitudes (fftSize / 2 + 1);

    for (auto _ : state)
    {
        for (int64_t n = 0; n < spectra; ++n)
        {
            fftwf_execute (plan);
            computeScaledMagnitudes (reinterpret_cast<const float*> (out), fftSize / 2 + 1, 1.0f, magnitudes.data());
            benchmark::DoNotOptimize (magnitudes.data());
        }
    }

    {
        const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
        fftwf_destroy_plan (plan);
    }
    fftwf_free (in);
    fftwf_free (out);
    setRealTimeCounter (state);
}

BENCHMARK (BM_BareFftOfTheSameSpectra)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (BM_OfflineAnalysis)->ArgsProduct ({ { 1, 2, 4, 0 }, { 0, 1 } })->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

BENCHMARK_MAIN();
