/*
 * Times how fast PluginRunningStatistics takes in samples, through its push and pushUnchecked, for
 * two channels and windows of 441 and 19200. Each iteration pushes the same 512 squared noise
 * values into each channel in turn, and the rate is counted per sample pushed.
 */
#include "dsp/PluginRunningStatistics.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
    // The fixed seed 7 gives every run the same values; squaring keeps each in [0, 1].
    std::vector<double> squaredNoise (size_t count)
    {
        std::mt19937 random (7u);
        std::uniform_real_distribution<double> sample (-1.0, 1.0);
        std::vector<double> values (count);

        for (auto& value : values)
        {
            const auto x = sample (random);
            value = x * x;
        }

        return values;
    }

    template <bool checked>
    void pushBlock (benchmark::State& state)
    {
        const auto windowSize = (int) state.range (0);
        constexpr int channelCount = 2;
        constexpr size_t blockSize = 512;
        // The block is made once, outside the loop, so only the pushes are timed.
        const auto values = squaredNoise (blockSize);

        PluginRunningStatistics statistics;
        statistics.configure (windowSize, channelCount);

        for (auto _ : state)
        {
            for (int c = 0; c < channelCount; ++c)
                for (auto value : values)
                {
                    if constexpr (checked)
                        statistics.push (value, c);
                    else
                        statistics.pushUnchecked (value, c);
                }

            // Reading the sum keeps the compiler from dropping the pushes as unused.
            benchmark::DoNotOptimize (statistics.channels[0].windowSum);
        }

        // Items are samples: 10 iterations give 10 × 2 × 512 = 10240.
        state.SetItemsProcessed ((int64_t) state.iterations() * channelCount * (int64_t) blockSize);
    }
} // namespace

BENCHMARK_TEMPLATE (pushBlock, true)->Arg (441)->Arg (19200);
BENCHMARK_TEMPLATE (pushBlock, false)->Arg (441)->Arg (19200);
BENCHMARK_MAIN();
