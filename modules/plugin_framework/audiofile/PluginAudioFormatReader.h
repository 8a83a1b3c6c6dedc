#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <vector>

/** The base of the readers that PluginAudioFileData's formats give: floating-point samples,
    decoded in order, and a reader that knows where its data really ends.

    A file's header may announce any length; nothing here allocates or reads by that claim.
    lengthInSamples starts as the best estimate (the announced length, or the decoder's own
    count) and becomes what the file really holds once decoding meets the end of the data, so a
    loader that reads to the end grows its buffer as samples arrive and learns the true length.
    Random access (readSamples) seeks the decoder when the position jumps and reads silence past
    the end. Not thread-safe: one thread at a time. */
class PluginAudioFormatReader : public juce::AudioFormatReader
{
public:
    PluginAudioFormatReader (juce::InputStream* sourceStream, const juce::String& formatName);
    ~PluginAudioFormatReader() override;

    /** Decodes the next samples, up to count per channel, into dest (one pointer per channel of
        the file; null pointers are skipped). Returns how many came, fewer than count only at the
        end of the data, or -1 when the data cannot be decoded. */
    int readNext (float* const* dest, int count);

    /** The length the file's header announces, in samples per channel; -1 when it announces
        none (the decoder's count is all there is). */
    int64_t getAnnouncedLength() const noexcept { return announcedLength; }
    /** True when the announced length is known to fit the bytes of the file (uncompressed
        samples): a buffer of that length may be allocated before reading. */
    bool isLengthVerified() const noexcept { return lengthVerified; }
    /** True when the reader already knows, before decoding, that the data ends before the
        announced length (an uncompressed file cut short). */
    bool isKnownTruncated() const noexcept { return knownTruncated; }
    /** True once decoding has met the end of the data; after a read from the start (no seek
        elsewhere), lengthInSamples is then exact. */
    bool hasReachedEnd() const noexcept { return reachedEnd; }
    /** Samples per channel decoded so far, from the start or the last seek. */
    int64_t getPosition() const noexcept { return position; }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** True when openAnother can give readers that seek: the format decodes in ranges. */
    virtual bool decodesInRanges() const noexcept { return false; }
    /** Another reader of the same bytes on a stream of its own (the file opened again, or the
        same memory), so that another thread can decode another range at the same time; null
        when the bytes cannot be read twice or the format cannot seek. */
    std::unique_ptr<PluginAudioFormatReader> openAnother() const;
    /** Decodes count samples per channel from start into dest (null pointers skipped): the
        samples a decoding from the very start gives there. Returns how many came (fewer only at
        the end of the data), or -1 when the position cannot be reached or the data cannot be
        decoded. */
    int readRange (float* const* dest, int64_t start, int count);
    /** Samples per channel that a reader decodes past a range's end, so that the next range,
        decoded by a decoder started elsewhere, is checked to begin with exactly those samples
        (ranges that differ there do not fit together); 0 when a range's start is exact by
        itself. */
    virtual int getRangeCheckLength() const noexcept { return 0; }
    /** True when decoding met damage it stepped over (a lost frame): the samples after it may
        sit elsewhere than a decoding from the start puts them. */
    virtual bool hasSkippedDamage() const noexcept { return false; }

    /** Moves a decoder library's stream the way fseek does (whence SEEK_SET, SEEK_CUR or
        SEEK_END); a position before the start or past a known end is refused. The new position,
        or -1. */
    static int64_t seekInput (juce::InputStream& input, int64_t offset, int whence);

protected:
    /** A reader of the format for the stream, or null; what openAnother builds on. */
    virtual std::unique_ptr<PluginAudioFormatReader> createReaderOf (std::unique_ptr<juce::InputStream>) const { return nullptr; }
    /** Sequential decoding, the contract of readNext. */
    virtual int decode (float* const* dest, int count) = 0;
    /** Moves the decoder to a sample position; false when it cannot. */
    virtual bool seekTo (int64_t samplePosition) = 0;

    int64_t announcedLength = -1;
    bool lengthVerified = false;
    bool knownTruncated = false;

private:
    /** Seeks the decoder to sample unless it is there already; false when it cannot (a
        negative position included), the reader then left where it was. */
    bool moveTo (int64_t sample);

    int64_t position = 0;
    bool reachedEnd = false;
    bool decodedFromStart = true;
    std::vector<float*> channelPointers;
};
