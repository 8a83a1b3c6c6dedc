#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <memory>

/** The samples of a whole audio file in memory, and the checks and reading that fill them.

    The buffer always holds a whole number of blocks: the file's samples, then silence up to the
    next block boundary. Readers come from a format manager with registerFormats' formats, whose
    readers (PluginAudioFormatReader) say where their data really ends: the buffer grows as
    samples arrive and is never sized by what a header claims, unless the claim was checked
    against the bytes of the file. Failures are returned as texts a user can read; a failed read
    leaves the buffer as it was. */
class PluginAudioFileData
{
public:
    /** Receives the fraction read (0..1) before every chunk; false cancels. */
    using Progress = std::function<bool (double)>;

    /** What the analysis engine takes: files outside these are refused before anything is read
        (the engine's set-up costs per channel whatever the file's length, and its work per
        sample grows as the rate falls far below audio rates). */
    static constexpr int MAX_CHANNELS = 64;
    static constexpr double MIN_SAMPLE_RATE = 8000.0;
    static constexpr double MAX_SAMPLE_RATE = 768000.0;

    /** Follows a file decoded in order while it decodes, for work that starts before the end
        (readSamples' decoding thread calls it). The samples arrive in chunks of whole blocks:
        chunkMade tells of each new chunk (it holds capacity samples per channel from sample
        start of the file on; channel c's samples begin at data + c * capacity); decoded says
        how many samples of the file are decoded so far, all in chunks already told. Once
        decoding ends, decodingEnded is called exactly once, with the file's length (the
        samples from there to the next whole block are silent, as the buffer's padding) or -1
        when the read fails or is cancelled; the chunks are freed after it returns, so it must
        not return while anything still reads them. */
    struct DecodeWatcher
    {
        virtual ~DecodeWatcher() = default;
        virtual void chunkMade (const float* data, int64_t start, int64_t capacity) = 0;
        virtual void decoded (int64_t samples) = 0;
        virtual void decodingEnded (int64_t length) = 0;
    };

    PluginAudioFileData() = default;
    virtual ~PluginAudioFileData() = default;

    /** Reads every sample of the reader, in chunks of blockSize samples, into a new buffer of the
        length rounded up to whole blocks, the padding silent. On success the new buffer replaces
        the sample buffer, length is the number of samples read (also the reader's
        lengthInSamples from then on) and the result is empty; otherwise the buffer is untouched
        and the result says why: among others a file that ends before the length its header
        announces (truncated), or one longer than a buffer of whole blocks holds. Any thread. */
    juce::String readSamples (juce::AudioFormatReader& reader, int blockSize, const Progress& progress,
                              DecodeWatcher* watcher = nullptr);

    /** True when readSamples decodes the reader's file from start to end in one thread, its
        length unknown until the end (the files a DecodeWatcher can follow). */
    static bool decodesInOrder (juce::AudioFormatReader& reader, int blockSize);

    /** The reader of a file, from a manager with registerFormats' formats, that checkReader
        accepts; null when there is none, with the reason a user reads in error: a folder, a
        missing file, a format no reader takes, or what checkReader finds. Every road from a
        file to its samples starts here, and readSamples goes on from it. */
    static std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& manager, const juce::File& file,
                                                                juce::String& error);

    /** What makes the reader's audio unusable before reading (no channels or more than
        MAX_CHANNELS, a sample rate outside MIN_SAMPLE_RATE to MAX_SAMPLE_RATE, a file known to
        be cut short); empty when it is fine. */
    static juce::String checkReader (juce::AudioFormatReader& reader);

    /** The longest file, in samples per channel, that a buffer of whole blockSize blocks holds. */
    static int64_t maxLengthFor (int blockSize) noexcept;

    /** Registers the readers a user can expect, all of them ours: WAV, AIFF, FLAC, Ogg Vorbis,
        MP3, Opus and Windows Media audio. */
    static void registerFormats (juce::AudioFormatManager& manager);

    /** The whole file, padded to whole blocks; empty when no file is loaded. */
    juce::AudioBuffer<float> samples;
    /** Samples per channel of the file, without the padding. */
    int64_t length = 0;

    static constexpr const char* CANCELLED = "Loading was cancelled.";
};
