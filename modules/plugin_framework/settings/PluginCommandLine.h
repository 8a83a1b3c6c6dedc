#pragma once

#include <juce_core/juce_core.h>

/** The process's command-line options and the mode flags derived from them.

    Inside a plug-in these see the host program's command line. On Linux the arguments come
    from /proc/self/cmdline, so a plug-in library needs no argv. Options are matched as
    juce::ArgumentList matches them: an argument equal to the option, or, for an option that
    begins with "--", an argument made of the option, "=" and a value. Case-sensitive. */
namespace PluginCommandLine
{
    /** The arguments of this process, without the program path; empty when they cannot be read. */
    juce::StringArray getProcessArguments();

    /** Pure: whether the arguments hold the option. */
    bool hasOption (const juce::StringArray& arguments, const juce::String& option);

    /** Pure: the text after the first "=" of the first argument that matches the option;
        empty when none matches or it has no value. A following separate argument is never
        taken as the value. */
    juce::String getOptionValue (const juce::StringArray& arguments, const juce::String& option);

    /** A path given on the command line: taken as it is when juce::File::isAbsolutePath says it
        is absolute, otherwise resolved against the current working folder. An empty path gives
        juce::File(). */
    juce::File resolvePath (const juce::String& path);
}

/** Whether the process command line holds the option. Reads the command line on every call. */
bool hasCommandLineArgument (const char* option);

/** The value of a "--name=value" option on the process command line; empty when absent. */
juce::String getCommandLineOptionValue (const char* option);

/** Mode flags: computed once on first use, then fixed for the life of the process.
    Safe to call from any thread. */
bool isUnitTestMode();   // "--unit-tests"
bool isTestMode();       // "--test"
bool isCaptureMode();    // "--capture" or "--captureName"

/** The value of "--captureName" as UTF-8; empty when there is none. Valid until the process ends. */
const char* getCaptureName();
