#include "analysis/LoudnessSpectrumAnalysis.h"
#include "engine/Loudness.h"

#include "KorvoTestHome.h"
#include "KorvoTestTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <future>
#include <chrono>
#include <thread>

namespace
{
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
    constexpr double twoPi = 6.283185307179586476925286766559;

    /** Runs f on another thread; a hang fails the whole run instead of blocking it. The seconds
        are a quiet machine's, stretched by the time scale. */
    template <typename Function>
    auto finishesWithin (int quietSeconds, Function&& f)
    {
        const auto seconds = quietSeconds * korvoTestTimeScale();
        auto result = std::async (std::launch::async, std::forward<Function> (f));
        if (result.wait_for (std::chrono::seconds (seconds)) != std::future_status::ready)
        {
            ADD_FAILURE() << "still running after " << seconds << " s";
            std::_Exit (1);
        }
        return result.get();
    }

    struct StateLog : LoudnessListener
    {
        void optimizationStateChanged (int oldState, int newState) override
        {
            const std::lock_guard lock (mutex);
            changes.push_back ({ oldState, newState });
        }
        std::vector<std::pair<int, int>> take()
        {
            const std::lock_guard lock (mutex);
            return std::exchange (changes, {});
        }
        std::mutex mutex;
        std::vector<std::pair<int, int>> changes;
    };

    /** Whole-file audio in the form the pass takes. */
    struct TestAudio
    {
        TestAudio (int channels, int64_t length) : samples ((size_t) channels, std::vector<float> ((size_t) length))
        {
            for (auto& channel : samples)
                pointers.push_back (channel.data());
        }

        LoudnessAudioData data() const { return { pointers.data(), (int32_t) pointers.size(), (int64_t) samples[0].size() }; }

        std::vector<std::vector<float>> samples;
        std::vector<const float*> pointers;
    };

    class LoudnessSpectrumAnalysisTest : public testing::Test
    {
    protected:
        /** fftIndex: the fftWindowSize choice (128 << index). */
        void prepare (int channels, double rate, int blockSize, int fftIndex, int windowType)
        {
            engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, 1);
            engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, (float) blockSize, 1);
            engine.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, fftIndex, 1);
            engine.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, windowType, 1);
            engine.prepareToPlay (blockSize, channels, channels, rate);
            engine.reconfigureHistory (true);
        }

        /** Peak holds stay through a history reset: this clears them too. */
        void clearPeaks()
        {
            const std::lock_guard lock (engine.getHistoryMutex());
            engine.getHistory().resetSpectrumPeaks();
        }

        float total (int channel)
        {
            const std::lock_guard lock (engine.getHistoryMutex());
            return engine.getHistory().getFrameTotal (channel, SpectrumRow::SOURCE);
        }

        float average (int channel, int bin)
        {
            const std::lock_guard lock (engine.getHistoryMutex());
            auto& history = engine.getHistory();
            return history.getRow (MEASUREMENT_SOURCE)->getSum (channel)[bin] / history.getFrameTotal (channel, SpectrumRow::SOURCE);
        }

        KorvoTestHome home;
        Loudness engine;
    };
} // namespace

TEST (LoudnessSpectrumAnalysis, JobsCoverTheFileInThirtySecondSteps)
{
    const struct { int64_t length; int32_t block; double rate; std::vector<std::pair<int64_t, int64_t>> jobs; } cases[] = {
        // 70 s at 48 kHz: jobs of 1,441,792 samples (704 blocks), the last one shorter.
        { 3'360'000, 2048, 48000.0, { { 0, 1'441'792 }, { 1'441'792, 2'883'584 }, { 2'883'584, 3'360'768 } } },
        { 1000, 512, 48000.0, { { 0, 1024 } } },
        { 10, 512, 44100.0, { { 0, 512 } } },     // shorter than one block: one block
        { 0, 512, 44100.0, { { 0, 512 } } },
        { 1'323'000, 1000, 44100.0, { { 0, 1'323'000 } } },   // exactly 30 s
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "length " << c.length << ", block " << c.block);
        std::vector<std::pair<int64_t, int64_t>> jobs;
        for (const auto& job : LoudnessSpectrumAnalysis::makeJobs (c.length, c.block, c.rate))
            jobs.push_back ({ job.start, job.end });
        EXPECT_EQ (jobs, c.jobs);
    }

    EXPECT_EQ (LoudnessSpectrumAnalysis::preRollFor (2048, 2048), 4096);
    EXPECT_EQ (LoudnessSpectrumAnalysis::preRollFor (512, 2048), 2560);
    EXPECT_EQ (LoudnessSpectrumAnalysis::preRollFor (1000, 2048), 4000);
}

TEST_F (LoudnessSpectrumAnalysisTest, SeventySecondsGiveOneSourceSpectrumPerBlockAndChannel)
{
    prepare (2, 48000.0, 2048, 4, 1);
    TestAudio audio (2, 70 * 48000);

    std::vector<float> reported;
    EXPECT_TRUE (engine.analyzeSpectrum (audio.data(), [&] (float f) { reported.push_back (f); return true; }));

    EXPECT_EQ (total (0), 1641.0f);
    EXPECT_EQ (total (1), 1641.0f);
    EXPECT_EQ (engine.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_ANALYZING);
    EXPECT_TRUE (std::is_sorted (reported.begin(), reported.end()));
    for (const auto f : reported)
        EXPECT_TRUE (f >= 0.0f && f <= 1.0f) << f;

    // Only the Source row is filled.
    const std::lock_guard lock (engine.getHistoryMutex());
    for (const auto row : { SpectrumRow::NORMAL, SpectrumRow::TARGET, SpectrumRow::OUTPUT })
        EXPECT_EQ (engine.getHistory().getFrameTotal (0, row), 0.0f);
}

TEST_F (LoudnessSpectrumAnalysisTest, AverageSpectrumOfASineOnABinReadsItsAmplitude)
{
    // Rectangular window, N = 2048, block 1024, 120 blocks. Every window is full of the sine
    // except the first, which holds 1024 zeros and the first 1024 samples: with an even bin
    // that half window holds whole periods and reads exactly half the amplitude.
    constexpr int fft = 2048, block = 1024, blocks = 120, bin = 64;
    prepare (3, 48000.0, block, 4, 0);

    TestAudio audio (2, (int64_t) blocks * block);   // fewer channels than the engine
    const float amplitudes[] { 0.5f, 0.25f };
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < audio.samples[(size_t) c].size(); ++i)
            audio.samples[(size_t) c][i] = amplitudes[c] * (float) std::sin (twoPi * bin * (double) i / fft + 0.3);

    ASSERT_TRUE (engine.analyzeSpectrum (audio.data(), nullptr, 4));

    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE (testing::Message() << "channel " << c);
        EXPECT_EQ (total (c), (float) blocks);
        const auto expected = amplitudes[c] * ((blocks - 1) + 0.5f) / blocks;
        EXPECT_NEAR (average (c, bin), expected, 1.0e-4f);
        EXPECT_NEAR (average (c, bin + 2), 0.0f, 1.0e-5f);
    }

    // The channel the file lacks is analysed as silence.
    EXPECT_EQ (total (2), (float) blocks);
    EXPECT_EQ (average (2, bin), 0.0f);
}

TEST_F (LoudnessSpectrumAnalysisTest, ThePeakHoldSeesTheAverageAfterEverySpectrum)
{
    // A loud burst opens the file, quieter sound and silence follow: the peak hold is the
    // largest running average after any one block, as when each block's spectrum is added on
    // its own. Expected values from an independent transform: a direct DFT of each block's
    // rectangular window.
    constexpr int fft = 256, block = 128, blocks = 40;
    engine.setShowSpectrumPeak (true);
    engine.handlePendingRebuilds();
    prepare (1, 48000.0, block, 1, 0);

    TestAudio audio (1, (int64_t) blocks * block);
    auto& x = audio.samples[0];
    for (size_t i = 0; i < x.size(); ++i)
    {
        const auto amplitude = i < 3 * block ? 0.9 : (i < 20 * block ? 0.05 : 0.0);
        x[i] = (float) (amplitude * std::sin (twoPi * 10.0 * (double) i / fft) + 0.5 * amplitude * std::sin (twoPi * 37.0 * (double) i / fft));
    }

    ASSERT_TRUE (engine.analyzeSpectrum (audio.data(), nullptr, 1));

    // Block k's window holds the fft samples ending with the block (zeros before the file).
    std::vector<double> sum (fft / 2 + 1, 0.0), peak (sum.size(), -1.0);
    for (int k = 0; k < blocks; ++k)
    {
        const auto end = (int64_t) (k + 1) * block;
        for (size_t bin = 0; bin < sum.size(); ++bin)
        {
            double re = 0.0, im = 0.0;
            for (int n = 0; n < fft; ++n)
            {
                const auto i = end - fft + n;
                const auto v = i >= 0 ? (double) x[(size_t) i] : 0.0;
                re += v * std::cos (twoPi * (double) bin * n / fft);
                im -= v * std::sin (twoPi * (double) bin * n / fft);
            }
            const auto scale = (bin == 0 || bin == sum.size() - 1) ? 1.0 / fft : 2.0 / fft;
            sum[bin] += std::sqrt (re * re + im * im) * scale;
            peak[bin] = std::max (peak[bin], sum[bin] / (k + 1));
        }
    }

    const std::lock_guard lock (engine.getHistoryMutex());
    const auto* held = engine.getHistory().getRow (MEASUREMENT_SOURCE)->getPeak (0);
    ASSERT_NE (held, nullptr);
    for (const auto bin : { 10, 37, 60 })
        EXPECT_NEAR (held[bin], peak[(size_t) bin], 1.0e-4 + 1.0e-4 * peak[(size_t) bin]) << "bin " << bin;
}

TEST_F (LoudnessSpectrumAnalysisTest, JobsInParallelGiveTheSpectraOfOneContinuousRead)
{
    prepare (1, 48000.0, 2048, 3, 1);
    TestAudio audio (1, 70 * 48000);
    for (size_t i = 0; i < audio.samples[0].size(); ++i)
        audio.samples[0][i] = (float) std::sin ((double) i * 0.01) * (float) ((i % 977) / 977.0);

    const auto sourceSum = [this]
    {
        const std::lock_guard lock (engine.getHistoryMutex());
        const auto* row = engine.getHistory().getRow (MEASUREMENT_SOURCE);
        return std::vector<float> (row->getSum (0), row->getSum (0) + row->getBinCount());
    };

    // Three jobs on eight workers, each job starting with its own pre-roll ...
    ASSERT_TRUE (engine.analyzeSpectrum (audio.data(), nullptr, 8));
    const auto parallel = sourceSum();

    // ... against one range read from the start of the file to its end.
    engine.reconfigureHistory (true);
    engine.setAnalyzing();
    LoudnessSpectrumAnalysis pass (engine, audio.data(), 1);
    ASSERT_TRUE (pass.analyzeSpectrumRange (0, pass.getTotalWork()));
    const auto continuous = sourceSum();

    ASSERT_EQ (parallel.size(), continuous.size());
    for (size_t i = 0; i < parallel.size(); ++i)
        ASSERT_NEAR (parallel[i], continuous[i], 1.0e-3f * std::max (1.0f, continuous[i])) << "bin " << i;
}

TEST_F (LoudnessSpectrumAnalysisTest, CancelAtTheFirstProgressCallEndsThePass)
{
    prepare (2, 48000.0, 1024, 7, 1);   // FFT 16384: long enough to be polled
    TestAudio audio (2, 120 * 48000);

    int calls = 0;
    const auto completed = finishesWithin (60, [&] { return engine.analyzeSpectrum (audio.data(), [&] (float) { ++calls; return false; }, 1); });

    EXPECT_FALSE (completed);
    EXPECT_EQ (calls, 1);
    // Spectra added before the cancel stay.
    EXPECT_LT (total (0), 120.0f * 48000.0f / 1024.0f);
}

TEST_F (LoudnessSpectrumAnalysisTest, PassEndsWhenTheOptimizationStateLeavesAnalysing)
{
    prepare (2, 48000.0, 1024, 7, 1);
    TestAudio audio (2, 120 * 48000);

    // A parameter reset during the pass moves the state on: the jobs stop early and the pass
    // must still end by itself, reporting that it did not complete.
    const auto completed = finishesWithin (60, [&]
    {
        return engine.analyzeSpectrum (audio.data(), [&] (float) { engine.setAnalyzed(); return true; }, 2);
    });
    EXPECT_FALSE (completed);
}

TEST_F (LoudnessSpectrumAnalysisTest, HistoryRebuiltUnderThePassEndsIt)
{
    const struct { const char* name; std::function<void (Loudness&)> rebuild; } cases[] = {
        { "larger FFT", [] (Loudness& e) { e.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 9, 1); e.reconfigureHistory (true); } },
        { "fewer channels", [] (Loudness& e) { e.prepare (1, 1, true, 48000.0); } },
        { "same shape, sums cleared", [] (Loudness& e) { e.reconfigureHistory (true); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Small blocks at FFT 16384: the pass costs seconds of processor time, so a rebuild
        // that waits a while for a busy machine to schedule it still lands under the pass.
        prepare (2, 48000.0, 512, 7, 1);
        TestAudio audio (2, 120 * 48000);

        // The history lock is held until the rebuild has been asked for and has had time to
        // queue for the lock behind it, so the workers are still at their first blocks whatever
        // the speed or load of the machine: the rebuild lands under the pass.
        std::atomic<bool> holding { false }, rebuildAsked { false };
        std::thread holder ([&]
        {
            const std::lock_guard lock (engine.getHistoryMutex());
            holding = true;
            while (! rebuildAsked.load())
                std::this_thread::yield();
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
        });
        while (! holding.load())
            std::this_thread::yield();

        bool rebuilt = false;
        const auto completed = finishesWithin (60, [&]
        {
            return engine.analyzeSpectrum (audio.data(), [&] (float)
            {
                if (! std::exchange (rebuilt, true))
                {
                    rebuildAsked = true;
                    c.rebuild (engine);
                }
                return true;
            }, 4);
        });
        rebuildAsked = true;
        holder.join();

        EXPECT_TRUE (rebuilt);
        EXPECT_FALSE (completed);
    }
}

//==============================================================================
TEST_F (LoudnessSpectrumAnalysisTest, OptimizationStateTransitions)
{
    using S = LoudnessOptimizationState;
    StateLog log;
    engine.addListener (&log);

    const struct { int32_t from; std::vector<std::pair<int, int>> changes; } resets[] = {
        { S::OPTIMIZATION_IDLE, {} },
        { S::OPTIMIZATION_LOADING, {} },
        { S::OPTIMIZATION_ANALYZING, { { 2, 3 }, { 3, 0 } } },
        { S::OPTIMIZATION_ANALYZED, { { 3, 0 } } },
        { S::OPTIMIZATION_OPTIMIZED, { { 5, 3 }, { 3, 0 } } },
    };

    for (const auto& c : resets)
    {
        SCOPED_TRACE (testing::Message() << "reset from " << c.from);
        engine.setOptimizationState (c.from);
        log.take();
        engine.resetOptimization();
        EXPECT_EQ (log.take(), c.changes);
    }

    prepare (1, 48000.0, 1024, 1, 1);
    engine.setIdle();
    log.take();
    TestAudio audio (1, 1000);
    engine.analyzeSpectrum (audio.data(), nullptr);
    EXPECT_EQ (log.take(), (std::vector<std::pair<int, int>> { { 0, 2 } }));

    EXPECT_TRUE (finishesWithin (30, [&] { return engine.startOptimizing (true, false, nullptr); }));
    EXPECT_EQ (log.take(), (std::vector<std::pair<int, int>> { { 2, 3 }, { 3, 4 }, { 4, 5 } }));

    engine.removeListener (&log);
}

TEST_F (LoudnessSpectrumAnalysisTest, OptimizerRanksEachBlockInItsWindow)
{
    // Four blocks of momentary loudness on one channel; the window reaches two blocks to each
    // side. Block 0 sees {-20, -10, -30}: rank 1 of 3; blocks 1 and 2 see all finite values.
    const float measured[] { -20.0f, -10.0f, -30.0f, minusInfinity };
    const float ranks[] { 0.5f, 1.0f, 0.0f, minusInfinity };

    for (const bool parallel : { false, true })
    {
        SCOPED_TRACE (testing::Message() << "parallel " << parallel);
        engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_WINDOW_MOMENTARY, 1);
        engine.setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, false, 1);
        {
            const std::lock_guard lock (engine.getTimelineMutex());
            auto& timeline = engine.getTimeline();
            ASSERT_TRUE (timeline.initialize (1, 4));
            for (int b = 0; b < 4; ++b)
                timeline.getCells()[timeline.getIndex (b, LOUDNESS_WINDOW_MOMENTARY, 0)].values[0] = measured[b];
        }

        EXPECT_TRUE (finishesWithin (30, [&] { return engine.startOptimizing (true, parallel, nullptr); }));
        EXPECT_EQ (engine.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_OPTIMIZED);

        const std::lock_guard lock (engine.getTimelineMutex());
        const auto& timeline = engine.getTimeline();
        for (int b = 0; b < 4; ++b)
        {
            const auto& cell = timeline.getCells()[timeline.getIndex (b, LOUDNESS_WINDOW_MOMENTARY, 0)];
            EXPECT_EQ (cell.values[1], ranks[b]) << "block " << b;
            EXPECT_EQ (cell.values[3], minusInfinity) << "block " << b;
        }
    }
}

TEST_F (LoudnessSpectrumAnalysisTest, CancelledOptimizerLeavesTheTimelineAlone)
{
    engine.setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, true, 1);
    {
        const std::lock_guard lock (engine.getTimelineMutex());
        ASSERT_TRUE (engine.getTimeline().initialize (2, 50));
    }

    EXPECT_FALSE (finishesWithin (30, [&] { return engine.startOptimizing (true, false, [] (float) { return false; }); }));
    EXPECT_EQ (engine.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_OPTIMIZING);

    const std::lock_guard lock (engine.getTimelineMutex());
    const auto& timeline = engine.getTimeline();
    EXPECT_EQ (timeline.getCells()[timeline.getIndex (3, LOUDNESS_WINDOW_MOMENTARY, 1)].values[1], 0.0f);
}

TEST_F (LoudnessSpectrumAnalysisTest, StartOptimizationWithoutWaitingEndsByItself)
{
    {
        const std::lock_guard lock (engine.getTimelineMutex());
        ASSERT_TRUE (engine.getTimeline().initialize (2, 200));
    }
    engine.setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, true, 1);
    engine.startOptimization();

    // The reset waits for the running task and ends in idle, the timeline emptied.
    finishesWithin (30, [&] { engine.resetOptimization(); return true; });
    EXPECT_EQ (engine.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_IDLE);
    const std::lock_guard lock (engine.getTimelineMutex());
    EXPECT_EQ (engine.getTimeline().getBlockCount(), 0);
}

namespace
{
    /** Hands a file to a pass as a decoder does, from another thread: in chunks of chunkBlocks
        whole blocks, each filled with NaN until its samples are "decoded" a block at a time, then
        the length, or -1 once failAt samples have arrived. */
    class Decoder
    {
    public:
        Decoder (LoudnessSpectrumAnalysis& p, const TestAudio& a, int32_t block, int64_t chunkBlocks, int64_t failingAt = -1)
            : pass (p), audio (a), blockSize (block), chunkSamples (chunkBlocks * block), failAt (failingAt) {}

        void start() { thread = std::thread ([this] { run(); }); }
        void join() { if (thread.joinable()) thread.join(); }
        std::atomic<bool> hold { false };   // keeps the decoder waiting before its next block

    private:
        void run()
        {
            const auto channels = audio.samples.size();
            const auto length = (int64_t) audio.samples[0].size();
            int64_t decoded = 0;
            while (decoded < length)
            {
                if (decoded % chunkSamples == 0)
                {
                    chunks.emplace_back (channels * (size_t) chunkSamples, std::numeric_limits<float>::quiet_NaN());
                    std::vector<const float*> pointers;
                    for (size_t c = 0; c < channels; ++c)
                        pointers.push_back (chunks.back().data() + c * (size_t) chunkSamples);
                    pass.addSegment (pointers.data(), decoded, chunkSamples);
                }
                const auto count = std::min<int64_t> (blockSize, length - decoded);
                for (size_t c = 0; c < channels; ++c)
                    std::copy_n (audio.samples[c].data() + decoded, count, chunks.back().data() + c * (size_t) chunkSamples + (size_t) (decoded % chunkSamples));
                decoded += count;
                if (failAt >= 0 && decoded >= failAt)
                {
                    pass.arrivalEnded (-1);
                    return;
                }
                while (hold.load())
                    std::this_thread::yield();
                pass.samplesArrived (decoded);
            }
            pass.arrivalEnded (length);
        }

        LoudnessSpectrumAnalysis& pass;
        const TestAudio& audio;
        const int32_t blockSize;
        const int64_t chunkSamples;
        const int64_t failAt;
        std::deque<std::vector<float>> chunks;
        std::thread thread;
    };
} // namespace

TEST_F (LoudnessSpectrumAnalysisTest, FileAnalysedAsItArrivesGivesTheBitsOfTheWholeFile)
{
    // At 8 kHz a job is 30 s = 240,000 samples, rounded up to whole blocks.
    const struct { int64_t length; int32_t block; int64_t chunkBlocks; int workers; bool peaks; } cases[] = {
        { 800'000, 256, 7, 1, false },      // three jobs and a short one, the last block incomplete
        { 480'256, 256, 1000, 1, false },   // exactly two jobs
        { 239'999, 512, 600, 1, false },    // less than a job, in one chunk larger than the file
        { 100, 256, 1, 1, false },          // less than a block
        { 800'000, 256, 33, 4, false },     // workers split the jobs as they arrive
        { 300'000, 256, 50, 1, true },      // spectrum peaks shown: the hold follows every block
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.length << " samples, block " << c.block << ", chunks of " << c.chunkBlocks
                                         << " blocks, " << c.workers << " workers" << (c.peaks ? ", peaks shown" : ""));
        engine.setShowSpectrumPeak (c.peaks);
        engine.handlePendingRebuilds();
        prepare (2, 8000.0, c.block, 2, 1);
        clearPeaks();
        TestAudio audio (2, c.length);
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < audio.samples[ch].size(); ++i)
                audio.samples[ch][i] = (float) std::sin ((double) i * (0.01 + 0.02 * (double) ch)) * (float) ((i % 977) / 977.0);

        struct Source
        {
            std::vector<float> sums, peaks;
            float frames;
        };
        const auto source = [this]
        {
            const std::lock_guard lock (engine.getHistoryMutex());
            const auto* row = engine.getHistory().getRow (MEASUREMENT_SOURCE);
            Source s { {}, {}, engine.getHistory().getFrameTotal (1, SpectrumRow::SOURCE) };
            for (int ch = 0; ch < 2; ++ch)
            {
                s.sums.insert (s.sums.end(), row->getSum (ch), row->getSum (ch) + row->getBinCount());
                s.peaks.insert (s.peaks.end(), row->getPeak (ch), row->getPeak (ch) + row->getBinCount());
            }
            return s;
        };

        ASSERT_TRUE (engine.analyzeSpectrum (audio.data(), nullptr, c.workers));
        engine.setAnalyzed();
        const auto whole = source();
        EXPECT_EQ (whole.frames, (float) ((c.length + c.block - 1) / c.block));

        // Analysed apart while it arrives: the engine, its history holding the whole-file pass
        // now, is not touched until the spectra are handed over.
        const auto settings = LoudnessSpectrumAnalysis::Settings::of (engine);
        LoudnessSpectrumAnalysis::Spectra spectra (settings);
        LoudnessSpectrumAnalysis pass (spectra, LoudnessSpectrumAnalysis::ArrivingAudio { 2 }, c.workers);
        Decoder decoder (pass, audio, c.block, c.chunkBlocks);
        decoder.start();
        std::vector<float> reported;
        EXPECT_TRUE (finishesWithin (60, [&] { return pass.run ([&] (float f) { reported.push_back (f); return true; }); }));
        decoder.join();
        EXPECT_EQ (engine.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_ANALYZED);
        const auto untouched = source();
        EXPECT_EQ (untouched.sums, whole.sums);
        EXPECT_EQ (untouched.frames, whole.frames);
        EXPECT_EQ (spectra.getFrameTotal (1), whole.frames);

        // Handed over to an emptied history.
        engine.reconfigureHistory (true);
        clearPeaks();
        ASSERT_TRUE (spectra.addToEngine (engine));
        const auto arriving = source();

        EXPECT_EQ (arriving.frames, whole.frames);
        EXPECT_EQ (pass.getTotalWork(), std::max<int64_t> (c.block, (c.length + c.block - 1) / c.block * c.block));
        for (const auto f : reported)
            EXPECT_TRUE (f >= 0.0f && f <= 1.0f) << f;
        ASSERT_EQ (arriving.sums.size(), whole.sums.size());
        if (c.workers == 1)
        {
            EXPECT_EQ (arriving.sums, whole.sums) << "one worker adds the same spectra in the same order";
            EXPECT_EQ (arriving.peaks, whole.peaks);
            if (c.peaks)
            {
                EXPECT_GT (*std::max_element (arriving.peaks.begin(), arriving.peaks.end()), 0.0f);
            }
        }
        else
        {
            for (size_t i = 0; i < whole.sums.size(); ++i)
                ASSERT_NEAR (arriving.sums[i], whole.sums[i], 1.0e-4f * std::max (1.0f, whole.sums[i])) << "bin " << i;
        }

        // An engine that now analyses with another FFT takes nothing: the file is analysed again.
        prepare (2, 8000.0, c.block, 3, 1);
        EXPECT_FALSE (spectra.addToEngine (engine));
        EXPECT_EQ (total (0), 0.0f);
    }
}

TEST_F (LoudnessSpectrumAnalysisTest, FileThatStopsArrivingOrACancelEndsThePassAtOnce)
{
    prepare (2, 8000.0, 256, 2, 1);
    TestAudio audio (2, 800'000);

    LoudnessSpectrumAnalysis::Spectra spectra (LoudnessSpectrumAnalysis::Settings::of (engine));

    {
        SCOPED_TRACE ("decoding fails in the middle");
        LoudnessSpectrumAnalysis pass (spectra, LoudnessSpectrumAnalysis::ArrivingAudio { 2 }, 2);
        Decoder decoder (pass, audio, 256, 100, 500'000);
        decoder.start();
        EXPECT_FALSE (finishesWithin (60, [&] { return pass.run (nullptr); }));
        decoder.join();
        EXPECT_LT (spectra.getFrameTotal (0), 800'000.0f / 256.0f);
    }

    {
        SCOPED_TRACE ("cancelled while the decoder waits");
        LoudnessSpectrumAnalysis pass (spectra, LoudnessSpectrumAnalysis::ArrivingAudio { 2 }, 2);
        Decoder decoder (pass, audio, 256, 100);
        decoder.hold = true;
        decoder.start();
        int calls = 0;
        EXPECT_FALSE (finishesWithin (60, [&] { return pass.run ([&] (float) { return ++calls < 3; }); }));
        EXPECT_EQ (calls, 3);
        decoder.hold = false;
        decoder.join();
    }
}
