// Stereo 48 kHz in 512-frame blocks through the loudness meter core, as multiples of real time
// ("xRealTime": seconds of audio measured per second of CPU), beside a bare pass of the K
// filter's two biquads over the same samples.
#include "meter/LoudnessMeterState.h"
#include "meter/LoudnessWeightingFilter.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
    constexpr uint32_t rate = 48000;
    constexpr size_t blockFrames = 512;
    constexpr size_t blocks = 4 * rate / blockFrames;   // four seconds, then around again

    std::vector<float> stereoNoise()
    {
        std::mt19937 random (5u);
        std::uniform_real_distribution<float> sample (-0.3f, 0.3f);
        std::vector<float> samples (2 * blockFrames * blocks);

        for (auto& x : samples)
            x = sample (random);

        return samples;
    }

    void setRealTime (benchmark::State& state)
    {
        state.counters["xRealTime"] = benchmark::Counter ((double) state.iterations() * blockFrames / rate,
                                                          benchmark::Counter::kIsRate);
    }

    /** The baseline: the K filter's two sections in direct form II over both channels. */
    void bareBiquads (benchmark::State& state)
    {
        const auto samples = stereoNoise();
        LoudnessWeightingFilter filter;
        filter.configure (2, LoudnessWeightingFilter::K_WEIGHTING, rate);
        std::vector<double> out (2 * blockFrames);
        size_t block = 0;

        for (auto _ : state)
        {
            filter.process (samples.data() + 2 * blockFrames * block, out.data(), blockFrames, 1.0);
            benchmark::DoNotOptimize (out.data());
            block = (block + 1) % blocks;
        }

        setRealTime (state);
    }

    /** Momentary, short-term and integrated (histogram), optionally true peak. With running
        windows every block also reads all three; without, the frames are only added. */
    template <bool truePeak, bool runningWindows>
    void meterState (benchmark::State& state)
    {
        const auto samples = stereoNoise();
        auto mode = LOUDNESS_METER_MODE_S | LOUDNESS_METER_MODE_I | LOUDNESS_METER_MODE_HISTOGRAM;

        if (truePeak)
            mode |= LOUDNESS_METER_MODE_TRUE_PEAK;

        auto* meter = LoudnessMeterState::create (2, rate, mode, runningWindows ? (uint32_t) blockFrames : 0);
        const auto shortTermFrames = 30 * meter->internal.samplesPer100ms;
        size_t block = 0;

        for (auto _ : state)
        {
            LoudnessMeterState::addFrames (meter, samples.data() + 2 * blockFrames * block, 1.0, blockFrames);

            if constexpr (runningWindows)
            {
                double momentary = 0, shortTerm = 0, integrated = 0;
                LoudnessMeterState::runningLoudness (meter, &momentary);
                LoudnessMeterState::computeBlockEnergy (meter, shortTermFrames, &shortTerm, &meter->internal.shortTerm);
                LoudnessMeterState::gatedLoudness (meter, &integrated);
                benchmark::DoNotOptimize (momentary + shortTerm + integrated);
            }

            block = (block + 1) % blocks;
        }

        LoudnessMeterState::destroy (meter);
        setRealTime (state);
    }
} // namespace

BENCHMARK (bareBiquads);
BENCHMARK_TEMPLATE (meterState, false, false)->Name ("meterState/MSI/addFrames");
BENCHMARK_TEMPLATE (meterState, true, false)->Name ("meterState/MSI+truePeak/addFrames");
BENCHMARK_TEMPLATE (meterState, false, true)->Name ("meterState/MSI/runningWindowsAndReadings");
BENCHMARK_TEMPLATE (meterState, true, true)->Name ("meterState/MSI+truePeak/runningWindowsAndReadings");
BENCHMARK_MAIN();
