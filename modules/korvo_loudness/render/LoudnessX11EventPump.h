#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

/** Keeps the editor's window events flowing while its OpenGL context lives.

    JUCE's OpenGL thread and its message thread share one connection to the X server. A buffer
    swap on the OpenGL thread may read that connection and leave events meant for the message
    thread queued inside Xlib; the message loop waits for the connection to become readable and
    does not see them until some other event arrives. A request to close the window could then
    wait for ever, for instance while nothing moves on the screen. So while a context lives, the
    message thread looks into Xlib's queue every 100 ms and handles what waits there, as the
    message loop would. Costs nothing off Linux. */
class LoudnessX11EventPump : private juce::Timer
{
public:
    LoudnessX11EventPump() = default;
    ~LoudnessX11EventPump() override;

    /** OpenGL thread, with the context current: notes which X connection the context uses. */
    void noteCurrentConnection() noexcept;

    /** Message thread. */
    void start();
    void stop();

    /** Message thread: handles what is queued on the noted connection now. */
    void pumpNow();

private:
    void timerCallback() override { pumpNow(); }

    std::atomic<int> connection { -1 };
};
