#include "AllocationCounter.h"
#include "spectrum/LoudnessHistory.h"
#include "engine/LoudnessParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    SpectrumRow rowOf (int row) { return static_cast<SpectrumRow> (row); }

    constexpr double PI = 3.14159265358979323846;

    // 48 kHz; an FFT of 8 points (5 bins) unless a test needs a real transform.
    LoudnessHistory::Settings settings (int64_t historySamples, int block, int channels = 1, int fftSize = 8)
    {
        LoudnessHistory::Settings s;
        s.blockSize = block;
        s.channelCount = channels;
        s.historySamples = historySamples;
        s.sampleRate = 48000.0;
        s.guardWindowMs = 1250.0f;
        s.fftSize = fftSize;
        s.windowType = 0;
        return s;
    }

    // A record whose bins all hold value, added as a live spectrum.
    void addLive (LoudnessHistory& history, float value, int row = MEASUREMENT_SOURCE, int channel = 0)
    {
        auto* frame = history.takeRecord (rowOf (row), channel);
        ASSERT_NE (frame, nullptr);
        std::fill (frame, frame + history.getRow (row)->getBinCount(), value);
        history.addSpectrum (channel, rowOf (row), frame, false);
    }

    float averageAt (LoudnessHistory& history, int bin, int row = MEASUREMENT_SOURCE, int channel = 0)
    {
        return history.getRow (row)->getSum (channel)[bin] / std::max (history.getFrameTotal (channel, rowOf (row)), 1.0f);
    }

    // The sample rings and records of a row, over all its channels.
    int64_t poolBytes (LoudnessHistory& history, int row = MEASUREMENT_SOURCE)
    {
        const auto* pool = history.getPool (row);
        const auto* records = history.getRecords (row);
        return ((int64_t) (pool->getSize() + pool->getReserve()) * pool->getChannelCount()
                + (int64_t) records->getCapacity() * records->getPaddedSize() * records->getChannelCount())
             * (int64_t) sizeof (float);
    }

    constexpr auto NO_WINDOW = PluginWindowPool::NO_WINDOW;

    const SpectrumAccumulator::Channel& channelOf (LoudnessHistory& history, int row = 0, int channel = 0)
    {
        return *history.getRow (row)->getChannel (channel);
    }
} // namespace

TEST (LoudnessHistory, BlockCountsFollowLengthBlockAndRate)
{
    const struct { int64_t historySamples; int block; int blocks, decimation, guard; } cases[] = {
        { 100, 1024, 1, 1, 58 },          // shorter than one block
        { 480000, 1024, 468, 1, 58 },     // 10 s: records of single blocks
        { 480000, 128, 3750, 5, 468 },    // 10 s at small blocks: five blocks a record
        { 48000, 200, 240, 3, 300 } };

    for (const auto& c : cases)
    {
        LoudnessHistory history;
        ASSERT_TRUE (history.configure (settings (c.historySamples, c.block), true, true));
        EXPECT_EQ (history.getHistoryBlocks(), c.blocks) << c.historySamples << " / " << c.block;
        EXPECT_EQ (history.getDecimation(), c.decimation) << c.historySamples << " / " << c.block;
        EXPECT_EQ (history.getGuardBlocks(), c.guard) << c.historySamples << " / " << c.block;
        EXPECT_EQ ((int) channelOf (history).entries.size(), c.blocks);
    }
}

TEST (LoudnessHistory, DecimationSumsACycleIntoOneRecord)
{
    LoudnessHistory history;
    history.configure (settings (48000, 200), true, true);
    ASSERT_EQ (history.getDecimation(), 3);
    const auto capacity = history.getRecords (0)->getCapacity();

    addLive (history, 1.0f);
    addLive (history, 1.0f);
    EXPECT_EQ (history.getFrameTotal (0, SpectrumRow::SOURCE), 0.0f);
    EXPECT_EQ (history.getRow (0)->getSum (0)[2], 0.0f);

    addLive (history, 1.0f);
    EXPECT_EQ (history.getFrameTotal (0, SpectrumRow::SOURCE), 3.0f);
    EXPECT_EQ (history.getRow (0)->getSum (0)[2], 3.0f);

    const auto& ring = channelOf (history).entries;
    ASSERT_EQ ((int) ring.size(), 240);
    EXPECT_EQ (ring[237].frame, nullptr);
    EXPECT_EQ (ring[238].frame, nullptr);
    EXPECT_NE (ring[239].frame, nullptr);
    EXPECT_EQ (ring[239].blockCount, 3);
    EXPECT_EQ (history.getRecords (0)->getFreeCount (0), capacity - 1);   // only the one record is out
}

TEST (LoudnessHistory, RecordsCountOnlyBlocksThatBroughtAFrame)
{
    const struct { bool present[3]; float total; } cases[] = {
        { { false, true, true }, 2.0f },   // a late first frame still collects
        { { true, false, false }, 1.0f },
        { { false, false, false }, 0.0f } };

    for (const auto& c : cases)
    {
        LoudnessHistory history;
        history.configure (settings (48000, 200), true, true);
        const auto capacity = history.getRecords (0)->getCapacity();

        for (bool present : c.present)
        {
            if (present)
                addLive (history, 1.0f);
            else
                history.addSpectrum (0, SpectrumRow::SOURCE, nullptr, false);
        }

        EXPECT_EQ (history.getFrameTotal (0, SpectrumRow::SOURCE), c.total);
        EXPECT_EQ (history.getRow (0)->getSum (0)[0], c.total);
        EXPECT_EQ (channelOf (history).entries.back().blockCount, (int) c.total);
        EXPECT_EQ (history.getRecords (0)->getFreeCount (0), capacity - (c.total > 0 ? 1 : 0));
    }
}

TEST (LoudnessHistory, SpectraLeaveAfterHistoryBlocksAndFramesComeBack)
{
    LoudnessHistory history;
    history.configure (settings (4096, 1024), true, true);
    ASSERT_EQ (history.getHistoryBlocks(), 4);
    ASSERT_EQ (history.getDecimation(), 1);
    const auto capacity = history.getRecords (0)->getCapacity();

    addLive (history, 1.0f);
    for (int i = 0; i < 3; ++i)
        addLive (history, 0.0f);
    EXPECT_EQ (history.getRow (0)->getSum (0)[1], 1.0f);
    EXPECT_EQ (history.getFrameTotal (0, SpectrumRow::SOURCE), 4.0f);

    addLive (history, 0.0f);
    EXPECT_EQ (history.getRow (0)->getSum (0)[1], 0.0f);
    EXPECT_EQ (history.getFrameTotal (0, SpectrumRow::SOURCE), 4.0f);
    EXPECT_EQ (history.getRecords (0)->getFreeCount (0), capacity - 4);
    EXPECT_EQ (channelOf (history).recordCount, 5u);
}

TEST (LoudnessHistory, HistogramHoldOnlyGrowsButRecyclesFrames)
{
    auto s = settings (4096, 1024);
    s.histogramHold = true;
    LoudnessHistory history;
    history.configure (s, true, true);
    const auto capacity = history.getRecords (0)->getCapacity();

    for (int i = 0; i < 10; ++i)
        addLive (history, 1.0f);

    EXPECT_EQ (history.getFrameTotal (0, SpectrumRow::SOURCE), 10.0f);
    EXPECT_EQ (history.getRow (0)->getSum (0)[0], 10.0f);
    EXPECT_EQ (history.getRecords (0)->getFreeCount (0), capacity - 4);
}

TEST (LoudnessHistory, PeakHoldKeepsTheHighestAverageOnlyWhenShown)
{
    for (bool shown : { false, true })
    {
        auto s = settings (4096, 1024);
        s.showSpectrumPeak = shown;
        LoudnessHistory history;
        history.configure (s, true, true);

        addLive (history, 2.0f);
        addLive (history, 0.0f);   // average falls to 1: the peak stays at 2

        const auto peak = history.getRow (0)->getPeak (0)[3];
        if (shown)
            EXPECT_EQ (peak, 2.0f);
        else
            EXPECT_EQ (peak, -std::numeric_limits<float>::infinity());

        history.resetSpectrumPeaks();
        EXPECT_EQ (history.getRow (0)->getPeak (0)[3], -std::numeric_limits<float>::infinity());
        EXPECT_EQ (history.getRow (0)->getSum (0)[3], 2.0f);
    }
}

TEST (LoudnessHistory, ShrinkingKeepsExactlyTheNewestRecordsAndGrowingPads)
{
    LoudnessHistory history;
    history.configure (settings (8192, 1024), true, true);
    ASSERT_EQ (history.getHistoryBlocks(), 8);
    const auto capacity = history.getRecords (0)->getCapacity();

    for (int i = 1; i <= 8; ++i)
        addLive (history, (float) i);
    ASSERT_EQ (history.getRow (0)->getSum (0)[0], 36.0f);

    history.configure (settings (4096, 1024), false, false);
    const auto& ring = channelOf (history).entries;
    ASSERT_EQ ((int) ring.size(), 4);
    EXPECT_EQ (ring.front().frame[0], 5.0f);
    EXPECT_EQ (history.getRow (0)->getSum (0)[0], 26.0f);   // 5 + 6 + 7 + 8
    EXPECT_EQ (history.getFrameTotal (0, SpectrumRow::SOURCE), 4.0f);
    EXPECT_EQ (history.getRecords (0)->getFreeCount (0), capacity - 4);

    history.configure (settings (8192, 1024), false, false);
    ASSERT_EQ ((int) channelOf (history).entries.size(), 8);
    EXPECT_EQ (channelOf (history).entries[3].frame, nullptr);
    EXPECT_EQ (channelOf (history).entries[4].frame[0], 5.0f);
    EXPECT_EQ (history.getRow (0)->getSum (0)[0], 26.0f);
}

TEST (LoudnessHistory, ReconfiguringHandsCollectorsAndQueuedFramesBack)
{
    LoudnessHistory history;
    history.configure (settings (48000, 200), true, true);
    const auto capacity = history.getRecords (0)->getCapacity();

    addLive (history, 1.0f);   // the collector of an open cycle
    history.queueFrame (SpectrumRow::SOURCE, 0, history.takeWindow (SpectrumRow::SOURCE, 0), 1.0e9);
    ASSERT_EQ (history.getRecords (0)->getFreeCount (0), capacity - 1);

    history.configure (settings (48000, 200), false, false);
    EXPECT_EQ (history.getRecords (0)->getFreeCount (0), capacity);
    EXPECT_EQ (history.getQueue (0)->getPendingCount(), 0);
    EXPECT_EQ (channelOf (history).pending, nullptr);

    // A reset without rebuild empties records, sums and totals together.
    for (int i = 0; i < 3; ++i)
        addLive (history, 1.0f);
    history.configure (settings (48000, 200), false, true);
    EXPECT_EQ (history.getFrameTotal (0, SpectrumRow::SOURCE), 0.0f);
    EXPECT_EQ (history.getRow (0)->getSum (0)[0], 0.0f);
    EXPECT_EQ (history.getRecords (0)->getFreeCount (0), capacity);
}

TEST (LoudnessHistory, PoolsHoldWhatALongHistoryAtSmallBlocksNeeds)
{
    // 10 s at 128-sample blocks, stereo, 8192 points: every block keeps its frame.
    LoudnessHistory history;
    history.configure (settings (480000, 128, 2, 8192), true, true);
    ASSERT_EQ (history.getHistoryBlocks(), 3750);

    // The render thread releases about every 800 samples (60 frames a second).
    for (int block = 0; block < 2 * 3750; ++block)
    {
        const auto now = block * 128.0;
        for (int channel = 0; channel < 2; ++channel)
        {
            history.pushSamples (SpectrumRow::SOURCE, channel, std::vector<float> (128, 0.5f).data(), 128);
            const auto window = history.takeWindow (SpectrumRow::SOURCE, channel);
            ASSERT_NE (window, NO_WINDOW) << "block " << block;
            history.queueFrame (SpectrumRow::SOURCE, channel, window, now);
        }
        if (block % 6 == 0)
            history.releaseDueSpectra (now);
    }
    EXPECT_EQ (history.getFrameTotal (1, SpectrumRow::SOURCE), 3750.0f);
}

TEST (LoudnessHistory, PoolMemoryIsBoundedAndGrowsWithTheHistory)
{
    LoudnessHistory history;
    history.configure (settings (480000, 32, 8, 65536), true, true);
    EXPECT_LE (poolBytes (history), LoudnessHistory::MAX_POOL_BYTES);
    EXPECT_GE (history.getRecords (0)->getCapacity(), LoudnessHistory::MIN_POOL_FRAMES);
    EXPECT_GE (history.getPool (0)->getReserve(), history.getPool (0)->getHop());

    LoudnessHistory growing;
    growing.configure (settings (48000, 1024), true, true);
    const auto before = growing.getRecords (0)->getCapacity();
    addLive (growing, 7.0f);
    growing.configure (settings (480000, 1024), false, false);
    EXPECT_GT (growing.getRecords (0)->getCapacity(), before);
    EXPECT_EQ (channelOf (growing).entries.back().frame[0], 7.0f);
}

TEST (LoudnessHistory, LongHistoriesSumMoreBlocksPerRecordToStayWithinTheBound)
{
    // Stereo unless said: the cases that ran the pools dry, the defaults, and extremes.
    const struct { int64_t historySamples; int block, channels, fftSize; } cases[] = {
        { 28'800'000, 1440, 2, 8192 },     // 10 minutes
        { 57'600'000, 1440, 2, 8192 },     // 20 minutes
        { 28'800'000, 1440, 8, 8192 },
        { 336'000, 1440, 2, 65536 },       // 7 s
        { 28'800'000, 1440, 8, 65536 },
        { 19'200, 1440, 2, 8192 },         // 0.4 s, the defaults
        { 480'000, 32, 8, 65536 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.historySamples << " samples, " << c.channels << " channels, FFT " << c.fftSize);
        const auto sizing = LoudnessHistory::sizingFor ((int32_t) (c.historySamples / c.block), c.block, 48000.0, c.channels, c.fftSize);
        const auto recordBytes = (int64_t) ((c.fftSize / 2 + 1 + 31) & ~31) * (int64_t) sizeof (float);
        const auto ringBytes = (c.fftSize + (int64_t) sizing.queuedWindows * c.block) * (int64_t) sizeof (float);
        EXPECT_LE ((ringBytes + sizing.recordFrames * recordBytes) * c.channels, LoudnessHistory::MAX_POOL_BYTES);

        // Every record of a full history is held, with room left for the collector of the
        // running cycle; the rings keep room for windows waiting in the queue.
        const auto blocks = (int32_t) (c.historySamples / c.block);
        const auto records = (blocks + sizing.decimation - 1) / sizing.decimation;
        EXPECT_LT (records, sizing.recordFrames);
        EXPECT_GE (sizing.queuedWindows, 1);
        EXPECT_GE (sizing.decimation, 1);
    }

    // Short histories keep a record per block: nothing is summed that need not be.
    EXPECT_EQ (LoudnessHistory::sizingFor (468, 1024, 48000.0, 2, 8192).decimation, 1);
}

TEST (LoudnessHistory, ATenMinuteHistoryKeepsFollowingTheSignal)
{
    // FFT 8192, stereo, 30 ms blocks: 20,000 blocks, far more than 128 MiB of frames per row.
    auto s = settings (28'800'000, 1440, 2, 8192);
    LoudnessHistory history;
    ASSERT_TRUE (history.configure (s, true, true));
    ASSERT_EQ (history.getHistoryBlocks(), 20000);
    for (int row : { 0, 2, 3 })
        EXPECT_LE (poolBytes (history, row), LoudnessHistory::MAX_POOL_BYTES);

    // A constant reads its level at bin 0 (rectangular window). The render thread releases
    // every block; the level steps from 1 to 3 after one full history.
    int64_t block = 0;
    int emptyBlocks = 0;
    const auto stream = [&] (float level, int blocks)
    {
        const std::vector<float> samples (1440, level);
        for (int i = 0; i < blocks; ++i, ++block)
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                history.pushSamples (SpectrumRow::SOURCE, channel, samples.data(), 1440);
                history.queueFrame (SpectrumRow::SOURCE, channel, history.takeWindow (SpectrumRow::SOURCE, channel), (double) block * 1440.0);
            }

            // Every window is transformed into a record: none lost, the record stock never dry.
            const auto before = history.getTransformCount();
            history.releaseDueSpectra ((double) block * 1440.0);
            emptyBlocks += 2 - (int) (history.getTransformCount() - before);
        }
    };

    stream (1.0f, 20000);
    EXPECT_EQ (emptyBlocks, 0);
    EXPECT_NEAR (averageAt (history, 0), 1.0f, 2.0e-4f);   // the first six windows were still filling
    EXPECT_GT (history.getFrameTotal (1, SpectrumRow::SOURCE), 20000.0f - history.getDecimation());

    stream (3.0f, 10000);
    EXPECT_NEAR (averageAt (history, 0, 0, 1), 2.0f, 0.01f);   // half the history at each level

    stream (3.0f, 10000 + history.getDecimation());
    EXPECT_NEAR (averageAt (history, 0), 3.0f, 1.0e-5f);
    EXPECT_EQ (emptyBlocks, 0);
}

TEST (LoudnessHistory, GrowingTheHistoryMergesKeptRecordsSoTheStockLasts)
{
    // FFT 65536 with 8 channels: 64 frames per channel fit. 1 s keeps a record per block;
    // 60 s needs one record per cycle of many blocks.
    LoudnessHistory history;
    history.configure (settings (48'000, 1440, 8, 65536), true, true);
    ASSERT_EQ (history.getDecimation(), 1);
    const auto blocks = history.getHistoryBlocks();
    for (int i = 0; i < blocks; ++i)
        addLive (history, (float) (i + 1));

    const auto total = history.getFrameTotal (0, SpectrumRow::SOURCE);
    const auto sum = history.getRow (0)->getSum (0)[7];
    ASSERT_EQ (total, (float) blocks);

    history.configure (settings (2'880'000, 1440, 8, 65536), false, false);
    ASSERT_GT (history.getDecimation(), 1);
    EXPECT_EQ (history.getFrameTotal (0, SpectrumRow::SOURCE), total);
    EXPECT_EQ (history.getRow (0)->getSum (0)[7], sum);

    // Kept records: their spectra summed into fewer frames, with every block still counted.
    int kept = 0, keptBlocks = 0;
    for (const auto& entry : channelOf (history).entries)
        if (entry.frame != nullptr)
        {
            ++kept;
            keptBlocks += entry.blockCount;
        }
    EXPECT_EQ (keptBlocks, blocks);
    EXPECT_LE (kept, (blocks + history.getDecimation() - 1) / history.getDecimation() + 1);

    // A whole new history goes through without the stock running out (addLive asserts a frame).
    for (int i = 0; i < history.getHistoryBlocks() && ! testing::Test::HasFatalFailure(); ++i)
        addLive (history, 5.0f);
    EXPECT_NEAR (averageAt (history, 7), 5.0f, 1.0e-4f);
}

TEST (LoudnessHistory, DueFramesAreTransformedAndAdded)
{
    auto s = settings (48000, 1024, 1, 128);
    LoudnessHistory history;
    history.configure (s, true, true);

    std::vector<double> sine (128);
    for (int n = 0; n < 128; ++n)
        sine[(size_t) n] = std::sin (2.0 * PI * 10 * n / 128);
    history.pushSamples (SpectrumRow::SOURCE, 0, sine.data(), 128);
    history.queueFrame (SpectrumRow::SOURCE, 0, history.takeWindow (SpectrumRow::SOURCE, 0), 5000.0);

    history.releaseDueSpectra (4999.0);
    EXPECT_EQ (history.getFrameTotal (0, SpectrumRow::SOURCE), 0.0f);

    history.releaseDueSpectra (5000.0);
    EXPECT_EQ (history.getFrameTotal (0, SpectrumRow::SOURCE), 1.0f);
    EXPECT_NEAR (history.getRow (0)->getSum (0)[10], 1.0f, 1.0e-4f);
    EXPECT_NEAR (history.getRow (0)->getSum (0)[11], 0.0f, 1.0e-4f);
}

TEST (LoudnessHistory, ReleasedWindowsKeepTheSumsOfSpectraAddedAsRecords)
{
    // A released window skips a record of its own where it can: in a full undecimated history its
    // magnitudes overwrite the leaving record while the sum steps, and within a decimation cycle
    // they are added straight to the cycle's collector. A history fed the same spectra as records
    // (computed outside, added one by one) must keep exactly the same sums and totals through
    // filling, the steady state and blocks of digital silence.
    for (const int historyBlocks : { 6, 40 })
    {
        auto s = settings (historyBlocks * 128, 128, 1, 128);
        s.windowType = PluginFft::WINDOW_HANN;
        LoudnessHistory windows, records;
        ASSERT_TRUE (windows.configure (s, true, true));
        ASSERT_TRUE (records.configure (s, true, true));
        SCOPED_TRACE (testing::Message() << historyBlocks << " blocks, decimation " << windows.getDecimation());
        ASSERT_EQ (windows.getDecimation(), historyBlocks == 6 ? 1 : 5);

        const auto bins = windows.getRow (0)->getBinCount();
        std::vector<float> block (128);
        for (int step = 0; step < 4 * historyBlocks + 3; ++step)
        {
            const auto quiet = step % 9 == 4;
            for (int n = 0; n < 128; ++n)
                block[(size_t) n] = quiet ? 0.0f : (float) (0.5 * std::sin (0.05 * (step + 1) * n + 0.3 * step));

            windows.pushSamples (SpectrumRow::SOURCE, 0, block.data(), 128);
            windows.processQueuedFrame (SpectrumRow::SOURCE, 0, windows.takeWindow (SpectrumRow::SOURCE, 0));

            auto* record = records.takeRecord (SpectrumRow::SOURCE, 0);
            ASSERT_NE (record, nullptr);
            records.getRow (0)->getFft().computeMagnitudes (block.data(), 128, nullptr, record);
            records.addSpectrum (0, SpectrumRow::SOURCE, record, false);

            ASSERT_EQ (windows.getFrameTotal (0, SpectrumRow::SOURCE), records.getFrameTotal (0, SpectrumRow::SOURCE)) << "step " << step;
            ASSERT_EQ (std::memcmp (windows.getRow (0)->getSum (0), records.getRow (0)->getSum (0), (size_t) bins * sizeof (float)), 0)
                << "step " << step;
        }
        EXPECT_EQ (windows.getTransformCount(), 4 * historyBlocks + 3);
        EXPECT_GE (windows.getRecords (0)->getFreeCount (0), records.getRecords (0)->getFreeCount (0));
    }
}

TEST (LoudnessHistory, TheOutputTakesTheSourceSpectrumOnlyWhileItsWindowHoldsTheSameSamples)
{
    // The output row shares the source row's spectrum of a block when both windows hold the same
    // samples (an output gain of 0 dB). The reference history hears the source negated (the same
    // magnitudes, but never the same samples), so it transforms every window of both rows. Both
    // must keep the same sums and totals bit for bit, on both rows, through a stretch where the
    // output is scaled (windows that reach into it are the output's own), while filling and in the
    // steady state, with the peak hold, decimated, and with several blocks released at once.
    // Pushed together as the engine pushes them, the unscaled blocks are the source's own samples:
    // the history knows they are the same without comparing, and must share exactly as much; every
    // other one comes with its peak, taken while it is copied, which must be its own channel's. It
    // then leaves them out of the output's ring past a run's first window, so the output's own
    // windows (decimated, or after a scaled stretch) must still read the very same samples: a
    // second, short stretch ends a run before any sample was left out.
    const struct
    {
        int historyBlocks;
        bool hold;
        int releaseEvery;
        bool shares;
        bool pushedTogether;
        bool secondStretch;
    } cases[] = { { 6, false, 1, true, false, false }, { 6, false, 3, true, false, false }, { 6, true, 2, true, false, false },
                  { 40, false, 1, false, false, false }, { 6, false, 1, true, true, false }, { 6, true, 3, true, true, false },
                  { 6, false, 1, true, true, true }, { 6, false, 4, true, true, true }, { 40, false, 1, false, true, true },
                  { 40, false, 3, false, true, true } };

    constexpr int block = 64, fftSize = 256, channels = 2;
    for (const auto& c : cases)
    {
        auto s = settings (c.historyBlocks * block, block, channels, fftSize);
        s.windowType = PluginFft::WINDOW_HANN;
        s.histogramHold = c.hold;
        LoudnessHistory shared, reference;
        ASSERT_TRUE (shared.configure (s, true, true));
        ASSERT_TRUE (reference.configure (s, true, true));
        SCOPED_TRACE (testing::Message() << c.historyBlocks << " blocks, hold " << c.hold << ", release every "
                                         << c.releaseEvery << ", decimation " << shared.getDecimation()
                                         << ", pushed together " << c.pushedTogether << ", second stretch " << c.secondStretch);

        const auto bins = shared.getRow (MEASUREMENT_SOURCE)->getBinCount();
        std::vector<float> x (block), negated (block), output (block);
        const auto steps = 3 * c.historyBlocks + 20;
        for (int step = 0; step < steps; ++step)
        {
            const auto scaled = (step >= 12 && step < 16) || (c.secondStretch && step == 18);
            for (int ch = 0; ch < channels; ++ch)
            {
                for (int n = 0; n < block; ++n)
                {
                    x[(size_t) n] = (float) (0.5 * std::sin (0.07 * (ch + 1) * (step * block + n)) + 0.01 * ((n * 7 + step) % 5));
                    negated[(size_t) n] = -x[(size_t) n];
                    output[(size_t) n] = scaled ? 0.5f * x[(size_t) n] : x[(size_t) n];
                }

                for (auto* history : { &shared, &reference })
                {
                    if (history == &shared && c.pushedTogether && ! scaled && step % 2 == 1)
                    {
                        // As the engine pushes a block it also needs the peak of: the channel's own.
                        float peak = 0.0f;
                        for (const auto v : x)
                            peak = std::max (peak, std::fabs (v));
                        ASSERT_EQ (shared.pushUnchangedOutput (ch, x.data(), block), peak) << "channel " << ch << ", step " << step;
                    }
                    else if (history == &shared && c.pushedTogether)
                    {
                        shared.pushSourceAndOutput (ch, x.data(), scaled ? output.data() : x.data(), block);
                    }
                    else
                    {
                        history->pushSamples (SpectrumRow::SOURCE, ch, history == &shared ? x.data() : negated.data(), block);
                        history->pushSamples (SpectrumRow::OUTPUT, ch, output.data(), block);
                    }
                    for (const auto row : { MEASUREMENT_SOURCE, MEASUREMENT_OUTPUT })
                        history->queueFrame (rowOf (row), ch, history->takeWindow (rowOf (row), ch), 0.0);
                }
            }

            // Each block's frames get a stamp of their own, as the engine's block step gives them.
            for (auto* history : { &shared, &reference })
                for (const auto row : { MEASUREMENT_SOURCE, MEASUREMENT_OUTPUT })
                    history->getQueue (row)->advanceClock();

            if ((step + 1) % c.releaseEvery != 0 && step + 1 < steps)
                continue;

            for (auto* history : { &shared, &reference })
                history->releaseDueSpectra (std::numeric_limits<double>::max());

            for (const auto row : { MEASUREMENT_SOURCE, MEASUREMENT_OUTPUT })
                for (int ch = 0; ch < channels; ++ch)
                {
                    ASSERT_EQ (shared.getFrameTotal (ch, rowOf (row)), reference.getFrameTotal (ch, rowOf (row))) << "step " << step;
                    ASSERT_EQ (std::memcmp (shared.getRow (row)->getSum (ch), reference.getRow (row)->getSum (ch),
                                            (size_t) bins * sizeof (float)), 0)
                        << "row " << row << ", channel " << ch << ", step " << step;
                }
        }

        // Every window is transformed once per row in the reference. Sharing leaves the output
        // only the windows that reach into the scaled blocks (a window spans four blocks): the
        // seven that end in blocks 12 to 18, and three more with block 18 scaled.
        EXPECT_EQ (reference.getTransformCount(), 2 * channels * steps);
        EXPECT_EQ (shared.getFrameCount(), reference.getFrameCount());
        if (c.shares)
            EXPECT_EQ (shared.getTransformCount(), channels * steps + channels * (c.secondStretch ? 10 : 7));
        else
            EXPECT_EQ (shared.getTransformCount(), reference.getTransformCount());
    }
}

TEST (LoudnessHistory, ASourceWindowAndItsOutputTwinReleasedTogetherGiveWhatTheirOwnTurnsGive)
{
    // A source window whose output window of the same block comes next and takes its spectrum is
    // released with it, both rows' steps in one pass. The reference history releases every window
    // in its own turn (oldest first, the source first on equal stamps, each through its queue).
    // Both rows must hold the same records, sums, totals and peak holds bit for bit: while the
    // history fills, in the steady state, through scaled stretches (no twin), silence (a twin of
    // zeros), an output pushed on its own (compared, not known), several blocks queued at once,
    // and one window released at a time.
    constexpr int block = 64, fftSize = 256, channels = 2, historyBlocks = 6;
    auto s = settings (historyBlocks * block, block, channels, fftSize);
    s.windowType = PluginFft::WINDOW_HANN;
    s.showSpectrumPeak = true;
    LoudnessHistory paired, reference;
    ASSERT_TRUE (paired.configure (s, true, true));
    ASSERT_TRUE (reference.configure (s, true, true));
    ASSERT_EQ (paired.getDecimation(), 1);

    // The release as it was before twins went together: one window per turn, through its queue.
    const auto releaseInTurn = [] (LoudnessHistory& history)
    {
        for (;;)
        {
            SpectrumFrameQueue* oldest = nullptr;
            for (const auto row : { MEASUREMENT_SOURCE, MEASUREMENT_TARGET, MEASUREMENT_OUTPUT })
                if (auto* queue = history.getQueue (row); queue->getPendingCount() > 0
                                                         && (oldest == nullptr || queue->front().time < oldest->front().time))
                    oldest = queue;
            if (oldest == nullptr || ! oldest->releaseOldest (std::numeric_limits<double>::max()))
                return;
        }
    };

    const auto bins = (size_t) paired.getRow (MEASUREMENT_SOURCE)->getBinCount();
    const auto sameBits = [bins] (const float* a, const float* b)
    { return (a == nullptr) == (b == nullptr) && (a == nullptr || std::memcmp (a, b, bins * sizeof (float)) == 0); };

    std::vector<float> x (block), output (block);
    int pairedAtOnce = 0;
    for (int step = 0; step < 60; ++step)
    {
        const auto scaled = (step >= 14 && step < 17) || step == 40;
        const auto quiet = step >= 24 && step < 33;
        const auto apart = step >= 45 && step < 48;
        for (int ch = 0; ch < channels; ++ch)
        {
            for (int n = 0; n < block; ++n)
            {
                x[(size_t) n] = quiet ? 0.0f : (float) (0.5 * std::sin (0.05 * (ch + 2) * (step * block + n)) + 0.01 * ((n + step) % 3));
                output[(size_t) n] = scaled ? 0.25f * x[(size_t) n] : x[(size_t) n];
            }

            for (auto* history : { &paired, &reference })
            {
                if (apart)
                {
                    history->pushSamples (SpectrumRow::SOURCE, ch, x.data(), block);
                    history->pushSamples (SpectrumRow::OUTPUT, ch, output.data(), block);
                }
                else
                {
                    history->pushSourceAndOutput (ch, x.data(), scaled ? output.data() : x.data(), block);
                }
                for (const auto row : { MEASUREMENT_SOURCE, MEASUREMENT_OUTPUT })
                    history->queueFrame (rowOf (row), ch, history->takeWindow (rowOf (row), ch), 0.0);
            }
        }
        for (auto* history : { &paired, &reference })
            for (const auto row : { MEASUREMENT_SOURCE, MEASUREMENT_OUTPUT })
                history->getQueue (row)->advanceClock();

        // Blocks queued in threes for a while, then one window released per call.
        if (step >= 30 && step < 39 && step % 3 != 2)
            continue;

        if (step >= 50)
        {
            const auto sourcesBefore = paired.getQueue (MEASUREMENT_SOURCE)->getPendingCount();
            const auto outputsBefore = paired.getQueue (MEASUREMENT_OUTPUT)->getPendingCount();
            ASSERT_TRUE (paired.releaseOldestDueSpectrum (std::numeric_limits<double>::max()));
            if (paired.getQueue (MEASUREMENT_SOURCE)->getPendingCount() == sourcesBefore - 1
                && paired.getQueue (MEASUREMENT_OUTPUT)->getPendingCount() == outputsBefore - 1)
                ++pairedAtOnce;
        }
        paired.releaseDueSpectra (std::numeric_limits<double>::max());
        releaseInTurn (reference);

        EXPECT_EQ (paired.getTransformCount(), reference.getTransformCount()) << "step " << step;
        EXPECT_EQ (paired.getFrameCount(), reference.getFrameCount()) << "step " << step;
        for (const auto row : { MEASUREMENT_SOURCE, MEASUREMENT_OUTPUT })
            for (int ch = 0; ch < channels; ++ch)
            {
                SCOPED_TRACE (testing::Message() << "step " << step << ", row " << row << ", channel " << ch);
                ASSERT_EQ (paired.getFrameTotal (ch, rowOf (row)), reference.getFrameTotal (ch, rowOf (row)));
                ASSERT_TRUE (sameBits (paired.getRow (row)->getSum (ch), reference.getRow (row)->getSum (ch)));
                ASSERT_TRUE (sameBits (paired.getRow (row)->getPeak (ch), reference.getRow (row)->getPeak (ch)));
                const auto& records = channelOf (paired, row, ch).entries;
                const auto& referenceRecords = channelOf (reference, row, ch).entries;
                ASSERT_EQ (records.size(), referenceRecords.size());
                for (size_t i = 0; i < records.size(); ++i)
                {
                    ASSERT_EQ (records[i].blockCount, referenceRecords[i].blockCount) << "record " << i;
                    ASSERT_TRUE (sameBits (records[i].frame, referenceRecords[i].frame)) << "record " << i;
                }
            }
    }

    // One call took a block's source and output windows together whenever the output passed the
    // input unchanged in the steady state: every single release from step 50 on.
    EXPECT_EQ (pairedAtOnce, 10);
}

TEST (LoudnessHistory, ReleasedFramesAreWindowedOnceWhateverTheWindow)
{
    // Frames are windowed as they are taken. Windowed twice, a sine on a bin would read low (a
    // Hann window squared keeps three quarters of it); not windowed at all, a sine between bins
    // would leak to far bins as the rectangular window does (about 5e-3 forty bins away).
    for (int type = PluginFft::WINDOW_HANN; type <= PluginFft::WINDOW_KAISER; ++type)
    {
        SCOPED_TRACE (testing::Message() << "window " << type);
        auto s = settings (48000, 1024, 2, 128);
        s.windowType = type;
        LoudnessHistory history;
        history.configure (s, true, true);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto bin = channel == 0 ? 10.0 : 10.5;
            std::vector<float> sine (128);
            for (int n = 0; n < 128; ++n)
                sine[(size_t) n] = (float) (0.5 * std::sin (2.0 * PI * bin * n / 128 + 0.4));
            history.pushSamples (SpectrumRow::SOURCE, channel, sine.data(), 128);
            history.queueFrame (SpectrumRow::SOURCE, channel, history.takeWindow (SpectrumRow::SOURCE, channel), 0.0);
        }
        history.releaseDueSpectra (0.0);

        EXPECT_NEAR (history.getRow (0)->getSum (0)[10], 0.5f, 1.0e-3f);
        EXPECT_LT (history.getRow (0)->getSum (1)[50], 1.0e-3f);
    }
}

TEST (LoudnessHistory, SilentWindowsShareAFrameAndAddUpAsSpectraOfZeros)
{
    // One history hears a switched-off sidechain (no samples: the shared frame of zeros), the
    // other real zeros (frames of its stock, transformed). Sums and totals must match bit for bit
    // through collectors that mix silence and signal, expiry, and records merged when the
    // history grows; the shared frame must stay zeros throughout.
    LoudnessHistory silent, zeros;
    for (auto* history : { &silent, &zeros })
    {
        history->configure (settings (3 * 128, 128), true, true);
        ASSERT_EQ (history->getDecimation(), 1);
    }

    const std::vector<float> nothing (8, 0.0f);
    int step = 0;
    const auto feed = [&] (int count)
    {
        for (int i = 0; i < count; ++i, ++step)
        {
            // Before the history grows, signal between silences (kept records get merged); after,
            // cycles of five that are all silence, silence then signal, and signal with a gap.
            const auto quiet = step < 5 ? step != 3 : (step / 10) % 2 == 0 ? step % 10 < 7 : step % 7 == 4;
            std::vector<float> signal (8);
            for (int n = 0; n < 8; ++n)
                signal[(size_t) n] = (float) std::sin (0.7 * n + 0.3 * step);

            silent.pushSamples (SpectrumRow::SOURCE, 0, quiet ? nullptr : signal.data(), 8);
            silent.processQueuedFrame (SpectrumRow::SOURCE, 0, silent.takeWindow (SpectrumRow::SOURCE, 0));
            zeros.pushSamples (SpectrumRow::SOURCE, 0, quiet ? nothing.data() : signal.data(), 8);
            zeros.processQueuedFrame (SpectrumRow::SOURCE, 0, zeros.takeWindow (SpectrumRow::SOURCE, 0));

            ASSERT_EQ (silent.getFrameTotal (0, SpectrumRow::SOURCE), zeros.getFrameTotal (0, SpectrumRow::SOURCE)) << "step " << step;
            for (int bin = 0; bin < 5; ++bin)
                ASSERT_EQ (silent.getRow (0)->getSum (0)[bin], zeros.getRow (0)->getSum (0)[bin]) << "step " << step << ", bin " << bin;
        }
    };

    feed (5);
    for (auto* history : { &silent, &zeros })
    {
        history->configure (settings (40 * 128, 128), false, false);
        ASSERT_EQ (history->getDecimation(), 5);
    }
    feed (120);

    // Silence took no record from the stock, and its frame of zeros stayed zeros.
    EXPECT_GT (silent.getRecords (0)->getFreeCount (0), zeros.getRecords (0)->getFreeCount (0));
    silent.pushSamples (SpectrumRow::SOURCE, 0, (const float*) nullptr, 8);
    EXPECT_EQ (silent.takeWindow (SpectrumRow::SOURCE, 0), PluginWindowPool::SILENT_WINDOW);
    const auto* shared = silent.getPool (0)->getSilentFrame();
    EXPECT_EQ (std::vector<float> (shared, shared + 8), nothing);
}

TEST (LoudnessHistory, ASettledSumOfSilenceStaysWhatStepsOfZerosGive)
{
    // Silence in and silence out (a switched-off sidechain) skips the sum's step once the step
    // changes nothing: residue below the floor has to decay all the way first (about 800 steps),
    // and whatever enters the sum afterwards starts the steps again. The reference hears real
    // zeros, transformed and stepped every time: sums and totals must match bit for bit, in an
    // undecimated history and in one that sums cycles of blocks.
    for (const int historyBlocks : { 4, 40 })
    {
        LoudnessHistory silent, zeros;
        for (auto* history : { &silent, &zeros })
            ASSERT_TRUE (history->configure (settings (historyBlocks * 128, 128), true, true));
        SCOPED_TRACE (testing::Message() << historyBlocks << " blocks, decimation " << silent.getDecimation());

        const std::vector<float> nothing (8, 0.0f);
        for (int step = 0; step < 2400; ++step)
        {
            // Bursts of signal between long silences, the first before the sums have settled.
            const auto quiet = ! ((step >= 300 && step < 303) || (step >= 1500 && step < 1520) || step == 2200);
            std::vector<float> signal (8);
            for (int n = 0; n < 8; ++n)
                signal[(size_t) n] = (float) std::sin (0.7 * n + 0.3 * step) * (step % 3 == 0 ? 1.0e-4f : 1.0f);

            silent.pushSamples (SpectrumRow::TARGET, 0, quiet ? nullptr : signal.data(), 8);
            silent.processQueuedFrame (SpectrumRow::TARGET, 0, silent.takeWindow (SpectrumRow::TARGET, 0));
            zeros.pushSamples (SpectrumRow::TARGET, 0, quiet ? nothing.data() : signal.data(), 8);
            zeros.processQueuedFrame (SpectrumRow::TARGET, 0, zeros.takeWindow (SpectrumRow::TARGET, 0));

            ASSERT_EQ (silent.getFrameTotal (0, SpectrumRow::TARGET), zeros.getFrameTotal (0, SpectrumRow::TARGET)) << "step " << step;
            ASSERT_EQ (std::memcmp (silent.getRow (MEASUREMENT_TARGET)->getSum (0), zeros.getRow (MEASUREMENT_TARGET)->getSum (0),
                                    5 * sizeof (float)), 0)
                << "step " << step;
        }
    }
}

TEST (LoudnessHistory, FramesPushedWithinABlockShareAStamp)
{
    LoudnessHistory history;
    history.configure (settings (48000, 1024), true, true);

    for (double time : { 0.0, 500.0, 2000.0, 2500.0 })
        history.queueFrame (SpectrumRow::SOURCE, 0, NO_WINDOW, time);

    history.releaseDueSpectra (0.0);
    EXPECT_EQ (history.getQueue (0)->getPendingCount(), 2);
    EXPECT_EQ (history.getQueue (0)->front().time, 2000.0);
}

TEST (LoudnessHistory, DueSpectraCanBeReleasedOneAtATimeOldestFirst)
{
    LoudnessHistory history;
    history.configure (settings (48000, 1024, 2), true, true);

    // Source at 0 and 2000, Output at 1000: two channels each.
    for (const auto& [row, time] : { std::pair { 0, 0.0 }, std::pair { 3, 1000.0 }, std::pair { 0, 2000.0 } })
        for (int channel = 0; channel < 2; ++channel)
            history.queueFrame (rowOf (row), channel, NO_WINDOW, time);

    const auto pending = [&] { return std::make_pair (history.getQueue (0)->getPendingCount(), history.getQueue (3)->getPendingCount()); };
    const std::pair<int, int> expected[] = { { 3, 2 }, { 2, 2 }, { 2, 1 }, { 2, 0 } };
    for (const auto& after : expected)
    {
        EXPECT_TRUE (history.releaseOldestDueSpectrum (1500.0));
        EXPECT_EQ (pending(), after);
    }
    EXPECT_FALSE (history.releaseOldestDueSpectrum (1500.0));   // the rest is not due yet
    EXPECT_EQ (pending(), std::make_pair (2, 0));
}

TEST (LoudnessHistory, AFullQueueEmptiesAtOnceAndOfflineQueuesStayShort)
{
    for (bool process : { false, true })
    {
        LoudnessHistory history;
        history.configure (settings (48000, 1024), true, true);
        const auto capacity = history.getRecords (0)->getCapacity();

        history.queueFrame (SpectrumRow::SOURCE, 0, history.takeWindow (SpectrumRow::SOURCE, 0), 5.0);
        for (int i = 1; i <= SpectrumFrameQueue::CAPACITY; ++i)
            history.queueFrame (SpectrumRow::SOURCE, 0, NO_WINDOW, 10.0 + i, process);

        // Live, a full queue is discarded at once; offline, the oldest entries are processed as
        // the queue grows past what the rings keep, so that it never fills.
        const auto pending = history.getQueue (0)->getPendingCount();
        if (process)
        {
            EXPECT_LT (pending, 100);
            EXPECT_EQ (channelOf (history).recordCount + (uint64_t) pending, (uint64_t) SpectrumFrameQueue::CAPACITY + 1);
        }
        else
        {
            EXPECT_EQ (pending, 1);
            EXPECT_EQ (channelOf (history).recordCount, 0u);
        }
        EXPECT_EQ (history.getRecords (0)->getFreeCount (0), capacity);   // processed: expired long ago
    }
}

TEST (LoudnessHistory, ResetQueueClocksReturnsQueuedFrames)
{
    LoudnessHistory history;
    history.configure (settings (48000, 1024, 2), true, true);

    for (int row : { 0, 2, 3 })
        for (int channel = 0; channel < 2; ++channel)
            history.queueFrame (rowOf (row), channel, history.takeWindow (rowOf (row), channel), 100.0);

    history.resetQueueClocks (5000.0);
    for (int row : { 0, 2, 3 })
    {
        EXPECT_EQ (history.getQueue (row)->getPendingCount(), 0);
        EXPECT_EQ (history.getQueue (row)->getClock(), 5000.0);
    }
}

TEST (LoudnessHistory, AudioThreadCallsAllocateNothing)
{
    LoudnessHistory history;
    history.configure (settings (48000, 1024, 2, 128), true, true);
    const std::vector<double> doubles (1500, 0.25);
    const std::vector<float> floats (1500, 0.5f);

    // Enough blocks to run the pools dry and overflow the queues, then a discontinuity.
    const ScopedAllocationCounter counter;
    for (int block = 0; block <= SpectrumFrameQueue::CAPACITY / 2; ++block)
        for (int row : { 0, 2, 3 })
            for (int channel = 0; channel < 2; ++channel)
            {
                history.pushSamples (rowOf (row), channel, doubles.data(), 100 + block % 1400);
                history.pushSamples (rowOf (row), channel, floats.data(), 7);
                history.queueFrame (rowOf (row), channel, history.takeWindow (rowOf (row), channel), block * 1024.0);
            }
    history.resetQueueClocks (1.0e9);
    EXPECT_EQ (counter.getCount(), 0);
    EXPECT_EQ (history.getQueue (2)->getPendingCount(), 0);
}

TEST (LoudnessHistory, DirectSpectraAreSummedAndStayTheCallers)
{
    LoudnessHistory history;
    history.configure (settings (4096, 1024, 2), true, true);

    float spectrum[5] = { 1, 2, 3, 4, 5 };
    history.addSpectrum (1, SpectrumRow::SOURCE, spectrum, true);
    history.addSpectrum (1, SpectrumRow::SOURCE, spectrum, true);
    EXPECT_EQ (history.getRow (0)->getSum (1)[4], 10.0f);
    EXPECT_EQ (history.getFrameTotal (1, SpectrumRow::SOURCE), 2.0f);
    EXPECT_EQ (spectrum[4], 5.0f);

    history.addSpectrum (7, SpectrumRow::SOURCE, spectrum, true);    // no such channel
    history.addSpectrum (0, rowOf (9), spectrum, false);   // no such row
    EXPECT_EQ (history.getRow (LoudnessHistory::EXTRA_ROW)->getChannelCount(), 2);
    EXPECT_EQ (history.getRow (LoudnessHistory::EXTRA_ROW)->getSum (1)[0], 0.0f);
}

TEST (LoudnessHistory, SettingsComeFromTheParameters)
{
    LoudnessParams params;
    params.setSampleRate (48000.0f);
    params.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 3, 0);
    params.setBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, true, 0);

    const auto s = LoudnessHistory::Settings::fromParams (params, 2);
    EXPECT_EQ (s.fftSize, 1024);
    EXPECT_EQ (s.channelCount, 2);
    EXPECT_EQ (s.historySamples, params.getHistoryLengthSamples());
    EXPECT_EQ (s.blockSize, params.getBlockSizeSamples());
    EXPECT_TRUE (s.histogramHold);
}

TEST (LoudnessHistory, WindowsTheRingNoLongerHoldsAddBlocksWithoutASpectrum)
{
    // A render thread that falls further behind than the rings' reserve: the oldest windows are
    // overwritten by then and count as blocks without a spectrum, never as someone else's samples.
    LoudnessHistory history;
    history.configure (settings (480000, 1024, 1, 128), true, true);
    const auto reserveBlocks = history.getPool (0)->getReserve() / 1024;
    ASSERT_GT (reserveBlocks, 4);

    const auto blocks = reserveBlocks + 6;
    for (int block = 0; block < blocks; ++block)
    {
        history.pushSamples (SpectrumRow::SOURCE, 0, std::vector<float> (1024, (float) block).data(), 1024);
        history.queueFrame (SpectrumRow::SOURCE, 0, history.takeWindow (SpectrumRow::SOURCE, 0), block * 1024.0);
    }
    history.releaseDueSpectra (1.0e9);

    // The newest window and the reserve's worth before it.
    const auto kept = reserveBlocks + 1;
    EXPECT_EQ (history.getTransformCount(), kept);
    EXPECT_EQ (history.getFrameTotal (0, SpectrumRow::SOURCE), (float) kept);
    // A constant level reads at bin 0: the blocks that made it are the newest ones.
    float expected = 0.0f;
    for (int block = blocks - kept; block < blocks; ++block)
        expected += (float) block;
    EXPECT_NEAR (history.getRow (0)->getSum (0)[0], expected, 1.0e-3f * expected);
}

TEST (LoudnessHistory, AHostRenderingOfflineLosesNoWindow)
{
    // Offline the render thread cannot keep up: the queue processes its oldest windows itself
    // before the rings overwrite them, and every block reaches the history.
    LoudnessHistory history;
    history.configure (settings (48000 * 60, 1024, 2, 128), true, true);
    const auto blocks = 3 * (history.getPool (0)->getReserve() / 1024) + 5;

    for (int block = 0; block < blocks; ++block)
        for (int channel = 0; channel < 2; ++channel)
        {
            history.pushSamples (SpectrumRow::SOURCE, channel, std::vector<float> (1024, 1.0f + (float) channel).data(), 1024);
            history.queueFrame (SpectrumRow::SOURCE, channel, history.takeWindow (SpectrumRow::SOURCE, channel), 1.0e12, true);
        }
    history.releaseDueSpectra (1.0e12);

    EXPECT_EQ (history.getTransformCount(), 2 * blocks);
    EXPECT_EQ (history.getFrameTotal (1, SpectrumRow::SOURCE), (float) blocks);
    EXPECT_NEAR (averageAt (history, 0, 0, 1), 2.0f, 1.0e-4f);
}
