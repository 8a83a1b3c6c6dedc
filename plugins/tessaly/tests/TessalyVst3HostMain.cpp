#include "TessalyVst3HostAssertions.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <set>
#include <utility>

namespace
{
/** Collects JUCE's assertion messages of the hosting side (logged in this build); they may
    arrive on any thread. */
struct AssertionLogger : juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard lock (mutex);
        std::cerr << message << std::endl;
        if (message.startsWith ("JUCE Assertion failure"))
            messages.add (message);
    }

    std::mutex mutex;
    juce::StringArray messages;
};

AssertionLogger* logger = nullptr;

/** Xlib's own handler ends the process on any error; hosts note it and carry on. Each kind of
    error is reported once (JUCE asks for window-manager atoms that a bare X server lacks, again
    and again). */
int reportXError (Display* display, XErrorEvent* event)
{
    // The host's and the plug-in's display connections report from threads of their own.
    static std::mutex seenLock;
    static std::set<std::pair<int, int>> seen;
    const std::lock_guard lock (seenLock);
    if (! seen.insert ({ (int) event->error_code, (int) event->request_code }).second)
        return 0;
    char text[128] = {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));
    std::cerr << "X error: " << text << " (request " << (int) event->request_code << ")" << std::endl;
    return 0;
}
} // namespace

juce::StringArray takeHostAssertions()
{
    const std::lock_guard lock (logger->mutex);
    auto messages = logger->messages;
    logger->messages.clear();
    return messages;
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    // Hosting creates plug-in instances on the message thread: start JUCE for the process.
    juce::ScopedJuceInitialiser_GUI juce;
    // What a real host does before anything touches the display: JUCE does neither inside a
    // plug-in or a host that is not a JUCE application.
    if (std::getenv ("DISPLAY") != nullptr)
    {
        XInitThreads();
        XSetErrorHandler (reportXError);
    }
    AssertionLogger assertions;
    logger = &assertions;
    juce::Logger::setCurrentLogger (&assertions);
    const auto result = RUN_ALL_TESTS();
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
