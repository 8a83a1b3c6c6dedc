// The shared self-tests of the DSP building blocks.

#include "selftest/PluginTest.h"

#include "dsp/PluginFrameStock.h"
#include "dsp/PluginRampProcessor.h"
#include "dsp/PluginRunningExtremum.h"
#include "dsp/PluginRunningStatistics.h"
#include "dsp/PluginWindowPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
// The push loops interleave the three channels sample by sample, so each channel's tracker state
// is checked against its own signal.
constexpr int STATISTICS_CHANNELS = 3;
// With 4410 samples per channel, even the largest window (882) fills five times over.
constexpr int STATISTICS_SAMPLES = 4410;
// The sizes run from tiny (2) and odd (7) up to 882, one fifth of the sample count.
constexpr int STATISTICS_WINDOWS[] = { 2, 4, 7, 441, 882 };
// Any fixed value: every check compares running values with direct sums over the same signal.
constexpr juce::int64 STATISTICS_SEED = 0x4b6f72766fLL;

template <typename Sample>
using Channels = std::array<std::vector<Sample>, STATISTICS_CHANNELS>;

// Each window size draws a fresh signal; because the generator keeps advancing, every size sees
// different data that still repeats from run to run.
Channels<float> drawFloats (juce::Random& random)
{
    Channels<float> channels;
    for (auto& channel : channels)
    {
        channel.resize (STATISTICS_SAMPLES);
        for (auto& sample : channel)
            sample = std::min (random.nextFloat(), 0.99999988f);
    }
    return channels;
}

Channels<double> drawDoubles (juce::Random& random)
{
    Channels<double> channels;
    for (auto& channel : channels)
    {
        channel.resize (STATISTICS_SAMPLES);
        for (auto& sample : channel)
            sample = random.nextDouble();
    }
    return channels;
}

/** The extreme of samples first .. last (inclusive) of a channel, computed directly. */
float directExtreme (const std::vector<float>& samples, int first, int last, bool maximum)
{
    // first is clamped to 0 for positions where the window reaches before the first sample. Window
    // 7 at p = 2 gives first = -4, so samples 0..2 are used.
    const auto begin = samples.begin() + std::max (0, first), end = samples.begin() + last + 1;
    return maximum ? *std::max_element (begin, end) : *std::min_element (begin, end);
}

/** The running maximum or minimum, for every window size. */
void checkRunningExtremum (juce::Random& random, bool maximum)
{
    // The capacity of 16384 is fixed for all sizes, well above the largest window of 882.
    PluginRunningExtremum tracker;
    if (maximum)
        tracker.configureMax (16384, STATISTICS_CHANNELS);
    else
        tracker.configureMin (16384, STATISTICS_CHANNELS);

    // The absolute tolerance of 1e-5 is applied even though a maximum or minimum of stored samples
    // would normally come back exactly.
    const auto matches = [] (float value, float expected) { return value == expected || std::abs (value - expected) < 1.0e-5f; };

    for (const auto window : STATISTICS_WINDOWS)
    {
        const auto samples = drawFloats (random);

        // The second pass pushes the same signal after resetWithWindow. The direct result only
        // counts samples from p = 0, so any pass-one sample surviving the reset would show up as a
        // mismatch early in pass two.
        for (int pass = 0; pass < 2; ++pass)
        {
            tracker.resetWithWindow ((uint32_t) window);

            for (int p = 0; p < STATISTICS_SAMPLES; ++p)
                for (int c = 0; c < STATISTICS_CHANNELS; ++c)
                {
                    const auto sample = samples[(size_t) c][(size_t) p];
                    if (maximum)
                        tracker.pushMax (sample, c);
                    else
                        tracker.pushMin (sample, c);

                    // The newest sample must come back exactly, with no tolerance.
                    PluginTest::require (tracker.getNewest (c) == sample, "expected running extremum to retain its latest sample");
                    PluginTest::require (matches (tracker.getWindowExtreme (c), directExtreme (samples[(size_t) c], p - window + 1, p, maximum)),
                                         "expected running extremum to match direct calculation");
                }
        }

        // Halving rounds down: 7 gives 3, 2 gives 1, 441 gives 220. With 441, the extreme must
        // then cover only samples 4190..4409.
        const auto shrunk = window / 2;
        tracker.setWindowLength ((uint32_t) shrunk);
        std::array<float, STATISTICS_CHANNELS> kept {};
        for (int c = 0; c < STATISTICS_CHANNELS; ++c)
        {
            kept[(size_t) c] = tracker.getWindowExtreme (c);
            PluginTest::require (matches (kept[(size_t) c], directExtreme (samples[(size_t) c], STATISTICS_SAMPLES - shrunk, STATISTICS_SAMPLES - 1, maximum)),
                                 "expected shrinking a running extremum to expire old samples");
        }

        // Growing the window back must not bring back samples the shrink expired, so each
        // channel's extreme stays at the value kept after the shrink.
        tracker.setWindowLength ((uint32_t) window);
        for (int c = 0; c < STATISTICS_CHANNELS; ++c)
            PluginTest::require (matches (tracker.getWindowExtreme (c), kept[(size_t) c]),
                                 "expected growing a running extremum to preserve retained samples");
    }
}

void checkRunningSum (juce::Random& random)
{
    // One object is reused; configure is called again for every window size.
    PluginRunningStatistics statistics;

    for (const auto window : STATISTICS_WINDOWS)
    {
        const auto samples = drawDoubles (random);
        statistics.configure (window, STATISTICS_CHANNELS);

        for (int pass = 0; pass < 2; ++pass)
        {
            for (int p = 0; p < STATISTICS_SAMPLES; ++p)
                for (int c = 0; c < STATISTICS_CHANNELS; ++c)
                {
                    const auto& channel = samples[(size_t) c];
                    statistics.push (channel[(size_t) p], c);

                    // The direct sum over up to window samples uses the same clamp at 0 as
                    // directExtreme.
                    double direct = 0.0;
                    for (int q = std::max (0, p - window + 1); q <= p; ++q)
                        direct += channel[(size_t) q];

                    // The absolute tolerance of 1e-5 bounds the drift of the running sum; with
                    // window 882 the sums are around 441.
                    PluginTest::require (PluginTest::nearlyEqual (statistics.channels[(size_t) c].windowSum, direct, 0.00001),
                                         "expected running sum to match direct calculation");
                }

            // The second pass expects sums over only its own samples from p = 0, so after resum
            // (0) the pass-one samples must no longer count toward windowSum.
            statistics.resum (0);
        }
    }
}
} // namespace

//==============================================================================
void PluginTest::runRunningStatisticsTest()
{
    // One generator for the three parts, in their order, from the same seed at every run.
    juce::Random random (STATISTICS_SEED);
    // All three parts draw from one generator, so their order fixes which signals each part sees.
    checkRunningExtremum (random, true);
    checkRunningExtremum (random, false);
    checkRunningSum (random);
}

//==============================================================================
void PluginTest::runWindowPoolTest()
{
    // One pool and one stock are reconfigured for each of the 72 combinations below (2 × 4 × 3 ×
    // 3).
    PluginWindowPool pool;
    PluginFrameStock stock;

    for (const auto interval : { 128, 256 })
        for (const auto blockSize : { 1, 2, 3, 7 })
            for (const auto windowCount : { 5, 10, 16 })
                for (const auto channelCount : { 1, 2, 3 })
                {
                    const auto label = "interval=" + std::to_string (interval) + ", blockSize=" + std::to_string (blockSize)
                                     + ", windowCount=" + std::to_string (windowCount) + ", channelCount=" + std::to_string (channelCount);

                    // The ring keeps enough samples before the current window to read every
                    // window taken in this run; each is copied into a frame of the stock.
                    pool.configure (interval, blockSize, channelCount, (windowCount - 1) * blockSize);
                    // Every window is taken before any is released, so the stock must hold
                    // windowCount frames of interval floats per channel at once.
                    stock.configure (interval, windowCount, channelCount);

                    struct Taken
                    {
                        PluginWindowPool::WindowId id;
                        float* frame;
                    };
                    std::vector<Taken> taken;
                    // Block k is filled with the value k, so each sample read back shows which
                    // push it came from.
                    std::vector<float> block ((size_t) blockSize);

                    for (int k = 0; k < windowCount; ++k)
                    {
                        std::fill (block.begin(), block.end(), (float) k);
                        for (int c = 0; c < channelCount; ++c)
                        {
                            pool.pushSamples (c, block.data(), blockSize);
                            // A window is taken right after each push. It holds the newest
                            // interval samples, ending with this block.
                            taken.push_back ({ pool.takeWindow (c), stock.take (c) });
                        }
                    }

                    // Reading only after all pushes checks that later pushes did not overwrite
                    // earlier windows; a history of (windowCount - 1) * blockSize is just enough
                    // for the first window.
                    for (int k = 0; k < windowCount; ++k)
                        for (int c = 0; c < channelCount; ++c)
                        {
                            const auto& [id, frame] = taken[(size_t) (k * channelCount + c)];
                            const float* older = nullptr;
                            const float* newer = nullptr;
                            int32_t olderCount = 0;
                            // readWindow returns the window as two spans: olderCount samples at
                            // older, then interval - olderCount at newer. The copies below join
                            // them in that order.
                            require (frame != nullptr && pool.readWindow (c, id, older, olderCount, newer),
                                     "expected window allocation: " + label);
                            // Frames must start on a 32-byte boundary.
                            require (reinterpret_cast<uintptr_t> (frame) % 32 == 0, "expected aligned window allocation: " + label);

                            std::copy (older, older + olderCount, frame);
                            std::copy (newer, newer + (interval - olderCount), frame + olderCount);

                            for (int j = 0; j < interval; ++j)
                            {
                                // s is the global index of the sample: the window after push k
                                // ends at (k + 1) * blockSize - 1. With interval 128, blockSize 3
                                // and k = 4, j = 127 gives s = 14, so 14 / 3 = 4 = k; j = 0 gives
                                // s = -113, a position before any push, which must read 0.
                                const auto s = (k + 1) * blockSize - interval + j;
                                const auto expected = s < 0 ? 0.0f : (float) (s / blockSize);
                                require (frame[j] == expected, "expected isolated window samples: " + label);
                            }

                            // Each frame goes back to the stock once its window is checked.
                            stock.release (c, frame);
                        }
                }
}

//==============================================================================
void PluginTest::runRampCrossfadeTest()
{
    constexpr int n = 44;
    std::vector<float> from ((size_t) n, 0.0f), to ((size_t) n, 1.0f), out ((size_t) n);
    // The buffers are out, from and to. Since from is all 0 and to is all 1, each output sample
    // equals the mix ratio applied to it.
    const PluginRampProcessor::Buffers buffers { out.data(), from.data(), to.data() };

    for (const auto ratio : { 0.0f, 0.5f, 1.0f })
    {
        // With start equal to target and step 0, crossfade must return that ratio and write it to
        // every sample.
        require (PluginRampProcessor::crossfade (n, buffers, ratio, ratio, 0.0f) == ratio, "expected constant crossfade ratio");
        require (std::all_of (out.begin(), out.end(), [ratio] (float sample) { return sample == ratio; }),
                 "expected constant crossfade samples");
    }

    // 1/44 ends exactly at 1 after 44 samples; 2/44 reaches 1 halfway and holds; 0.5/44 ends at
    // 0.5; the negative steps run down from 1.
    for (const auto step : { 1.0f / 44.0f, 2.0f / 44.0f, 0.5f / 44.0f, -1.0f / 44.0f, -2.0f / 44.0f })
    {
        const auto start = step >= 0.0f ? 0.0f : 1.0f;
        // Start 0 with step 2/44 gives 0 + 44 × 2/44 = 2, clamped to 1; step 0.5/44 gives 0.5.
        const auto target = std::clamp (start + 44.0f * step, 0.0f, 1.0f);

        require (std::abs (PluginRampProcessor::crossfade (n, buffers, start, target, step) - target) <= 1.0e-6f,
                 "expected crossfade to reach its target ratio");

        for (int i = 0; i < n; ++i)
        {
            // The first sample has already moved one step (i + 1), so with step 1/44 sample 43 is
            // exactly 1.
            const auto moved = start + (float) (i + 1) * step;
            // Once the target is reached, the ramp holds it: with step 2/44, sample 21 is 22 ×
            // 2/44 = 1, and every later sample stays at 1.
            const auto expected = std::clamp (step >= 0.0f ? std::min (moved, target) : std::max (moved, target), 0.0f, 1.0f);
            require (std::abs (out[(size_t) i] - expected) <= 1.0e-6f, "expected crossfade samples to follow the requested ramp");
        }
    }
}
