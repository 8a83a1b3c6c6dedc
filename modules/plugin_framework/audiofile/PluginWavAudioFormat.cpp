#include "audiofile/PluginWavAudioFormat.h"

#include "audiofile/PluginPcmFileReader.h"

#include <algorithm>
#include <cstring>

namespace
{
    const char* const wavFormatName = "WAV file";

    // More chunks before the samples than any writer puts there: the walk ends.
    constexpr int maxChunks = 65536;
    // JUCE's reader numbers the channels of an extensible file beyond its mask as discrete
    // channels, whose numbers run out of their type after 191; wider files than this (which
    // the loader refuses by their count) are handed over as plain samples, without names.
    constexpr int maxNamedChannels = 64;
    // Everything JUCE's reader takes from a format chunk (the extensible form is the longest).
    constexpr uint32_t formatBytesUsed = 40;
} // namespace

PluginWavAudioFormat::PluginWavAudioFormat() : juce::AudioFormat (wavFormatName, ".wav .bwf") {}
PluginWavAudioFormat::~PluginWavAudioFormat() = default;

juce::Array<int> PluginWavAudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000 };
}

juce::Array<int> PluginWavAudioFormat::getPossibleBitDepths() { return { 8, 16, 24, 32 }; }

juce::AudioFormatReader* PluginWavAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    const auto refuse = [&]() -> juce::AudioFormatReader*
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    };

    auto& in = *sourceStream;
    const auto total = in.getTotalLength();
    char riff[12];
    if (total < 12 || ! in.setPosition (0) || in.read (riff, 12) != 12 || ! PluginPcmFileReader::isChunkId (riff + 8, "WAVE"))
        return refuse();

    const auto rf64 = PluginPcmFileReader::isChunkId (riff, "RF64");
    if (! rf64 && ! PluginPcmFileReader::isChunkId (riff, "RIFF"))
        return refuse();

    // RF64 gives the 64-bit sizes in a "ds64" chunk right after the form type.
    juce::int64 pos = 12;
    int64_t ds64DataBytes = -1;
    if (rf64)
    {
        char header[8];
        if (in.read (header, 8) != 8 || ! PluginPcmFileReader::isChunkId (header, "ds64"))
            return refuse();
        const auto size = juce::ByteOrder::littleEndianInt (header + 4);
        uint8_t sizes[16];
        if (size < 28 || in.read (sizes, 16) != 16)
            return refuse();
        ds64DataBytes = (int64_t) juce::ByteOrder::littleEndianInt64 (sizes + 8);
        pos = 20 + (juce::int64) size + (size & 1);
    }

    juce::MemoryBlock format;
    bool haveData = false;
    int64_t dataStart = 0;
    uint64_t dataBytes = 0;

    for (int n = 0; n < maxChunks && pos + 8 <= total && ! (haveData && format.getSize() > 0); ++n)
    {
        char header[8];
        if (! in.setPosition (pos) || in.read (header, 8) != 8)
            break;
        const auto size = juce::ByteOrder::littleEndianInt (header + 4);

        if (PluginPcmFileReader::isChunkId (header, "fmt "))
        {
            if (size < 16)
                return refuse();
            format.setSize (std::min (size, formatBytesUsed), true);
            if (in.read (format.getData(), (int) format.getSize()) != (int) format.getSize())
                return refuse();
        }
        else if (PluginPcmFileReader::isChunkId (header, "data"))
        {
            haveData = true;
            dataStart = pos + 8;
            dataBytes = rf64 && size == 0xffffffffu && ds64DataBytes >= 0 ? (uint64_t) ds64DataBytes : size;
        }

        pos += 8 + (juce::int64) size + (size & 1);
    }

    if (! haveData || format.getSize() == 0)
        return refuse();

    // Plain integer, float and extensible samples only: JUCE's reader would hand other kinds
    // (such as Ogg Vorbis inside WAV) to readers of its own.
    const auto tag = juce::ByteOrder::littleEndianShort (format.getData());
    if (tag != 1 && tag != 3 && tag != 0xfffe)
        return refuse();

    auto* formatBytes = static_cast<uint8_t*> (format.getData());
    if (tag == 0xfffe && format.getSize() >= 26 && juce::ByteOrder::littleEndianShort (formatBytes + 2) > maxNamedChannels)
    {
        // The sub-format's first two bytes are the plain format tag (1 or 3).
        const auto plainTag = juce::ByteOrder::littleEndianShort (formatBytes + 24);
        if (plainTag != 1 && plainTag != 3)
            return refuse();
        formatBytes[0] = (uint8_t) plainTag;
        formatBytes[1] = 0;
        format.setSize (16);
    }

    PluginPcmFileReader::Layout layout;
    auto& h = layout.header;
    const auto formatChunk = 8 + format.getSize() + (format.getSize() & 1);
    const auto large = dataBytes > 0xffffffffu - 64;

    h.append (large ? "RF64" : "RIFF", 4);
    PluginPcmFileReader::appendInteger (h, large ? 0xffffffffu : 4 + formatChunk + 8 + dataBytes, 4, false);
    h.append ("WAVE", 4);
    if (large)
    {
        h.append ("ds64", 4);
        PluginPcmFileReader::appendInteger (h, 28, 4, false);
        PluginPcmFileReader::appendInteger (h, 4 + 36 + formatChunk + 8 + dataBytes, 8, false);
        PluginPcmFileReader::appendInteger (h, dataBytes, 8, false);
        PluginPcmFileReader::appendInteger (h, 0, 8, false);
        PluginPcmFileReader::appendInteger (h, 0, 4, false);
    }
    h.append ("fmt ", 4);
    PluginPcmFileReader::appendInteger (h, format.getSize(), 4, false);
    h.append (format.getData(), format.getSize());
    if ((format.getSize() & 1) != 0)
        PluginPcmFileReader::appendInteger (h, 0, 1, false);
    h.append ("data", 4);
    PluginPcmFileReader::appendInteger (h, large ? 0xffffffffu : dataBytes, 4, false);

    layout.dataStart = dataStart;
    layout.announcedBytes = dataBytes;
    layout.unsignedBytes = true;

    juce::WavAudioFormat jucesWav;
    return PluginPcmFileReader::create (sourceStream, deleteStreamIfOpeningFails, jucesWav, layout, wavFormatName);
}

juce::AudioFormatWriter* PluginWavAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                                const juce::StringPairArray&, int)
{
    return nullptr;
}
