#include "audiofile/PluginOpusAudioFormat.h"

#include <opusfile.h>

#include <algorithm>
#include <vector>

namespace
{
    const char* const opusFormatName = "Opus file";

    // libopusfile reads through these, on the JUCE stream the reader owns.
    int readStream (void* stream, unsigned char* destination, int bytes)
    {
        return static_cast<juce::InputStream*> (stream)->read (destination, bytes);
    }

    int seekStream (void* stream, opus_int64 offset, int whence)
    {
        auto* input = static_cast<juce::InputStream*> (stream);
        const auto base = whence == SEEK_CUR ? input->getPosition() : whence == SEEK_END ? input->getTotalLength() : 0;
        const auto target = base + offset;
        if (target < 0 || (input->getTotalLength() >= 0 && target > input->getTotalLength()))
            return -1;
        return input->setPosition (target) ? 0 : -1;
    }

    opus_int64 tellStream (void* stream)
    {
        return static_cast<juce::InputStream*> (stream)->getPosition();
    }

    class OpusReader : public juce::AudioFormatReader
    {
    public:
        OpusReader (juce::InputStream* stream, OggOpusFile* openedFile)
            : juce::AudioFormatReader (stream, opusFormatName), file (openedFile)
        {
            sampleRate = 48000.0;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            numChannels = (unsigned int) std::max (0, op_channel_count (file, -1));
            lengthInSamples = std::max<juce::int64> (0, op_pcm_total (file, -1));

            for (int link = 0; link < op_link_count (file); ++link)
                maxChannels = std::max (maxChannels, op_channel_count (file, link));
        }

        ~OpusReader() override { op_free (file); }

        bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer,
                                               startSampleInFile, numSamples, lengthInSamples);
            if (numSamples <= 0)
                return true;

            if (startSampleInFile != position)
            {
                if (op_pcm_seek (file, startSampleInFile) != 0)
                    return false;
                position = startSampleInFile;
                decodedCount = 0;
            }

            // Packets decode to up to 120 ms: what a read does not take waits for the next one,
            // so that reading a file chunk by chunk never seeks.
            while (numSamples > 0)
            {
                if (decodedCount == 0)
                {
                    int link = 0;
                    decoded.resize ((size_t) maxChannels * 5760);
                    const auto frames = op_read_float (file, decoded.data(), (int) decoded.size(), &link);
                    if (frames < 0)
                        return false;
                    if (frames == 0)
                        break;   // what the file announced but lacks stays silent (cleared above)

                    decodedStart = 0;
                    decodedCount = frames;
                    decodedChannels = std::max (1, op_channel_count (file, link));
                }

                const auto count = std::min (decodedCount, numSamples);

                // Chained streams may change their channel count; missing channels read as silence.
                for (int c = 0; c < numDestChannels; ++c)
                {
                    if (destSamples[c] == nullptr)
                        continue;
                    auto* out = reinterpret_cast<float*> (destSamples[c]) + startOffsetInDestBuffer;
                    for (int i = 0; i < count; ++i)
                        out[i] = c < decodedChannels ? decoded[(size_t) ((decodedStart + i) * decodedChannels + c)] : 0.0f;
                }

                decodedStart += count;
                decodedCount -= count;
                position += count;
                startOffsetInDestBuffer += count;
                numSamples -= count;
            }

            return true;
        }

    private:
        OggOpusFile* file = nullptr;
        juce::int64 position = 0;
        int maxChannels = 1;
        std::vector<float> decoded;
        int decodedStart = 0, decodedCount = 0, decodedChannels = 1;
    };
} // namespace

PluginOpusAudioFormat::PluginOpusAudioFormat() : juce::AudioFormat (opusFormatName, ".opus") {}
PluginOpusAudioFormat::~PluginOpusAudioFormat() = default;

juce::Array<int> PluginOpusAudioFormat::getPossibleSampleRates() { return { 48000 }; }
juce::Array<int> PluginOpusAudioFormat::getPossibleBitDepths() { return { 32 }; }

juce::AudioFormatReader* PluginOpusAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    const OpusFileCallbacks callbacks { readStream, seekStream, tellStream, nullptr };
    int error = 0;
    auto* file = op_open_callbacks (sourceStream, &callbacks, nullptr, 0, &error);

    if (file == nullptr)
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    }

    return new OpusReader (sourceStream, file);
}

juce::AudioFormatWriter* PluginOpusAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                                 const juce::StringPairArray&, int)
{
    return nullptr;
}
