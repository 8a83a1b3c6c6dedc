#include "audiofile/PluginMp3AudioFormat.h"

#include "audiofile/PluginAudioFormatReader.h"

// The plain names of the I/O functions: off_t is 64 bits wide on this platform.
#define MPG123_NO_LARGENAME 1
#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
    const char* const mp3FormatName = "MP3 file";

    std::atomic<bool> decodingInRanges { true };

    // The delay of the decoder's synthesis filter bank: what decoders leave out of a file that
    // gives no delay of its own.
    constexpr int decoderDelay = 529;

    // The decoder's inner state (its filter bank's ring, the double buffers of the bit reservoir
    // and the overlap) cycles with the frames it has decoded, in a period that divides this:
    // a decoder started on another frame of the same phase reaches the same state.
    constexpr int64_t decoderPhaseFrames = 16;

    // Bytes of the frames before a frame a decoder started elsewhere reads first: the bit
    // reservoir reaches at most 511 bytes back, the filter banks' overlap one frame.
    constexpr int64_t leadInBytes = 4096;
    constexpr int64_t leadInFrames = 3;

    /** Where the decoder reads: the reader's stream, from a byte position on (a frame's start
        for a decoder started there). */
    struct StreamWindow
    {
        juce::InputStream* stream = nullptr;
        int64_t base = 0;
    };

    // libmpg123 reads through these, on the JUCE stream the reader owns.
    mpg123_ssize_t readStream (void* window, void* destination, size_t bytes)
    {
        const auto got = static_cast<StreamWindow*> (window)->stream->read (destination, (int) std::min<size_t> (bytes, 1 << 20));
        return got < 0 ? -1 : (mpg123_ssize_t) got;
    }

    off_t seekStream (void* context, off_t offset, int whence)
    {
        const auto& window = *static_cast<StreamWindow*> (context);
        const auto target = PluginAudioFormatReader::seekInput (*window.stream, (int64_t) offset + (whence == SEEK_SET ? window.base : 0), whence);
        return target < window.base ? (off_t) -1 : (off_t) (target - window.base);
    }

    /** What readers of one file share once it is scanned: where every frame starts and how the
        samples of decoding every frame in full map to the file's samples. */
    struct FrameLayout
    {
        std::vector<off_t> frameStarts;
        int samplesPerFrame = 0;
        // The file's first sample, counted in the samples of every frame decoded in full.
        int64_t firstFrameSample = 0;
        // The phase of the frame a decoding from the start synthesises first.
        int64_t phase = 0;
    };

    class Mp3Reader : public PluginAudioFormatReader
    {
    public:
        explicit Mp3Reader (juce::InputStream* stream) : PluginAudioFormatReader (stream, mp3FormatName)
        {
            static std::once_flag initialised;
            std::call_once (initialised, [] { mpg123_init(); });
            window.stream = stream;
        }

        ~Mp3Reader() override { closeDecoder(); }

        bool open()
        {
            if (! startDecoder (0, true))
                return false;

            long rate = 0;
            int channels = 0, encoding = 0;
            if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0
                || encoding != MPG123_ENC_FLOAT_32)
                return false;

            // Counting every frame gives the length the decoder will yield, with or without an
            // info frame, and where each frame starts.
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

            if (decodingInRanges.load())
                layout = scanLayout (encoderDelay);
            if (layout != nullptr)
                announcedLength = lengthInSamples;
            return true;
        }

        bool decodesInRanges() const noexcept override { return layout != nullptr; }
        int getRangeCheckLength() const noexcept override { return layout != nullptr ? 2 * layout->samplesPerFrame : 0; }

    protected:
        std::unique_ptr<PluginAudioFormatReader> createReaderOf (std::unique_ptr<juce::InputStream> stream) const override
        {
            if (layout == nullptr)
                return nullptr;
            auto reader = std::make_unique<Mp3Reader> (stream.release());
            reader->numChannels = numChannels;
            reader->sampleRate = sampleRate;
            reader->lengthInSamples = lengthInSamples;
            reader->announcedLength = announcedLength;
            reader->startSkip = reader->toSkip = startSkip;
            reader->layout = layout;
            return reader;
        }

        int decode (float* const* dest, int count) override
        {
            const auto channels = (int) numChannels;
            int done = 0;

            if (finished && decodedStart == decodedCount)
                return 0;
            if (handle == nullptr && ! (startDecoder (0, true) && hasOurFormat()))
                return -1;

            while (done < count)
            {
                if (decodedStart == decodedCount)
                {
                    if (finished)
                        break;

                    decodedStart = decodedCount = 0;
                    const auto result = inFrames ? nextFrame() : nextSamples();
                    if (result < 0)
                    {
                        // Damage after good frames ends the file there; a file that never
                        // decoded is no MP3.
                        if (getPosition() == 0 && done == 0)
                            return -1;
                        finished = true;
                    }

                    const auto skip = std::min (toSkip, decodedCount);
                    decodedStart += skip;
                    toSkip -= skip;
                    continue;
                }

                auto n = std::min (count - done, decodedCount - decodedStart);
                if (inFrames)
                {
                    // A decoder started elsewhere yields no samples past the file's end.
                    n = (int) std::min<int64_t> (n, lengthInSamples - (getPosition() + done));
                    if (n <= 0)
                    {
                        finished = true;
                        decodedStart = decodedCount;
                        continue;
                    }
                }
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
            inFrames = false;

            if (layout == nullptr)
            {
                toSkip = 0;
                return handle != nullptr && mpg123_seek (handle, (off_t) (samplePosition + startSkip), SEEK_SET) >= 0;
            }

            // The samples a decoding from the start gives: a fresh decoder started some frames
            // before, on a frame of the same phase, its first samples dropped; or, near the
            // start, a decoding from the start itself.
            const auto frames = (int64_t) layout->frameStarts.size();
            const auto spf = (int64_t) layout->samplesPerFrame;
            const auto sample = samplePosition + layout->firstFrameSample;
            const auto frame = sample / spf;
            if (samplePosition > lengthInSamples || frame > frames)
                return false;
            if (samplePosition == lengthInSamples)
            {
                closeDecoder();
                finished = inFrames = true;
                return true;
            }

            auto first = std::max<int64_t> (0, frame - leadInFrames);
            while (first > 0 && first < frames && layout->frameStarts[(size_t) std::min (frame, frames - 1)] - layout->frameStarts[(size_t) first] < leadInBytes)
                --first;
            first -= ((first - layout->phase) % decoderPhaseFrames + decoderPhaseFrames) % decoderPhaseFrames;

            if (first < 0 || frame >= frames)
            {
                toSkip = (int) std::min<int64_t> (std::numeric_limits<int>::max(), samplePosition + startSkip);
                if (samplePosition + startSkip > std::numeric_limits<int>::max() || ! startDecoder (0, true) || ! hasOurFormat())
                    return false;
                return true;
            }

            if (! startDecoder ((int64_t) layout->frameStarts[(size_t) first], false))
                return false;
            inFrames = true;
            frameNumber = 0;
            framesToDrop = frame - first;
            toSkip = (int) (sample - frame * spf);
            return true;
        }

    private:
        /** A fresh decoder reading from the byte position on: from the start with the file's
            own gapless trimming, or from a frame's start giving every frame in full. */
        bool startDecoder (int64_t base, bool gapless)
        {
            closeDecoder();
            handle = mpg123_new (nullptr, nullptr);
            if (handle == nullptr)
                return false;

            // Float output in the first frame's format, which never changes: a later frame of
            // another rate or layout ends the stream. Resyncing over junk reaches as far as the
            // file goes (its cost grows with the file, nothing more).
            mpg123_param (handle, MPG123_FLAGS, MPG123_QUIET | (gapless ? MPG123_GAPLESS : 0) | MPG123_FORCE_FLOAT | MPG123_NO_FRANKENSTEIN, 0.0);
            mpg123_param (handle, MPG123_RESYNC_LIMIT, -1, 0.0);
            // An entry for every frame: where a range's decoder starts.
            mpg123_param (handle, MPG123_INDEX_SIZE, -4096, 0.0);
            mpg123_format_none (handle);
            const long* rates = nullptr;
            size_t rateCount = 0;
            mpg123_rates (&rates, &rateCount);
            for (size_t i = 0; i < rateCount; ++i)
                mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

            window.base = base;
            return input->setPosition (base) && mpg123_replace_reader_handle (handle, readStream, seekStream, nullptr) == MPG123_OK
                && mpg123_open_handle (handle, &window) == MPG123_OK;
        }

        void closeDecoder()
        {
            if (handle != nullptr)
            {
                mpg123_close (handle);
                mpg123_delete (handle);
                handle = nullptr;
            }
        }

        bool hasOurFormat()
        {
            long rate = 0;
            int channels = 0, encoding = 0;
            return mpg123_getformat (handle, &rate, &channels, &encoding) == MPG123_OK && (double) rate == sampleRate
                && channels == (int) numChannels && encoding == MPG123_ENC_FLOAT_32;
        }

        /** The frame layout after a scan, when ranges can be decoded on their own: MPEG-1 layer
            III (whose decoder state a few frames rebuild; at the lower rates of MPEG-2 and 2.5
            a decoder started elsewhere often keeps rounding differently), one entry for every
            frame. */
        std::shared_ptr<const FrameLayout> scanLayout (long encoderDelay)
        {
            mpg123_frameinfo info {};
            off_t* starts = nullptr;
            off_t step = 0;
            size_t fill = 0;
            const auto spf = mpg123_spf (handle);
            if (mpg123_info (handle, &info) != MPG123_OK || info.layer != 3 || info.version != MPG123_1_0 || spf <= 0
                || mpg123_index (handle, &starts, &step, &fill) != MPG123_OK || step != 1 || fill == 0
                || (off_t) fill != mpg123_framelength (handle))
                return nullptr;

            auto result = std::make_shared<FrameLayout>();
            result->frameStarts.assign (starts, starts + fill);
            result->samplesPerFrame = spf;
            // The decoder's gapless trimming leaves out the encoder's delay and its own; frames
            // wholly inside it are not synthesised.
            const auto trimmed = encoderDelay < 0 ? int64_t { 0 } : (int64_t) encoderDelay + decoderDelay;
            result->firstFrameSample = trimmed + startSkip;
            result->phase = (trimmed / spf) % decoderPhaseFrames;
            if (! std::is_sorted (result->frameStarts.begin(), result->frameStarts.end()))
                return nullptr;
            return result;
        }

        /** The next samples of a decoding from the start; -1 at damage. */
        int nextSamples()
        {
            const auto channels = (int) numChannels;
            scratch.resize ((size_t) channels * 4608);
            size_t bytes = 0;
            const auto result = mpg123_read (handle, scratch.data(), scratch.size() * sizeof (float), &bytes);
            decodedCount = (int) (bytes / sizeof (float) / (size_t) channels);
            if (result == MPG123_DONE)
                finished = true;
            else if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                return decodedCount == 0 ? -1 : (finished = true, 0);
            return 0;
        }

        /** The next whole frame of a decoder started on a frame, those before the range
            dropped; -1 when a frame goes missing or changes its shape. */
        int nextFrame()
        {
            const auto channels = (int) numChannels;
            const auto spf = layout->samplesPerFrame;
            for (;;)
            {
                off_t number = 0;
                unsigned char* audio = nullptr;
                size_t bytes = 0;
                const auto result = mpg123_decode_frame (handle, &number, &audio, &bytes);
                if (result == MPG123_NEW_FORMAT)
                {
                    if (! hasOurFormat())
                        return -1;
                    continue;
                }
                if (result == MPG123_DONE)
                {
                    finished = true;
                    return 0;
                }
                if (result != MPG123_OK || (int64_t) number != frameNumber || audio == nullptr
                    || bytes != (size_t) spf * (size_t) channels * sizeof (float))
                    return -1;

                ++frameNumber;
                if (framesToDrop > 0)
                {
                    --framesToDrop;
                    continue;
                }
                scratch.resize ((size_t) spf * (size_t) channels);
                std::memcpy (scratch.data(), audio, bytes);
                decodedCount = spf;
                return 0;
            }
        }

        mpg123_handle* handle = nullptr;
        StreamWindow window;
        std::shared_ptr<const FrameLayout> layout;
        std::vector<float> scratch;
        int decodedStart = 0, decodedCount = 0, toSkip = 0, startSkip = 0;
        bool finished = false;
        bool inFrames = false;
        int64_t frameNumber = 0, framesToDrop = 0;
    };
} // namespace

PluginMp3AudioFormat::PluginMp3AudioFormat() : juce::AudioFormat (mp3FormatName, ".mp3") {}
PluginMp3AudioFormat::~PluginMp3AudioFormat() = default;

juce::Array<int> PluginMp3AudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

void PluginMp3AudioFormat::setDecodingInRanges (bool allowed) noexcept { decodingInRanges.store (allowed); }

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
