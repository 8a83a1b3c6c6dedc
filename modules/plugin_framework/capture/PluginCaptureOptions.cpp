/*
 * Reads the options of a capture run from the command line, and recognises which arguments belong
 * to one. parse resets the struct and copies the "--name=value" values. It checks the background
 * frame count, collecting refusals, and sets the video, screenshot and type switches.
 * isTypeEnabled maps a type number to its switch, for the frame settings to copy.
 */
#include "capture/PluginCaptureOptions.h"

#include "capture/PluginCaptureFrames.h"

#include <climits>

namespace
{
std::string valueOf (const juce::ArgumentList& args, const char* option)
{
    // The first matching argument wins; a bare "--inputPath" without "=" does not match and yields
    // an empty string.
    for (const auto& argument : args.arguments)
        if (argument.isLongOption() && argument.text.startsWith (juce::String (option) + "="))
            return argument.getLongOptionValue().toStdString();
    return {};
}
} // namespace

void PluginCaptureOptions::parse (const juce::ArgumentList& args)
{
    *this = PluginCaptureOptions();

    inputPath = valueOf (args, "--inputPath");
    sidechainPath = valueOf (args, "--sidechainPath");
    outputPath = valueOf (args, "--outputPath");
    exportPath = valueOf (args, "--exportPath");
    backgroundDir = valueOf (args, "--backgroundDir");
    // An absent or empty count leaves backgroundFrameCount at its default of 0.
    if (const auto count = juce::String (valueOf (args, "--backgroundFrameCount")); count.isNotEmpty())
    {
        const auto trimmed = count.trim();
        // Allowing only digits rules out signs. At most ten digits keeps getLargeIntValue in
        // range, and the INT_MAX test then refuses values such as "3000000000". " 12 " is trimmed
        // and accepted as 12.
        if (trimmed.containsOnly ("0123456789") && trimmed.isNotEmpty() && trimmed.length() <= 10 && trimmed.getLargeIntValue() <= INT_MAX)
            backgroundFrameCount = trimmed.getIntValue();
        else
            refusals.add ("Invalid value for --backgroundFrameCount: " + count + " (a whole number from 0 to " + juce::String (INT_MAX) + ")");
    }

    video = ! args.containsOption ("--novideo");
    writeVideo = ! args.containsOption ("--novideo-write");
    screenshot = args.containsOption ("--screenshot");

    // Any derived type turns normal off: "--720p" alone gives normal false and hd720 true.
    const auto replacesNormal = [&] (const char* option, bool& flag)
    {
        if (args.containsOption (option))
        {
            normal = false;
            flag = true;
        }
    };
    replacesNormal ("--720p", hd720);
    replacesNormal ("--rda-landscape", rdaLandscape);
    replacesNormal ("--rda-square", rdaSquare);
    replacesNormal ("--rda-vertical", rdaVertical);
    // This is checked last, so "--720p --normal" yields both types.
    if (args.containsOption ("--normal"))
        normal = true;
}

bool PluginCaptureOptions::isOption (const juce::ArgumentList::Argument& argument)
{
    // Besides every option parse reads, the list holds the two that start a capture run.
    for (const auto* option : { "--capture", "--captureName", "--inputPath", "--sidechainPath", "--outputPath", "--exportPath",
                                "--backgroundDir", "--backgroundFrameCount", "--novideo", "--novideo-write", "--screenshot",
                                "--720p", "--rda-landscape", "--rda-square", "--rda-vertical", "--normal" })
        if (argument.isLongOption (option))
            return true;
    return false;
}

bool PluginCaptureOptions::isTypeEnabled (int32_t type) const noexcept
{
    // Numbers outside 0..4 are never enabled.
    switch (type)
    {
        case CAPTURE_TYPE_NORMAL: return normal;
        case CAPTURE_TYPE_720P: return hd720;
        case CAPTURE_TYPE_RDA_LANDSCAPE: return rdaLandscape;
        case CAPTURE_TYPE_RDA_SQUARE: return rdaSquare;
        case CAPTURE_TYPE_RDA_VERTICAL: return rdaVertical;
        default: return false;
    }
}
