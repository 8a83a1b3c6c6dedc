#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

/** Small audio files made for tests and fuzzing seeds: written by JUCE's writers or Debian's
    encoders (lame, opusenc), or byte by byte in the shapes that broken or hostile files take. */
namespace KorvoAudioFiles
{
    /** Tones (1 kHz at 0.5 on the first channel, 1.5 kHz at 0.25 on the others) with a click
        every quarter second, so that MP3 encoders switch to short blocks now and then. */
    juce::AudioBuffer<float> testSignal (int channels, double rate, int length);

    /** Writes the buffer with a JUCE writer; false when it cannot. */
    bool write (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& buffer,
                double rate, int bits, int quality = 0);

    /** Runs a command to its end (60 s at most); true when it exits with 0. */
    bool run (const juce::StringArray& command);

    /** Encodes a 16-bit WAV of testSignal with lame and the given options into mp3. */
    bool encodeMp3 (const juce::File& mp3, const juce::StringArray& lameOptions, double rate = 44100.0, int channels = 2,
                    int length = 44100);
    /** Encodes a 16-bit WAV of testSignal with opusenc into opus. */
    bool encodeOpus (const juce::File& opus, double rate = 48000.0, int channels = 2, int length = 48000);

    /** Encodes a 16-bit WAV of testSignal with Debian's ffmpeg program into a Windows Media
        (ASF) file of the codec, "wmav1" or "wmav2" (ffmpeg decodes WMA Pro and Lossless but
        has no encoder for them). */
    bool encodeWma (const juce::File& wma, const char* codec, double rate = 44100.0, int channels = 2, int length = 44100);
    /** Decodes any file with the ffmpeg program: the samples, as floats, as ffmpeg yields them. */
    bool decodeWithFfmpeg (const juce::File& file, juce::AudioBuffer<float>& decoded);

    /** Decodes an MP3 file with `lame --decode`: the samples as lame yields them. */
    bool decodeWithLame (const juce::File& mp3, juce::AudioBuffer<float>& decoded);

    /** The offsets and sizes of the MPEG audio frames of an MP3 file (after any ID3v2 tag). */
    struct Frame { size_t offset, size; };
    std::vector<Frame> mp3Frames (const juce::MemoryBlock& file);
    /** Sets joint stereo with intensity stereo on every frame after the first (the info frame). */
    void setIntensityStereo (juce::MemoryBlock& file);
    /** Puts junk bytes between the frames after every tenth frame. */
    juce::MemoryBlock withJunkBetweenFrames (const juce::MemoryBlock& file);

    /** A WAV file written byte by byte: integer samples (a ramp) of any shape, with the data
        chunk announcing announcedFrames (default: the frames written), in the plain or the
        extensible form (front left and right named). */
    juce::MemoryBlock wav (int channels, uint32_t rate, int bits, int frames, int64_t announcedFrames = -1, bool extensible = false);
    /** An AIFF file of 16-bit samples (a ramp), with chunks before the samples. */
    juce::MemoryBlock aiff (int channels, double rate, int frames, const juce::MemoryBlock& chunksBefore = {});
    /** One chunk: id, size (as given, or the body's), body, pad byte. Big-endian sizes for AIFF. */
    juce::MemoryBlock chunk (const char* id, const juce::MemoryBlock& body, bool bigEndian, int64_t announcedSize = -1);
    /** A WAV file of 16-bit samples with chunks between the format and the data chunks. */
    juce::MemoryBlock wavWithChunks (int channels, uint32_t rate, int frames, const juce::MemoryBlock& chunksBefore);

    /** Makes a FLAC file's stream header announce the given number of samples. */
    void announceFlacLength (juce::MemoryBlock& flac, uint64_t samples);
    /** Makes the last page of an Ogg file announce the given granule position (the CRC kept right). */
    void announceOggLength (juce::MemoryBlock& ogg, int64_t granule);

    /** Writes small seed files of every format the product reads, whole and in broken shapes,
        into folder, named by their extension. */
    void writeSeeds (const juce::File& folder);

    /** A format made up for a test: it reads at one rate and bit depth, mono or stereo, and
        writes nothing; the test gives its reader. */
    struct ReadOnlyFormat : juce::AudioFormat
    {
        ReadOnlyFormat (const juce::String& name, const juce::String& extension, int rateToRead, int bitsToRead)
            : juce::AudioFormat (name, extension), rate (rateToRead), bits (bitsToRead) {}
        juce::Array<int> getPossibleSampleRates() override { return { rate }; }
        juce::Array<int> getPossibleBitDepths() override { return { bits }; }
        bool canDoStereo() override { return true; }
        bool canDoMono() override { return true; }
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                                  int) override
        {
            return nullptr;
        }

        const int rate, bits;
    };
}
