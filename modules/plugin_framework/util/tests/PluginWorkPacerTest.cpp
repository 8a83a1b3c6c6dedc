#include "util/PluginWorkPacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// Work asked for now and then runs at once, however slow; work asked for without pause gets its
// share of the time and no more, and the pacer says when it may run again.
TEST (PluginWorkPacer, SlowWorkNowAndThenRunsAtOnceAndWorkWithoutPauseGetsItsShare)
{
    PluginWorkPacer pacer (0.5, 200.0);

    // One slow piece after a long quiet, and another after a quiet long enough to refill.
    EXPECT_TRUE (pacer.mayRun (1000.0));
    pacer.ran (1000.0, 1150.0);
    EXPECT_TRUE (pacer.mayRun (1150.0));
    EXPECT_TRUE (pacer.mayRun (1500.0));
    pacer.ran (1500.0, 1650.0);

    // Pieces of 40 ms asked for back to back from then on, each run as soon as allowed.
    double now = 2000.0, busy = 0.0;
    const auto start = now;
    for (int i = 0; i < 200; ++i)
    {
        now += pacer.msUntilAllowed (now);
        ASSERT_TRUE (pacer.mayRun (now));
        pacer.ran (now, now + 40.0);
        now += 40.0;
        busy += 40.0;
    }
    // The share holds over the run, the burst at the start aside.
    EXPECT_LE (busy, 0.5 * (now - start) + 200.0 + 40.0);
    EXPECT_GE (busy, 0.5 * (now - start) - 40.0);

    // Over budget it says how long until it may run, and it may run then.
    EXPECT_FALSE (pacer.mayRun (now));
    const auto wait = pacer.msUntilAllowed (now);
    EXPECT_GT (wait, 0.0);
    EXPECT_FALSE (pacer.mayRun (now + 0.5 * wait));
    EXPECT_TRUE (pacer.mayRun (now + wait + 0.01));

    // Timed by its own clock: work without pause runs at first, then is held back.
    PluginWorkPacer timed (0.5, 1.0);
    int runs = 0;
    EXPECT_TRUE (timed.runIfAllowed ([&runs] { ++runs; std::this_thread::sleep_for (std::chrono::milliseconds (100)); }));
    EXPECT_FALSE (timed.runIfAllowed ([&runs] { ++runs; }));
    EXPECT_EQ (runs, 1);
}
