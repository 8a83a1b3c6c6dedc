/*
 * Decodes FLAC through libFLAC's stream decoder for the plugin's readers. The decoder pulls bytes
 * from the JUCE stream through static callbacks; metadataCallback takes channels, rate and the
 * announced length from STREAMINFO, and writeCallback turns each decoded frame into floats in a
 * per-channel reservoir. decode hands the reservoir out and asks libFLAC for the next frame when
 * it is empty, while seekTo drops it and moves the decoder. open must succeed before decode, since
 * it initialises the decoder and reads the metadata; writing is not offered, createWriterFor
 * giving null.
 */
#include "audiofile/PluginFlacAudioFormat.h"

#include "audiofile/PluginAudioFormatReader.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <vector>

namespace
{
    const char* const flacFormatName = "FLAC file";

    // Every callback receives this reader as its client data and reaches its fields through self,
    // so the object must stay at one address while the decoder lives.
    class FlacReader : public PluginAudioFormatReader
    {
    public:
        explicit FlacReader (juce::InputStream* stream)
            : PluginAudioFormatReader (stream, flacFormatName), decoder (FLAC__stream_decoder_new())
        {
        }

        ~FlacReader() override
        {
            if (decoder != nullptr)
                FLAC__stream_decoder_delete (decoder);
        }

        /** Reads the metadata; false when the stream is not FLAC or has no usable header. */
        bool open()
        {
            // Either step failing leaves the reader unusable, and createReaderFor then discards
            // it.
            if (decoder == nullptr
                || FLAC__stream_decoder_init_stream (decoder, readCallback, seekCallback, tellCallback, lengthCallback, eofCallback,
                                                     writeCallback, metadataCallback, errorCallback, this)
                       != FLAC__STREAM_DECODER_INIT_STATUS_OK)
                return false;

            // A stream that yields no STREAMINFO, or that errorCallback has marked unparseable, is
            // refused even when libFLAC finished the metadata.
            if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || ! haveStreamInfo || unparseable)
                return false;

            return numChannels > 0 && sampleRate > 0.0;
        }

    protected:
        int decode (float* const* dest, int count) override
        {
            int done = 0;

            while (done < count)
            {
                // The reservoir holds one frame; another is decoded only once every sample of it
                // has been handed out.
                if (reservoirStart == reservoirCount)
                {
                    if (finished)
                        break;

                    reservoirStart = reservoirCount = 0;
                    // One call decodes at most one frame or metadata block, so a pass may add no
                    // samples and the loop checks again.
                    if (! FLAC__stream_decoder_process_single (decoder) || unparseable)
                        return -1;

                    const auto state = FLAC__stream_decoder_get_state (decoder);
                    // End of stream is only noted, so a frame written during this call is still
                    // copied before the loop breaks.
                    if (state == FLAC__STREAM_DECODER_END_OF_STREAM)
                        finished = true;
                    else if (state == FLAC__STREAM_DECODER_ABORTED || state == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR)
                        return -1;
                    continue;
                }

                // With a 4096-sample frame and count 1000, 1000 are copied now and 3096 stay for
                // the next call.
                const auto n = std::min (count - done, reservoirCount - reservoirStart);
                for (int c = 0; c < (int) numChannels; ++c)
                    if (dest[c] != nullptr)
                        std::copy_n (reservoir[(size_t) c].data() + reservoirStart, n, dest[c] + done);
                reservoirStart += n;
                done += n;
            }

            return done;
        }

        bool seekTo (int64_t samplePosition) override
        {
            // Samples already buffered belong to the old position, so they are dropped before the
            // search.
            reservoirStart = reservoirCount = 0;
            finished = false;
            const auto sought = FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) samplePosition);
            // What the search met on its way is no damage of the samples decoded from here.
            damageSkipped = false;
            if (sought)
                return true;
            // Flushing clears the decoder's state after the failed search so later calls can go
            // on; moveTo then leaves the reader's position unchanged.
            FLAC__stream_decoder_flush (decoder);
            return false;
        }

        std::unique_ptr<PluginAudioFormatReader> createReaderOf (std::unique_ptr<juce::InputStream> stream) const override
        {
            auto reader = std::make_unique<FlacReader> (stream.release());
            // A second reader is kept only when its header matches this one's channels and
            // announced length, so the ranges it decodes belong to the same file.
            if (! reader->open() || reader->numChannels != numChannels || reader->announcedLength != announcedLength)
                return nullptr;
            return reader;
        }

    public:
        bool hasSkippedDamage() const noexcept override { return damageSkipped; }
        bool decodesInRanges() const noexcept override { return true; }

    protected:

    private:
        static FlacReader& self (void* client) { return *static_cast<FlacReader*> (client); }

        static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
        {
            // Each read is capped at 1 MiB so the count fits the int that JUCE's read takes; a
            // read that yields nothing is reported as the end of the stream.
            const auto got = self (client).input->read (buffer, (int) std::min<size_t> (*bytes, 1 << 20));
            *bytes = (size_t) std::max (0, got);
            return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }

        static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
        {
            auto& in = *self (client).input;
            // Offsets past the stream's length are refused before setPosition is tried.
            if (offset > (FLAC__uint64) in.getTotalLength() || ! in.setPosition ((juce::int64) offset))
                return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
            return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
        }

        static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
        {
            *offset = (FLAC__uint64) self (client).input->getPosition();
            return FLAC__STREAM_DECODER_TELL_STATUS_OK;
        }

        static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* client)
        {
            const auto total = self (client).input->getTotalLength();
            // A negative total means the stream cannot tell its length, which libFLAC is told is
            // unsupported.
            if (total < 0)
                return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
            *length = (FLAC__uint64) total;
            return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
        }

        static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* client)
        {
            return self (client).input->isExhausted();
        }

        static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
        {
            // Only STREAMINFO is used; every other metadata block is ignored.
            if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
                return;

            auto& reader = self (client);
            const auto& info = metadata->data.stream_info;
            reader.haveStreamInfo = true;
            reader.numChannels = info.channels;
            reader.sampleRate = info.sample_rate;
            // An announced length of 0 means the encoder did not know it.
            reader.announcedLength = info.total_samples > 0 ? (int64_t) std::min<FLAC__uint64> (info.total_samples, (FLAC__uint64) INT64_MAX) : -1;
            // The length starts at the announced one, or 0 when none is announced, and readNext
            // raises it as samples arrive.
            reader.lengthInSamples = std::max<int64_t> (0, reader.announcedLength);
            // One empty vector per channel; writeCallback sizes each to the frame's block size.
            reader.reservoir.assign (info.channels, {});
        }

        static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                             const FLAC__int32* const buffer[], void* client)
        {
            auto& reader = self (client);
            const auto samples = (int) frame->header.blocksize;
            const auto frameChannels = (int) frame->header.channels;
            const auto bits = (int) frame->header.bits_per_sample;
            // A depth outside 1 to 32 would make the shift below invalid, so such a frame aborts
            // decoding.
            if (bits < 1 || bits > 32)
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

            // Full scale of a signed integer of that depth: 16 bits gives 1/32768, mapping -32768
            // to -1.0 and 32767 to just under 1.0.
            const auto scale = 1.0f / (float) (1LL << (bits - 1));

            // A frame whose channel count differs from the header's: missing channels are silent.
            for (size_t c = 0; c < reader.reservoir.size(); ++c)
            {
                auto& channel = reader.reservoir[c];
                channel.resize ((size_t) samples);
                if ((int) c < frameChannels)
                    for (int i = 0; i < samples; ++i)
                        channel[(size_t) i] = (float) buffer[c][i] * scale;
                else
                    std::fill (channel.begin(), channel.end(), 0.0f);
            }

            // Each frame overwrites the reservoir, which holds because decode asks for a frame
            // only once the last one is used up.
            reader.reservoirStart = 0;
            reader.reservoirCount = samples;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client)
        {
            // Lost sync and damaged frames are skipped by the decoder; reserved features in use
            // mean that nothing after them can be trusted.
            if (status == FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM)
                self (client).unparseable = true;
            // Any reported error sets damageSkipped, so hasSkippedDamage warns that later samples
            // may sit elsewhere; seekTo clears it.
            self (client).damageSkipped = true;
        }

        FLAC__StreamDecoder* decoder = nullptr;
        std::vector<std::vector<float>> reservoir;
        // The samples from reservoirStart up to reservoirCount are the part of the current frame
        // not yet handed out; equal values mean empty.
        int reservoirStart = 0, reservoirCount = 0;
        // finished stops decoding at the end of the stream until a seek clears it; unparseable
        // makes both open and decode fail.
        bool haveStreamInfo = false, unparseable = false, finished = false, damageSkipped = false;
    };
} // namespace

PluginFlacAudioFormat::PluginFlacAudioFormat() : juce::AudioFormat (flacFormatName, ".flac") {}
PluginFlacAudioFormat::~PluginFlacAudioFormat() = default;

juce::Array<int> PluginFlacAudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000 };
}

juce::Array<int> PluginFlacAudioFormat::getPossibleBitDepths() { return { 16, 24 }; }

juce::AudioFormatReader* PluginFlacAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    // A null stream gives null without building a reader.
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = std::make_unique<FlacReader> (sourceStream);
    if (reader->open())
        return reader.release();

    // Clearing input keeps the reader's destructor from deleting a stream the caller still owns.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

juce::AudioFormatWriter* PluginFlacAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                                 const juce::StringPairArray&, int)
{
    return nullptr;
}
