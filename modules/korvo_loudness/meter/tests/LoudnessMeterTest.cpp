#include "meter/LoudnessMeter.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

    std::vector<float> sine (size_t frames, double amplitude, double frequency = 1000.0, double rate = 48000.0, size_t start = 0)
    {
        std::vector<float> samples (frames);

        for (size_t i = 0; i < frames; ++i)
            samples[i] = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) (start + i) / rate));

        return samples;
    }

    /** Feeds every channel the same block (null: silence). */
    void feed (LoudnessMeter& meter, const float* block, int32_t frames)
    {
        for (int32_t c = 0; c < meter.getChannelCount(); ++c)
            meter.process (c, block, frames);
    }

    double dbOf (double amplitude) { return 20.0 * std::log10 (amplitude); }

    /** Feeds a stereo meter the same sine in both channels, block by block. */
    void feedSine (LoudnessMeter& meter, double seconds, double amplitude, int32_t blockFrames, size_t& position)
    {
        const auto frames = (size_t) (seconds * 48000.0);

        for (size_t done = 0; done < frames; done += (size_t) blockFrames)
        {
            const auto block = sine ((size_t) blockFrames, amplitude, 1000.0, 48000.0, position);
            position += (size_t) blockFrames;
            feed (meter, block.data(), blockFrames);
        }
    }
} // namespace

TEST (LoudnessMeter, TheMaskFollowsTheConfiguredType)
{
    LoudnessMeter meter;
    meter.configure (48000.0, 2, LOUDNESS_WINDOW_AUTO, 0, true);
    EXPECT_EQ (meter.mask, 4095u);
    size_t position = 0;
    feedSine (meter, 1.0, 0.5, 4800, position);

    for (int type = 0; type < 12; ++type)
        EXPECT_TRUE (std::isfinite (meter.getMeasurement (0, (LoudnessWindowType) type, false))) << type;

    meter.configure (48000.0, 2, LOUDNESS_WINDOW_TRUE_PEAK, 0, true);
    EXPECT_EQ (meter.mask, 1u << 3);
    position = 0;
    feedSine (meter, 0.5, 0.5, 4800, position);

    for (int type = 0; type < 12; ++type)
        EXPECT_EQ (std::isfinite (meter.getMeasurement (1, (LoudnessWindowType) type, false)), type == LOUDNESS_WINDOW_TRUE_PEAK) << type;
}

TEST (LoudnessMeter, StereoChannelsReadLikeTheLinkedPair)
{
    // Dual mono: each channel of a stereo pair counts twice, so a sine in both channels reads
    // the same alone as linked: 20 log10 (A) + K gain at 1 kHz - 0.691.
    for (const auto maxBlock : { 0, 512 })
    {
        SCOPED_TRACE (testing::Message() << "maximum block " << maxBlock);
        LoudnessMeter meter;
        meter.configure (48000.0, 2, LOUDNESS_WINDOW_AUTO, maxBlock, true, juce::AudioChannelSet::stereo());
        size_t position = 0;
        feedSine (meter, 4.0, 0.1, 480, position);

        for (const auto& [single, linked] : { std::pair { LOUDNESS_WINDOW_MOMENTARY, LOUDNESS_WINDOW_MOMENTARY_LINKED },
                                             std::pair { LOUDNESS_WINDOW_SHORT_TERM, LOUDNESS_WINDOW_SHORT_TERM_LINKED },
                                             std::pair { LOUDNESS_WINDOW_INTEGRATED, LOUDNESS_WINDOW_INTEGRATED_LINKED } })
        {
            const auto value = meter.getMeasurement (0, single, false);
            EXPECT_NEAR (value, -20.0, 0.1) << single;
            EXPECT_NEAR (meter.getMeasurement (1, single, false), value, 1.0e-4) << single;
            EXPECT_NEAR (meter.getMeasurement (0, linked, false), value, 1.0e-4) << linked;
        }
    }
}

TEST (LoudnessMeter, PeakAndRmsLevels)
{
    // Left a sine of amplitude 0.5, right silence.
    LoudnessMeter meter;
    meter.configure (48000.0, 2, LOUDNESS_WINDOW_AUTO, 0, true);
    const auto block = sine (4800, 0.5, 997.0);

    for (int i = 0; i < 10; ++i)
    {
        meter.process (0, block.data(), 4800);
        meter.process (1, nullptr, 4800);
    }

    const auto halfDb = dbOf (0.5);
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_WINDOW_PEAK, false), halfDb, 0.01);
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_WINDOW_TRUE_PEAK, false), halfDb, 0.1);
    EXPECT_EQ (meter.getMeasurement (1, LOUDNESS_WINDOW_PEAK, false), minusInfinity);
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_WINDOW_PEAK_LINKED, true), halfDb, 0.01);

    // RMS: the level of the mean square, 3.01 dB under the peak; linked, the mean over channels.
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_WINDOW_RMS, false), halfDb - dbOf (std::sqrt (2.0)), 0.01);
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_WINDOW_RMS_LINKED, false), halfDb - dbOf (2.0), 0.01);
}

TEST (LoudnessMeter, AccumulatedValuesAndNothingDelivered)
{
    LoudnessMeter meter;
    meter.configure (48000.0, 1, LOUDNESS_WINDOW_AUTO, 0, true);
    EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_WINDOW_MOMENTARY, true), minusInfinity);
    EXPECT_EQ (meter.getMeasurement (5, LOUDNESS_WINDOW_MOMENTARY, false), minusInfinity);

    feed (meter, nullptr, 4800);
    EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_WINDOW_MOMENTARY, true), minusInfinity);

    // Peaks accumulate their maximum, the others the mean of the delivered values.
    const auto loud = sine (4800, 0.5), quiet = sine (4800, 0.05);
    feed (meter, loud.data(), 4800);
    feed (meter, quiet.data(), 4800);
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_WINDOW_PEAK, true), dbOf (0.5), 0.01);
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_WINDOW_PEAK, false), dbOf (0.05), 0.01);
    const auto& record = meter.getRecord (0);
    EXPECT_EQ (record.count[LOUDNESS_ALGORITHM_RMS], 2.0f);
    EXPECT_FLOAT_EQ (meter.getMeasurement (0, LOUDNESS_WINDOW_RMS, true), record.sum[LOUDNESS_ALGORITHM_RMS] / 2.0f);
}

TEST (LoudnessMeter, MarkResetRestartsTheWindows)
{
    // After a reset the momentary value covers only what came since, growing to 400 ms (the
    // weighting filter's ring-out of the loud past adds a few hundredths).
    LoudnessMeter meter;
    meter.configure (48000.0, 2, LOUDNESS_WINDOW_MOMENTARY, 0, true);
    size_t position = 0;
    feedSine (meter, 2.0, std::pow (10.0, -10.0 / 20.0), 4800, position);
    meter.markReset();
    feedSine (meter, 0.2, std::pow (10.0, -30.0 / 20.0), 4800, position);
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_WINDOW_MOMENTARY, false), -30.0, 0.1);
    EXPECT_EQ (meter.getRecord (0).counters[LOUDNESS_ALGORITHM_MOMENTARY], 9600);

    // Without the reset the same 100 ms reads the mixture with the louder past.
    LoudnessMeter plain;
    plain.configure (48000.0, 2, LOUDNESS_WINDOW_MOMENTARY, 0, true);
    position = 0;
    feedSine (plain, 2.0, std::pow (10.0, -10.0 / 20.0), 4800, position);
    feedSine (plain, 0.2, std::pow (10.0, -30.0 / 20.0), 4800, position);
    EXPECT_NEAR (plain.getMeasurement (0, LOUDNESS_WINDOW_MOMENTARY, false), 10.0 * std::log10 (0.5 * 0.1 + 0.5 * 0.001), 0.05);
}

TEST (LoudnessMeter, RestartedRunningWindowsCoverTheBlockWhateverItsLength)
{
    // With running windows (a maximum block of 512) a restarted measure reads what the
    // buffered samples give, for blocks shorter and longer than that maximum.
    for (const auto blockFrames : { 256, 1024 })
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockFrames);
        LoudnessMeter running, buffered;
        size_t positions[2] = {};
        int i = 0;

        for (auto* meter : { &running, &buffered })
        {
            meter->configure (48000.0, 2, LOUDNESS_WINDOW_AUTO, meter == &running ? 512 : 0, true);
            feedSine (*meter, 1.0, 0.3, 512, positions[i]);
            meter->markReset();
            feedSine (*meter, 0.001, 0.03, blockFrames, positions[i]);
            ++i;
        }

        for (const auto type : { LOUDNESS_WINDOW_MOMENTARY, LOUDNESS_WINDOW_SHORT_TERM, LOUDNESS_WINDOW_MOMENTARY_LINKED })
            EXPECT_NEAR (running.getMeasurement (0, type, false), buffered.getMeasurement (0, type, false), 1.0e-3) << type;
    }
}

TEST (LoudnessMeter, DigitalSilenceAfterALoudSineReadsSilence)
{
    // A -0.1 dBFS sine, then a minute of zeros: with running windows, momentary and short-term
    // read -infinity once the weighting filter's ring-out has left their windows, and the
    // accumulated averages equal those of the buffered samples, ring-out included (no rounding
    // residue of the sums stands in for it, and no value of the silence joins them).
    LoudnessMeter running, buffered;
    size_t positions[2] = {};
    int i = 0;

    for (auto* meter : { &running, &buffered })
    {
        meter->configure (48000.0, 2, LOUDNESS_WINDOW_AUTO, meter == &running ? 512 : 0, true);
        feedSine (*meter, 5.0, std::pow (10.0, -0.1 / 20.0), 512, positions[i++]);

        for (int block = 0; block < 60 * 48000 / 512; ++block)
            feed (*meter, nullptr, 512);
    }

    for (const auto type : { LOUDNESS_WINDOW_MOMENTARY, LOUDNESS_WINDOW_SHORT_TERM, LOUDNESS_WINDOW_MOMENTARY_LINKED,
                             LOUDNESS_WINDOW_SHORT_TERM_LINKED })
    {
        SCOPED_TRACE (type);
        EXPECT_EQ (running.getMeasurement (0, type, false), minusInfinity);
        EXPECT_EQ (buffered.getMeasurement (0, type, false), minusInfinity);
        EXPECT_NEAR (running.getMeasurement (0, type, true), buffered.getMeasurement (0, type, true), 1.0e-3);
    }
}

TEST (LoudnessMeter, GateBelowThresholdRestartsTheMeasure)
{
    LoudnessMeter meter;
    meter.configure (48000.0, 2, LOUDNESS_WINDOW_MOMENTARY, 0, true);
    meter.gateEnabled = true;
    meter.gateMode = 1;
    meter.gateThreshold = -50.0f;

    size_t position = 0;
    feedSine (meter, 1.0, std::pow (10.0, -10.0 / 20.0), 4800, position);
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_WINDOW_MOMENTARY, false), -10.0, 0.05);

    // The first quiet block still holds the filter's ring-out; the second is below the gate.
    feedSine (meter, 0.2, std::pow (10.0, -70.0 / 20.0), 4800, position);
    EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_WINDOW_MOMENTARY, false), minusInfinity);
    EXPECT_TRUE (meter.getRecord (0).restartFlags[LOUDNESS_ALGORITHM_MOMENTARY]);
    EXPECT_NEAR (meter.getRecord (0).gated[LOUDNESS_ALGORITHM_MOMENTARY], -70.0, 0.1);

    // The next louder blocks start a fresh window.
    feedSine (meter, 0.2, std::pow (10.0, -30.0 / 20.0), 4800, position);
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_WINDOW_MOMENTARY, false), -30.0, 0.05);
}

TEST (LoudnessMeter, WeightingCanBeSwitched)
{
    // A-weighting is 0 dB at 1 kHz: the dual-mono sine reads 20 log10 (A) - 0.691.
    LoudnessMeter meter;
    meter.configure (48000.0, 2, LOUDNESS_WINDOW_MOMENTARY, 0, true);
    meter.setActiveFilter (LoudnessWeightingFilter::A_WEIGHTING);
    size_t position = 0;
    feedSine (meter, 1.0, 0.1, 4800, position);
    EXPECT_EQ (meter.getRecord (0).weighted->activeFilter, LoudnessWeightingFilter::A_WEIGHTING);
    EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_WINDOW_MOMENTARY, false), -20.0 - 0.691, 0.01);
}

TEST (LoudnessMeter, AWeightingThatCannotBeMadeAtTheRateIsReported)
{
    // ITU-R 468 at 8 kHz: its 6.3 kHz reference lies above the Nyquist frequency. The meter says
    // so through its error code instead of reading silence; peaks and RMS still measure.
    for (const auto maxBlock : { 0, 512 })
    {
        SCOPED_TRACE (testing::Message() << "maximum block " << maxBlock);
        LoudnessMeter meter;
        meter.configure (8000.0, 2, LOUDNESS_WINDOW_AUTO, maxBlock, true);
        EXPECT_EQ (meter.setActiveFilter (LoudnessWeightingFilter::ITU_R_468), LOUDNESS_METER_ERROR_INVALID_MODE);
        const auto block = sine (8000, 0.5, 1000.0, 8000.0);

        for (int b = 0; b < 16; ++b)
            feed (meter, block.data() + b * 500, 500);

        EXPECT_EQ (meter.getLastError(), LOUDNESS_METER_ERROR_INVALID_MODE);
        for (const auto type : { LOUDNESS_WINDOW_MOMENTARY, LOUDNESS_WINDOW_SHORT_TERM, LOUDNESS_WINDOW_INTEGRATED,
                                 LOUDNESS_WINDOW_MOMENTARY_LINKED })
            EXPECT_EQ (meter.getMeasurement (0, type, false), minusInfinity) << type;
        EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_WINDOW_PEAK, false), dbOf (0.5), 0.01);
        EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_WINDOW_TRUE_PEAK, false), dbOf (0.5), 0.1);
        EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_WINDOW_RMS, false), dbOf (0.5 / std::sqrt (2.0)), 0.01);

        // K-weighting can be made at 8 kHz: no error, and a loudness.
        EXPECT_EQ (meter.setActiveFilter (LoudnessWeightingFilter::K_WEIGHTING), LOUDNESS_METER_SUCCESS);
        feed (meter, block.data(), 500);
        EXPECT_EQ (meter.getLastError(), LOUDNESS_METER_SUCCESS);
        EXPECT_TRUE (std::isfinite (meter.getMeasurement (0, LOUDNESS_WINDOW_MOMENTARY, false)));
    }
}

TEST (LoudnessMeter, LinkedScratchHoldsBlocksOfAnyLength)
{
    // No maximum block size, or blocks longer than the given one: the linked values are still
    // measured over all channels (and nothing is written past the scratch buffers).
    for (const auto& [maxBlock, blockFrames] : { std::pair { 0, 20000 }, std::pair { 256, 1000 }, std::pair { 0, 100 } })
    {
        SCOPED_TRACE (testing::Message() << "maximum " << maxBlock << ", blocks of " << blockFrames);
        LoudnessMeter meter;
        meter.configure (48000.0, 3, LOUDNESS_WINDOW_AUTO, maxBlock, true);
        const auto blocks = std::max (40, 24000 / blockFrames);
        const auto block = sine ((size_t) (blockFrames * blocks), 0.25);

        for (int b = 0; b < blocks; ++b)
        {
            meter.process (0, block.data() + b * blockFrames, blockFrames);
            meter.process (1, nullptr, blockFrames);
            meter.process (2, block.data() + b * blockFrames, blockFrames);
        }

        EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_WINDOW_PEAK_LINKED, false), dbOf (0.25), 0.01);
        EXPECT_NEAR (meter.getMeasurement (0, LOUDNESS_WINDOW_RMS_LINKED, false), dbOf (0.25 / std::sqrt (2.0)) + dbOf (std::sqrt (2.0 / 3.0)), 0.02);
    }
}

TEST (LoudnessMeter, StatesThatCannotBeCreatedStayNull)
{
    LoudnessMeter meter;
    meter.configure (8.0, 2, LOUDNESS_WINDOW_AUTO, 0, true);
    EXPECT_EQ (meter.getRecord (0).weighted, nullptr);
    EXPECT_EQ (meter.getLinkedRecord().weighted, nullptr);
    const auto block = sine (512, 0.5);
    feed (meter, block.data(), 512);
    EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_WINDOW_PEAK, false), minusInfinity);

    meter.configure (48000.0, 65, LOUDNESS_WINDOW_AUTO, 0, true);
    EXPECT_NE (meter.getRecord (64).weighted, nullptr);
    EXPECT_EQ (meter.getLinkedRecord().weighted, nullptr);
    feed (meter, block.data(), 512);
    EXPECT_NEAR (meter.getMeasurement (64, LOUDNESS_WINDOW_PEAK, false), dbOf (0.5), 0.01);
    EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_WINDOW_PEAK_LINKED, false), minusInfinity);

    meter.configure (48000.0, 0, LOUDNESS_WINDOW_AUTO, 0, true);
    meter.process (0, block.data(), 512);
    EXPECT_EQ (meter.getMeasurement (0, LOUDNESS_WINDOW_MOMENTARY, false), minusInfinity);
}

TEST (LoudnessMeter, ChannelCodesFollowTheLayout)
{
    using T = juce::AudioChannelSet;
    const std::vector<T::ChannelType> heights { T::left, T::right, T::leftSurround, T::rightSurround, T::topFrontLeft, T::topFrontRight };
    const struct { const char* name; T layout; const std::vector<T::ChannelType>* types; std::vector<int32_t> codes; } cases[] = {
        { "5.1", T::create5point1(), nullptr, { 1, 2, 3, 0, 4, 5 } },
        { "7.1.4", T::create7point1point4(), nullptr, { 1, 2, 3, 0, 11, 12, 19, 20, 25, 26, 13, 14 } },
        { "types", T::stereo(), &heights, { 1, 2, 4, 5, 17, 18 } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessMeter meter;
        meter.configure (48000.0, (int32_t) c.codes.size(), LOUDNESS_WINDOW_AUTO, 0, true, c.layout, c.types);
        ASSERT_NE (meter.getLinkedRecord().weighted, nullptr);
        std::vector<int32_t> codes (meter.getLinkedRecord().weighted->internal.channelMap);
        EXPECT_EQ (codes, c.codes);
        EXPECT_EQ (meter.getRecord (4).weighted->internal.channelMap[0], c.codes[4]);
    }
}

TEST (LoudnessMeter, TheSlidingMaximumForgetsAPeakAfterItsWindow)
{
    LoudnessSlidingMax tracker;
    tracker.setWindow (144000);
    tracker.push (0.0f, 480);

    for (int i = 0; i < 299; ++i)
        tracker.push (-10.0f, 480);

    EXPECT_EQ (tracker.getMaximum(), 0.0f);
    tracker.push (-10.0f, 480);
    EXPECT_EQ (tracker.getMaximum(), -10.0f);
    EXPECT_EQ (tracker.runningMax, 0.0f);

    // Not finite values only become the last value.
    tracker.push (std::numeric_limits<float>::quiet_NaN(), 480);
    EXPECT_EQ (tracker.getMaximum(), -10.0f);
}

TEST (LoudnessMeter, ProcessingAllocatesNothing)
{
    LoudnessMeter meter;
    meter.configure (48000.0, 2, LOUDNESS_WINDOW_AUTO, 512, true);
    const auto block = sine (512 * 200, 0.3);
    feed (meter, block.data(), 512);

    const ScopedAllocationCounter counter;

    for (int b = 1; b < 200; ++b)
    {
        feed (meter, block.data() + b * 512, 512);
        meter.getMeasurement (0, LOUDNESS_WINDOW_INTEGRATED_LINKED, true);
    }

    EXPECT_EQ (counter.getCount(), 0);
}
