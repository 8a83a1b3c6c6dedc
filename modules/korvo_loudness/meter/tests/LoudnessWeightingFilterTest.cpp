/*
 * Checks the weighting filter mostly by measuring it: measuredGainDb configures a filter, runs a
 * sine through it, and compares the output's power with the input's, and each test compares that
 * gain with a standard curve or a fixed value. Other tests read the biquad sections directly,
 * check the lookup of the nearest nominal rate, and check how configure fails. They also check
 * that non-finite samples are handled like zeros and that interleaved channels are filtered
 * separately. process only writes output after a configure call has succeeded.
 */
#include "meter/LoudnessWeightingFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** Gain in dB of a configured filter at a frequency, measured by filtering a sine: the
        output power over whole periods after the filter has settled, against the input's. */
    double measuredGainDb (int kind, double rate, double frequency)
    {
        LoudnessWeightingFilter filter;
        EXPECT_TRUE (filter.configure (1, kind, rate));

        // One second of frames (48000 at 48 kHz) is filtered but left out of the sums, so the IIR
        // start-up transient does not bias the measured power.
        const auto settle = (size_t) rate;
        // Takes at least 20 periods, or half the frequency for high tones; 10 kHz at 48 kHz gives
        // 5000 periods, which round to 24000 frames, so the span holds close to whole periods.
        const auto periods = std::max (20.0, std::floor (frequency * 0.5));
        const auto measured = (size_t) std::llround (periods * rate / frequency);
        std::vector<float> input (settle + measured);
        std::vector<double> output (input.size());

        for (size_t i = 0; i < input.size(); ++i)
            input[i] = (float) std::sin (2.0 * pi * frequency * (double) i / rate);

        // The frame count is per channel and the last argument divides the input; with a scale of
        // 1.0 the output is the plain filtered signal.
        filter.process (input.data(), output.data(), (int64_t) input.size(), 1.0);

        double in = 0.0, out = 0.0;

        for (size_t i = settle; i < input.size(); ++i)
        {
            in += (double) input[i] * input[i];
            out += output[i] * output[i];
        }

        // The power ratio in dB; a measured 0.691 dB means out/in is about 1.172.
        return 10.0 * std::log10 (out / in);
    }

    /** IEC 61672 A and C weightings from their pole frequencies, 0 dB at 1 kHz. */
    double iecWeightingDb (bool aWeighting, double f)
    {
        // Squared magnitude of the analogue weighting up to a constant: C is f² over the two outer
        // pole terms, and A squares the numerator and adds the two middle poles under a square
        // root.
        const auto response = [aWeighting] (double x)
        {
            const auto f2 = x * x;
            const auto low = f2 + 20.598997 * 20.598997;
            const auto high = f2 + 12194.217 * 12194.217;

            if (! aWeighting)
                return f2 / (low * high);

            return f2 * f2 / (low * std::sqrt ((f2 + 107.65265 * 107.65265) * (f2 + 737.86223 * 737.86223)) * high);
        };

        // Dividing by the response at 1 kHz makes the curve 0 dB there, the same reference that
        // the measured filters are expected to have.
        return 20.0 * std::log10 (response (f) / response (1000.0));
    }
} // namespace

TEST (LoudnessWeightingFilter, KWeightingFollowsTheStandardFilter)
{
    // BS.1770's K filter lifts 997 Hz by the 0.691 dB that the loudness formula takes away;
    // its shelf stands 3.34 dB higher at 10 kHz than at 1 kHz. Other rates re-design the same
    // analogue filter.
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate);
        // Above 48 kHz the 997 Hz gain is allowed 0.04 dB instead of 0.005.
        EXPECT_NEAR (measuredGainDb (LoudnessWeightingFilter::K_WEIGHTING, rate, 997.0), 0.691, rate <= 48000.0 ? 0.005 : 0.04);
        EXPECT_NEAR (measuredGainDb (LoudnessWeightingFilter::K_WEIGHTING, rate, 10000.0)
                         - measuredGainDb (LoudnessWeightingFilter::K_WEIGHTING, rate, 1000.0), 3.34, 0.02);
        EXPECT_NEAR (measuredGainDb (LoudnessWeightingFilter::K_WEIGHTING, rate, 100.0)
                         - measuredGainDb (LoudnessWeightingFilter::K_WEIGHTING, rate, 1000.0), -1.83, 0.03);
    }
}

TEST (LoudnessWeightingFilter, KWeightingAt48kHzUsesThePublishedCoefficients)
{
    LoudnessWeightingFilter filter;
    ASSERT_TRUE (filter.configure (2, LoudnessWeightingFilter::K_WEIGHTING, 48000.0));
    // Two sections: a shelf first and a high-pass second; only the high-pass poles are checked.
    ASSERT_EQ (filter.getSections().size(), 2u);
    const auto& shelf = filter.getSections()[0];
    const auto& highPass = filter.getSections()[1];
    EXPECT_DOUBLE_EQ (shelf.b0, 1.53512485958697);
    EXPECT_DOUBLE_EQ (shelf.b1, -2.69169618940638);
    EXPECT_DOUBLE_EQ (shelf.b2, 1.19839281085285);
    EXPECT_DOUBLE_EQ (shelf.a1, -1.69065929318241);
    EXPECT_DOUBLE_EQ (shelf.a2, 0.73248077421585);
    EXPECT_DOUBLE_EQ (highPass.a1, -1.99004745483398);
    EXPECT_DOUBLE_EQ (highPass.a2, 0.99007225036621);

    // The re-design at a rate next to it lands on the same filter.
    ASSERT_TRUE (filter.configure (1, LoudnessWeightingFilter::K_WEIGHTING, 48000.001));
    // A rate of 48000.001 goes through the re-design and must land within 1e-6 of the exact 48 kHz
    // coefficients.
    EXPECT_NEAR (filter.getSections()[0].b0, 1.53512485958697, 1.0e-6);
    EXPECT_NEAR (filter.getSections()[1].a2, 0.99007225036621, 1.0e-6);
}

TEST (LoudnessWeightingFilter, AAndCWeightingsFollowIec61672)
{
    // Below 1 kHz the matched designs follow the analogue weightings at every rate.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const double f : { 31.5, 100.0, 250.0, 1000.0 })
        {
            SCOPED_TRACE (testing::Message() << "rate " << rate << ", " << f << " Hz");
            EXPECT_NEAR (measuredGainDb (LoudnessWeightingFilter::A_WEIGHTING, rate, f), iecWeightingDb (true, f), 0.05);
            EXPECT_NEAR (measuredGainDb (LoudnessWeightingFilter::C_WEIGHTING, rate, f), iecWeightingDb (false, f), 0.05);
        }

    // Above it they keep the matched mapping's own high end (no zeros at Nyquist).
    const struct { int kind; double frequency, gainDb; } cases[] = {
        { LoudnessWeightingFilter::A_WEIGHTING, 100.0, -19.15 },
        { LoudnessWeightingFilter::A_WEIGHTING, 2500.0, 1.33 },
        { LoudnessWeightingFilter::A_WEIGHTING, 16000.0, -3.85 },
        { LoudnessWeightingFilter::C_WEIGHTING, 31.5, -3.04 },
        { LoudnessWeightingFilter::C_WEIGHTING, 8000.0, -2.35 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "kind " << c.kind << ", " << c.frequency << " Hz");
        // These reference values hold at 48 kHz only, each within 0.02 dB.
        EXPECT_NEAR (measuredGainDb (c.kind, 48000.0, c.frequency), c.gainDb, 0.02);
    }
}

TEST (LoudnessWeightingFilter, Itu468FollowsItsCurveAtEveryNominalRate)
{
    // ITU-R 468's table: -29.9 dB at 31.5 Hz, -19.8 dB at 100 Hz, 0 at 1 kHz, +5.6 dB at 2 kHz,
    // +12.2 dB at 6.3 kHz, +8.1 dB at 10 kHz. At 22050 Hz 10 kHz lies next to Nyquist.
    const struct { double frequency, gainDb; } curve[] = {
        { 31.5, -29.9 }, { 100.0, -19.8 }, { 1000.0, 0.0 }, { 2000.0, 5.6 }, { 6300.0, 12.2 }, { 10000.0, 8.1 } };

    // Each point is checked within 0.2 dB at every rate in NOMINAL_RATES.
    for (const auto rate : LoudnessWeightingFilter::NOMINAL_RATES)
        for (const auto& point : curve)
        {
            // Below 30 kHz the 10 kHz point is skipped because it lies at or past Nyquist; 22050
            // Hz gives 11025 Hz.
            if (rate < 30000.0 && point.frequency > 8000.0)
                continue;

            SCOPED_TRACE (testing::Message() << "rate " << rate << ", " << point.frequency << " Hz");
            EXPECT_NEAR (measuredGainDb (LoudnessWeightingFilter::ITU_R_468, rate, point.frequency), point.gainDb, 0.2);
        }
}

TEST (LoudnessWeightingFilter, Ecma418FollowsItsResponseAtEveryNominalRate)
{
    const struct { double frequency, gainDb; } response[] = {
        { 20.0, -24.0 }, { 100.0, -11.1 }, { 500.0, -1.3 }, { 1000.0, 0.0 },
        { 2000.0, 1.4 }, { 4000.0, 6.5 }, { 6300.0, -3.1 }, { 10000.0, -10.0 } };

    for (const auto rate : LoudnessWeightingFilter::NOMINAL_RATES)
        for (const auto& point : response)
        {
            SCOPED_TRACE (testing::Message() << "rate " << rate << ", " << point.frequency << " Hz");
            // The 1 kHz reference is held to 0.11 dB, all other points to 0.5 dB.
            EXPECT_NEAR (measuredGainDb (LoudnessWeightingFilter::ECMA_418, rate, point.frequency), point.gainDb,
                         point.frequency == 1000.0 ? 0.11 : 0.5);
        }

    LoudnessWeightingFilter filter;
    // After the curve sweep, the first section and one pole of the second at 48 kHz are compared
    // exactly.
    ASSERT_TRUE (filter.configure (1, LoudnessWeightingFilter::ECMA_418, 48000.0));
    const auto& first = filter.getSections()[0];
    EXPECT_DOUBLE_EQ (first.b0, 0.9963662768078048);
    EXPECT_DOUBLE_EQ (first.a2, 0.9892530073947664);
    EXPECT_DOUBLE_EQ (filter.getSections()[1].a1, -1.9761479507883817);
}

TEST (LoudnessWeightingFilter, NearestRateIndexPicksTheClosestRowAndTheLowerOnATie)
{
    // Rates past either end map to the first row (8000) or the last (300000). 46050 and 46051 sit
    // on either side of the boundary between rows 2 and 3, so a rate exactly between two rows
    // takes the lower one.
    const struct { double rate; int index; } cases[] = {
        { 8000.0, 0 }, { 22050.0, 0 }, { 32000.0, 1 }, { 46050.0, 2 }, { 46051.0, 3 },
        { 96000.0, 5 }, { 300000.0, 7 } };

    for (const auto& c : cases)
        EXPECT_EQ (LoudnessWeightingFilter::nearestRateIndex (c.rate), c.index) << c.rate;
}

TEST (LoudnessWeightingFilter, BadConfigurationsFailAndFailedDesignsKeepThePreviousFilter)
{
    LoudnessWeightingFilter filter;
    ASSERT_TRUE (filter.configure (2, LoudnessWeightingFilter::A_WEIGHTING, 48000.0));

    // Bad arguments clear the filter, which then writes nothing.
    EXPECT_FALSE (filter.configure (0, LoudnessWeightingFilter::A_WEIGHTING, 48000.0));
    // A channel count of 0 fails configure and leaves the filter empty.
    EXPECT_TRUE (filter.isEmpty());
    const float input[2] = { 1.0f, 1.0f };
    double output[2] = { 7.0, 7.0 };
    // An empty filter leaves the output buffer as it was, so the 7.0 survives.
    filter.process (input, output, 1, 1.0);
    EXPECT_EQ (output[0], 7.0);

    EXPECT_FALSE (filter.configure (1, LoudnessWeightingFilter::K_WEIGHTING, 0.0));
    // Kind 5 is outside the known kinds and fails the same way as a zero rate.
    EXPECT_FALSE (filter.configure (1, 5, 48000.0));
    EXPECT_TRUE (filter.isEmpty());

    // A rate too low for the weighting's reference frequency: the old design stays usable.
    ASSERT_TRUE (filter.configure (2, LoudnessWeightingFilter::C_WEIGHTING, 48000.0));

    for (const auto& c : { std::pair { LoudnessWeightingFilter::ITU_R_468, 8000.0 },
                           std::pair { LoudnessWeightingFilter::K_WEIGHTING, 3000.0 },
                           std::pair { LoudnessWeightingFilter::A_WEIGHTING, 1600.0 } })
    {
        // Each of these rates is too low for its kind, so configure fails but keeps the previous C
        // weighting at 2 channels and 48 kHz.
        EXPECT_FALSE (filter.configure (1, c.first, c.second));
        EXPECT_EQ (filter.getKind(), LoudnessWeightingFilter::C_WEIGHTING);
        EXPECT_EQ (filter.getChannels(), 2);
        EXPECT_EQ (filter.getRate(), 48000.0);
    }
}

TEST (LoudnessWeightingFilter, NonFiniteSamplesNeverReachTheState)
{
    LoudnessWeightingFilter filter, reference;
    ASSERT_TRUE (filter.configure (1, LoudnessWeightingFilter::K_WEIGHTING, 48000.0));
    ASSERT_TRUE (reference.configure (1, LoudnessWeightingFilter::K_WEIGHTING, 48000.0));

    std::vector<float> poisoned (4800), clean (4800);

    for (size_t i = 0; i < poisoned.size(); ++i)
        clean[i] = poisoned[i] = (float) std::sin (2.0 * pi * 440.0 * (double) i / 48000.0);

    poisoned[10] = std::numeric_limits<float>::quiet_NaN();
    poisoned[20] = std::numeric_limits<float>::infinity();
    // The reference feeds zeros where the other signal has NaN and infinity, so exact equality
    // shows that the non-finite samples were filtered as zeros.
    clean[10] = clean[20] = 0.0f;

    std::vector<double> out (poisoned.size()), expected (poisoned.size());
    filter.process (poisoned.data(), out.data(), (int64_t) out.size(), 1.0);
    reference.process (clean.data(), expected.data(), (int64_t) expected.size(), 1.0);

    // ASSERT_EQ, not a tolerance: every sample must match bit for bit, and one poisoned state
    // value would spread to all later samples.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], expected[i]) << i;
}

TEST (LoudnessWeightingFilter, ChannelsAreFilteredIndependentlyAndScaled)
{
    LoudnessWeightingFilter stereo, mono;
    ASSERT_TRUE (stereo.configure (2, LoudnessWeightingFilter::ITU_R_468, 44100.0));
    ASSERT_TRUE (mono.configure (1, LoudnessWeightingFilter::ITU_R_468, 44100.0));

    std::vector<float> interleaved (2000), left (1000);

    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = (float) std::sin (0.05 * (double) i);
        // Left is doubled and right is silent; the scale of 2.0 in the stereo call divides the
        // doubling back out.
        interleaved[2 * i] = 2.0f * left[i];
        interleaved[2 * i + 1] = 0.0f;
    }

    std::vector<double> out (2000), expected (1000);
    stereo.process (interleaved.data(), out.data(), 1000, 2.0);
    mono.process (left.data(), expected.data(), 1000, 1.0);

    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_DOUBLE_EQ (out[2 * i], expected[i]) << i;
        // The silent right channel must come out exactly zero, so the left channel never leaks
        // into its state.
        ASSERT_EQ (out[2 * i + 1], 0.0) << i;
    }
}
