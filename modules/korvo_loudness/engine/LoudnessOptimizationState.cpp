/*
 * Resets optimization results and resizes the per-channel range pairs under their lock.
 */
#include "engine/LoudnessOptimizationState.h"

#include <algorithm>

void LoudnessOptimizationResult::clear()
{
    for (auto& list : values)
        list.clear();
    for (auto& list : ranks)
        list.clear();
    sampleCount = 0;
    blockCount = 0;
    minimumDb.fill (-160.0f);
    maximumDb.fill (40.0f);
    summary.clear();
    details.clear();
}

void LoudnessOptimizationState::resizeRanges (int channelCount)
{
    const std::lock_guard lock (rangeMutex);
    // A negative channel count empties both lists instead of wrapping to a huge size.
    minMaxRanges.resize ((size_t) std::max (channelCount, 0));
    centreSpanRanges.resize ((size_t) std::max (channelCount, 0));
}
