#pragma once

#include "params/PluginParameterState.h"
#include "params/PluginParamsListener.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <vector>

/** The parameter store of one processor instance: the values of the three tables, the ranges
    mirrored from the host registration, sample rate and tempo, and the change listeners.

    Values are changed only through setFloat, setInt and setBool, which clamp to a mirrored
    range, compare, store and notify every listener (in order of addition) with the old value,
    the new value and the caller's source tag. Any thread may read or write values; the setters
    never allocate, so the audio thread may call them. */
class PluginParams : public PluginParameterState
{
public:
    /** Kinds passed to a reset's exclusion function. */
    enum ParamKind : int32_t
    {
        PARAM_KIND_INT = 0,
        PARAM_KIND_FLOAT = 1,
        PARAM_KIND_BOOL = 2
    };

    /** Answers true for a (kind, index) that a reset must leave alone. */
    using ResetExclusion = std::function<bool (int32_t kind, int32_t index)>;

    struct FloatRange { float start = 0, end = 0, interval = 0; bool mirrored = false; };
    struct IntRange { int32_t start = 0, end = 0; bool mirrored = false; };
    struct BoolRange { bool start = false, end = false; bool mirrored = false; };

    /** Largest block size getBlockSizeSamples reports, whatever the parameters say. */
    static constexpr int32_t MAX_BLOCK_SIZE_SAMPLES = 1 << 24;
    static constexpr int32_t MIN_BLOCK_SIZE_SAMPLES = 32;
    /** Tempo used wherever the tempo is unknown, infinite or not positive. */
    static constexpr float DEFAULT_TEMPO_BPM = 128.0f;

    PluginParams();
    virtual ~PluginParams();

    PluginParams (const PluginParams&) = delete;
    PluginParams& operator= (const PluginParams&) = delete;

    //==============================================================================
    /** Writes the defaults of the chosen reset groups through the setters. */
    virtual void resetParams (bool all, bool blockSize, uint8_t source);
    /** Re-sets every parameter to its own value with compareWith as comparison store, so that
        listeners hear exactly the values that differ, with compareWith's value as old. Latency
        parameters come first. */
    virtual void notifyDifferences (const PluginParams* compareWith, uint8_t source);
    virtual void notifyAllChanged();
    /** The parameters of a length that can be given in samples, milliseconds, beats or percent. */
    struct LengthParams
    {
        uint32_t samples, ms, beatsNum, beatsDen;
    };

    /** A length in samples, rounded up and not yet bounded (it may be NaN or infinite), by units:
        1 milliseconds, 2 beats at the tempo in force, 3 percent (the block-size value) of the
        look-ahead, any other value samples. */
    float lengthInSamples (int32_t units, const LengthParams& length) const;
    /** The same at another sample rate than the one in force. */
    float lengthInSamples (int32_t units, const LengthParams& length, float sampleRate) const;

    /** numerator / denominator beats at the tempo in force, in samples, rounded up; unbounded. */
    float beatsInSamples (float numerator, float denominator) const;
    float beatsInSamples (float numerator, float denominator, float sampleRate) const;

    /** The tempo for beat values: 128 where the tempo is infinite, NaN or not positive. */
    static float usableTempo (float tempo) noexcept;

    /** The analysis block length in samples, at least 32 and at most MAX_BLOCK_SIZE_SAMPLES. */
    virtual int32_t getBlockSizeSamples() const;
    /** The analysis block length the parameters give at sampleRate (a file's, before the engine
        runs at it); getBlockSizeSamples at the rate in force. */
    int32_t blockSizeSamplesAt (float sampleRate) const;
    virtual bool getPreferDark() const;
    virtual void setPreferDark (bool value);
    virtual float getSampleRate() const;
    /** Stores max (value, 1); NaN stores 1. Notifies nobody. */
    virtual void setSampleRate (float value);
    virtual float getHostBpm() const;
    virtual void setHostBpm (float value);
    virtual float getBpm() const;
    /** Stores the tempo into both the host tempo and the tempo in force. */
    virtual void setBpm (float value);
    virtual float getLookaheadMs() const;

    //==============================================================================
    void setFloat (uint32_t index, float value, uint8_t source, const PluginParams* compareWith = nullptr);
    void setInt (uint32_t index, int32_t value, uint8_t source, const PluginParams* compareWith = nullptr);
    void setBool (uint32_t index, bool value, uint8_t source, const PluginParams* compareWith = nullptr);

    /** Plain reads; the index must lie inside its table. */
    float getFloat (uint32_t index) const noexcept { return floatValues[index].load(); }
    int32_t getInt (uint32_t index) const noexcept { return intValues[index].load(); }
    bool getBool (uint32_t index) const noexcept { return boolValues[index].load(); }

    /** Output values that are never persisted: floats 101 and 196. */
    static bool isTransientParamFloat (uint32_t index) noexcept;

    void addListener (PluginParamsListener* listener);
    /** Removes every occurrence of the listener. */
    void removeListener (PluginParamsListener* listener);
    /** Keeps the listener registered exactly once (true) or not at all (false), whatever it was:
        for owners that start and stop listening as they come and go. */
    void setListening (PluginParamsListener* listener, bool shouldListen);

    /** The reset: writes defaults group by group in their fixed order, skipping what the
        exclusion function answers true for. The snapshot switches are written with source 0. */
    void resetParamsExcept (bool all, bool blockSize, uint8_t source, const ResetExclusion& excluded);

    /** Writes the red, green and blue channels of four ARGB colours (source, normal, target,
        output) into floats 50 to 61 with source 0. */
    void setThemeColours (const std::array<uint32_t, 4>& argbColours);

    //==============================================================================
    /** Range mirroring, called by the host registration before the store is shared. */
    void mirrorFloatRange (uint32_t index, float start, float end, float interval);
    void mirrorIntRange (uint32_t index, int32_t maximum);
    /** A bool range of minimum..maximum (false..true for a host parameter); equal ends force
        that value. */
    void mirrorBoolRange (uint32_t index, bool minimum = false, bool maximum = true);

    const FloatRange& getFloatRange (uint32_t index) const { return floatRanges[index]; }
    const IntRange& getIntRange (uint32_t index) const { return intRanges[index]; }
    const BoolRange& getBoolRange (uint32_t index) const { return boolRanges[index]; }

    /** Latency flags in the order floats, ints, bools (368 entries). */
    static constexpr int TOTAL_PARAM_COUNT = PLUGIN_PARAM_FLOAT_COUNT + PLUGIN_PARAM_INT_COUNT + PLUGIN_PARAM_BOOL_COUNT;
    const std::array<bool, TOTAL_PARAM_COUNT>& getLatencyFlags() const noexcept { return latency; }
    const std::array<bool, TOTAL_PARAM_COUNT>& getLatencyDeferredFlags() const noexcept { return latencyDeferred; }

    /** Samples processed so far; the block step adds to it, the capture clock reads it. */
    int64_t getProcessedSamples() const noexcept { return processedSamples.load(); }
    void addProcessedSamples (int64_t count) noexcept { processedSamples.fetch_add (count); }

    /** The default a reset writes to a bool: hostBPM differs between plug-ins and standalone. */
    static bool getBoolDefault (uint32_t index) noexcept;

private:
    void notifyFloat (int32_t index, float oldValue, float newValue, uint8_t source);
    void notifyInt (int32_t index, int32_t oldValue, int32_t newValue, uint8_t source);
    void notifyBool (int32_t index, bool oldValue, bool newValue, uint8_t source);

    PluginRelaxedAtomic<float> currentSampleRate { 1.0f };
    PluginRelaxedAtomic<float> hostBpm;
    PluginRelaxedAtomic<float> bpm;
    std::atomic<int64_t> processedSamples { 0 };

    std::array<bool, TOTAL_PARAM_COUNT> latency {};
    std::array<bool, TOTAL_PARAM_COUNT> latencyDeferred {};

    std::array<FloatRange, PLUGIN_PARAM_FLOAT_COUNT> floatRanges {};
    std::array<IntRange, PLUGIN_PARAM_INT_COUNT> intRanges {};
    std::array<BoolRange, PLUGIN_PARAM_BOOL_COUNT> boolRanges {};

    mutable std::shared_mutex listenerLock;
    std::vector<PluginParamsListener*> listeners;
};
