/*
 * Reads Ogg Vorbis through libvorbisfile, which pulls its bytes from the JUCE stream via the
 * callbacks below. createReaderFor builds a VorbisReader, and open() fills in channels, rate and
 * the announced length. decode() then pulls float frames with ov_read_float, and seekTo moves with
 * ov_pcm_seek. Writing is never offered.
 */
#include "audiofile/PluginVorbisAudioFormat.h"

#include "audiofile/PluginAudioFormatReader.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>

namespace
{
    const char* const vorbisFormatName = "Ogg-Vorbis file";

    // libvorbisfile reads through these, on the JUCE stream the reader owns.
    size_t readStream (void* destination, size_t size, size_t count, void* stream)
    {
        // JUCE reads take an int count, so each call is capped at 1 MiB; libvorbisfile simply asks
        // again for the rest. Failed reads (negative) count as 0 items.
        const auto bytes = std::min<size_t> (size * count, 1 << 20);
        const auto got = static_cast<juce::InputStream*> (stream)->read (destination, (int) bytes);
        return size > 0 ? (size_t) std::max (0, got) / size : 0;
    }

    int seekStream (void* stream, ogg_int64_t offset, int whence)
    {
        // libvorbisfile wants 0 or -1; seekInput's negative result means failure.
        return PluginAudioFormatReader::seekInput (*static_cast<juce::InputStream*> (stream), (int64_t) offset, whence) < 0 ? -1 : 0;
    }

    long tellStream (void* stream)
    {
        return (long) static_cast<juce::InputStream*> (stream)->getPosition();
    }

    class VorbisReader : public PluginAudioFormatReader
    {
    public:
        explicit VorbisReader (juce::InputStream* stream) : PluginAudioFormatReader (stream, vorbisFormatName) {}

        ~VorbisReader() override
        {
            if (opened)
                ov_clear (&file);
        }

        bool open()
        {
            // The close callback is null, so ov_clear leaves the stream to the reader.
            const ov_callbacks callbacks { readStream, seekStream, nullptr, tellStream };
            // Set before the info check, so the destructor still clears a file whose info is
            // refused.
            opened = ov_open_callbacks (input, &file, nullptr, 0, callbacks) == 0;
            if (! opened)
                return false;

            const auto* info = ov_info (&file, -1);
            if (info == nullptr || info->channels <= 0 || info->rate <= 0)
                return false;

            numChannels = (unsigned int) info->channels;
            sampleRate = (double) info->rate;
            const auto total = ov_pcm_total (&file, -1);
            // A negative total (an error, or an unseekable stream) leaves the length unknown (-1)
            // and lengthInSamples at 0.
            announcedLength = total >= 0 ? (int64_t) total : -1;
            lengthInSamples = std::max<int64_t> (0, announcedLength);
            return true;
        }

    protected:
        int decode (float* const* dest, int count) override
        {
            int done = 0;

            while (done < count)
            {
                float** pcm = nullptr;
                int link = 0;
                // Returns at most count - done frames; pcm[c] belongs to libvorbisfile and stays
                // valid only until the next call.
                const auto frames = ov_read_float (&file, &pcm, count - done, &link);

                if (frames == OV_HOLE)
                    continue;   // a gap in the pages: decoding goes on after it
                if (frames < 0)
                    return -1;
                if (frames == 0)
                    break;

                // Chained streams may change their layout: a new rate ends the file as read,
                // missing channels read as silence.
                const auto* info = ov_info (&file, link);
                if (info == nullptr || (double) info->rate != sampleRate)
                    break;

                // For example, a link of 1 channel in a 2-channel file fills channel 1 with zeros
                // for those frames.
                for (int c = 0; c < (int) numChannels; ++c)
                {
                    if (dest[c] == nullptr)
                        continue;
                    if (c < info->channels)
                        std::copy_n (pcm[c], frames, dest[c] + done);
                    else
                        std::fill_n (dest[c] + done, frames, 0.0f);
                }
                done += (int) frames;
            }

            return done;
        }

        bool seekTo (int64_t samplePosition) override
        {
            // ov_pcm_seek returns 0 only on success.
            return ov_pcm_seek (&file, (ogg_int64_t) samplePosition) == 0;
        }

    private:
        OggVorbis_File file {};
        bool opened = false;
    };
} // namespace

PluginVorbisAudioFormat::PluginVorbisAudioFormat() : juce::AudioFormat (vorbisFormatName, ".ogg .oga") {}
PluginVorbisAudioFormat::~PluginVorbisAudioFormat() = default;

juce::Array<int> PluginVorbisAudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
}

juce::Array<int> PluginVorbisAudioFormat::getPossibleBitDepths() { return { 32 }; }

juce::AudioFormatReader* PluginVorbisAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = std::make_unique<VorbisReader> (sourceStream);
    if (reader->open())
        return reader.release();

    // Detaches the stream from the failed reader so it is not deleted with it and the caller keeps
    // it.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

juce::AudioFormatWriter* PluginVorbisAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                                   const juce::StringPairArray&, int)
{
    return nullptr;
}
