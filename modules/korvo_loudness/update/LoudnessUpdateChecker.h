#pragma once

#include "interfaces/LoudnessInterfaceObserver.h"
#include "update/PluginUpdateFeed.h"
#include "util/StateMachine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class LoudnessInterfaceManager;

/** The states of one update check. */
enum UpdateCheckState : int
{
    UPDATE_CHECK_IDLE = 0,       // before a check, and after a failed or cancelled one
    UPDATE_CHECK_FETCHING = 1,
    UPDATE_CHECK_DONE = 2        // the feed was fetched and parsed
};

/** One update check, made for one press of the Update page's button and destroyed after it: a
    GET of "<origin>/update/latest.json" behind the progress window "Checking for updates ...",
    parsed into the rows of the maker's products.

    The origin is the global setting "updateServiceOrigin" (PluginHttpGet's rules: https://, or
    http:// to the loopback host for tests), copied when the checker is made. The request allows
    3000 ms for the connection (and as long without data), follows no redirect and checks the
    certificate and host name; the body is read through the checked road within the feed's
    4 MB. The progress window's Cancel ends the request within a few milliseconds; the thread is
    never killed, and the window waits for it without a time limit.

    Threads: made, started and destroyed on the message thread. The checker's thread touches
    nothing but the checker (its state, status text, rows and error): it takes no lock of the
    engine's. The engine's full refresh is asked for on the message thread once the thread has
    ended, and only then are the state and rows read. */
class LoudnessUpdateChecker : public LoudnessInterfaceObserver,
                              public juce::ThreadWithProgressWindow,
                              public StateMachine<UpdateCheckState>
{
public:
    static constexpr const char* CONNECT_ERROR = "Could not connect to the Korvo Software update service.";
    /** An answer that is no feed, with a status other than success: "... HTTP status 503." */
    static juce::String statusError (int statusCode);
    static constexpr int CONNECT_TIMEOUT_MS = 3000;

    /** Attaches to the manager (the editor), whose engine gives the origin and whose theme the
        progress window's look. */
    explicit LoudnessUpdateChecker (LoudnessInterfaceManager* manager);
    /** Stops the thread (waiting without a limit) and detaches. */
    ~LoudnessUpdateChecker() override;

    /** Shows the progress window and starts the thread. onFinished runs on the message thread
        after the thread has ended; it may destroy the checker. Message thread. */
    void start (std::function<void (LoudnessUpdateChecker&)> onFinished);

    /** The thread's body: FETCHING, the fetch, then DONE with the rows or IDLE with the error. */
    void run() override;

    /** The GET and the parse of its answer, on the calling thread; stops when the thread is
        asked to exit. The error tells a missing connection from a service that answered
        wrongly: "Could not connect ..." (the network's reason in the detail), invalid data or no
        product list, or, for an answer that is no feed, its HTTP status when that was no
        success. */
    UpdateFeedResult fetchUpdateFeed();
    static UpdateFeedResult parseUpdateFeed (const juce::String& text) { return PluginUpdateFeed::parseUpdateFeed (text); }

    /** The feed's address on a service origin ("https://host[:port]", a trailing slash
        allowed); empty when the origin is not allowed or carries a path, query or fragment. */
    static juce::String getFeedAddress (const juce::String& origin);

    const juce::String& getServiceOrigin() const noexcept { return serviceOrigin; }
    /** The last fetch's rows and error; read them once the thread has ended. */
    const std::vector<UpdateRow>& getRows() const noexcept { return rows; }
    const juce::String& getLastError() const noexcept { return lastError; }
    /** More of the last failure's reason, when known (UpdateFeedResult::detail). */
    const juce::String& getLastErrorDetail() const noexcept { return lastErrorDetail; }

private:
    void threadComplete (bool userPressedCancel) override;

    LoudnessInterfaceManager* const manager;
    juce::String serviceOrigin;
    std::vector<UpdateRow> rows;
    juce::String lastError, lastErrorDetail;
    std::function<void (LoudnessUpdateChecker&)> onFinished;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessUpdateChecker)
};
