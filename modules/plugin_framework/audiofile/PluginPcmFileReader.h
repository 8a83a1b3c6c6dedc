#pragma once

#include "audiofile/PluginAudioFormatReader.h"
#include "audiofile/PluginPcmSamples.h"

#include <cstdint>

/** Uncompressed samples of a chunked file (WAV, AIFF), read by JUCE's own reader of the format
    through a view that holds only what that reader needs: a small header made by the caller
    (the format's description chunk and a data chunk) followed by the sample bytes of the file.

    The caller has walked the file's chunks itself, so JUCE's reader never meets metadata
    chunks (whose counts and sizes it trusts). The announced length is checked against the
    bytes the file holds: a file cut short is known to be truncated before anything is read.
    Only 8, 16, 24 and 32-bit integer and 32-bit float samples are taken. */
class PluginPcmFileReader : public PluginAudioFormatReader
{
public:
    struct Layout
    {
        /** The header handed to JUCE's reader, with the data chunk's header last. */
        juce::MemoryBlock header;
        /** Where the samples start in the file, and how many bytes the data chunk announces. */
        int64_t dataStart = 0;
        uint64_t announcedBytes = 0;
        /** Sample frames the description chunk announces; -1 when only the data chunk tells. */
        int64_t announcedFrames = -1;
        /** How the samples are stored, as JUCE's reader takes them: byte order, and whether
            8-bit samples carry an offset of 128. */
        bool bigEndian = false;
        bool unsignedBytes = false;
    };

    /** A reader of the file in source (owned by the reader, or deleted on failure when asked),
        or null when JUCE's reader refuses the header or the sample format is not one of ours. */
    static PluginAudioFormatReader* create (juce::InputStream* source, bool deleteStreamIfOpeningFails,
                                            juce::AudioFormat& jucesFormat, const Layout& layout, const juce::String& formatName);

    ~PluginPcmFileReader() override;

    /** Helpers of the chunk walks: whether four bytes are a chunk id, and an integer of the
        given width appended in either byte order to a header being made. */
    static bool isChunkId (const char* bytes, const char* id);
    static void appendInteger (juce::MemoryBlock& block, uint64_t value, int bytes, bool bigEndian);

    juce::AudioChannelSet getChannelLayout() override;

    /** True when readDirect can read the samples: the file is a file on disk or a block of
        memory, which other streams can read beside the reader's own. */
    bool canReadDirect() const;
    /** Frames [start, start + count) of the samples, converted exactly as decoding converts
        them, into dest (one pointer per channel of the file, each for count floats; null
        pointers are skipped). Reads through a stream of its own, so several threads may read
        disjoint ranges at once while nothing else uses the reader. False when the bytes cannot
        be read or the range lies outside the samples. */
    bool readDirect (float* const* dest, int64_t start, int count) const;

protected:
    int decode (float* const* dest, int count) override;
    bool seekTo (int64_t samplePosition) override;

private:
    PluginPcmFileReader (juce::InputStream* source, const juce::String& formatName);

    std::unique_ptr<juce::AudioFormatReader> inner;
    PluginPcmSamples::Encoding encoding;
    int64_t dataStart = 0;
    int64_t next = 0;
    int64_t framesHeld = 0;
    int frameBytes = 0;
};
