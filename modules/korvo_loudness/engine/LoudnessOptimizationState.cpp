#include "engine/LoudnessOptimizationState.h"

#include <algorithm>

void LoudnessOptimizationState::resizeRanges (int channelCount)
{
    const std::lock_guard lock (rangeMutex);
    minMaxRanges.resize ((size_t) std::max (channelCount, 0));
    centreSpanRanges.resize ((size_t) std::max (channelCount, 0));
}
