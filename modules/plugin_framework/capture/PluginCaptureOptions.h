#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

/** The options of a capture run, read from the program's command line. Paths are kept as
    written (absolute, or relative to the working folder). */
struct PluginCaptureOptions
{
    std::string inputPath;              // "--inputPath": the main input audio file
    std::string sidechainPath;          // "--sidechainPath": optional, at the main file's rate
    std::string outputPath;             // "--outputPath": the processed audio, as WAV
    std::string exportPath;             // "--exportPath": target of the "export" special
    std::string backgroundDir;          // "--backgroundDir": numbered background frames
    int32_t backgroundFrameCount = 0;   // "--backgroundFrameCount": 0 = none
    bool video = true;                  // false with "--novideo"
    bool writeVideo = true;             // false with "--novideo-write"
    bool screenshot = false;            // "--screenshot"

    // The capture types: "--720p" and the three "--rda-" types replace the normal type;
    // "--normal" asks for it beside them.
    bool normal = true;
    bool hd720 = false;
    bool rdaLandscape = false;
    bool rdaSquare = false;
    bool rdaVertical = false;

    /** Arguments whose values are refused, one line each, naming the option. */
    juce::StringArray refusals;

    /** Resets every field to its default, then reads the options. A value option counts only in
        its "--name=value" form; "--backgroundFrameCount" must be a whole number from 0 on (0
        when absent): any other value is refused. */
    void parse (const juce::ArgumentList& args);

    /** Whether a capture type 0..4 is asked for. */
    bool isTypeEnabled (int32_t type) const noexcept;

    /** Whether the argument is one of these options, or "--capture" or "--captureName", which
        ask for a capture run. */
    static bool isOption (const juce::ArgumentList::Argument& argument);
};
