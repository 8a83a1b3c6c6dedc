#include "dsp/PluginWindowPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
    // The channel's current window, oldest sample first; zeros for a silent one.
    std::vector<float> windowOf (const PluginWindowPool& pool, int channel)
    {
        std::vector<float> window ((size_t) pool.getSize(), 0.0f);
        const auto id = pool.takeWindow (channel);
        if (id == PluginWindowPool::SILENT_WINDOW)
            return window;

        const float* older = nullptr;
        const float* newer = nullptr;
        int32_t olderCount = 0;
        EXPECT_TRUE (pool.readWindow (channel, id, older, olderCount, newer));
        for (int i = 0; i < pool.getSize(); ++i)
            window[(size_t) i] = i < olderCount ? older[i] : newer[i - olderCount];
        return window;
    }
} // namespace

TEST (PluginWindowPool, TheFirstSamplesEndAWindowOfZeros)
{
    PluginWindowPool pool;
    pool.configure (100, 50, 2);
    EXPECT_EQ (pool.getPaddedSize(), 128);

    const double samples[] = { 1, 2, 3 };
    pool.pushSamples (1, samples, 3);

    std::vector<float> expected (100, 0.0f);
    expected[97] = 1.0f;
    expected[98] = 2.0f;
    expected[99] = 3.0f;
    EXPECT_EQ (windowOf (pool, 1), expected);
    EXPECT_EQ (pool.takeWindow (0), PluginWindowPool::SILENT_WINDOW);
}

TEST (PluginWindowPool, PushKeepsTheNewestSamplesAndNullClears)
{
    PluginWindowPool pool;
    pool.configure (4, 4, 1);

    const double first[] = { 1, 2, 3 };
    const double second[] = { 4, 5 };
    pool.pushSamples (0, first, 3);
    pool.pushSamples (0, second, 2);
    EXPECT_EQ (windowOf (pool, 0), (std::vector<float> { 2, 3, 4, 5 }));

    const double longer[] = { 10, 11, 12, 13, 14, 15 };
    pool.pushSamples (0, longer, 6);
    EXPECT_EQ (windowOf (pool, 0), (std::vector<float> { 12, 13, 14, 15 }));

    pool.pushSamples (0, static_cast<const double*> (nullptr), 2);
    EXPECT_EQ (windowOf (pool, 0), (std::vector<float> { 0, 0, 0, 0 }));

    pool.pushSamples (5, longer, 6);   // no such channel: ignored
}

TEST (PluginWindowPool, WindowsHoldTheNewestSamplesWhateverThePushSizes)
{
    // Pushes of every size around the window length, float, double and null, against the
    // stream's tail.
    PluginWindowPool pool;
    pool.configure (100, 30, 1);
    std::vector<float> stream;
    std::mt19937 rng (3);

    for (int push = 0; push < 300; ++push)
    {
        const auto count = 1 + (int) (rng() % 230);
        std::vector<double> samples ((size_t) count);
        for (auto& v : samples)
            v = (double) (stream.size() + (size_t) (&v - samples.data()) + 1);

        if (push % 7 == 3)
        {
            // Null: the window becomes zeros, as after a window's worth of silence.
            pool.pushSamples (0, static_cast<const float*> (nullptr), count);
            stream.insert (stream.end(), 100, 0.0f);
        }
        else
        {
            if (push % 2 == 0)
                pool.pushSamples (0, samples.data(), count);
            else
            {
                const std::vector<float> floats (samples.begin(), samples.end());
                pool.pushSamples (0, floats.data(), count);
            }
            stream.insert (stream.end(), samples.begin(), samples.end());
        }

        std::vector<float> expected (100, 0.0f);
        const auto kept = std::min<size_t> (100, stream.size());
        std::copy (stream.end() - (std::ptrdiff_t) kept, stream.end(), expected.end() - (std::ptrdiff_t) kept);

        ASSERT_EQ (windowOf (pool, 0), expected) << "push " << push << " of " << count;
    }
}

TEST (PluginWindowPool, PushWithPeakWritesAsAPushAndReturnsEachBlocksPeak)
{
    // Blocks shorter and longer than the ring (24 samples: a window of 16 and a reserve of 8),
    // wrapping around its end or not, with the block's loudest sample anywhere in it: also among
    // the samples a push longer than the ring never writes.
    PluginWindowPool plain, peaked;
    plain.configure (16, 8, 1, 8);
    peaked.configure (16, 8, 1, 8);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> value (-0.5f, 0.5f);

    for (int push = 0; push < 200; ++push)
    {
        const auto count = 1 + (int) (rng() % 40);
        std::vector<float> block ((size_t) count);
        for (auto& x : block)
            x = value (rng);
        const auto loudest = (size_t) (rng() % (unsigned) count);
        block[loudest] = push % 2 == 0 ? 0.8f : -0.8f;

        plain.pushSamples (0, block.data(), count);
        ASSERT_EQ (peaked.pushSamplesWithPeak (0, block.data(), count), 0.8f) << "push " << push << " of " << count;
        ASSERT_EQ (windowOf (peaked, 0), windowOf (plain, 0)) << "push " << push << " of " << count;
        ASSERT_EQ (peaked.getEntry (0)->writePosition, plain.getEntry (0)->writePosition);
    }

    // Without a ring to push into the block still has its peak; no block has none.
    const float block[] = { 0.25f, -0.5f, std::nanf ("") };
    EXPECT_EQ (peaked.pushSamplesWithPeak (3, block, 3), 0.5f);
    PluginWindowPool empty;
    empty.configure (0, 8, 1);
    EXPECT_EQ (empty.pushSamplesWithPeak (0, block, 3), 0.5f);
    EXPECT_EQ (peaked.pushSamplesWithPeak (0, nullptr, 3), 0.0f);
    EXPECT_EQ (peaked.takeWindow (0), PluginWindowPool::SILENT_WINDOW);
}

TEST (PluginWindowPool, UnchangedConfigureResetsTheWindowsAndOthersRebuild)
{
    PluginWindowPool pool;
    pool.configure (256, 128, 2);
    const double one = 1.0;
    pool.pushSamples (0, &one, 1);
    EXPECT_EQ (windowOf (pool, 0).back(), 1.0f);

    pool.configure (256, 128, 2);
    EXPECT_EQ (pool.takeWindow (0), PluginWindowPool::SILENT_WINDOW);
    EXPECT_EQ (windowOf (pool, 0).back(), 0.0f);

    pool.configure (512, 128, 3);
    EXPECT_EQ (pool.getChannelCount(), 3);
    EXPECT_EQ (pool.getSize(), 512);
    pool.pushSamples (2, &one, 1);
    EXPECT_EQ (windowOf (pool, 2).back(), 1.0f);
}

TEST (PluginWindowPool, SilentChannelsAreNamedSilentAndShareOneFrameOfZeros)
{
    PluginWindowPool pool;
    pool.configure (8, 4, 2);
    const float samples[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    pool.pushSamples (1, samples, 8);

    // Never fed, then switched off after signal: both silent.
    EXPECT_EQ (pool.takeWindow (0), PluginWindowPool::SILENT_WINDOW);
    EXPECT_EQ (pool.takeWindow (1), 8);
    pool.pushSamples (1, (const float*) nullptr, 4);
    EXPECT_EQ (pool.takeWindow (1), PluginWindowPool::SILENT_WINDOW);
    pool.pushSamples (1, samples, 1);
    EXPECT_NE (pool.takeWindow (1), PluginWindowPool::SILENT_WINDOW);

    auto* zeros = pool.getSilentFrame();
    ASSERT_NE (zeros, nullptr);
    EXPECT_TRUE (pool.isSilence (zeros));
    EXPECT_EQ (std::vector<float> (zeros, zeros + 8), std::vector<float> (8, 0.0f));
    EXPECT_FALSE (pool.isSilence (nullptr));
    EXPECT_FALSE (pool.isSilence (zeros + 1));
}

TEST (PluginWindowPool, TakenWindowsReadBackFromTheRingUntilTheReserveIsUsedUp)
{
    // Windows of 8 with a reserve of 12: a window stays readable for 12 more pushed samples.
    PluginWindowPool pool;
    pool.configure (8, 4, 1, 12);
    EXPECT_EQ (pool.takeWindow (0), PluginWindowPool::SILENT_WINDOW);
    EXPECT_EQ (pool.takeWindow (3), PluginWindowPool::NO_WINDOW);

    const auto readBack = [&] (PluginWindowPool::WindowId id, std::vector<float>& window)
    {
        const float* older = nullptr;
        const float* newer = nullptr;
        int32_t olderCount = -1;
        if (! pool.readWindow (0, id, older, olderCount, newer))
            return false;
        window.assign (8, 0.0f);
        for (int i = 0; i < 8; ++i)
            window[(size_t) i] = i < olderCount ? older[i] : newer[i - olderCount];
        return true;
    };

    // Pushes of 5 wrap the ring of 20 at every position; each window is the 8 newest samples,
    // zeros before the first push.
    std::vector<PluginWindowPool::WindowId> ids;
    std::vector<float> window;
    float next = 1.0f;
    for (int push = 0; push < 12; ++push)
    {
        float samples[5];
        for (auto& s : samples)
            s = next++;
        pool.pushSamples (0, samples, 5);
        ids.push_back (pool.takeWindow (0));
        ASSERT_EQ (ids.back(), (push + 1) * 5);

        for (size_t k = 0; k < ids.size(); ++k)
        {
            const auto since = (int) (ids.back() - ids[k]);
            ASSERT_EQ (readBack (ids[k], window), since <= 12) << "push " << push << ", window " << k;
            if (since > 12)
                continue;
            for (int i = 0; i < 8; ++i)
                ASSERT_EQ (window[(size_t) i], std::max (0.0f, (float) (ids[k] - 7 + i))) << "window " << k << ", sample " << i;
        }
    }

    // Going silent pushes a window of zeros: the newest window before it stays readable.
    const auto last = pool.takeWindow (0);
    pool.pushSamples (0, static_cast<const float*> (nullptr), 5);
    EXPECT_EQ (pool.takeWindow (0), PluginWindowPool::SILENT_WINDOW);
    ASSERT_TRUE (readBack (last, window));
    EXPECT_EQ (window.back(), (float) last);

    // A reset forgets every window.
    pool.configure (8, 4, 1, 12);
    EXPECT_FALSE (readBack (last, window));
}

TEST (PluginWindowPool, SkippedSamplesAreFilledInFromAnotherRingAtTheirOwnPlaces)
{
    // One ring is pushed every block; the other only counts some of them and copies them in
    // afterwards. Pushes longer than the ring put its places elsewhere than the count suggests, so
    // the copy must find each position's place in either ring on its own.
    const struct
    {
        std::vector<int> pushes;
        std::vector<bool> skipped;
    } cases[] = { { { 3, 5, 4, 7, 2, 6 }, { false, true, true, false, true, true } },
                  { { 20, 3, 14, 5, 1 }, { false, true, false, true, true } },
                  { { 20, 14, 3, 2 }, { false, false, true, true } },
                  { { 5, 5, 5, 5, 5, 5, 5 }, { false, true, true, true, true, true, true } } };

    for (const auto& c : cases)
    {
        PluginWindowPool full, skipping;
        full.configure (8, 4, 1, 4);
        skipping.configure (8, 4, 1, 4);
        const auto ringSize = (int64_t) full.getEntry (0)->window.size();

        float next = 1.0f;
        int64_t skippedFrom = -1;
        for (size_t i = 0; i < c.pushes.size(); ++i)
        {
            std::vector<float> block ((size_t) c.pushes[i]);
            for (auto& x : block)
                x = next++;

            full.pushSamples (0, block.data(), c.pushes[i]);
            if (c.skipped[i])
            {
                skipping.skipSamples (0, c.pushes[i]);
                if (skippedFrom < 0)
                    skippedFrom = skipping.getEntry (0)->pushed - c.pushes[i];
            }
            else
            {
                skipping.pushSamples (0, block.data(), c.pushes[i]);
            }
        }

        const auto pushed = full.getEntry (0)->pushed;
        ASSERT_EQ (skipping.getEntry (0)->pushed, pushed);
        EXPECT_FALSE (skipping.copySamples (0, full, pushed - ringSize - 1, pushed)) << "older than the rings keep";
        EXPECT_FALSE (skipping.copySamples (0, full, pushed - 1, pushed + 1)) << "newer than pushed";
        ASSERT_TRUE (skipping.copySamples (0, full, std::max (skippedFrom, pushed - ringSize), pushed));
        EXPECT_EQ (windowOf (skipping, 0), windowOf (full, 0));

        // Every window the reserve still keeps reads the same in both.
        for (auto id = pushed - (ringSize - 8); id <= pushed; ++id)
        {
            const float *olderA = nullptr, *newerA = nullptr, *olderB = nullptr, *newerB = nullptr;
            int32_t countA = 0, countB = 0;
            ASSERT_TRUE (full.readWindow (0, id, olderA, countA, newerA));
            ASSERT_TRUE (skipping.readWindow (0, id, olderB, countB, newerB));
            std::vector<float> a (olderA, olderA + countA), b (olderB, olderB + countB);
            a.insert (a.end(), newerA, newerA + (8 - countA));
            b.insert (b.end(), newerB, newerB + (8 - countB));
            EXPECT_EQ (a, b) << "window " << id;
        }
    }
}
