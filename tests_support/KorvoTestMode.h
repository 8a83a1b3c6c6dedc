#pragma once

#include "settings/PluginCommandLine.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

/** Runs one test of this executable again in a child process with "--test" on its command line,
    where the mode flags see test mode (progress windows run their jobs inline). True when
    exactly that test ran and passed; output receives the child's output. */
inline bool passesInTestMode (const juce::String& testName, juce::String& output)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::ChildProcess child;
    if (! child.start (juce::StringArray { self.getFullPathName(), "--gtest_filter=" + testName, "--test" }))
        return false;
    output = child.readAllProcessOutput();
    return child.waitForProcessToFinish (600000) && child.getExitCode() == 0 && output.contains ("[  PASSED  ] 1 test");
}

/** The name GoogleTest knows the running test by ("Suite.Name"). */
inline juce::String currentTestName()
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return info != nullptr ? juce::String (info->test_suite_name()) + "." + info->name() : juce::String();
}

/** At the start of a test body: outside test mode, runs this test in a test-mode child process,
    expects it to pass and returns. */
#define KORVO_RUN_IN_TEST_MODE()                                                    \
    if (! isTestMode())                                                             \
    {                                                                               \
        juce::String childOutput;                                                   \
        EXPECT_TRUE (passesInTestMode (currentTestName(), childOutput)) << childOutput; \
        return;                                                                     \
    }
