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
        vector types (Floats, one vector unit's width) so that the running maxima stay in
        registers, where a plain loop keeps them in memory. A vector type wider than the unit the
        code is built for is taken apart lane by lane at every maximum, through the stack: each
        unit gets its own width (see run). Per sample the same product, magnitude and maximum as
        apart (max (p, NaN) keeps p). */
    template <typename Floats, bool scaled, bool written>
    __attribute__ ((always_inline)) inline float writeFloatsWithPeak (const float* source, float* dest, float gain, int count) noexcept
    {
        using Bits = decltype (Floats {} > Floats {});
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

    enum class Pass { peak, copy, scale };

    template <typename Floats>
    __attribute__ ((always_inline)) inline float run (Pass pass, const float* source, float* dest, float gain, int count) noexcept
    {
        switch (pass)
        {
            case Pass::copy: return writeFloatsWithPeak<Floats, false, true> (source, dest, 1.0f, count);
            case Pass::scale: return writeFloatsWithPeak<Floats, true, true> (source, dest, gain, count);
            case Pass::peak: break;
        }
        return writeFloatsWithPeak<Floats, false, false> (source, nullptr, 1.0f, count);
    }

    using Floats128 = float __attribute__ ((vector_size (16)));

   #if PLUGIN_VECTOR_VERSIONS
    using Floats256 = float __attribute__ ((vector_size (32)));
    using Floats512 = float __attribute__ ((vector_size (64)));

    // One version per vector unit, each at its own width, picked once at load time as the
    // clones are.
    __attribute__ ((target ("default"))) float withPeak (Pass pass, const float* source, float* dest, float gain, int count) noexcept
    {
        return run<Floats128> (pass, source, dest, gain, count);
    }

    __attribute__ ((target ("avx2"))) float withPeak (Pass pass, const float* source, float* dest, float gain, int count) noexcept
    {
        return run<Floats256> (pass, source, dest, gain, count);
    }

    __attribute__ ((target ("avx512f"))) float withPeak (Pass pass, const float* source, float* dest, float gain, int count) noexcept
    {
        return run<Floats512> (pass, source, dest, gain, count);
    }
   #else
    float withPeak (Pass pass, const float* source, float* dest, float gain, int count) noexcept
    {
        return run<Floats128> (pass, source, dest, gain, count);
    }
   #endif
} // namespace

float pluginPeakOf (const float* samples, int count) noexcept
{
    return samples != nullptr ? withPeak (Pass::peak, samples, nullptr, 1.0f, count) : 0.0f;
}

float pluginCopyWithPeak (const float* source, float* dest, int count) noexcept
{
    return source != nullptr && dest != nullptr ? withPeak (Pass::copy, source, dest, 1.0f, count) : 0.0f;
}

float pluginScaleWithPeak (const float* source, float* dest, float gain, int count) noexcept
{
    return source != nullptr && dest != nullptr ? withPeak (Pass::scale, source, dest, gain, count) : 0.0f;
}
