/*
 * Opens AIFF and AIFC files by walking their chunks here, keeping only the description chunk and
 * the position of the samples. It then builds a short header that holds just those two chunks and
 * passes it in a Layout to PluginPcmFileReader::create, together with JUCE's AIFF format. The
 * samples are read from the original stream at dataStart. Only reading is supported:
 * createWriterFor returns no writer.
 */
#include "audiofile/PluginAiffAudioFormat.h"

#include "audiofile/PluginPcmFileReader.h"

#include <algorithm>
#include <cstring>

namespace
{
    const char* const aiffFormatName = "AIFF file";

    // More chunks before the samples than any writer puts there: the walk ends.
    constexpr int maxChunks = 65536;
    // The description chunk as JUCE's reader takes it: channels, frames, bits, rate and, in AIFC,
    // the compression type (its name is left out).
    constexpr uint32_t descriptionBytesUsed = 22;
} // namespace

PluginAiffAudioFormat::PluginAiffAudioFormat() : juce::AudioFormat (aiffFormatName, ".aiff .aif .aifc") {}
PluginAiffAudioFormat::~PluginAiffAudioFormat() = default;

juce::Array<int> PluginAiffAudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000 };
}

juce::Array<int> PluginAiffAudioFormat::getPossibleBitDepths() { return { 8, 16, 24, 32 }; }

juce::AudioFormatReader* PluginAiffAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    // The stream is deleted only when the caller asked for that on failure; a null stream returns
    // before this point.
    const auto refuse = [&]() -> juce::AudioFormatReader*
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    };

    auto& in = *sourceStream;
    const auto total = in.getTotalLength();
    char form[12];
    // The first 12 bytes must be "FORM", a size and then the form type "AIFF" or "AIFC".
    if (total < 12 || ! in.setPosition (0) || in.read (form, 12) != 12 || ! PluginPcmFileReader::isChunkId (form, "FORM")
        || ! (PluginPcmFileReader::isChunkId (form + 8, "AIFF") || PluginPcmFileReader::isChunkId (form + 8, "AIFC")))
        return refuse();

    juce::MemoryBlock description;
    bool haveData = false;
    int64_t dataStart = 0;
    uint64_t dataBytes = 0;
    juce::int64 pos = 12;

    // The walk ends when both chunks have been found, after maxChunks chunks, or when no full
    // 8-byte chunk header fits before the end.
    for (int n = 0; n < maxChunks && pos + 8 <= total && ! (haveData && description.getSize() > 0); ++n)
    {
        char header[8];
        if (! in.setPosition (pos) || in.read (header, 8) != 8)
            break;
        const auto size = juce::ByteOrder::bigEndianInt (header + 4);

        if (PluginPcmFileReader::isChunkId (header, "COMM"))
        {
            // 18 bytes is the smallest description: 2 for channels, 4 for frames, 2 for bits and
            // 10 for the rate.
            if (size < 18)
                return refuse();
            // Only the first 22 bytes are kept, so a plain 18-byte AIFF description stays whole.
            description.setSize (std::min (size, descriptionBytesUsed), true);
            if (in.read (description.getData(), (int) description.getSize()) != (int) description.getSize())
                return refuse();
        }
        else if (PluginPcmFileReader::isChunkId (header, "SSND"))
        {
            char offset[4];
            if (size < 8 || in.read (offset, 4) != 4)
                return refuse();
            const auto skip = juce::ByteOrder::bigEndianInt (offset);
            // size is at least 8 here, so size - 8 cannot wrap around.
            if (skip > size - 8)
                return refuse();
            haveData = true;
            // The data starts after the 8-byte chunk header, the 4-byte offset, the 4-byte block
            // size and the skip. For example, an SSND chunk at 40 with size 1008 and skip 0 gives
            // dataStart 56 and dataBytes 1000.
            dataStart = pos + 16 + skip;
            dataBytes = size - 8 - skip;
        }

        // Chunks are padded to an even length: a chunk of size 17 at 12 moves pos to 12 + 8 + 17 +
        // 1 = 38.
        pos += 8 + (juce::int64) size + (size & 1);
    }

    if (! haveData || description.getSize() == 0)
        return refuse();

    PluginPcmFileReader::Layout layout;
    auto& h = layout.header;
    const auto descriptionChunk = 8 + description.getSize() + (description.getSize() & 1);

    h.append ("FORM", 4);
    // JUCE's reader takes the form's size as a signed number; it only has to reach past the
    // sample chunk's header.
    PluginPcmFileReader::appendInteger (h, std::min<uint64_t> (4 + descriptionChunk + 16 + dataBytes, 0x7fffffff), 4, true);
    h.append (form + 8, 4);
    h.append ("COMM", 4);
    PluginPcmFileReader::appendInteger (h, description.getSize(), 4, true);
    h.append (description.getData(), description.getSize());
    // A kept description of 19 or 21 bytes needs one pad byte, matching descriptionChunk.
    if ((description.getSize() & 1) != 0)
        PluginPcmFileReader::appendInteger (h, 0, 1, true);
    h.append ("SSND", 4);
    // This fits in 4 bytes, because dataBytes is at most size - 8 of the original chunk.
    PluginPcmFileReader::appendInteger (h, 8 + dataBytes, 4, true);
    PluginPcmFileReader::appendInteger (h, 0, 8, true);   // no offset, no block alignment

    layout.dataStart = dataStart;
    layout.announcedBytes = dataBytes;
    // The frame count follows the 2-byte channel count in the description.
    layout.announcedFrames = (int64_t) juce::ByteOrder::bigEndianInt (static_cast<const char*> (description.getData()) + 2);
    // AIFF samples are big-endian; an AIFC file may declare them little-endian ("sowt").
    layout.bigEndian = ! (description.getSize() >= descriptionBytesUsed
                          && PluginPcmFileReader::isChunkId (static_cast<const char*> (description.getData()) + 18, "sowt"));

    juce::AiffAudioFormat jucesAiff;
    return PluginPcmFileReader::create (sourceStream, deleteStreamIfOpeningFails, jucesAiff, layout, aiffFormatName);
}

juce::AudioFormatWriter* PluginAiffAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                                 const juce::StringPairArray&, int)
{
    return nullptr;
}
