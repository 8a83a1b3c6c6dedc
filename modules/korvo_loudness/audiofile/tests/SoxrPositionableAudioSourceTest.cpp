/*
 * Tests for a resampling positionable audio source that wraps a juce::MemoryAudioSource. Each test
 * feeds a synthetic signal (a sine, an impulse or a ramp) in at one rate and pulls output in
 * 512-sample blocks at another rate. The tests then check level, frequency, timing, position
 * mapping, length and seeking. The helpers build the sine, pull blocks and fit a sinusoid by least
 * squares.
 */
#include "audiofile/SoxrPositionableAudioSource.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    juce::AudioBuffer<float> sine (int channels, int length, double rate, double frequency, float amplitude)
    {
        juce::AudioBuffer<float> buffer (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, amplitude * (float) std::sin (twoPi * frequency * i / rate));
        return buffer;
    }

    /** Pulls count samples in blocks of block from the source. */
    juce::AudioBuffer<float> pull (juce::AudioSource& source, int channels, int count, int block)
    {
        juce::AudioBuffer<float> out (channels, count);
        for (int start = 0; start < count; start += block)
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, start, std::min (block, count - start)));
        return out;
    }

    /** Least-squares fit of a sinusoid of the frequency: its amplitude, and the RMS of what the
        fit leaves over. */
    std::pair<double, double> fit (const float* x, int start, int count, double rate, double frequency)
    {
        double s = 0.0, c = 0.0;
        for (int i = start; i < start + count; ++i)
        {
            s += x[i] * std::sin (twoPi * frequency * i / rate);
            c += x[i] * std::cos (twoPi * frequency * i / rate);
        }
        // The sine and cosine coefficients equal the doubled mean correlations only over whole
        // periods, where the cross terms cancel.
        const auto a = 2.0 * s / count, b = 2.0 * c / count;
        double residual = 0.0;
        for (int i = start; i < start + count; ++i)
        {
            const auto e = x[i] - (a * std::sin (twoPi * frequency * i / rate) + b * std::cos (twoPi * frequency * i / rate));
            residual += e * e;
        }
        // The amplitude is the length of the coefficient pair, so it doesn't depend on the phase
        // the resampler leaves.
        return { std::sqrt (a * a + b * b), std::sqrt (residual / count) };
    }

    double decibels (double ratio) { return 20.0 * std::log10 (ratio); }
} // namespace

TEST (SoxrPositionableAudioSource, SineKeepsItsFrequencyAndLevelAcrossRates)
{
    // A 48 kHz file on a 44.1 kHz device with 512-sample blocks, and the other way round.
    const struct { double source, device; } cases[] = { { 48000.0, 44100.0 }, { 44100.0, 48000.0 }, { 96000.0, 44100.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.source << " Hz on " << c.device << " Hz");
        // Two seconds of input leaves spare input, so one second of output at the device rate
        // never reaches the end of the file.
        auto input = sine (2, (int) c.source * 2, c.source, 1000.0, 0.5f);
        juce::MemoryAudioSource file (input, false);
        SoxrPositionableAudioSource resampled (c.source, &file, 2);
        resampled.prepareToPlay (512, c.device);
        EXPECT_TRUE (resampled.isResampling());

        const auto out = pull (resampled, 2, (int) c.device, 512);

        // One second at the device rate, without its first and last tenth: whole periods.
        for (int ch = 0; ch < 2; ++ch)
        {
            // The window runs from 0.1 s to 0.9 s, which skips the resampler's start-up and holds
            // 800 whole periods of the 1000 Hz tone.
            const auto [amplitude, residual] = fit (out.getReadPointer (ch), (int) c.device / 10, (int) c.device * 8 / 10, c.device, 1000.0);
            EXPECT_NEAR (decibels (amplitude / 0.5), 0.0, 0.1);
            // Minus 80 dB relative to 0.5 means the RMS left over after the fit must stay under
            // 0.00005.
            EXPECT_LT (decibels (residual / 0.5), -80.0) << "a wrong rate leaves the tone in the residual";
        }
    }
}

TEST (SoxrPositionableAudioSource, OutputIsTimeAligned)
{
    juce::AudioBuffer<float> input (1, 48000);
    input.clear();
    input.setSample (0, 4800, 1.0f);
    juce::MemoryAudioSource file (input, false);
    SoxrPositionableAudioSource resampled (48000.0, &file, 1);
    resampled.prepareToPlay (512, 44100.0);

    const auto out = pull (resampled, 1, 44100, 512);
    const auto* x = out.getReadPointer (0);
    // The impulse at 0.1 s of input must peak at 0.1 s of output, 4800 x 44100 / 48000 = 4410, so
    // the resampler's delay must be compensated.
    EXPECT_EQ (std::max_element (x, x + 44100, [] (float a, float b) { return std::abs (a) < std::abs (b); }) - x, 4410);
}

TEST (SoxrPositionableAudioSource, BlocksPositionsAndLengthFollowTheRates)
{
    auto input = sine (2, 48000, 48000.0, 1000.0, 0.5f);
    juce::MemoryAudioSource file (input, false);

    SoxrPositionableAudioSource resampled (48000.0, &file, 2);
    resampled.prepareToPlay (512, 44100.0);
    EXPECT_EQ (resampled.getInputBlockSize(), 2230);   // max (2048, ceil (2048 x 48000 / 44100))
    // 48000 source samples at 48 kHz last one second, which is 44100 samples at the device rate.
    EXPECT_EQ (resampled.getTotalLength(), 44100);

    resampled.setNextReadPosition (4410);
    // The output position 4410 maps back to the input position 4410 x 48000 / 44100 = 4800.
    EXPECT_EQ (file.getNextReadPosition(), 4800);
    resampled.setSourcePosition (960);
    // The input position 960 maps forward to 960 x 44100 / 48000 = 882.
    EXPECT_EQ (resampled.getNextReadPosition(), 882);
    resampled.setNextReadPosition (-5);
    EXPECT_EQ (resampled.getNextReadPosition(), 0);

    // Past the end a non-looping source renders silence and stops asking for input.
    resampled.setNextReadPosition (44100 - 100);
    juce::AudioBuffer<float> block (2, 512);
    resampled.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
    // Only 100 samples remain before the end, so the block from index 100 onward must be silent.
    for (int i = 100; i < 512; ++i)
        ASSERT_EQ (block.getSample (0, i), 0.0f) << "sample " << i;
    // The position still advances by the whole block even though most of it lies past the end.
    EXPECT_EQ (resampled.getNextReadPosition(), 44100 - 100 + 512);

    SoxrPositionableAudioSource same (44100.0, &file, 2);
    same.prepareToPlay (512, 44100.0);
    EXPECT_FALSE (same.isResampling());
    // With equal rates the length is passed through unscaled, as the file's own 48000 samples.
    EXPECT_EQ (same.getTotalLength(), 48000);
}

TEST (SoxrPositionableAudioSource, SeekingResumesTheSignalWhereItWasAsked)
{
    // A ramp makes every input position recognisable in the output.
    juce::AudioBuffer<float> input (1, 96000);
    for (int i = 0; i < 96000; ++i)
        input.setSample (0, i, (float) i / 96000.0f);
    juce::MemoryAudioSource file (input, false);
    SoxrPositionableAudioSource resampled (48000.0, &file, 1);
    resampled.prepareToPlay (512, 44100.0);

    pull (resampled, 1, 5000, 512);
    // Input position 48000 is where the ramp reaches 0.5.
    resampled.setSourcePosition (48000);
    const auto out = pull (resampled, 1, 4096, 512);

    // After the resampler's start-up, output n holds input 48000 + n x 48000 / 44100.
    for (int n = 2000; n < 4000; n += 250)
        EXPECT_NEAR (out.getSample (0, n), (48000.0 + n * 48000.0 / 44100.0) / 96000.0, 1.0e-4) << "sample " << n;
}
