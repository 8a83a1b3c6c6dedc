#include "visualization/LoudnessSpectrumBuckets.h"

#include "dsp/PluginVectorClones.h"

#include <algorithm>
#include <cmath>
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

/** The largest mean over bins [first, last] of value / count among the channels [begin, end)
    with values and a positive count (with skipNonFinite, among those whose value is finite, bin
    by bin), or -1 where no bin has a mean: the bins' sums are worked out a stretch at a time and
    channel after channel, the same additions in the same order as bin after bin, so that the
    loops run on whole vectors. */
PLUGIN_VECTOR_CLONES
float largestMean (const LoudnessSpectrumView& view, int32_t begin, int32_t end, int32_t first, int32_t last, bool skipNonFinite) noexcept
{
    constexpr int32_t STRETCH = 256;
    float sums[STRETCH], used[STRETCH];
    const auto countOf = [&] (int32_t c) { return view.counts != nullptr ? view.counts[c] : 1.0f; };
    const auto usable = [&] (int32_t c) { return view.data[c] != nullptr && countOf (c) > 0.0f; };
    auto channelsUsed = 0.0f;
    for (auto c = begin; c < end; ++c)
        channelsUsed += usable (c) ? 1.0f : 0.0f;
    if (channelsUsed == 0.0f)
        return -1.0f;

    auto best = -1.0f;
    for (auto start = first; start <= last; start += STRETCH)
    {
        const auto n = std::min (STRETCH, last - start + 1);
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
                    // False for NaN and both infinities; adding 0 leaves a sum as it is.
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
        // The means, -1 (never above the best) for a bin with none; then their largest, in
        // lanes that do not wait for one another (the largest of any order is the same).
        for (int32_t k = 0; k < n; ++k)
        {
            const auto bins = skipNonFinite ? used[k] : channelsUsed;
            sums[k] = bins > 0.0f ? sums[k] / bins : -1.0f;
        }
        constexpr int32_t LANES = 16;
        float lanes[LANES];
        std::fill (lanes, lanes + LANES, best);
        int32_t k = 0;
        for (; k + LANES <= n; k += LANES)
            for (int32_t l = 0; l < LANES; ++l)
                lanes[l] = std::max (lanes[l], sums[k + l]);
        for (; k < n; ++k)
            best = std::max (best, sums[k]);
        for (const auto lane : lanes)
            best = std::max (best, lane);
    }
    return best;
}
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
                                             int32_t scaleType, int32_t n, bool skipNonFinite, float* levels) noexcept
{
    if (n <= 0 || levels == nullptr)
        return;
    std::fill (levels, levels + n, minusInfinity);

    const auto b = view.binCount;
    if (b < 2 || view.data == nullptr || ! (sampleRate > 0.0f) || ! std::isfinite (sampleRate))
        return;

    const auto fftSize = (double) (2 * b - 2);
    const auto rate = (double) sampleRate;
    const auto binWidth = rate / fftSize;
    const auto span = frequencySpan (sampleRate);
    const auto last = std::min (channels.first + channels.count, view.channelCount);

    auto f0 = (double) normalizedToFrequency (span, scaleType, 0.0f);
    for (int32_t i = 0; i < n; ++i)
    {
        const auto f1 = (double) normalizedToFrequency (span, scaleType, (float) (i + 1) / (float) n);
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

        const auto best = firstBin <= lastBin ? largestMean (view, channels.first, last, firstBin, lastBin, skipNonFinite) : -1.0f;
        levels[i] = levelOf (best);
        f0 = f1;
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
