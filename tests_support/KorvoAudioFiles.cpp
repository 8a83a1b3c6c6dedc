/*
 * Builds the audio files used by the decoder tests: some through JUCE's writers, some by running
 * lame, opusenc or ffmpeg on a temporary 16-bit WAV, and some assembled byte by byte so that
 * header fields can announce sizes that differ from the data. Other helpers alter finished files
 * in memory: they rewrite MP3 frame headers, insert junk between frames, and overwrite the
 * declared length of FLAC and Ogg streams, recomputing the Ogg page checksum. writeSeeds writes
 * the fixed seed set into one folder, deriving some files from ones it wrote earlier.
 */
#include "KorvoAudioFiles.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    // Writes the low `bytes` bytes of value, least significant first; for example 0x1234 with 2
    // gives 34 12.
    void appendLittleEndian (juce::MemoryBlock& block, uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
        {
            const auto byte = (uint8_t) (value >> (8 * i));
            block.append (&byte, 1);
        }
    }

    // The same bytes in the opposite order, most significant first.
    void appendBigEndian (juce::MemoryBlock& block, uint64_t value, int bytes)
    {
        for (int i = bytes; --i >= 0;)
        {
            const auto byte = (uint8_t) (value >> (8 * i));
            block.append (&byte, 1);
        }
    }

    /** The 80-bit extended float of an AIFF sample rate. */
    void appendExtended (juce::MemoryBlock& block, double value)
    {
        // Zero, negative and NaN rates all fail this test and write ten zero bytes.
        if (! (value > 0.0))
        {
            appendBigEndian (block, 0, 2);
            appendBigEndian (block, 0, 8);
            return;
        }
        int exponent = 0;
        const auto fraction = std::frexp (value, &exponent);   // value = fraction * 2^exponent, fraction in [0.5, 1)
        // The format stores 1.f x 2^(e - 16383) with an explicit leading bit, and fraction x
        // 2^exponent equals (2 x fraction) x 2^(exponent - 1); 44100 is 0.6729... x 2^16, so the
        // exponent word is 16398.
        appendBigEndian (block, (uint64_t) (16383 + exponent - 1), 2);
        // fraction x 2^64 lies in [2^63, 2^64), so it fits the 64-bit mantissa with its top bit
        // set.
        appendBigEndian (block, (uint64_t) std::ldexp (fraction, 64), 8);
    }

    /** A ramp that stays inside the sample range, different per channel. */
    int64_t rampValue (int channel, int frame, int bits)
    {
        // The modulo gives 0 to 100, so the value runs from -50 to 50 steps of 2^(bits - 8); for
        // 16 bits that is at most +-12800, and frame 1 of channel 0 gives (7 - 50) x 256 = -11008.
        return (int64_t) (((frame * 7 + channel * 13) % 101) - 50) * (int64_t { 1 } << (bits - 8));
    }

    juce::File siblingFile (const juce::File& file, const char* suffix)
    {
        // For a.mp3 and "-source.wav" this gives a-source.wav in the same folder.
        return file.getSiblingFile (file.getFileNameWithoutExtension() + suffix);
    }

    bool writeTestWav (const juce::File& wav, double rate, int channels, int length)
    {
        juce::WavAudioFormat format;
        return KorvoAudioFiles::write (format, wav, KorvoAudioFiles::testSignal (channels, rate, length), rate, 16);
    }

    uint32_t oggCrc (const uint8_t* data, size_t size)
    {
        uint32_t crc = 0;
        for (size_t i = 0; i < size; ++i)
        {
            crc ^= (uint32_t) data[i] << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
        return crc;
    }
} // namespace

juce::AudioBuffer<float> KorvoAudioFiles::testSignal (int channels, double rate, int length)
{
    juce::AudioBuffer<float> buffer (channels, length);
    // Clicks a quarter second apart, 11025 frames at 44100 Hz; the max keeps the modulo below
    // defined for rates under 4.
    const auto clickSpacing = std::max (1, (int) (rate / 4.0));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const auto tone = c == 0 ? 0.5 * std::sin (twoPi * 1000.0 * i / rate) : 0.25 * std::sin (twoPi * 1500.0 * i / rate);
            // Eight frames of 0.3 at each multiple of the spacing except frame 0, so channel 0 can
            // peak at 0.8.
            const auto click = i % clickSpacing < 8 && i >= clickSpacing ? 0.3 : 0.0;
            buffer.setSample (c, i, (float) (tone + click));
        }
    return buffer;
}

bool KorvoAudioFiles::write (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& buffer,
                             double rate, int bits, int quality)
{
    // Deleted first because JUCE's file output stream writes after any existing content.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(),
                                                                             bits, {}, quality));
    if (writer == nullptr)
        return false;
    // Once the writer exists it owns the stream; releasing it here keeps the unique_ptr from
    // deleting it a second time, while on failure above the unique_ptr still deletes it.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

bool KorvoAudioFiles::run (const juce::StringArray& command)
{
    juce::ChildProcess child;
    // False when the process cannot start, is still running after 60 seconds, or exits non-zero.
    return child.start (command, 0) && child.waitForProcessToFinish (60000) && child.getExitCode() == 0;
}

bool KorvoAudioFiles::encodeMp3 (const juce::File& mp3, const juce::StringArray& lameOptions, double rate, int channels, int length)
{
    const auto wav = siblingFile (mp3, "-source.wav");
    if (! writeTestWav (wav, rate, channels, length))
        return false;
    juce::StringArray command { "lame", "--quiet" };
    command.addArray (lameOptions);
    command.add (wav.getFullPathName());
    command.add (mp3.getFullPathName());
    // The output must also exist, since a zero exit code alone does not prove it was written; the
    // temporary WAV is removed either way.
    const auto encoded = run (command) && mp3.existsAsFile();
    wav.deleteFile();
    return encoded;
}

bool KorvoAudioFiles::encodeOpus (const juce::File& opus, double rate, int channels, int length)
{
    const auto wav = siblingFile (opus, "-source.wav");
    if (! writeTestWav (wav, rate, channels, length))
        return false;
    const auto encoded = run ({ "opusenc", "--quiet", "--bitrate", "96", wav.getFullPathName(), opus.getFullPathName() }) && opus.existsAsFile();
    wav.deleteFile();
    return encoded;
}

bool KorvoAudioFiles::encodeWma (const juce::File& wma, const char* codec, double rate, int channels, int length)
{
    const auto wav = siblingFile (wma, "-source.wav");
    if (! writeTestWav (wav, rate, channels, length))
        return false;
    const auto encoded = run ({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.getFullPathName(),
                                "-c:a", codec, "-b:a", "128k", wma.getFullPathName() })
                         && wma.existsAsFile();
    wav.deleteFile();
    return encoded;
}

// Runs a decoder that writes the WAV file wav, reads that file into decoded and removes it.
static bool decodeThroughWav (const juce::StringArray& command, const juce::File& wav, juce::AudioBuffer<float>& decoded)
{
    // Removing a stale file first keeps a decoder that exits 0 without writing from passing off an
    // old result.
    wav.deleteFile();
    if (! KorvoAudioFiles::run (command))
        return false;

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    if (reader == nullptr)
        return false;
    // The buffer takes the file's full channel count and length before reading.
    decoded.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    const auto read = reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true);
    // Closes the file before it is deleted.
    reader.reset();
    wav.deleteFile();
    return read;
}

bool KorvoAudioFiles::decodeWithFfmpeg (const juce::File& file, juce::AudioBuffer<float>& decoded)
{
    // 32-bit float output, so the decoded samples are not requantised.
    const auto wav = siblingFile (file, "-ffmpeg.wav");
    return decodeThroughWav ({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", file.getFullPathName(),
                               "-c:a", "pcm_f32le", wav.getFullPathName() },
                             wav, decoded);
}

bool KorvoAudioFiles::decodeWithLame (const juce::File& mp3, juce::AudioBuffer<float>& decoded)
{
    const auto wav = siblingFile (mp3, "-lame.wav");
    return decodeThroughWav ({ "lame", "--quiet", "--decode", mp3.getFullPathName(), wav.getFullPathName() }, wav, decoded);
}

//==============================================================================
std::vector<KorvoAudioFiles::Frame> KorvoAudioFiles::mp3Frames (const juce::MemoryBlock& file)
{
    // Indexed by the top four bits of header byte 2; row 0 serves MPEG-1 and row 1 MPEG-2 and 2.5,
    // and the 0 entries make the loop stop.
    static const int bitrates[2][16] = { { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 },
                                         { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 } };
    static const int rates[3][3] = { { 44100, 48000, 32000 }, { 22050, 24000, 16000 }, { 11025, 12000, 8000 } };

    const auto* d = static_cast<const uint8_t*> (file.getData());
    const auto size = file.getSize();
    size_t p = 0;
    // An ID3v2 tag's size is stored in bytes 6 to 9 at 7 bits each, plus the 10-byte header and 10
    // more when the footer flag is set; size bytes 00 00 02 01 put the first frame at 10 + 257 =
    // 267.
    if (size >= 10 && std::memcmp (d, "ID3", 3) == 0)
        p = 10 + (size_t) ((d[6] << 21) | (d[7] << 14) | (d[8] << 7) | d[9]) + ((d[5] & 0x10) != 0 ? 10 : 0);

    std::vector<Frame> frames;
    // Stops at the first position without a frame sync, so frames that follow junk or a trailing
    // tag are not listed.
    while (p + 4 <= size && d[p] == 0xff && (d[p + 1] & 0xe0) == 0xe0)
    {
        const auto version = (d[p + 1] >> 3) & 3;   // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        const auto kind = version == 3 ? 0 : version == 2 ? 1 : version == 0 ? 2 : -1;
        const auto bitrate = kind < 0 ? 0 : bitrates[kind == 0 ? 0 : 1][d[p + 2] >> 4];
        const auto rateIndex = (d[p + 2] >> 2) & 3;
        // Also stops on the reserved version, a zero bitrate, the reserved rate index, or a layer
        // field other than 01.
        if (kind < 0 || bitrate == 0 || rateIndex == 3 || ((d[p + 1] >> 1) & 3) != 1)
            break;
        // 144000 x kbps / rate bytes for MPEG-1 and 72000 for the others, plus the padding bit; 32
        // kbps at 44100 Hz gives 104 bytes, or 105 when padded.
        const auto frameSize = (size_t) ((kind == 0 ? 144000 : 72000) * bitrate / rates[kind][rateIndex] + ((d[p + 2] >> 1) & 1));
        frames.push_back ({ p, frameSize });
        p += frameSize;
    }
    return frames;
}

void KorvoAudioFiles::setIntensityStereo (juce::MemoryBlock& file)
{
    const auto frames = mp3Frames (file);
    auto* d = static_cast<uint8_t*> (file.getData());
    // The first frame keeps its original header.
    for (size_t i = 1; i < frames.size(); ++i)
    {
        auto& mode = d[frames[i].offset + 3];
        // The top nibble of byte 3 holds the channel mode (bits 7-6) and the mode extension (bits
        // 5-4); 0x70 sets them to 01 and 11 and keeps the low nibble.
        mode = (uint8_t) ((mode & 0x0f) | 0x70);   // joint stereo, intensity and mid/side
    }
}

juce::MemoryBlock KorvoAudioFiles::withJunkBetweenFrames (const juce::MemoryBlock& file)
{
    const auto frames = mp3Frames (file);
    if (frames.empty())
        return file;

    const auto* d = static_cast<const uint8_t*> (file.getData());
    // Whatever precedes the first frame, such as an ID3 tag, is copied unchanged.
    juce::MemoryBlock result (d, frames.front().offset);
    for (size_t i = 0; i < frames.size(); ++i)
    {
        result.append (d + frames[i].offset, frames[i].size);
        // After every tenth frame, 40 bytes of (j x 29 + 3) & 0x7f; none of them can be 0xff, so
        // the junk never looks like a frame sync.
        if (i % 10 == 9)
            for (int j = 0; j < 40; ++j)
                appendLittleEndian (result, (uint64_t) (j * 29 + 3) & 0x7f, 1);
    }
    // Bytes after the last frame are kept as well.
    const auto end = frames.back().offset + frames.back().size;
    result.append (d + end, file.getSize() - end);
    return result;
}

//==============================================================================
juce::MemoryBlock KorvoAudioFiles::wav (int channels, uint32_t rate, int bits, int frames, int64_t announcedFrames, bool extensible)
{
    const auto blockAlign = (uint64_t) channels * (uint64_t) (bits / 8);
    // A negative announcedFrames announces the real count; short.wav holds 50 stereo frames (200
    // bytes) but announces 5000 (20000 bytes). The value is capped at 32 bits.
    const auto announcedBytes = std::min<uint64_t> ((uint64_t) (announcedFrames < 0 ? frames : announcedFrames) * blockAlign, 0xffffffffu);

    juce::MemoryBlock file;
    // The extensible form adds 24 bytes: extension size, valid bits, channel mask and the 16-byte
    // subformat.
    const uint64_t formatBytes = extensible ? 40 : 16;
    file.append ("RIFF", 4);
    // "WAVE" (4) plus the format chunk's 8-byte header and body plus the data chunk's 8-byte
    // header gives 20 + formatBytes + data.
    appendLittleEndian (file, std::min<uint64_t> (20 + formatBytes + announcedBytes, 0xffffffffu), 4);
    file.append ("WAVEfmt ", 8);
    appendLittleEndian (file, formatBytes, 4);
    appendLittleEndian (file, extensible ? 0xfffe : 1, 2);
    appendLittleEndian (file, (uint64_t) channels, 2);
    appendLittleEndian (file, rate, 4);
    appendLittleEndian (file, rate * blockAlign, 4);
    appendLittleEndian (file, blockAlign, 2);
    appendLittleEndian (file, (uint64_t) bits, 2);
    if (extensible)
    {
        appendLittleEndian (file, 22, 2);
        appendLittleEndian (file, (uint64_t) bits, 2);
        appendLittleEndian (file, 3, 4);   // front left and right
        file.append ("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);   // PCM
    }
    file.append ("data", 4);
    // The declared size need not match the frames written below.
    appendLittleEndian (file, announcedBytes, 4);

    // The samples go into a block of their final size at once: appended a byte at a time, each
    // append reallocates, which the sanitizers' allocator always does by copying.
    const auto header = file.getSize();
    const auto bytesPerSample = bits / 8;
    file.setSize (header + (size_t) frames * (size_t) blockAlign);
    auto* out = static_cast<uint8_t*> (file.getData()) + header;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            // 8-bit WAV samples are unsigned, hence the 128 offset; the rest are two's complement
            // in little-endian order, so -11008 is written as 00 d5.
            const auto value = (uint64_t) (rampValue (c, i, bits) + (bits == 8 ? 128 : 0));
            for (int b = 0; b < bytesPerSample; ++b)
                *out++ = (uint8_t) (value >> (8 * b));
        }
    return file;
}

juce::MemoryBlock KorvoAudioFiles::chunk (const char* id, const juce::MemoryBlock& body, bool bigEndian, int64_t announcedSize)
{
    juce::MemoryBlock result;
    result.append (id, 4);
    // A non-negative announcedSize is written in place of the body's real size.
    const auto size = (uint64_t) (announcedSize < 0 ? (int64_t) body.getSize() : announcedSize);
    if (bigEndian)
        appendBigEndian (result, size, 4);
    else
        appendLittleEndian (result, size, 4);
    result.append (body.getData(), body.getSize());
    // An odd body gets a pad byte that the size field does not count, as RIFF and IFF chunks
    // require.
    if ((body.getSize() & 1) != 0)
        appendLittleEndian (result, 0, 1);
    return result;
}

juce::MemoryBlock KorvoAudioFiles::aiff (int channels, double rate, int frames, const juce::MemoryBlock& chunksBefore)
{
    juce::MemoryBlock description;
    appendBigEndian (description, (uint64_t) channels, 2);
    appendBigEndian (description, (uint64_t) frames, 4);
    appendBigEndian (description, 16, 2);
    appendExtended (description, rate);

    juce::MemoryBlock sound;
    // The SSND chunk's offset and block size fields, both zero, precede the samples.
    appendBigEndian (sound, 0, 8);
    sound.setSize (8 + (size_t) frames * (size_t) channels * 2);   // filled in place, as wav's samples
    auto* out = static_cast<uint8_t*> (sound.getData()) + 8;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const auto value = (uint16_t) rampValue (c, i, 16);
            *out++ = (uint8_t) (value >> 8);
            *out++ = (uint8_t) value;
        }

    juce::MemoryBlock body;
    body.append ("AIFF", 4);
    // The description is 18 bytes, an even size, so the chunk is exactly its 8-byte header plus
    // the body.
    body.append (chunk ("COMM", description, true).getData(), 8 + description.getSize());
    // Caller-supplied chunks sit between COMM and SSND.
    body.append (chunksBefore.getData(), chunksBefore.getSize());
    const auto soundChunk = chunk ("SSND", sound, true);
    body.append (soundChunk.getData(), soundChunk.getSize());
    return chunk ("FORM", body, true);
}

juce::MemoryBlock KorvoAudioFiles::wavWithChunks (int channels, uint32_t rate, int frames, const juce::MemoryBlock& chunksBefore)
{
    const auto plain = wav (channels, rate, 16, frames);
    const auto* d = static_cast<const char*> (plain.getData());
    // 12 bytes of RIFF header and "WAVE" plus the 24-byte format chunk.
    constexpr size_t headerEnd = 36;   // RIFF header and format chunk

    juce::MemoryBlock body;
    // Skips "RIFF" and its size, since chunk below writes a new size that includes the inserted
    // chunks.
    body.append (d + 8, headerEnd - 8);
    body.append (chunksBefore.getData(), chunksBefore.getSize());
    body.append (d + headerEnd, plain.getSize() - headerEnd);
    return chunk ("RIFF", body, false);
}

//==============================================================================
void KorvoAudioFiles::announceFlacLength (juce::MemoryBlock& flac, uint64_t samples)
{
    // "fLaC", the stream information block's header, then 13 bytes before the 36-bit count.
    auto* d = static_cast<uint8_t*> (flac.getData());
    // The 36-bit count ends at byte 25: 4 bytes of marker, 4 of block header, then 13 bytes to
    // byte 21.
    if (flac.getSize() < 26 || std::memcmp (d, "fLaC", 4) != 0)
        return;
    // The low nibble of byte 21 takes bits 32 to 35 and its high nibble is kept; 2^28 gives nibble
    // 0 and bytes 22 to 25 of 10 00 00 00.
    d[21] = (uint8_t) ((d[21] & 0xf0) | ((samples >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        d[22 + i] = (uint8_t) (samples >> (24 - 8 * i));
}

void KorvoAudioFiles::announceOggLength (juce::MemoryBlock& ogg, int64_t granule)
{
    auto* d = static_cast<uint8_t*> (ogg.getData());
    const auto size = ogg.getSize();
    if (size < 27)
        return;

    // The last page: the last capture pattern of stream structure version 0.
    auto p = size - 27 + 1;
    do
        --p;
    while (p > 0 && ! (std::memcmp (d + p, "OggS", 4) == 0 && d[p + 4] == 0));
    // Reached with p at 0 when no page matched, so the start is tested once more.
    if (std::memcmp (d + p, "OggS", 4) != 0)
        return;

    // The page size is the header, the segment table and the sum of its lacing values.
    const auto segments = (size_t) d[p + 26];
    auto pageSize = 27 + segments;
    for (size_t s = 0; s < segments && p + 27 + s < size; ++s)
        pageSize += d[p + 27 + s];
    // A truncated last page is left untouched.
    if (p + pageSize > size)
        return;

    // The granule position at bytes 6 to 13, little-endian.
    for (int i = 0; i < 8; ++i)
        d[p + 6 + (size_t) i] = (uint8_t) ((uint64_t) granule >> (8 * i));
    // The checksum field is zeroed before the page's CRC is computed over it.
    std::memset (d + p + 22, 0, 4);
    const auto crc = oggCrc (d + p, pageSize);
    for (int i = 0; i < 4; ++i)
        d[p + 22 + (size_t) i] = (uint8_t) (crc >> (8 * i));
}

//==============================================================================
void KorvoAudioFiles::writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    const auto save = [&] (const juce::String& name, const juce::MemoryBlock& bytes) { folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()); };
    const auto load = [] (const juce::File& file) { juce::MemoryBlock bytes; file.loadFileAsData (bytes); return bytes; };

    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiffFormat;
    juce::FlacAudioFormat flacFormat;
    juce::OggVorbisAudioFormat vorbisFormat;

    write (wavFormat, folder.getChildFile ("pcm16.wav"), testSignal (2, 44100.0, 200), 44100.0, 16);
    write (wavFormat, folder.getChildFile ("float.wav"), testSignal (1, 48000.0, 100), 48000.0, 32);
    write (wavFormat, folder.getChildFile ("extensible24.wav"), testSignal (3, 48000.0, 60), 48000.0, 24);
    save ("pcm8.wav", wav (1, 8000, 8, 300));
    // A LIST chunk with a 16-byte body is inserted between the format and data chunks.
    save ("chunks.wav", wavWithChunks (2, 44100, 100, chunk ("LIST", juce::MemoryBlock ("INFOINAM\x04\0\0\0name", 16), false)));
    save ("short.wav", wav (2, 44100, 16, 50, 5000));

    write (aiffFormat, folder.getChildFile ("pcm16.aiff"), testSignal (2, 44100.0, 200), 44100.0, 16);
    juce::MemoryBlock marker;
    appendBigEndian (marker, 1, 2);
    appendBigEndian (marker, 1, 2);
    appendBigEndian (marker, 10, 4);
    marker.append ("\x03" "cue", 4);
    // One marker with id 1 at frame 10, named by a counted string of 3 characters.
    save ("markers.aiff", aiff (1, 22050.0, 150, chunk ("MARK", marker, true)));

    write (flacFormat, folder.getChildFile ("pcm16.flac"), testSignal (2, 44100.0, 1500), 44100.0, 16);
    auto flac = load (folder.getChildFile ("pcm16.flac"));
    // Announces 2^28 samples for a stream that holds 1500.
    announceFlacLength (flac, 1u << 28);
    save ("announcing.flac", flac);

    write (vorbisFormat, folder.getChildFile ("tones.ogg"), testSignal (2, 44100.0, 2000), 44100.0, 16, 0);

    for (const auto& [name, options] : { std::pair<const char*, juce::StringArray> { "cbr.mp3", { "-b", "32" } },
                                         { "vbr-no-xing.mp3", { "-V", "9", "-t" } },
                                         { "mpeg2.mp3", { "--resample", "22.05", "-b", "16" } },
                                         { "mpeg25.mp3", { "--resample", "8", "-b", "8" } } })
        encodeMp3 (folder.getChildFile (name), options, 44100.0, 2, 4000);
    // Derived from cbr.mp3, so it depends on lame having written that file.
    auto intensity = load (folder.getChildFile ("cbr.mp3"));
    setIntensityStereo (intensity);
    save ("intensity.mp3", intensity);

    encodeOpus (folder.getChildFile ("tones.opus"), 48000.0, 2, 4800);

    encodeWma (folder.getChildFile ("v1.wma"), "wmav1", 22050.0, 1, 3000);
    encodeWma (folder.getChildFile ("v2.wma"), "wmav2", 44100.0, 2, 5000);
    const auto v2 = load (folder.getChildFile ("v2.wma"));
    // The first two thirds of v2.wma's bytes.
    save ("cut.wma", juce::MemoryBlock (v2.getData(), v2.getSize() * 2 / 3));
}
