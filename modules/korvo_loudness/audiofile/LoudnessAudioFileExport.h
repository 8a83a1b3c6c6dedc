#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class Loudness;
class LoudnessAudioFile;
class LoudnessAudioFilePlaybackState;

/** The two halves of an export that need no window: naming the output of a batch, and
    rendering the loaded file through the player and the engine into a WAV file. */
namespace LoudnessAudioFileExport
{
    /** Stands for the input file's name without its extension in a file-name pattern. */
    inline constexpr const char* FILENAME_TOKEN = "%filename%";
    inline constexpr const char* DEFAULT_PATTERN = "%filename%-optimized";

    /** The output of input in folder: the pattern with every "%filename%" replaced by the input's
        name without extension, then ".wav". The pattern comes from the settings file, so the
        name is made a plain file name inside folder (separators and characters no file name
        may hold become "_"; a name of dots only becomes the input's name), and a name an
        earlier output of the same batch (alreadyWritten) took gets " (2)", " (3)", ... */
    juce::File targetFor (const juce::File& folder, const juce::String& pattern, const juce::File& input,
                          const juce::StringArray& alreadyWritten);

    /** Renders the loaded file from its start through the player at the file's own rate, drops
        the engine's processing delay and writes exactly the file's length as a 32-bit float WAV
        with the file's rate and channels. Writes to a temporary file that replaces target only
        when complete. Empty on success, else the reason. progress gets the fraction done before
        every block; false cancels. */
    juce::String writeWav (LoudnessAudioFile& file, LoudnessAudioFilePlaybackState& playback, Loudness& engine,
                           const juce::File& target, const std::function<bool (double)>& progress);
}
