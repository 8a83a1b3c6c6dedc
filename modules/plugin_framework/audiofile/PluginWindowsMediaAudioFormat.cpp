#include "audiofile/PluginWindowsMediaAudioFormat.h"

#include "audiofile/PluginAudioFormatReader.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <type_traits>
#include <vector>

namespace
{
const char* const windowsMediaFormatName = "Windows Media audio file";

/** The decoders this format hands a stream to; every other codec is refused. */
constexpr AVCodecID wmaCodecs[] = { AV_CODEC_ID_WMAV1, AV_CODEC_ID_WMAV2, AV_CODEC_ID_WMAPRO, AV_CODEC_ID_WMALOSSLESS };

/** Bytes the demuxer reads from the stream at a time. */
constexpr int IO_BUFFER_BYTES = 32768;

#define KORVO_AV_STRINGIFY(x) #x
#define KORVO_AV_SONAME(name, major) "lib" name ".so." KORVO_AV_STRINGIFY (major)

/** libavutil, libavcodec and libavformat, opened on first use and kept for the life of the
    process (readers may be open on other threads until it ends). The names carry the major
    versions of the headers compiled against, whose structures the reader reads. */
struct AvLibraries
{
    decltype (&::av_malloc) malloc = nullptr;
    decltype (&::av_freep) freep = nullptr;
    decltype (&::av_log_set_level) log_set_level = nullptr;
    decltype (&::av_frame_alloc) frame_alloc = nullptr;
    decltype (&::av_frame_free) frame_free = nullptr;
    decltype (&::av_frame_unref) frame_unref = nullptr;

    decltype (&::av_packet_alloc) packet_alloc = nullptr;
    decltype (&::av_packet_free) packet_free = nullptr;
    decltype (&::av_packet_unref) packet_unref = nullptr;
    decltype (&::avcodec_find_decoder) find_decoder = nullptr;
    decltype (&::avcodec_alloc_context3) alloc_context3 = nullptr;
    decltype (&::avcodec_free_context) free_context = nullptr;
    decltype (&::avcodec_parameters_to_context) parameters_to_context = nullptr;
    decltype (&::avcodec_open2) open2 = nullptr;
    decltype (&::avcodec_send_packet) send_packet = nullptr;
    decltype (&::avcodec_receive_frame) receive_frame = nullptr;

    decltype (&::avformat_alloc_context) format_alloc_context = nullptr;
    decltype (&::avformat_open_input) open_input = nullptr;
    decltype (&::avformat_close_input) close_input = nullptr;
    decltype (&::av_find_input_format) find_input_format = nullptr;
    decltype (&::av_read_frame) read_frame = nullptr;
    decltype (&::avio_alloc_context) avio_alloc_context = nullptr;
    decltype (&::avio_context_free) avio_context_free = nullptr;

    /** The libraries with every function found; null when they cannot be opened. */
    static const AvLibraries* get()
    {
        static const AvLibraries* const instance = open();
        return instance;
    }

private:
    static const AvLibraries* open()
    {
        // Never closed: see above.
        auto* util = new juce::DynamicLibrary();
        auto* codec = new juce::DynamicLibrary();
        auto* format = new juce::DynamicLibrary();
        if (! util->open (KORVO_AV_SONAME ("avutil", LIBAVUTIL_VERSION_MAJOR))
            || ! codec->open (KORVO_AV_SONAME ("avcodec", LIBAVCODEC_VERSION_MAJOR))
            || ! format->open (KORVO_AV_SONAME ("avformat", LIBAVFORMAT_VERSION_MAJOR)))
        {
            delete format;
            delete codec;
            delete util;
            return nullptr;
        }

        auto* av = new AvLibraries();
        bool complete = true;
        const auto find = [&complete] (juce::DynamicLibrary& library, auto& function, const char* name)
        {
            function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (library.getFunction (name));
            complete = complete && function != nullptr;
        };
        find (*util, av->malloc, "av_malloc");
        find (*util, av->freep, "av_freep");
        find (*util, av->log_set_level, "av_log_set_level");
        find (*util, av->frame_alloc, "av_frame_alloc");
        find (*util, av->frame_free, "av_frame_free");
        find (*util, av->frame_unref, "av_frame_unref");
        find (*codec, av->packet_alloc, "av_packet_alloc");
        find (*codec, av->packet_free, "av_packet_free");
        find (*codec, av->packet_unref, "av_packet_unref");
        find (*codec, av->find_decoder, "avcodec_find_decoder");
        find (*codec, av->alloc_context3, "avcodec_alloc_context3");
        find (*codec, av->free_context, "avcodec_free_context");
        find (*codec, av->parameters_to_context, "avcodec_parameters_to_context");
        find (*codec, av->open2, "avcodec_open2");
        find (*codec, av->send_packet, "avcodec_send_packet");
        find (*codec, av->receive_frame, "avcodec_receive_frame");
        find (*format, av->format_alloc_context, "avformat_alloc_context");
        find (*format, av->open_input, "avformat_open_input");
        find (*format, av->close_input, "avformat_close_input");
        find (*format, av->find_input_format, "av_find_input_format");
        find (*format, av->read_frame, "av_read_frame");
        find (*format, av->avio_alloc_context, "avio_alloc_context");
        find (*format, av->avio_context_free, "avio_context_free");

        if (! complete)
        {
            delete av;
            delete format;
            delete codec;
            delete util;
            return nullptr;
        }

        // The libraries would write their complaints about damaged files to standard error.
        av->log_set_level (AV_LOG_QUIET);
        return av;
    }
};

// libavformat reads through these, on the JUCE stream the reader owns.
int readStream (void* stream, uint8_t* destination, int bytes)
{
    const auto read = static_cast<juce::InputStream*> (stream)->read (destination, bytes);
    return read > 0 ? read : AVERROR_EOF;
}

int64_t seekStream (void* stream, int64_t offset, int whence)
{
    auto& input = *static_cast<juce::InputStream*> (stream);
    if ((whence & AVSEEK_SIZE) != 0)
        return input.getTotalLength();
    const auto moved = PluginAudioFormatReader::seekInput (input, offset, whence & ~AVSEEK_FORCE);
    return moved < 0 ? AVERROR (EINVAL) : moved;
}

/** Whether an ASF file is known to be cut short: its file properties give the file's size
    (unless it is a live broadcast, whose size is not known), and the stream holds fewer bytes.
    Reads the header objects up to that one, then puts the stream back at its start. */
bool isKnownTruncated (juce::InputStream& input)
{
    static const uint8_t headerId[16] = { 0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11, 0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c };
    static const uint8_t filePropertiesId[16] = { 0xa1, 0xdc, 0xab, 0x8c, 0x47, 0xa9, 0xcf, 0x11, 0x8e, 0xe4, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65 };
    constexpr int64_t objectHeaderBytes = 24;   // id and 64-bit size
    constexpr uint32_t broadcastFlag = 1;

    const auto total = input.getTotalLength();
    const auto readObjectHeader = [&input] (uint8_t* id, uint64_t& size)
    {
        if (input.read (id, 16) != 16)
            return false;
        size = (uint64_t) input.readInt64();
        return true;
    };

    bool truncated = false;
    uint8_t id[16] {};
    uint64_t headerSize = 0;
    if (total > 0 && input.setPosition (0) && readObjectHeader (id, headerSize) && std::equal (id, id + 16, headerId))
    {
        const auto headerEnd = (int64_t) std::min<uint64_t> (headerSize, (uint64_t) total);
        auto position = objectHeaderBytes + 6;   // the object count and two reserved bytes
        uint64_t size = 0;
        while (position + objectHeaderBytes <= headerEnd && input.setPosition (position) && readObjectHeader (id, size)
               && size >= (uint64_t) objectHeaderBytes)
        {
            if (std::equal (id, id + 16, filePropertiesId))
            {
                // File id (16 bytes), file size, then creation date, packet count, play and send
                // durations and preroll (8 bytes each) before the flags.
                input.skipNextBytes (16);
                const auto fileSize = (uint64_t) input.readInt64();
                input.skipNextBytes (40);
                const auto flags = (uint32_t) input.readInt();
                truncated = input.getPosition() <= total && (flags & broadcastFlag) == 0 && fileSize > (uint64_t) total;
                break;
            }
            if (size > (uint64_t) (headerEnd - position))
                break;
            position += (int64_t) size;
        }
    }

    input.setPosition (0);
    return truncated;
}

/** One opened ASF file: the demuxer on the stream, the first WMA audio stream and its decoder. */
struct Decoder
{
    const AvLibraries& av;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;

    explicit Decoder (const AvLibraries& libraries) : av (libraries) {}
    Decoder (const Decoder&) = delete;
    Decoder& operator= (const Decoder&) = delete;

    ~Decoder()
    {
        av.frame_free (&frame);
        av.packet_free (&packet);
        av.free_context (&codec);
        av.close_input (&format);   // leaves our own io context alone
        if (io != nullptr)
        {
            av.freep (&io->buffer);   // the demuxer may have replaced the one given
            av.avio_context_free (&io);
        }
    }

    /** Opens the stream from its start; false when it is not an ASF file with WMA audio. */
    bool open (juce::InputStream& input)
    {
        if (! input.setPosition (0))
            return false;

        auto* buffer = static_cast<unsigned char*> (av.malloc (IO_BUFFER_BYTES));
        if (buffer == nullptr)
            return false;
        io = av.avio_alloc_context (buffer, IO_BUFFER_BYTES, 0, &input, readStream, nullptr, seekStream);
        if (io == nullptr)
        {
            av.freep (&buffer);
            return false;
        }

        format = av.format_alloc_context();
        if (format == nullptr)
            return false;
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;

        // The ASF demuxer only: no probing, so no other demuxer ever sees the bytes.
        const auto* asf = av.find_input_format ("asf");
        if (asf == nullptr || av.open_input (&format, nullptr, asf, nullptr) < 0)
            return false;   // the failed open freed the context and nulled it

        const AVCodec* decoder = nullptr;
        for (unsigned int i = 0; i < format->nb_streams && decoder == nullptr; ++i)
        {
            const auto* parameters = format->streams[i]->codecpar;
            if (parameters->codec_type == AVMEDIA_TYPE_AUDIO
                && std::find (std::begin (wmaCodecs), std::end (wmaCodecs), parameters->codec_id) != std::end (wmaCodecs))
            {
                streamIndex = (int) i;
                decoder = av.find_decoder (parameters->codec_id);
            }
        }
        if (decoder == nullptr)
            return false;

        codec = av.alloc_context3 (decoder);
        packet = av.packet_alloc();
        frame = av.frame_alloc();
        return codec != nullptr && packet != nullptr && frame != nullptr
               && av.parameters_to_context (codec, format->streams[streamIndex]->codecpar) >= 0
               && av.open2 (codec, decoder, nullptr) >= 0;
    }

    const AVCodecParameters& parameters() const { return *format->streams[streamIndex]->codecpar; }
};

/** Samples [start, start + count) of one channel of a decoded frame, as float; false for a
    sample format this reader does not know. */
bool convertFrame (const AVFrame& frame, int channel, float* out, int start, int count)
{
    const auto planar = frame.format == AV_SAMPLE_FMT_FLTP || frame.format == AV_SAMPLE_FMT_S16P
                        || frame.format == AV_SAMPLE_FMT_S32P || frame.format == AV_SAMPLE_FMT_DBLP;
    const auto channels = frame.ch_layout.nb_channels;
    const auto* plane = frame.extended_data[planar ? channel : 0];
    const auto index = [&] (int i) { return planar ? (size_t) (start + i) : (size_t) (start + i) * (size_t) channels + (size_t) channel; };

    switch (frame.format)
    {
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
            for (int i = 0; i < count; ++i)
                out[i] = reinterpret_cast<const float*> (plane)[index (i)];
            return true;
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P:
            for (int i = 0; i < count; ++i)
                out[i] = (float) reinterpret_cast<const int16_t*> (plane)[index (i)] * (1.0f / 32768.0f);
            return true;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
            for (int i = 0; i < count; ++i)
                out[i] = (float) ((double) reinterpret_cast<const int32_t*> (plane)[index (i)] * (1.0 / 2147483648.0));
            return true;
        case AV_SAMPLE_FMT_DBL:
        case AV_SAMPLE_FMT_DBLP:
            for (int i = 0; i < count; ++i)
                out[i] = (float) reinterpret_cast<const double*> (plane)[index (i)];
            return true;
        default:
            return false;
    }
}

class WindowsMediaReader : public PluginAudioFormatReader
{
public:
    WindowsMediaReader (juce::InputStream* stream, std::unique_ptr<Decoder> opened, bool cutShort)
        : PluginAudioFormatReader (stream, windowsMediaFormatName), decoder (std::move (opened))
    {
        const auto& parameters = decoder->parameters();
        sampleRate = parameters.sample_rate > 0 ? (double) parameters.sample_rate : 0.0;
        numChannels = (unsigned int) std::max (0, parameters.ch_layout.nb_channels);
        // The header's play time is no sample count: the length is what decodes.
        announcedLength = -1;
        lengthInSamples = 0;
        knownTruncated = cutShort;
    }

protected:
    int decode (float* const* dest, int count) override
    {
        int done = 0;
        while (done < count)
        {
            if (frameRemaining > 0)
            {
                const auto n = std::min (frameRemaining, count - done);
                const auto frameChannels = decoder->frame->ch_layout.nb_channels;
                for (int c = 0; c < (int) numChannels; ++c)
                {
                    if (dest[c] == nullptr)
                        continue;
                    // A frame of fewer channels than the stream announced: the rest is silence.
                    if (c >= frameChannels)
                        std::fill (dest[c] + done, dest[c] + done + n, 0.0f);
                    else if (! convertFrame (*decoder->frame, c, dest[c] + done, frameStart, n))
                        return -1;
                }
                frameStart += n;
                frameRemaining -= n;
                done += n;
                continue;
            }

            if (ended)
                break;

            const auto next = nextFrame();
            if (next < 0)
                return -1;
            if (next == 0)
                ended = true;
        }
        return done;
    }

    bool seekTo (int64_t samplePosition) override
    {
        // ASF files rarely carry an index worth trusting: decode again from the start, exactly.
        auto fresh = std::make_unique<Decoder> (decoder->av);
        if (! fresh->open (*input) || fresh->streamIndex != decoder->streamIndex)
            return false;
        decoder = std::move (fresh);
        frameStart = frameRemaining = 0;
        draining = ended = false;

        for (auto left = samplePosition; left > 0;)
        {
            std::vector<float*> none (numChannels, nullptr);
            const auto step = (int) std::min<int64_t> (left, std::numeric_limits<int>::max());
            const auto skipped = decode (none.data(), step);
            if (skipped < 0)
                return false;
            if (skipped < step)
                break;   // past the end: the reads there give silence
            left -= skipped;
        }
        return true;
    }

private:
    /** Decodes the next frame into decoder->frame: 1, 0 at the end of the data, -1 when the data
        cannot be decoded. */
    int nextFrame()
    {
        const auto& av = decoder->av;
        for (;;)
        {
            av.frame_unref (decoder->frame);
            const auto received = av.receive_frame (decoder->codec, decoder->frame);
            if (received == 0)
            {
                if (decoder->frame->nb_samples <= 0)
                    continue;
                frameStart = 0;
                frameRemaining = decoder->frame->nb_samples;
                return 1;
            }
            if (received == AVERROR_EOF)
                return 0;
            if (received != AVERROR (EAGAIN) || draining)
                return -1;

            // The decoder wants more: the next packet of our stream, or the end.
            const auto read = av.read_frame (decoder->format, decoder->packet);
            if (read == AVERROR_EOF)
            {
                draining = true;
                if (av.send_packet (decoder->codec, nullptr) < 0)
                    return -1;
                continue;
            }
            if (read < 0)
                return -1;

            const auto ours = decoder->packet->stream_index == decoder->streamIndex;
            const auto sent = ours ? av.send_packet (decoder->codec, decoder->packet) : 0;
            av.packet_unref (decoder->packet);
            if (sent < 0)
                return -1;
        }
    }

    std::unique_ptr<Decoder> decoder;
    int frameStart = 0, frameRemaining = 0;
    bool draining = false, ended = false;
};
} // namespace

PluginWindowsMediaAudioFormat::PluginWindowsMediaAudioFormat() : juce::AudioFormat (windowsMediaFormatName, ".wma .asf") {}
PluginWindowsMediaAudioFormat::~PluginWindowsMediaAudioFormat() = default;

bool PluginWindowsMediaAudioFormat::isAvailable()
{
    return AvLibraries::get() != nullptr;
}

juce::Array<int> PluginWindowsMediaAudioFormat::getPossibleSampleRates() { return { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000 }; }
juce::Array<int> PluginWindowsMediaAudioFormat::getPossibleBitDepths() { return { 32 }; }

juce::AudioFormatReader* PluginWindowsMediaAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    if (const auto* av = AvLibraries::get())
    {
        // Before the demuxer reads ahead on the stream.
        const auto truncated = isKnownTruncated (*sourceStream);
        auto decoder = std::make_unique<Decoder> (*av);
        if (decoder->open (*sourceStream))
            return new WindowsMediaReader (sourceStream, std::move (decoder), truncated);
    }

    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}

juce::AudioFormatWriter* PluginWindowsMediaAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                                         const juce::StringPairArray&, int)
{
    return nullptr;
}
