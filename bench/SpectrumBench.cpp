// Cost of the spectrum path: the windowed FFT against the bare transform it wraps, the running-sum
// subtraction against its plain two-pass form, the rate at which the history takes live spectra,
// and the plan the engine keeps against plans measured once each.

#include "spectrum/LoudnessHistory.h"
#include "dsp/PluginFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <cmath>
#include <random>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    std::vector<float> noise (size_t count, float scale = 1.0f)
    {
        std::mt19937 rng (42);
        std::uniform_real_distribution<float> dist (-scale, scale);
        std::vector<float> v (count);
        for (auto& x : v)
            x = dist (rng);
        return v;
    }
} // namespace

// The whole step (window, transform, magnitudes with amplitude scaling) beside the bare transform
// alone, planned as carefully, each on the same ready input every time, as a history's steps each
// read a window of their own. perBareFft: time of the step / time of the bare transform; each is
// timed over batches of about 64k points (an iteration is one batch), stepNs is the time of one
// step.
static void BM_ComputeMagnitudesAgainstBareFft (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto size = (int) state.range (0);
    const auto batch = std::max (1, 65536 / size);

    PluginFft fft;
    fft.setup (6.0, size, PluginFft::WINDOW_HANN);
    const auto input = noise ((size_t) fft.getPaddedSize());
    std::vector<float> magnitudes ((size_t) fft.getBinCount());

    auto* in = fftwf_alloc_real ((size_t) size);
    auto* out = fftwf_alloc_complex ((size_t) size / 2 + 1);
    fftwf_plan plan;
    {
        const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
        // The very plan the step measured (from the planner's memory of this process): measuring
        // again picks a different algorithm from run to run.
        plan = fftwf_plan_dft_r2c_1d (size, in, out, FFTW_MEASURE | FFTW_WISDOM_ONLY);
        if (plan == nullptr)
            plan = fftwf_plan_dft_r2c_1d (size, in, out, FFTW_MEASURE);
    }
    std::copy (input.begin(), input.begin() + size, in);

    double stepSeconds = 0.0, bareSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i)
        {
            fft.computeMagnitudes (input.data(), size, nullptr, magnitudes.data());
            benchmark::DoNotOptimize (magnitudes.data());
        }
        const auto step = secondsSince (start);

        const auto bareStart = Clock::now();
        for (int i = 0; i < batch; ++i)
        {
            fftwf_execute (plan);
            benchmark::DoNotOptimize (out);
        }
        bareSeconds += secondsSince (bareStart);
        stepSeconds += step;
        state.SetIterationTime (step);
    }
    state.counters["perBareFft"] = stepSeconds / std::max (bareSeconds, 1.0e-12);
    state.counters["stepNs"] = stepSeconds * 1.0e9 / ((double) state.iterations() * batch);

    {
        const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
        fftwf_destroy_plan (plan);
    }
    fftwf_free (in);
    fftwf_free (out);
}

// The subtraction that removes a spectrum from a running sum, beside its plain two-pass form (a
// vector subtract, then a branchy floor loop). speedup: time of the two-pass form / time of ours.
static void BM_SubtractWithFloor (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    PluginFft fft;
    fft.setup (6.0, 8192, PluginFft::WINDOW_RECT);
    const auto bins = fft.getBinCount();

    // Sums near the floor, so that both branches of the floor are taken often.
    const auto start = noise ((size_t) bins, 2.0e-6f);
    const auto frame = noise ((size_t) bins, 1.0e-6f);
    std::vector<float> sum (start), reference (start);
    const float floor = std::pow (10.0f, -6.0f), decay = std::pow (10.0f, -0.05f);

    double oursSeconds = 0.0, referenceSeconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        sum = start;
        reference = start;
        state.ResumeTiming();

        const auto t0 = Clock::now();
        for (int i = 0; i < 64; ++i)
            subtractSpectrumWithFloor (fft, sum.data(), frame.data());
        oursSeconds += secondsSince (t0);
        benchmark::DoNotOptimize (sum.data());

        const auto t1 = Clock::now();
        for (int r = 0; r < 64; ++r)
        {
            juce::FloatVectorOperations::subtract (reference.data(), frame.data(), bins);
            for (int i = 0; i < bins; ++i)
                if (reference[(size_t) i] < floor)
                {
                    const auto v = reference[(size_t) i] * decay;
                    reference[(size_t) i] = v < 0.0f ? 0.0f : v;
                }
        }
        referenceSeconds += secondsSince (t1);
        benchmark::DoNotOptimize (reference.data());
    }
    state.counters["speedup"] = referenceSeconds / std::max (oursSeconds, 1.0e-12);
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
    const SpectrumRow rows[] = { SpectrumRow::SOURCE, SpectrumRow::TARGET, SpectrumRow::OUTPUT };

    const auto step = [&]
    {
        for (const auto row : rows)
            for (int channel = 0; channel < 2; ++channel)
            {
                history.pushSamples (row, channel, block.data(), 1024);
                history.queueFrame (row, channel, history.takeWindow (row, channel), now);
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

// The engine's measured plan of a size beside plans made by a single FFTW measuring each, as a
// planner that takes FFTW's first pick gets: on a busy machine that pick is now and then much
// slower. Each iteration times every plan over a batch of about 64k points, in turns. Counters:
//   singleWorstPerKept, singleMedianPerKept  the slowest and the median single-measuring plan's
//                                           time over the kept plan's (best batches of each)
static void BM_KeptPlanAgainstSingleMeasuring (benchmark::State& state)
{
    const auto size = (int) state.range (0);
    constexpr int singles = 5;

    const auto rigor = PluginFft::getPlanRigor();
    PluginFft::setPlanRigor (PluginFft::PLAN_MEASURE);
    PluginFft::preparePlan (size);
    PluginFft::setPlanRigor (rigor);

    auto* in = fftwf_alloc_real ((size_t) size);
    auto* out = fftwf_alloc_complex ((size_t) size / 2 + 1);
    std::vector<fftwf_plan> plans;
    {
        const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
        // The kept plan, from the wisdom the engine left.
        plans.push_back (fftwf_plan_dft_r2c_1d (size, in, out, FFTW_MEASURE | FFTW_WISDOM_ONLY));
        auto* saved = fftwf_export_wisdom_to_string();
        for (int i = 0; i < singles; ++i)
        {
            fftwf_forget_wisdom();
            plans.push_back (fftwf_plan_dft_r2c_1d (size, in, out, FFTW_MEASURE));
        }
        fftwf_forget_wisdom();
        fftwf_import_wisdom_from_string (saved);
        std::free (saved);
    }

    if (std::find (plans.begin(), plans.end(), nullptr) != plans.end())
    {
        state.SkipWithError ("planning failed");
        return;
    }

    const auto x = noise ((size_t) size);
    std::copy (x.begin(), x.end(), in);
    const auto transforms = std::max (1, 65536 / size);
    std::vector<double> best (plans.size(), 1.0e9);
    double keptSeconds = 0.0;

    for (auto _ : state)
    {
        for (size_t p = 0; p < plans.size(); ++p)
        {
            const auto start = Clock::now();
            for (int i = 0; i < transforms; ++i)
                fftwf_execute (plans[p]);
            const auto elapsed = secondsSince (start);
            best[p] = std::min (best[p], elapsed);
            if (p == 0)
                keptSeconds = elapsed;
        }
        state.SetIterationTime (keptSeconds);
    }

    std::vector<double> single (best.begin() + 1, best.end());
    std::sort (single.begin(), single.end());
    state.counters["singleWorstPerKept"] = single.back() / best[0];
    state.counters["singleMedianPerKept"] = single[single.size() / 2] / best[0];

    {
        const std::lock_guard<std::mutex> planner (PluginFft::getPlannerLock());
        for (auto* plan : plans)
            fftwf_destroy_plan (plan);
    }
    fftwf_free (in);
    fftwf_free (out);
}

BENCHMARK (BM_ComputeMagnitudesAgainstBareFft)->RangeMultiplier (2)->Range (128, 65536)->UseManualTime();
BENCHMARK (BM_SubtractWithFloor);
BENCHMARK (BM_HistorySpectra);
BENCHMARK (BM_KeptPlanAgainstSingleMeasuring)->Arg (2048)->Arg (8192)->Arg (65536)->UseManualTime()->Iterations (200);

BENCHMARK_MAIN();
