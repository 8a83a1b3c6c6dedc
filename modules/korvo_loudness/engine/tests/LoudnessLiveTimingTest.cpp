// The live spectrum under the timing real hosts give it: stalls followed by bursts of late
// blocks, rendering much faster than real time, jumps of the clock, a host that stops calling,
// a new sample rate. The engine runs on a clock of the test's own, and the display's releases
// are simulated at 60 frames per second of that clock, as the editor's frames call them.

#include "engine/Loudness.h"

#include "AllocationCounter.h"
#include "KorvoTestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>

namespace
{
    constexpr int channels = 2;
    constexpr int hostBlock = 512;
    constexpr int rowCount = 3;   // Source, Target and Output are fed
    constexpr double renderPeriodMs = 1000.0 / 60.0;
    constexpr double toneHz = 1500.0;   // on a bin at 48 and 96 kHz with the default transform
    constexpr float amplitudes[channels] = { 0.5f, 0.25f };

    struct FakeClock : LoudnessParams::Clock
    {
        double nowMs() const noexcept override { return ms.load(); }
        // Two hours in, so that a jump back by one stays ahead of the origin.
        std::atomic<double> ms { 7'200'000.0 };
    };

    /** An engine with its editor open, fed a tone in host blocks of 512 samples, and the
        display's releases; all on the test's clock. */
    struct Rig
    {
        explicit Rig (double sampleRate = 48000.0) : rate (sampleRate)
        {
            engine.setClock (&clock);
            engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, 1);
            engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 2048.0f, 1);
            engine.setEditorOpen (true);
            engine.setPlaybackState (PluginPlaybackState::PLAYBACK_PLAYING);
            engine.prepareToPlay (hostBlock, channels, channels, rate);
            buffer.setSize (channels, hostBlock);
        }

        ~Rig() { engine.setClock (nullptr); }

        double blockMs() const { return hostBlock * 1000.0 / rate; }

        /** Feeds seconds of the tone; the clock moves on by each block's length divided by
            speed (0: every block at once, as a host delivers blocks it owes). */
        void play (double seconds, double speed)
        {
            const auto count = (int) std::lround (seconds * rate / hostBlock);
            for (int i = 0; i < count; ++i)
            {
                processOneBlock();
                if (speed > 0.0)
                    run (blockMs() / speed);
            }
        }

        /** Time passes and the display keeps rendering; no block arrives. */
        void run (double ms)
        {
            const auto end = elapsedMs + ms;
            while (nextRenderMs <= end)
            {
                setElapsed (nextRenderMs);
                render();
                nextRenderMs += renderPeriodMs;
            }
            setElapsed (end);
        }

        /** The whole process stands still (stopped, or a debugger holds it): the clock moves on,
            nothing else happens; the display renders again at once when it goes on. */
        void stall (double ms)
        {
            setElapsed (elapsedMs + ms);
            nextRenderMs = elapsedMs;
        }

        /** The clock itself is set forwards or back; real time goes on as before. */
        void jumpClock (double ms)
        {
            clockOffsetMs += ms;
            setElapsed (elapsedMs);
        }

        void render()
        {
            const std::lock_guard lock (engine.getHistoryMutex());
            engine.getHistory().releaseDueSpectra (engine);
            maxPending = std::max (maxPending, pendingLocked());
        }

        void processOneBlock()
        {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < hostBlock; ++i)
                    buffer.setSample (c, i, signal (c, position + i));
            const auto transformsBefore = transforms();
            {
                const ScopedAllocationCounter counter;
                engine.processBlock (channels, channels, buffer, buffer, buffer, position);
                blockAllocations += counter.getCount();
            }
            audioThreadTransforms += transforms() - transformsBefore;
            position += hostBlock;

            const std::lock_guard lock (engine.getHistoryMutex());
            maxPending = std::max (maxPending, pendingLocked());
        }

        int64_t dropped()
        {
            const std::lock_guard lock (engine.getHistoryMutex());
            return engine.getHistory().getDroppedCount();
        }

        int64_t released()
        {
            const std::lock_guard lock (engine.getHistoryMutex());
            return engine.getHistory().getFrameCount();
        }

        int pending()
        {
            const std::lock_guard lock (engine.getHistoryMutex());
            return pendingLocked();
        }

        /** Released spectra over one second of real-time blocks, and the most entries queued
            meanwhile. */
        std::pair<int64_t, int> steadySecond()
        {
            maxPending = 0;
            const auto before = released();
            play (1.0, 1.0);
            return { released() - before, maxPending };
        }

        /** Channel c's average of the Source row at the tone's bin, and the block spectra it holds
            against the blocks the history spans. */
        struct Average
        {
            float atTone = 0.0f;
            float total = 0.0f;
            int32_t historyBlocks = 0;
        };

        Average sourceAverage (int c)
        {
            const std::lock_guard lock (engine.getHistoryMutex());
            auto& history = engine.getHistory();
            const auto* row = history.getRow (MEASUREMENT_SOURCE);
            const auto bin = (int) std::lround (toneHz * row->getFftSize() / rate);
            const auto total = history.getFrameTotal (c, SpectrumRow::SOURCE);
            return { row->getSum (c)[bin] / std::max (total, 1.0f), total, history.getHistoryBlocks() };
        }

        /** The tone by default. */
        std::function<float (int channel, int64_t sample)> signal = [this] (int c, int64_t n)
        {
            return amplitudes[c] * (float) std::sin (2.0 * juce::MathConstants<double>::pi * toneHz * (double) n / rate);
        };
        FakeClock clock;
        KorvoTestHome home;
        Loudness engine;
        double rate;
        juce::AudioBuffer<float> buffer;
        int64_t position = 0;
        double elapsedMs = 0.0, clockOffsetMs = 0.0, nextRenderMs = 0.0;
        int maxPending = 0;
        int64_t audioThreadTransforms = 0;
        int64_t blockAllocations = 0;

    private:
        void setElapsed (double ms)
        {
            elapsedMs = ms;
            clock.ms = 7'200'000.0 + elapsedMs + clockOffsetMs;
        }

        int64_t transforms()
        {
            const std::lock_guard lock (engine.getHistoryMutex());
            return engine.getHistory().getTransformCount();
        }

        int pendingLocked()
        {
            int sum = 0;
            for (const auto row : { MEASUREMENT_SOURCE, MEASUREMENT_TARGET, MEASUREMENT_OUTPUT })
                sum += engine.getHistory().getQueue (row)->getPendingCount();
            return sum;
        }
    };
} // namespace

TEST (LoudnessLiveTiming, TheLiveSpectrumRecoversFromEveryTimingUpset)
{
    const struct
    {
        const char* name;
        std::function<void (Rig&)> upset;
        bool offline;   // a host that says it renders offline has every block transformed, none dropped
        bool drops;     // blocks outrun what the rings keep: the display drops their spectra
    } cases[] = {
        { "0.3 s stall, then its blocks in a burst", [] (Rig& r) { r.stall (300.0); r.play (0.3, 0.0); }, false, false },
        { "30 s stall, then its blocks in a burst", [] (Rig& r) { r.stall (30'000.0); r.play (30.0, 0.0); }, false, true },
        { "60 s rendered at 50 times real time", [] (Rig& r) { r.play (60.0, 50.0); }, false, true },
        { "60 s rendered offline at 50 times real time", [] (Rig& r)
          {
              r.engine.setPlaybackState (PluginPlaybackState::PLAYBACK_OFFLINE);
              r.play (60.0, 50.0);
              r.engine.setPlaybackState (PluginPlaybackState::PLAYBACK_PLAYING);
          }, true, false },
        { "the clock jumps an hour ahead", [] (Rig& r) { r.jumpClock (3'600'000.0); }, false, false },
        { "the clock jumps an hour back", [] (Rig& r) { r.jumpClock (-3'600'000.0); }, false, false },
        { "the host stops calling for five minutes", [] (Rig& r) { r.run (300'000.0); }, false, false },
        { "the transport stands for five minutes", [] (Rig& r)
          {
              r.engine.setBool (PLUGIN_PARAM_BOOL_LIVE_MONITORING, false, 1);
              r.engine.setPlaybackState (PluginPlaybackState::PLAYBACK_STOPPED);
              r.play (300.0, 1.0);
              r.engine.setPlaybackState (PluginPlaybackState::PLAYBACK_PLAYING);
          }, false, false },
        { "60 s rendered offline with the editor closed, then the editor opens", [] (Rig& r)
          {
              // No frames are drawn while the editor is closed.
              r.engine.setEditorOpen (false);
              r.engine.setPlaybackState (PluginPlaybackState::PLAYBACK_OFFLINE);
              r.play (60.0, 0.0);
              r.stall (1'200.0);
              r.engine.setPlaybackState (PluginPlaybackState::PLAYBACK_PLAYING);
              r.engine.setEditorOpen (true);
          }, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.play (2.0, 1.0);
        const auto [steadyReleased, steadyPending] = rig.steadySecond();
        ASSERT_GT (steadyReleased, 0);

        rig.maxPending = 0;
        const auto droppedBefore = rig.dropped();
        c.upset (rig);
        EXPECT_LE (rig.maxPending, SpectrumFrameQueue::CAPACITY * rowCount);
        if (! c.offline)
        {
            EXPECT_EQ (rig.audioThreadTransforms, 0) << "the audio thread transformed spectra";
        }

        // Real-time blocks again: spectra are released within a window and the display's delay.
        const auto before = rig.released();
        rig.play (0.25, 1.0);
        EXPECT_GT (rig.released(), before) << "no spectrum released after the upset";
        if (c.drops)
        {
            EXPECT_GT (rig.dropped(), droppedBefore) << "no dropped spectrum counted";
        }
        else
        {
            EXPECT_EQ (rig.dropped(), droppedBefore) << "spectra dropped";
        }

        rig.play (1.75, 1.0);
        const auto droppedSteady = rig.dropped();
        const auto [released, pendingBound] = rig.steadySecond();
        EXPECT_EQ (rig.dropped(), droppedSteady) << "spectra dropped at real-time pace";
        EXPECT_NEAR ((double) released, (double) steadyReleased, (double) (rowCount * channels)) << "spectra released per second";
        EXPECT_LE (pendingBound, steadyPending) << "entries queued at real-time pace";

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto average = rig.sourceAverage (ch);
            EXPECT_EQ (average.total, (float) average.historyBlocks) << "channel " << ch << ": blocks without a spectrum";
            EXPECT_NEAR (average.atTone, amplitudes[ch], 0.02f * amplitudes[ch]) << "channel " << ch;
        }

        // Without further blocks nothing stays queued beyond the display's delay.
        rig.run (200.0);
        EXPECT_EQ (rig.pending(), 0);
        EXPECT_EQ (rig.blockAllocations, 0);
    }
}

TEST (LoudnessLiveTiming, APreparationAtANewRateRestartsTheDisplay)
{
    for (const auto& [from, to] : { std::pair { 96000.0, 48000.0 }, std::pair { 48000.0, 96000.0 } })
    {
        SCOPED_TRACE (testing::Message() << from << " Hz to " << to << " Hz");
        Rig rig (from);
        rig.play (2.0, 1.0);

        rig.rate = to;
        rig.engine.prepareToPlay (hostBlock, channels, channels, to);
        const auto before = rig.released();
        rig.play (0.25, 1.0);
        EXPECT_GT (rig.released(), before) << "no spectrum released after the preparation";

        rig.play (2.0, 1.0);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto average = rig.sourceAverage (ch);
            EXPECT_EQ (average.total, (float) average.historyBlocks) << "channel " << ch;
            EXPECT_NEAR (average.atTone, amplitudes[ch], 0.02f * amplitudes[ch]) << "channel " << ch;
        }
    }
}

// What a host renders offline, as fast as it can, reaches the history as if it had played in real
// time: every block's spectrum, in order, shown once the render ends.
TEST (LoudnessLiveTiming, AnOfflineRenderLeavesTheHistoryOfARealTimeRun)
{
    // A tone that moves every 4096 samples: the history's sums tell which blocks they hold.
    const auto gliding = [] (int c, int64_t n)
    {
        const auto hz = 300.0 + 97.0 * (double) ((n / 4096) % 40);
        return (c == 0 ? 0.5f : 0.25f) * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) n / 48000.0);
    };

    Rig offline, realTime;
    offline.signal = realTime.signal = gliding;
    offline.engine.setPlaybackState (PluginPlaybackState::PLAYBACK_OFFLINE);
    offline.play (60.0, 50.0);
    realTime.play (60.0, 1.0);

    // The display's delay, with no block to follow.
    offline.run (200.0);
    realTime.run (200.0);
    EXPECT_EQ (offline.pending(), 0);
    EXPECT_EQ (offline.dropped(), 0);

    const std::scoped_lock locks (offline.engine.getHistoryMutex(), realTime.engine.getHistoryMutex());
    auto& a = offline.engine.getHistory();
    auto& b = realTime.engine.getHistory();
    for (const auto row : { SpectrumRow::SOURCE, SpectrumRow::TARGET, SpectrumRow::OUTPUT })
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto index = (int32_t) row;
            SCOPED_TRACE (testing::Message() << "row " << index << ", channel " << ch);
            ASSERT_EQ (a.getFrameTotal (ch, row), b.getFrameTotal (ch, row));
            ASSERT_EQ (a.getFrameTotal (ch, row), (float) a.getHistoryBlocks());
            const auto bins = a.getRow (index)->getBinCount();
            const auto* sumA = a.getRow (index)->getSum (ch);
            const auto* sumB = b.getRow (index)->getSum (ch);
            const auto peak = *std::max_element (sumB, sumB + bins);
            for (int i = 0; i < bins; ++i)
                ASSERT_NEAR (sumA[i], sumB[i], 1.0e-5f * peak) << "bin " << i;
        }
}
