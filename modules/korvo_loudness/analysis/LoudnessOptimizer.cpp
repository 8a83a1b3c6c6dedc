/*
 * Ranks each block's measured value among the values in a window around it, for each loudness type
 * and channel of a timeline. RankJob slides a sorted window over a range of blocks, writes the
 * rank into the block's second value, and counts finished blocks for progress. rank cuts every
 * unit into chunks and runs them inline or on async threads, all sharing one cancel flag.
 * Loudness::startOptimizing runs rank on a copy of the engine's timeline in a background task. The
 * copy replaces the timeline only when the run finished and the state is still OPTIMIZING.
 */
#include "analysis/LoudnessOptimizer.h"

#include "engine/Loudness.h"
#include "engine/LoudnessDisplayRanges.h"
#include "engine/LoudnessParams.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

namespace
{
    // Used as the rank of blocks whose own value is infinite, and to reset the fourth value.
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

    // The order in which the pages list the loudness types.
    constexpr int32_t typeOrder[] { 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9 };

    using Entry = std::pair<float, int32_t>;   // (value, block)

    // Holds references to the timeline and the shared counters, so every run using a job must
    // finish before the job goes out of scope.
    struct RankJob
    {
        LoudnessTimeline& timeline;
        LoudnessOptimizer::Unit unit;
        // When the display range covers -160..40, fullRange makes every finite value count.
        float low, high;
        bool fullRange;
        int32_t half;
        std::atomic<int64_t>& finishedBlocks;
        std::atomic<bool>& cancelled;

        float valueOf (int32_t block) const
        {
            return timeline.getCells()[timeline.getIndex (block, unit.type, unit.channel)].values[0];
        }

        bool counts (float v) const
        {
            // Bounds are inclusive. A NaN fails both tests, so it never enters the window.
            return fullRange ? std::isfinite (v) : (v >= low && v <= high);
        }

        void insert (std::vector<Entry>& kept, int32_t block) const
        {
            const auto v = valueOf (block);
            if (counts (v))
                kept.insert (std::lower_bound (kept.begin(), kept.end(), Entry { v, block }), { v, block });
        }

        void erase (std::vector<Entry>& kept, int32_t block) const
        {
            const auto v = valueOf (block);
            // A value that does not count was never inserted, so there is nothing to remove.
            if (! counts (v))
                return;
            // lower_bound can land on a neighbour, so the entry is removed only on an exact match.
            if (const auto it = std::lower_bound (kept.begin(), kept.end(), Entry { v, block }); it != kept.end() && *it == Entry { v, block })
                kept.erase (it);
        }

        // Blocks [first, last) of the unit; the window slides along with the block.
        void run (int32_t first, int32_t last) const
        {
            const auto blocks = timeline.getBlockCount();
            std::vector<Entry> kept;
            // Builds the window of the first block, clamped to the timeline. Example: with 10
            // blocks, half = 5 and first = 3, blocks 0..8 are kept.
            for (int32_t b = std::max (0, first - half); b <= std::min (blocks - 1, first + half); ++b)
                insert (kept, b);

            for (int32_t b = first; b < last; ++b)
            {
                if (cancelled.load())
                    return;

                if (b > first)
                {
                    // Each later block shifts the window by one: block b - half - 1 leaves and
                    // block b + half enters. Example: with b = 4 and half = 5, nothing leaves and
                    // block 9 enters.
                    if (b - half - 1 >= 0)
                        erase (kept, b - half - 1);
                    if (b + half < blocks)
                        insert (kept, b + half);
                }

                auto& cell = timeline.getCells()[timeline.getIndex (b, unit.type, unit.channel)];
                const auto own = cell.values[0];
                float rank = 0.0f;

                if (std::isinf (own))
                    rank = minusInfinity;
                else if (kept.size() > 1)
                {
                    // position counts the kept entries ordered before (own, b); this works even
                    // when own itself was not kept. Example: 5 kept entries with own at position 2
                    // give rank 0.5. The min caps an uncounted own value above all others, whose
                    // position would be size and give more than 1.
                    const auto position = std::lower_bound (kept.begin(), kept.end(), Entry { own, b }) - kept.begin();
                    rank = std::min (1.0f, (float) position / (float) (kept.size() - 1));
                }

                cell.values[1] = rank;
                cell.values[3] = minusInfinity;
                // Every written block counts toward progress, whatever its rank.
                finishedBlocks.fetch_add (1);
            }
        }
    };
} // namespace

//==============================================================================
std::vector<LoudnessOptimizer::Unit> LoudnessOptimizer::unitsFor (const LoudnessTimeline& timeline, bool all, int32_t type)
{
    std::vector<Unit> units;
    const auto addType = [&] (int32_t t)
    {
        // A type reporting no channels adds no units.
        for (int32_t c = 0; c < timeline.getChannelCount (t); ++c)
            units.push_back ({ t, c });
    };

    if (all)
        for (const auto t : typeOrder)
            addType (t);
    else if (type >= 0 && type < LoudnessOptimizationResult::TYPE_COUNT)
        addType (type);
    return units;
}

std::pair<float, float> LoudnessOptimizer::displayRangeFor (const LoudnessParams& params, int32_t type)
{
    return { getSourceRangeMin (params, type), getSourceRangeMax (params, type) };
}

bool LoudnessOptimizer::rank (LoudnessTimeline& timeline, const std::vector<Unit>& units, const LoudnessParams& params,
                              int threads, const std::function<bool()>& keepRunning, const Progress& progress)
{
    const auto blocks = timeline.getBlockCount();
    // An empty timeline or unit list counts as a complete run.
    if (blocks <= 0 || units.empty() || timeline.getCells() == nullptr)
        return true;

    threads = std::max (1, threads);
    // Example: 7 blocks give half = 4, so the window of middle block 3 spans the whole timeline.
    const auto half = (blocks + 1) / 2;
    // Rounded up. Example: 10 blocks on 4 threads give chunks of 3 starting at 0, 3, 6 and 9.
    const auto chunk = (blocks + threads - 1) / threads;
    const auto totalBlocks = (int64_t) units.size() * blocks;
    std::atomic<int64_t> finishedBlocks { 0 };
    std::atomic<bool> cancelled { false };

    const auto runUnit = [&] (const Unit& unit)
    {
        const auto [low, high] = displayRangeFor (params, unit.type);
        // Each chunk rebuilds its own window in run, so chunks are independent and write disjoint
        // cells.
        const RankJob job { timeline, unit, low, high, low <= -160.0f && high >= 40.0f, half, finishedBlocks, cancelled };

        if (threads == 1)
        {
            for (int32_t first = 0; first < blocks && ! cancelled.load(); first += chunk)
            {
                // keepRunning is asked before each chunk; a stop sets the shared flag, so the
                // remaining units are skipped too.
                if (! keepRunning())
                    return cancelled.store (true);
                job.run (first, std::min (blocks, first + chunk));
                if (progress && ! progress ((float) ((double) finishedBlocks.load() / (double) totalBlocks)))
                    cancelled.store (true);
            }
            return;
        }

        std::vector<std::future<void>> chunks;
        // Chunks are launched until keepRunning says stop; chunks already running stop at their
        // next block once cancelled is set.
        for (int32_t first = 0; first < blocks; first += chunk)
        {
            if (! keepRunning())
                cancelled.store (true);
            if (cancelled.load())
                break;
            // The chunks capture job by reference; the waits below keep job alive until every
            // chunk has finished.
            chunks.push_back (std::async (std::launch::async, [&job, first, last = std::min (blocks, first + chunk)] { job.run (first, last); }));
        }
        for (auto& c : chunks)
            c.wait();
    };

    if (threads == 1)
    {
        for (const auto& unit : units)
            if (! cancelled.load())
                runUnit (unit);
        return ! cancelled.load();
    }

    std::vector<std::future<void>> running;
    // Every unit gets its own thread at once, and each starts its own chunk threads.
    for (const auto& unit : units)
        running.push_back (std::async (std::launch::async, runUnit, unit));

    const auto allDone = [&running]
    {
        return std::all_of (running.begin(), running.end(), [] (const std::future<void>& f)
        {
            return f.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
        });
    };

    // Progress is asked every 10 ms from this thread only, so the callback never runs on a worker.
    while (! allDone())
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        if (progress && ! progress ((float) ((double) finishedBlocks.load() / (double) totalBlocks)))
            cancelled.store (true);
    }

    for (auto& f : running)
        f.get();
    return ! cancelled.load();
}

//==============================================================================
// The engine's entry point into the optimizer task lives here, beside the task, so that the
// engine needs nothing of this folder.

bool Loudness::startOptimizing (bool wait, bool parallel, std::function<bool (float)> progress)
{
    waitForOptimization();
    setAnalyzed();
    setOptimizationState (OPTIMIZATION_OPTIMIZING);

    // The task owns its progress callback and cancel flag: without wait they outlive this call.
    auto cancelled = std::make_shared<std::atomic<bool>> (false);
    {
        // The lock is held while optimizerTask is assigned, so the task's copy below waits until
        // the assignment has finished.
        const std::lock_guard lock (timelineMutex);
        optimizerTask = std::async (std::launch::async, [this, parallel, cancelled, progress = std::move (progress)]
        {
            LoudnessTimeline copy;
            {
                const std::lock_guard timelineLock (timelineMutex);
                // Ranking works on a copy, so the engine's timeline is locked only while copying
                // and committing.
                copy = timeline;
            }

            const auto units = LoudnessOptimizer::unitsFor (copy, getAnalyzeAll(), getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
            // hardware_concurrency may report 0, hence the floor of 1.
            const auto threads = parallel ? (int) std::max (1u, std::thread::hardware_concurrency()) : 1;
            // Any change of the state away from OPTIMIZING stops the ranking at its next check.
            const auto keepRunning = [this] { return getOptimizationState() == OPTIMIZATION_OPTIMIZING; };
            // progress and cancelled are the task's own captures, so these references live as long
            // as the task.
            const auto report = [&progress, &cancelled] (float fraction)
            {
                if (progress && ! progress (fraction))
                    cancelled->store (true);
                return ! cancelled->load();
            };

            const auto complete = LoudnessOptimizer::rank (copy, units, *this, threads, keepRunning, report);

            // Locks the timeline before the history.
            const std::lock_guard timelineLock (timelineMutex);
            const std::lock_guard historyLock (historyMutex);
            // Otherwise the copy is dropped and the state is left as it is.
            if (complete && ! cancelled->load() && getOptimizationState() == OPTIMIZATION_OPTIMIZING)
            {
                timeline = std::move (copy);
                setOptimizationState (OPTIMIZATION_OPTIMIZED);
            }
        });
    }

    if (! wait)
        return true;

    // Waiting with the timeline lock held would deadlock: the task takes it to finish.
    optimizerTask.wait();
    // False when the progress callback asked to stop.
    return ! cancelled->load();
}
