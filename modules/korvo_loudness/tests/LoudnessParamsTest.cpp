#include "LoudnessParams.h"

#include "PluginCommandLine.h"

#include <gtest/gtest.h>

TEST (LoudnessParams, EngineClockRunsOnAudioInCaptureModeOnly)
{
    if (! isCaptureMode())
    {
        // Outside capture mode the clock is wall time, whatever was processed.
        LoudnessParams params;
        params.setSampleRate (48000.0f);
        params.addProcessedSamples (48000 * 3600);
        EXPECT_LT (params.currentTimeMs(), 3600.0 * 1000.0);

        // The mode is fixed for the process from its command line: check it in a child run.
        juce::ChildProcess child;
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        ASSERT_TRUE (child.start (juce::StringArray { self, "--gtest_filter=LoudnessParams.EngineClockRunsOnAudioInCaptureModeOnly",
                                                      "--captureName=clock" }));
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (60000));
        EXPECT_EQ (child.getExitCode(), 0u) << output;
        EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
        return;
    }

    EXPECT_STREQ (getCaptureName(), "clock");

    LoudnessParams params;
    params.setSampleRate (48000.0f);
    EXPECT_DOUBLE_EQ (params.currentTimeMs(), 0.0);
    params.addProcessedSamples (96000);
    EXPECT_DOUBLE_EQ (params.currentTimeMs(), 2000.0);
    params.addProcessedSamples (24);
    EXPECT_DOUBLE_EQ (params.currentTimeMs(), 2000.5);
}
