#pragma once

#include "meter/LoudnessTypes.h"
#include "meter/LoudnessMeterState.h"
#include "meter/LoudnessSlidingMax.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>
#include <vector>

/** What the loudness meter keeps for one channel, or for all channels linked: a weighted and an
    unweighted meter state and, for each of the six measures, the current value, the sum,
    maximum and count of the finite values delivered, the silence gate's last value, a restart
    flag, a sample counter and the window length last used. */
struct LoudnessMeterRecord
{
    struct StateDeleter
    {
        void operator() (LoudnessMeterState* state) const { LoudnessMeterState::destroy (state); }
    };
    using StatePointer = std::unique_ptr<LoudnessMeterState, StateDeleter>;

    static constexpr int MEASURES = LOUDNESS_ALGORITHM_COUNT;

    StatePointer weighted;
    StatePointer unweighted;
    float current[MEASURES];
    float sum[MEASURES];
    float maximum[MEASURES];
    float count[MEASURES];
    float gated[MEASURES];
    LoudnessSlidingMax trackers[MEASURES];
    bool restartFlags[MEASURES];
    int32_t counters[MEASURES];
    int32_t windowsInUse[MEASURES];

    /** The last integrated result and the state and filed-block count it was computed from. */
    const LoudnessMeterState* cachedState = nullptr;
    float cachedValue = 0;
    uint64_t cachedBlocks = 0;
    bool cacheValid = false;

    LoudnessMeterRecord() { clearValues(); }

    /** Back to the values after construction (states are kept). */
    void clearValues();
    /** Delivers a measured value to measure k: current, and when finite sum, maximum, count. */
    void deliver (int k, float value) noexcept;
};

/** Measures the six loudness measures per input channel and for all channels linked together,
    block by block, with two meter states per channel and two for the linked measurement.

    configure allocates; process allocates nothing for blocks up to the configured maximum block
    size (8192 frames when none is given) and never locks. One thread at a time. */
class LoudnessMeter
{
public:
    /** Block capacity of the linked scratch buffers when configure is given no maximum. */
    static constexpr int32_t DEFAULT_BLOCK_FRAMES = 8192;

    LoudnessMeter();
    ~LoudnessMeter();

    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    /** Creates the states for channels at sampleRate measuring type (12: all twelve types).
        The channel codes come from channelTypes when given, else from layout. Allocates. */
    void configure (double sampleRate, int32_t channels, LoudnessWindowType type, int32_t maxBlockFrames,
                    bool gainCorrection, std::optional<juce::AudioChannelSet> layout = std::nullopt,
                    const std::vector<juce::AudioChannelSet::ChannelType>* channelTypes = nullptr);

    /** Applies changed rmsWindow, momentaryWindow and shortTermWindow. Message thread. */
    void updateWindows();

    /** Restarts every measure of every record. */
    void markReset() noexcept;

    /** Measures one channel's block; samples may be null for silence. The linked measures are
        taken when the last channel's block arrives. */
    void process (int32_t channel, const float* samples, int32_t frames);

    /** The measured value of a type: the current one, or accumulated (the maximum for the peak
        types, the mean of the delivered values otherwise); -infinity when there is none. */
    float getMeasurement (int32_t channel, LoudnessWindowType type, bool accumulated) const;

    /** The weighting (IIRContourType) every weighted state uses from the next block on. Returns
        LOUDNESS_METER_ERROR_INVALID_MODE when it cannot be made at the meter's sample rate (a
        reference frequency at or above the Nyquist frequency: K up to 3364 Hz, A and C up to
        2 kHz, ITU-R 468 up to 12.6 kHz); the weighted loudness measures then read -infinity
        and every block reports that error (getLastError), while the peaks and the unweighted
        RMS are still measured. */
    int setActiveFilter (int32_t kind) noexcept;
    int32_t getActiveFilter() const noexcept { return activeFilter; }

    /** LOUDNESS_METER_SUCCESS, or the error a meter state reported during the last process call
        (LOUDNESS_METER_ERROR_INVALID_MODE: the weighting cannot be made at this rate;
        LOUDNESS_METER_ERROR_NO_MEMORY: a block energy could not be kept). */
    int getLastError() const noexcept { return lastError; }

    int32_t getChannelCount() const noexcept { return (int32_t) records.size(); }
    const LoudnessMeterRecord& getRecord (int32_t channel) const { return records[(size_t) channel]; }
    const LoudnessMeterRecord& getLinkedRecord() const noexcept { return linked; }

    // Settings the owner may change between blocks (call updateWindows after a window change).
    uint32_t mask = 4095;
    bool collectRange = true;
    bool gateEnabled = false;
    int32_t gateMode = 0;   // 0: restart when the value is infinite; 1: when below gateThreshold
    float gateThreshold = -std::numeric_limits<float>::infinity();
    int32_t rmsWindow = 0;
    int32_t momentaryWindow = 0;
    int32_t shortTermWindow = 0;
    /** 0: integrated loudness in LUFS; 1: integrated RMS level from the unweighted state. */
    int32_t integratedMode = 0;
    bool gainCorrectionFlag = false;

private:
    struct Bits;
    void measure (LoudnessMeterRecord& record, const Bits& bits, const float* samples, int32_t frames, int32_t stateChannels);
    bool gateStops (LoudnessMeterRecord& record, int k, float value) noexcept;
    bool ensureScratch (int32_t frames);
    void applyChannelCodes (int32_t channels);

    std::vector<LoudnessMeterRecord> records;
    LoudnessMeterRecord linked;
    std::vector<float> zeros;
    std::vector<float> interleaved;
    int32_t scratchFrames = 0;
    int32_t activeFilter = 0;
    bool filterDirty = false;
    int lastError = LOUDNESS_METER_SUCCESS;
    double sampleRate = 0;
    bool resetFlag = false;
    std::optional<juce::AudioChannelSet> channelLayout;
    std::optional<std::vector<juce::AudioChannelSet::ChannelType>> channelTypes;
};
