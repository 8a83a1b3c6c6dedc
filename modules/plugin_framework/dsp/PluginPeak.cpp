#include "dsp/PluginPeak.h"

#include "dsp/PluginVectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    inline float maxMagnitude (float peak, float x) noexcept { return std::max (peak, std::abs (x)); }

    /** dest = source (times gain when scaled) and the peak of dest, in one pass over the samples:
        read once, written once (not at all when not `written`). Written with the compiler's
        vector types so that each clone works at its own vector unit's width: the running maxima
        stay in registers, where a plain loop keeps them in memory. Per sample the same product,
        magnitude and maximum as apart (max (p, NaN) keeps p). */
    template <bool scaled, bool written = true>
    __attribute__ ((always_inline)) inline float writeFloatsWithPeak (const float* source, float* dest, float gain, int count) noexcept
    {
        using Floats = float __attribute__ ((vector_size (64)));
        using Bits = int32_t __attribute__ ((vector_size (64)));
        constexpr int lanes = (int) (sizeof (Floats) / sizeof (float));

        Floats p0 {}, p1 {};
        int i = 0;
        for (; i + 2 * lanes <= count; i += 2 * lanes)
        {
            Floats x0, x1;
            std::memcpy (&x0, source + i, sizeof (Floats));
            std::memcpy (&x1, source + i + lanes, sizeof (Floats));
            if constexpr (scaled)
            {
                x0 *= gain;
                x1 *= gain;
            }
            if constexpr (written)
            {
                std::memcpy (dest + i, &x0, sizeof (Floats));
                std::memcpy (dest + i + lanes, &x1, sizeof (Floats));
            }
            const auto m0 = (Floats) ((Bits) x0 & 0x7fffffff);
            const auto m1 = (Floats) ((Bits) x1 & 0x7fffffff);
            p0 = m0 > p0 ? m0 : p0;
            p1 = m1 > p1 ? m1 : p1;
        }

        const Floats p = p1 > p0 ? p1 : p0;
        float peak = 0.0f;
        for (int lane = 0; lane < lanes; ++lane)
            peak = std::max (peak, p[lane]);

        for (; i < count; ++i)
        {
            const auto x = scaled ? source[i] * gain : source[i];
            if constexpr (written)
                dest[i] = x;
            peak = maxMagnitude (peak, x);
        }
        return peak;
    }
} // namespace

PLUGIN_VECTOR_CLONES
float pluginPeakOf (const float* samples, int count) noexcept
{
    return samples != nullptr ? writeFloatsWithPeak<false, false> (samples, nullptr, 1.0f, count) : 0.0f;
}

PLUGIN_VECTOR_CLONES
float pluginCopyWithPeak (const float* source, float* dest, int count) noexcept
{
    return source != nullptr && dest != nullptr ? writeFloatsWithPeak<false> (source, dest, 1.0f, count) : 0.0f;
}

PLUGIN_VECTOR_CLONES
float pluginScaleWithPeak (const float* source, float* dest, float gain, int count) noexcept
{
    return source != nullptr && dest != nullptr ? writeFloatsWithPeak<true> (source, dest, gain, count) : 0.0f;
}
