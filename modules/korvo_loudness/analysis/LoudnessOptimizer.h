#pragma once

#include "spectrum/LoudnessTimeline.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class LoudnessParams;

/** The body of the optimizer task: ranks every block of a timeline copy among the blocks of the
    window around it, per loudness type and channel.

    For each work unit (a loudness type and one of its channels) and each block, the blocks of
    the window whose measured value (first cell value) lies inside the type's display range are
    kept sorted by value, ties by block index; the block's second value becomes its rank among
    them divided by their number - 1 (0 when alone, -infinity when its own value is infinite),
    and its fourth value -infinity. The window reaches half the block count, rounded up, to
    either side. */
class LoudnessOptimizer
{
public:
    /** Receives the fraction done (0..1) and returns false to cancel. */
    using Progress = std::function<bool (float)>;

    /** One loudness type and channel to rank. */
    struct Unit
    {
        int32_t type = 0;
        int32_t channel = 0;
    };

    /** The units to run: every type (in page order) and every channel of the per-channel types
        when all is set, else only `type` with its channels. */
    static std::vector<Unit> unitsFor (const LoudnessTimeline& timeline, bool all, int32_t type);

    /** The display range of a type: dBFS for the peak types (3, 4, 8, 9), else LUFS. */
    static std::pair<float, float> displayRangeFor (const LoudnessParams& params, int32_t type);

    /** Ranks the units of timeline in place on `threads` threads (1: inline). keepRunning is
        asked between chunks; a false answer, or a false progress answer, ends the run early.
        Returns false when it ended early. */
    static bool rank (LoudnessTimeline& timeline, const std::vector<Unit>& units, const LoudnessParams& params,
                      int threads, const std::function<bool()>& keepRunning, const Progress& progress);
};
