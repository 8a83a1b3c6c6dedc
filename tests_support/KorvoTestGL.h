#pragma once

#include "KorvoBareXServer.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <cmath>
#include <functional>

/** How many times longer than on a quiet machine a wait may take now, at least 1: the times
    tests wait for the program stretch by KORVO_TEST_TIME_SCALE (sanitizer builds run several
    times slower) and by the machine's load per core (the one-minute load average over the
    cores), read at each call, so that other jobs on the machine do not fail the tests while a
    program that hangs still does. */
inline int korvoTestTimeScale()
{
    static const auto base = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("KORVO_TEST_TIME_SCALE", "1").getIntValue());
    const auto cores = juce::jmax (1, juce::SystemStats::getNumCpus());
    const auto load = juce::File ("/proc/loadavg").loadFileAsString().getDoubleValue();
    return base * juce::jmax (1, (int) std::ceil (load / cores));
}

/** Runs the message loop until the condition holds or the time-out (stretched by
    korvoTestTimeScale) passes; answers the condition. Waits in 5 ms steps, so timers and OpenGL
    frames keep coming. */
inline bool korvoWaitFor (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + (double) timeoutMs * korvoTestTimeScale();
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Runs a function on the context's OpenGL thread and waits (running the message loop) until it
    has run; false when it did not run within the time-out. */
inline bool korvoRunOnGLThread (juce::OpenGLContext& context, std::function<void()> function, int timeoutMs = 20000)
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    context.executeOnGLThread ([function, done] (juce::OpenGLContext&) { function(); done->store (true); }, false);
    return korvoWaitFor ([done] { return done->load(); }, timeoutMs);
}

/** A small desktop window with an OpenGL context of its own (no component painting), for tests
    that drive GL objects directly. */
struct KorvoTestGLWindow
{
    juce::Component window;
    juce::OpenGLContext context;

    explicit KorvoTestGLWindow (int width = 64, int height = 64)
    {
        window.setBounds (0, 0, width, height);
        window.addToDesktop (0);
        window.setVisible (true);
        context.setComponentPaintingEnabled (false);
        context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        context.attachTo (window);
    }

    ~KorvoTestGLWindow()
    {
        context.detach();
        window.removeFromDesktop();
    }

    bool run (std::function<void()> function) { return korvoRunOnGLThread (context, std::move (function)); }
};
