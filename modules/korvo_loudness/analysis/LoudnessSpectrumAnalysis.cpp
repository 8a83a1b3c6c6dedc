#include "analysis/LoudnessSpectrumAnalysis.h"

#include "engine/Loudness.h"
#include "dsp/PluginFft.h"
#include "dsp/PluginWindowPool.h"
#include "util/PluginWorkerGroup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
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
} // namespace

LoudnessSpectrumAnalysis::LoudnessSpectrumAnalysis (Loudness& e, const LoudnessAudioData& data, int workers)
    : engine (e),
      audio (data),
      workerCount (workers > 0 ? workers : (int) std::max (1u, std::thread::hardware_concurrency()))
{
    blockSize = std::max (1, engine.getBlockSizeSamples());
    fftSize = engine.getFftSize();
    windowType = engine.getInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE);
    kaiserBeta = engine.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA);
    channels = std::max (0, engine.getInputChannelCount());
    preRoll = preRollFor (blockSize, fftSize);
    historyGeneration = engine.getHistoryGeneration();

    for (const auto& job : makeJobs (std::max<int64_t> (0, audio.length), blockSize, engine.getSampleRate()))
    {
        jobs.push_back (job);
        totalWork += job.end - job.start;
    }
}

std::vector<LoudnessSpectrumAnalysis::Job> LoudnessSpectrumAnalysis::makeJobs (int64_t length, int32_t block, double sampleRate)
{
    const auto b = (int64_t) std::max (1, block);
    const auto total = std::max (b, roundUpToBlocks (std::max<int64_t> (0, length), b));
    const auto thirtySeconds = sampleRate > 0.0 && std::isfinite (sampleRate) ? (int64_t) (sampleRate * 30.0) : 0;
    const auto jobLength = std::max (b, roundUpToBlocks (thirtySeconds, b));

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
bool LoudnessSpectrumAnalysis::run (const Progress& progress)
{
    engine.setAnalyzing();

    pieces.store ((int32_t) jobs.size());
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
    const auto allStopped = [this] { return finishedPieces.load() >= pieces.load(); };
    bool cancelledByCaller = false;
    while (! allStopped())
    {
        {
            std::unique_lock lock (jobMutex);
            jobsAvailable.wait_for (lock, std::chrono::milliseconds (10), allStopped);
        }

        if (progress && totalWork > 0 && ! progress ((float) ((double) done.load() / (double) totalWork)))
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
    // Every job is queued before the workers start. A worker that finds the queue empty takes
    // the second half of the longest piece still running, so the last jobs do not leave
    // workers idle; when nothing is worth splitting it is done.
    while (! cancelled.load())
    {
        Job job;
        {
            const std::lock_guard lock (jobMutex);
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
    auto& history = engine.getHistory();

    // Outside the history lock: the spectra's memory is made when first needed.
    const auto keepEachSpectrum = [&] (bool keep)
    {
        eachSpectrum = keep;
        if (keep && spectra.empty())
            spectra.assign ((size_t) channels, std::vector<float> (bins * (size_t) batchSize, 0.0f));
    };

    {
        const std::lock_guard historyLock (engine.getHistoryMutex());
        eachSpectrum = history.getShowSpectrumPeak();
    }
    keepEachSpectrum (eachSpectrum);

    const auto addBatch = [&]
    {
        if (batched == 0)
            return true;

        bool peakShown = false;
        {
            const std::lock_guard timelineLock (engine.getTimelineMutex());
            const std::lock_guard historyLock (engine.getHistoryMutex());

            // A rebuild has cleared what the pass added so far, and one for another FFT size or
            // channel count would make the spectra the wrong length for the row: the pass ends.
            const auto* row = history.getRow (MEASUREMENT_SOURCE);
            if (engine.getHistoryGeneration() != historyGeneration || row == nullptr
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

    for (auto f = std::max<int64_t> (0, start - preRoll); f < end; f += blockSize)
    {
        if (engine.getOptimizationState() != LoudnessOptimizationState::OPTIMIZATION_ANALYZING)
            return false;

        for (int32_t c = 0; c < channels; ++c)
        {
            // An incomplete last block and channels the file lacks read as silence.
            if (c < audio.channelCount && audio.channels[c] != nullptr && f + blockSize <= audio.length)
                pool.pushSamples (c, audio.channels[c] + f, blockSize);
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
