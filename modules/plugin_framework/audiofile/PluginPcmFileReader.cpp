#include "audiofile/PluginPcmFileReader.h"

#include <algorithm>
#include <cstring>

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
        const auto byte = (uint8_t) (value >> (8 * (bigEndian ? bytes - 1 - i : i)));
        block.append (&byte, 1);
    }
}

PluginAudioFormatReader* PluginPcmFileReader::create (juce::InputStream* source, bool deleteStreamIfOpeningFails,
                                                      juce::AudioFormat& jucesFormat, const Layout& layout, const juce::String& name)
{
    const auto refuse = [&]() -> PluginAudioFormatReader*
    {
        if (deleteStreamIfOpeningFails)
            delete source;
        return nullptr;
    };

    const auto fileBytes = source->getTotalLength();
    if (fileBytes < 0 || layout.dataStart < 0 || layout.dataStart > fileBytes)
        return refuse();

    const auto held = std::min<uint64_t> (layout.announcedBytes, (uint64_t) (fileBytes - layout.dataStart));
    auto view = std::make_unique<HeaderAndSamples> (*source, layout.header, layout.dataStart, (int64_t) held);
    std::unique_ptr<juce::AudioFormatReader> jucesReader (jucesFormat.createReaderFor (view.get(), false));
    if (jucesReader == nullptr)
        return refuse();
    view.release();   // JUCE's reader owns it now

    const auto bits = (int) jucesReader->bitsPerSample;
    const auto channels = (int) jucesReader->numChannels;
    const auto floating = jucesReader->usesFloatingPointData;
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

    auto announced = (int64_t) (layout.announcedBytes / (uint64_t) reader->frameBytes);
    if (layout.announcedFrames >= 0)
        announced = std::min (announced, layout.announcedFrames);

    reader->announcedLength = announced;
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

    const auto n = (int) std::min<int64_t> (count, framesHeld - next);
    if (n <= 0)
        return 0;

    if (! inner->read (dest, (int) numChannels, next, n))
        return -1;

    next += n;
    return n;
}

bool PluginPcmFileReader::seekTo (int64_t samplePosition)
{
    next = samplePosition;
    return true;
}
