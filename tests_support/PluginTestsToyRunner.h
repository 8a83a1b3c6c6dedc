#pragma once

#include "selftest/PluginTests.h"

#include <juce_core/juce_core.h>

#include <atomic>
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

    /** Marks everything queued and waits for the pool: the run is complete afterwards. */
    void finish()
    {
        setTestsQueued();
        joinPool();
    }

    std::vector<std::pair<std::string, std::string>> queued;   // queueing thread only
    std::atomic<int> finishedCalls { 0 };
    std::atomic<int> quitRequests { 0 };

protected:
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
