/*
 * Reads the plugin parameter store the way the engine needs it. It picks per-measure parameters by
 * offset, and gives the engine clock (capture samples, an override, or the steady clock). It holds
 * a timed readout of the last touched parameter, indexes snapshot switches, and converts length
 * parameters to bounded sample counts. It also converts older timing modes and builds the spectrum
 * history's settings from the store. Every length getter passes through boundedSamples, so callers
 * always get a value between 0 and MAX_LENGTH_SAMPLES.
 */
#include "engine/LoudnessParams.h"

#include "engine/LoudnessDisplayRanges.h"
#include "spectrum/LoudnessHistory.h"

#include "settings/PluginCommandLine.h"

#include <chrono>
#include <cmath>

namespace
{
    int64_t steadyNowNs() noexcept
    {
        // The steady clock is monotonic, so the engine clock never steps back when the wall clock
        // changes.
        return std::chrono::duration_cast<std::chrono::nanoseconds> (
                   std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // The engine clock's origin: its first use in the process.
    int64_t clockOriginNs() noexcept
    {
        // A function-local static is initialised once, even if threads race, so every caller
        // measures from the same origin and the clock starts near 0.
        static const int64_t origin = steadyNowNs();
        return origin;
    }

    int32_t clampMeasure (int32_t algorithmType) noexcept
    {
        // This relies on each per-measure parameter family being laid out in algorithm order. An
        // out-of-range type falls back to the first (momentary) parameter; for example, -1 maps to
        // LIMITER_CEILING_MOMENTARY.
        return algorithmType >= 0 && algorithmType < LOUDNESS_ALGORITHM_COUNT ? algorithmType : 0;
    }
} // namespace

PluginParamFloat limiterCeilingParamFor (int32_t algorithmType) noexcept
{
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
    // The readout starts already expired, because start and end are both now.
    const auto now = (int64_t) currentTimeMs();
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

    // When an override clock is set, it replaces the steady clock.
    if (const auto* clock = clockOverride.load (std::memory_order_acquire))
        return clock->nowMs();

    return (double) (steadyNowNs() - clockOriginNs()) / 1.0e6;
}

void LoudnessParams::showParamContext (int32_t kind, int32_t index)
{
    // Calls within the quiet period after construction are ignored; they neither start nor clear a
    // readout.
    if (steadyNowNs() - constructionTimeNs < CONTEXT_STARTUP_QUIET_NS)
        return;

    // 64-bit milliseconds: adding the hold never overflows, however long the process runs.
    const auto now = (int64_t) currentTimeMs();

    if (index == -1)
    {
        contextKind = CONTEXT_NONE;
        contextIndex = -1;
        contextUntilMs = now;
        return;
    }

    // The start time is kept while the same kind stays shown; a new index of the same kind does
    // not restart it.
    if (contextIndex.load() == -1 || contextKind.load() != kind)
        contextStartMs = now;

    contextKind = kind;
    contextIndex = index;
    // Each call extends the hold from now. For example, at 10000 ms with a 2000 ms hold, the
    // readout lasts until 12000 ms.
    contextUntilMs = now + contextHoldMs;
}

void LoudnessParams::clearParamContextIfExpired (double nowMs) noexcept
{
    auto index = contextIndex.load();
    // The readout expires once nowMs reaches the end time, not before.
    if (index == -1 || nowMs < (double) contextUntilMs.load())
        return;

    // Only the entry that was read goes: a parameter touched meanwhile keeps its readout.
    if (contextIndex.compare_exchange_strong (index, -1))
        contextKind = CONTEXT_NONE;
}

//==============================================================================
int32_t LoudnessParams::snapshotSwitchFor (int32_t base, int32_t measurementType) noexcept
{
    // The three switches of a group are consecutive bools after base. An unknown measurement gives
    // -1, which the getter reads as false and the setter ignores.
    switch (measurementType)
    {
        case MEASUREMENT_SOURCE: return base;
        case MEASUREMENT_TARGET: return base + 1;
        case MEASUREMENT_OUTPUT: return base + 2;
        default: return -1;
    }
}

bool LoudnessParams::getSnapshotSwitch (int32_t base, int32_t measurementType) const
{
    const auto index = snapshotSwitchFor (base, measurementType);
    return index >= 0 && getBool ((uint32_t) index);
}

void LoudnessParams::setSnapshotSwitch (int32_t base, int32_t measurementType, bool value)
{
    if (const auto index = snapshotSwitchFor (base, measurementType); index >= 0)
        setBool ((uint32_t) index, value, 0);
}

//==============================================================================
namespace
{
    // Converting NaN or an out-of-range float to int is undefined: bound the value first.
    int32_t boundedSamples (float samples) noexcept
    {
        // Rounding up first means a fraction still counts as a sample; 0.2 becomes 1. NaN fails
        // the comparison below and gives 0.
        samples = std::ceil (samples);
        if (! (samples > 0.0f))
            return 0;
        if (samples >= (float) LoudnessParams::MAX_LENGTH_SAMPLES)
            return LoudnessParams::MAX_LENGTH_SAMPLES;
        return (int32_t) samples;
    }

    int32_t budgetSamples (const LoudnessParams& params, int32_t units, const PluginParams::LengthParams& length)
    {
        return boundedSamples (params.lengthInSamples (params.getInt ((uint32_t) units), length));
    }

    int32_t resolveWindowType (const LoudnessParams& params, int32_t windowType)
    {
        return windowType == LOUDNESS_WINDOW_CONFIGURED ? params.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2) : windowType;
    }
} // namespace

int32_t LoudnessParams::getFftSize() const
{
    const auto index = getInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE);
    // Indices 0..9 give 128 up to 65536 (index 4 gives 2048); any other index gives 2048.
    return index >= 0 && index <= 9 ? 128 << index : 2048;
}

int32_t LoudnessParams::getLookaheadBudgetSamples() const
{
    return budgetSamples (*this, PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, { PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET,
                                   PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_NUM,
                                   PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN });
}

int32_t LoudnessParams::getAttackBudgetSamples() const
{
    return budgetSamples (*this, PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS, { PLUGIN_PARAM_FLOAT_ATTACK_BUDGET,
                                   PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_MS, PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_BEATS_NUM,
                                   PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_BEATS_DEN });
}

int32_t LoudnessParams::getHistoryLengthSamples() const
{
    const auto rate = getSampleRate();

    // Units are 0 for samples, 2 for minutes and 3 for beats, and every other value is read as
    // seconds. For example, 2 minutes at 48000 Hz gives 5,760,000 samples before the bound.
    switch (getInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2))
    {
        case 0:
            return boundedSamples (getFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH));
        case 2:
            return boundedSamples (getFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS) * 60.0f * rate);
        case 3:
            return boundedSamples (beatsInSamples (getFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM),
                                                   getFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN)));
        default:
            return boundedSamples (getFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS) * rate);
    }
}

float LoudnessParams::getDefaultWindowMs (int32_t windowType) const
{
    // For example, the fallback for a 1024-sample block at 48000 Hz is about 21.3 ms.
    switch (resolveWindowType (*this, windowType))
    {
        case 0: case 5: return 400.0f;
        case 1: case 6: case 10: case 11: return 3000.0f;
        case 2: case 7: return 300.0f;
        default: return (float) getBlockSizeSamples() * 1000.0f / getSampleRate();
    }
}

bool LoudnessParams::isPeakType (int32_t windowType) const
{
    return isPeakLoudnessType (*this, windowType);
}

int32_t LoudnessParams::timingModeToV3 (int32_t timingMode) noexcept
{
    // Modes 1..3 and 5..7 map in pairs to 2..4 (6 gives 3); 0, 4 and anything else give 1.
    switch (timingMode)
    {
        case 1: case 5: return 2;
        case 2: case 6: return 3;
        case 3: case 7: return 4;
        default: return 1;
    }
}

int32_t LoudnessParams::timingModeV2ToV3 (int32_t timingModeV2) noexcept
{
    // Values 1..3 shift up by one, and every other value gives 1.
    switch (timingModeV2)
    {
        case 1: return 2;
        case 2: return 3;
        case 3: return 4;
        default: return 1;
    }
}

//==============================================================================
// The history's two readings of the parameter store are defined here, beside the store: the
// history itself takes plain numbers and knows nothing of the parameters.

LoudnessHistory::Settings LoudnessHistory::Settings::fromParams (const LoudnessParams& params, int32_t channels)
{
    // The channel count comes from the caller and every other field comes from the store; any
    // change in these parameters needs new Settings.
    Settings s;
    s.blockSize = params.getBlockSizeSamples();
    s.channelCount = channels;
    s.historySamples = params.getHistoryLengthSamples();
    s.sampleRate = params.getSampleRate();
    s.guardWindowMs = params.getFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS);
    s.fftSize = params.getFftSize();
    s.windowType = params.getInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE);
    s.kaiserBeta = params.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA);
    s.histogramHold = params.getHistogramHold();
    s.showSpectrumPeak = params.getShowSpectrumPeak();
    return s;
}

void LoudnessHistory::releaseDueSpectra (const LoudnessParams& params) noexcept
{
    // Converts the engine clock from milliseconds to a sample position; for example, 2000 ms at
    // 48000 Hz is sample 96000.
    releaseDueSpectra (params.currentTimeMs() * (double) params.getSampleRate() / 1000.0);
}
