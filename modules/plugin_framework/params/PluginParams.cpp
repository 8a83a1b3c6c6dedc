#include "params/PluginParams.h"
#include "processor/PluginProcessKind.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace
{
    constexpr float negativeInfinity = -std::numeric_limits<float>::infinity();

    // One run of a reset group: parameters first..last of one table, written in ascending order.
    struct ResetRun
    {
        int32_t kind;
        int32_t first, last;
    };

    constexpr int32_t I = PluginParams::PARAM_KIND_INT;
    constexpr int32_t F = PluginParams::PARAM_KIND_FLOAT;
    constexpr int32_t B = PluginParams::PARAM_KIND_BOOL;

    // The write order of the reset is part of the behaviour listeners see: keep it exact.
    constexpr ResetRun resetAllFirst[] = {
        { F, 17, 22 }, { F, 42, 45 }, { I, 4, 4 }, { F, 23, 28 }, { F, 46, 49 }, { I, 5, 5 },
        { F, 139, 142 }, { I, 29, 30 }, { F, 148, 150 }, { F, 197, 200 }, { F, 151, 154 }, { F, 191, 195 },
        { I, 47, 49 }, { I, 64, 68 }, { I, 70, 70 }, { I, 71, 71 }, { I, 31, 31 }, { I, 32, 32 }, { I, 69, 69 },
        { I, 33, 33 }, { I, 37, 37 }, { I, 41, 46 },
        { B, 31, 31 }, { B, 32, 32 }, { B, 86, 86 },
        { F, 29, 29 }, { F, 30, 30 }, { F, 33, 33 }, { F, 34, 34 }, { F, 40, 40 }, { F, 41, 41 },
        { I, 6, 6 }, { I, 21, 23 }, { I, 25, 25 }, { I, 24, 24 },
        { F, 97, 97 }, { I, 12, 12 }, { F, 4, 7 }, { I, 1, 1 }, { I, 28, 28 }, { I, 14, 14 }, { I, 15, 15 },
        { F, 135, 138 }, { F, 37, 39 }, { I, 7, 7 }, { I, 8, 8 }, { I, 26, 26 },
        { F, 9, 11 }, { F, 8, 8 }, { F, 98, 100 }, { I, 11, 11 },
        { B, 1, 1 }, { B, 9, 9 }, { B, 10, 10 }, { B, 12, 12 }, { B, 82, 82 }, { B, 19, 19 }, { B, 83, 85 },
        { B, 13, 13 }, { B, 39, 39 }, { B, 11, 11 }, { B, 14, 14 }, { B, 15, 15 }, { B, 17, 17 }, { B, 16, 16 },
        { B, 18, 18 }, { B, 20, 20 }, { B, 21, 21 }, { B, 68, 70 }, { B, 22, 30 }, { B, 35, 35 }, { B, 36, 36 },
        { B, 42, 53 }, { B, 40, 40 }, { B, 41, 41 }, { B, 54, 59 }, { B, 63, 63 },
        { F, 31, 31 }, { F, 32, 32 }, { F, 35, 35 }, { F, 36, 36 },
        { I, 9, 9 }, { I, 10, 10 }, { I, 38, 40 },
    };

    constexpr ResetRun resetBlockSize[] = { { F, 0, 3 }, { I, 0, 0 } };

    constexpr ResetRun resetAllSecond[] = {
        { F, 12, 16 },
        { I, 34, 34 }, { I, 35, 35 }, { I, 2, 2 }, { I, 3, 3 }, { I, 13, 13 }, { I, 36, 36 }, { I, 72, 72 }, { I, 73, 73 },
        { F, 50, 61 }, { F, 77, 79 }, { F, 74, 74 }, { F, 75, 75 }, { F, 72, 72 }, { F, 73, 73 }, { F, 76, 76 },
        { F, 101, 101 }, { F, 196, 196 }, { F, 84, 84 }, { F, 155, 161 }, { F, 104, 104 }, { F, 143, 143 },
        { F, 144, 144 }, { F, 147, 147 }, { F, 145, 145 }, { F, 146, 146 }, { F, 105, 105 }, { F, 106, 106 },
        { F, 62, 68 }, { F, 90, 90 }, { F, 89, 89 }, { F, 69, 71 }, { F, 91, 96 }, { F, 205, 205 }, { F, 206, 206 },
        { B, 0, 0 }, { B, 2, 6 }, { B, 33, 33 }, { B, 7, 7 }, { B, 8, 8 }, { B, 34, 34 }, { B, 67, 67 },
        { B, 37, 37 }, { B, 38, 38 }, { B, 60, 62 }, { B, 65, 65 }, { B, 66, 66 }, { B, 64, 64 },
    };

    bool isSnapshotSwitch (int32_t index) noexcept
    {
        return index >= PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC && index <= PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_OUT;
    }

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
    if (index >= PLUGIN_PARAM_FLOAT_COUNT)
        return;

    if (const auto& range = floatRanges[index]; range.mirrored && std::isfinite (value))
    {
        if (! (range.start < range.end))
            value = range.start;
        else if (value < range.start)
            value = range.start;
        else
            value = std::min (value, range.end);
    }

    const auto oldValue = (compareWith != nullptr ? compareWith : this)->floatValues[index].load();
    if (bitsEqual (oldValue, value))
        return;

    floatValues[index].store (value);
    notifyFloat ((int32_t) index, oldValue, value, source);
}

void PluginParams::setInt (uint32_t index, int32_t value, uint8_t source, const PluginParams* compareWith)
{
    if (index >= PLUGIN_PARAM_INT_COUNT)
        return;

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
    if (index >= PLUGIN_PARAM_BOOL_COUNT)
        return;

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

bool PluginParams::isTransientParamFloat (uint32_t index) noexcept
{
    return index == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || index == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE;
}

void PluginParams::addListener (PluginParamsListener* listener)
{
    const std::unique_lock lock (listenerLock);
    listeners.push_back (listener);
}

void PluginParams::removeListener (PluginParamsListener* listener)
{
    const std::unique_lock lock (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

//==============================================================================
void PluginParams::notifyDifferences (const PluginParams* compareWith, uint8_t source)
{
    for (const bool latencyPass : { true, false })
    {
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
                if (excluded && excluded (run.kind, index))
                    continue;

                if (run.kind == PARAM_KIND_FLOAT)
                    setFloat ((uint32_t) index, pluginParamFloatInfo ((uint32_t) index).defaultValue, source);
                else if (run.kind == PARAM_KIND_INT)
                    setInt ((uint32_t) index, pluginParamIntInfo ((uint32_t) index).defaultValue, source);
                else
                    setBool ((uint32_t) index, getBoolDefault ((uint32_t) index), isSnapshotSwitch (index) ? 0 : source);
            }
        }
    };

    if (all)
        writeRuns (resetAllFirst);
    if (blockSize)
        writeRuns (resetBlockSize);
    if (all)
        writeRuns (resetAllSecond);
}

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
    if (index < PLUGIN_PARAM_FLOAT_COUNT)
        floatRanges[index] = { std::min (start, end), std::max (start, end), std::max (interval, 0.0f), true };
}

void PluginParams::mirrorIntRange (uint32_t index, int32_t maximum)
{
    if (index < PLUGIN_PARAM_INT_COUNT)
        intRanges[index] = { std::min (maximum, 0), std::max (maximum, 0), true };
}

void PluginParams::mirrorBoolRange (uint32_t index, bool minimum, bool maximum)
{
    if (index < PLUGIN_PARAM_BOOL_COUNT)
        boolRanges[index] = { minimum, maximum, true };
}

//==============================================================================
float PluginParams::usableTempo (float tempo) noexcept
{
    return std::isfinite (tempo) && tempo > 0.0f ? tempo : DEFAULT_TEMPO_BPM;
}

float PluginParams::beatsInSamples (float numerator, float denominator) const
{
    return std::ceil (60000.0f / usableTempo (getBpm()) / denominator * numerator * getSampleRate() / 1000.0f);
}

float PluginParams::lengthInSamples (int32_t units, const LengthParams& length) const
{
    const float sr = getSampleRate();

    switch (units)
    {
        case 1:
            return std::ceil (sr / 1000.0f * getFloat (length.ms));
        case 2:
            return beatsInSamples (getFloat (length.beatsNum), getFloat (length.beatsDen));
        case 3:
            return std::ceil (std::abs (getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE) * 0.01f * getLookaheadMs()) * sr / 1000.0f);
        default:
            return std::ceil (getFloat (length.samples));
    }
}

int32_t PluginParams::getBlockSizeSamples() const
{
    const auto samples = lengthInSamples (getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS),
                                          { PLUGIN_PARAM_FLOAT_BLOCK_SIZE, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS,
                                            PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN });

    // Converting NaN or an out-of-range float to int is undefined: bound the value first.
    if (! (samples >= (float) MIN_BLOCK_SIZE_SAMPLES))
        return MIN_BLOCK_SIZE_SAMPLES;
    if (samples >= (float) MAX_BLOCK_SIZE_SAMPLES)
        return MAX_BLOCK_SIZE_SAMPLES;
    return (int32_t) samples;
}

bool PluginParams::getPreferDark() const { return getBool (PLUGIN_PARAM_BOOL_PREFER_DARK); }
void PluginParams::setPreferDark (bool value) { setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, value, 0); }

float PluginParams::getSampleRate() const { return sampleRate.load(); }

void PluginParams::setSampleRate (float value)
{
    sampleRate.store (value >= 1.0f ? value : 1.0f);
}

float PluginParams::getHostBpm() const { return hostBpm.load(); }
void PluginParams::setHostBpm (float value) { hostBpm.store (value); }
float PluginParams::getBpm() const { return bpm.load(); }

void PluginParams::setBpm (float value)
{
    hostBpm.store (value);
    bpm.store (value);
}

float PluginParams::getLookaheadMs() const { return getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2); }
