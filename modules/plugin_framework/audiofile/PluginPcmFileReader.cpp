/*
 * Reads uncompressed WAV or AIFF samples by handing JUCE's own reader a stream that joins a header
 * made by the caller to the file's sample bytes. create checks the layout against the file size,
 * builds that view, lets JUCE's format open it and accepts only the sample kinds that
 * PluginPcmSamples converts. It then derives the length from the smallest of the announced bytes,
 * the announced frames and the bytes actually present. decode reads through the inner reader from
 * the position that seekTo stores. readDirect instead reaches the file or memory itself and
 * converts the bytes with PluginPcmSamples::toFloat.
 */
#include "audiofile/PluginPcmFileReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
    // JUCE's WAV and AIFF readers convert through a buffer of this size and loop forever on a
    // frame that does not fit it.
    constexpr int jucesConversionBufferBytes = 480 * 3 * 4;

    /** The made header, then the file's sample bytes from dataStart: what JUCE's reader sees.
        The file's stream belongs to the outer reader. */
    class HeaderAndSamples : public juce::InputStream
    {
    public:
        HeaderAndSamples (juce::InputStream& fileToUse, const juce::MemoryBlock& headerToUse, int64_t dataStartToUse, int64_t dataBytesToUse)
            : file (fileToUse), header (headerToUse), dataStart (dataStartToUse), dataBytes (dataBytesToUse)
        {
        }

        juce::int64 getTotalLength() override { return (juce::int64) header.getSize() + dataBytes; }
        bool isExhausted() override { return position >= getTotalLength(); }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jlimit<juce::int64> (0, getTotalLength(), newPosition);
            return true;
        }

        int read (void* destination, int bytes) override
        {
            auto* out = static_cast<char*> (destination);
            int done = 0;
            const auto headerSize = (juce::int64) header.getSize();

            // Positions below the header size come from the header block, and the rest map to the
            // file at dataStart + (position - header size). With a 44-byte header, position 44 is
            // the first sample byte.
            if (bytes > 0 && position < headerSize)
            {
                const auto count = (int) std::min<juce::int64> (bytes, headerSize - position);
                std::memcpy (out, static_cast<const char*> (header.getData()) + position, (size_t) count);
                position += count;
                done += count;
            }

            if (done < bytes && position < getTotalLength())
            {
                const auto want = (int) std::min<juce::int64> (bytes - done, getTotalLength() - position);
                const auto target = dataStart + (position - headerSize);
                // The file is repositioned only when it is not already at target, so sequential
                // reads skip the seek. A failed seek returns only the header bytes copied so far.
                if (file.getPosition() != target && ! file.setPosition (target))
                    return done;
                const auto got = file.read (out + done, want);
                if (got > 0)
                {
                    position += got;
                    done += got;
                }
            }

            return done;
        }

    private:
        juce::InputStream& file;
        const juce::MemoryBlock header;
        const int64_t dataStart, dataBytes;
        juce::int64 position = 0;
    };
} // namespace

PluginPcmFileReader::PluginPcmFileReader (juce::InputStream* source, const juce::String& name)
    : PluginAudioFormatReader (source, name)
{
}

PluginPcmFileReader::~PluginPcmFileReader()
{
    inner.reset();   // before the base class deletes the file's stream
}

bool PluginPcmFileReader::isChunkId (const char* bytes, const char* id) { return std::memcmp (bytes, id, 4) == 0; }

void PluginPcmFileReader::appendInteger (juce::MemoryBlock& block, uint64_t value, int bytes, bool bigEndian)
{
    for (int i = 0; i < bytes; ++i)
    {
        // Example: the value 0x1234 with 2 bytes appends 0x12 then 0x34 in big-endian order, and
        // 0x34 then 0x12 in little-endian order.
        const auto byte = (uint8_t) (value >> (8 * (bigEndian ? bytes - 1 - i : i)));
        block.append (&byte, 1);
    }
}

PluginAudioFormatReader* PluginPcmFileReader::create (juce::InputStream* source, bool deleteStreamIfOpeningFails,
                                                      juce::AudioFormat& jucesFormat, const Layout& layout, const juce::String& name)
{
    // Every failure path goes through refuse, so the stream is deleted only when the caller asked
    // for that.
    const auto refuse = [&]() -> PluginAudioFormatReader*
    {
        if (deleteStreamIfOpeningFails)
            delete source;
        return nullptr;
    };

    const auto fileBytes = source->getTotalLength();
    if (fileBytes < 0 || layout.dataStart < 0 || layout.dataStart > fileBytes)
        return refuse();

    // held counts the sample bytes the file really has. For example, 1,000,000 announced bytes at
    // dataStart 44 in a 500,044-byte file give 500,000.
    const auto held = std::min<uint64_t> (layout.announcedBytes, (uint64_t) (fileBytes - layout.dataStart));
    auto view = std::make_unique<HeaderAndSamples> (*source, layout.header, layout.dataStart, (int64_t) held);
    // Passing false keeps JUCE from deleting the view if it refuses the header, because view still
    // owns it in that case.
    std::unique_ptr<juce::AudioFormatReader> jucesReader (jucesFormat.createReaderFor (view.get(), false));
    if (jucesReader == nullptr)
        return refuse();
    view.release();   // JUCE's reader owns it now

    const auto bits = (int) jucesReader->bitsPerSample;
    const auto channels = (int) jucesReader->numChannels;
    const auto floating = jucesReader->usesFloatingPointData;
    // This is the same set that Encoding::isValid accepts, so toFloat can convert the samples of
    // every reader made here.
    const auto bitsTaken = floating ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (! bitsTaken || channels <= 0 || ! (jucesReader->sampleRate > 0.0))
    {
        jucesReader.reset();
        return refuse();
    }

    std::unique_ptr<PluginPcmFileReader> reader (new PluginPcmFileReader (source, name));
    reader->inner = std::move (jucesReader);
    reader->sampleRate = reader->inner->sampleRate;
    reader->numChannels = (unsigned int) channels;
    reader->metadataValues.clear();
    reader->frameBytes = channels * bits / 8;
    reader->encoding = { channels, bits, floating, layout.bigEndian, layout.unsignedBytes };
    reader->dataStart = layout.dataStart;

    // The length is the data chunk's bytes in whole frames, lowered to the description chunk's
    // frame count when that count is given.
    auto announced = (int64_t) (layout.announcedBytes / (uint64_t) reader->frameBytes);
    if (layout.announcedFrames >= 0)
        announced = std::min (announced, layout.announcedFrames);

    reader->announcedLength = announced;
    // Continuing the example with 4-byte stereo 16-bit frames: announced is 250,000 frames and
    // framesHeld is 125,000. The reader is therefore known to be truncated, and its length is left
    // unverified.
    reader->framesHeld = std::min<int64_t> (announced, (int64_t) (held / (uint64_t) reader->frameBytes));
    reader->lengthInSamples = reader->framesHeld;
    reader->knownTruncated = reader->framesHeld < announced;
    reader->lengthVerified = ! reader->knownTruncated;
    return reader.release();
}

juce::AudioChannelSet PluginPcmFileReader::getChannelLayout()
{
    return inner->getChannelLayout();
}

int PluginPcmFileReader::decode (float* const* dest, int count)
{
    if (frameBytes > jucesConversionBufferBytes)
        return -1;

    // n stops at framesHeld, so reading past the bytes present yields 0, the end of the samples.
    const auto n = (int) std::min<int64_t> (count, framesHeld - next);
    if (n <= 0)
        return 0;

    // JUCE's read takes an absolute start position, which is why seekTo only has to store next.
    if (! inner->read (dest, (int) numChannels, next, n))
        return -1;

    next += n;
    return n;
}

bool PluginPcmFileReader::canReadDirect() const
{
    return frameBytes > 0 && (dynamic_cast<juce::FileInputStream*> (input) != nullptr
                              || dynamic_cast<juce::MemoryInputStream*> (input) != nullptr);
}

bool PluginPcmFileReader::readDirect (float* const* dest, int64_t start, int count) const
{
    // The range must lie inside framesHeld, so frames missing from a truncated file are never read
    // directly.
    if (start < 0 || count < 0 || start + count > framesHeld || frameBytes <= 0)
        return false;
    if (count == 0)
        return true;

    const auto offset = dataStart + start * frameBytes;
    const auto bytes = (size_t) count * (size_t) frameBytes;

    if (auto* memory = dynamic_cast<juce::MemoryInputStream*> (input))
    {
        // Memory is converted in place, with no copy, after checking that the whole byte range
        // lies inside the block.
        if (offset < 0 || (size_t) offset + bytes > memory->getDataSize())
            return false;
        PluginPcmSamples::toFloat (encoding, static_cast<const uint8_t*> (memory->getData()) + offset, count, dest);
        return true;
    }

    auto* fileStream = dynamic_cast<juce::FileInputStream*> (input);
    if (fileStream == nullptr)
        return false;

    // A fresh stream on the same file leaves the reader's own stream where it is.
    juce::FileInputStream stream (fileStream->getFile());
    if (stream.failedToOpen() || ! stream.setPosition (offset))
        return false;

    // Read in pieces that stay in the cache while they are converted.
    constexpr int pieceBytes = 1 << 18;
    // pieceBytes is 262,144. With 6-byte stereo 24-bit frames, each piece is 43,690 frames, and a
    // piece always holds at least one frame however wide the frame is.
    const auto piece = std::max (1, pieceBytes / frameBytes);
    juce::HeapBlock<uint8_t> raw ((size_t) std::min (count, piece) * (size_t) frameBytes);
    std::vector<float*> out (dest, dest + numChannels);

    for (int done = 0; done < count;)
    {
        const auto frames = std::min (piece, count - done);
        const auto want = frames * frameBytes;
        // A short read fails the whole call and leaves dest partly filled.
        if (stream.read (raw.get(), want) != want)
            return false;
        for (size_t c = 0; c < out.size(); ++c)
            out[c] = dest[c] != nullptr ? dest[c] + done : nullptr;
        PluginPcmSamples::toFloat (encoding, raw.get(), frames, out.data());
        done += frames;
    }
    return true;
}

bool PluginPcmFileReader::seekTo (int64_t samplePosition)
{
    next = samplePosition;
    return true;
}
