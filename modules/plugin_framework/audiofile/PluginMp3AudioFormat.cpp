#include "audiofile/PluginMp3AudioFormat.h"

#include "audiofile/PluginAudioFormatReader.h"

// The plain names of the I/O functions: off_t is 64 bits wide on this platform.
#define MPG123_NO_LARGENAME 1
#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace
{
    const char* const mp3FormatName = "MP3 file";

    // The delay of the decoder's synthesis filter bank: what decoders leave out of a file that
    // gives no delay of its own.
    constexpr int decoderDelay = 529;

    // libmpg123 reads through these, on the JUCE stream the reader owns.
    mpg123_ssize_t readStream (void* stream, void* destination, size_t bytes)
    {
        const auto got = static_cast<juce::InputStream*> (stream)->read (destination, (int) std::min<size_t> (bytes, 1 << 20));
        return got < 0 ? -1 : (mpg123_ssize_t) got;
    }

    off_t seekStream (void* stream, off_t offset, int whence)
    {
        return (off_t) PluginAudioFormatReader::seekInput (*static_cast<juce::InputStream*> (stream), (int64_t) offset, whence);
    }

    class Mp3Reader : public PluginAudioFormatReader
    {
    public:
        explicit Mp3Reader (juce::InputStream* stream) : PluginAudioFormatReader (stream, mp3FormatName)
        {
            static std::once_flag initialised;
            std::call_once (initialised, [] { mpg123_init(); });
            handle = mpg123_new (nullptr, nullptr);
        }

        ~Mp3Reader() override
        {
            if (handle != nullptr)
            {
                mpg123_close (handle);
                mpg123_delete (handle);
            }
        }

        bool open()
        {
            if (handle == nullptr)
                return false;

            // Float output in the first frame's format, which never changes: a later frame of
            // another rate or layout ends the stream. Resyncing over junk reaches as far as the
            // file goes (its cost grows with the file, nothing more).
            mpg123_param (handle, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_NO_FRANKENSTEIN, 0.0);
            mpg123_param (handle, MPG123_RESYNC_LIMIT, -1, 0.0);
            mpg123_format_none (handle);
            const long* rates = nullptr;
            size_t rateCount = 0;
            mpg123_rates (&rates, &rateCount);
            for (size_t i = 0; i < rateCount; ++i)
                mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

            if (mpg123_replace_reader_handle (handle, readStream, seekStream, nullptr) != MPG123_OK
                || mpg123_open_handle (handle, input) != MPG123_OK)
                return false;

            long rate = 0;
            int channels = 0, encoding = 0;
            if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0
                || encoding != MPG123_ENC_FLOAT_32)
                return false;

            // Counting every frame gives the length the decoder will yield, with or without an
            // info frame.
            if (mpg123_scan (handle) != MPG123_OK)
                return false;

            long encoderDelay = -1;
            double unused = 0.0;
            if (mpg123_getstate (handle, MPG123_ENC_DELAY, &encoderDelay, &unused) != MPG123_OK)
                encoderDelay = -1;
            startSkip = toSkip = encoderDelay < 0 ? decoderDelay : 0;

            numChannels = (unsigned int) channels;
            sampleRate = (double) rate;
            lengthInSamples = std::max<juce::int64> (0, (juce::int64) mpg123_length (handle) - toSkip);
            return true;
        }

    protected:
        int decode (float* const* dest, int count) override
        {
            const auto channels = (int) numChannels;
            int done = 0;

            while (done < count)
            {
                if (decodedStart == decodedCount)
                {
                    if (finished)
                        break;

                    scratch.resize ((size_t) channels * 4608);
                    size_t bytes = 0;
                    const auto result = mpg123_read (handle, scratch.data(), scratch.size() * sizeof (float), &bytes);
                    decodedStart = 0;
                    decodedCount = (int) (bytes / sizeof (float) / (size_t) channels);

                    if (result == MPG123_DONE)
                    {
                        finished = true;
                    }
                    else if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                    {
                        // Damage after good frames ends the file there; a file that never
                        // decoded is no MP3.
                        if (getPosition() == 0 && done == 0 && decodedCount == 0)
                            return -1;
                        finished = true;
                    }

                    const auto skip = std::min (toSkip, decodedCount);
                    decodedStart += skip;
                    toSkip -= skip;
                    continue;
                }

                const auto n = std::min (count - done, decodedCount - decodedStart);
                for (int c = 0; c < channels; ++c)
                    if (dest[c] != nullptr)
                        for (int i = 0; i < n; ++i)
                            dest[c][done + i] = scratch[(size_t) ((decodedStart + i) * channels + c)];
                decodedStart += n;
                done += n;
            }

            return done;
        }

        bool seekTo (int64_t samplePosition) override
        {
            decodedStart = decodedCount = 0;
            finished = false;
            toSkip = 0;
            return mpg123_seek (handle, (off_t) (samplePosition + startSkip), SEEK_SET) >= 0;
        }

    private:
        mpg123_handle* handle = nullptr;
        std::vector<float> scratch;
        int decodedStart = 0, decodedCount = 0, toSkip = 0, startSkip = 0;
        bool finished = false;
    };
} // namespace

PluginMp3AudioFormat::PluginMp3AudioFormat() : juce::AudioFormat (mp3FormatName, ".mp3") {}
PluginMp3AudioFormat::~PluginMp3AudioFormat() = default;

juce::Array<int> PluginMp3AudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> PluginMp3AudioFormat::getPossibleBitDepths() { return { 32 }; }

juce::AudioFormatReader* PluginMp3AudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = std::make_unique<Mp3Reader> (sourceStream);
    if (reader->open())
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

juce::AudioFormatWriter* PluginMp3AudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                                const juce::StringPairArray&, int)
{
    return nullptr;
}
