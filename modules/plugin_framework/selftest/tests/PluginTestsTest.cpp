/*
 * Tests the self-test runner end to end through the toy runner and a temporary report folder. It
 * covers command-line options, name filtering, when a run finishes, message-thread tests,
 * duplicate names, failure messages, the log and JUnit reports, exit codes, special JUnit targets,
 * counter wrap and path limits. A run is driven by queueing tests, then calling setTestsQueued or
 * finish, then reading results, counters and the files the runner wrote. The death tests at the
 * end run a crashing test in a child process. They check the crash line and the one-test crash
 * document left behind, with the shared folder passed to the child through an environment
 * variable.
 */
#include "PluginTestsToyRunner.h"

#include "selftest/PluginTestReports.h"
#include "selftest/PluginTestsCrashLogger.h"
#include "KorvoSanitizerBuild.h"
#include "KorvoSpecialFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <stdexcept>
#include <thread>

namespace
{
// Reads a report file as lines and drops empty ones, so a trailing newline adds no entry.
juce::StringArray linesOf (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}
} // namespace

TEST (PluginTests, OptionsFromTheCommandLine)
{
    const auto fallback = PluginTests::getDefaultThreadCount();
    // The default is half the physical cores, at least one: 6 cores give 3, and a single core
    // gives 1.
    const auto halfTheCores = std::max (1, juce::SystemStats::getNumPhysicalCpus() / 2);
    EXPECT_EQ (fallback, halfTheCores);

    // A pool with no thread would never finish: anything below 1 means the default.
    const struct { std::vector<std::string> arguments; int threads; } threadCases[] = {
        { {}, fallback },
        { { "--test-thread-count=0" }, fallback },
        { { "--test-thread-count=" }, fallback },
        { { "--test-thread-count" }, fallback },
        { { "--test-thread-count=abc" }, fallback },
        { { "--test-thread-count=-3" }, fallback },
        { { "--test-thread-count=1" }, 1 },
        { { "--test-thread-count=2" }, 2 },
        { { "--test-thread-count=3x" }, 3 },   // atoi reads the leading digits
    };
    // A value that is missing, empty, not a number or below 1 falls back to the default. Only the
    // first argument is shown when a case fails.
    for (const auto& c : threadCases)
        EXPECT_EQ (PluginTests::parseOptions (c.arguments).threadCount, c.threads) << (c.arguments.empty() ? "" : c.arguments[0]);

    // A count beyond 4 per core would cost a thread stack each and run nothing sooner: it is
    // lowered to that bound, and the note says so.
    const auto most = PluginTests::getMaxThreadCount();
    // The bound counts logical CPUs, while the default counts physical cores. With 8 logical CPUs
    // the bound is 32, and a request for 33 becomes 32 with a note.
    EXPECT_EQ (most, 4 * juce::SystemStats::getNumCpus());
    const struct { std::string value; int threads; bool noted; } boundCases[] = {
        { std::to_string (most), most, false },
        { std::to_string (most + 1), most, true },
        { "2147483647", most, true },
        { "99999999999999999999", most, true },   // saturates rather than wrapping
    };
    for (const auto& c : boundCases)
    {
        // Only a lowered count leaves a note; a count equal to the bound passes silently.
        const auto options = PluginTests::parseOptions ({ "--test-thread-count=" + c.value });
        EXPECT_EQ (options.threadCount, c.threads) << c.value;
        EXPECT_EQ (! options.threadCountNote.empty(), c.noted) << c.value;
        if (c.noted)
        {
            EXPECT_NE (options.threadCountNote.find ("4 per processor core): the self-test runs " + std::to_string (most) + " worker threads"),
                       std::string::npos)
                << options.threadCountNote;
        }
    }

    // Without the options, the filter and the JUnit path are empty and the run does not close by
    // itself.
    const auto none = PluginTests::parseOptions ({ "--unit-tests" });
    EXPECT_TRUE (none.filterSubstring.empty());
    EXPECT_FALSE (none.autoClose);
    EXPECT_TRUE (none.junitPath.empty());

    // Values after "=" are taken whole, spaces included, so the JUnit path keeps "out dir".
    const auto all = PluginTests::parseOptions ({ "--unit-tests", "--test-substr=Block size", "--test-auto-close",
                                                  "--test-junit-path=out dir/j.xml", "--test-thread-count=4" });
    EXPECT_EQ (all.filterSubstring, "Block size");
    EXPECT_TRUE (all.autoClose);
    EXPECT_EQ (all.junitPath, "out dir/j.xml");
    EXPECT_EQ (all.threadCount, 4);
}

TEST (PluginTests, FilterMatchesTestNamesOnlyAndCaseSensitively)
{
    // Matching is a case-sensitive substring test on the test's name. "size-b" is found inside
    // "Blocksize-base", and an empty filter matches every name.
    const struct { const char* filter; const char* suite; const char* test; bool runNow; bool queued; } cases[] = {
        { "", "Null test", "Null", false, true },
        { "Blocksize", "Blocksize test (ms)", "Blocksize-ms", false, true },
        { "size-b", "Blocksize test", "Blocksize-base", false, true },
        { "Blocksize", "Blocksize test", "Latency", false, false },   // the suite's name does not count
        { "blocksize", "Blocksize test", "Blocksize-beats", false, false },
        { "Nulls", "Null test", "Null", false, false },                 // longer than the name
        { "zzz", "SQLite test", "SQLite", true, true },                 // run at once: never filtered
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.filter) + " / " + c.test);
        ToyReportFolder reports;
        ToyRunner runner (reports.options (1, c.filter));
        // The last argument runs the test inline during queueing, which bypasses the filter.
        runner.queueTest (c.suite, c.test, [] {}, c.runNow);
        runner.finish();

        EXPECT_EQ (runner.queued.size(), c.queued ? 1u : 0u);
        EXPECT_EQ (runner.getResults().size(), c.queued ? 1u : 0u);
        // A filtered test leaves no result and no log line naming it.
        EXPECT_EQ (linesOf (reports.log()).joinIntoString ("\n").contains (c.test), c.queued);
    }
}

TEST (PluginTests, RunFinishesExactlyOnceAfterEverythingIsQueued)
{
    for (const auto autoClose : { false, true })
    {
        SCOPED_TRACE (autoClose ? "auto-close" : "no auto-close");
        ToyReportFolder reports;
        auto options = reports.options (0);   // no thread asked for: one all the same
        options.autoClose = autoClose;
        ToyRunner runner (options);

        // A test that finishes while others are still being queued does not end the run.
        runner.queueTest ("S", "first", [] {}, false);
        // Waiting for the pool lets the first test finish. The run must still not end, because
        // setTestsQueued has not been called yet.
        runner.joinPool();
        EXPECT_EQ (runner.finishedCalls.load(), 0);
        EXPECT_FALSE (runner.isFinished());

        runner.queueTest ("S", "inline", [] {}, true);
        // The second call finds the run already finished and adds nothing, so the finish count
        // stays at one.
        runner.setTestsQueued();
        runner.setTestsQueued();
        EXPECT_EQ (runner.finishedCalls.load(), 1);
        // A quit request is made only when autoClose is set.
        EXPECT_EQ (runner.quitRequests.load(), autoClose ? 1 : 0);
        EXPECT_EQ (runner.getResults()["S"].size(), 2u);
    }
}

TEST (PluginTests, PooledTestsFinishTheRunOnTheLastOne)
{
    ToyReportFolder reports;
    ToyRunner runner (reports.options (2));
    std::promise<void> release;
    auto released = release.get_future().share();

    // Six tests on two threads all wait on one shared future. None can finish before the release,
    // so the run must stay unfinished after setTestsQueued.
    for (int i = 0; i < 6; ++i)
        runner.queueTest ("S", "t" + std::to_string (i), [released] { released.wait(); }, false);
    runner.setTestsQueued();
    EXPECT_FALSE (runner.isFinished());

    release.set_value();
    // Once released, the tests drain; whichever ends last finishes the run, and does so once.
    runner.joinPool();
    EXPECT_TRUE (runner.isFinished());
    EXPECT_EQ (runner.finishedCalls.load(), 1);
    EXPECT_EQ (runner.getResults()["S"].size(), 6u);
}

TEST (PluginTests, MessageThreadTestsArePostedThereFilteredAndDroppedWithTheRunner)
{
    std::atomic<int> ranElsewhere { 0 };
    std::atomic<int> ranHere { 0 };
    const auto body = [&]
    {
        // Counts the body's runs by thread: the message thread versus any other, here the pool.
        ++(juce::MessageManager::existsAndIsCurrentThread() ? ranHere : ranElsewhere);
    };

    {
        ToyReportFolder reports;
        // The filter "keep" also drops "filtered out" from the message-thread tests.
        ToyRunner runner (reports.options (2, "keep"));
        runner.queueMessageThreadTest ("S", "keep on the message thread", body);
        runner.queueMessageThreadTest ("S", "filtered out", body);
        runner.queueTest ("S", "keep on the pool", body, false);
        EXPECT_EQ (ranHere.load(), 0);   // posted, not run inside the queueing call
        runner.setTestsQueued();

        // Posted tests run only when the message loop runs, as it does inside runUntilFinished
        // until the run ends.
        ASSERT_TRUE (runner.runUntilFinished());
        EXPECT_EQ (ranHere.load(), 1);
        EXPECT_EQ (ranElsewhere.load(), 1);
        EXPECT_EQ (runner.finishedCalls.load(), 1);
        // There are two results: the message-thread test and the pooled one. The filtered test has
        // none.
        const auto results = runner.getResults()["S"];
        EXPECT_EQ (results.size(), 2u);
        EXPECT_TRUE (results.at ("keep on the message thread").success);
    }

    // A runner that goes before its posted test has started takes the test with it.
    {
        ToyReportFolder reports;
        ToyRunner runner (reports.options (1));
        runner.queueMessageThreadTest ("S", "never started", body);
        runner.setTestsQueued();
    }
    // Spinning the loop after the runner is gone would run the posted body if it were still
    // pending. ranHere staying at 1 shows it was dropped.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (ranHere.load(), 1);
}

TEST (PluginTests, NothingQueuedFinishesInsideSetTestsQueued)
{
    ToyReportFolder reports;
    ToyRunner runner (reports.options (1, "matches nothing"));
    runner.queueTest ("S", "filtered out", [] {}, false);
    // With nothing to run, the run finishes inside this call, and its summary of zeros is the
    // second of two log lines.
    runner.setTestsQueued();

    EXPECT_EQ (runner.finishedCalls.load(), 1);
    const auto lines = linesOf (reports.log());
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[1], "TEST SUMMARY tests=0 failures=0 time=0.000s");
}

TEST (PluginTests, SecondTestOfTheSameNamesIsRefused)
{
    // Were both run, the pass would replace the failure and the run would report success.
    ToyReportFolder reports;
    ToyRunner runner (reports.options (1));
    std::atomic<int> runs { 0 };
    // The first S :: T is kept and fails. The later pooled and inline ones with the same names are
    // refused. The same test name in another suite is accepted, so two bodies run.
    runner.queueTest ("S", "T", [&runs] { ++runs; throw std::runtime_error ("first"); }, false);
    runner.queueTest ("S", "T", [&runs] { ++runs; }, false);
    runner.queueTest ("S", "T", [&runs] { ++runs; }, true);
    runner.queueTest ("Other suite", "T", [&runs] { ++runs; }, false);
    runner.finish();

    EXPECT_EQ (runs.load(), 2);
    EXPECT_EQ (runner.queued.size(), 2u);
    const auto results = runner.getResults();
    EXPECT_FALSE (results.at ("S").at ("T").success);
    EXPECT_EQ (results.at ("S").at ("T").message, "first");
    // The summary counts the two accepted tests, one of them failed.
    EXPECT_TRUE (linesOf (reports.log()).joinIntoString ("\n").contains ("TEST SUMMARY tests=2 failures=1 time="));
}

TEST (PluginTests, FailureMessagesOfChecksAndExceptions)
{
    ToyReportFolder reports;
    ToyRunner runner (reports.options (1));   // one thread: every body runs on the same one

    // checkTest throws on a false condition. The result message lists the expression, file, line
    // and function, each on its own indented line.
    runner.queueTest ("S", "1 check", [] { checkTest (1 + 1 == 3, "1 + 1 == 3", "Body.cpp", 12, "runSum"); }, false);
    // This test runs on the same thread right after a failure, so text left over from test 1 must
    // not show up in its empty message.
    runner.queueTest ("S", "2 passes after a failure", [] { checkTest (true, "true", "Body.cpp", 13, "runSum"); }, false);
    // A std::exception's what() becomes the message as it is, while any other thrown value, like
    // the int below, gets a fixed text.
    runner.queueTest ("S", "3 standard exception", [] { throw std::out_of_range ("index 7"); }, false);
    runner.queueTest ("S", "4 other exception", [] { throw 42; }, false);
    // PLUGIN_CHECK_TEST fills in the file where it is used, so the message names this file.
    runner.queueTest ("S", "5 macro", [] { const int n = 2; PLUGIN_CHECK_TEST (n == 3); }, false);
    runner.finish();

    auto results = runner.getResults()["S"];
    EXPECT_EQ (results["1 check"].message, "Test failure: 1 + 1 == 3\n  File: Body.cpp\n  Line: 12\n  Func: runSum\n");
    EXPECT_TRUE (results["2 passes after a failure"].success);
    EXPECT_EQ (results["2 passes after a failure"].message, "");
    EXPECT_EQ (results["3 standard exception"].message, "index 7");
    EXPECT_FALSE (results["4 other exception"].success);
    EXPECT_EQ (results["4 other exception"].message, "Unknown exception (not derived from std::exception)");
    EXPECT_TRUE (juce::String (results["5 macro"].message).startsWith ("Test failure: n == 3\n  File: "));
    EXPECT_TRUE (juce::String (results["5 macro"].message).contains ("PluginTestsTest.cpp"));

    // The located text is the thread's until it fails again; the exception carries the expression.
    try
    {
        // what() holds only the expression; the file, line and function appear only in the
        // runner's result message.
        checkTest (false, "a < b", "F.cpp", 1, "f");
        FAIL() << "checkTest did not throw";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ (error.what(), "a < b");
    }
}

TEST (PluginTests, ReportsGoToTheLogAndTheJUnitFileAndStaleOnesGo)
{
    ToyReportFolder reports;
    // An earlier run's complete report must not outlive a run that never writes its own.
    ASSERT_TRUE (reports.junit().replaceWithText ("<testsuites tests=\"1\" failures=\"0\"/>"));
    ASSERT_TRUE (reports.log().replaceWithText ("TEST SUMMARY tests=1 failures=0 time=0.000s\n"));
    {
        ToyRunner runner (reports.options (2));
        // Constructing the runner deletes the stale JUnit file and empties the log, so neither can
        // pass for this run's output.
        EXPECT_FALSE (reports.junit().exists());
        EXPECT_EQ (reports.log().getSize(), 0);
        EXPECT_EQ (runner.getLogPath(), reports.log().getFullPathName().toStdString());

        runner.queueTest ("Suite <1>", "passes", [] {}, false);
        runner.queueTest ("Suite <1>", "fails", [] { checkTest (false, "x & y", "F.cpp", 9, "f"); }, false);
        runner.finish();
    }

    // Two threads: the start and result lines of the two tests may interleave; the JUnit and
    // summary lines come last.
    const auto lines = linesOf (reports.log());
    // Six lines: two starts, one pass and one fail, then the JUnit line and the summary.
    ASSERT_EQ (lines.size(), 6) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[4], "TEST JUNIT   " + reports.junit().getFullPathName());
    EXPECT_TRUE (lines[5].startsWith ("TEST SUMMARY tests=2 failures=1 time=")) << lines[5];
    EXPECT_TRUE (lines[5].endsWith ("s"));

    // Names are written as they are, after the status word padded to column 14 and the tag.
    int starts = 0, passes = 0, fails = 0;
    for (const auto& line : lines)
    {
        // Each start line must end with exactly one of the two test names after the tag's closing
        // bracket.
        starts += line.startsWith ("TEST START   [thread=0x")
                  && (line.endsWith ("] Suite <1> :: passes") || line.endsWith ("] Suite <1> :: fails"));
        // Result lines add the elapsed seconds in parentheses after the name.
        passes += line.startsWith ("TEST PASS    [thread=0x") && line.contains ("] Suite <1> :: passes (") && line.endsWith ("s)");
        fails += line.startsWith ("TEST FAIL    [thread=0x") && line.contains ("] Suite <1> :: fails (") && line.endsWith ("s)");
    }
    EXPECT_EQ (starts, 2);
    EXPECT_EQ (passes, 1);
    EXPECT_EQ (fails, 1);

    const auto document = reports.junit().loadFileAsString();
    EXPECT_TRUE (document.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<testsuites id=\""));
    // The checkTest message is escaped inside the failure element, with "&" becoming "&amp;".
    EXPECT_TRUE (document.contains ("<failure message=\"Test Failed\" type=\"ERROR\">Test failure: x &amp; y\n  File: F.cpp\n"));
    // Suite names are escaped and prefixed with the report title and " :: ".
    EXPECT_TRUE (document.contains ("name=\"Korvo Testbench v1.2.3 :: Suite &lt;1&gt;\" tests=\"2\" failures=\"1\""));
}

TEST (PluginTests, ExitCodeFailsOnAFailedTestAndOnAJUnitFileThatWasNotWritten)
{
    ToyReportFolder reports;
    // The first path is in a folder that does not exist, and the second is itself a directory;
    // writing to either must fail.
    const auto missingFolder = reports.folder.getChildFile ("missing").getChildFile ("j.xml").getFullPathName().toStdString();
    const auto taken = reports.folder.getChildFile ("taken");
    ASSERT_TRUE (taken.createDirectory());
    const auto folderAsFile = taken.getFullPathName().toStdString();

    // The exit code is 1 when a test fails or a requested JUnit file could not be written. With no
    // JUnit path nothing is written, and a passing run stays at 0.
    const struct { const char* what; std::string junit; bool failingTest; int exitCode; } cases[] = {
        { "written, all pass", reports.junit().getFullPathName().toStdString(), false, 0 },
        { "written, one fails", reports.junit().getFullPathName().toStdString(), true, 1 },
        { "no JUnit file asked for", "", false, 0 },
        { "into a missing folder", missingFolder, false, 1 },
        { "over a folder", folderAsFile, false, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto options = reports.options (1);
        options.junitPath = c.junit;
        ToyRunner runner (options);
        runner.queueTest ("S", "passes", [] {}, false);
        if (c.failingTest)
            runner.queueTest ("S", "fails", [] { checkTest (false, "x", "F.cpp", 1, "f"); }, false);
        runner.finish();
        ASSERT_TRUE (runner.isFinished());
        EXPECT_EQ (runner.getExitCode(), c.exitCode);
    }
    // A failed write neither creates the missing folder nor replaces the directory.
    EXPECT_FALSE (reports.folder.getChildFile ("missing").exists());
    EXPECT_TRUE (taken.isDirectory());
}

TEST (PluginTests, AJUnitPathThatIsAFifoOrDeviceIsWrittenAsItIsAndNeverRemoved)
{
    ToyReportFolder reports;
    const auto fifo = reports.folder.getChildFile ("to-a-program");
    const auto full = korvoFullDevice (reports.folder);
    // The reader holds the FIFO open for reading so the runner's write has somewhere to go; finish
    // returns what it received.
    KorvoFifoReader reader (fifo);
    ASSERT_TRUE (reader.isReading());

    // Writing to the FIFO succeeds, so exit 0. The second target makes the write fail, so its exit
    // code is 1.
    const struct { juce::File junit; int exitCode; } cases[] = { { fifo, 0 }, { full, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.junit.getFullPathName());
        const auto type = korvoFileType (c.junit);
        auto options = reports.options (1);
        options.junitPath = c.junit.getFullPathName().toStdString();
        ToyRunner runner (options);
        // The removal of an earlier run's report leaves it.
        EXPECT_EQ (korvoFileType (c.junit), type);
        runner.queueTest ("S", "passes", [] {}, false);
        runner.finish();
        EXPECT_EQ (runner.getExitCode(), c.exitCode);
        // Neither a write nor a failed write turns the special file into a regular one or removes
        // it.
        EXPECT_EQ (korvoFileType (c.junit), type);
    }

    // The FIFO received the whole document, from the XML declaration to the closing root tag.
    const auto document = juce::String (reader.finish());
    EXPECT_TRUE (document.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<testsuites")) << document;
    EXPECT_TRUE (document.trimEnd().endsWith ("</testsuites>")) << document;
}

TEST (PluginTests, ElapsedTimeIsRightAcrossTheCountersWrap)
{
    // Elapsed time is end minus start, modulo 2^32. From 0xfffffff0 to 0x10 is 16 ticks up to the
    // wrap plus 16 after it, 32 in all.
    const struct { uint32_t start, end; int64_t elapsed; } cases[] = {
        { 1000, 2234, 1234 }, { 0xfffffff0u, 0x10u, 32 }, { 0xffffffffu, 0, 1 }, { 5, 5, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (PluginTests::elapsedMilliseconds (c.start, c.end), c.elapsed) << c.start << " to " << c.end;
}

TEST (PluginTests, TooLongPathIsRefusedNotCutIntoAnotherFilesName)
{
    // A path as long as the crash record's buffer allows, whose log path ("... .log") is not:
    // cut to the buffer, that log path would name another file beside it.
    ToyReportFolder reports;
    auto folder = reports.folder;
    // Nests 200-character folders until the path is within 300 characters of the capacity, which
    // leaves room for the file name.
    while (folder.getFullPathName().length() < PluginTestsCrashLogger::PATH_CAPACITY - 300)
        folder = folder.getChildFile (std::string (200, 'd'));
    ASSERT_TRUE (folder.createDirectory());

    // The file name fills the rest. Folder length + 1 for the slash + (capacity - 3 - folder
    // length) gives capacity - 2 characters.
    const auto junit = folder.getFullPathName().toStdString() + "/"
                       + std::string ((size_t) PluginTestsCrashLogger::PATH_CAPACITY - 3 - (size_t) folder.getFullPathName().length(), 'j');
    ASSERT_EQ (junit.size(), (size_t) PluginTestsCrashLogger::PATH_CAPACITY - 2);
    const auto log = junit + ".log";
    // The log path has capacity + 2 characters. Cut to capacity - 1, it is the JUnit path plus a
    // trailing ".", a different file beside it.
    const auto cutLog = log.substr (0, (size_t) PluginTestsCrashLogger::PATH_CAPACITY - 1);

    PluginTestsCrashLogger logger;
    // setPaths refuses the pair rather than storing the cut path, and a later append creates no
    // file under the cut name.
    EXPECT_FALSE (logger.setPaths (junit, log));
    logger.appendToLog ("x\n", 2);
    EXPECT_FALSE (juce::File (cutLog).exists());

    // Short paths are accepted, and so is an empty pair.
    EXPECT_TRUE (logger.setPaths ("j.xml", "j.xml.log"));
    EXPECT_TRUE (logger.setPaths ({}, {}));
}

//==============================================================================
namespace
{
/** The folder a crash test's child process writes to: made by the parent and handed to the
    child, which runs the test from the start again, through the environment. */
juce::File crashFolder (const char* variable)
{
    // In the child's re-run, the variable the parent set points at the parent's folder, so both
    // use the same one.
    if (const char* existing = std::getenv (variable))
        return juce::File (existing);

    // createTempFile yields an unused name, which is then made into a folder. The overwrite flag 1
    // replaces any earlier value of the variable.
    const auto folder = juce::File::createTempFile ("korvo-crash");
    folder.createDirectory();
    setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
    return folder;
}

void endCrashTest (const char* variable, const juce::File& folder)
{
    // Unsetting the variable keeps a later crash test in this process from reusing a deleted
    // folder.
    unsetenv (variable);
    folder.deleteRecursively();
}

PluginTests::Options crashOptions (const juce::File& folder)
{
    PluginTests::Options options;
    // With one thread, the tests run and write their lines in queueing order.
    options.threadCount = 1;
    options.junitPath = folder.getChildFile ("j.xml").getFullPathName().toStdString();
    return options;
}

/** Recurses until the stack runs out. */
int overflowStack (volatile int depth)
{
    // volatile keeps each frame's 1024-byte array from being optimised away, so the stack really
    // grows. depth only rises from 0, so recursion stops only at the crash.
    volatile char frame[1024];
    frame[0] = (char) depth;
    return depth < 0 ? 0 : overflowStack (depth + 1) + frame[0];
}

/** Runs a test whose body crashes in a child process: the process must end by the signal,
    the log hold the test's crash line after its start line, and the JUnit file the test's
    one-test crash document. */
void expectAttributedCrash (const std::string& test, int signal, void (*body)())
{
    // The threadsafe style re-runs the test binary for this test alone in the child, which is why
    // the folder is passed through the environment.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto folder = crashFolder ("KORVO_CRASH_ATTRIBUTED");

    // The child queues a passing test and the crashing one, then sleeps in a loop, so it can only
    // end through the crash.
    EXPECT_EXIT (
        {
            ToyRunner runner (crashOptions (folder));
            runner.queueTest ("Passing", "first", [] {}, false);
            runner.queueTest ("Crash suite", test, body, false);
            for (;;)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        },
        [signal] (int status) { return korvoEndedBySignal (status, signal); }, "");

    // lines[0] and lines[1] belong to Passing :: first on the single thread. The crashing test's
    // start is lines[2], and its crash line is lines[3].
    const auto lines = linesOf (folder.getChildFile ("j.xml.log"));
    ASSERT_GE (lines.size(), 4) << lines.joinIntoString ("\n");
    const auto start = lines[2];
    EXPECT_EQ (start.fromFirstOccurrenceOf ("]", false, false), " Crash suite :: " + juce::String (test)) << start;
    EXPECT_TRUE (start.startsWith ("TEST START   [thread=0x")) << start;
    // The crash line carries the tag of the thread that started the test.
    EXPECT_EQ (lines[3], "TEST CRASH   " + start.fromFirstOccurrenceOf ("TEST START   ", false, false));

    // After the crash, the JUnit file holds the one-test crash document for the test that was
    // running.
    EXPECT_EQ (folder.getChildFile ("j.xml").loadFileAsString().toStdString(),
               buildJUnitCrashDocument (getTestReportTitle(), "Crash suite", test));
    endCrashTest ("KORVO_CRASH_ATTRIBUTED", folder);
}
} // namespace

TEST (PluginTestsDeathTest, SegmentationFaultInATestIsRecordedAndEndsTheProcessBySignal)
{
    expectAttributedCrash ("raise", SIGSEGV, [] { std::raise (SIGSEGV); });
}

TEST (PluginTestsDeathTest, StackOverflowInATestIsRecordedOnTheAlternateStack)
{
    // Recursion exhausts the stack, so the crash line can only be written if handling runs on the
    // alternate stack.
    expectAttributedCrash ("stack overflow", SIGSEGV, [] { (void) overflowStack (0); });
}

TEST (PluginTestsDeathTest, AbortInATestIsRecordedAndEndsTheProcessBySignal)
{
    expectAttributedCrash ("abort", SIGABRT, [] { std::abort(); });
}

TEST (PluginTestsDeathTest, CrashOutsideATestIsUnattributedAndLeavesTheJUnitFileAlone)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto folder = crashFolder ("KORVO_CRASH_UNATTRIBUTED");

    // The crash comes after finish, when no test is running, so no test can be named.
    EXPECT_EXIT (
        {
            ToyRunner runner (crashOptions (folder));
            runner.queueTest ("S", "passes", [] {}, false);
            runner.finish();
            std::raise (SIGSEGV);
        },
        [] (int status) { return korvoEndedBySignal (status, SIGSEGV); }, "");

    const auto lines = linesOf (folder.getChildFile ("j.xml.log"));
    ASSERT_FALSE (lines.isEmpty());
    // The crash line is tagged unattributed and comes after the summary.
    EXPECT_EQ (lines[lines.size() - 1], "TEST CRASH   [unattributed]");
    EXPECT_TRUE (lines[lines.size() - 2].startsWith ("TEST SUMMARY tests=1 failures=0"));

    const auto document = folder.getChildFile ("j.xml").loadFileAsString();
    // The JUnit file is the one written at finish: one passing test and no crash document.
    EXPECT_TRUE (document.contains ("tests=\"1\" failures=\"0\"")) << document;
    EXPECT_FALSE (document.contains ("Crash")) << document;
    endCrashTest ("KORVO_CRASH_UNATTRIBUTED", folder);
}
