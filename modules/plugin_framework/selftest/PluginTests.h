#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class PluginTestsCrashLogger;

namespace boost::asio
{
class thread_pool;
}

/** One finished test of the self-test. */
struct PluginTestResult
{
    bool success = false;
    int64_t elapsedMs = 0;
    std::string message;   // empty when the test passed
};

/** What the crash handler needs of the test running on a thread, prepared when the test starts
    so that the handler only copies bytes. Plain data, zero at thread start: reading it from a
    signal handler needs no initialisation and no lock. */
struct PluginTestsThreadContext
{
    bool testRunning;
    char crashLine[1024];
    int crashLineLength;
    char junitCrashDocument[8192];
    int junitCrashDocumentLength;
};

/** The built-in self-test runner: reads the test options from the process command line, runs
    queued tests on a worker pool (or at once on the queueing thread), times them, turns a
    thrown failure into a result, writes the result lines, the JUnit document and crash records,
    and once every queued test has finished writes the summary, sets the standalone program's
    exit code and, with "--test-auto-close", asks the message loop to stop.

    Options ("--name=value" as juce::ArgumentList reads them):
      --test-substr=<text>       queue only tests whose test name holds the text (case-sensitive;
                                 tests queued to run at once are never filtered)
      --test-thread-count=<n>    worker threads; below 1 or not a number: half the physical
                                 cores, at least 1; more than getMaxThreadCount: that many, and
                                 a line on standard error says so
      --test-auto-close          end the program after the last test
      --test-junit-path=<path>   the JUnit file; result lines go to the path followed by ".log".
                                 A JUnit file that cannot be written fails the run (exit code 1)

    Threads: queueTest, queueMessageThreadTest, setTestsQueued and the destructor on the message
    thread; notifications on the thread that runs the test. The runner mutex guards the results
    and the pending count, and a derived class's rows; the crash logger's output mutex is only
    ever taken inside it.

    A derived class that is called back by running tests must call joinPool first thing in its
    destructor. */
class PluginTests
{
public:
    /** The options of a run, as read from a command line. */
    struct Options
    {
        std::string filterSubstring;
        int threadCount = 1;
        bool autoClose = false;
        std::string junitPath;
        /** Why the asked thread count was lowered; empty when it was not. */
        std::string threadCountNote;
    };

    /** Reads the options from the arguments (without the program path). Pure. */
    static Options parseOptions (const std::vector<std::string>& arguments);
    /** The worker count when none (or one below 1) is given: half the physical cores, at
        least 1. */
    static int getDefaultThreadCount();
    /** The most worker threads a run starts: 4 per logical processor core. More only cost
        memory and start-up time (each thread reserves its stack) and run no test sooner. */
    static int getMaxThreadCount();

    /** Reads the options from the process command line. Throws when the worker pool cannot be
        made (nothing is registered then). */
    PluginTests();
    virtual ~PluginTests();

    PluginTests (const PluginTests&) = delete;
    PluginTests& operator= (const PluginTests&) = delete;

    /** Queues one test: body is any callable taking and returning nothing. With runNow the body
        runs at once on this thread (never filtered); otherwise it goes to the pool. A test whose
        suite and test name were queued before is refused (no row, no result, a line on
        standard error). */
    template <typename Body>
    void queueTest (std::string suite, std::string test, Body body, bool runNow)
    {
        queueJob (std::move (suite), std::move (test), std::function<void()> (std::move (body)),
                  runNow ? Place::now : Place::pool);
    }

    /** Queues one test whose body must run on the message thread, because it makes or destroys
        objects that JUCE ties to that thread (an audio processor's parameter state is a timer):
        posted there, never run at once, filtered as pooled tests are. Without a message loop
        the test fails with a message saying so. */
    template <typename Body>
    void queueMessageThreadTest (std::string suite, std::string test, Body body)
    {
        queueJob (std::move (suite), std::move (test), std::function<void()> (std::move (body)), Place::messageThread);
    }

    /** Called once, after every suite starter has queued its tests: the run ends when no queued
        test is pending any more (at once when none was queued). */
    void setTestsQueued();

    /** Whether testsFinished has run. */
    bool isFinished() const;
    /** A copy of the results so far, by suite and test name. */
    std::map<std::string, std::map<std::string, PluginTestResult>> getResults() const;

    const Options& getOptions() const noexcept { return options; }
    /** The program's exit code for the run once it has finished: 1 when a test failed or the
        JUnit file that was asked for could not be written, else 0. */
    int getExitCode() const;
    const std::string& getLogPath() const noexcept { return logPath; }

    /** The time between two readings of the 32-bit millisecond counter, right across its wrap. */
    static int64_t elapsedMilliseconds (uint32_t start, uint32_t end) noexcept { return (int64_t) (uint32_t) (end - start); }

    /** Whether the calling thread is running a test body now. Any thread. */
    static bool isTestRunningOnThisThread() noexcept;
    /** The calling thread's crash-record context. */
    static PluginTestsThreadContext& getThreadContext() noexcept;

protected:
    /** For derived classes and tests: a runner with the given options instead of the command
        line's. */
    explicit PluginTests (Options runOptions);

    /** A test was queued: its row index (the base: -1). Runs on the queueing thread, without
        the runner mutex. */
    virtual int testQueued (std::string suite, std::string test);
    /** The base writes the start line and prepares the thread's crash record. */
    virtual void testStarted (std::string suite, std::string test, int row);
    /** The base stores the result (replacing one of the same names) and writes the pass or
        fail line, under the runner mutex. */
    virtual void testFinished (std::string suite, std::string test, int row, bool success, int64_t elapsedMs, std::string message);
    /** The base writes the JUnit document, the JUnit line and the summary line, and sets the
        standalone program's exit code (getExitCode). Called once, with the runner mutex held. */
    virtual void testsFinished();
    /** With "--test-auto-close", after testsFinished and outside the runner mutex: the base
        posts a request to stop the message loop (never waits for the message thread, which may
        be joining the pool). */
    virtual void requestQuit();

    /** Waits until every queued test has run; the pool takes no further test. Message thread. */
    void joinPool();
    /** Writes one result line (to the log file, else the console). */
    void writeOutput (const std::string& text);

    mutable std::mutex mutex;   // the runner mutex

private:
    /** Where a queued test runs: on the pool, at once on the queueing thread, or posted to the
        message thread. */
    enum class Place { pool, now, messageThread };

    void queueJob (std::string suite, std::string test, std::function<void()> body, Place place);
    void runJob (const std::string& suite, const std::string& test, int row, const std::function<void()>& body) noexcept;
    /** The completion step: with the runner mutex held by lock, which it releases. */
    void completeIfDone (std::unique_lock<std::mutex>& lock);
    void start();

    std::unique_ptr<PluginTestsCrashLogger> crashLogger;
    std::unique_ptr<boost::asio::thread_pool> threadPool;
    /** Cleared by the destructor: a test posted to the message thread that has not started by
        then is dropped (both run on the message thread). */
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    int pendingTests = 0;
    bool testsQueued = false;
    bool finished = false;
    int exitCode = 0;
    std::set<std::pair<std::string, std::string>> queuedNames;
    std::map<std::string, std::map<std::string, PluginTestResult>> results;
    const Options options;
    std::string logPath;
};

/** For test bodies: when condition is false, keeps the located failure text ("Test failure: "
    expression, then "  File: ", "  Line: " and "  Func: " lines) as the thread's failure
    message and throws a std::runtime_error holding the expression text. */
void checkTest (bool condition, const char* expressionText, const char* file, int line, const char* function);

/** checkTest for a failure whose expression alone does not say why: a non-empty note adds the
    line "  Note: " note to the failure text. */
void checkTest (bool condition, const char* expressionText, const char* file, int line, const char* function, const std::string& note);

/** checkTest with the condition's own source text and location. */
#define PLUGIN_CHECK_TEST(condition) checkTest ((condition), #condition, __FILE__, __LINE__, __func__)

/** PLUGIN_CHECK_TEST with a note, evaluated only when the condition (evaluated first) fails. */
#define PLUGIN_CHECK_TEST_NOTE(condition, note)                                                        \
    do                                                                                                 \
    {                                                                                                  \
        const bool pluginCheckPassed = (condition);                                                    \
        checkTest (pluginCheckPassed, #condition, __FILE__, __LINE__, __func__,                        \
                   pluginCheckPassed ? std::string() : std::string (note));                            \
    } while (false)
