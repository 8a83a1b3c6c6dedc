/*
 * Drives LoudnessUpdateChecker end to end against a local HTTP test server, the way the Update
 * page does. The fixture wires an engine into an interface manager and sets the engine's
 * updateServiceOrigin before each checker is made, since the checker copies it in its constructor.
 * It then starts the check and pumps the message loop until the completion callback has copied the
 * outcome and destroyed the checker from inside the callback. The tests cover how each kind of
 * server answer ends, refused and untrusted connections, cancelling a stalled request, which
 * thread the engine's refresh comes on, and which origins give a feed address.
 */
#include "update/LoudnessUpdateChecker.h"

#include "KorvoTestGL.h"
#include "KorvoTestHome.h"
#include "KorvoTestHttpServer.h"
#include "PluginTestDisplay.h"
#include "engine/Loudness.h"
#include "engine/LoudnessListener.h"
#include "interfaces/LoudnessInterfaceManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    // Elapsed seconds on the steady clock, so the timing checks are unaffected by changes to the
    // system clock.
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** What a request that waits for a connection in vain takes at least. */
constexpr double connectTimeoutSeconds = LoudnessUpdateChecker::CONNECT_TIMEOUT_MS / 1000.0;

// The second project's name is a number, and the tests expect one row from this feed: the first
// project's.
const std::string goodFeed = R"({"projects": [
    {"name": "Tessaly", "version": "6.0.9", "download": "https://korvo-audio.example/tessaly-6.0.9.zip"},
    {"name": 42, "version": "ignored", "download": "https://korvo-audio.example/x.zip"}]})";

/** An engine behind an interface manager, as the editor is, whose update service is a local server. */
struct UpdateCheck : testing::Test
{
    KorvoTestHome home;
    Loudness engine;
    LoudnessInterfaceManager manager;

    // The outcome is copied inside the completion callback, since the checker is destroyed there.
    // The field at records when the callback ran, for the cancel timing test.
    struct Outcome
    {
        bool finished = false;
        UpdateCheckState state = UPDATE_CHECK_IDLE;
        juce::String error, detail;
        std::vector<UpdateRow> rows;
        Clock::time_point at;
    };

    void SetUp() override
    {
        // The checker opens a progress window, so without a display every test of this fixture is
        // skipped.
        if (! prepareBareXServer())
            GTEST_SKIP() << "needs a display";
        // The checker reads its origin from the manager's engine and styles its window with the
        // manager's theme, so both must be set before any check.
        manager.engine = &engine;
        manager.theme = &engine.getTheme();
    }

    /** Runs one check as the page does; `whileRunning` is called once the window shows. */
    Outcome check (const std::string& origin, const std::function<void (LoudnessUpdateChecker&)>& whileRunning = {})
    {
        // The origin must be set before the checker is made: the constructor copies it, and later
        // changes do not reach that copy.
        engine.updateServiceOrigin = origin;
        auto checker = std::make_unique<LoudnessUpdateChecker> (&manager);
        Outcome outcome;
        checker->start ([&] (LoudnessUpdateChecker& finished)
        {
            // Everything is read before the reset below destroys the checker along with its rows
            // and error.
            outcome = { true, finished.getState(), finished.getLastError(), finished.getLastErrorDetail(), finished.getRows(), Clock::now() };
            checker.reset();   // as the page does, from inside the completion
        });
        // whileRunning runs after start while the thread works, acting as a user at the open
        // window.
        if (whileRunning)
            whileRunning (*checker);
        // The completion arrives through the message loop, so the loop is pumped in 5 ms slices
        // until it has run or 20 s (scaled for slow builds) have passed. An unfinished outcome
        // then fails the caller's ASSERT.
        for (const auto start = Clock::now(); ! outcome.finished && secondsSince (start) < 20.0 * korvoTestTimeScale();)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return outcome;
    }
};
} // namespace

TEST_F (UpdateCheck, AnswersOfTheServiceEndInTheirStateWithOneGetOfTheFeed)
{
    const juce::String invalid = PluginUpdateFeed::INVALID_DATA_ERROR;
    const juce::String noList = PluginUpdateFeed::NO_PRODUCT_LIST_ERROR;
    // Every case must end in its listed state, error and row count after exactly one GET of the
    // feed path, with no retry and no redirect followed. The 302's empty body fails the parse, and
    // its status outside 200-299 replaces the parse error. A body padded past the feed's 4 MB is
    // refused as invalid data.
    const struct { const char* what; KorvoTestHttpServer::Answer answer; UpdateCheckState state; juce::String error; size_t rows; } cases[] = {
        { "good feed", { 200, "OK", {}, goodFeed, false }, UPDATE_CHECK_DONE, "", 1 },
        { "empty list", { 200, "OK", {}, R"({"projects": []})", false }, UPDATE_CHECK_DONE, "", 0 },
        { "not json", { 200, "OK", {}, "not json", false }, UPDATE_CHECK_IDLE, invalid, 0 },
        { "no list", { 200, "OK", {}, "{}", false }, UPDATE_CHECK_IDLE, noList, 0 },
        { "object list", { 200, "OK", {}, R"({"projects": {}})", false }, UPDATE_CHECK_IDLE, noList, 0 },
        { "text list", { 200, "OK", {}, R"({"projects": "x"})", false }, UPDATE_CHECK_IDLE, noList, 0 },
        // The redirect is not followed: its own (empty) body is no feed.
        { "redirect", { 302, "Found", { "Location: /update/moved.json" }, "", false }, UPDATE_CHECK_IDLE,
          LoudnessUpdateChecker::statusError (302), 0 },
        { "too large", { 200, "OK", {}, R"({"projects": [], "pad": ")" + std::string (4 * 1024 * 1024, 'x') + "\"}", false },
          UPDATE_CHECK_IDLE, invalid, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        KorvoTestHttpServer server;
        server.setAnswer (c.answer);

        const auto outcome = check (server.getOrigin());
        ASSERT_TRUE (outcome.finished);
        EXPECT_EQ (outcome.state, c.state);
        EXPECT_EQ (outcome.error, c.error);
        EXPECT_EQ (outcome.rows.size(), c.rows);
        EXPECT_EQ (server.getRequestLines(), std::vector<std::string> { "GET /update/latest.json HTTP/1.1" });
    }
}

TEST_F (UpdateCheck, GoodFeedKeepsItsProductAsGiven)
{
    KorvoTestHttpServer server;
    server.setAnswer ({ 200, "OK", {}, goodFeed, false });

    // The trailing slash on the origin is dropped before the feed path is added, so the request
    // still reaches /update/latest.json.
    const auto outcome = check (server.getOrigin() + "/");
    ASSERT_EQ (outcome.rows.size(), 1u);
    EXPECT_EQ (outcome.rows[0].name, "Tessaly");
    EXPECT_EQ (outcome.rows[0].version, "6.0.9");
    EXPECT_EQ (outcome.rows[0].download, "https://korvo-audio.example/tessaly-6.0.9.zip");
}

TEST_F (UpdateCheck, NothingListeningFailsToConnectAtOnce)
{
    // findClosedPort gives a loopback port with nothing listening, so the connection is refused.
    const auto outcome = check ("http://127.0.0.1:" + std::to_string (KorvoTestHttpServer::findClosedPort()));
    ASSERT_TRUE (outcome.finished);
    EXPECT_EQ (outcome.state, UPDATE_CHECK_IDLE);
    EXPECT_EQ (outcome.error, LoudnessUpdateChecker::CONNECT_ERROR);

    // The refused connection ends the fetch well before the connection's time-out would have.
    // (The fetch alone is timed: the progress window opens and closes slowly on a busy machine.)
    LoudnessUpdateChecker checker (&manager);
    const auto start = Clock::now();
    // The fetch is timed on this thread. A refused connection must end in under half of the 3000
    // ms connect time-out, that is 1.5 s.
    EXPECT_EQ (checker.fetchUpdateFeed().error, LoudnessUpdateChecker::CONNECT_ERROR);
    EXPECT_LT (secondsSince (start), connectTimeoutSeconds / 2);
}

TEST_F (UpdateCheck, SelfSignedCertificateIsRefused)
{
    // The server's self-signed certificate fails verification, and the checker reports that like a
    // failed connection.
    KorvoTestHttpServer server (KorvoTestHttpServer::Security::SELF_SIGNED_TLS);
    server.setAnswer ({ 200, "OK", {}, goodFeed, false });

    const auto outcome = check (server.getOrigin());
    EXPECT_EQ (outcome.state, UPDATE_CHECK_IDLE);
    EXPECT_EQ (outcome.error, LoudnessUpdateChecker::CONNECT_ERROR);
    EXPECT_TRUE (outcome.rows.empty());
    // The server was reached, and the request never sent.
    EXPECT_EQ (server.getConnectionCount(), 1);
    EXPECT_TRUE (server.getRequestLines().empty());
}

TEST_F (UpdateCheck, CancelEndsAStalledRequestPromptly)
{
    KorvoTestHttpServer server;
    // This answer stalls, so the request waits until it is cancelled.
    server.setAnswer ({ 200, "OK", {}, {}, true });

    Clock::time_point cancelledAt;
    const auto outcome = check (server.getOrigin(), [&] (LoudnessUpdateChecker& checker)
    {
        // The user presses Cancel while the request waits for its answer.
        while (server.getRequestLines().empty())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        // The extra 300 ms after the request line arrives lets the request settle into waiting for
        // its answer before Cancel is pressed.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        ASSERT_TRUE (checker.isThreadRunning());
        cancelledAt = Clock::now();
        // Ending the alert window's modal state acts as its Cancel button, which asks the
        // checker's thread to exit.
        checker.getAlertWindow()->exitModalState (0);
    });

    ASSERT_TRUE (outcome.finished);
    // The completion must follow the cancel within 0.5 s (scaled). The detail shows that the fetch
    // stopped on request and did not time out.
    EXPECT_LT (std::chrono::duration<double> (outcome.at - cancelledAt).count(), 0.5 * korvoTestTimeScale());
    EXPECT_EQ (outcome.detail, "The check was cancelled.") << "the request ended by itself, not by the cancel";
    EXPECT_EQ (outcome.state, UPDATE_CHECK_IDLE);
    EXPECT_TRUE (outcome.rows.empty());
}

TEST_F (UpdateCheck, EngineHearsOfTheCheckOnTheMessageThreadOnly)
{
    struct RefreshThreads : LoudnessListener
    {
        // For each full refresh the engine announces, this records whether it came on the message
        // thread. threadComplete asks for the refresh only after the thread has ended.
        void fullRefreshRequested() override { onMessageThread.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread()); }
        std::vector<bool> onMessageThread;
    } listener;
    engine.addListener (&listener);

    KorvoTestHttpServer server;
    server.setAnswer ({ 200, "OK", {}, goodFeed, false });
    check (server.getOrigin());
    engine.removeListener (&listener);

    EXPECT_FALSE (listener.onMessageThread.empty());
    // At least one refresh arrived, and none came from another thread.
    EXPECT_EQ (std::count (listener.onMessageThread.begin(), listener.onMessageThread.end(), false), 0);
}

TEST_F (UpdateCheck, OriginMustBeHttpsOrALocalServer)
{
    const struct { const char* origin; const char* feed; } cases[] = {
        { "https://korvo-audio.example", "https://korvo-audio.example/update/latest.json" },
        { "https://korvo-audio.example:8443/", "https://korvo-audio.example:8443/update/latest.json" },
        { " http://127.0.0.1:8080 ", "http://127.0.0.1:8080/update/latest.json" },
        { "http://localhost:8080", "http://localhost:8080/update/latest.json" },
        { "http://korvo-audio.example", "" },
        { "https://korvo-audio.example/api", "" },
        { "https://korvo-audio.example?x=1", "" },
        { "https://korvo-audio.example#x", "" },
        { "https://user@korvo-audio.example", "" },
        { "ftp://korvo-audio.example", "" },
        { "korvo-audio.example", "" },
        { "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.origin);
        EXPECT_EQ (LoudnessUpdateChecker::getFeedAddress (c.origin), c.feed);
    }

    // A plain-http origin elsewhere is never asked, and fails like a missing connection: at
    // once, without the wait for a connection. The progress window opens and closes slowly on a
    // busy machine or in a sanitizer build, which says nothing of the request: the fetch alone,
    // on this thread, is timed.
    const auto outcome = check ("http://korvo-audio.example");
    // This origin gives no feed address, so no server is contacted and the check fails with
    // CONNECT_ERROR.
    EXPECT_EQ (outcome.error, LoudnessUpdateChecker::CONNECT_ERROR);
    LoudnessUpdateChecker checker (&manager);
    const auto start = Clock::now();
    EXPECT_EQ (checker.fetchUpdateFeed().error, LoudnessUpdateChecker::CONNECT_ERROR);
    EXPECT_LT (secondsSince (start), connectTimeoutSeconds / 2);
}

TEST_F (UpdateCheck, OriginComesFromTheSettingsOrElseTheProduct)
{
    // The product's service while the settings name none; saving does not write it there.
    EXPECT_EQ (engine.updateServiceOrigin, "https://korvo-audio.example");
    // Saving must not write the product's default origin into the settings file.
    ASSERT_TRUE (engine.save());
    EXPECT_FALSE (engine.settingsFile->getFile().loadFileAsString().contains ("updateServiceOrigin"));

    // A saved setting wins after reload, and a checker made afterwards copies it as its origin.
    engine.settingsFile->setValue ("updateServiceOrigin", "http://127.0.0.1:8080");
    ASSERT_TRUE (engine.settingsFile->saveIfNeeded());
    engine.reload();
    EXPECT_EQ (engine.updateServiceOrigin, "http://127.0.0.1:8080");
    EXPECT_EQ (LoudnessUpdateChecker (&manager).getServiceOrigin(), "http://127.0.0.1:8080");
}
