#include "selftest/PluginTests.h"

#include "io/PluginOutputFile.h"
#include "selftest/PluginTestReports.h"
#include "selftest/PluginTestsCrashLogger.h"
#include "settings/PluginCommandLine.h"
#include "util/PluginUtilities.h"

#include <juce_events/juce_events.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace
{
// Plain data, so that the crash handler reads it without any initialisation of its own.
thread_local PluginTestsThreadContext threadContext {};
thread_local std::string lastFailureMessage;

const char* const UNKNOWN_EXCEPTION_TEXT = "Unknown exception (not derived from std::exception)";

/** The JUnit file as the command line names it: relative to the working folder. */
juce::File junitFileOf (const std::string& path)
{
    return PluginCommandLine::resolvePath (juce::String::fromUTF8 (path.c_str()));
}

/** Copies text into a fixed buffer, cut to capacity - 1 bytes and terminated; the kept length. */
int copyCut (char* target, int capacity, const std::string& text) noexcept
{
    const auto length = (int) std::min (text.size(), (size_t) capacity - 1);
    std::memcpy (target, text.data(), (size_t) length);
    target[length] = 0;
    return length;
}

void clearThreadContext() noexcept
{
    threadContext.testRunning = false;
    threadContext.crashLine[0] = 0;
    threadContext.crashLineLength = 0;
    threadContext.junitCrashDocument[0] = 0;
    threadContext.junitCrashDocumentLength = 0;
    lastFailureMessage.clear();
}

std::vector<std::string> processArguments()
{
    std::vector<std::string> arguments;
    for (const auto& argument : PluginCommandLine::getProcessArguments())
        arguments.push_back (argument.toStdString());
    return arguments;
}
} // namespace

//==============================================================================
PluginTests::Options PluginTests::parseOptions (const std::vector<std::string>& arguments)
{
    juce::StringArray list;
    for (const auto& argument : arguments)
        list.add (juce::String::fromUTF8 (argument.data(), (int) argument.size()));

    Options result;
    result.filterSubstring = PluginCommandLine::getOptionValue (list, "--test-substr").toStdString();
    result.autoClose = PluginCommandLine::hasOption (list, "--test-auto-close");
    result.junitPath = PluginCommandLine::getOptionValue (list, "--test-junit-path").toStdString();

    // A pool without threads would never run a test, and the run would never end; one of
    // thousands would spend gigabytes of stacks before the first test.
    const auto count = saturatingAtoi (PluginCommandLine::getOptionValue (list, "--test-thread-count"));
    result.threadCount = count >= 1 ? count : getDefaultThreadCount();
    if (const auto most = getMaxThreadCount(); result.threadCount > most)
    {
        result.threadCountNote = "--test-thread-count=" + std::to_string (result.threadCount) + " is more than "
                               + std::to_string (most) + " (4 per processor core): the self-test runs " + std::to_string (most)
                               + " worker threads";
        result.threadCount = most;
    }
    return result;
}

int PluginTests::getMaxThreadCount()
{
    return 4 * std::max (1, juce::SystemStats::getNumCpus());
}

int PluginTests::getDefaultThreadCount()
{
    auto cores = juce::SystemStats::getNumPhysicalCpus();
    if (cores < 1)
        cores = juce::SystemStats::getNumCpus();
    return std::max (1, cores / 2);
}

//==============================================================================
PluginTests::PluginTests() : PluginTests (parseOptions (processArguments())) {}

PluginTests::PluginTests (Options runOptions) : options (std::move (runOptions))
{
    if (! options.threadCountNote.empty())
    {
        std::fprintf (stderr, "[PluginTests] %s\n", options.threadCountNote.c_str());
        std::fflush (stderr);
    }

    if (! options.junitPath.empty())
        logPath = options.junitPath + ".log";

    // The pool first: when it cannot be made, nothing has been registered yet.
    threadPool = std::make_unique<boost::asio::thread_pool> ((size_t) std::max (1, options.threadCount));

    crashLogger = std::make_unique<PluginTestsCrashLogger>();
    if (! crashLogger->setPaths (options.junitPath, logPath))
        std::fprintf (stderr, "[PluginTests] The JUnit path is too long: crash records go to the console only\n");
    crashLogger->makeCurrent();

    clearThreadContext();

    // A report left by an earlier run must not pass for this one's should this run never get
    // to write its own (a hang, a crash before any test). A FIFO or device named as the report
    // is the user's, and stays.
    if (! options.junitPath.empty())
        PluginOutputFile::removeStaleFile (junitFileOf (options.junitPath));
    if (! logPath.empty())
        std::ofstream (logPath, std::ios::binary | std::ios::trunc);
}

PluginTests::~PluginTests()
{
    *alive = false;
    // Tests not yet started are dropped; running ones complete.
    threadPool->stop();
    threadPool->join();
    crashLogger->release();
}

void PluginTests::joinPool()
{
    threadPool->join();
}

//==============================================================================
void PluginTests::queueJob (std::string suite, std::string test, std::function<void()> body, Place place)
{
    if (place != Place::now && ! options.filterSubstring.empty() && test.find (options.filterSubstring) == std::string::npos)
        return;

    if (place == Place::messageThread && juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        // Left pending, it would hold the run open for good.
        body = [] { throw std::runtime_error ("There is no message thread to run this test on"); };
        place = Place::now;
    }

    {
        const std::lock_guard<std::mutex> lock (mutex);
        // A second test of the same names would overwrite the first one's result: a failure
        // followed by a pass would report success.
        if (! queuedNames.emplace (suite, test).second)
        {
            std::fprintf (stderr, "[PluginTests] Refused a second test named %s\n", joinSuiteAndTest (suite, test).c_str());
            return;
        }
        ++pendingTests;
    }

    const auto row = testQueued (suite, test);

    auto job = [this, suite = std::move (suite), test = std::move (test), row, body = std::move (body)]
    {
        runJob (suite, test, row, body);
    };

    if (place == Place::now)
    {
        job();
        return;
    }

    if (place == Place::messageThread)
    {
        // Dropped, as the pool's unstarted tests are, when the message loop is already ending.
        juce::MessageManager::callAsync ([runnerAlive = alive, job = std::move (job)]
        {
            if (*runnerAlive)
                job();
        });
        return;
    }

    const std::lock_guard<std::mutex> lock (mutex);
    // Boost's post gives its enable_if parameter a default of 0, which GCC reports here.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wzero-as-null-pointer-constant")
    boost::asio::post (*threadPool, std::move (job));
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

void PluginTests::runJob (const std::string& suite, const std::string& test, int row, const std::function<void()>& body) noexcept
{
    try
    {
        PluginTestsCrashLogger::prepareThread();
    }
    catch (...)
    {
        // The test runs without an alternate signal stack.
    }

    lastFailureMessage.clear();
    auto success = false;
    std::string message;
    auto start = juce::Time::getMillisecondCounter();

    try
    {
        testStarted (suite, test, row);
        start = juce::Time::getMillisecondCounter();
        body();
        success = true;
    }
    catch (const std::exception& error)
    {
        message = lastFailureMessage.empty() ? std::string (error.what()) : lastFailureMessage;
    }
    catch (...)
    {
        message = lastFailureMessage.empty() ? std::string (UNKNOWN_EXCEPTION_TEXT) : lastFailureMessage;
    }

    const auto elapsedMs = elapsedMilliseconds (start, juce::Time::getMillisecondCounter());

    try
    {
        testFinished (suite, test, row, success, elapsedMs, std::move (message));
    }
    catch (...)
    {
        // Nothing more can be reported; the run still completes.
    }

    clearThreadContext();

    std::unique_lock<std::mutex> lock (mutex);
    --pendingTests;
    completeIfDone (lock);
}

void PluginTests::setTestsQueued()
{
    std::unique_lock<std::mutex> lock (mutex);
    testsQueued = true;
    completeIfDone (lock);
}

void PluginTests::completeIfDone (std::unique_lock<std::mutex>& lock)
{
    if (finished || ! testsQueued || pendingTests != 0)
    {
        lock.unlock();
        return;
    }

    finished = true;
    try
    {
        testsFinished();
    }
    catch (...)
    {
        std::fprintf (stderr, "[PluginTests] Failed to write the final report\n");
    }

    // Outside the mutex: the message thread may be waiting for it (painting the table).
    lock.unlock();
    if (options.autoClose)
        requestQuit();
}

bool PluginTests::isFinished() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return finished;
}

std::map<std::string, std::map<std::string, PluginTestResult>> PluginTests::getResults() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return results;
}

//==============================================================================
int PluginTests::testQueued (std::string, std::string)
{
    return -1;
}

void PluginTests::testStarted (std::string suite, std::string test, int)
{
    const auto tag = threadTag();
    const auto name = joinSuiteAndTest (suite, test);
    writeOutput ("TEST START   " + tag + " " + name + "\n");

    const auto crashLine = "TEST CRASH   " + tag + " " + name + "\n";
    const auto document = options.junitPath.empty() ? std::string() : buildJUnitCrashDocument (getTestReportTitle(), suite, test);

    threadContext.crashLineLength = copyCut (threadContext.crashLine, (int) sizeof (threadContext.crashLine), crashLine);
    threadContext.junitCrashDocumentLength
        = copyCut (threadContext.junitCrashDocument, (int) sizeof (threadContext.junitCrashDocument), document);
    threadContext.testRunning = true;
}

void PluginTests::testFinished (std::string suite, std::string test, int, bool success, int64_t elapsedMs, std::string message)
{
    const auto line = std::string ("TEST ") + (success ? "PASS    " : "FAIL    ") + threadTag() + " "
                      + joinSuiteAndTest (suite, test) + " (" + formatSeconds (elapsedMs) + "s)\n";

    const std::lock_guard<std::mutex> lock (mutex);
    results[suite][test] = PluginTestResult { success, elapsedMs, std::move (message) };
    writeOutput (line);
}

void PluginTests::testsFinished()
{
    int64_t tests = 0, failures = 0, elapsedMs = 0;
    for (const auto& [suite, suiteResults] : results)
        for (const auto& [test, result] : suiteResults)
        {
            ++tests;
            failures += result.success ? 0 : 1;
            elapsedMs += result.elapsedMs;
        }

    const auto document = buildJUnitDocument (getTestReportTitle(), results);

    auto written = false;
    if (! options.junitPath.empty())
    {
        const auto error = PluginOutputFile::writeFile (junitFileOf (options.junitPath), document.data(), document.size());
        written = error.isEmpty();

        if (! written)
        {
            // A report that was asked for and is missing fails the run: a build server would
            // otherwise read an old report, or none, as a pass.
            std::fprintf (stderr, "[PluginTests] Failed to write JUnit XML: %s (%s); the run fails\n", options.junitPath.c_str(), error.toRawUTF8());
            std::fflush (stderr);
        }
    }

    if (written)
    {
        writeOutput ("TEST JUNIT   " + options.junitPath + "\n");
    }
    else
    {
        std::fwrite (document.data(), 1, document.size(), stdout);
        std::fflush (stdout);
    }

    writeOutput ("TEST SUMMARY tests=" + std::to_string (tests) + " failures=" + std::to_string (failures)
                 + " time=" + formatSeconds (elapsedMs) + "s\n");

    exitCode = failures > 0 || (! options.junitPath.empty() && ! written) ? 1 : 0;

    // Read once the message loop has ended, after the table has joined the pool.
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->setApplicationReturnValue (exitCode);
}

int PluginTests::getExitCode() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return exitCode;
}

void PluginTests::requestQuit()
{
    // Posted, never waited for: the message thread may be joining the pool this runs on.
    juce::MessageManager::callAsync ([]
    {
        if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
            messageManager->stopDispatchLoop();
    });
}

void PluginTests::writeOutput (const std::string& text)
{
    crashLogger->writeOutput (text);
}

//==============================================================================
bool PluginTests::isTestRunningOnThisThread() noexcept
{
    return threadContext.testRunning;
}

PluginTestsThreadContext& PluginTests::getThreadContext() noexcept
{
    return threadContext;
}

//==============================================================================
void checkTest (bool condition, const char* expressionText, const char* file, int line, const char* function)
{
    checkTest (condition, expressionText, file, line, function, {});
}

void checkTest (bool condition, const char* expressionText, const char* file, int line, const char* function, const std::string& note)
{
    if (condition)
        return;

    const std::string expression = expressionText != nullptr ? expressionText : "";
    lastFailureMessage = "Test failure: " + expression + "\n" + "  File: " + (file != nullptr ? file : "") + "\n"
                         + "  Line: " + std::to_string (line) + "\n" + "  Func: " + (function != nullptr ? function : "") + "\n";
    if (! note.empty())
        lastFailureMessage += "  Note: " + note + "\n";
    throw std::runtime_error (expression);
}
