/*
 * Reads the process's arguments and answers option queries on them through juce::ArgumentList. On
 * Linux and BSD the arguments come from /proc/self/cmdline; elsewhere they come from
 * JUCEApplicationBase. The free functions read the command line again on every call. The mode
 * flags are read once into a function-local static and then shared for the rest of the process.
 */
#include "settings/PluginCommandLine.h"

#if ! (JUCE_LINUX || JUCE_BSD)
 #include <juce_events/juce_events.h>
#endif

#include <fstream>
#include <iterator>

namespace PluginCommandLine
{
    juce::StringArray getProcessArguments()
    {
        juce::StringArray arguments;

       #if JUCE_LINUX || JUCE_BSD
        // The kernel keeps the arguments as NUL-terminated strings, the program path first.
        std::ifstream stream ("/proc/self/cmdline", std::ios::binary);

        if (! stream)
            return arguments;

        // Reads the whole file at once into one string, NULs included.
        const std::string raw ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
        size_t start = 0;
        bool isProgramPath = true;

        // Splits at each NUL: with "prog\0--test\0" (12 bytes), start goes 0, 5, 12, giving "prog"
        // (dropped) and "--test". A final NUL leaves start equal to the size, so no empty last
        // argument is added; two NULs in a row give an empty argument.
        while (start < raw.size())
        {
            auto end = raw.find ('\0', start);

            // Text after the last NUL is still taken as an argument.
            if (end == std::string::npos)
                end = raw.size();

            if (! isProgramPath)
                arguments.add (juce::String::fromUTF8 (raw.data() + start, (int) (end - start)));

            isProgramPath = false;
            start = end + 1;
        }
       #else
        arguments = juce::JUCEApplicationBase::getCommandLineParameterArray();
       #endif

        return arguments;
    }

    bool hasOption (const juce::StringArray& arguments, const juce::String& option)
    {
        // An empty option never matches, whatever the arguments hold.
        if (option.isEmpty())
            return false;

        return juce::ArgumentList ({}, arguments).indexOfOption (option) >= 0;
    }

    juce::String getOptionValue (const juce::StringArray& arguments, const juce::String& option)
    {
        // A text that does not begin with "-" gives an empty value without looking at the
        // arguments.
        if (! option.startsWith ("-"))
            return {};

        return juce::ArgumentList ({}, arguments).getValueForOption (option);
    }

    juce::File resolvePath (const juce::String& path)
    {
        if (path.isEmpty())
            return {};

        if (juce::File::isAbsolutePath (path))
            return juce::File (path);

        // A relative path such as "out/a.wav" is resolved against the working folder as it is at
        // this call.
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }
} // namespace PluginCommandLine

bool hasCommandLineArgument (const char* option)
{
    // Reads the process arguments again on each call.
    return PluginCommandLine::hasOption (PluginCommandLine::getProcessArguments(), juce::String::fromUTF8 (option));
}

juce::String getCommandLineOptionValue (const char* option)
{
    return PluginCommandLine::getOptionValue (PluginCommandLine::getProcessArguments(), juce::String::fromUTF8 (option));
}

namespace
{
    struct ModeFlags
    {
        bool unitTest = false;
        bool test = false;
        bool capture = false;
        std::string captureName;
    };

    const ModeFlags& modeFlags()
    {
        // Function-local static: the one-time initialisation is synchronised by the language.
        static const ModeFlags flags = []
        {
            const auto arguments = PluginCommandLine::getProcessArguments();
            ModeFlags result;
            result.unitTest = PluginCommandLine::hasOption (arguments, "--unit-tests");
            result.test = PluginCommandLine::hasOption (arguments, "--test");
            result.capture = PluginCommandLine::hasOption (arguments, "--capture")
                             || PluginCommandLine::hasOption (arguments, "--captureName");
            // Kept as a std::string in the static, so the pointer getCaptureName returns stays
            // valid and unchanged.
            result.captureName = PluginCommandLine::getOptionValue (arguments, "--captureName").toStdString();
            return result;
        }();

        return flags;
    }
} // namespace

bool isUnitTestMode() { return modeFlags().unitTest; }
bool isTestMode() { return modeFlags().test; }
bool isCaptureMode() { return modeFlags().capture; }
const char* getCaptureName() { return modeFlags().captureName.c_str(); }
