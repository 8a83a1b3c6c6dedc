#pragma once

/** The framework's sample crossfader: mixes two signals into a third with a mix ratio that is
    constant or moves along a clamped linear ramp, one step per sample. Never allocates. */
class PluginRampProcessor
{
public:
    /** The three buffers of a call, each of at least count samples; out may be from or to. */
    struct Buffers
    {
        float* out;
        const float* from;
        const float* to;
    };

    virtual ~PluginRampProcessor() = default;

    /** Writes out[i] = (1 - r) from[i] + r to[i]. With step 0 (or a step that is not finite) the
        ratio is start clamped to 0..1; otherwise sample i uses start + (i + 1) step, limited to
        target and clamped to 0..1, so the first sample already moves one step. Returns the ratio
        of the last sample (start with a ramp over no samples), to pass as start of the next call. */
    static float crossfade (int count, Buffers buffers, float start, float target, float step) noexcept;
};
