/*
 * Tests how PluginAudioFileData loads samples from a reader. It pads to whole blocks, refuses
 * impossible shapes before allocating, keeps the samples already loaded when a read fails or is
 * cancelled, and gives the same samples as a decoding in order, both when reading ranges in
 * parallel and when reading uncompressed bytes directly. MadeUpReader supplies a signed ramp and
 * can fail from a chosen sample on. RangedReader decodes a ramp in ranges whose first samples
 * after a seek may be off. pcmFile builds WAV and AIFF bytes by hand, so the loader's own reading
 * can be compared bit for bit with JUCE's decoding of the same bytes.
 */
#include "audiofile/PluginAudioFileData.h"
#include "audiofile/PluginAudioFormatReader.h"

#include <gtest/gtest.h>

#include "KorvoAudioFiles.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace
{
    /** A reader that makes its samples up: a ramp, or a failure from failAt on. */
    struct MadeUpReader : juce::AudioFormatReader
    {
        // The base gets no stream, so nothing is ever read from one. Every field the loader looks
        // at is set here, and 32-bit floating-point data tells readers to treat the int
        // destinations as floats.
        MadeUpReader (int channels, juce::int64 length, double rate) : juce::AudioFormatReader (nullptr, "Made up")
        {
            numChannels = (unsigned int) channels;
            lengthInSamples = length;
            sampleRate = rate;
            bitsPerSample = 32;
            usesFloatingPointData = true;
        }

        // The call fails as a whole when its end passes failAt. With failAt 50000, a read of 512
        // from 49800 ends at 50312 and fails, while one ending at 50000 succeeds. Channel 0 reads
        // sample i as i + 1 and every other channel as -(i + 1), so sample 0 is 1.0 and -1.0. Null
        // destination channels are skipped.
        bool readSamples (int* const* dest, int destChannels, int offset, juce::int64 start, int count) override
        {
            if (start + count > failAt)
                return false;
            for (int c = 0; c < destChannels; ++c)
                if (dest[c] != nullptr)
                    for (int i = 0; i < count; ++i)
                        reinterpret_cast<float*> (dest[c])[offset + i] = (float) (start + i + 1) * (c == 0 ? 1.0f : -1.0f);
            return true;
        }

        // The largest int64 means the reader never fails unless a test lowers this value.
        juce::int64 failAt = std::numeric_limits<juce::int64>::max();
    };

    /** A ramp (sample i reads i + 1) that decodes in ranges of its own readers, whose first
        samples after a seek are off unless its starts are exact, as a decoder whose state takes
        a while to settle. */
    struct RangedReader : PluginAudioFormatReader
    {
        // 300000 samples at 48 kHz, enough for the loader to split the file into several ranges.
        static constexpr juce::int64 length = 300000;

        // The announced length and the true length are the same, so nothing is cut or extended.
        // The stream passes to PluginAudioFormatReader.
        RangedReader (juce::InputStream* stream, bool exactStarts) : PluginAudioFormatReader (stream, "Ranged"), exact (exactStarts)
        {
            numChannels = 1;
            sampleRate = 48000.0;
            lengthInSamples = announcedLength = length;
        }

        // Returning true sends PluginAudioFileData down the parallel path, which asks
        // createReaderOf for a reader per range.
        bool decodesInRanges() const noexcept override { return true; }
        // The 8 off samples that an inexact seek produces fall within these 16.
        int getRangeCheckLength() const noexcept override { return 16; }

    protected:
        // Each range's reader behaves like this one, exact or not, so every range starts the same
        // way.
        std::unique_ptr<PluginAudioFormatReader> createReaderOf (std::unique_ptr<juce::InputStream> stream) const override
        {
            return std::make_unique<RangedReader> (stream.release(), exact);
        }

        // Writes up to count ramp samples from next and stops at length, so the call returns 0 at
        // the end. After an inexact seekTo (1000), samples 1000 to 1007 read 1001.5 to 1008.5, and
        // sample 1008 reads 1009 again.
        int decode (float* const* dest, int count) override
        {
            const auto n = (int) std::min<juce::int64> (count, length - next);
            for (int i = 0; i < n; ++i, ++next)
                dest[0][i] = (float) (next + 1) + (unsettled-- > 0 ? 0.5f : 0.0f);
            return n;
        }

        // Only a seek makes samples off. Decoding from the start with no seek begins with
        // unsettled at 0, so a read in order is always exact.
        bool seekTo (int64_t sample) override
        {
            next = sample;
            unsettled = exact ? 0 : 8;
            return true;
        }

    private:
        const bool exact;
        juce::int64 next = 0;
        int unsettled = 0;
    };
} // namespace

// A file decoded in ranges on several threads reads as a decoding in order would: where a
// range's first samples differ from what the range before it decodes there, the ranges do not
// fit and the file decodes in order instead.
TEST (PluginAudioFileData, RangesThatDoNotFitTogetherAreDecodedInOrder)
{
    // decode never reads these bytes; they only give each reader a stream to own.
    const juce::MemoryBlock bytes (40000, true);
    // Both cases must give the same ramp. With exact starts the ranges fit. Without them, the
    // half-sample error must be caught and the file decoded in order, where no seek takes place.
    for (const auto exact : { true, false })
    {
        SCOPED_TRACE (exact ? "exact starts" : "starts that take a while to settle");
        RangedReader reader (new juce::MemoryInputStream (bytes, false), exact);
        PluginAudioFileData data;
        // A null progress callback is accepted. An empty string means success.
        ASSERT_EQ (data.readSamples (reader, 512, nullptr), "");
        ASSERT_EQ (data.length, RangedReader::length);
        // A single sample off by 0.5 anywhere fails the test.
        for (int i = 0; i < (int) RangedReader::length; ++i)
            ASSERT_EQ (data.samples.getSample (0, i), (float) (i + 1)) << "sample " << i;
    }
}

TEST (PluginAudioFileData, ReadingPadsToWholeBlocksWithSilence)
{
    // The padded length is the length rounded up to a multiple of the block. 1000 with blocks of
    // 512 gives 1024, 1024 stays 1024, 1 with 2048 gives 2048, and 4097 with 4096 gives 8192.
    const struct { juce::int64 length; int block; int padded; } cases[] = {
        { 1000, 512, 1024 }, { 1024, 512, 1024 }, { 1, 2048, 2048 }, { 4097, 4096, 8192 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "length " << c.length << ", block " << c.block);
        MadeUpReader reader (2, c.length, 48000.0);
        PluginAudioFileData data;
        std::vector<double> progress;

        ASSERT_EQ (data.readSamples (reader, c.block, [&] (double f) { progress.push_back (f); return true; }), "");
        ASSERT_EQ (data.samples.getNumSamples(), c.padded);
        ASSERT_EQ (data.samples.getNumChannels(), 2);
        EXPECT_EQ (data.samples.getSample (0, 0), 1.0f);
        // The last real sample on channel 1 is the negated length, so the padding starts right
        // after it.
        EXPECT_EQ (data.samples.getSample (1, (int) c.length - 1), -(float) c.length);
        for (int i = (int) c.length; i < c.padded; ++i)
            ASSERT_EQ (data.samples.getSample (0, i), 0.0f) << "sample " << i;
        // Progress is reported once per block: 1000 samples in blocks of 512 give 2 calls, the
        // first at 0.0.
        EXPECT_EQ (progress.size(), (size_t) ((c.length + c.block - 1) / c.block));
        EXPECT_EQ (progress.front(), 0.0);
    }
}

TEST (PluginAudioFileData, FailedReadsLeaveTheLoadedSamplesAlone)
{
    // 2'147'483'136 is 2^31 - 512, the largest multiple of 512 below 2^31, so one sample more
    // cannot be padded to whole blocks. 64 channels of 10^9 floats would take 256 GB. A failAt of
    // -1 means no failure. cancel stops the read at the fourth progress call.
    const struct { const char* name; int channels; juce::int64 length; int block; juce::int64 failAt; bool cancel; const char* error; } cases[] = {
        // 2^31 and more samples per channel do not fit one buffer: refused, never wrapped.
        { "longer than 2^31", 1, 3'000'000'000, 512, -1, false, "too long" },
        { "just too long for whole blocks", 1, 2'147'483'136 + 1, 512, -1, false, "too long" },
        { "larger than the memory", 64, 1'000'000'000, 512, -1, false, "Not enough memory" },
        { "read error", 2, 100'000, 512, 50'000, false, "Failed to read" },
        { "cancelled", 2, 100'000, 512, -1, true, PluginAudioFileData::CANCELLED },
        { "no block size", 2, 100, 0, -1, false, "block size" },
        { "negative length", 2, -5, 512, -1, false, "negative" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginAudioFileData data;
        // A 1 × 7 buffer with one marked sample stands in for a file loaded earlier. Every failure
        // below must leave it as it is.
        data.samples.setSize (1, 7);
        data.samples.setSample (0, 3, 0.25f);

        MadeUpReader reader (c.channels, c.length, 44100.0);
        if (c.failAt >= 0)
            reader.failAt = c.failAt;
        int calls = 0;
        // When cancelling, the callback returns true three times and false on the fourth call.
        const auto error = data.readSamples (reader, c.block, [&] (double) { return ! (c.cancel && ++calls > 3); });

        EXPECT_TRUE (error.contains (c.error)) << error;
        EXPECT_EQ (data.samples.getNumSamples(), 7);
        EXPECT_EQ (data.samples.getSample (0, 3), 0.25f);
    }

    // This is the same limit as the "just too long" case: the largest length whose padding to 512
    // stays below 2^31.
    EXPECT_EQ (PluginAudioFileData::maxLengthFor (512), 2'147'483'136);
}

TEST (PluginAudioFileData, ReaderChecksNameWhatIsWrong)
{
    // Accepted are 1 to 64 channels and 8000 to 768000 Hz, both ends included. A length of 0, a
    // rate of 0 or an infinite rate is refused. A fractional rate appears in the message with
    // three decimals.
    const struct { const char* name; int channels; juce::int64 length; double rate; const char* error; } cases[] = {
        { "fine", 2, 100, 44100.0, "" },
        { "64 channels", 64, 100, 44100.0, "" },
        { "8 kHz", 1, 100, 8000.0, "" },
        { "768 kHz", 1, 100, 768000.0, "" },
        { "no samples", 2, 0, 44100.0, "no audio samples" },
        { "no channels", 0, 100, 44100.0, "no audio channels" },
        { "65 channels", 65, 100, 44100.0, "The file has 65 channels; at most 64 are supported." },
        { "zero rate", 2, 100, 0.0, "no valid sample rate" },
        { "infinite rate", 2, 100, std::numeric_limits<double>::infinity(), "no valid sample rate" },
        { "7999 Hz", 2, 100, 7999.0, "sample rate of 7999 Hz is not supported (8000 to 768000 Hz)" },
        { "fractional", 2, 100, 7999.5, "sample rate of 7999.500 Hz" },
        { "800 kHz", 2, 100, 800000.0, "sample rate of 800000 Hz is not supported" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MadeUpReader reader (c.channels, c.length, c.rate);
        const auto error = PluginAudioFileData::checkReader (reader);
        // An empty expected error means the reader must pass.
        if (*c.error == 0)
            EXPECT_EQ (error, "");
        else
            EXPECT_TRUE (error.contains (c.error)) << error;
    }
}

// The header alone decides: a reader must be created (the ASSERT_NE below), and checkReader must
// refuse it without any sample being read.
TEST (PluginAudioFileData, TinyFilesOfAbsurdShapesAreRefusedBeforeReading)
{
    // What such files cost before: 1,024 channels in 32 KB took 31 s and 1.5 GB, 1 Hz 50 s.
    const struct { const char* name; juce::MemoryBlock file; const char* error; } cases[] = {
        { "1024 channels in 32 KB", KorvoAudioFiles::wav (1024, 48000, 16, 16), "The file has 1024 channels; at most 64 are supported." },
        { "1283 channels, extensible", KorvoAudioFiles::wav (1283, 48000, 16, 2, -1, true), "The file has 1283 channels" },
        { "1 Hz", KorvoAudioFiles::wav (1, 1, 16, 16000), "sample rate of 1 Hz is not supported" },
        { "3 Hz in 84 bytes", KorvoAudioFiles::wav (1, 3, 16, 20), "sample rate of 3 Hz is not supported" },
        { "AIFF at 4 Hz", KorvoAudioFiles::aiff (1, 4.0, 100), "sample rate of 4 Hz is not supported" },
        { "AIFF with 100 channels", KorvoAudioFiles::aiff (100, 44100.0, 10), "The file has 100 channels" },
    };

    juce::AudioFormatManager manager;
    PluginAudioFileData::registerFormats (manager);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // With false the stream uses c.file's bytes without copying them, and c.file outlives the
        // reader in each iteration.
        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (std::make_unique<juce::MemoryInputStream> (c.file, false)));
        ASSERT_NE (reader, nullptr);
        EXPECT_TRUE (PluginAudioFileData::checkReader (*reader).contains (c.error)) << PluginAudioFileData::checkReader (*reader);
    }
}

namespace
{
    // Writes the low bytes of value, the most significant first when bigEndian. For example, 48000
    // in 4 little-endian bytes gives 80 BB 00 00.
    void appendInteger (juce::MemoryBlock& block, uint64_t value, int bytes, bool bigEndian)
    {
        for (int i = 0; i < bytes; ++i)
        {
            const auto byte = (uint8_t) (value >> (8 * (bigEndian ? bytes - 1 - i : i)));
            block.append (&byte, 1);
        }
    }

    /** Random sample bytes: every bit pattern the sample kinds can hold, floats included. */
    juce::MemoryBlock randomBytes (size_t size, uint32_t seed)
    {
        juce::MemoryBlock bytes (size);
        auto* data = static_cast<uint8_t*> (bytes.getData());
        for (size_t i = 0; i < size; ++i)
        {
            // A linear congruential step modulo 2^32. Only the top byte is kept, because the low
            // bits of such a generator repeat after short periods. The same seed always gives the
            // same bytes.
            seed = seed * 1664525u + 1013904223u;
            data[i] = (uint8_t) (seed >> 24);
        }
        return bytes;
    }

    /** An uncompressed file of 48 kHz random samples: WAV (tag 1 or 3), AIFF, or AIFC with the
        compression type given ("sowt", "fl32", "NONE"). */
    juce::MemoryBlock pcmFile (const char* kind, int channels, int bits, int frames, const char* compression = nullptr)
    {
        // The seed depends on channels and bits, so each case gets its own data while reruns
        // repeat it. The size is frames times bytes per frame.
        const auto data = randomBytes ((size_t) frames * (size_t) (channels * bits / 8), (uint32_t) (channels * 131 + bits));
        juce::MemoryBlock file;
        if (std::strcmp (kind, "WAV") == 0 || std::strcmp (kind, "WAV float") == 0)
        {
            file.append ("RIFF", 4);
            // 36 counts "WAVE", the 8-byte header and 16-byte body of the fmt chunk, and the
            // 8-byte data header.
            appendInteger (file, 36 + data.getSize(), 4, false);
            file.append ("WAVEfmt ", 8);
            appendInteger (file, 16, 4, false);
            // Format tag 3 is IEEE float and 1 is integer PCM.
            appendInteger (file, std::strcmp (kind, "WAV float") == 0 ? 3 : 1, 2, false);
            appendInteger (file, (uint64_t) channels, 2, false);
            appendInteger (file, 48000, 4, false);
            // The byte rate is 48000 times the block align, channels × bits / 8. For 2 channels of
            // 16 bits that is 192000.
            appendInteger (file, (uint64_t) (48000 * channels * bits / 8), 4, false);
            appendInteger (file, (uint64_t) (channels * bits / 8), 2, false);
            appendInteger (file, (uint64_t) bits, 2, false);
            file.append ("data", 4);
            appendInteger (file, data.getSize(), 4, false);
        }
        else
        {
            const auto aifc = compression != nullptr;
            const auto commSize = aifc ? 24 : 18;   // AIFC: the compression type and an empty name
            file.append ("FORM", 4);
            // The 16 is the SSND header of 8 plus its offset and block size of 4 each, and the
            // data comes on top.
            appendInteger (file, (uint64_t) (4 + 8 + commSize + 16) + data.getSize(), 4, true);
            file.append (aifc ? "AIFC" : "AIFF", 4);
            file.append ("COMM", 4);
            appendInteger (file, (uint64_t) commSize, 4, true);
            appendInteger (file, (uint64_t) channels, 2, true);
            appendInteger (file, (uint64_t) frames, 4, true);
            appendInteger (file, (uint64_t) bits, 2, true);
            file.append ("\x40\x0e\xbb\x80\0\0\0\0\0\0", 10);   // 48000 as an 80-bit float
            if (aifc)
                file.append (std::string (compression).append (2, '\0').data(), 6);
            file.append ("SSND", 4);
            appendInteger (file, 8 + data.getSize(), 4, true);
            // The offset and the block size are both zero, written as one 8-byte value.
            appendInteger (file, 0, 8, true);
        }
        file.append (data.getData(), data.getSize());
        return file;
    }
} // namespace

// Uncompressed files are read straight from their bytes on several threads: every sample must be
// what the format's decoder gives, bit for bit, whether the file is on disk or in memory.
TEST (PluginAudioFileData, UncompressedSamplesReadAsTheirDecoderGivesThem)
{
    // Covers integer samples of 8 to 32 bits, IEEE float WAV, little-endian "sowt" AIFC and float
    // "fl32" AIFC. Odd frame counts leave a partial block.
    const struct { const char* kind; int channels, bits, frames; const char* compression; } cases[] = {
        { "WAV", 1, 8, 1001, nullptr },   { "WAV", 2, 16, 1000, nullptr }, { "WAV", 3, 24, 999, nullptr },
        { "WAV", 6, 32, 1000, nullptr },  { "WAV float", 2, 32, 777, nullptr },
        { "AIFF", 1, 8, 1000, nullptr },  { "AIFF", 2, 16, 1000, nullptr }, { "AIFF", 5, 24, 1003, nullptr },
        { "AIFF", 2, 32, 1000, nullptr }, { "AIFF", 2, 16, 1000, "sowt" },  { "AIFF", 3, 32, 1000, "fl32" },
        // Several pieces for the threads, the last one short.
        { "WAV", 2, 16, 1'300'001, nullptr },
    };

    juce::AudioFormatManager manager;
    PluginAudioFileData::registerFormats (manager);
    const auto folder = juce::File::createTempFile ("korvo-pcm");
    folder.createDirectory();
    // The guard removes the folder even when an ASSERT returns early.
    const juce::ScopeGuard removeFolder { [&] { folder.deleteRecursively(); } };

    for (const auto& c : cases)
    {
        const auto bytes = pcmFile (c.kind, c.channels, c.bits, c.frames, c.compression);
        const auto file = folder.getChildFile (std::strncmp (c.kind, "WAV", 3) == 0 ? "samples.wav" : "samples.aiff");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto readerOf = [&] (bool onDisk)
        {
            return std::unique_ptr<juce::AudioFormatReader> (onDisk ? manager.createReaderFor (file)
                                                                    : manager.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, false)));
        };

        // The decoder's samples, in order from the start.
        const auto decoding = readerOf (false);
        ASSERT_NE (decoding, nullptr);
        juce::AudioBuffer<float> expected (c.channels, c.frames);
        ASSERT_TRUE (decoding->read (expected.getArrayOfWritePointers(), c.channels, 0, c.frames));

        for (const auto onDisk : { true, false })
        {
            SCOPED_TRACE (testing::Message() << c.kind << " " << (c.compression != nullptr ? c.compression : "") << ", " << c.channels
                                             << " channels, " << c.bits << " bits, " << c.frames << " frames, " << (onDisk ? "file" : "memory"));
            const auto reader = readerOf (onDisk);
            ASSERT_NE (reader, nullptr);
            PluginAudioFileData data;
            // Blocks of 512 pad the buffer, which is why the samples past c.frames are checked to
            // be zero.
            ASSERT_EQ (data.readSamples (*reader, 512, [] (double) { return true; }), "");
            ASSERT_EQ (data.length, c.frames);
            for (int ch = 0; ch < c.channels; ++ch)
            {
                // memcmp compares bits. The random float data holds NaN patterns, which a float
                // comparison would never find equal.
                EXPECT_EQ (std::memcmp (data.samples.getReadPointer (ch), expected.getReadPointer (ch), (size_t) c.frames * sizeof (float)), 0)
                    << "channel " << ch;
                for (int i = c.frames; i < data.samples.getNumSamples(); ++i)
                    ASSERT_EQ (data.samples.getSample (ch, i), 0.0f);
            }
        }
    }
}

// A file that shrinks after its reader was made, and a cancelled read: a clear error, and the
// samples already loaded stay.
TEST (PluginAudioFileData, FailedOrCancelledParallelReadsKeepTheLoadedSamples)
{
    juce::AudioFormatManager manager;
    PluginAudioFileData::registerFormats (manager);
    const auto file = juce::File::createTempFile (".wav");
    const juce::ScopeGuard removeFile { [&] { file.deleteFile(); } };
    // Two million stereo 16-bit frames, about 8 MB, so the parallel path has work to split.
    const auto bytes = pcmFile ("WAV", 2, 16, 2'000'000);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    PluginAudioFileData data;
    // The earlier load is a 100-sample ramp. Its last sample, 100.0, is what expectPreviousKept
    // looks for.
    MadeUpReader previous (1, 100, 48000.0);
    ASSERT_EQ (data.readSamples (previous, 512, nullptr), "");

    const auto expectPreviousKept = [&]
    {
        EXPECT_EQ (data.length, 100);
        ASSERT_EQ (data.samples.getNumChannels(), 1);
        EXPECT_EQ (data.samples.getSample (0, 99), 100.0f);
    };

    {
        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        // The callback refuses at its first call, so the read is cancelled before it completes.
        EXPECT_EQ (data.readSamples (*reader, 512, [] (double) { return false; }), PluginAudioFileData::CANCELLED);
        expectPreviousKept();
    }
    {
        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        // The file is cut after the reader was made, so its header still announces the full length
        // and the read runs past the end. The second readSamples in the message only runs if the
        // expectation fails.
        ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), (off_t) bytes.getSize() / 2), 0);
        EXPECT_TRUE (data.readSamples (*reader, 512, nullptr).contains ("damaged")) << data.readSamples (*reader, 512, nullptr);
        expectPreviousKept();
    }
}
