#include "analysis/LoudnessSpectrumAnalysis.h"

#include "engine/Loudness.h"
#include "dsp/PluginFft.h"
#include "dsp/PluginWindowPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
    // About 0.15 s of a file at 48 kHz with 512-sample blocks: progress stays smooth.
    constexpr int32_t spectraPerBatch = 16;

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

    std::vector<std::thread> workers;
    const auto jobCount = (int32_t) jobs.size();
    for (int i = 0; i < std::min (workerCount, jobCount); ++i)
        workers.emplace_back ([this] { workerLoop(); });
    jobsAvailable.notify_all();

    // The pass ends when every job has stopped, early stops included, or when it is cancelled:
    // a job that stops early never brings the done counter to the total.
    bool cancelledByCaller = false;
    while (finishedJobs.load() < jobCount)
    {
        {
            std::unique_lock lock (jobMutex);
            jobsAvailable.wait_for (lock, std::chrono::milliseconds (10),
                                    [&] { return finishedJobs.load() >= jobCount; });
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

    for (auto& worker : workers)
        worker.join();

    return ! cancelledByCaller && ! cancelled.load() && ! cutShort.load() && finishedJobs.load() >= jobCount;
}

void LoudnessSpectrumAnalysis::workerLoop()
{
    while (! cancelled.load())
    {
        Job job;
        {
            std::unique_lock lock (jobMutex);
            jobsAvailable.wait (lock, [this] { return ! jobs.empty() || stopWorkers; });
            if (jobs.empty())
                return;
            job = jobs.front();
            jobs.pop_front();
        }

        if (! analyzeSpectrumRange (job.start, job.end))
            cutShort.store (true);

        {
            // Counted under the lock, so the waiting caller cannot miss the last one.
            const std::lock_guard lock (jobMutex);
            finishedJobs.fetch_add (1);
        }
        jobsAvailable.notify_all();
    }
}

bool LoudnessSpectrumAnalysis::analyzeSpectrumRange (int64_t start, int64_t end)
{
    const juce::ScopedNoDenormals noDenormals;

    if (channels <= 0)
        return true;

    PluginFft fft;
    PluginWindowPool pool;
    if (! fft.setup (kaiserBeta, fftSize, windowType))
        return false;
    pool.configure (fftSize, blockSize, 1, channels);

    // Each worker sums its spectra by itself and adds a batch to the history under its lock in
    // one go: holding the shared lock for every block would keep the other workers waiting.
    const auto bins = (size_t) fft.getBinCount();
    std::vector<std::vector<float>> sums ((size_t) channels, std::vector<float> (bins, 0.0f));
    int32_t batched = 0;
    auto& history = engine.getHistory();

    const auto addBatch = [&]
    {
        if (batched == 0)
            return true;

        const std::lock_guard timelineLock (engine.getTimelineMutex());
        const std::lock_guard historyLock (engine.getHistoryMutex());

        // A rebuild has cleared what the pass added so far, and one for another FFT size or
        // channel count would make the spectra the wrong length for the row: the pass ends.
        const auto* row = history.getRow (MEASUREMENT_SOURCE);
        if (engine.getHistoryGeneration() != historyGeneration || row == nullptr
            || row->getFftSize() != fftSize || history.getChannelCount() != channels)
            return false;

        for (int32_t c = 0; c < channels; ++c)
            history.addSpectrumSum (c, MEASUREMENT_SOURCE, sums[(size_t) c].data(), batched);
        done.fetch_add (batched * (int64_t) blockSize);

        for (auto& sum : sums)
            std::fill (sum.begin(), sum.end(), 0.0f);
        batched = 0;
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

        for (int32_t c = 0; c < channels; ++c)
        {
            auto* frame = pool.takeFrame (c);
            if (frame == nullptr)
                continue;
            fft.computeMagnitudes (frame);
            juce::FloatVectorOperations::add (sums[(size_t) c].data(), frame, (int) bins);
            pool.releaseFrame (c, frame);
        }

        if (++batched == spectraPerBatch && ! addBatch())
            return false;
    }

    return addBatch();
}
