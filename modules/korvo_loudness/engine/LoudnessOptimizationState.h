#pragma once

#include "spectrum/LoudnessRangePairs.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

/** What an optimization produced: per loudness type two value lists, counters, the lowest and
    highest levels seen and two texts. Cleared at engine construction and by every reset of the
    optimization. Guarded by the engine's timeline lock. */
struct LoudnessOptimizationResult
{
    static constexpr int TYPE_COUNT = 12;

    std::array<std::vector<float>, TYPE_COUNT> values;
    std::array<std::vector<float>, TYPE_COUNT> ranks;
    int64_t sampleCount = 0;
    int32_t blockCount = 0;
    std::array<float, TYPE_COUNT> minimumDb;
    std::array<float, TYPE_COUNT> maximumDb;
    juce::String summary;
    juce::String details;

    LoudnessOptimizationResult() { clear(); }

    /** Lists emptied, counters 0, levels back to -160 and 40, texts emptied. */
    void clear();
};

/** The state of the loudness optimization (0 idle, 1 loading, 2 analysing, 3 analysed,
    4 optimizing, 5 optimized) and the per-channel range pairs that the distribution parameters
    write: (minimum, maximum) and (centre, span) for each loudness type.

    The state is atomic; every change goes through setState and reaches
    optimizationStateTransition with the value the exchange replaced. The range lists are
    guarded by getRangeMutex. */
class LoudnessOptimizationState
{
public:
    enum : int32_t
    {
        OPTIMIZATION_IDLE = 0,
        OPTIMIZATION_LOADING = 1,
        OPTIMIZATION_ANALYZING = 2,
        OPTIMIZATION_ANALYZED = 3,
        OPTIMIZATION_OPTIMIZING = 4,
        OPTIMIZATION_OPTIMIZED = 5
    };

    virtual ~LoudnessOptimizationState() = default;

    virtual int32_t getState() const { return state.load(); }
    virtual void setState (int32_t newState)
    {
        const auto oldState = state.exchange (newState);
        if (oldState != newState)
            optimizationStateTransition (oldState, newState);
    }
    virtual void setLoading() { setState (OPTIMIZATION_LOADING); }
    virtual void setIdle() { setState (OPTIMIZATION_IDLE); }
    virtual void setAnalyzing() { setState (OPTIMIZATION_ANALYZING); }
    virtual void setAnalyzed() { setState (OPTIMIZATION_ANALYZED); }
    virtual void resetOptimization() {}
    virtual void startOptimization() {}
    virtual void waitForOptimization() {}
    virtual void setOptimized() { setState (OPTIMIZATION_OPTIMIZED); }
    virtual void stopOptimization() {}

    /** Resizes both range lists to the channel count, keeping existing entries. */
    void resizeRanges (int channelCount);

    std::mutex& getRangeMutex() noexcept { return rangeMutex; }
    LoudnessRangePairs minMaxRanges;
    LoudnessRangePairs centreSpanRanges;

protected:
    virtual void optimizationStateTransition (int32_t /*oldState*/, int32_t /*newState*/) {}

private:
    std::atomic<int32_t> state { OPTIMIZATION_IDLE };
    std::mutex rangeMutex;
};
