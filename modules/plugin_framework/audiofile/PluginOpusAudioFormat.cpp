/*
 * Decodes Ogg Opus files into float samples for PluginAudioFormatReader. libopusfile opens each
 * file over the JUCE input stream, through three callbacks that read, seek and tell on that
 * stream. createReaderFor hands both the stream and the opened OggOpusFile to an OpusReader, which
 * frees the file in its destructor. The reader's decode pulls interleaved packets into its own
 * buffer and spreads them into per-channel destinations, keeping what a call does not take for the
 * next one. seekTo drops that leftover before seeking, so stale samples never follow a seek.
 */
#include "audiofile/PluginOpusAudioFormat.h"

#include "audiofile/PluginAudioFormatReader.h"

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
        // libopusfile wants 0 on success and -1 on failure, so any negative result of seekInput
        // becomes -1 and any other result becomes 0.
        return PluginAudioFormatReader::seekInput (*static_cast<juce::InputStream*> (stream), (int64_t) offset, whence) < 0 ? -1 : 0;
    }

    opus_int64 tellStream (void* stream)
    {
        return static_cast<juce::InputStream*> (stream)->getPosition();
    }

    class OpusReader : public PluginAudioFormatReader
    {
    public:
        OpusReader (juce::InputStream* stream, OggOpusFile* openedFile)
            : PluginAudioFormatReader (stream, opusFormatName), file (openedFile)
        {
            sampleRate = 48000.0;
            // A link index of -1 asks for the current link, and a negative error result is clamped
            // to zero channels.
            numChannels = (unsigned int) std::max (0, op_channel_count (file, -1));
            // The granule position of the last page: what the file announces.
            const auto total = op_pcm_total (file, -1);
            announcedLength = total >= 0 ? (int64_t) total : -1;
            // lengthInSamples is never negative: an unknown total of -1 reads as a length of zero,
            // while announcedLength keeps the -1.
            lengthInSamples = std::max<int64_t> (0, announcedLength);

            // maxChannels is the widest link of a chained file, so the decode buffer fits any
            // packet, whichever link it comes from.
            for (int link = 0; link < op_link_count (file); ++link)
                maxChannels = std::max (maxChannels, op_channel_count (file, link));
        }

        ~OpusReader() override { op_free (file); }

    protected:
        int decode (float* const* dest, int count) override
        {
            int done = 0;

            // Packets decode to up to 120 ms: what a read does not take waits for the next one.
            while (done < count)
            {
                if (decodedCount == 0)
                {
                    int link = 0;
                    // 5760 frames per channel is 120 ms at 48 kHz, the longest packet.
                    // op_read_float takes the buffer size in floats across all channels.
                    decoded.resize ((size_t) maxChannels * 5760);
                    const auto frames = op_read_float (file, decoded.data(), (int) decoded.size(), &link);
                    if (frames == OP_HOLE)
                        continue;   // a gap in the pages: decoding goes on after it
                    if (frames < 0)
                        return -1;
                    // Zero frames means the end of the stream, so the loop stops and done may be
                    // less than count.
                    if (frames == 0)
                        break;

                    decodedStart = 0;
                    decodedCount = frames;
                    // The channel count is taken from the link this packet came from, because the
                    // layout of the interleaved samples in decoded depends on it.
                    decodedChannels = std::max (1, op_channel_count (file, link));
                }

                // Example: a count of 1000 with a fresh 960-frame packet takes all 960 frames. The
                // next packet then gives 40 more and leaves 920 buffered, with decodedStart at 40,
                // for the next call.
                const auto n = std::min (decodedCount, count - done);

                // Chained streams may change their channel count; missing channels read as silence.
                for (int c = 0; c < (int) numChannels; ++c)
                {
                    if (dest[c] == nullptr)
                        continue;
                    auto* out = dest[c] + done;
                    // decoded is interleaved: frame decodedStart + i of channel c sits at index
                    // (decodedStart + i) * decodedChannels + c.
                    for (int i = 0; i < n; ++i)
                        out[i] = c < decodedChannels ? decoded[(size_t) ((decodedStart + i) * decodedChannels + c)] : 0.0f;
                }

                decodedStart += n;
                decodedCount -= n;
                done += n;
            }

            return done;
        }

        bool seekTo (int64_t samplePosition) override
        {
            decodedCount = 0;
            // The buffered packet is dropped even when the seek fails; op_pcm_seek returns 0 on
            // success.
            return op_pcm_seek (file, samplePosition) == 0;
        }

    private:
        OggOpusFile* file = nullptr;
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

    // From here the reader holds sourceStream, which goes to its base class, and file, which its
    // destructor frees.
    return new OpusReader (sourceStream, file);
}

juce::AudioFormatWriter* PluginOpusAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                                 const juce::StringPairArray&, int)
{
    return nullptr;
}
