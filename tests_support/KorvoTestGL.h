#pragma once

#include "KorvoBareXServer.h"
#include "KorvoTestTime.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>

/** Runs a function on the context's OpenGL thread and waits (running the message loop, unless
    held) until it has run; false when it did not run within the time-out. */
inline bool korvoRunOnGLThread (juce::OpenGLContext& context, std::function<void()> function, int timeoutMs = 20000,
                                KorvoWaitMessages messages = KorvoWaitMessages::dispatched)
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    context.executeOnGLThread ([function, done] (juce::OpenGLContext&) { function(); done->store (true); }, false);
    return korvoWaitFor ([done] { return done->load(); }, timeoutMs, messages);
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
