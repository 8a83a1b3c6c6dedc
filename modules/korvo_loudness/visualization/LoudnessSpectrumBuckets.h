#pragma once

#include "dsp/PluginFft.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** A read-only spectrum: per channel binCount magnitudes (or null) and the count the values are
    to be divided by (a running sum and its accumulation count; 1 for averages). */
struct LoudnessSpectrumView
{
    int32_t binCount = 0;
    int32_t channelCount = 0;
    const float* const* data = nullptr;
    const float* counts = nullptr;
};

/** Turns spectra into the level buckets of a histogram and the texels its raster program reads.
    Nothing here allocates, but BucketBins::prepare for a layout larger than any before and
    computeLevels without kept bins. */
namespace LoudnessSpectrumBuckets
{
    /** Levels below this are no level. */
    constexpr float LOWEST_LEVEL_DB = -160.0f;

    /** The frequency span drawn at a sample rate: 10 Hz to 0.98 x half the rate, or to 21609 Hz
        when that is not finite or not above 10 Hz. */
    PluginFrequencyRange frequencySpan (float sampleRate) noexcept;

    /** The channels a histogram uses: `channelMode` 0 all, 1 the one `channelIndex` names (the
        last when it is beyond them), anything else the first. */
    struct Channels
    {
        int32_t first = 0;
        int32_t count = 0;
    };
    Channels channelsFor (int32_t channelMode, int32_t channelIndex, int32_t channelCount) noexcept;

    /** The level in dB of each of n buckets spread over the span on the frequency scale: the
        largest per-bin mean (over the channels with a positive count) of value / count among the
        bins that overlap the bucket; -infinity for a bucket with no bin or below -160 dB.
        With `skipNonFinite` (peak holds), non-finite values are left out of the means.
        Nothing happens unless the view has at least 2 bins. The bucket bins are worked out for
        this call alone (allocating): a histogram drawn frame after frame keeps them (below). */
    void computeLevels (const LoudnessSpectrumView& view, Channels channels, float sampleRate, int32_t scaleType,
                        int32_t bucketCount, bool skipNonFinite, float* levels);

    /** The bins each bucket of a layout (bin count, sample rate, frequency scale, bucket count)
        reads, worked out when the layout changes and kept while it holds, with room for the bins'
        means. A histogram drawn frame after frame keeps one, so that a frame works out no bucket
        edges (a logarithm and a power each) and each bin's mean once, however many buckets share
        it. Not thread-safe: one per caller. */
    class BucketBins
    {
    public:
        /** Makes the bins those of the layout; allocates only when it outgrows every earlier one.
            True when the layout differed from the one kept. */
        bool prepare (int32_t binCount, float sampleRate, int32_t scaleType, int32_t bucketCount);

        int32_t getBinCount() const noexcept { return binCount; }
        int32_t getBucketCount() const noexcept { return bucketCount; }

    private:
        friend void computeLevels (const LoudnessSpectrumView&, Channels, BucketBins&, bool, float*) noexcept;

        int32_t binCount = -1, scaleType = 0, bucketCount = -1;
        float sampleRate = 0.0f;
        bool usable = false;                    // at least 2 bins at a finite positive rate
        int32_t lowestBin = 0, highestBin = -1; // the bins any bucket reads
        std::vector<int32_t> firstBins, lastBins; // per bucket; first > last: none
        std::vector<float> means;
    };

    /** As computeLevels above, for a view of bins.getBinCount() bins and bins.getBucketCount()
        levels, with the layout's bins as prepared. */
    void computeLevels (const LoudnessSpectrumView& view, Channels channels, BucketBins& bins, bool skipNonFinite,
                        float* levels) noexcept;

    /** The RGBA texels of anchoring 2 (bars from the panel origin) for levels over a range whose
        lower end is `lower` and whose unit is 1 / span: a bucket of height v > 0 gives
        (0, v, -1, 1); a silent bucket beside a sounding one (0, 0, 0, 1); any other silent bucket
        (0, -inf, -inf, 1). */
    void writeTexels (const float* levels, int32_t bucketCount, float lower, float unit, float* texels) noexcept;

    /** The bucket's height above the range's lower end, as a share of the range (0 for no level). */
    float heightOf (float level, float lower, float unit) noexcept;

    /** "A4" for 440 Hz: the nearest equal-tempered note (ties to even) and its octave; empty for a
        frequency that is not positive and finite. */
    juce::String noteName (float frequencyHz);
}
