/*
 * Keeps X events flowing across threads. The OpenGL thread stores the X connection's descriptor in
 * an atomic, and every 100 ms the message thread's timer hands it to JUCE's event-loop callback
 * for that descriptor. Until noteCurrentConnection has run, the descriptor stays -1 and pumping
 * does nothing.
 */
#include "render/LoudnessX11EventPump.h"

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
 #include <GL/glx.h>
#endif

namespace
{
constexpr int PUMP_INTERVAL_MS = 100;
}

LoudnessX11EventPump::~LoudnessX11EventPump()
{
    // Stopping here keeps a timer callback from arriving during destruction.
    stopTimer();
}

void LoudnessX11EventPump::noteCurrentConnection() noexcept
{
   #if JUCE_LINUX || JUCE_BSD
    if (auto* display = glXGetCurrentDisplay())
        connection.store (ConnectionNumber (display));
   #endif
}

void LoudnessX11EventPump::start()
{
   #if JUCE_LINUX || JUCE_BSD
    startTimer (PUMP_INTERVAL_MS);
   #endif
}

void LoudnessX11EventPump::stop()
{
    stopTimer();
}

void LoudnessX11EventPump::pumpNow()
{
   #if JUCE_LINUX || JUCE_BSD
    // The connection's callback handles every event Xlib holds and returns when none is left.
    if (const auto fd = connection.load(); fd >= 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
   #endif
}
