/*
 * Holds the loudness engine's parameter helpers and its clock. Per-algorithm parameter ids are
 * found by offsetting a momentary base id by a clamped algorithm index. The clock counts
 * milliseconds from its first use in the process, or from processed audio during a capture run.
 * showParamContext records which parameter context to show, since when and until when, and ignores
 * calls made just after construction. The snapshot switches come in groups of three consecutive
 * bools, one per measurement, and the getters and setters pick one by measurement type.
 */
#include "LoudnessParams.h"

#include "PluginCommandLine.h"

#include <chrono>

namespace
{
    int64_t steadyNowNs() noexcept
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds> (
                   std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // The engine clock's origin: its first use in the process.
    int64_t clockOriginNs() noexcept
    {
        // A function-local static is initialised once, on the first call, so every later call
        // returns the same origin.
        static const int64_t origin = steadyNowNs();
        return origin;
    }

    int32_t clampMeasure (int32_t algorithmType) noexcept
    {
        // Any out-of-range type, such as -1 or LOUDNESS_ALGORITHM_COUNT, becomes 0, so the offset
        // stays inside the block of per-algorithm ids.
        return algorithmType >= 0 && algorithmType < LOUDNESS_ALGORITHM_COUNT ? algorithmType : 0;
    }
} // namespace

PluginParamFloat limiterCeilingParamFor (int32_t algorithmType) noexcept
{
    // Relies on the per-algorithm ids following the momentary id consecutively, in algorithm
    // order.
    return (PluginParamFloat) (PLUGIN_PARAM_FLOAT_LIMITER_CEILING_MOMENTARY + clampMeasure (algorithmType));
}

PluginParamBool enableParamFor (int32_t algorithmType) noexcept
{
    return (PluginParamBool) (PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY + clampMeasure (algorithmType));
}

PluginParamBool channelLinkParamFor (int32_t algorithmType) noexcept
{
    return (PluginParamBool) (PLUGIN_PARAM_BOOL_CHANNEL_LINK_MOMENTARY + clampMeasure (algorithmType));
}

PluginParamBool thresholdLinkParamFor (int32_t algorithmType) noexcept
{
    return (PluginParamBool) (PLUGIN_PARAM_BOOL_THRESHOLD_LINK_MOMENTARY + clampMeasure (algorithmType));
}

//==============================================================================
LoudnessParams::LoudnessParams()
    : constructionTimeNs (steadyNowNs())
{
    const auto now = (int64_t) currentTimeMs();
    // With until equal to start, the hold begins already expired.
    contextUntilMs = now;
    contextStartMs = now;
    PluginParams::resetParamsExcept (true, true, 1, nullptr);
}

LoudnessParams::~LoudnessParams() = default;

double LoudnessParams::currentTimeMs() const
{
    // A capture run renders faster or slower than real time: its clock is the audio itself.
    if (isCaptureMode())
        return (double) getProcessedSamples() / (double) getSampleRate() * 1000.0;

    // Example: an origin taken 2.5e9 ns earlier gives 2500.0 ms.
    return (double) (steadyNowNs() - clockOriginNs()) / 1.0e6;
}

void LoudnessParams::showParamContext (int32_t kind, int32_t index)
{
    // Uses the real steady clock rather than currentTimeMs, so a capture run's sample clock does
    // not shorten or stretch the quiet period.
    if (steadyNowNs() - constructionTimeNs < CONTEXT_STARTUP_QUIET_NS)
        return;

    // 64-bit milliseconds: adding the hold never overflows, however long the process runs.
    const auto now = (int64_t) currentTimeMs();

    // An index of -1 clears the context and ends the hold at once.
    if (index == -1)
    {
        contextKind = CONTEXT_NONE;
        contextIndex = -1;
        contextUntilMs = now;
        return;
    }

    // The start time resets only when no context was showing or the kind changes, so moving
    // between indices of one kind keeps the original start.
    if (contextIndex.load() == -1 || contextKind.load() != kind)
        contextStartMs = now;

    contextKind = kind;
    contextIndex = index;
    // Example: with now = 5000 and a 1500 ms hold, the context shows until 6500.
    contextUntilMs = now + contextHoldMs;
}

//==============================================================================
int32_t LoudnessParams::snapshotSwitchFor (int32_t base, int32_t measurementType) noexcept
{
    // Example: MEASUREMENT_TARGET gives base + 1. Unknown types give -1, which every caller below
    // checks before using the index.
    switch (measurementType)
    {
        case MEASUREMENT_SOURCE: return base;
        case MEASUREMENT_TARGET: return base + 1;
        case MEASUREMENT_OUTPUT: return base + 2;
        default: return -1;
    }
}

bool LoudnessParams::getSnapshotEnable (int32_t type) const
{
    const auto index = snapshotSwitchFor (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, type);
    // Unknown measurement types read as false.
    return index >= 0 && getBool ((uint32_t) index);
}

void LoudnessParams::setSnapshotEnable (int32_t type, bool value)
{
    // Unknown measurement types are ignored.
    if (const auto index = snapshotSwitchFor (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, type); index >= 0)
        setBool ((uint32_t) index, value, 0);
}

bool LoudnessParams::getSnapshotFill (int32_t type) const
{
    const auto index = snapshotSwitchFor (PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_SRC, type);
    return index >= 0 && getBool ((uint32_t) index);
}

void LoudnessParams::setSnapshotFill (int32_t type, bool value)
{
    if (const auto index = snapshotSwitchFor (PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_SRC, type); index >= 0)
        setBool ((uint32_t) index, value, 0);
}

bool LoudnessParams::getSnapshotShow (int32_t type) const
{
    const auto index = snapshotSwitchFor (PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC, type);
    return index >= 0 && getBool ((uint32_t) index);
}

void LoudnessParams::setSnapshotShow (int32_t type, bool value)
{
    if (const auto index = snapshotSwitchFor (PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC, type); index >= 0)
        setBool ((uint32_t) index, value, 0);
}
