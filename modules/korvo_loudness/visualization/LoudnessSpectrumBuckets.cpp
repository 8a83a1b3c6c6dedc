#include "visualization/LoudnessSpectrumBuckets.h"

#include "dsp/PluginVectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
constexpr float fallbackUpperHz = 21609.0f;
constexpr float lowerHz = 10.0f;

float levelOf (float mean) noexcept
{
    if (! (mean > 0.0f) || ! std::isfinite (mean))
        return minusInfinity;
    const auto level = 20.0f * std::log10 (mean);
    return level < LoudnessSpectrumBuckets::LOWEST_LEVEL_DB ? minusInfinity : level;
}

/** The mean over every bin of [first, last] of value / count among the channels [begin, end) with
    values and a positive count (with skipNonFinite, among those whose value is finite, bin by
    bin), -1 for a bin without one, into means[0..last - first]; false when no channel has values
    and a count. The sums are worked out a stretch at a time and channel after channel, the same
    additions in the same order as bin after bin, so that the loops run on whole vectors and each
    mean is the same to the bit either way. */
PLUGIN_VECTOR_CLONES
bool binMeans (const LoudnessSpectrumView& view, int32_t begin, int32_t end, int32_t first, int32_t last, bool skipNonFinite,
               float* means) noexcept
{
    const auto countOf = [&] (int32_t c) { return view.counts != nullptr ? view.counts[c] : 1.0f; };
    const auto usable = [&] (int32_t c) { return view.data[c] != nullptr && countOf (c) > 0.0f; };
    auto channelsUsed = 0.0f;
    for (auto c = begin; c < end; ++c)
        channelsUsed += usable (c) ? 1.0f : 0.0f;
    if (channelsUsed == 0.0f)
        return false;

    // A stretch at a time, so that the sums and counts stay in the first cache level.
    constexpr int32_t STRETCH = 512;
    float used[STRETCH];
    for (auto start = first; start <= last; start += STRETCH)
    {
        const auto n = std::min (STRETCH, last - start + 1);
        auto* sums = means + (start - first);
        std::fill (sums, sums + n, 0.0f);
        if (skipNonFinite)
            std::fill (used, used + n, 0.0f);
        for (auto c = begin; c < end; ++c)
        {
            if (! usable (c))
                continue;
            const auto* values = view.data[c] + start;
            const auto count = countOf (c);
            if (skipNonFinite)
            {
                for (int32_t k = 0; k < n; ++k)
                {
                    const auto finite = std::abs (values[k]) <= std::numeric_limits<float>::max();
                    sums[k] += finite ? values[k] / count : 0.0f;
                    used[k] += finite ? 1.0f : 0.0f;
                }
            }
            else
            {
                for (int32_t k = 0; k < n; ++k)
                    sums[k] += values[k] / count;
            }
        }
        for (int32_t k = 0; k < n; ++k)
        {
            const auto bins = skipNonFinite ? used[k] : channelsUsed;
            sums[k] = bins > 0.0f ? sums[k] / bins : -1.0f;
        }
    }
    return true;
}

/** The largest of n values and -1, NaN left out: the order does not matter, so long runs go
    in lanes that do not wait for one another. */
PLUGIN_VECTOR_CLONES
float largestOf (const float* values, int32_t n) noexcept
{
    auto best = -1.0f;
    int32_t k = 0;
    if (n >= 32)
    {
        constexpr int32_t LANES = 16;
        float lanes[LANES];
        std::fill (lanes, lanes + LANES, best);
        for (; k + LANES <= n; k += LANES)
            for (int32_t l = 0; l < LANES; ++l)
                lanes[l] = std::max (lanes[l], values[k + l]);
        for (const auto lane : lanes)
            best = std::max (best, lane);
    }
    for (; k < n; ++k)
        best = std::max (best, values[k]);
    return best;
}

bool spansBins (int32_t binCount, float sampleRate) noexcept
{
    return binCount >= 2 && sampleRate > 0.0f && std::isfinite (sampleRate);
}

/** The bins [first, last] whose own span overlaps a bucket's by a positive length, bucket after
    bucket from the first. */
class BucketEdges
{
public:
    struct Span
    {
        int32_t first, last;
    };

    BucketEdges (int32_t binCount, float sampleRate, int32_t scaleType, int32_t bucketCount) noexcept
        : b (binCount), scale (scaleType), n (bucketCount), fftSize ((double) (2 * binCount - 2)), rate ((double) sampleRate),
          binWidth (rate / fftSize), span (LoudnessSpectrumBuckets::frequencySpan (sampleRate)),
          f0 ((double) normalizedToFrequency (span, scale, 0.0f))
    {
    }

    /** Bucket i's bins: called for i = 0, 1, ... in turn. */
    Span next (int32_t i) noexcept
    {
        const auto f1 = (double) normalizedToFrequency (span, scale, (float) (i + 1) / (float) n);
        const auto j0 = (int32_t) std::floor (std::clamp (fftSize * f0 / rate, 0.0, (double) (b - 1)));
        const auto j1 = (int32_t) std::floor (std::clamp (fftSize * f1 / rate, 0.0, (double) (b - 1)));

        // Only bins whose own span overlaps the bucket's by a positive length: every bin between
        // the two ends does (by a bin's width, far beyond any rounding), the ends may not.
        const auto overlaps = [&] (int32_t j) { return std::min (f1, (j + 1) * binWidth) - std::max (f0, j * binWidth) > 0.0; };
        auto firstBin = j0, lastBin = j1;
        if (! overlaps (firstBin))
            ++firstBin;
        if (lastBin >= firstBin && ! overlaps (lastBin))
            --lastBin;
        f0 = f1;
        return { firstBin, lastBin };
    }

private:
    const int32_t b, scale, n;
    const double fftSize, rate, binWidth;
    const PluginFrequencyRange span;
    double f0;
};
} // namespace

PluginFrequencyRange LoudnessSpectrumBuckets::frequencySpan (float sampleRate) noexcept
{
    const auto upper = 0.98f * sampleRate / 2.0f;
    return { lowerHz, std::isfinite (upper) && upper > lowerHz ? upper : fallbackUpperHz };
}

LoudnessSpectrumBuckets::Channels LoudnessSpectrumBuckets::channelsFor (int32_t channelMode, int32_t channelIndex,
                                                                         int32_t channelCount) noexcept
{
    if (channelCount <= 0)
        return { 0, 0 };
    if (channelMode == 0)
        return { 0, channelCount };
    if (channelMode == 1)
        return { std::clamp (channelIndex, 0, channelCount - 1), 1 };
    return { 0, 1 };
}

void LoudnessSpectrumBuckets::computeLevels (const LoudnessSpectrumView& view, Channels channels, float sampleRate,
                                             int32_t scaleType, int32_t n, bool skipNonFinite, float* levels)
{
    if (n <= 0 || levels == nullptr)
        return;
    BucketBins bins;
    bins.prepare (view.binCount, sampleRate, scaleType, n);
    computeLevels (view, channels, bins, skipNonFinite, levels);
}

bool LoudnessSpectrumBuckets::BucketBins::prepare (int32_t newBinCount, float newSampleRate, int32_t newScaleType, int32_t newBucketCount)
{
    const auto n = std::max (0, newBucketCount);
    // The rate compared bit for bit: a NaN rate is a layout like any other.
    if (newBinCount == binCount && n == bucketCount && newScaleType == scaleType
        && std::memcmp (&newSampleRate, &sampleRate, sizeof (float)) == 0)
        return false;

    binCount = newBinCount;
    sampleRate = newSampleRate;
    scaleType = newScaleType;
    bucketCount = n;
    usable = spansBins (binCount, sampleRate);
    lowestBin = 0;
    highestBin = -1;
    if (! usable)
        return true;

    firstBins.resize ((size_t) n);
    lastBins.resize ((size_t) n);
    means.resize ((size_t) binCount);
    auto any = false;
    BucketEdges edges (binCount, sampleRate, scaleType, n);
    for (int32_t i = 0; i < n; ++i)
    {
        const auto span = edges.next (i);
        firstBins[(size_t) i] = span.first;
        lastBins[(size_t) i] = span.last;
        if (span.first > span.last)
            continue;
        lowestBin = any ? std::min (lowestBin, span.first) : span.first;
        highestBin = any ? std::max (highestBin, span.last) : span.last;
        any = true;
    }
    return true;
}

void LoudnessSpectrumBuckets::computeLevels (const LoudnessSpectrumView& view, Channels channels, BucketBins& bins,
                                             bool skipNonFinite, float* levels) noexcept
{
    const auto n = bins.bucketCount;
    if (n <= 0 || levels == nullptr)
        return;
    std::fill (levels, levels + n, minusInfinity);
    jassert (view.binCount == bins.binCount);
    if (! bins.usable || view.data == nullptr || view.binCount != bins.binCount || bins.highestBin < bins.lowestBin)
        return;

    const auto last = std::min (channels.first + channels.count, view.channelCount);
    if (! binMeans (view, channels.first, last, bins.lowestBin, bins.highestBin, skipNonFinite, bins.means.data() + bins.lowestBin))
        return;

    // Neighbouring buckets often read the same bins (many buckets to a bin at the low end of a
    // logarithmic scale): the same largest mean has the same level.
    auto previousBest = std::numeric_limits<float>::quiet_NaN(), previousLevel = minusInfinity;
    for (int32_t i = 0; i < n; ++i)
    {
        const auto first = bins.firstBins[(size_t) i], lastBin = bins.lastBins[(size_t) i];
        if (first > lastBin)
            continue;
        const auto best = largestOf (bins.means.data() + first, lastBin - first + 1);
        if (! (best == previousBest))
        {
            previousBest = best;
            previousLevel = levelOf (best);
        }
        levels[i] = previousLevel;
    }
}

float LoudnessSpectrumBuckets::heightOf (float level, float lower, float unit) noexcept
{
    if (! std::isfinite (level) || ! std::isfinite (lower))
        return 0.0f;
    return (std::max (level, lower) - lower) * unit;
}

void LoudnessSpectrumBuckets::writeTexels (const float* levels, int32_t n, float lower, float unit, float* texels) noexcept
{
    auto heightAt = [&] (int32_t i) { return i >= 0 && i < n ? heightOf (levels[i], lower, unit) : 0.0f; };

    auto previous = 0.0f, current = heightAt (0);
    for (int32_t i = 0; i < n; ++i)
    {
        const auto next = heightAt (i + 1);
        auto* texel = texels + 4 * i;
        texel[0] = 0.0f;
        texel[3] = 1.0f;

        if (current > 0.0f)
        {
            texel[1] = current;
            texel[2] = -1.0f;
        }
        else if (previous > 0.0f || next > 0.0f)
        {
            texel[1] = 0.0f;
            texel[2] = 0.0f;
        }
        else
        {
            texel[1] = minusInfinity;
            texel[2] = minusInfinity;
        }

        previous = current;
        current = next;
    }
}

juce::String LoudnessSpectrumBuckets::noteName (float frequencyHz)
{
    if (! (frequencyHz > 0.0f) || ! std::isfinite (frequencyHz))
        return {};

    static const char* const names[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    // std::nearbyint rounds ties to even in the default rounding mode.
    const auto midi = (int64_t) std::nearbyint (12.0 * std::log2 ((double) frequencyHz / 440.0) + 69.0);
    const auto octave = (int64_t) std::floor ((double) midi / 12.0) - 1;
    return juce::String (names[((midi % 12) + 12) % 12]) + juce::String (octave);
}
