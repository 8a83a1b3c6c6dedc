#include "spectrum/LoudnessHistory.h"

#include "dsp/PluginPeak.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <new>
#include <utility>

namespace
{
    // The typed row of a row index the history works with inside.
    constexpr SpectrumRow rowOf (int32_t r) noexcept { return static_cast<SpectrumRow> (r); }

    // What the public entry points take, checked in debug builds (release builds ignore a row or
    // channel outside the history): a row of the history and a channel it was configured for,
    // and for the sample-fed calls a row with windows of its own (not the normal row).
    [[maybe_unused]] bool isRowChannel (SpectrumRow row, int32_t channel, int32_t channelCount) noexcept
    {
        return juce::isPositiveAndBelow ((int32_t) row, (int32_t) MEASUREMENT_COUNT)
            && juce::isPositiveAndBelow (channel, channelCount);
    }

    [[maybe_unused]] bool isFedRowChannel (SpectrumRow row, int32_t channel, int32_t channelCount) noexcept
    {
        return row != SpectrumRow::NORMAL && isRowChannel (row, channel, channelCount);
    }

    int32_t boundedInt (double value, int32_t maximum) noexcept
    {
        if (! (value > 0.0))
            return 0;
        return value >= (double) maximum ? maximum : (int32_t) value;
    }

    // Two windows of count samples, each in two pieces (olderCount samples at older, the rest at
    // newer), compared bit for bit from sample from on: the index just after the last sample where
    // they differ, or from when they hold the same bits there. Compared from the end, in chunks
    // with the C library's vectorised memcmp, so that windows which differ (a scaled output)
    // are told apart at once.
    int32_t endOfLastDifference (const float* olderA, int32_t olderCountA, const float* newerA,
                                 const float* olderB, int32_t olderCountB, const float* newerB, int32_t from,
                                 int32_t count) noexcept
    {
        static constexpr int32_t chunk = 256;
        const auto sampleA = [=] (int32_t i) { return i < olderCountA ? olderA + i : newerA + (i - olderCountA); };
        const auto sampleB = [=] (int32_t i) { return i < olderCountB ? olderB + i : newerB + (i - olderCountB); };

        auto end = count;
        while (end > from)
        {
            // The samples before end that lie in one piece of each window.
            const auto start = std::max ({ from, end > olderCountA ? olderCountA : 0, end > olderCountB ? olderCountB : 0 });

            for (auto last = end; last > start;)
            {
                const auto first = std::max (start, last - chunk);
                if (std::memcmp (sampleA (first), sampleB (first), (size_t) (last - first) * sizeof (float)) != 0)
                {
                    while (std::memcmp (sampleA (last - 1), sampleB (last - 1), sizeof (float)) == 0)
                        --last;
                    return last;
                }
                last = first;
            }
            end = start;
        }
        return from;
    }
} // namespace

LoudnessHistory::LoudnessHistory() = default;
LoudnessHistory::~LoudnessHistory() = default;

//==============================================================================
LoudnessHistory::Sizing LoudnessHistory::sizingFor (int32_t blocks, int32_t block, double sampleRate, int32_t channels,
                                                    int32_t fftSize) noexcept
{
    blocks = std::max (1, blocks);
    block = std::max (1, block);
    channels = std::max (1, channels);

    const auto fft = (int64_t) std::max (0, fftSize);
    const auto recordBytes = (((fft > 0 ? fft / 2 + 1 : 0) + 31) & ~int64_t { 31 }) * (int64_t) sizeof (float) * channels;

    // The rings keep the windows waiting in the queue for their presentation time, and some
    // slack; they take at most half the bound, so that a tiny block size cannot starve the records.
    const auto queued = boundedInt (std::ceil (std::max (0.0, sampleRate) * QUEUE_RESERVE_SECONDS / block), 1 << 20);
    const auto ringBytes = [&] (int64_t windows) { return (fft + windows * block) * (int64_t) sizeof (float) * channels; };
    auto windows = (int64_t) (1 + queued + 8);
    while (windows > 1 && ringBytes (windows) > MAX_POOL_BYTES / 2)
        windows /= 2;

    // Records the rest of the bound holds. Besides those in the ring: the collector of the
    // running cycle, the record a new spectrum takes before the oldest one leaves, and slack.
    const auto left = std::max<int64_t> (0, MAX_POOL_BYTES - ringBytes (windows));
    const auto affordable = recordBytes > 0 ? (int32_t) std::clamp<int64_t> (left / recordBytes, MIN_POOL_FRAMES, 1 << 30) : (1 << 30);
    const auto spare = std::min (4, affordable / 2);
    const auto storable = std::max (1, affordable - spare);

    const auto perRecord = boundedInt (std::ceil (sampleRate / 90.0 / block), 1 << 30);
    const auto shortest = std::max (1, std::min (blocks / 4, perRecord));
    const auto fitting = (int32_t) (((int64_t) blocks + storable - 1) / storable);

    Sizing sizing;
    sizing.decimation = std::max (shortest, fitting);
    const auto records = (int32_t) (((int64_t) blocks + sizing.decimation - 1) / sizing.decimation);
    sizing.queuedWindows = (int32_t) windows;
    sizing.recordFrames = std::min (affordable, records + spare);
    return sizing;
}

bool LoudnessHistory::rebuild (const Settings& s, int32_t channels, const Sizing& sizing)
{
    for (auto& row : rows)
        row.configure (channels, historyBlocks, s.fftSize, s.windowType, s.kaiserBeta);

    // The rings are rebuilt below: the windows the queues name are gone.
    for (auto* queue : { &sourceQueue, &targetQueue, &outputQueue })
        queue->discardPending();

    // The pools only keep the rings the release reads windows from: they hand out no frames.
    for (const auto r : { MEASUREMENT_SOURCE, MEASUREMENT_TARGET, MEASUREMENT_OUTPUT })
    {
        const auto reserve = (int32_t) std::min<int64_t> ((int64_t) sizing.queuedWindows * blockSize, 1 << 29);
        getPool (r)->configure (s.fftSize, blockSize, channels, reserve);
        getRecords (r)->configure (rows[(size_t) r].getBinCount(), sizing.recordFrames, channels);
    }

    extraRow.configure (channels, historyBlocks, s.fftSize, s.windowType, s.kaiserBeta);

    frameTotals.assign ((size_t) channels, {});
    channelCount = channels;
    return true;
}

void LoudnessHistory::returnCollectors() noexcept
{
    for (int32_t r = 0; r < MEASUREMENT_COUNT; ++r)
        for (int32_t c = 0; c < rows[(size_t) r].getChannelCount(); ++c)
        {
            auto* channel = rows[(size_t) r].getChannel (c);
            returnRecord (r, c, channel->pending);
            channel->pending = nullptr;
            channel->pendingCount = 0;
        }
}

void LoudnessHistory::trimRecords (bool reset) noexcept
{
    for (int32_t r = 0; r < MEASUREMENT_COUNT; ++r)
    {
        auto& row = rows[(size_t) r];
        for (int32_t c = 0; c < row.getChannelCount() && c < (int32_t) frameTotals.size(); ++c)
        {
            auto* channel = row.getChannel (c);

            // A reset empties the records with the sums, so that sums and totals stay in step;
            // otherwise exactly historyBlocks records stay: the newest ones.
            while (! channel->entries.empty() && (reset || (int32_t) channel->entries.size() > historyBlocks))
                expireOldest (r, c, ! histogramHold && ! reset);

            if (reset)
                frameTotals[(size_t) c][(size_t) r] = 0.0f;
        }
    }
}

void LoudnessHistory::mergeRecordsToFit() noexcept
{
    // Records kept from before a longer history with a larger decimation sit at the newest end
    // and leave last. Were they denser than the new records, they and the new ones together
    // would need more records than the stock has: it would run dry and the history stop updating
    // until the old records left. So the records are taken in groups spanning one decimation
    // cycle each, and each group is summed into its newest record, which leaves the history
    // last: the sum and the total already hold every spectrum, so neither changes.
    for (const auto r : { MEASUREMENT_SOURCE, MEASUREMENT_TARGET, MEASUREMENT_OUTPUT })
    {
        auto& row = rows[(size_t) r];
        const auto bins = row.getBinCount();

        for (int32_t c = 0; c < row.getChannelCount(); ++c)
        {
            auto& entries = row.getChannel (c)->entries;
            SpectrumAccumulator::HistoryEntry* previous = nullptr;
            int64_t previousPosition = 0;

            for (size_t position = 0; position < entries.size(); ++position)
            {
                auto& entry = entries[position];
                if (entry.frame == nullptr)
                    continue;

                if (previous != nullptr && (int64_t) position - previousPosition < decimation)
                {
                    // As in a collector: the shared frame of zeros is replaced, never written.
                    if (isSilence (r, entry.frame))
                        std::swap (entry.frame, previous->frame);
                    else if (bins > 0 && ! isSilence (r, previous->frame))
                        juce::FloatVectorOperations::add (entry.frame, previous->frame, bins);
                    entry.blockCount += previous->blockCount;
                    returnRecord (r, c, previous->frame);
                    *previous = {};
                }
                else
                {
                    previousPosition = (int64_t) position;
                }
                previous = &entry;
            }
        }
    }
}

void LoudnessHistory::expireOldest (int32_t r, int32_t c, bool subtract) noexcept
{
    auto& row = rows[(size_t) r];
    auto* channel = row.getChannel (c);
    const auto record = channel->entries.front();
    channel->entries.pop_front();

    if (record.frame == nullptr)
        return;

    if (subtract)
    {
        channel->sumSettled = false;
        subtractSpectrumWithFloor (row.getFft(), channel->sum.data(), record.frame);
        frameTotals[(size_t) c][(size_t) r] -= (float) record.blockCount;
    }
    returnRecord (r, c, record.frame);
}

bool LoudnessHistory::configure (const Settings& s, bool resize, bool reset)
{
    const auto block = std::max (1, s.blockSize);
    const auto channels = std::max (0, s.channelCount);
    const auto historySamples = std::max<int64_t> (0, s.historySamples);
    const auto guardSamples = (int64_t) boundedInt (std::ceil ((float) s.sampleRate * s.guardWindowMs / 1000.0f), 1 << 30);

    historyBlocks = (int32_t) std::min<int64_t> (MAX_HISTORY_BLOCKS, std::max<int64_t> (historySamples, block) / block);
    guardBlocks = (int32_t) std::min<int64_t> (MAX_HISTORY_BLOCKS, std::max<int64_t> (guardSamples, block) / block);
    const auto sizing = sizingFor (historyBlocks, block, s.sampleRate, channels, s.fftSize);
    decimation = sizing.decimation;
    blockSize = block;
    queueLimit = (int32_t) std::clamp<int64_t> ((int64_t) sizing.queuedWindows * std::max (1, channels), 1, SpectrumFrameQueue::CAPACITY);
    histogramHold = s.histogramHold;
    showSpectrumPeak = s.showSpectrumPeak;

    // Records may be merged, trimmed or handed back below: no spectrum of before is shared, and
    // the rings may start again.
    sourceSpectra.assign ((size_t) channels, {});
    sameSampleRuns.assign ((size_t) channels, {});
    outputRuns.assign ((size_t) channels, {});

    // Arrays sized for another channel count or FFT size cannot be kept.
    if (channels != channelCount || s.fftSize != rows[0].getFftSize() || (int32_t) frameTotals.size() != channels)
        resize = true;

    try
    {
        if (resize)
        {
            rebuild (s, channels, sizing);
        }
        else
        {
            // Collectors of the interrupted cycle hold records of the stocks: hand them back.
            returnCollectors();

            // A longer history needs more records; growing keeps the records in use valid.
            for (auto* records : { &sourceRecords, &targetRecords, &outputRecords })
                if (records->getCapacity() < sizing.recordFrames)
                    records->growCapacity (sizing.recordFrames);
        }

        for (auto* queue : { &sourceQueue, &targetQueue, &outputQueue })
        {
            queue->setSpacing ((double) block);
            queue->discardPending();
        }

        decimationPhases.assign ((size_t) channels, {});
        trimRecords (reset);
        mergeRecordsToFit();

        for (int32_t c = 0; c < channels; ++c)
        {
            for (auto& row : rows)
                row.setHistoryLength (c, historyBlocks, reset);
            extraRow.setHistoryLength (c, historyBlocks, reset);
        }
    }
    catch (const std::bad_alloc&)
    {
        // Fail soft: an empty history takes no records and adds nothing.
        for (auto* queue : { &sourceQueue, &targetQueue, &outputQueue })
            queue->discardPending();
        for (auto& row : rows)
            row.configure (0, 1, 0, 0, s.kaiserBeta);
        extraRow.configure (0, 1, 0, 0, s.kaiserBeta);
        for (auto* pool : { &sourcePool, &targetPool, &outputPool })
            pool->configure (0, block, 0);
        for (auto* records : { &sourceRecords, &targetRecords, &outputRecords })
            records->configure (0, 0, 0);
        frameTotals.clear();
        decimationPhases.clear();
        channelCount = 0;
        return false;
    }

    return true;
}

//==============================================================================
PluginWindowPool* LoudnessHistory::getPool (int32_t row) noexcept
{
    switch (row)
    {
        case MEASUREMENT_SOURCE: return &sourcePool;
        case MEASUREMENT_TARGET: return &targetPool;
        case MEASUREMENT_OUTPUT: return &outputPool;
        default: return nullptr;
    }
}

PluginFrameStock* LoudnessHistory::getRecords (int32_t row) noexcept
{
    switch (row)
    {
        case MEASUREMENT_SOURCE: return &sourceRecords;
        case MEASUREMENT_TARGET: return &targetRecords;
        case MEASUREMENT_OUTPUT: return &outputRecords;
        default: return nullptr;
    }
}

SpectrumFrameQueue* LoudnessHistory::getQueue (int32_t row) noexcept
{
    switch (row)
    {
        case MEASUREMENT_SOURCE: return &sourceQueue;
        case MEASUREMENT_TARGET: return &targetQueue;
        case MEASUREMENT_OUTPUT: return &outputQueue;
        default: return nullptr;
    }
}

SpectrumAccumulator* LoudnessHistory::getRow (int32_t row) noexcept
{
    if (row >= 0 && row < MEASUREMENT_COUNT)
        return &rows[(size_t) row];
    return row == EXTRA_ROW ? &extraRow : nullptr;
}

const SpectrumAccumulator* LoudnessHistory::getRow (int32_t row) const noexcept
{
    return const_cast<LoudnessHistory*> (this)->getRow (row);
}

float LoudnessHistory::getFrameTotal (int32_t channel, SpectrumRow which) const noexcept
{
    const auto row = (int32_t) which;
    if (channel < 0 || channel >= (int32_t) frameTotals.size() || row < 0 || row >= MEASUREMENT_COUNT)
        return 0.0f;
    return frameTotals[(size_t) channel][(size_t) row];
}

//==============================================================================
void LoudnessHistory::pushSamples (SpectrumRow row, int32_t channel, const double* data, int32_t count) noexcept
{
    jassert (isFedRowChannel (row, channel, channelCount));
    if (row != SpectrumRow::TARGET)
        endOutputRun (channel);
    if (auto* pool = getPool ((int32_t) row))
        pool->pushSamples (channel, data, count);
}

void LoudnessHistory::pushSamples (SpectrumRow row, int32_t channel, const float* data, int32_t count) noexcept
{
    jassert (isFedRowChannel (row, channel, channelCount));
    if (row != SpectrumRow::TARGET)
        endOutputRun (channel);
    if (auto* pool = getPool ((int32_t) row))
        pool->pushSamples (channel, data, count);
}

void LoudnessHistory::pushSourceAndOutput (int32_t channel, const float* source, const float* output, int32_t count) noexcept
{
    pushBoth<false> (channel, source, output, count);
}

float LoudnessHistory::pushUnchangedOutput (int32_t channel, const float* samples, int32_t count) noexcept
{
    return pushBoth<true> (channel, samples, samples, count);
}

template <bool withPeak>
float LoudnessHistory::pushBoth (int32_t channel, const float* source, const float* output, int32_t count) noexcept
{
    jassert (isFedRowChannel (SpectrumRow::SOURCE, channel, channelCount));
    const auto pushSource = [&]
    {
        if constexpr (withPeak)
            return sourcePool.pushSamplesWithPeak (channel, source, count);
        sourcePool.pushSamples (channel, source, count);
        return 0.0f;
    };

    const auto* sourceEntry = sourcePool.getEntry (channel);
    const auto* outputEntry = outputPool.getEntry (channel);
    if (sourceEntry == nullptr || outputEntry == nullptr || channel >= (int32_t) sameSampleRuns.size()
        || channel >= (int32_t) outputRuns.size())
        return withPeak ? pluginPeakOf (source, count) : 0.0f;

    const auto position = sourceEntry->pushed;
    const auto same = source == output && source != nullptr && count > 0 && outputEntry->pushed == position
                      && ! sourceEntry->window.empty()
                      && sourceEntry->window.size() == outputEntry->window.size() && sourcePool.getSize() == outputPool.getSize();

    if (! same)
    {
        endOutputRun (channel);
        const auto peak = pushSource();
        outputPool.pushSamples (channel, output, count);
        return peak;
    }

    // The same samples go into both rings at the same positions: known without comparing them.
    auto& run = sameSampleRuns[(size_t) channel];
    if (run.end == position)
        run.end += count;
    else
        run = { position, position + count };

    // The output ring is written for the first window of the run only; past it, every window the
    // output row reads lies within the run, and the source ring holds its samples.
    auto& outputRun = outputRuns[(size_t) channel];
    if (outputRun.from < 0)
        outputRun.from = position;

    const auto peak = pushSource();
    if (outputRun.unwrittenFrom >= 0)
    {
        outputPool.skipSamples (channel, count);
    }
    else
    {
        outputPool.pushSamples (channel, output, count);
        if (position + count >= outputRun.from + outputPool.getSize())
            outputRun.unwrittenFrom = position + count;
    }
    return peak;
}

void LoudnessHistory::endOutputRun (int32_t channel) noexcept
{
    if (channel < 0 || channel >= (int32_t) outputRuns.size())
        return;

    auto& run = outputRuns[(size_t) channel];
    const auto* entry = outputPool.getEntry (channel);
    if (run.unwrittenFrom >= 0 && entry != nullptr)
    {
        const auto keptFrom = entry->pushed - (int64_t) entry->window.size();
        const auto copied = outputPool.copySamples (channel, sourcePool, std::max (run.unwrittenFrom, keptFrom), entry->pushed);
        jassert (copied);
        juce::ignoreUnused (copied);
    }
    run = {};
}

PluginWindowPool::WindowId LoudnessHistory::takeWindow (SpectrumRow row, int32_t channel) const noexcept
{
    jassert (isFedRowChannel (row, channel, channelCount));
    const auto* pool = const_cast<LoudnessHistory*> (this)->getPool ((int32_t) row);
    return pool != nullptr ? pool->takeWindow (channel) : PluginWindowPool::NO_WINDOW;
}

float* LoudnessHistory::takeRecord (SpectrumRow row, int32_t channel) noexcept
{
    jassert (isFedRowChannel (row, channel, channelCount));
    auto* records = getRecords ((int32_t) row);
    return records != nullptr ? records->take (channel) : nullptr;
}

bool LoudnessHistory::isSilence (int32_t r, const float* frame) noexcept
{
    const auto* pool = getPool (r);
    return pool != nullptr && pool->isSilence (frame);
}

void LoudnessHistory::queueFrame (SpectrumRow row, int32_t channel, PluginWindowPool::WindowId window, double timeSamples,
                                  bool processWhenFull) noexcept
{
    jassert (isFedRowChannel (row, channel, channelCount));
    auto* queue = getQueue ((int32_t) row);
    if (queue == nullptr)
        return;

    queue->push (timeSamples, { channel, window, row }, processWhenFull);
    while (processWhenFull && queue->getPendingCount() > queueLimit && queue->processOldest())
        ;
}

void LoudnessHistory::resetQueueClocks (double nowSamples) noexcept
{
    sourceQueue.releaseAll (nowSamples, false);
    targetQueue.releaseAll (nowSamples, false);
    outputQueue.releaseAll (nowSamples, false);
}

void LoudnessHistory::holdQueueClocks (double nowSamples) noexcept
{
    sourceQueue.holdClockTo (nowSamples);
    targetQueue.holdClockTo (nowSamples);
    outputQueue.holdClockTo (nowSamples);
}

void LoudnessHistory::releaseDueSpectra (double nowSamples) noexcept
{
    // In time order across the rows (the source first where stamps are equal), so that the output
    // row's window of a block follows the source row's of the same block: see outputTwinOf.
    while (releaseOldestDueSpectrum (nowSamples))
    {
    }
}

bool LoudnessHistory::releaseOldestDueSpectrum (double nowSamples) noexcept
{
    SpectrumFrameQueue* oldest = nullptr;
    for (auto* queue : { &sourceQueue, &targetQueue, &outputQueue })
        if (queue->getPendingCount() > 0 && nowSamples >= queue->front().time
            && (oldest == nullptr || queue->front().time < oldest->front().time))
            oldest = queue;
    if (oldest == &sourceQueue && releaseSourceWithOutputTwin())
        return true;
    return oldest != nullptr && oldest->releaseOldest (nowSamples);
}

bool LoudnessHistory::releaseSourceWithOutputTwin() noexcept
{
    if (sourceQueue.getPendingCount() <= 0 || outputQueue.getPendingCount() <= 0)
        return false;

    // The output's next window must be the very window of the same channel and block: then no
    // step of the output row of that channel lies between, and processing it now, right after
    // the source's, gives what processing it in its turn would.
    const auto& source = sourceQueue.front();
    const auto& output = outputQueue.front();
    const auto c = source.channel;
    const auto window = source.window;
    if (source.row != SpectrumRow::SOURCE || output.row != SpectrumRow::OUTPUT || output.channel != c
        || output.window != window || ! (output.time == source.time) || window < 0 || c < 0
        || c >= (int32_t) sourceSpectra.size())
        return false;

    // The paths processQueuedFrame would take: the source's window replaces its oldest record
    // (replaceOldestRecord), which then holds the block's spectrum whole as the newest record
    // (rememberSourceSpectrum), and the output takes that spectrum into its own oldest record
    // (outputTwinOf, replaceOldestRecordWith). The samples are compared last, as the output's own
    // turn would compare them: what that learns of them is kept either way.
    auto* sourceLeaving = replaceableRecord (MEASUREMENT_SOURCE, c);
    auto* outputLeaving = replaceableRecord (MEASUREMENT_OUTPUT, c);
    WindowSamples a, b;
    if (sourceLeaving == nullptr || outputLeaving == nullptr || sourceLeaving == outputLeaving
        || rows[(size_t) MEASUREMENT_SOURCE].getBinCount() != rows[(size_t) MEASUREMENT_OUTPUT].getBinCount()
        || sourcePool.getSize() != outputPool.getSize() || ! readWindow (MEASUREMENT_SOURCE, c, window, a)
        || ! readWindow (MEASUREMENT_OUTPUT, c, window, b) || ! holdSameSamples (c, window, a, b))
        return false;

    sourceQueue.removeOldest();
    outputQueue.removeOldest();
    frameCount += 2;

    auto* sourceChannel = rows[(size_t) MEASUREMENT_SOURCE].getChannel (c);
    auto* outputChannel = rows[(size_t) MEASUREMENT_OUTPUT].getChannel (c);
    sourceChannel->sumSettled = false;
    outputChannel->sumSettled = false;
    transformer().computeMagnitudesReplacingTwice (a.older, a.olderCount, a.newer, sourceLeaving, sourceChannel->sum.data(),
                                                   outputLeaving, outputChannel->sum.data());
    ++transformCount;
    pushReplacedRecord (MEASUREMENT_SOURCE, c);
    rememberSourceSpectrum (c, window);
    pushReplacedRecord (MEASUREMENT_OUTPUT, c);
    return true;
}

float* LoudnessHistory::spectrumOf (int32_t r, int32_t c, PluginWindowPool::WindowId window) noexcept
{
    auto& row = rows[(size_t) r];
    auto* pool = getPool (r);

    // Zeros need no transform: the shared frame of zeros stands for them and costs no record.
    if (window == PluginWindowPool::SILENT_WINDOW)
    {
        if (auto* zeros = pool->getSilentFrame())
            return zeros;
        auto* record = takeRecord (rowOf (r), c);
        if (record != nullptr)
            std::fill (record, record + row.getBinCount(), 0.0f);
        return record;
    }

    WindowSamples samples;
    if (! readWindow (r, c, window, samples))
    {
        if (window >= 0)
            ++droppedCount;
        return nullptr;
    }

    auto* record = takeRecord (rowOf (r), c);
    if (record == nullptr)
        return nullptr;

    // The window goes from the ring through the transform's buffer, and only the magnitudes
    // reach the record.
    transformer().computeMagnitudes (samples.older, samples.olderCount, samples.newer, record);
    ++transformCount;
    return record;
}

bool LoudnessHistory::readWindow (int32_t r, int32_t c, PluginWindowPool::WindowId window, WindowSamples& samples) noexcept
{
    // A window past the written part of the output ring lies within a run of the source's own samples.
    if (r == MEASUREMENT_OUTPUT && c >= 0 && c < (int32_t) outputRuns.size() && outputRuns[(size_t) c].unwrittenFrom >= 0
        && window > outputRuns[(size_t) c].unwrittenFrom)
        r = MEASUREMENT_SOURCE;

    const auto* pool = getPool (r);
    return pool != nullptr && pool->readWindow (c, window, samples.older, samples.olderCount, samples.newer);
}

void LoudnessHistory::processQueuedFrame (SpectrumRow which, int32_t channel, PluginWindowPool::WindowId window) noexcept
{
    const auto row = (int32_t) which;
    if (getPool (row) == nullptr)
        return;

    if (window != PluginWindowPool::NO_WINDOW)
        ++frameCount;

    if (row == MEASUREMENT_OUTPUT)
    {
        if (const auto* twin = outputTwinOf (channel, window))
        {
            if (! replaceOldestRecordWith (row, channel, twin))
                addSpectrum (channel, which, recordOf (row, channel, twin), false);
            return;
        }
    }

    if (! replaceOldestRecord (row, channel, window) && ! addToCollector (row, channel, window))
        addSpectrum (channel, which, spectrumOf (row, channel, window), false);

    if (row == MEASUREMENT_SOURCE)
        rememberSourceSpectrum (channel, window);
}

void LoudnessHistory::rememberSourceSpectrum (int32_t c, PluginWindowPool::WindowId window) noexcept
{
    if (c < 0 || c >= (int32_t) sourceSpectra.size())
        return;

    // Only an undecimated history keeps each block's spectrum whole in its newest record.
    const auto* channel = rows[(size_t) MEASUREMENT_SOURCE].getChannel (c);
    const auto* newest = channel != nullptr && ! channel->entries.empty() ? channel->entries.back().frame : nullptr;
    if (decimation == 1 && window >= 0 && newest != nullptr && ! isSilence (MEASUREMENT_SOURCE, newest))
        sourceSpectra[(size_t) c] = { window, newest };
    else
        sourceSpectra[(size_t) c] = {};
}

const float* LoudnessHistory::outputTwinOf (int32_t c, PluginWindowPool::WindowId window) noexcept
{
    if (window < 0 || decimation != 1 || c < 0 || c >= (int32_t) sourceSpectra.size())
        return nullptr;

    // The source's spectrum of the same window, still whole in its newest record.
    const auto& remembered = sourceSpectra[(size_t) c];
    const auto* source = rows[(size_t) MEASUREMENT_SOURCE].getChannel (c);
    if (remembered.window != window || remembered.record == nullptr || source == nullptr || source->entries.empty()
        || source->entries.back().frame != remembered.record
        || rows[(size_t) MEASUREMENT_SOURCE].getBinCount() != rows[(size_t) MEASUREMENT_OUTPUT].getBinCount()
        || sourcePool.getSize() != outputPool.getSize())
        return nullptr;

    // The output passes the input unchanged (a gain of exactly 0 dB, or the channel inactive)
    // for as long as a window lasts: then both rows hold the same samples, and the same samples
    // give the same spectrum, bit for bit.
    WindowSamples a, b;
    if (! readWindow (MEASUREMENT_SOURCE, c, window, a) || ! readWindow (MEASUREMENT_OUTPUT, c, window, b)
        || ! holdSameSamples (c, window, a, b))
        return nullptr;

    return remembered.record;
}

bool LoudnessHistory::holdSameSamples (int32_t c, PluginWindowPool::WindowId window, const WindowSamples& source,
                                       const WindowSamples& output) noexcept
{
    auto& run = sameSampleRuns[(size_t) c];
    const auto size = sourcePool.getSize();
    const auto start = window - size;
    if (start >= run.from && window <= run.end)
        return true;

    // Only the samples past the run already known to hold the same bits are compared: the
    // windows of a block overlap the previous ones by all but a hop.
    const auto knownUpTo = run.from <= start && run.end > start;
    const auto from = knownUpTo ? run.end : start;
    const auto same = start + endOfLastDifference (source.older, source.olderCount, source.newer, output.older,
                                                   output.olderCount, output.newer, (int32_t) (from - start), size);

    // Samples from same to the window's end hold the same bits: the known run grows by them where
    // the two meet, and is replaced by them where they are newer.
    if (same <= run.end && window >= run.from)
        run = { std::min (same, run.from), std::max (window, run.end) };
    else if (window > run.end)
        run = { same, window };

    return same <= start || (knownUpTo && same == from);
}

float* LoudnessHistory::recordOf (int32_t r, int32_t c, const float* spectrum) noexcept
{
    auto* record = takeRecord (rowOf (r), c);
    if (record != nullptr)
        std::copy (spectrum, spectrum + rows[(size_t) r].getBinCount(), record);
    return record;
}

bool LoudnessHistory::addToCollector (int32_t r, int32_t c, PluginWindowPool::WindowId window) noexcept
{
    if (decimation <= 1 || window < 0 || c < 0 || c >= (int32_t) frameTotals.size()
        || c >= (int32_t) decimationPhases.size() || decimationPhases[(size_t) c][(size_t) r] == 0)
        return false;

    // Only a collector of this row's own: the shared frame of zeros is never written to.
    auto* channel = rows[(size_t) r].getChannel (c);
    if (channel == nullptr || channel->pending == nullptr || isSilence (r, channel->pending))
        return false;

    WindowSamples samples;
    if (! readWindow (r, c, window, samples))
        return false;

    transformer().computeMagnitudesAdding (samples.older, samples.olderCount, samples.newer, channel->pending);
    ++transformCount;
    ++channel->pendingCount;
    closeStep (r, c);
    return true;
}

float* LoudnessHistory::replaceableRecord (int32_t r, int32_t c) noexcept
{
    if (decimation != 1 || histogramHold || historyBlocks <= 0 || c < 0 || c >= (int32_t) frameTotals.size())
        return nullptr;

    auto* channel = rows[(size_t) r].getChannel (c);
    if (channel == nullptr || channel->pending != nullptr || (int32_t) channel->entries.size() != historyBlocks
        || channel->sum.data() == nullptr)
        return nullptr;

    // The leaving record must be one of this row's own: an empty record or the shared frame of
    // zeros has no storage to reuse.
    auto* leaving = channel->entries.front().frame;
    return leaving == nullptr || isSilence (r, leaving) ? nullptr : leaving;
}

void LoudnessHistory::pushReplacedRecord (int32_t r, int32_t c) noexcept
{
    auto& row = rows[(size_t) r];
    auto* channel = row.getChannel (c);
    const auto leaving = channel->entries.front();
    channel->entries.pop_front();

    auto& total = frameTotals[(size_t) c][(size_t) r];
    total -= (float) leaving.blockCount;
    row.pushFrame (c, leaving.frame, 1);
    total += 1.0f;
    updatePeak (c, rowOf (r));
}

bool LoudnessHistory::replaceOldestRecord (int32_t r, int32_t c, PluginWindowPool::WindowId window) noexcept
{
    auto* leaving = window >= 0 ? replaceableRecord (r, c) : nullptr;
    WindowSamples samples;
    if (leaving == nullptr || ! readWindow (r, c, window, samples))
        return false;

    auto* channel = rows[(size_t) r].getChannel (c);
    channel->sumSettled = false;
    transformer().computeMagnitudesReplacing (samples.older, samples.olderCount, samples.newer, leaving, channel->sum.data());
    ++transformCount;
    pushReplacedRecord (r, c);
    return true;
}

bool LoudnessHistory::replaceOldestRecordWith (int32_t r, int32_t c, const float* spectrum) noexcept
{
    auto* leaving = replaceableRecord (r, c);
    if (leaving == nullptr || leaving == spectrum)
        return false;

    // The same step as the transform's own, from a spectrum already made: the spectrum enters the
    // sum, the leaving one leaves it, and the spectrum takes its place.
    auto& row = rows[(size_t) r];
    row.getChannel (c)->sumSettled = false;
    replaceSpectrumInSum (row.getFft(), row.getChannel (c)->sum.data(), leaving, spectrum);
    pushReplacedRecord (r, c);
    return true;
}

void LoudnessHistory::returnRecord (int32_t row, int32_t channel, float* record) noexcept
{
    if (auto* records = getRecords (row))
        records->release (channel, record);
}

//==============================================================================
void LoudnessHistory::addSpectrum (int32_t c, SpectrumRow which, float* frame, bool direct) noexcept
{
    jassert (isRowChannel (which, c, channelCount));
    if (direct)
    {
        addSpectrumSum (c, which, frame, 1);
        return;
    }

    const auto r = (int32_t) which;
    auto* row = (r >= 0 && r < MEASUREMENT_COUNT) ? &rows[(size_t) r] : nullptr;
    auto* channel = row != nullptr ? row->getChannel (c) : nullptr;

    if (channel == nullptr || c >= (int32_t) frameTotals.size() || c >= (int32_t) decimationPhases.size())
    {
        returnRecord (r, c, frame);
        return;
    }

    const auto bins = row->getBinCount();
    const auto first = decimationPhases[(size_t) c][(size_t) r] == 0;

    // The first frame that arrives in a cycle becomes its collector; later ones are summed
    // into it and go back to the stock. Only blocks that brought a spectrum are counted.
    if (first || channel->pending == nullptr)
    {
        if (first && channel->pending != nullptr)
            returnRecord (r, c, channel->pending);
        channel->pending = frame;
        channel->pendingCount = frame != nullptr ? 1 : 0;
    }
    else if (frame != nullptr)
    {
        // The shared frame of zeros is never written to: zeros added change nothing, and a
        // collector of zeros is replaced by the spectrum added to it.
        if (isSilence (r, channel->pending))
            std::swap (channel->pending, frame);
        else if (bins > 0 && ! isSilence (r, frame))
            juce::FloatVectorOperations::add (channel->pending, frame, bins);
        ++channel->pendingCount;
        returnRecord (r, c, frame);
    }

    closeStep (r, c);
}

void LoudnessHistory::closeStep (int32_t r, int32_t c) noexcept
{
    auto* row = &rows[(size_t) r];
    auto* channel = row->getChannel (c);
    const auto bins = row->getBinCount();
    auto* sum = channel->sum.data();
    auto& total = frameTotals[(size_t) c][(size_t) r];
    auto& phase = decimationPhases[(size_t) c][(size_t) r];
    const auto last = phase >= decimation - 1;

    float* recordFrame = nullptr;
    int32_t recordBlocks = 0;

    if (last)
    {
        recordFrame = channel->pending;
        recordBlocks = channel->pendingCount;
        channel->pending = nullptr;
        channel->pendingCount = 0;
    }

    if ((int32_t) channel->entries.size() == historyBlocks && historyBlocks > 0)
    {
        // A full ring, the steady state: the new record's spectrum enters the sum and the oldest
        // record's leaves it in one pass over the sum.
        const auto leaving = channel->entries.front();
        channel->entries.pop_front();
        const auto subtract = leaving.frame != nullptr && ! histogramHold;

        const auto* added = isSilence (r, recordFrame) ? nullptr : recordFrame;
        const auto* removed = subtract ? leaving.frame : nullptr;
        if (added == nullptr && isSilence (r, removed))
        {
            // Silence in and silence out (a switched-off sidechain): only the floor acts, and not
            // even that once the sum has settled.
            if (! channel->sumSettled)
                channel->sumSettled = settleSpectrumSum (row->getFft(), sum);
        }
        else if (added != nullptr || removed != nullptr)
        {
            channel->sumSettled = false;
            addThenSubtractSpectrumWithFloor (row->getFft(), sum, added, removed);
        }
        if (subtract)
            total -= (float) leaving.blockCount;
        returnRecord (r, c, leaving.frame);
    }
    else
    {
        if (recordFrame != nullptr && sum != nullptr && bins > 0 && ! isSilence (r, recordFrame))
        {
            channel->sumSettled = false;
            juce::FloatVectorOperations::add (sum, recordFrame, bins);
        }

        while (! channel->entries.empty() && (int32_t) channel->entries.size() >= historyBlocks)
            expireOldest (r, c, ! histogramHold);
    }

    if (recordFrame != nullptr)
    {
        row->pushFrame (c, recordFrame, recordBlocks);
        total += (float) recordBlocks;
    }
    else
    {
        row->pushFrame (c, nullptr, 0);
    }

    phase = last ? 0 : phase + 1;
    updatePeak (c, rowOf (r));
}

void LoudnessHistory::addSpectrumSum (int32_t c, SpectrumRow which, const float* spectra, int32_t count) noexcept
{
    addAnalysedSpectra (c, which, spectra, (float) count, nullptr);
    updatePeak (c, which);
}

void LoudnessHistory::addSpectra (int32_t c, SpectrumRow which, const float* const* spectra, int32_t count) noexcept
{
    jassert (isRowChannel (which, c, channelCount));
    const auto r = (int32_t) which;
    auto* row = (r >= 0 && r < MEASUREMENT_COUNT) ? &rows[(size_t) r] : nullptr;
    auto* channel = row != nullptr ? row->getChannel (c) : nullptr;
    if (channel == nullptr || c >= (int32_t) frameTotals.size() || spectra == nullptr)
        return;

    const auto bins = row->getBinCount();
    auto* sum = channel->sum.data();
    for (int32_t k = 0; k < count; ++k)
    {
        if (spectra[k] != nullptr && sum != nullptr && bins > 0)
        {
            channel->sumSettled = false;
            juce::FloatVectorOperations::add (sum, spectra[k], bins);
        }
        frameTotals[(size_t) c][(size_t) r] += 1.0f;
        updatePeak (c, which);
    }
}

void LoudnessHistory::addAnalysedSpectra (int32_t c, SpectrumRow which, const float* spectra, float total, const float* peak) noexcept
{
    jassert (isRowChannel (which, c, channelCount));
    const auto r = (int32_t) which;
    auto* row = (r >= 0 && r < MEASUREMENT_COUNT) ? &rows[(size_t) r] : nullptr;
    auto* channel = row != nullptr ? row->getChannel (c) : nullptr;
    if (channel == nullptr || c >= (int32_t) frameTotals.size())
        return;

    const auto bins = row->getBinCount();
    if (auto* sum = channel->sum.data(); spectra != nullptr && total > 0.0f && sum != nullptr && bins > 0)
    {
        channel->sumSettled = false;
        juce::FloatVectorOperations::add (sum, spectra, bins);
        frameTotals[(size_t) c][(size_t) r] += total;
    }
    if (showSpectrumPeak && peak != nullptr)
        row->updatePeak (1.0f, c, peak);
}

void LoudnessHistory::updatePeak (int32_t c, SpectrumRow which) noexcept
{
    const auto r = (int32_t) which;
    if (! showSpectrumPeak || r < 0 || r >= MEASUREMENT_COUNT || c < 0 || c >= (int32_t) frameTotals.size())
        return;

    auto& row = rows[(size_t) r];
    const auto divisor = std::max (frameTotals[(size_t) c][(size_t) r], 1.0f);
    row.updatePeak (divisor, c, row.getSum (c));
}

void LoudnessHistory::resetSpectrumPeaks() noexcept
{
    for (auto& row : rows)
        row.resetPeaks();
    extraRow.clear();
}
