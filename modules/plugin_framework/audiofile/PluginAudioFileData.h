#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>

/** The samples of a whole audio file in memory, and the checks and reading that fill them.

    The buffer always holds a whole number of blocks: the file's samples, then silence up to the
    next block boundary. Readers come from a format manager with registerFormats' formats.
    Failures are returned as texts a user can read; a failed read leaves the buffer as it was. */
class PluginAudioFileData
{
public:
    /** Receives the fraction read (0..1) before every chunk; false cancels. */
    using Progress = std::function<bool (double)>;

    PluginAudioFileData() = default;
    virtual ~PluginAudioFileData() = default;

    /** Reads every sample of the reader, in chunks of blockSize samples, into a new buffer of the
        length rounded up to whole blocks, the padding silent. On success the new buffer replaces
        the sample buffer and the result is empty; otherwise the buffer is untouched and the
        result says why. Any thread. */
    juce::String readSamples (juce::AudioFormatReader& reader, int blockSize, const Progress& progress);

    /** What makes the reader's audio unusable (no samples, no channels, no valid rate, less data
        in the file than its header announces, given the file's size in bytes); empty when it is
        fine. */
    static juce::String checkReader (juce::AudioFormatReader& reader, int64_t fileSizeBytes);

    /** The longest file, in samples per channel, that a buffer of whole blockSize blocks holds. */
    static int64_t maxLengthFor (int blockSize) noexcept;

    /** Registers every reader a user can expect: WAV, AIFF, FLAC, Ogg Vorbis, MP3 and Opus. */
    static void registerFormats (juce::AudioFormatManager& manager);

    /** The whole file, padded to whole blocks; empty when no file is loaded. */
    juce::AudioBuffer<float> samples;

    static constexpr const char* CANCELLED = "Loading was cancelled.";
};
