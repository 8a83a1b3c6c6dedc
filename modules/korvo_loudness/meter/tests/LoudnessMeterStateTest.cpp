/*
 * Tests LoudnessMeterState through its static C-style interface: creation limits and window sizes,
 * the BS.1770 and EBU Tech 3341 reference signals, true peak, per-channel weights, gating,
 * non-finite input and allocation-free processing. Each state comes from create and goes back
 * through destroy by way of a unique_ptr deleter. Most tests feed stereo signals built by
 * LoudnessMeterReference::stereoTone, then compare the state's readings, or its internal fields,
 * with the expected values. The play helper stands in for a live meter: it feeds 96-frame chunks
 * and samples the running windows after each chunk.
 */
#include "meter/LoudnessMeterState.h"

#include "AllocationCounter.h"
#include "meter/tests/LoudnessMeterReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
    using LoudnessMeterReference::pi;
    using LoudnessMeterReference::rate;
    using LoudnessMeterReference::Segment;
    using LoudnessMeterReference::silence;
    using LoudnessMeterReference::stereoTone;

    // Short-term, integrated, true peak and histogram together, so one state serves every reading
    // that play and the later tests take.
    constexpr int32_t measuringMode = LOUDNESS_METER_MODE_S | LOUDNESS_METER_MODE_I | LOUDNESS_METER_MODE_TRUE_PEAK
                                      | LOUDNESS_METER_MODE_HISTOGRAM;

    // Lets unique_ptr free a state with destroy instead of delete, so an early ASSERT return leaks
    // nothing.
    struct StateDeleter
    {
        void operator() (LoudnessMeterState* s) const { LoudnessMeterState::destroy (s); }
    };
    using StatePointer = std::unique_ptr<LoudnessMeterState, StateDeleter>;

    // A null pointer means create refused the arguments; maxBlockFrames defaults to 0, and the
    // tests also pass their own chunk sizes (96, 300, 480, 512, 800, 4096).
    StatePointer makeState (uint32_t channels, uint32_t sampleRate, int32_t mode, uint32_t maxBlockFrames = 0)
    {
        return StatePointer (LoudnessMeterState::create (channels, sampleRate, mode, maxBlockFrames));
    }

    /** What a meter shows while a signal plays: momentary and short-term read after every
        2 ms (through the running windows), with their maxima, and integrated at the end. */
    struct Readings
    {
        // One entry per 96-frame chunk, so reading i covers frames up to 96 * (i + 1).
        std::vector<double> momentary, shortTerm;
        // Start at -infinity so that std::max takes the first real reading, and so that a signal
        // that never gets loud reports silence.
        double maxMomentary = silence, maxShortTerm = silence, integrated = silence;
    };

    Readings play (const std::vector<float>& stereo)
    {
        // 96 frames at 48 kHz is 2 ms, giving 500 readings per second of signal.
        constexpr size_t chunk = 96;
        auto state = makeState (2, (uint32_t) rate, measuringMode, (uint32_t) chunk);
        Readings r;

        for (size_t frame = 0; frame < stereo.size() / 2; frame += chunk)
        {
            // The last chunk is shorter when the frame count is not a multiple of 96; for example,
            // 60.1 s is 2884800 frames, which is exactly 30050 chunks.
            const auto frames = std::min (chunk, stereo.size() / 2 - frame);
            EXPECT_EQ (LoudnessMeterState::addFrames (state.get(), stereo.data() + 2 * frame, 1.0, frames), 0);

            double m = silence, s = silence;
            EXPECT_EQ (LoudnessMeterState::runningLoudness (state.get(), &m), 0);
            double energy = 0.0;
            // 30 blocks of 100 ms is the 3 s short-term window (144000 frames at 48 kHz); passing
            // the running shortTerm window reads it without summing the buffered samples.
            LoudnessMeterState::computeBlockEnergy (state.get(), 30 * state->internal.samplesPer100ms, &energy,
                                                    &state->internal.shortTerm);
            // The same conversion runningLoudness applies: zero energy has no logarithm, so it
            // reads as silence.
            s = energy > 0.0 ? 10.0 * std::log10 (energy) - 0.691 : silence;
            r.momentary.push_back (m);
            r.shortTerm.push_back (s);
            r.maxMomentary = std::max (r.maxMomentary, m);
            r.maxShortTerm = std::max (r.maxShortTerm, s);
        }

        // Integrated loudness is read once, after the whole signal has gone through the gates.
        EXPECT_EQ (LoudnessMeterState::gatedLoudness (state.get(), &r.integrated), 0);
        return r;
    }

    double amplitudeOf (double db) { return std::pow (10.0, db / 20.0); }

    // Each period is made by a fresh stereoTone call, so the sine's phase starts again at 0 in
    // every period instead of running on.
    std::vector<float> repeated (std::initializer_list<Segment> period, int times)
    {
        std::vector<float> signal;

        for (int i = 0; i < times; ++i)
        {
            const auto one = stereoTone (period);
            signal.insert (signal.end(), one.begin(), one.end());
        }

        return signal;
    }

    /** Twenty bursts at -23 dBFS in one signal, each after silence that grows by gapStep:
        the largest short-term or momentary reading during each burst. */
    std::vector<double> burstMaxima (double burstSeconds, double firstGap, double gapStep, bool shortTerm)
    {
        // The series is played as one signal, so each burst is measured with whatever state the
        // earlier ones left.
        std::vector<float> series;
        std::vector<std::pair<size_t, size_t>> ranges;

        for (int burst = 0; burst < 20; ++burst)
        {
            // Each gap is longer than the window under test (3.05 s against 3 s, 0.45 s against
            // 0.4 s), so the previous burst has left the window before the next one starts; the
            // growing step moves each burst to a new offset against the 96-frame grid.
            const auto gap = stereoTone ({ { firstGap + gapStep * burst, silence } });
            series.insert (series.end(), gap.begin(), gap.end());
            // The index of the chunk in which the burst begins: frames so far divided by 96.
            const auto first = series.size() / 2 / 96;
            const auto tone = stereoTone ({ { burstSeconds, -23.0 } });
            series.insert (series.end(), tone.begin(), tone.end());
            // The end index is exclusive, so the chunk that straddles the burst's end is not
            // searched.
            ranges.emplace_back (first, series.size() / 2 / 96);
        }

        const auto played = play (series);
        const auto& readings = shortTerm ? played.shortTerm : played.momentary;
        std::vector<double> maxima;

        // min keeps the last range inside the readings when the signal ends with the burst.
        for (const auto& [first, last] : ranges)
            maxima.push_back (*std::max_element (readings.begin() + (ptrdiff_t) first,
                                                 readings.begin() + (ptrdiff_t) std::min (last, readings.size())));

        return maxima;
    }
} // namespace

// The accepted limits lie next to the rejected ones: 64 channels, and rates from 16 Hz up to
// 2822400 Hz.
TEST (LoudnessMeterState, CreateRejectsChannelsRatesAndModesOutOfRange)
{
    const struct { uint32_t channels, sampleRate; int32_t mode; } rejected[] = {
        { 0, 48000, LOUDNESS_METER_MODE_M }, { 65, 48000, LOUDNESS_METER_MODE_M },
        { 2, 15, LOUDNESS_METER_MODE_M }, { 2, 2822401, LOUDNESS_METER_MODE_M },
        { 2, 48000, 0 }, { 2, 48000, LOUDNESS_METER_MODE_HISTOGRAM | 2 } };

    for (const auto& c : rejected)
        EXPECT_EQ (makeState (c.channels, c.sampleRate, c.mode), nullptr) << c.channels << " " << c.sampleRate << " " << c.mode;

    // The largest configuration fits with a 400 ms window, without an interpolator.
    auto largest = makeState (64, 2822400, LOUDNESS_METER_MODE_TRUE_PEAK);
    ASSERT_NE (largest, nullptr);
    // Factor 0 means no oversampling, which is what the interpolation table below gives for 192
    // kHz and above.
    EXPECT_EQ (largest->internal.interpolator.factor, 0);

    // With a 3 s window it would need 4.3 GB: refused instead of throwing or starving the host.
    EXPECT_EQ (makeState (64, 2822400, LOUDNESS_METER_MODE_S), nullptr);
    // Even a 400 ms window is refused at this size once a 4096-frame maximum block is asked for.
    EXPECT_EQ (makeState (64, 2822400, LOUDNESS_METER_MODE_M, 4096), nullptr);
}

// per100ms is the rate over 10, rounded (44101 gives 4410), and audioFrames is the window rounded
// up to whole 100 ms blocks: 3 s at 44101 Hz is 132303 frames, which needs 31 blocks, or 136710
// frames.
TEST (LoudnessMeterState, WindowSizesFollowTheRate)
{
    const struct { uint32_t sampleRate; int32_t mode; uint64_t per100ms, audioFrames; } cases[] = {
        { 48000, LOUDNESS_METER_MODE_S, 4800, 144000 },
        { 44100, LOUDNESS_METER_MODE_S, 4410, 132300 },
        { 44101, LOUDNESS_METER_MODE_S, 4410, 136710 },
        { 48000, LOUDNESS_METER_MODE_M, 4800, 19200 },
        { 44100, LOUDNESS_METER_MODE_I, 4410, 17640 },
        // At 16 Hz the rounded 400 ms window would be shorter than the first gating block.
        { 16, LOUDNESS_METER_MODE_I, 2, 8 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, mode " << c.mode);
        auto state = makeState (2, c.sampleRate, c.mode);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->internal.samplesPer100ms, c.per100ms);
        EXPECT_EQ (state->internal.audioFrames, c.audioFrames);
        // Whatever the mode, the first reading needs four blocks, the 400 ms gating block.
        EXPECT_EQ (state->internal.neededFrames, 4 * c.per100ms);
    }

    // Oversampling is 4 below 96 kHz, 2 from 96 kHz up to 191999 Hz, and off from 192 kHz.
    const struct { uint32_t sampleRate; int factor; } interpolation[] = {
        { 44100, 4 }, { 95999, 4 }, { 96000, 2 }, { 191999, 2 }, { 192000, 0 } };

    for (const auto& c : interpolation)
        EXPECT_EQ (makeState (1, c.sampleRate, LOUDNESS_METER_MODE_TRUE_PEAK)->internal.interpolator.factor, c.factor) << c.sampleRate;
}

TEST (LoudnessMeterState, ReferenceSignalsReadTheirIntegratedLoudness)
{
    for (const auto& c : LoudnessMeterReference::integratedCases())
    {
        SCOPED_TRACE (c.name);
        const auto readings = play (stereoTone (c.segments));
        // The gates must leave out the quiet passages of cases 3 to 5 so that only the -23 LUFS
        // part counts.
        EXPECT_NEAR (readings.integrated, c.integratedLufs, c.toleranceLu);

        // A steady tone reads the same momentary and short-term at its end.
        if (c.segments.size() == 1)
        {
            EXPECT_NEAR (readings.momentary.back(), c.integratedLufs, c.toleranceLu);
            EXPECT_NEAR (readings.shortTerm.back(), c.integratedLufs, c.toleranceLu);
        }
    }
}

TEST (LoudnessMeterState, EbuTech3341ShortTermCases)
{
    // Case 9: 1.34 s at -20 dBFS and 1.66 s at -30 dBFS, five times: every 3 s window holds
    // -23 LUFS of energy.
    const auto readings = play (repeated ({ { 1.34, -20.0 }, { 1.66, -30.0 } }, 5));

    // Reading 1499 is the first whose 3 s window ends at frame 144000 and so holds nothing but
    // signal; checks start from 1501.
    for (size_t i = (size_t) (3.0 * rate / 96.0) + 1; i < readings.shortTerm.size(); ++i)
        ASSERT_NEAR (readings.shortTerm[i], -23.0, 0.1) << "reading " << i;

    // Cases 10 and 11: 3 s bursts at -23 dBFS at any position, alone or one after another:
    // the short-term maximum of each is -23 LUFS.
    for (int burst = 0; burst < 20; ++burst)
    {
        SCOPED_TRACE (testing::Message() << "burst " << burst);
        // 0.013 s rounds to 624 frames, six and a half chunks, so the burst starts mid-chunk; each
        // 0.1 s step adds 4800 frames.
        const auto offset = 0.013 + 0.1 * burst;
        EXPECT_NEAR (play (stereoTone ({ { offset, silence }, { 3.0, -23.0 }, { 1.0, silence } })).maxShortTerm, -23.0, 0.1);
    }

    for (const auto maximum : burstMaxima (3.0, 3.05, 0.031, true))
        EXPECT_NEAR (maximum, -23.0, 0.1);
}

TEST (LoudnessMeterState, EbuTech3341MomentaryCases)
{
    // Case 12: 0.18 s at -20 dBFS and 0.22 s at -30 dBFS, repeated: every 400 ms window holds
    // -23 LUFS of energy.
    const auto readings = play (repeated ({ { 0.18, -20.0 }, { 0.22, -30.0 } }, 25));

    // 0.4 * 48000 / 96 is 200, so the checks begin once a full 400 ms window of signal has passed.
    for (size_t i = (size_t) (0.4 * rate / 96.0) + 1; i < readings.momentary.size(); ++i)
        ASSERT_NEAR (readings.momentary[i], -23.0, 0.1) << "reading " << i;

    // Cases 13 and 14: 0.4 s bursts at -23 dBFS at any position, alone or in a series.
    for (int burst = 0; burst < 20; ++burst)
    {
        SCOPED_TRACE (testing::Message() << "burst " << burst);
        // 0.0017 s rounds to 82 frames, and each 0.05 s step adds 2400 frames.
        const auto offset = 0.0017 + 0.05 * burst;
        EXPECT_NEAR (play (stereoTone ({ { offset, silence }, { 0.4, -23.0 }, { 0.5, silence } })).maxMomentary, -23.0, 0.1);
    }

    for (const auto maximum : burstMaxima (0.4, 0.45, 0.0123, false))
        EXPECT_NEAR (maximum, -23.0, 0.1);
}

TEST (LoudnessMeterState, EbuTech3341TruePeakCases)
{
    // Cases 15 to 19: sines at a quarter, sixth and eighth of the rate whose samples miss their
    // crests by a known phase; the true peak is the sine's amplitude (+0.2 / -0.4 dB).
    const struct { int number; double cyclesPerSample, phaseDegrees, amplitudeDb; } cases[] = {
        { 15, 1.0 / 4.0, 0.0, -6.0 },
        { 16, 1.0 / 4.0, 45.0, -6.0 },
        { 17, 1.0 / 6.0, 60.0, -6.0 },
        { 18, 1.0 / 8.0, 67.5, -6.0 },
        { 19, 1.0 / 4.0, 45.0, 20.0 * std::log10 (std::sqrt (2.0)) } };

    // At 96 kHz the interpolator oversamples twice instead of four times.
    for (const auto sampleRate : { 48000u, 96000u })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "case " << c.number << " at " << sampleRate << " Hz");
            auto state = makeState (2, sampleRate, LOUDNESS_METER_MODE_TRUE_PEAK);
            // Always 48000 frames, so the signal lasts 1 s at 48 kHz and 0.5 s at 96 kHz; the
            // cycles per sample do not depend on the rate.
            std::vector<float> samples (2 * 48000);
            const auto amplitude = amplitudeOf (c.amplitudeDb);

            // A 10 ms raised-cosine fade-in: an abrupt start would itself overshoot between samples.
            for (size_t i = 0; i < samples.size() / 2; ++i)
            {
                // 480 samples is 10 ms at 48 kHz; from there on the sine runs at full amplitude.
                const auto fade = i < 480 ? 0.5 - 0.5 * std::cos (pi * (double) i / 480.0) : 1.0;
                samples[2 * i] = samples[2 * i + 1]
                    = (float) (fade * amplitude * std::sin (2.0 * pi * c.cyclesPerSample * (double) i + c.phaseDegrees * pi / 180.0));
            }

            ASSERT_EQ (LoudnessMeterState::addFrames (state.get(), samples.data(), 1.0, samples.size() / 2), 0);

            for (int channel = 0; channel < 2; ++channel)
            {
                // The larger of the interpolated and raw sample peaks is taken, because at factor
                // 0 or a crest that falls on a sample the sample peak can be the higher one.
                const auto truePeakDb = 20.0 * std::log10 (std::max (state->internal.truePeak[(size_t) channel],
                                                                     state->internal.samplePeak[(size_t) channel]));
                // Case 19's amplitude is the square root of 2, about +3.01 dB, so the meter must
                // read above full scale without clipping.
                EXPECT_LE (truePeakDb, c.amplitudeDb + 0.2);
                EXPECT_GE (truePeakDb, c.amplitudeDb - 0.4);
            }
        }
    }
}

TEST (LoudnessMeterState, FullScaleSineInOneChannelAndDualMono)
{
    // BS.1770's calibration: a 0 dBFS 997 Hz sine in one front channel reads -3.01 LUFS; the
    // dual-mono weighting of a mono state counts it twice.
    const struct { uint32_t channels; int32_t code; double loudness; } cases[] = {
        { 2, LoudnessMeterState::CHANNEL_LEFT, -3.01 },
        { 1, LoudnessMeterState::CHANNEL_DUAL_MONO, 0.0 },
        { 1, LoudnessMeterState::CHANNEL_LEFT_SURROUND, -3.01 + 10.0 * std::log10 (1.41) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, code " << c.code);
        auto state = makeState (c.channels, 48000, LOUDNESS_METER_MODE_M);
        ASSERT_EQ (LoudnessMeterState::setChannel (state.get(), 0, c.code), 0);
        // Only channel 0 carries the sine; the other samples stay 0.
        std::vector<float> samples (48000 * c.channels, 0.0f);

        for (size_t i = 0; i < 48000; ++i)
            samples[i * c.channels] = (float) std::sin (2.0 * pi * 997.0 * (double) i / 48000.0);

        ASSERT_EQ (LoudnessMeterState::addFrames (state.get(), samples.data(), 1.0, 48000), 0);
        double momentary = 0.0;
        // 19200 frames is the 400 ms window at 48 kHz.
        ASSERT_EQ (LoudnessMeterState::windowLoudness (state.get(), 19200, &momentary), 0);
        EXPECT_NEAR (momentary, c.loudness, 0.01);
    }
}

TEST (LoudnessMeterState, DualMonoOnlyOnTheChannelOfAMonoState)
{
    auto stereo = makeState (2, 48000, LOUDNESS_METER_MODE_M);
    testing::internal::CaptureStderr();
    // Error 3 is returned with the printed message, and the channel keeps its earlier CHANNEL_LEFT
    // mapping, as the next check shows.
    EXPECT_EQ (LoudnessMeterState::setChannel (stereo.get(), 0, LoudnessMeterState::CHANNEL_DUAL_MONO), 3);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "EBUR128_DUAL_MONO only works with mono files!\n");
    EXPECT_EQ (stereo->internal.channelMap[0], LoudnessMeterState::CHANNEL_LEFT);
    // Index 2 is past the last channel of a stereo state.
    EXPECT_EQ (LoudnessMeterState::setChannel (stereo.get(), 2, LoudnessMeterState::CHANNEL_LEFT), 3);

    auto mono = makeState (1, 48000, LOUDNESS_METER_MODE_M);
    EXPECT_EQ (LoudnessMeterState::setChannel (mono.get(), 0, LoudnessMeterState::CHANNEL_DUAL_MONO), 0);
}

TEST (LoudnessMeterState, SilenceAndDisabledMeasurements)
{
    auto state = makeState (2, 48000, LOUDNESS_METER_MODE_S | LOUDNESS_METER_MODE_I, 480);
    const std::vector<float> zeros (2 * 96000, 0.0f);
    // 96000 frames is 2 s of zeros.
    ASSERT_EQ (LoudnessMeterState::addFrames (state.get(), zeros.data(), 1.0, 96000), 0);

    double value = 0.0;
    EXPECT_EQ (LoudnessMeterState::gatedLoudness (state.get(), &value), 0);
    EXPECT_EQ (value, silence);
    EXPECT_EQ (LoudnessMeterState::windowLoudness (state.get(), 19200, &value), 0);
    EXPECT_EQ (value, silence);
    EXPECT_EQ (LoudnessMeterState::runningLoudness (state.get(), &value), 0);
    EXPECT_EQ (value, silence);
    // Silent blocks are still counted as filed, even though the gated reading comes out as
    // -infinity.
    EXPECT_GT (state->internal.filedBlocks, 0u);

    auto momentaryOnly = makeState (2, 48000, LOUDNESS_METER_MODE_M);
    value = 1.0;
    EXPECT_EQ (LoudnessMeterState::gatedLoudness (momentaryOnly.get(), &value), LOUDNESS_METER_ERROR_INVALID_MODE);
    // Integrated readings need mode I, and 19201 frames is one more than the 19200 that mode M
    // buffers at 48 kHz; on either error the output stays at 1.0.
    EXPECT_EQ (LoudnessMeterState::windowLoudness (momentaryOnly.get(), 19201, &value), LOUDNESS_METER_ERROR_INVALID_MODE);
    EXPECT_EQ (value, 1.0);
}

TEST (LoudnessMeterState, AWeightingAboveTheNyquistFrequencyIsReportedNotReadAsSilence)
{
    // At 8 kHz the ITU-R 468 weighting (normalised at 6.3 kHz) cannot be made: a loud sine
    // must not read as silence. Adding and every loudness reading report the error; the peak
    // and an unweighted state still measure.
    constexpr uint32_t rate8k = 8000;
    // 8000 mono samples at 8 kHz is 1 s, with peak 0.5.
    std::vector<float> tone (rate8k);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (float) (0.5 * std::sin (2.0 * pi * 1000.0 * (double) i / rate8k));

    for (const auto maxBlock : { 0u, 800u })
    {
        SCOPED_TRACE (testing::Message() << "maximum block " << maxBlock);
        auto weighted = makeState (1, rate8k, measuringMode, maxBlock);
        auto unweighted = makeState (1, rate8k, measuringMode, maxBlock);
        ASSERT_NE (weighted, nullptr);
        // The values match LoudnessWeightingFilter::Kind: 2 is ITU_R_468 and 0, used below, is
        // K_WEIGHTING.
        weighted->activeFilter = 2;
        unweighted->unweighted = 1;

        EXPECT_FALSE (LoudnessMeterState::canMeasureLoudness (weighted.get()));
        EXPECT_EQ (LoudnessMeterState::addFrames (weighted.get(), tone.data(), 1.0, tone.size()), LOUDNESS_METER_ERROR_INVALID_MODE);
        // Unweighted input needs no filter design, so the same tone is accepted at this rate.
        EXPECT_EQ (LoudnessMeterState::addFrames (unweighted.get(), tone.data(), 1.0, tone.size()), LOUDNESS_METER_SUCCESS);

        double untouched = 12.0;
        EXPECT_EQ (LoudnessMeterState::windowLoudness (weighted.get(), 3200, &untouched), LOUDNESS_METER_ERROR_INVALID_MODE);
        EXPECT_EQ (LoudnessMeterState::runningLoudness (weighted.get(), &untouched), LOUDNESS_METER_ERROR_INVALID_MODE);
        EXPECT_EQ (LoudnessMeterState::gatedLoudness (weighted.get(), &untouched), LOUDNESS_METER_ERROR_INVALID_MODE);
        EXPECT_EQ (untouched, 12.0);
        // The sample peak is still tracked, even though addFrames returned an error.
        EXPECT_NEAR (weighted->internal.samplePeak[0], 0.5, 1.0e-6);

        // Unweighted: the mean square of the sine, 0.125.
        double level = 0.0;
        ASSERT_EQ (LoudnessMeterState::windowLoudness (unweighted.get(), 3200, &level), LOUDNESS_METER_SUCCESS);
        // Amplitude 0.5 squared and halved gives 0.125: 10 log10(0.125) is -9.03, and with -0.691
        // that reads about -9.72.
        EXPECT_NEAR (level, 10.0 * std::log10 (0.125) - 0.691, 0.01);

        // K-weighting can be made at 8 kHz.
        weighted->activeFilter = 0;
        // After switching to K-weighting, the same state accepts frames again.
        EXPECT_EQ (LoudnessMeterState::addFrames (weighted.get(), tone.data(), 1.0, tone.size()), LOUDNESS_METER_SUCCESS);
        ASSERT_EQ (LoudnessMeterState::windowLoudness (weighted.get(), 3200, &level), LOUDNESS_METER_SUCCESS);
        EXPECT_TRUE (std::isfinite (level));
    }
}

TEST (LoudnessMeterState, QuietBlocksAreNeverFiled)
{
    // A tone at -75 LUFS stays under the absolute gate.
    auto state = makeState (2, 48000, LOUDNESS_METER_MODE_I | LOUDNESS_METER_MODE_HISTOGRAM);
    const auto quiet = stereoTone ({ { 2.0, -75.0 } });
    ASSERT_EQ (LoudnessMeterState::addFrames (state.get(), quiet.data(), 1.0, quiet.size() / 2), 0);

    uint64_t filed = 0;
    for (auto count : state->internal.blockHistogram)
        filed += count;

    EXPECT_EQ (filed, 0u);
    // 2 s is 2000 ms; the first block ends at 400 ms and one follows every 100 ms, so (2000 - 400)
    // / 100 + 1 = 17.
    EXPECT_EQ (state->internal.filedBlocks, 17u);   // 400 ms, then every 100 ms
}

TEST (LoudnessMeterState, ListsAndHistogramsAgree)
{
    // Tech 3341 case 5, then 5 s at -60 dBFS, which the relative gate must leave out so the result
    // stays at -23.
    const auto signal = stereoTone ({ { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 }, { 5.0, -60.0 } });
    double fromList = 0.0, fromHistogram = 0.0;

    for (const auto histogram : { false, true })
    {
        auto state = makeState (2, 48000, LOUDNESS_METER_MODE_I | (histogram ? LOUDNESS_METER_MODE_HISTOGRAM : 0));
        ASSERT_EQ (LoudnessMeterState::addFrames (state.get(), signal.data(), 1.0, signal.size() / 2), 0);
        ASSERT_EQ (LoudnessMeterState::gatedLoudness (state.get(), histogram ? &fromHistogram : &fromList), 0);
    }

    EXPECT_NEAR (fromList, -23.0, 0.05);
    // Only the way gated blocks are stored differs between the two states, so they must agree
    // closely.
    EXPECT_NEAR (fromHistogram, fromList, 0.05);
}

TEST (LoudnessMeterState, RunningWindowsAgreeWithTheBufferedSamples)
{
    std::mt19937 random (11u);
    std::uniform_real_distribution<float> sample (-0.5f, 0.5f);
    // Three channels at 44.1 kHz, fed random 300-frame blocks: 700 blocks make 210000 frames, and
    // a check follows every 50th block.
    auto state = makeState (3, 44100, LOUDNESS_METER_MODE_S | LOUDNESS_METER_MODE_I, 300);
    std::vector<float> block (3 * 300);

    for (int b = 0; b < 700; ++b)
    {
        for (auto& x : block)
            x = sample (random);

        ASSERT_EQ (LoudnessMeterState::addFrames (state.get(), block.data(), 1.0, 300), 0);

        if (b % 50 != 49)
            continue;

        double running = 0.0, buffered = 0.0, shortTermRunning = 0.0, shortTermBuffered = 0.0;
        ASSERT_EQ (LoudnessMeterState::runningLoudness (state.get(), &running), 0);
        // 17640 frames is 400 ms at 44100 Hz (4 * 4410).
        ASSERT_EQ (LoudnessMeterState::windowLoudness (state.get(), 17640, &buffered), 0);
        EXPECT_NEAR (running, buffered, 1.0e-9);

        LoudnessMeterState::computeBlockEnergy (state.get(), 132300, &shortTermRunning, &state->internal.shortTerm);
        LoudnessMeterState::computeBlockEnergy (state.get(), 132300, &shortTermBuffered, nullptr);
        // Compared as a ratio, so the 1e-9 tolerance is relative to the energy's size.
        EXPECT_NEAR (shortTermRunning / shortTermBuffered, 1.0, 1.0e-9);
    }
}

TEST (LoudnessMeterState, NonFiniteSamplesCountAsSilence)
{
    // A second of NaN and infinities, then a sine, reads exactly as a second of silence and
    // the same sine.
    std::vector<float> bad (2 * 48000);

    // Cycles NaN, +infinity and -infinity through the interleaved samples, so both channels get
    // all three.
    for (size_t i = 0; i < bad.size(); ++i)
        bad[i] = i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN()
                            : (i % 3 == 1 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());

    const std::vector<float> zeros (bad.size(), 0.0f);
    const auto tone = stereoTone ({ { 4.0, -23.0 } });
    auto poisoned = makeState (2, 48000, measuringMode, 512);
    auto reference = makeState (2, 48000, measuringMode, 512);

    for (auto* s : { poisoned.get(), reference.get() })
    {
        ASSERT_EQ (LoudnessMeterState::addFrames (s, s == poisoned.get() ? bad.data() : zeros.data(), 1.0, 48000), 0);
        ASSERT_EQ (LoudnessMeterState::addFrames (s, tone.data(), 1.0, tone.size() / 2), 0);
    }

    double momentary = 0.0, shortTerm = 0.0, integrated = 0.0, expected = 0.0;
    ASSERT_EQ (LoudnessMeterState::runningLoudness (poisoned.get(), &momentary), 0);
    EXPECT_NEAR (momentary, -23.0, 0.05);
    ASSERT_EQ (LoudnessMeterState::runningLoudness (reference.get(), &expected), 0);
    // Exact equality: a non-finite sample must leave nothing in the filter or window state, not
    // just something small.
    EXPECT_EQ (momentary, expected);
    ASSERT_EQ (LoudnessMeterState::windowLoudness (poisoned.get(), 144000, &shortTerm), 0);
    ASSERT_EQ (LoudnessMeterState::windowLoudness (reference.get(), 144000, &expected), 0);
    EXPECT_EQ (shortTerm, expected);
    ASSERT_EQ (LoudnessMeterState::gatedLoudness (poisoned.get(), &integrated), 0);
    ASSERT_EQ (LoudnessMeterState::gatedLoudness (reference.get(), &expected), 0);
    EXPECT_EQ (integrated, expected);

    for (size_t c = 0; c < 2; ++c)
    {
        // The peak equals the tone's amplitude, so no infinity or NaN was kept as a peak.
        EXPECT_NEAR (poisoned->internal.samplePeak[c], amplitudeOf (-23.0), 1.0e-6);
        EXPECT_EQ (poisoned->internal.truePeak[c], reference->internal.truePeak[c]);
    }
}

TEST (LoudnessMeterState, AddingFramesAndReadingAllocateNothing)
{
    auto state = makeState (2, 48000, measuringMode | LOUDNESS_METER_MODE_LRA, 512);
    const auto tone = stereoTone ({ { 5.0, -20.0 } });

    // Created after the state and the tone are built, so only the calls in the loop are counted.
    const ScopedAllocationCounter counter;
    double value = 0.0;

    // Full 512-frame blocks only: 240000 frames give 468 calls, and the last 384 frames are
    // dropped.
    for (size_t frame = 0; frame + 512 <= tone.size() / 2; frame += 512)
    {
        // Return values are not checked here; only allocations matter.
        LoudnessMeterState::addFrames (state.get(), tone.data() + 2 * frame, 1.0, 512);
        LoudnessMeterState::runningLoudness (state.get(), &value);
        LoudnessMeterState::gatedLoudness (state.get(), &value);
    }

    EXPECT_EQ (counter.getCount(), 0);
}
