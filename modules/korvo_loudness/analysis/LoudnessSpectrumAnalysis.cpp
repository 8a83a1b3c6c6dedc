#include "analysis/LoudnessSpectrumAnalysis.h"

#include "engine/Loudness.h"
#include "dsp/PluginFft.h"
#include "dsp/PluginWindowPool.h"
#include "util/PluginWorkerGroup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
    // About 0.15 s of a file at 48 kHz with 512-sample blocks: progress stays smooth.
    constexpr int32_t spectraPerBatch = 16;
    // What one worker's batch of spectra may take: fewer spectra per batch for large transforms
    // and many channels.
    constexpr size_t batchBytes = 4u << 20;

    int64_t roundUpToBlocks (int64_t samples, int64_t block) noexcept
    {
        return (samples + block - 1) / block * block;
    }

    /** About 30 seconds of the file in whole blocks. */
    int64_t jobLengthFor (int32_t block, double sampleRate) noexcept
    {
        const auto b = (int64_t) std::max (1, block);
        const auto thirtySeconds = sampleRate > 0.0 && std::isfinite (sampleRate) ? (int64_t) (sampleRate * 30.0) : 0;
        return std::max (b, roundUpToBlocks (thirtySeconds, b));
    }
} // namespace

LoudnessSpectrumAnalysis::Settings LoudnessSpectrumAnalysis::Settings::of (const Loudness& engine)
{
    Settings s;
    s.blockSize = std::max (1, engine.getBlockSizeSamples());
    s.fftSize = engine.getFftSize();
    s.windowType = engine.getInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE);
    s.kaiserBeta = engine.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA);
    s.channelCount = std::max (0, engine.getInputChannelCount());
    s.sampleRate = engine.getSampleRate();
    s.showSpectrumPeak = engine.getShowSpectrumPeak();
    return s;
}

LoudnessSpectrumAnalysis::Settings LoudnessSpectrumAnalysis::Settings::forFile (const Loudness& engine, int32_t channels, double rate)
{
    // The engine keeps its rate as a float.
    const auto engineRate = std::max (1.0f, (float) rate);

    Settings s;
    s.blockSize = std::max (1, engine.blockSizeSamplesAt (engineRate));
    s.fftSize = engine.getFftSize();
    s.windowType = engine.getInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE);
    s.kaiserBeta = engine.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA);
    s.channelCount = std::max (0, channels);
    s.sampleRate = engineRate;
    s.showSpectrumPeak = engine.getShowSpectrumPeak();
    return s;
}

bool LoudnessSpectrumAnalysis::Settings::operator== (const Settings& o) const noexcept
{
    return blockSize == o.blockSize && fftSize == o.fftSize && windowType == o.windowType && kaiserBeta == o.kaiserBeta
        && channelCount == o.channelCount && sampleRate == o.sampleRate && showSpectrumPeak == o.showSpectrumPeak;
}

//==============================================================================
LoudnessSpectrumAnalysis::Spectra::Spectra (const Settings& s)
    : settings (s),
      bins (std::max (0, s.fftSize) / 2 + 1),
      channels ((size_t) std::max (0, s.channelCount))
{
    for (auto& channel : channels)
    {
        channel.sum.assign ((size_t) bins, 0.0f);
        if (settings.showSpectrumPeak)
            channel.peak.assign ((size_t) bins, -std::numeric_limits<float>::infinity());
    }
}

float LoudnessSpectrumAnalysis::Spectra::getFrameTotal (int32_t channel) const noexcept
{
    return channel >= 0 && channel < (int32_t) channels.size() ? channels[(size_t) channel].total : 0.0f;
}

void LoudnessSpectrumAnalysis::Spectra::addSum (int32_t c, const float* sum, int32_t count) noexcept
{
    // As the history adds a batch's sum: the peak hold is not shown, or the pass would add each.
    auto& channel = channels[(size_t) c];
    juce::FloatVectorOperations::add (channel.sum.data(), sum, bins);
    channel.total += (float) count;
}

void LoudnessSpectrumAnalysis::Spectra::addEach (int32_t c, const float* const* spectra, int32_t count) noexcept
{
    // As the history adds them: silence counts without adding, the peak follows every block.
    auto& channel = channels[(size_t) c];
    for (int32_t k = 0; k < count; ++k)
    {
        if (spectra[k] != nullptr)
            juce::FloatVectorOperations::add (channel.sum.data(), spectra[k], bins);
        channel.total += 1.0f;
        if (! channel.peak.empty())
            SpectrumAccumulator::raisePeak (channel.peak.data(), channel.sum.data(), std::max (channel.total, 1.0f), bins);
    }
}

bool LoudnessSpectrumAnalysis::Spectra::addToEngine (Loudness& engine) const
{
    if (Settings::of (engine) != settings)
        return false;

    const std::lock_guard timelineLock (engine.getTimelineMutex());
    const std::lock_guard historyLock (engine.getHistoryMutex());
    auto& history = engine.getHistory();
    const auto* row = history.getRow (MEASUREMENT_SOURCE);
    if (row == nullptr || row->getBinCount() != bins || history.getChannelCount() != (int32_t) channels.size()
        || history.getShowSpectrumPeak() != settings.showSpectrumPeak)
        return false;

    for (int32_t c = 0; c < (int32_t) channels.size(); ++c)
    {
        const auto& channel = channels[(size_t) c];
        history.addAnalysedSpectra (c, SpectrumRow::SOURCE, channel.sum.data(), channel.total,
                                    channel.peak.empty() ? nullptr : channel.peak.data());
    }
    return true;
}

//==============================================================================
LoudnessSpectrumAnalysis::LoudnessSpectrumAnalysis (Loudness* e, Spectra* into, const Settings& settings, const LoudnessAudioData& data, int workers)
    : engine (e),
      target (into),
      audio (data),
      workerCount (workers > 0 ? workers : (int) std::max (1u, std::thread::hardware_concurrency()))
{
    blockSize = std::max (1, settings.blockSize);
    fftSize = settings.fftSize;
    windowType = settings.windowType;
    kaiserBeta = settings.kaiserBeta;
    channels = std::max (0, settings.channelCount);
    sampleRate = settings.sampleRate;
    preRoll = preRollFor (blockSize, fftSize);
    historyGeneration = engine != nullptr ? engine->getHistoryGeneration() : 0;
    jobLength = jobLengthFor (blockSize, sampleRate);

    const auto length = std::max<int64_t> (0, audio.length);
    segments.push_back ({ 0, length, { audio.channels, audio.channels + (audio.channels != nullptr ? std::max (0, audio.channelCount) : 0) } });
    readable.store (length);

    for (const auto& job : makeJobs (length, blockSize, sampleRate))
    {
        jobs.push_back (job);
        totalWork += job.end - job.start;
    }
    pieces.store ((int32_t) jobs.size());
}

LoudnessSpectrumAnalysis::LoudnessSpectrumAnalysis (Loudness& e, const LoudnessAudioData& data, int workers)
    : LoudnessSpectrumAnalysis (&e, nullptr, Settings::of (e), data, workers)
{
}

namespace
{
    /** Workers for a file that arrives: one core is left to the decoding, which the pass waits for. */
    int arrivingWorkers (int workers) noexcept
    {
        return workers > 0 ? workers : (int) std::max (1u, std::thread::hardware_concurrency() - 1);
    }
} // namespace

LoudnessSpectrumAnalysis::LoudnessSpectrumAnalysis (Spectra& into, ArrivingAudio file, int workers)
    : LoudnessSpectrumAnalysis (nullptr, &into, into.getSettings(), LoudnessAudioData { nullptr, file.channelCount, 0 }, arrivingWorkers (workers))
{
    // No jobs until their samples arrive.
    arriving = true;
    jobs.clear();
    segments.clear();
    totalWork.store (0);
    pieces.store (0);
    allArrived.store (false);
}

std::vector<LoudnessSpectrumAnalysis::Job> LoudnessSpectrumAnalysis::makeJobs (int64_t length, int32_t block, double sampleRate)
{
    const auto b = (int64_t) std::max (1, block);
    const auto total = std::max (b, roundUpToBlocks (std::max<int64_t> (0, length), b));
    const auto jobLength = jobLengthFor (block, sampleRate);

    std::vector<Job> result;
    for (int64_t start = 0; start < total; start += jobLength)
        result.push_back ({ start, std::min (start + jobLength, total) });
    return result;
}

int64_t LoudnessSpectrumAnalysis::preRollFor (int32_t block, int32_t fft) noexcept
{
    const auto b = (int64_t) std::max (1, block);
    return roundUpToBlocks (b + std::max (0, fft), b);
}

//==============================================================================
void LoudnessSpectrumAnalysis::addSegment (const float* const* data, int64_t start, int64_t count)
{
    Segment segment { start, start + count, { data, data + std::max (0, audio.channelCount) } };

    const std::lock_guard lock (segmentMutex);
    segments.push_back (std::move (segment));
}

void LoudnessSpectrumAnalysis::samplesArrived (int64_t samples)
{
    readable.store (samples);
    if (samples / jobLength * jobLength <= queuedEnd.load())
        return;   // no new job yet: nothing to wake the workers for
    {
        const std::lock_guard lock (jobMutex);
        queueJobsUpTo (samples / jobLength * jobLength);
    }
    jobsAvailable.notify_all();
}

void LoudnessSpectrumAnalysis::arrivalEnded (int64_t length)
{
    {
        const std::lock_guard lock (jobMutex);
        if (length >= 0)
        {
            readable.store (length);
            queueJobsUpTo (std::max<int64_t> (blockSize, roundUpToBlocks (length, blockSize)));
        }
        else
        {
            cancelled.store (true);
        }
        allArrived.store (true);
    }
    jobsAvailable.notify_all();
}

void LoudnessSpectrumAnalysis::queueJobsUpTo (int64_t end)
{
    // Cut as makeJobs cuts the file: from the start in jobs of jobLength, the last one shorter.
    while (queuedEnd.load() < end)
    {
        const Job job { queuedEnd.load(), std::min (queuedEnd.load() + jobLength, end) };
        jobs.push_back (job);
        totalWork += job.end - job.start;
        pieces.fetch_add (1);
        queuedEnd.store (job.end);
    }
}

bool LoudnessSpectrumAnalysis::findSegment (int64_t f, Segment& segment)
{
    const std::lock_guard lock (segmentMutex);
    const auto found = std::upper_bound (segments.begin(), segments.end(), f, [] (int64_t sample, const Segment& s) { return sample < s.end; });
    if (found == segments.end() || f < found->start)
        return false;
    segment = *found;
    return true;
}

//==============================================================================
bool LoudnessSpectrumAnalysis::run (const Progress& progress)
{
    if (engine != nullptr)
        engine->setAnalyzing();

    running = std::make_unique<RunningPiece[]> ((size_t) workerCount);

    // Kept threads: a fresh process would otherwise spend milliseconds making each. A worker
    // that cannot be had leaves its jobs to the others (or, with none, to this thread).
    PluginWorkerGroup workers;
    int started = 0;
    for (int i = 0; i < workerCount; ++i)
        if (workers.start ([this, i] { workerLoop (running[(size_t) i]); }))
            ++started;
    if (started == 0)
        workerLoop (running[0]);

    // The pass ends when every piece has stopped, early stops included, or when it is
    // cancelled: a piece that stops early never brings the done counter to the total.
    // A pass whose samples still arrive also waits for the rest of them, unless it has already
    // failed: then the rest is not worth waiting for.
    const auto allStopped = [this]
    {
        return (allArrived.load() && finishedPieces.load() >= pieces.load()) || (arriving && (cancelled.load() || cutShort.load()));
    };
    bool cancelledByCaller = false;
    while (! allStopped())
    {
        {
            std::unique_lock lock (jobMutex);
            jobsAvailable.wait_for (lock, std::chrono::milliseconds (10), allStopped);
        }

        const auto work = totalWork.load();
        if (progress && ! progress (work > 0 ? (float) ((double) done.load() / (double) work) : 0.0f))
        {
            cancelledByCaller = true;
            cancel();
            break;
        }
    }

    {
        const std::lock_guard lock (jobMutex);
        stopWorkers = true;
    }
    jobsAvailable.notify_all();

    workers.wait();

    return ! cancelledByCaller && ! cancelled.load() && ! cutShort.load() && allStopped();
}

namespace
{
    // A running piece's next block and end block, relative to its start, in one word: the worker
    // claims its blocks and a helper shortens the piece with compare-and-swap, so no block is
    // analysed twice or left out.
    constexpr uint64_t packBlocks (uint64_t next, uint64_t end) noexcept { return (next << 32) | end; }
    constexpr int64_t nextBlock (uint64_t blocks) noexcept { return (int64_t) (blocks >> 32); }
    constexpr int64_t endBlock (uint64_t blocks) noexcept { return (int64_t) (blocks & 0xffffffffu); }

    bool claimNextBlock (std::atomic<uint64_t>& blocks) noexcept
    {
        auto current = blocks.load();
        while (nextBlock (current) < endBlock (current))
            if (blocks.compare_exchange_weak (current, packBlocks ((uint64_t) nextBlock (current) + 1, (uint64_t) endBlock (current))))
                return true;
        return false;
    }
} // namespace

bool LoudnessSpectrumAnalysis::takeHalfOfARunningPiece (Job& job)
{
    // Splitting costs the new piece a pre-roll: only a long enough rest is worth it.
    const auto minimum = std::max<int64_t> (32, 4 * preRoll / blockSize);

    for (;;)
    {
        RunningPiece* longest = nullptr;
        int64_t longestRest = 0;
        for (int i = 0; i < workerCount; ++i)
        {
            const auto blocks = running[(size_t) i].blocks.load();
            if (const auto rest = endBlock (blocks) - nextBlock (blocks); rest > longestRest)
            {
                longest = &running[(size_t) i];
                longestRest = rest;
            }
        }

        if (longest == nullptr || longestRest < 2 * minimum)
            return false;

        auto blocks = longest->blocks.load();
        const auto next = nextBlock (blocks), end = endBlock (blocks);
        if (end - next < 2 * minimum)
            continue;

        const auto middle = next + (end - next) / 2;
        if (longest->blocks.compare_exchange_strong (blocks, packBlocks ((uint64_t) next, (uint64_t) middle)))
        {
            job = { longest->start + middle * blockSize, longest->start + end * blockSize };
            return true;
        }
    }
}

void LoudnessSpectrumAnalysis::workerLoop (RunningPiece& piece)
{
    // A worker that finds the queue empty takes the second half of the longest piece still
    // running, so the last jobs do not leave workers idle; when nothing is worth splitting it is
    // done, or, while the file still arrives, waits for the next job.
    while (! cancelled.load())
    {
        Job job;
        {
            std::unique_lock lock (jobMutex);
            if (stopWorkers)
                return;

            if (! jobs.empty())
            {
                job = jobs.front();
                jobs.pop_front();
            }
            else if (takeHalfOfARunningPiece (job))
            {
                pieces.fetch_add (1);
            }
            else if (! allArrived.load())
            {
                // Woken by a new job: another worker may take it, and this one its half.
                const auto seen = pieces.load();
                jobsAvailable.wait (lock, [this, seen] { return stopWorkers || pieces.load() != seen || allArrived.load() || cancelled.load(); });
                continue;
            }
            else
            {
                return;
            }

            piece.start = job.start;
            piece.blocks.store (packBlocks (0, (uint64_t) ((job.end - job.start) / blockSize)));
        }

        if (! analyzePiece (&piece, job.start, job.end))
            cutShort.store (true);
        piece.blocks.store (0);

        {
            // Counted under the lock, so the waiting caller cannot miss the last one.
            const std::lock_guard lock (jobMutex);
            finishedPieces.fetch_add (1);
        }
        jobsAvailable.notify_all();
    }
}

bool LoudnessSpectrumAnalysis::analyzeSpectrumRange (int64_t start, int64_t end)
{
    return analyzePiece (nullptr, start, end);
}

bool LoudnessSpectrumAnalysis::analyzePiece (RunningPiece* piece, int64_t start, int64_t end)
{
    const juce::ScopedNoDenormals noDenormals;

    if (channels <= 0)
        return true;

    PluginFft fft;
    PluginWindowPool pool;
    if (! fft.setup (kaiserBeta, fftSize, windowType))
        return false;
    pool.configure (fftSize, blockSize, channels);

    // Each worker keeps a batch of spectra and adds it to the history under its lock in one go:
    // holding the shared lock for every block would keep the other workers waiting. While the
    // peak hold is shown, the batch keeps every spectrum and they are added one by one in block
    // order, so that the peak hold follows the average after each block; otherwise the batch is
    // one running sum per channel.
    const auto bins = (size_t) fft.getBinCount();
    const auto batchSize = (int32_t) std::clamp<size_t> (batchBytes / (bins * (size_t) channels * sizeof (float)), 1, spectraPerBatch);
    std::vector<std::vector<float>> sums ((size_t) channels, std::vector<float> (bins, 0.0f));
    std::vector<std::vector<float>> spectra;
    std::vector<std::vector<const float*>> pointers ((size_t) channels, std::vector<const float*> ((size_t) batchSize, nullptr));
    bool eachSpectrum = false;
    int32_t batched = 0;

    // Outside the history lock: the spectra's memory is made when first needed.
    const auto keepEachSpectrum = [&] (bool keep)
    {
        eachSpectrum = keep;
        if (keep && spectra.empty())
            spectra.assign ((size_t) channels, std::vector<float> (bins * (size_t) batchSize, 0.0f));
    };

    if (engine != nullptr)
    {
        const std::lock_guard historyLock (engine->getHistoryMutex());
        eachSpectrum = engine->getHistory().getShowSpectrumPeak();
    }
    else
    {
        eachSpectrum = target->getSettings().showSpectrumPeak;
    }
    keepEachSpectrum (eachSpectrum);
    if (target != nullptr && (int32_t) bins != target->bins)
        return false;

    // A file analysed apart goes to its own spectra, under their lock.
    const auto addToTarget = [&]
    {
        const std::lock_guard targetLock (target->lock);
        for (int32_t c = 0; c < channels; ++c)
        {
            if (eachSpectrum)
                target->addEach (c, pointers[(size_t) c].data(), batched);
            else
                target->addSum (c, sums[(size_t) c].data(), batched);
        }
        done.fetch_add (batched * (int64_t) blockSize);
        return eachSpectrum;
    };

    const auto addBatch = [&]
    {
        if (batched == 0)
            return true;

        bool peakShown = false;
        if (engine == nullptr)
        {
            peakShown = addToTarget();
        }
        else
        {
            auto& history = engine->getHistory();
            const std::lock_guard timelineLock (engine->getTimelineMutex());
            const std::lock_guard historyLock (engine->getHistoryMutex());

            // A rebuild has cleared what the pass added so far, and one for another FFT size or
            // channel count would make the spectra the wrong length for the row: the pass ends.
            const auto* row = history.getRow (MEASUREMENT_SOURCE);
            if (engine->getHistoryGeneration() != historyGeneration || row == nullptr
                || row->getFftSize() != fftSize || history.getChannelCount() != channels)
                return false;

            for (int32_t c = 0; c < channels; ++c)
            {
                if (eachSpectrum)
                    history.addSpectra (c, SpectrumRow::SOURCE, pointers[(size_t) c].data(), batched);
                else
                    history.addSpectrumSum (c, SpectrumRow::SOURCE, sums[(size_t) c].data(), batched);
            }
            done.fetch_add (batched * (int64_t) blockSize);
            peakShown = history.getShowSpectrumPeak();
        }

        if (! eachSpectrum)
            for (auto& sum : sums)
                std::fill (sum.begin(), sum.end(), 0.0f);
        batched = 0;
        keepEachSpectrum (peakShown);
        return true;
    };

    Segment segment;
    for (auto f = std::max<int64_t> (0, start - preRoll); f < end; f += blockSize)
    {
        if (engine != nullptr && engine->getOptimizationState() != LoudnessOptimizationState::OPTIMIZATION_ANALYZING)
            return false;

        // Blocks never straddle segments; an incomplete last block reads as silence.
        const auto whole = f + blockSize <= readable.load();
        if (whole && (f < segment.start || f + blockSize > segment.end) && (! findSegment (f, segment) || f + blockSize > segment.end))
            return false;

        for (int32_t c = 0; c < channels; ++c)
        {
            // Channels the file lacks read as silence too.
            if (whole && (size_t) c < segment.channels.size() && segment.channels[(size_t) c] != nullptr)
                pool.pushSamples (c, segment.channels[(size_t) c] + (f - segment.start), blockSize);
            else
                pool.pushSamples (c, static_cast<const float*> (nullptr), 0);
        }

        if (f < start)
            continue;
        if (cancelled.load())
            return false;
        if (piece != nullptr && ! claimNextBlock (piece->blocks))
            break;   // another worker took the rest

        for (int32_t c = 0; c < channels; ++c)
        {
            // Silence adds nothing (a null spectrum); a window the pool cannot give means its
            // memory could not be had, and the pass cannot be whole.
            auto& pointer = pointers[(size_t) c][(size_t) batched];
            pointer = nullptr;
            const auto window = pool.takeWindow (c);
            if (window == PluginWindowPool::SILENT_WINDOW)
                continue;
            const float* older = nullptr;
            const float* newer = nullptr;
            int32_t olderCount = 0;
            if (! pool.readWindow (c, window, older, olderCount, newer))
                return false;

            if (eachSpectrum)
            {
                auto* spectrum = spectra[(size_t) c].data() + (size_t) batched * bins;
                fft.computeMagnitudes (older, olderCount, newer, spectrum);
                pointer = spectrum;
            }
            else
            {
                // The magnitudes go straight from the ring into the channel's sum.
                fft.computeMagnitudesAdding (older, olderCount, newer, sums[(size_t) c].data());
            }
        }

        if (++batched == batchSize && ! addBatch())
            return false;
    }

    return addBatch();
}

//==============================================================================
// The engine's entry point into the offline pass lives here, beside the pass, so that the engine
// needs nothing of this folder.

bool Loudness::analyzeSpectrum (const LoudnessAudioData& audio, std::function<bool (float)> progress, int workers)
{
    LoudnessSpectrumAnalysis pass (*this, audio, workers);
    return pass.run (progress);
}
