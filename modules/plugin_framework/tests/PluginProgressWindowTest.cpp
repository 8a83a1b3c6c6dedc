/*
 * Checks that a progress window in test mode shows no window and runs its job inline on the
 * calling thread, returning the job's result.
 */
#include "PluginCommandLine.h"
#include "PluginProgressWindow.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
/** Runs one test of this executable again in a child process with "--test" on its command line,
    where the mode flags see test mode; true when it passed. */
bool passesInTestMode (const char* testName, juce::String& output)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::ChildProcess child;
    if (! child.start (juce::StringArray { self.getFullPathName(), juce::String ("--gtest_filter=") + testName, "--test" }))
        return false;
    output = child.readAllProcessOutput();
    return child.waitForProcessToFinish (60000) && child.getExitCode() == 0;
}
} // namespace

TEST (PluginProgressWindow, RunsTheJobInlineInTestMode)
{
    // Outside test mode, the test reruns itself in a child process with "--test". It passes only
    // on exit code 0 together with gtest's pass line for one test.
    if (! isTestMode())
    {
        juce::String output;
        EXPECT_TRUE (passesInTestMode ("PluginProgressWindow.RunsTheJobInlineInTestMode", output)) << output;
        EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
        return;
    }

    PluginProgressWindow progress ("Loading");
    EXPECT_EQ (progress.getWindow(), nullptr);

    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    const bool result = progress.run ([&]
    {
        ranOn = std::this_thread::get_id();
        progress.setStatusMessage ("reading ...");
        progress.setProgress (0.5);
        return ! progress.shouldStop();
    });
    EXPECT_TRUE (result);
    // A matching thread id shows the job ran inline rather than on a worker.
    EXPECT_EQ (ranOn, caller);

    PluginProgressWindow failing ("Export");
    EXPECT_FALSE (failing.run ([] { return false; }));
    // A job that returns false, or no job at all, makes run return false.
    EXPECT_FALSE (failing.run (nullptr));
}
