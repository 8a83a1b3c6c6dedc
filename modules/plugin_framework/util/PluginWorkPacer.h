#pragma once

#include <algorithm>
#include <chrono>

/** Keeps work that may be asked for without pause from taking more than a share of its thread.

    A budget of time refills at `share` of the time that passes, up to `burstMs`; work may run
    while the budget is not below zero and spends what it took. Work asked for now and then runs at
    once however long it takes; work asked for without pause runs at most `share` of the time,
    so that the thread (the message thread, whose loop on Linux returns only once its queue is
    empty) keeps time for everything else. One thread only; times in milliseconds of one clock. */
class PluginWorkPacer
{
public:
    PluginWorkPacer (double shareOfTime, double burstMs) noexcept : share (shareOfTime), burst (burstMs), budget (burstMs) {}

    /** Runs work when it may run now, timed by clockMs, and answers whether it ran. Work that may
        destroy the pacer's owner cannot use it: it times itself with mayRun and ran. */
    template <typename Work>
    bool runIfAllowed (Work&& work)
    {
        const auto startMs = clockMs();
        if (! mayRun (startMs))
            return false;
        work();
        ran (startMs, clockMs());
        return true;
    }

    /** The clock runIfAllowed uses, in milliseconds; callers timing work themselves use it too. */
    static double clockMs() noexcept
    {
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    /** Whether work may run now. */
    bool mayRun (double nowMs) noexcept
    {
        refill (nowMs);
        return budget > -slackMs;
    }

    /** How long from now until work may run: 0 when it may now. */
    double msUntilAllowed (double nowMs) noexcept
    {
        refill (nowMs);
        return budget > -slackMs ? 0.0 : (share > 0.0 ? -budget / share : burst);
    }

    /** Work that ran from startMs to endMs. */
    void ran (double startMs, double endMs) noexcept
    {
        refill (endMs);
        budget -= std::max (0.0, endMs - startMs);
    }

private:
    void refill (double nowMs) noexcept
    {
        if (started)
            budget = std::min (burst, budget + std::max (0.0, nowMs - lastMs) * share);
        started = true;
        lastMs = std::max (lastMs, nowMs);
    }

    static constexpr double slackMs = 1.0e-6;   // what rounding may leave of a budget refilled to zero

    const double share, burst;
    double budget;
    double lastMs = 0.0;
    bool started = false;
};
