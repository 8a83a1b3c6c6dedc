#pragma once

#include <juce_events/juce_events.h>

#include <cmath>
#include <functional>
#include <sched.h>
#include <thread>

/** How many times longer than on a quiet machine a wait may take now, at least 1: the times
    tests wait for the program stretch by KORVO_TEST_TIME_SCALE (sanitizer builds run several
    times slower) and by the machine's load per core, read at each call, so that other jobs on
    the machine do not fail the tests while a program that hangs still does. The load is the
    greater of the one-minute load average and the threads runnable right now (both in
    /proc/loadavg): the average takes a minute to follow jobs that have just started, such as
    the test run's own. The cores are those this process may run on, as `nproc` counts them. */
inline int korvoTestTimeScale()
{
    static const auto base = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("KORVO_TEST_TIME_SCALE", "1").getIntValue());
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    const auto cores = sched_getaffinity (0, sizeof (allowed), &allowed) == 0 ? juce::jmax (1, CPU_COUNT (&allowed))
                                                                               : juce::jmax (1, juce::SystemStats::getNumCpus());
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/loadavg").loadFileAsString(), " /", "");
    const auto load = juce::jmax (fields[0].getDoubleValue(), fields[3].getDoubleValue());
    return base * juce::jmax (1, (int) std::ceil (load / cores));
}

/** How a wait spends its steps: running the message loop, so that timers, paints and OpenGL
    frames keep coming, or holding it (sleeping, no message handled: the message thread paints
    nothing meanwhile). */
enum class KorvoWaitMessages { dispatched, held };

/** Waits until the condition holds or the time-out (stretched by korvoTestTimeScale) passes;
    answers the condition. Runs the message loop in 5 ms steps, or holds it in 1 ms steps. */
inline bool korvoWaitFor (const std::function<bool()>& condition, int timeoutMs = 20000,
                          KorvoWaitMessages messages = KorvoWaitMessages::dispatched)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + (double) timeoutMs * korvoTestTimeScale();
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        if (messages == KorvoWaitMessages::dispatched)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
