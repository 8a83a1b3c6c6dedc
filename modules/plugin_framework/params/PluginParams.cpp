/*
 * Holds the live parameter values, mirrors the host's ranges, and tells listeners when a setter
 * changes a value. Each setter bounds the index, clamps the value to a mirrored range if one was
 * recorded, compares it with the old value taken from this object or from compareWith, and only on
 * a change stores it and calls the matching notify, which walks the listener list under a shared
 * lock. Latency flags for all three tables sit in one flat array filled by the constructor and
 * used by notifyDifferences to report latency-affecting changes first. Resets replay fixed run
 * tables through the same setters, and the tempo and length helpers turn unit-tagged lengths into
 * sample counts.
 */
#include "params/PluginParams.h"
#include "util/PluginProcessKind.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace
{
    // Starting value of both tempo fields; usableTempo rejects it, so beat lengths use
    // DEFAULT_TEMPO_BPM until a tempo is set.
    constexpr float negativeInfinity = -std::numeric_limits<float>::infinity();

    // One run of a reset group: parameters first..last of one table, written in ascending order.
    struct ResetRun
    {
        // Which table the run belongs to: one of the I, F or B kinds below.
        int32_t kind;
        // Inclusive bounds: every enum index from first to last is reset, so a parameter placed
        // between them in its table is reset too, and first == last names a single parameter.
        int32_t first, last;
    };

    // Short aliases keep each run entry on one line.
    constexpr int32_t I = PluginParams::PARAM_KIND_INT;
    constexpr int32_t F = PluginParams::PARAM_KIND_FLOAT;
    constexpr int32_t B = PluginParams::PARAM_KIND_BOOL;

    // The write order of the reset is part of the behaviour listeners see: keep it exact.
    constexpr ResetRun resetAllFirst[] = {
        { F, PLUGIN_PARAM_FLOAT_ATTACK, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT },
        { F, PLUGIN_PARAM_FLOAT_ATTACK_HOLD, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT },
        { I, PLUGIN_PARAM_INT_ATTACK_UNITS, PLUGIN_PARAM_INT_ATTACK_UNITS },
        { F, PLUGIN_PARAM_FLOAT_RELEASE, PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT },
        { F, PLUGIN_PARAM_FLOAT_RELEASE_HOLD, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT },
        { I, PLUGIN_PARAM_INT_RELEASE_UNITS, PLUGIN_PARAM_INT_RELEASE_UNITS },
        { F, PLUGIN_PARAM_FLOAT_GATE_ATTACK_MS, PLUGIN_PARAM_FLOAT_GATE_RELEASE_HOLD_MS },
        { I, PLUGIN_PARAM_INT_GATE_ATTACK_MODE, PLUGIN_PARAM_INT_GATE_RELEASE_MODE },
        { F, PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE },
        { F, PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, PLUGIN_PARAM_FLOAT_SECONDARY_TOLERANCE },
        { F, PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD, PLUGIN_PARAM_FLOAT_SIDECHAIN_KNEE },
        { F, PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT, PLUGIN_PARAM_FLOAT_TAIL_SUPPRESSION_DB },
        { I, PLUGIN_PARAM_INT_TOLERANCE_MODE, PLUGIN_PARAM_INT_SIDECHAIN_MODE_V2 },
        { I, PLUGIN_PARAM_INT_RESPONSE_MODE, PLUGIN_PARAM_INT_GUARD_MODE },
        { I, PLUGIN_PARAM_INT_COMPENSATION_MODE, PLUGIN_PARAM_INT_COMPENSATION_MODE },
        { I, PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE, PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE },
        { I, PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, PLUGIN_PARAM_INT_FFT_WINDOW_SIZE },
        { I, PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, PLUGIN_PARAM_INT_FFT_WINDOW_TYPE },
        { I, PLUGIN_PARAM_INT_FFT_SCALE_TYPE, PLUGIN_PARAM_INT_FFT_SCALE_TYPE },
        { I, PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2, PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2 },
        { I, PLUGIN_PARAM_INT_LOUDNESS_CONTOUR_TYPE, PLUGIN_PARAM_INT_LOUDNESS_CONTOUR_TYPE },
        { I, PLUGIN_PARAM_INT_PHASE_MODE, PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE },
        { B, PLUGIN_PARAM_BOOL_LEARN_SOURCE, PLUGIN_PARAM_BOOL_LEARN_SOURCE },
        { B, PLUGIN_PARAM_BOOL_LEARN_TARGET, PLUGIN_PARAM_BOOL_LEARN_TARGET },
        { B, PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, PLUGIN_PARAM_BOOL_COMPENSATION_LEARN },
        { F, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS },
        { F, PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS },
        { F, PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS, PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS },
        { F, PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS },
        { F, PLUGIN_PARAM_FLOAT_ATTACK_RATE, PLUGIN_PARAM_FLOAT_ATTACK_RATE },
        { F, PLUGIN_PARAM_FLOAT_RELEASE_RATE, PLUGIN_PARAM_FLOAT_RELEASE_RATE },
        { I, PLUGIN_PARAM_INT_RATE_MODE, PLUGIN_PARAM_INT_RATE_MODE },
        { I, PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE, PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE },
        { I, PLUGIN_PARAM_INT_BALLISTICS_TYPE, PLUGIN_PARAM_INT_BALLISTICS_TYPE },
        { I, PLUGIN_PARAM_INT_ADAPTIVE_TYPE, PLUGIN_PARAM_INT_ADAPTIVE_TYPE },
        { F, PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD, PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD },
        { I, PLUGIN_PARAM_INT_RASTER_TYPE, PLUGIN_PARAM_INT_RASTER_TYPE },
        { F, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN },
        { I, PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS },
        { I, PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS, PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS },
        { I, PLUGIN_PARAM_INT_METER_TYPE, PLUGIN_PARAM_INT_METER_TYPE },
        { I, PLUGIN_PARAM_INT_METER_TYPE_V2, PLUGIN_PARAM_INT_METER_TYPE_V2 },
        { F, PLUGIN_PARAM_FLOAT_ATTACK_BUDGET, PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_BEATS_DEN },
        { F, PLUGIN_PARAM_FLOAT_KNEE, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2 },
        { I, PLUGIN_PARAM_INT_LOOKAHEAD_MODE, PLUGIN_PARAM_INT_LOOKAHEAD_MODE },
        { I, PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2 },
        { I, PLUGIN_PARAM_INT_LIMITER_MODE, PLUGIN_PARAM_INT_LIMITER_MODE },
        { F, PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, PLUGIN_PARAM_FLOAT_LIMITER_CEILING },
        { F, PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, PLUGIN_PARAM_FLOAT_DITHER_STRENGTH },
        { F, PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, PLUGIN_PARAM_FLOAT_DISTRIBUTION_SKEW },
        { I, PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, PLUGIN_PARAM_INT_DISTRIBUTION_TYPE },
        { B, PLUGIN_PARAM_BOOL_BYPASS, PLUGIN_PARAM_BOOL_BYPASS },
        { B, PLUGIN_PARAM_BOOL_BREATH, PLUGIN_PARAM_BOOL_BREATH },
        { B, PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS },
        { B, PLUGIN_PARAM_BOOL_SHOW_TRANSFER, PLUGIN_PARAM_BOOL_SHOW_TRANSFER },
        { B, PLUGIN_PARAM_BOOL_SHOW_DETECTOR_EQ, PLUGIN_PARAM_BOOL_SHOW_DETECTOR_EQ },
        { B, PLUGIN_PARAM_BOOL_SHOW_PEAK_METER, PLUGIN_PARAM_BOOL_SHOW_PEAK_METER },
        { B, PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK, PLUGIN_PARAM_BOOL_SHOW_COMPANION },
        { B, PLUGIN_PARAM_BOOL_SHOW_CONTOUR, PLUGIN_PARAM_BOOL_SHOW_CONTOUR },
        { B, PLUGIN_PARAM_BOOL_PLAYBACK_LOOP, PLUGIN_PARAM_BOOL_PLAYBACK_LOOP },
        { B, PLUGIN_PARAM_BOOL_SHOW_METER, PLUGIN_PARAM_BOOL_SHOW_METER },
        { B, PLUGIN_PARAM_BOOL_SHOW_STATS, PLUGIN_PARAM_BOOL_SHOW_STATS },
        { B, PLUGIN_PARAM_BOOL_SHOW_AXIS, PLUGIN_PARAM_BOOL_SHOW_AXIS },
        { B, PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS, PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS },
        { B, PLUGIN_PARAM_BOOL_SHOW_AXIS_LINES, PLUGIN_PARAM_BOOL_SHOW_AXIS_LINES },
        { B, PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS_LINES, PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS_LINES },
        { B, PLUGIN_PARAM_BOOL_SHOW_PARAM_CONTEXT, PLUGIN_PARAM_BOOL_SHOW_PARAM_CONTEXT },
        { B, PLUGIN_PARAM_BOOL_VIBE_CHECK, PLUGIN_PARAM_BOOL_VIBE_CHECK },
        { B, PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED, PLUGIN_PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED },
        { B, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_OUT },
        { B, PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP, PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP },
        { B, PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES },
        { B, PLUGIN_PARAM_BOOL_CHANNEL_LINK_MOMENTARY, PLUGIN_PARAM_BOOL_THRESHOLD_LINK_INTEGRATED },
        { B, PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY },
        { B, PLUGIN_PARAM_BOOL_CHANNEL_LINK, PLUGIN_PARAM_BOOL_CHANNEL_LINK },
        { B, PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY, PLUGIN_PARAM_BOOL_ENABLE_INTEGRATED },
        { B, PLUGIN_PARAM_BOOL_THRESHOLD_LINK, PLUGIN_PARAM_BOOL_THRESHOLD_LINK },
        { F, PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS },
        { F, PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS },
        { F, PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS, PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS },
        { F, PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS },
        { I, PLUGIN_PARAM_INT_LOUDNESS_TYPE, PLUGIN_PARAM_INT_LOUDNESS_TYPE },
        { I, PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2 },
        { I, PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE, PLUGIN_PARAM_INT_SPL_CONTOUR_TYPE },
    };

    // Written by resetParamsExcept between the two all-parameter tables when blockSize is set, so
    // a block-size-only reset leaves every other parameter alone.
    constexpr ResetRun resetBlockSize[] = {
        { F, PLUGIN_PARAM_FLOAT_BLOCK_SIZE, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN },
        { I, PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS },
    };

    // The part of a full reset written after the block-size runs; with both flags set the order is
    // resetAllFirst, resetBlockSize, resetAllSecond.
    constexpr ResetRun resetAllSecond[] = {
        { F, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN },
        { I, PLUGIN_PARAM_INT_CHANNEL_MODE, PLUGIN_PARAM_INT_CHANNEL_MODE },
        { I, PLUGIN_PARAM_INT_CHANNEL_INDEX, PLUGIN_PARAM_INT_CHANNEL_INDEX },
        { I, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS },
        { I, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2 },
        { I, PLUGIN_PARAM_INT_DELTA_FIELD_TYPE, PLUGIN_PARAM_INT_DELTA_FIELD_TYPE },
        { I, PLUGIN_PARAM_INT_RASTER_ORIENTATION, PLUGIN_PARAM_INT_RASTER_ORIENTATION },
        { I, PLUGIN_PARAM_INT_SYNC_MODE, PLUGIN_PARAM_INT_SYNC_MODE },
        { I, PLUGIN_PARAM_INT_SYNC_THRESHOLD_MODE, PLUGIN_PARAM_INT_SYNC_THRESHOLD_MODE },
        { F, PLUGIN_PARAM_FLOAT_SOURCE_R, PLUGIN_PARAM_FLOAT_OUTPUT_B },
        { F, PLUGIN_PARAM_FLOAT_TRUE_GAIN, PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3 },
        { F, PLUGIN_PARAM_FLOAT_OUTPUT_GAIN, PLUGIN_PARAM_FLOAT_OUTPUT_GAIN },
        { F, PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2 },
        { F, PLUGIN_PARAM_FLOAT_INPUT_GAIN, PLUGIN_PARAM_FLOAT_INPUT_GAIN },
        { F, PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2, PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2 },
        { F, PLUGIN_PARAM_FLOAT_CHORD_GAIN, PLUGIN_PARAM_FLOAT_CHORD_GAIN },
        { F, PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, PLUGIN_PARAM_FLOAT_GAIN_REDUCTION },
        { F, PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE, PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE },
        { F, PLUGIN_PARAM_FLOAT_DRY_WET, PLUGIN_PARAM_FLOAT_DRY_WET },
        { F, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_LOW_PASS_FREQ, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MIX },
        { F, PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS },
        { F, PLUGIN_PARAM_FLOAT_KAISER_BETA, PLUGIN_PARAM_FLOAT_KAISER_BETA },
        { F, PLUGIN_PARAM_FLOAT_REFERENCE_SPL, PLUGIN_PARAM_FLOAT_REFERENCE_SPL },
        { F, PLUGIN_PARAM_FLOAT_CALIBRATION_OFFSET, PLUGIN_PARAM_FLOAT_CALIBRATION_OFFSET },
        { F, PLUGIN_PARAM_FLOAT_TARGET_SPL, PLUGIN_PARAM_FLOAT_TARGET_SPL },
        { F, PLUGIN_PARAM_FLOAT_CONTOUR_WEIGHT, PLUGIN_PARAM_FLOAT_CONTOUR_WEIGHT },
        { F, PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS, PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS },
        { F, PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS, PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS },
        { F, PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, PLUGIN_PARAM_FLOAT_BUCKET_COUNT },
        { F, PLUGIN_PARAM_FLOAT_BUCKET_SIZE, PLUGIN_PARAM_FLOAT_BUCKET_SIZE },
        { F, PLUGIN_PARAM_FLOAT_BPM, PLUGIN_PARAM_FLOAT_BPM },
        { F, PLUGIN_PARAM_FLOAT_DELTA_X, PLUGIN_PARAM_FLOAT_DELTA_T },
        { F, PLUGIN_PARAM_FLOAT_SHADER_PARAM1, PLUGIN_PARAM_FLOAT_PANEL_PARAM3 },
        { F, PLUGIN_PARAM_FLOAT_SYNC_OFFSET, PLUGIN_PARAM_FLOAT_SYNC_OFFSET },
        { F, PLUGIN_PARAM_FLOAT_SYNC_ALIGNMENT_MS, PLUGIN_PARAM_FLOAT_SYNC_ALIGNMENT_MS },
        { B, PLUGIN_PARAM_BOOL_SIDECHAIN, PLUGIN_PARAM_BOOL_SIDECHAIN },
        { B, PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, PLUGIN_PARAM_BOOL_RANGE_PER_PANEL },
        { B, PLUGIN_PARAM_BOOL_HOST_BPM, PLUGIN_PARAM_BOOL_HOST_BPM },
        { B, PLUGIN_PARAM_BOOL_PREFER_DARK, PLUGIN_PARAM_BOOL_PREFER_DARK },
        { B, PLUGIN_PARAM_BOOL_MINI_MODE, PLUGIN_PARAM_BOOL_MINI_MODE },
        { B, PLUGIN_PARAM_BOOL_MILK_MODE, PLUGIN_PARAM_BOOL_MILK_MODE },
        { B, PLUGIN_PARAM_BOOL_BAR_MODE, PLUGIN_PARAM_BOOL_BAR_MODE },
        { B, PLUGIN_PARAM_BOOL_LIVE_MONITORING, PLUGIN_PARAM_BOOL_LIVE_MONITORING },
        { B, PLUGIN_PARAM_BOOL_RESET_ON_PLAY, PLUGIN_PARAM_BOOL_RESET_ON_PLAY },
        { B, PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION, PLUGIN_PARAM_BOOL_APPLY_GAIN },
        { B, PLUGIN_PARAM_BOOL_PLAY_CALIBRATION_SIGNAL, PLUGIN_PARAM_BOOL_PLAY_CALIBRATION_SIGNAL },
        { B, PLUGIN_PARAM_BOOL_ADAPTIVE_SPL, PLUGIN_PARAM_BOOL_ADAPTIVE_SPL },
        { B, PLUGIN_PARAM_BOOL_ANALYZE_ALL, PLUGIN_PARAM_BOOL_ANALYZE_ALL },
    };

    // Inclusive bool index range; resetParamsExcept sends the resets of these switches with source
    // 0 instead of the caller's source.
    bool isSnapshotSwitch (int32_t index) noexcept
    {
        return index >= PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC && index <= PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_OUT;
    }

    // a == b also treats 0.0f and -0.0f as equal, so flipping the sign of zero is not a change.
    bool bitsEqual (float a, float b) noexcept
    {
        // NaN on either side never compares equal, so it always counts as a change.
        return a == b;
    }
} // namespace

//==============================================================================
PluginParams::PluginParams()
    : hostBpm (negativeInfinity), bpm (negativeInfinity)
{
    // Copies each table's latency flags into the flat arrays: float i at i, int i at
    // PLUGIN_PARAM_FLOAT_COUNT + i, bool i after both counts, the same layout notifyDifferences
    // and the trait dump index.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        latency[(size_t) i] = pluginParamFloatInfo ((uint32_t) i).latency;
        latencyDeferred[(size_t) i] = pluginParamFloatInfo ((uint32_t) i).latencyDeferred;
    }
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        latency[(size_t) (PLUGIN_PARAM_FLOAT_COUNT + i)] = pluginParamIntInfo ((uint32_t) i).latency;
        latencyDeferred[(size_t) (PLUGIN_PARAM_FLOAT_COUNT + i)] = pluginParamIntInfo ((uint32_t) i).latencyDeferred;
    }
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
    {
        const auto offset = (size_t) (PLUGIN_PARAM_FLOAT_COUNT + PLUGIN_PARAM_INT_COUNT + i);
        latency[offset] = pluginParamBoolInfo ((uint32_t) i).latency;
        latencyDeferred[offset] = pluginParamBoolInfo ((uint32_t) i).latencyDeferred;
    }
}

PluginParams::~PluginParams() = default;

//==============================================================================
void PluginParams::setFloat (uint32_t index, float value, uint8_t source, const PluginParams* compareWith)
{
    jassert (index < PLUGIN_PARAM_FLOAT_COUNT);   // a parameter of another table, or none
    // Out-of-range indices are dropped silently in release builds, where jassert does nothing.
    if (index >= PLUGIN_PARAM_FLOAT_COUNT)
        return;

    // Only finite values are clamped, and only once mirrorFloatRange has run for this index; NaN
    // and infinities pass through. With a mirrored 0..10 range, 12 becomes 10 and -1 becomes 0; a
    // range whose start is not below its end, such as 5..5, pins every finite value to 5.
    if (const auto& range = floatRanges[index]; range.mirrored && std::isfinite (value))
    {
        if (! (range.start < range.end))
            value = range.start;
        else if (value < range.start)
            value = range.start;
        else
            value = std::min (value, range.end);
    }

    // The old value comes from compareWith when one is given, yet the store and notification
    // always apply to this object; notifyDifferences relies on that to report how this object
    // differs from another.
    const auto oldValue = (compareWith != nullptr ? compareWith : this)->floatValues[index].load();
    if (bitsEqual (oldValue, value))
        return;

    // Stored before notifying, so a listener that reads the value back sees the new one.
    floatValues[index].store (value);
    notifyFloat ((int32_t) index, oldValue, value, source);
}

void PluginParams::setInt (uint32_t index, int32_t value, uint8_t source, const PluginParams* compareWith)
{
    jassert (index < PLUGIN_PARAM_INT_COUNT);   // a parameter of another table, or none
    if (index >= PLUGIN_PARAM_INT_COUNT)
        return;

    // Ints are clamped like floats: with a mirrored 0..7 range, 9 becomes 7 and -2 becomes 0; when
    // end is not above start every value becomes start.
    if (const auto& range = intRanges[index]; range.mirrored)
    {
        if (! (range.end > range.start))
            value = range.start;
        else
            value = std::clamp (value, range.start, range.end);
    }

    const auto oldValue = (compareWith != nullptr ? compareWith : this)->intValues[index].load();
    if (oldValue == value)
        return;

    intValues[index].store (value);
    notifyInt ((int32_t) index, oldValue, value, source);
}

void PluginParams::setBool (uint32_t index, bool value, uint8_t source, const PluginParams* compareWith)
{
    jassert (index < PLUGIN_PARAM_BOOL_COUNT);   // a parameter of another table, or none
    if (index >= PLUGIN_PARAM_BOOL_COUNT)
        return;

    // A mirrored bool range matters only when both ends agree, such as false..false; then every
    // write is forced to that value, while a false..true range leaves the value as given.
    if (const auto& range = boolRanges[index]; range.mirrored && range.start == range.end)
        value = range.start;

    const auto oldValue = (compareWith != nullptr ? compareWith : this)->boolValues[index].load();
    if (oldValue == value)
        return;

    boolValues[index].store (value);
    notifyBool ((int32_t) index, oldValue, value, source);
}

void PluginParams::notifyFloat (int32_t index, float oldValue, float newValue, uint8_t source)
{
    // The shared lock lets notifications from several threads run at once while add and remove
    // wait; listeners are called with the lock held, so a callback must not add or remove
    // listeners itself.
    const std::shared_lock lock (listenerLock);
    for (auto* listener : listeners)
        listener->floatParamChanged (index, oldValue, newValue, source);
}

void PluginParams::notifyInt (int32_t index, int32_t oldValue, int32_t newValue, uint8_t source)
{
    const std::shared_lock lock (listenerLock);
    for (auto* listener : listeners)
        listener->intParamChanged (index, oldValue, newValue, source);
}

void PluginParams::notifyBool (int32_t index, bool oldValue, bool newValue, uint8_t source)
{
    const std::shared_lock lock (listenerLock);
    for (auto* listener : listeners)
        listener->boolParamChanged (index, oldValue, newValue, source);
}

// Only the gain-reduction and gain-change-write floats count; every other index, out-of-range ones
// included, returns false.
bool PluginParams::isTransientParamFloat (uint32_t index) noexcept
{
    return index == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || index == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE;
}

void PluginParams::addListener (PluginParamsListener* listener)
{
    const std::unique_lock lock (listenerLock);
    // No duplicate check: a listener added twice gets each callback twice, and removeListener then
    // drops every copy.
    listeners.push_back (listener);
}

void PluginParams::removeListener (PluginParamsListener* listener)
{
    const std::unique_lock lock (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

// Unlike addListener, enabling is idempotent: the listener is added only if absent, and disabling
// removes every copy.
void PluginParams::setListening (PluginParamsListener* listener, bool shouldListen)
{
    const std::unique_lock lock (listenerLock);
    if (! shouldListen)
        listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
    else if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

//==============================================================================
void PluginParams::notifyDifferences (const PluginParams* compareWith, uint8_t source)
{
    // Two passes: parameters flagged as affecting latency are compared and reported first, then
    // the rest, so listeners see latency changes before any others.
    for (const bool latencyPass : { true, false })
    {
        // Each value is set to itself with compareWith as the reference, so a notification goes
        // out only where the two objects differ, carrying compareWith's value as the old value;
        // the value still passes through clamping, so an out-of-range value is stored clamped.
        for (uint32_t i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
            if (latency[i] == latencyPass)
                setFloat (i, getFloat (i), source, compareWith);

        for (uint32_t i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
            if (latency[PLUGIN_PARAM_FLOAT_COUNT + i] == latencyPass)
                setInt (i, getInt (i), source, compareWith);

        for (uint32_t i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
            if (latency[PLUGIN_PARAM_FLOAT_COUNT + PLUGIN_PARAM_INT_COUNT + i] == latencyPass)
                setBool (i, getBool (i), source, compareWith);
    }
}

// Calls allParamsChanged on each listener under the shared lock without touching any value.
void PluginParams::notifyAllChanged()
{
    const std::shared_lock lock (listenerLock);
    for (auto* listener : listeners)
        listener->allParamsChanged();
}

void PluginParams::resetParams (bool all, bool blockSize, uint8_t source)
{
    resetParamsExcept (all, blockSize, source, nullptr);
}

// The default depends on pluginIsStandaloneProcess: a standalone process takes defaultStandalone,
// any other takes defaultPlugin.
bool PluginParams::getBoolDefault (uint32_t index) noexcept
{
    const auto& info = pluginParamBoolInfo (index);
    return pluginIsStandaloneProcess() ? info.defaultStandalone : info.defaultPlugin;
}

void PluginParams::resetParamsExcept (bool all, bool blockSize, uint8_t source, const ResetExclusion& excluded)
{
    const auto writeRuns = [&] (const auto& runs)
    {
        for (const auto& run : runs)
        {
            for (auto index = run.first; index <= run.last; ++index)
            {
                // The exclusion is tested for emptiness first, so resetParams can pass nullptr to
                // reset every listed parameter.
                if (excluded && excluded (run.kind, index))
                    continue;

                // Defaults go through the normal setters, so only parameters not already at their
                // default produce a notification, and mirrored ranges still clamp the default.
                if (run.kind == PARAM_KIND_FLOAT)
                    setFloat ((uint32_t) index, pluginParamFloatInfo ((uint32_t) index).defaultValue, source);
                else if (run.kind == PARAM_KIND_INT)
                    setInt ((uint32_t) index, pluginParamIntInfo ((uint32_t) index).defaultValue, source);
                else
                    setBool ((uint32_t) index, getBoolDefault ((uint32_t) index), isSnapshotSwitch (index) ? 0 : source);
            }
        }
    };

    // all and blockSize are independent: the block-size runs sit between the two halves of a full
    // reset, and passing neither writes nothing.
    if (all)
        writeRuns (resetAllFirst);
    if (blockSize)
        writeRuns (resetBlockSize);
    if (all)
        writeRuns (resetAllSecond);
}

// Each ARGB colour fills three consecutive floats from PLUGIN_PARAM_FLOAT_SOURCE_R as red, green
// and blue in 0..255, with alpha dropped and source 0; colour 1 starts three slots later, so the
// four colours cover twelve floats. For 0xFF336699 the writes are 51, 102 and 153.
void PluginParams::setThemeColours (const std::array<uint32_t, 4>& argbColours)
{
    for (size_t colour = 0; colour < argbColours.size(); ++colour)
    {
        const auto argb = argbColours[colour];
        const auto first = (uint32_t) PLUGIN_PARAM_FLOAT_SOURCE_R + (uint32_t) colour * 3;
        setFloat (first, (float) ((argb >> 16) & 0xff), 0);
        setFloat (first + 1, (float) ((argb >> 8) & 0xff), 0);
        setFloat (first + 2, (float) (argb & 0xff), 0);
    }
}

//==============================================================================
void PluginParams::mirrorFloatRange (uint32_t index, float start, float end, float interval)
{
    jassert (index < PLUGIN_PARAM_FLOAT_COUNT);
    // Bounds are stored in ascending order and a negative interval becomes 0, so (10, 0, -1)
    // records 0..10 with interval 0; setting mirrored is what makes setFloat start clamping this
    // index.
    if (index < PLUGIN_PARAM_FLOAT_COUNT)
        floatRanges[index] = { std::min (start, end), std::max (start, end), std::max (interval, 0.0f), true };
}

// The range always spans zero and maximum: a maximum of 7 gives 0..7, and -3 gives -3..0.
void PluginParams::mirrorIntRange (uint32_t index, int32_t maximum)
{
    jassert (index < PLUGIN_PARAM_INT_COUNT);
    if (index < PLUGIN_PARAM_INT_COUNT)
        intRanges[index] = { std::min (maximum, 0), std::max (maximum, 0), true };
}

// Stored as given; setBool forces a value only when minimum equals maximum.
void PluginParams::mirrorBoolRange (uint32_t index, bool minimum, bool maximum)
{
    jassert (index < PLUGIN_PARAM_BOOL_COUNT);
    if (index < PLUGIN_PARAM_BOOL_COUNT)
        boolRanges[index] = { minimum, maximum, true };
}

//==============================================================================
float PluginParams::usableTempo (float tempo) noexcept
{
    // NaN, infinities, zero and negative tempos all fall back to DEFAULT_TEMPO_BPM, which keeps
    // beatsInSamples from dividing by zero.
    return std::isfinite (tempo) && tempo > 0.0f ? tempo : DEFAULT_TEMPO_BPM;
}

float PluginParams::beatsInSamples (float numerator, float denominator) const
{
    return beatsInSamples (numerator, denominator, getSampleRate());
}

float PluginParams::beatsInSamples (float numerator, float denominator, float sr) const
{
    // Milliseconds per beat, scaled by numerator / denominator, converted to samples and rounded
    // up. At 120 BPM, 1/4 and 48000 Hz: 60000 / 120 = 500 ms, / 4 * 1 = 125 ms, * 48000 / 1000 =
    // 6000 samples. A zero denominator yields infinity or NaN, which blockSizeSamplesAt bounds.
    return std::ceil (60000.0f / usableTempo (getBpm()) / denominator * numerator * sr / 1000.0f);
}

float PluginParams::lengthInSamples (int32_t units, const LengthParams& length) const
{
    return lengthInSamples (units, length, getSampleRate());
}

float PluginParams::lengthInSamples (int32_t units, const LengthParams& length, float sr) const
{
    // Units select the conversion: 1 is milliseconds, 2 is beats from numerator and denominator, 3
    // is a percentage of the lookahead time, and any other value reads the samples field directly;
    // each result is rounded up.
    switch (units)
    {
        case 1:
            return std::ceil (sr / 1000.0f * getFloat (length.ms));
        case 2:
            return beatsInSamples (getFloat (length.beatsNum), getFloat (length.beatsDen), sr);
        case 3:
            // Case 3 reads PLUGIN_PARAM_FLOAT_BLOCK_SIZE as the percentage: 50 with a 10 ms
            // lookahead at 48000 Hz gives 0.5 * 10 = 5 ms, then 240 samples.
            return std::ceil (std::abs (getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE) * 0.01f * getLookaheadMs()) * sr / 1000.0f);
        default:
            return std::ceil (getFloat (length.samples));
    }
}

int32_t PluginParams::getBlockSizeSamples() const
{
    return blockSizeSamplesAt (getSampleRate());
}

int32_t PluginParams::blockSizeSamplesAt (float sampleRate) const
{
    const auto samples = lengthInSamples (getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS),
                                          { PLUGIN_PARAM_FLOAT_BLOCK_SIZE, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS,
                                            PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN },
                                          sampleRate);

    // Converting NaN or an out-of-range float to int is undefined: bound the value first.
    if (! (samples >= (float) MIN_BLOCK_SIZE_SAMPLES))
        return MIN_BLOCK_SIZE_SAMPLES;
    // Values at or above the maximum are capped, which also catches positive infinity.
    if (samples >= (float) MAX_BLOCK_SIZE_SAMPLES)
        return MAX_BLOCK_SIZE_SAMPLES;
    // Truncation loses nothing here because lengthInSamples already rounded up.
    return (int32_t) samples;
}

bool PluginParams::getPreferDark() const { return getBool (PLUGIN_PARAM_BOOL_PREFER_DARK); }
// Written with source 0, like the theme colours and the snapshot-switch resets.
void PluginParams::setPreferDark (bool value) { setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, value, 0); }

float PluginParams::getSampleRate() const { return currentSampleRate.load(); }

void PluginParams::setSampleRate (float value)
{
    // Rates below 1, and NaN, become 1, so sample-count products never collapse to zero.
    currentSampleRate.store (value >= 1.0f ? value : 1.0f);
}

float PluginParams::getHostBpm() const { return hostBpm.load(); }
void PluginParams::setHostBpm (float value) { hostBpm.store (value); }
float PluginParams::getBpm() const { return bpm.load(); }

void PluginParams::setBpm (float value)
{
    // Sets both the host tempo and the tempo used for beat lengths; setHostBpm changes only the
    // former, and only bpm feeds beatsInSamples.
    hostBpm.store (value);
    bpm.store (value);
}

// The lookahead in milliseconds comes from the V2 float, the value case 3 of lengthInSamples
// scales.
float PluginParams::getLookaheadMs() const { return getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2); }
