#include "visualization/LoudnessSpectrumBuckets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

/** Spectra of binCount bins for some channels, each a running sum with its count. */
struct Spectra
{
    Spectra (int channels, int bins) : values ((size_t) channels, std::vector<float> ((size_t) bins, 0.0f)), counts ((size_t) channels, 1.0f)
    {
        for (auto& v : values)
            pointers.push_back (v.data());
    }

    LoudnessSpectrumView view() const { return { (int32_t) values[0].size(), (int32_t) values.size(), pointers.data(), counts.data() }; }

    std::vector<std::vector<float>> values;
    std::vector<float> counts;
    std::vector<const float*> pointers;
};

/** The bucket (of n on the scale) whose span holds f. */
int bucketOf (float f, float sampleRate, int32_t scale, int n)
{
    const auto span = LoudnessSpectrumBuckets::frequencySpan (sampleRate);
    return std::min (n - 1, (int) std::floor (frequencyToNormalized (span, scale, f) * (float) n));
}
} // namespace

TEST (LoudnessSpectrumBuckets, ABinOfHalfAmplitudeReadsMinusSixDecibelsInItsBucketOnly)
{
    // FFT of 8192 points at 28160 Hz: 440 Hz is bin 128. A running sum of 4 spectra of
    // amplitude 0.5 divided by its count reads 0.5, that is 20 log10 (0.5) dB.
    const auto sampleRate = 28160.0f;
    const int bins = 4097, n = 256;
    Spectra spectra (2, bins);
    for (auto& channel : spectra.values)
        channel[128] = 4.0f * 0.5f;
    spectra.counts = { 4.0f, 4.0f };

    for (const int32_t scale : { FREQUENCY_SCALE_LINEAR, FREQUENCY_SCALE_LOG10, FREQUENCY_SCALE_NOTE, FREQUENCY_SCALE_MEL })
    {
        SCOPED_TRACE (testing::Message() << "scale " << scale);
        std::vector<float> levels ((size_t) n);
        LoudnessSpectrumBuckets::computeLevels (spectra.view(), { 0, 2 }, sampleRate, scale, n, false, levels.data());

        // The bin spans 438.3 .. 441.7 Hz: the buckets that overlap it read it, no other does.
        const auto first = bucketOf (128.0f * sampleRate / 8192.0f + 0.01f, sampleRate, scale, n);
        EXPECT_NEAR (levels[(size_t) first], 20.0f * std::log10 (0.5f), 1.0e-4f);
        for (int i = 0; i < n; ++i)
            if (std::isfinite (levels[(size_t) i]))
            {
                const auto span = LoudnessSpectrumBuckets::frequencySpan (sampleRate);
                const auto low = normalizedToFrequency (span, scale, (float) i / (float) n);
                const auto high = normalizedToFrequency (span, scale, (float) (i + 1) / (float) n);
                EXPECT_TRUE (low < 129.0f * sampleRate / 8192.0f && high > 128.0f * sampleRate / 8192.0f) << "bucket " << i;
            }
    }
}

TEST (LoudnessSpectrumBuckets, ChannelsAreAveragedAndChosenByTheChannelMode)
{
    Spectra spectra (3, 1025);
    for (int c = 0; c < 3; ++c)
        std::fill (spectra.values[(size_t) c].begin(), spectra.values[(size_t) c].end(), 0.1f * (float) (c + 1));

    const struct { int32_t mode, index; float mean; } cases[] = {
        { 0, 0, 0.2f },      // linked: the mean of 0.1, 0.2, 0.3
        { 1, 1, 0.2f },      // the channel selected
        { 1, 7, 0.3f },      // beyond the channels: the last
        { 2, 1, 0.1f },      // an unknown mode: the first
    };
    for (const auto& c : cases)
    {
        std::vector<float> levels (8);
        LoudnessSpectrumBuckets::computeLevels (spectra.view(), LoudnessSpectrumBuckets::channelsFor (c.mode, c.index, 3), 48000.0f,
                                                FREQUENCY_SCALE_LINEAR, 8, false, levels.data());
        for (const auto level : levels)
            EXPECT_NEAR (level, 20.0f * std::log10 (c.mean), 1.0e-4f) << "mode " << c.mode << ", index " << c.index;
    }
}

TEST (LoudnessSpectrumBuckets, PeakHoldsLeaveNonFiniteValuesOutAndQuietBinsHaveNoLevel)
{
    Spectra peaks (2, 513);
    std::fill (peaks.values[0].begin(), peaks.values[0].end(), minusInfinity);
    std::fill (peaks.values[1].begin(), peaks.values[1].end(), 0.25f);
    std::vector<float> levels (4);
    LoudnessSpectrumBuckets::computeLevels (peaks.view(), { 0, 2 }, 48000.0f, FREQUENCY_SCALE_LINEAR, 4, true, levels.data());
    for (const auto level : levels)
        EXPECT_NEAR (level, 20.0f * std::log10 (0.25f), 1.0e-4f);

    // Below -160 dB there is no level, and neither is there without two bins.
    Spectra quiet (1, 513);
    std::fill (quiet.values[0].begin(), quiet.values[0].end(), 1.0e-9f);
    LoudnessSpectrumBuckets::computeLevels (quiet.view(), { 0, 1 }, 48000.0f, FREQUENCY_SCALE_LINEAR, 4, false, levels.data());
    for (const auto level : levels)
        EXPECT_EQ (level, minusInfinity);

    Spectra single (1, 1);
    single.values[0][0] = 1.0f;
    LoudnessSpectrumBuckets::computeLevels (single.view(), { 0, 1 }, 48000.0f, FREQUENCY_SCALE_LINEAR, 4, false, levels.data());
    for (const auto level : levels)
        EXPECT_EQ (level, minusInfinity);
}

TEST (LoudnessSpectrumBuckets, AWideBucketReadsItsLoudestBinWhereverItLies)
{
    // One bucket over the whole span of a 32768-point spectrum at 48 kHz, 10 Hz (in bin 6) to
    // 23520 Hz (in bin 16056): its level is the loudest bin's, wherever that lies among them, but
    // not beyond; a NaN beside it counts for nothing, and a peak hold leaves out the channel whose
    // value there is not finite. An infinite mean is no level.
    const auto nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
    const auto base = 20.0f * std::log10 (0.01f);
    const struct { int bin; float other; bool skipNonFinite; float level; } cases[] = {
        { 6, 0.5f, false, 20.0f * std::log10 (0.75f) },
        { 255, 0.5f, false, 20.0f * std::log10 (0.75f) },
        { 262, 0.5f, false, 20.0f * std::log10 (0.75f) },
        { 16056, 0.5f, false, 20.0f * std::log10 (0.75f) },
        { 5, 0.5f, false, base },
        { 16057, 0.5f, false, base },
        { 300, nan, false, base },
        { 301, nan, true, 0.0f },
        { 16050, infinity, true, 0.0f },
        { 4000, infinity, false, minusInfinity },
    };
    for (const auto& c : cases)
    {
        Spectra spectra (2, 16385);
        std::fill (spectra.values[0].begin(), spectra.values[0].end(), 0.01f);
        std::fill (spectra.values[1].begin(), spectra.values[1].end(), 0.01f);
        spectra.values[0][(size_t) c.bin] = 1.0f;
        spectra.values[1][(size_t) c.bin] = c.other;
        float level = 0.0f;
        LoudnessSpectrumBuckets::computeLevels (spectra.view(), { 0, 2 }, 48000.0f, FREQUENCY_SCALE_LINEAR, 1, c.skipNonFinite, &level);
        if (std::isfinite (c.level))
            EXPECT_NEAR (level, c.level, 1.0e-4f) << "bin " << c.bin;
        else
            EXPECT_EQ (level, c.level) << "bin " << c.bin;
    }
}

TEST (LoudnessSpectrumBuckets, KeptBucketBinsGiveTheLevelsOfTheirLayoutToTheBit)
{
    // One set of kept bins through layouts that change one thing at a time and come back: each
    // frame's levels are those worked out afresh, whatever the layout before was. Spectra with
    // NaN, infinities, zeros, a channel without values and one without a count.
    const struct { int bins; float sampleRate; int32_t scale; int n; bool changed; } layouts[] = {
        { 4097, 48000.0f, FREQUENCY_SCALE_LOG10, 600, true },
        { 4097, 48000.0f, FREQUENCY_SCALE_LOG10, 600, false },
        { 4097, 48000.0f, FREQUENCY_SCALE_LOG10, 97, true },
        { 4097, 44100.0f, FREQUENCY_SCALE_LOG10, 97, true },
        { 4097, 44100.0f, FREQUENCY_SCALE_MEL, 97, true },
        { 16385, 44100.0f, FREQUENCY_SCALE_MEL, 97, true },
        { 16385, 44100.0f, FREQUENCY_SCALE_LINEAR, 1, true },
        { 1, 44100.0f, FREQUENCY_SCALE_LINEAR, 8, true },
        { 4097, 48000.0f, FREQUENCY_SCALE_LOG10, 600, true },
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
    std::mt19937 random (11);
    std::uniform_real_distribution<float> magnitude (0.0f, 2.0f);
    LoudnessSpectrumBuckets::BucketBins kept;

    for (const auto& layout : layouts)
    {
        Spectra spectra (4, layout.bins);
        for (auto& channel : spectra.values)
            for (auto& v : channel)
            {
                const auto pick = random() % 64;
                v = pick == 0 ? nan : pick == 1 ? infinity : pick == 2 ? -infinity : pick < 8 ? 0.0f : magnitude (random);
            }
        spectra.counts = { 3.0f, 1.0f, 0.0f, 7.0f };
        spectra.pointers[1] = nullptr;

        EXPECT_EQ (kept.prepare (layout.bins, layout.sampleRate, layout.scale, layout.n), layout.changed);
        for (const auto skipNonFinite : { false, true })
            for (const LoudnessSpectrumBuckets::Channels channels : { LoudnessSpectrumBuckets::Channels { 0, 4 }, { 3, 1 }, { 1, 2 } })
            {
                SCOPED_TRACE (testing::Message() << layout.bins << " bins at " << layout.sampleRate << " Hz, scale " << layout.scale
                                                 << ", " << layout.n << " buckets, channels " << channels.first << "+"
                                                 << channels.count << (skipNonFinite ? ", peaks" : ""));
                std::vector<float> fresh ((size_t) layout.n), levels ((size_t) layout.n, 1.0f);
                LoudnessSpectrumBuckets::computeLevels (spectra.view(), channels, layout.sampleRate, layout.scale, layout.n,
                                                        skipNonFinite, fresh.data());
                LoudnessSpectrumBuckets::computeLevels (spectra.view(), channels, kept, skipNonFinite, levels.data());
                EXPECT_EQ (std::memcmp (fresh.data(), levels.data(), fresh.size() * sizeof (float)), 0);
                // Levels to compare, where there are any: not without bins or usable channels, nor
                // in one bucket whose largest mean is infinite.
                const auto levelsExpected = layout.bins >= 2 && channels.first != 1 && layout.n > 1;
                EXPECT_TRUE (! levelsExpected || std::any_of (fresh.begin(), fresh.end(), [] (float l) { return std::isfinite (l); }));
            }
    }
}

TEST (LoudnessSpectrumBuckets, TexelsAnchorBarsAtTheOriginAndMarkSilentNeighbours)
{
    // Range -40 .. 0 dB: heights are (level + 40) / 40.
    const float levels[] = { minusInfinity, -10.0f, minusInfinity, minusInfinity, minusInfinity, -20.0f, -50.0f };
    float texels[7 * 4] = {};
    LoudnessSpectrumBuckets::writeTexels (levels, 7, -40.0f, 1.0f / 40.0f, texels);

    const float expected[7][4] = {
        { 0, 0, 0, 1 },                          // silent beside a sounding bucket
        { 0, 0.75f, -1, 1 },
        { 0, 0, 0, 1 },
        { 0, minusInfinity, minusInfinity, 1 },  // silent between silent ones
        { 0, 0, 0, 1 },
        { 0, 0.5f, -1, 1 },
        { 0, 0, 0, 1 },                          // below the range: height 0, beside a sounding one
    };
    for (int i = 0; i < 7; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (texels[i * 4 + k], expected[i][k]) << "bucket " << i << ", component " << k;
}

TEST (LoudnessSpectrumBuckets, NoteNamesRoundToTheNearestNote)
{
    const struct { float frequency; const char* name; } cases[] = {
        { 440.0f, "A4" }, { 261.6256f, "C4" }, { 27.5f, "A0" }, { 16.3516f, "C0" }, { 8.1758f, "C-1" }, { 4186.009f, "C8" },
        { 446.0f, "A4" }, { 455.0f, "Bb4" }, { 420.0f, "Ab4" }, { 20000.0f, "Eb10" },
        { 0.0f, "" }, { -3.0f, "" }, { std::numeric_limits<float>::quiet_NaN(), "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LoudnessSpectrumBuckets::noteName (c.frequency), juce::String (c.name)) << c.frequency;
}

TEST (LoudnessSpectrumBuckets, TheSpanEndsJustBelowHalfTheRate)
{
    EXPECT_FLOAT_EQ (LoudnessSpectrumBuckets::frequencySpan (48000.0f).high, 23520.0f);
    EXPECT_FLOAT_EQ (LoudnessSpectrumBuckets::frequencySpan (48000.0f).low, 10.0f);
    for (const auto rate : { 0.0f, 20.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        EXPECT_FLOAT_EQ (LoudnessSpectrumBuckets::frequencySpan (rate).high, 21609.0f) << rate;
}
