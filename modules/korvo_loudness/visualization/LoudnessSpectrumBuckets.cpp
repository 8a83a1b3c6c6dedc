#include "visualization/LoudnessSpectrumBuckets.h"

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

        auto best = -1.0f;
        for (auto j = j0; j <= j1; ++j)
        {
            // Only bins whose own span overlaps the bucket's by a positive length.
            if (std::min (f1, (j + 1) * binWidth) - std::max (f0, j * binWidth) <= 0.0)
                continue;

            auto sum = 0.0f;
            int used = 0;
            for (auto c = channels.first; c < last; ++c)
            {
                const auto* values = view.data[c];
                const auto count = view.counts != nullptr ? view.counts[c] : 1.0f;
                if (values == nullptr || ! (count > 0.0f))
                    continue;
                const auto value = values[j];
                if (skipNonFinite && ! std::isfinite (value))
                    continue;
                sum += value / count;
                ++used;
            }
            if (used > 0)
                best = std::max (best, sum / (float) used);
        }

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
