#pragma once

#include "selftest/PluginTests.h"

#include "KorvoTestTime.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/** A runner for toy test bodies: options from the test instead of the command line, its
    reports in a folder of its own, and the notifications counted. */
class ToyRunner : public PluginTests
{
public:
    explicit ToyRunner (Options runOptions) : PluginTests (std::move (runOptions)) {}
    ~ToyRunner() override { joinPool(); }

    using PluginTests::joinPool;

    /** Marks everything queued and waits for the pool: the run is complete afterwards, unless
        tests were posted to the message thread (see runUntilFinished). */
    void finish()
    {
        setTestsQueued();
        joinPool();
    }

    /** On the message thread, once everything is queued: waits for the pool, then runs the
        message loop until the tests posted to it have run too, or the generous wait is over. */
    bool runUntilFinished (int waitMs = 60000)
    {
        joinPool();
        return korvoWaitFor ([this] { return isFinished(); }, waitMs);
    }

    /** Whether the test of that name started on the message thread; absent when it never started. */
    std::optional<bool> startedOnMessageThread (const std::string& test) const
    {
        const std::lock_guard<std::mutex> lock (startsMutex);
        const auto found = starts.find (test);
        return found == starts.end() ? std::nullopt : std::optional<bool> (found->second);
    }

    std::vector<std::pair<std::string, std::string>> queued;   // queueing thread only
    std::atomic<int> finishedCalls { 0 };
    std::atomic<int> quitRequests { 0 };

protected:
    void testStarted (std::string suite, std::string test, int row) override
    {
        {
            const std::lock_guard<std::mutex> lock (startsMutex);
            starts[test] = juce::MessageManager::existsAndIsCurrentThread();
        }
        PluginTests::testStarted (std::move (suite), std::move (test), row);
    }

    int testQueued (std::string suite, std::string test) override
    {
        queued.emplace_back (std::move (suite), std::move (test));
        return (int) queued.size() - 1;
    }

    void testsFinished() override
    {
        ++finishedCalls;
        PluginTests::testsFinished();
    }

    void requestQuit() override { ++quitRequests; }

private:
    mutable std::mutex startsMutex;
    std::map<std::string, bool> starts;
};

/** A temporary folder for one test's reports, removed afterwards. */
struct ToyReportFolder
{
    ToyReportFolder() : folder (juce::File::createTempFile ("korvo-selftest")) { folder.createDirectory(); }
    ~ToyReportFolder() { folder.deleteRecursively(); }

    juce::File junit() const { return folder.getChildFile ("j.xml"); }
    juce::File log() const { return folder.getChildFile ("j.xml.log"); }

    PluginTests::Options options (int threads = 2, std::string filter = {}) const
    {
        PluginTests::Options result;
        result.threadCount = threads;
        result.filterSubstring = std::move (filter);
        result.junitPath = junit().getFullPathName().toStdString();
        return result;
    }

    juce::File folder;
};
