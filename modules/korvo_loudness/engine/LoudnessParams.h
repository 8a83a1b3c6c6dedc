#pragma once

#include "meter/LoudnessTypes.h"
#include "params/PluginParams.h"

#include <cstdint>

/** Per-measure parameter lookups; a measure outside 0..5 gives the momentary entry. */
PluginParamFloat limiterCeilingParamFor (int32_t algorithmType) noexcept;
PluginParamBool enableParamFor (int32_t algorithmType) noexcept;
PluginParamBool channelLinkParamFor (int32_t algorithmType) noexcept;
PluginParamBool thresholdLinkParamFor (int32_t algorithmType) noexcept;

/** The engine's parameter store: typed bool accessors, per-measure lookups and the
    parameter-context readout that the visualization shows while a parameter changes.
    Construction writes every default (source 1) before any listener exists. */
class LoudnessParams : public PluginParams
{
public:
    /** Context readout kinds. */
    enum ContextKind : int32_t { CONTEXT_NONE = 0, CONTEXT_FLOAT = 1, CONTEXT_INT = 2, CONTEXT_BOOL = 3 };

    static constexpr int64_t CONTEXT_STARTUP_QUIET_NS = 3'000'000'000;

    LoudnessParams();
    ~LoudnessParams() override;

    /** A stand-in for the steady clock, for runs that drive time themselves. */
    class Clock
    {
    public:
        virtual ~Clock() = default;
        /** Milliseconds; any thread, never blocks. */
        virtual double nowMs() const noexcept = 0;
    };

    /** The engine clock in milliseconds: in capture mode the processed samples at the parameter
        sample rate, otherwise the steady clock since its first use in the process (or the clock
        set by setClock). */
    double currentTimeMs() const;
    /** Replaces the steady clock behind currentTimeMs; null restores it. The clock must outlive
        its use. */
    void setClock (const Clock* clock) noexcept { clockOverride.store (clock); }

    /** Shows the readout of a parameter for the hold time; index -1 hides it. Does nothing in
        the first three seconds after construction (the initial restore is not a user change). */
    void showParamContext (int32_t kind, int32_t index);
    void showFloatParamContext (int32_t index) { showParamContext (CONTEXT_FLOAT, index); }

    int32_t getContextKind() const noexcept { return contextKind.load(); }
    int32_t getContextIndex() const noexcept { return contextIndex.load(); }
    int64_t getContextUntilMs() const noexcept { return contextUntilMs.load(); }
    int64_t getContextStartMs() const noexcept { return contextStartMs.load(); }
    int32_t getContextHoldMs() const noexcept { return contextHoldMs; }
    /** Clears the readout once its hold has run out at nowMs; a readout shown for another
        parameter meanwhile is kept. Any thread. */
    void clearParamContextIfExpired (double nowMs) noexcept;

   #define LOUDNESS_BOOL_ACCESSORS(Name, index) \
    bool get##Name() const { return getBool (index); } \
    void set##Name (bool value) { setBool (index, value, 0); }

    LOUDNESS_BOOL_ACCESSORS (ShowAxis, PLUGIN_PARAM_BOOL_SHOW_AXIS)
    LOUDNESS_BOOL_ACCESSORS (ShowAxisLines, PLUGIN_PARAM_BOOL_SHOW_AXIS_LINES)
    LOUDNESS_BOOL_ACCESSORS (Sidechain, PLUGIN_PARAM_BOOL_SIDECHAIN)
    LOUDNESS_BOOL_ACCESSORS (Bypass, PLUGIN_PARAM_BOOL_BYPASS)
    LOUDNESS_BOOL_ACCESSORS (DelayCompensation, PLUGIN_PARAM_BOOL_DELAY_COMPENSATION)
    LOUDNESS_BOOL_ACCESSORS (DeltaField, PLUGIN_PARAM_BOOL_DELTA_FIELD)
    LOUDNESS_BOOL_ACCESSORS (HistogramHold, PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD)
    LOUDNESS_BOOL_ACCESSORS (RangeAuto, PLUGIN_PARAM_BOOL_RANGE_AUTO)
    LOUDNESS_BOOL_ACCESSORS (RangePerPanel, PLUGIN_PARAM_BOOL_RANGE_PER_PANEL)
    LOUDNESS_BOOL_ACCESSORS (MiniMode, PLUGIN_PARAM_BOOL_MINI_MODE)
    LOUDNESS_BOOL_ACCESSORS (Breath, PLUGIN_PARAM_BOOL_BREATH)
    LOUDNESS_BOOL_ACCESSORS (DetectorEQLowPassEnabled, PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED)
    LOUDNESS_BOOL_ACCESSORS (DetectorEQMidBandEnabled, PLUGIN_PARAM_BOOL_DETECTOR_EQ_MID_BAND_ENABLED)
    LOUDNESS_BOOL_ACCESSORS (DetectorEQHighPassEnabled, PLUGIN_PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED)
    LOUDNESS_BOOL_ACCESSORS (ShowThresholds, PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS)
    LOUDNESS_BOOL_ACCESSORS (ShowTransfer, PLUGIN_PARAM_BOOL_SHOW_TRANSFER)
    LOUDNESS_BOOL_ACCESSORS (ShowDetectorEQ, PLUGIN_PARAM_BOOL_SHOW_DETECTOR_EQ)
    LOUDNESS_BOOL_ACCESSORS (ShowContour, PLUGIN_PARAM_BOOL_SHOW_CONTOUR)
    LOUDNESS_BOOL_ACCESSORS (ShowPeakMeter, PLUGIN_PARAM_BOOL_SHOW_PEAK_METER)
    LOUDNESS_BOOL_ACCESSORS (ShowHistoryPeak, PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK)
    LOUDNESS_BOOL_ACCESSORS (ShowSpectrumPeak, PLUGIN_PARAM_BOOL_SHOW_SPECTRUM_PEAK)
    LOUDNESS_BOOL_ACCESSORS (ShowCompanion, PLUGIN_PARAM_BOOL_SHOW_COMPANION)
    LOUDNESS_BOOL_ACCESSORS (PlaybackLoop, PLUGIN_PARAM_BOOL_PLAYBACK_LOOP)
    LOUDNESS_BOOL_ACCESSORS (AnalyzeAll, PLUGIN_PARAM_BOOL_ANALYZE_ALL)
    LOUDNESS_BOOL_ACCESSORS (PlayCalibrationSignal, PLUGIN_PARAM_BOOL_PLAY_CALIBRATION_SIGNAL)
    LOUDNESS_BOOL_ACCESSORS (AdaptiveSPL, PLUGIN_PARAM_BOOL_ADAPTIVE_SPL)
    LOUDNESS_BOOL_ACCESSORS (LearnSource, PLUGIN_PARAM_BOOL_LEARN_SOURCE)
    LOUDNESS_BOOL_ACCESSORS (LearnTarget, PLUGIN_PARAM_BOOL_LEARN_TARGET)
    LOUDNESS_BOOL_ACCESSORS (ShowStats, PLUGIN_PARAM_BOOL_SHOW_STATS)
    LOUDNESS_BOOL_ACCESSORS (CompensationLearn, PLUGIN_PARAM_BOOL_COMPENSATION_LEARN)
    LOUDNESS_BOOL_ACCESSORS (ShowAltAxis, PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS)
    LOUDNESS_BOOL_ACCESSORS (ShowAltAxisLines, PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS_LINES)
    LOUDNESS_BOOL_ACCESSORS (ShowParamContext, PLUGIN_PARAM_BOOL_SHOW_PARAM_CONTEXT)
    LOUDNESS_BOOL_ACCESSORS (VibeCheck, PLUGIN_PARAM_BOOL_VIBE_CHECK)
    LOUDNESS_BOOL_ACCESSORS (MilkMode, PLUGIN_PARAM_BOOL_MILK_MODE)
    LOUDNESS_BOOL_ACCESSORS (BarMode, PLUGIN_PARAM_BOOL_BAR_MODE)
    LOUDNESS_BOOL_ACCESSORS (HostBPM, PLUGIN_PARAM_BOOL_HOST_BPM)
    LOUDNESS_BOOL_ACCESSORS (AdaptiveStartup, PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP)
    LOUDNESS_BOOL_ACCESSORS (AdaptiveEdges, PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES)
    LOUDNESS_BOOL_ACCESSORS (LiveMonitoring, PLUGIN_PARAM_BOOL_LIVE_MONITORING)
    LOUDNESS_BOOL_ACCESSORS (ResetOnPlay, PLUGIN_PARAM_BOOL_RESET_ON_PLAY)
    LOUDNESS_BOOL_ACCESSORS (ThresholdLink, PLUGIN_PARAM_BOOL_THRESHOLD_LINK)
    LOUDNESS_BOOL_ACCESSORS (EnableGainCorrection, PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION)
    LOUDNESS_BOOL_ACCESSORS (EnableMakeupGain, PLUGIN_PARAM_BOOL_ENABLE_MAKEUP_GAIN)
    LOUDNESS_BOOL_ACCESSORS (ApplyGain, PLUGIN_PARAM_BOOL_APPLY_GAIN)

   #undef LOUDNESS_BOOL_ACCESSORS

    /** Snapshot switches of a row: Source, Target and Output have them; Normal and any other
        value read false and ignore writes. */
    bool getSnapshotEnableFor (int32_t measurementType) const { return getSnapshotSwitch (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, measurementType); }
    void setSnapshotEnableFor (int32_t measurementType, bool value) { setSnapshotSwitch (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, measurementType, value); }
    bool getSnapshotFillFor (int32_t measurementType) const { return getSnapshotSwitch (PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_SRC, measurementType); }
    void setSnapshotFillFor (int32_t measurementType, bool value) { setSnapshotSwitch (PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_SRC, measurementType, value); }
    bool getSnapshotShowFor (int32_t measurementType) const { return getSnapshotSwitch (PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC, measurementType); }
    void setSnapshotShowFor (int32_t measurementType, bool value) { setSnapshotSwitch (PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC, measurementType, value); }

    /** Per-measure switches; a measure outside 0..5 addresses momentary. */
    bool getChannelLink (int32_t algorithmType) const { return getBool (channelLinkParamFor (algorithmType)); }
    void setChannelLink (int32_t algorithmType, bool value) { setBool (channelLinkParamFor (algorithmType), value, 0); }
    bool getThresholdLink (int32_t algorithmType) const { return getBool (thresholdLinkParamFor (algorithmType)); }
    void setThresholdLink (int32_t algorithmType, bool value) { setBool (thresholdLinkParamFor (algorithmType), value, 0); }
    bool getLimitingEnable (int32_t algorithmType) const { return getBool (enableParamFor (algorithmType)); }
    void setLimitingEnable (int32_t algorithmType, bool value) { setBool (enableParamFor (algorithmType), value, 0); }

    /** Snapshot switch of a row: base is the switch of Source (enable, fill or show); -1 for
        rows without one. */
    static int32_t snapshotSwitchFor (int32_t base, int32_t measurementType) noexcept;

    //==============================================================================
    /** Lengths in samples from unit-dependent parameters, at the current sample rate and tempo.
        A tempo that is not finite or not positive counts as 128 beats per minute; every result
        is finite, rounded up and bounded to 0 .. MAX_LENGTH_SAMPLES. */
    static constexpr int32_t MAX_LENGTH_SAMPLES = 1 << 30;

    /** The FFT length chosen by fftWindowSize: 128 << index for 0..9, 2048 otherwise. */
    int32_t getFftSize() const;
    int32_t getLookaheadBudgetSamples() const;
    int32_t getAttackBudgetSamples() const;
    int32_t getHistoryLengthSamples() const;
    /** The default window of a loudness type in ms (13: the configured type); one block for
        types without a window of their own. */
    float getDefaultWindowMs (int32_t windowType) const;
    /** True for the peak types (3, 4, 8, 9); 13 asks about the configured type. */
    bool isPeakType (int32_t windowType) const;

    /** Legacy timing-mode mappings to the third timing-mode parameter. */
    static int32_t timingModeToV3 (int32_t timingMode) noexcept;
    static int32_t timingModeV2ToV3 (int32_t timingModeV2) noexcept;

private:
    bool getSnapshotSwitch (int32_t base, int32_t measurementType) const;
    void setSnapshotSwitch (int32_t base, int32_t measurementType, bool value);

    std::atomic<int32_t> contextKind { CONTEXT_NONE };
    std::atomic<int32_t> contextIndex { -1 };
    const int64_t constructionTimeNs;
    std::atomic<int64_t> contextUntilMs { 0 };
    std::atomic<int64_t> contextStartMs { 0 };
    const int32_t contextHoldMs = 3000;
    std::atomic<const Clock*> clockOverride { nullptr };
};
