/*
 * Tests PluginCommandLine's handling of argument lists. An option matches only as a whole word,
 * either bare or followed by "=value", and a value is taken only from that "=" form. Process
 * arguments, the free mode queries and path resolution are checked against the running test
 * program, its working folder and the home folder.
 */
#include "settings/PluginCommandLine.h"

#include <gtest/gtest.h>

TEST (PluginCommandLine, CaptureOptionsFollowTheArgumentListRules)
{
    // Each row is an argument list, whether capture mode follows (either option present) and the
    // expected captureName value. The rows show that surrounding spaces are trimmed, that a bare
    // option or a separate next argument gives an empty value, that the first of two duplicate
    // options wins, and that matching is case-sensitive and needs both dashes.
    const struct
    {
        juce::StringArray arguments;
        bool captureMode;
        const char* captureName;
    } cases[] = {
        { { "--captureName=foo" }, true, "foo" },
        { { "  --captureName=foo  " }, true, "foo" },
        { { "--captureName" }, true, "" },
        { { "--captureName=" }, true, "" },
        { { "--captureName", "foo" }, true, "" },
        { { "--capture" }, true, "" },
        { { "--capture", "--captureName=bar" }, true, "bar" },
        { { "--captureName=one", "--captureName=two" }, true, "one" },
        { { "--capturename=foo" }, false, "" },
        { { "--Capture" }, false, "" },
        { { "--captureNameX=foo" }, false, "" },
        { { "-captureName=foo" }, false, "" },
        { { "captureName=foo" }, false, "" },
        { {}, false, "" },
    };

    for (const auto& c : cases)
    {
        // Any failure is labelled with that row's arguments, joined by " | ".
        SCOPED_TRACE (c.arguments.joinIntoString (" | ").toStdString());
        const bool capture = PluginCommandLine::hasOption (c.arguments, "--capture")
                             || PluginCommandLine::hasOption (c.arguments, "--captureName");
        EXPECT_EQ (capture, c.captureMode);
        EXPECT_EQ (PluginCommandLine::getOptionValue (c.arguments, "--captureName"), juce::String (c.captureName));
    }
}

TEST (PluginCommandLine, AnOptionIsNotThePrefixOfALongerOne)
{
    // A match needs the option to be followed by the end of the argument or by "=":
    // "--captureName=foo" is not "--capture", and "--unit-testsuite" is not "--unit-tests".
    EXPECT_FALSE (PluginCommandLine::hasOption ({ "--captureName=foo" }, "--capture"));
    EXPECT_FALSE (PluginCommandLine::hasOption ({ "--unit-testsuite" }, "--unit-tests"));
    EXPECT_TRUE (PluginCommandLine::hasOption ({ "--unit-tests" }, "--unit-tests"));
    // An earlier, longer option does not hide a later exact one.
    EXPECT_TRUE (PluginCommandLine::hasOption ({ "--dump-param-traits-path=/tmp/x", "--dump-param-traits" }, "--dump-param-traits"));
    // The value is everything after the first "=", so any later "=" signs stay in it.
    EXPECT_EQ (PluginCommandLine::getOptionValue ({ "--dump-param-traits-path=/tmp/a=b" }, "--dump-param-traits-path"), juce::String ("/tmp/a=b"));
}

TEST (PluginCommandLine, ProcessArgumentsLeaveOutTheProgramAndHoldNoModeOptions)
{
    // This test program is started by the test driver without any mode option.
    const auto arguments = PluginCommandLine::getProcessArguments();
    // The executable's own path is not part of the returned list.
    EXPECT_FALSE (arguments.contains (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName()));
    // The free mode queries read the same process arguments, so all of them report no mode and an
    // empty capture name.
    EXPECT_FALSE (isCaptureMode());
    EXPECT_FALSE (isUnitTestMode());
    EXPECT_STREQ (getCaptureName(), "");
    EXPECT_FALSE (hasCommandLineArgument ("--capture"));
}

TEST (PluginCommandLine, RelativePathsResolveAgainstTheWorkingFolder)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Absolute paths stay as given, spaces included. Relative paths and ".." resolve against the
    // working folder, a leading "~" resolves against the home folder, and an empty text gives a
    // File with no path.
    EXPECT_EQ (PluginCommandLine::resolvePath ("/tmp/a b/state.bin"), juce::File ("/tmp/a b/state.bin"));
    EXPECT_EQ (PluginCommandLine::resolvePath ("sub/state.bin"), cwd.getChildFile ("sub").getChildFile ("state.bin"));
    EXPECT_EQ (PluginCommandLine::resolvePath ("../up.bin"), cwd.getParentDirectory().getChildFile ("up.bin"));
    EXPECT_EQ (PluginCommandLine::resolvePath ("~/home.bin"), juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("home.bin"));
    EXPECT_EQ (PluginCommandLine::resolvePath (""), juce::File());
}
