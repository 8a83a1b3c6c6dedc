#include "dsp/PluginRampProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
    void mixConstant (int count, PluginRampProcessor::Buffers b, float ratio) noexcept
    {
        const auto keep = 1.0f - ratio;
        auto* out = b.out;
        const auto* from = b.from;
        const auto* to = b.to;

        // Separate buffers: a plain loop the compiler vectorises. Overlapping ones are mixed
        // one sample at a time, reading before writing.
        const auto overlaps = [count] (const float* a, const float* x)
        {
            return a < x + count && x < a + count;
        };

        if (! overlaps (out, from) && ! overlaps (out, to))
        {
            for (int i = 0; i < count; ++i)
                out[i] = keep * from[i] + ratio * to[i];
            return;
        }

        for (int i = 0; i < count; ++i)
        {
            const auto f = from[i];
            const auto t = to[i];
            out[i] = keep * f + ratio * t;
        }
    }
} // namespace

float PluginRampProcessor::crossfade (int count, Buffers buffers, float start, float target, float step) noexcept
{
    // A step that is 0, not a number or infinite moves nothing: the start holds.
    if (step == 0.0f || ! std::isfinite (step))
    {
        const auto ratio = std::clamp (start, 0.0f, 1.0f);

        if (count > 0)
            mixConstant (count, buffers, ratio);

        return ratio;
    }

    auto ratio = start;

    for (int i = 0; i < count; ++i)
    {
        auto v = (start + step) + (float) i * step;
        v = step > 0.0f ? std::min (v, target) : std::max (v, target);
        ratio = std::clamp (v, 0.0f, 1.0f);
        const auto f = buffers.from[i];
        const auto t = buffers.to[i];
        buffers.out[i] = (1.0f - ratio) * f + ratio * t;
    }

    return ratio;
}
