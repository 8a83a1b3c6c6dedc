#include "audiofile/PluginAudioFileData.h"
#include "audiofile/PluginAudioFormatReader.h"

#include "AudioFormatTestFiles.h"
#include "KorvoAudioFiles.h"
#include "KorvoTestMode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace AudioFormatTestFiles;

namespace
{
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }
} // namespace

TEST (PluginAudioFormats, EveryOfferedFormatReadsBackAtItsTrueLength)
{
    TestFolder folder;
    const auto signal = KorvoAudioFiles::testSignal (2, 48000.0, 48000);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat vorbis;

    struct Case
    {
        const char* name;
        const char* extension;
        std::function<bool (const juce::File&)> write;
        double tolerance;   // of the tones' amplitudes, relative
    };
    const Case cases[] = {
        { "WAV 16-bit", ".wav", [&] (const juce::File& f) { return KorvoAudioFiles::write (wav, f, signal, 48000.0, 16); }, 0.001 },
        { "WAV float", ".wav", [&] (const juce::File& f) { return KorvoAudioFiles::write (wav, f, signal, 48000.0, 32); }, 0.001 },
        { "AIFF 24-bit", ".aiff", [&] (const juce::File& f) { return KorvoAudioFiles::write (aiff, f, signal, 48000.0, 24); }, 0.001 },
        { "FLAC 24-bit", ".flac", [&] (const juce::File& f) { return KorvoAudioFiles::write (flac, f, signal, 48000.0, 24); }, 0.001 },
        { "Ogg Vorbis", ".ogg", [&] (const juce::File& f) { return KorvoAudioFiles::write (vorbis, f, signal, 48000.0, 16, 8); }, 0.03 },
        { "MP3 (lame)", ".mp3", [&] (const juce::File& f) { return KorvoAudioFiles::encodeMp3 (f, { "-b", "256" }, 48000.0, 2, 48000); }, 0.03 },
        { "Opus (opusenc)", ".opus", [&] (const juce::File& f) { return KorvoAudioFiles::encodeOpus (f, 48000.0, 2, 48000); }, 0.03 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file (juce::String ("signal") + c.extension);
        ASSERT_TRUE (c.write (file)) << "the test file could not be written";

        const auto reader = readerFor (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (PluginAudioFileData::checkReader (*reader), "");
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, 48000.0);

        // Every format knows where the encoded signal starts and ends: no delay, no padding.
        PluginAudioFileData data;
        ASSERT_EQ (data.readSamples (*reader, 512, nullptr), "");
        EXPECT_EQ (data.length, 48000);
        EXPECT_EQ (reader->lengthInSamples, 48000);

        // Half a second from the middle: whole periods of both tones, each on its own channel.
        const auto* left = data.samples.getReadPointer (0);
        const auto* right = data.samples.getReadPointer (1);
        EXPECT_NEAR (amplitudeAt (left, 12000, 24000, 48000.0, 1000.0), 0.5, 0.5 * c.tolerance);
        EXPECT_NEAR (amplitudeAt (right, 12000, 24000, 48000.0, 1500.0), 0.25, 0.25 * c.tolerance);
        EXPECT_LT (amplitudeAt (left, 12000, 24000, 48000.0, 1500.0), 0.005);
    }
}

TEST (PluginAudioFormats, Mp3FilesReadAsLameDecodesThem)
{
    // JUCE's decoder wrote past its arrays on intensity-stereo frames, read a VBR file without
    // an info frame only in part and refused MPEG-2 and 2.5 files. Whole files read at the length
    // and with the samples of lame's own decoding; damaged ones (short blocks with intensity
    // stereo where the encoder used none, junk between frames) read, losing no more than lame
    // does and gaining nothing.
    TestFolder folder;
    const struct { const char* name; juce::StringArray options; int channels; bool damaged; std::function<void (juce::MemoryBlock&)> shape; } cases[] = {
        { "CBR with info frame", { "-b", "128" }, 2, false, nullptr },
        { "VBR without info frame", { "-V", "2", "-t" }, 2, false, nullptr },
        { "MPEG-2, 22.05 kHz", { "--resample", "22.05", "-b", "64" }, 2, false, nullptr },
        { "MPEG-2.5, 8 kHz", { "--resample", "8", "-b", "16" }, 2, false, nullptr },
        { "MPEG-2.5, 11.025 kHz, VBR without info frame", { "--resample", "11.025", "-V", "6", "-t" }, 2, false, nullptr },
        { "mono", { "-m", "m", "-b", "64" }, 1, false, nullptr },
        { "behind an ID3v2 tag", { "--add-id3v2", "--tt", "title", "--pad-id3v2-size", "3000", "-b", "96" }, 2, false, nullptr },
        { "intensity stereo", { "-m", "j", "-b", "128" }, 2, true, KorvoAudioFiles::setIntensityStereo },
        { "intensity stereo, MPEG-2", { "--resample", "22.05", "-m", "j", "-b", "48" }, 2, true, KorvoAudioFiles::setIntensityStereo },
        { "junk between frames", { "-b", "96" }, 2, true, [] (juce::MemoryBlock& f) { f = KorvoAudioFiles::withJunkBetweenFrames (f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file ("shape.mp3");
        ASSERT_TRUE (KorvoAudioFiles::encodeMp3 (file, c.options, 44100.0, c.channels, 100000));
        juce::AudioBuffer<float> whole;
        ASSERT_TRUE (KorvoAudioFiles::decodeWithLame (file, whole));
        if (c.shape)
        {
            auto bytes = bytesOf (file);
            c.shape (bytes);
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        }

        juce::AudioBuffer<float> lame;
        ASSERT_TRUE (KorvoAudioFiles::decodeWithLame (file, lame));

        const auto reader = readerFor (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, (unsigned int) lame.getNumChannels());
        PluginAudioFileData data;
        ASSERT_EQ (data.readSamples (*reader, 512, nullptr), "");

        if (c.damaged)
        {
            EXPECT_GE (data.length, lame.getNumSamples());
            EXPECT_LE (data.length, whole.getNumSamples());
            for (int ch = 0; ch < data.samples.getNumChannels(); ++ch)
                for (int i = 0; i < data.samples.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (data.samples.getSample (ch, i))) << "channel " << ch << ", sample " << i;
            continue;
        }

        EXPECT_EQ (data.length, lame.getNumSamples());
        // lame writes 16-bit samples: the two decoders agree within their rounding.
        float largest = 0.0f;
        for (int ch = 0; ch < lame.getNumChannels(); ++ch)
            for (int i = 0; i < std::min (lame.getNumSamples(), (int) data.length); ++i)
                largest = std::max (largest, std::abs (lame.getSample (ch, i) - data.samples.getSample (ch, i)));
        EXPECT_LT (largest, 4.0f / 32768.0f);
    }
}

TEST (PluginAudioFormats, LengthsAnnouncedBeyondTheDataAreRefusedWithoutALargeAllocation)
{
    // Before, a 734-byte FLAC file announcing 2^28 frames made the loader zero 2 GB.
    KORVO_RUN_IN_TEST_MODE();
    TestFolder folder;
    const auto signal = KorvoAudioFiles::testSignal (2, 44100.0, 3000);
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat vorbis;
    ASSERT_TRUE (KorvoAudioFiles::write (flac, folder.file ("source.flac"), signal, 44100.0, 16));
    // Ogg files of several pages: the last one's position is what they announce.
    ASSERT_TRUE (KorvoAudioFiles::write (vorbis, folder.file ("source.ogg"), KorvoAudioFiles::testSignal (2, 44100.0, 100000), 44100.0, 16, 4));
    ASSERT_TRUE (KorvoAudioFiles::encodeOpus (folder.file ("source.opus"), 48000.0, 2, 100000));
    const auto flacBytes = bytesOf (folder.file ("source.flac"));

    const auto announcing = [] (juce::MemoryBlock bytes, const std::function<void (juce::MemoryBlock&)>& change)
    {
        change (bytes);
        return bytes;
    };
    const auto cut = [] (const juce::MemoryBlock& bytes, double fraction) { return juce::MemoryBlock (bytes.getData(), (size_t) ((double) bytes.getSize() * fraction)); };

    const struct { const char* name; const char* extension; juce::MemoryBlock file; } cases[] = {
        { "FLAC announcing 2^28 frames", ".flac", announcing (flacBytes, [] (auto& b) { KorvoAudioFiles::announceFlacLength (b, 1ull << 28); }) },
        { "FLAC announcing 2^35 frames", ".flac", announcing (flacBytes, [] (auto& b) { KorvoAudioFiles::announceFlacLength (b, 1ull << 35); }) },
        { "FLAC cut in half", ".flac", cut (flacBytes, 0.5) },
        { "WAV announcing 2^31 bytes", ".wav", KorvoAudioFiles::wav (2, 44100, 16, 3000, 1 << 29) },
        { "WAV cut in half", ".wav", cut (KorvoAudioFiles::wav (2, 44100, 16, 3000), 0.5) },
        { "AIFF cut in half", ".aiff", cut (KorvoAudioFiles::aiff (2, 44100.0, 3000), 0.5) },
        { "Ogg Vorbis announcing 2^40 frames", ".ogg", announcing (bytesOf (folder.file ("source.ogg")), [] (auto& b) { KorvoAudioFiles::announceOggLength (b, 1ll << 40); }) },
        { "Opus announcing 2^40 frames", ".opus", announcing (bytesOf (folder.file ("source.opus")), [] (auto& b) { KorvoAudioFiles::announceOggLength (b, 1ll << 40); }) },
    };

    const auto before = peakMemoryMegabytes();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file (juce::String ("announcing") + c.extension);
        ASSERT_TRUE (file.replaceWithData (c.file.getData(), c.file.getSize()));

        const auto reader = readerFor (file);
        ASSERT_NE (reader, nullptr);
        auto error = PluginAudioFileData::checkReader (*reader);
        PluginAudioFileData data;
        if (error.isEmpty())
            error = data.readSamples (*reader, 512, nullptr);
        EXPECT_TRUE (error.contains ("truncated")) << error;
        EXPECT_EQ (data.samples.getNumSamples(), 0);
    }

    EXPECT_LT (peakMemoryMegabytes() - before, 64) << "MB more at the peak";
}

TEST (PluginAudioFormats, MetadataChunksNeverReachJucesReaders)
{
    // JUCE's readers trust the counts inside metadata chunks (an AIFF marker count of 65,535 in
    // a few bytes cost a second and 63 MB) and parse their XML unchecked. Only the format and
    // data chunks are handed over: the samples read, nothing else is looked at.
    juce::MemoryBlock markers;
    markers.append ("\xff\xff\x00\x01", 4);
    juce::MemoryBlock comments;
    comments.append ("\xff\xff\x00\x00\x00\x01\x00\x01\x00\x05hello", 15);
    juce::MemoryBlock cue;
    cue.append ("\xff\xff\xff\x7f", 4);
    const char xmlText[] = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"&e;&e;\">]><a>&e;</a><?x";
    const juce::MemoryBlock recursiveXml (xmlText, sizeof (xmlText) - 1);

    const auto wavWith = [] (const juce::MemoryBlock& chunks) { return KorvoAudioFiles::wavWithChunks (2, 44100, 1000, chunks); };
    const auto aiffWith = [] (const juce::MemoryBlock& chunks) { return KorvoAudioFiles::aiff (2, 44100.0, 1000, chunks); };

    const struct { const char* name; const char* extension; juce::MemoryBlock file; } cases[] = {
        { "AIFF markers", ".aiff", aiffWith (KorvoAudioFiles::chunk ("MARK", markers, true)) },
        { "AIFF comments", ".aiff", aiffWith (KorvoAudioFiles::chunk ("COMT", comments, true)) },
        { "AIFF instrument chunk of one byte", ".aiff", aiffWith (KorvoAudioFiles::chunk ("INST", juce::MemoryBlock ("\x01", 1), true)) },
        { "WAV cue count of 2^31", ".wav", wavWith (KorvoAudioFiles::chunk ("cue ", cue, false)) },
        { "WAV iXML with entities", ".wav", wavWith (KorvoAudioFiles::chunk ("iXML", recursiveXml, false)) },
        { "WAV axml with entities", ".wav", wavWith (KorvoAudioFiles::chunk ("axml", recursiveXml, false)) },
        { "WAV of many empty chunks", ".wav", wavWith ([] { juce::MemoryBlock b; for (int i = 0; i < 5000; ++i) b.append ("JUNK\0\0\0\0", 8); return b; }()) },
    };

    TestFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file (juce::String ("metadata") + c.extension);
        ASSERT_TRUE (file.replaceWithData (c.file.getData(), c.file.getSize()));

        const auto reader = readerFor (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->metadataValues.size(), 0);
        EXPECT_EQ (PluginAudioFileData::checkReader (*reader), "");

        PluginAudioFileData data;
        ASSERT_EQ (data.readSamples (*reader, 512, nullptr), "");
        ASSERT_EQ (data.length, 1000);
        // The ramp the files were written with: (7i + 13c) mod 101 - 50, as 16-bit samples.
        for (const int i : { 0, 1, 500, 999 })
            EXPECT_EQ (data.samples.getSample (1, i), (float) (((i * 7 + 13) % 101) - 50) / 128.0f) << "sample " << i;
    }
}

TEST (PluginAudioFormats, ChunksPointingBeyondTheFileFindNoSamples)
{
    // A chunk before the samples that announces more than the file holds hides the data chunk:
    // no reader, and nothing of its announced size is allocated.
    const struct { const char* name; const char* extension; juce::MemoryBlock file; } cases[] = {
        { "WAV broadcast chunk of 4 GB", ".wav", KorvoAudioFiles::wavWithChunks (2, 44100, 100, KorvoAudioFiles::chunk ("bext", juce::MemoryBlock (16, true), false, 0xfffffff0)) },
        { "AIFF comment chunk of 4 GB", ".aiff", KorvoAudioFiles::aiff (2, 44100.0, 100, KorvoAudioFiles::chunk ("COMT", juce::MemoryBlock (16, true), true, 0xfffffff0)) },
        { "WAV without data chunk", ".wav", juce::MemoryBlock (KorvoAudioFiles::wav (1, 44100, 16, 0).getData(), 36) },
    };

    TestFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file (juce::String ("beyond") + c.extension);
        ASSERT_TRUE (file.replaceWithData (c.file.getData(), c.file.getSize()));
        EXPECT_EQ (readerFor (file), nullptr);
    }
}

// FLAC files decode in ranges on several threads: the samples are those of a decoding from the
// start, bit for bit; a damaged file, or one whose header announces fewer samples than it holds,
// decodes in order instead: the damaged one then comes short of its announced length, as before.
TEST (PluginAudioFormats, FlacDecodedInRangesGivesTheSamplesOfADecodingInOrder)
{
    TestFolder folder;
    const auto frames = 400000;   // several ranges
    auto signal = KorvoAudioFiles::testSignal (2, 48000.0, frames);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            signal.setSample (c, i, 0.7f * signal.getSample (c, i) + noise (random));
    juce::FlacAudioFormat flac;
    ASSERT_TRUE (KorvoAudioFiles::write (flac, folder.file ("source.flac"), signal, 48000.0, 24));
    const auto whole = bytesOf (folder.file ("source.flac"));

    auto damaged = whole;
    for (size_t i = whole.getSize() / 2; i < whole.getSize() / 2 + 64; ++i)
        static_cast<uint8_t*> (damaged.getData())[i] ^= 0x5a;
    auto announcingLess = whole;
    KorvoAudioFiles::announceFlacLength (announcingLess, (uint64_t) frames - 1000);

    const struct { const char* name; juce::MemoryBlock file; const char* error; } cases[] = {
        { "whole", whole, "" }, { "damaged in the middle", damaged, "truncated" }, { "announcing 1000 frames less", announcingLess, "" } };

    for (const auto& c : cases)
    {
        const auto file = folder.file ("case.flac");
        ASSERT_TRUE (file.replaceWithData (c.file.getData(), c.file.getSize()));

        // Decoded in order, from the start, in small steps.
        const auto inOrder = readerFor (file);
        ASSERT_NE (inOrder, nullptr);
        auto& ours = dynamic_cast<PluginAudioFormatReader&> (*inOrder);
        std::vector<float> expected[2];
        for (;;)
        {
            float left[4096], right[4096];
            float* pointers[] = { left, right };
            const auto got = ours.readNext (pointers, 4096);
            ASSERT_GE (got, 0);
            expected[0].insert (expected[0].end(), left, left + got);
            expected[1].insert (expected[1].end(), right, right + got);
            if (got < 4096)
                break;
        }

        for (const auto onDisk : { true, false })
        {
            SCOPED_TRACE (testing::Message() << c.name << (onDisk ? ", file" : ", memory"));
            const auto reader = onDisk ? readerFor (file)
                                       : std::unique_ptr<juce::AudioFormatReader> ([&]
                                         {
                                             juce::AudioFormatManager manager;
                                             PluginAudioFileData::registerFormats (manager);
                                             return manager.createReaderFor (std::make_unique<juce::MemoryInputStream> (c.file, false));
                                         }());
            ASSERT_NE (reader, nullptr);
            PluginAudioFileData data;
            const auto error = data.readSamples (*reader, 512, [] (double) { return true; });
            if (*c.error != 0)
            {
                EXPECT_TRUE (error.contains (c.error)) << error;
                EXPECT_LT (expected[0].size(), (size_t) frames) << "decoding in order steps over the damage";
                continue;
            }
            ASSERT_EQ (error, "");
            ASSERT_EQ (data.length, (int64_t) expected[0].size());
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (std::memcmp (data.samples.getReadPointer (ch), expected[ch].data(), expected[ch].size() * sizeof (float)), 0)
                    << "channel " << ch;
        }
    }
}

// MP3 files decode in ranges on several threads, each range's decoder started some frames early
// to fill the bit reservoir: the samples are those of a decoding from the start, bit for bit, at
// the length that decoding gives (encoder delay and padding left out alike), whatever made the
// file and however short it is.
TEST (PluginAudioFormats, Mp3DecodedInRangesGivesTheSamplesOfADecodingInOrder)
{
    TestFolder folder;
    const auto frames = 400000;   // several ranges
    const auto byFfmpeg = [&] (const juce::File& mp3)
    {
        juce::WavAudioFormat wav;
        const auto source = folder.file ("ffmpeg-source.wav");
        return KorvoAudioFiles::write (wav, source, KorvoAudioFiles::testSignal (2, 44100.0, frames), 44100.0, 16)
            && KorvoAudioFiles::run ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", source.getFullPathName(), "-c:a", "libmp3lame",
                                       "-q:a", "3", mp3.getFullPathName() });
    };
    const auto byLame = [&] (juce::StringArray options, int channels, int length)
    {
        return [=] (const juce::File& mp3) { return KorvoAudioFiles::encodeMp3 (mp3, options, 44100.0, channels, length); };
    };

    // EXACT: decoded in ranges that start exactly wherever they start (MPEG-1 layer III);
    // CHECKED: in ranges that are checked where they meet (after junk they may not fit);
    // IN_ORDER: decoded in order (MPEG-2, whose ranges seldom start exactly).
    enum Ranges { EXACT, CHECKED, IN_ORDER };
    const struct { const char* name; std::function<bool (const juce::File&)> make; Ranges ranges; bool junk; } cases[] = {
        { "CBR with info frame", byLame ({ "-b", "128" }, 2, frames), EXACT, false },
        { "VBR behind an ID3v2 tag", byLame ({ "-V", "2", "--add-id3v2", "--tt", "title", "--pad-id3v2-size", "3000" }, 2, frames), EXACT, false },
        { "VBR without info frame", byLame ({ "-V", "4", "-t" }, 2, frames), EXACT, false },
        { "32 kbit/s, the reservoir reaching over several frames", byLame ({ "--resample", "44.1", "-b", "32" }, 2, frames), EXACT, false },
        { "mono", byLame ({ "-m", "m", "-b", "64" }, 1, frames), EXACT, false },
        { "MPEG-2, 22.05 kHz, mono VBR", byLame ({ "--resample", "22.05", "-m", "m", "-V", "5" }, 1, frames), IN_ORDER, false },
        { "MPEG-2, 22.05 kHz, stereo", byLame ({ "--resample", "22.05", "-b", "64" }, 2, frames), IN_ORDER, false },
        { "made by ffmpeg", byFfmpeg, EXACT, false },
        { "shorter than a range", byLame ({ "-b", "128" }, 2, 30000), EXACT, false },
        { "junk between frames", byLame ({ "-b", "96" }, 2, frames), CHECKED, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file ("case.mp3");
        ASSERT_TRUE (c.make (file)) << "the test file could not be made";
        if (c.junk)
        {
            const auto bytes = KorvoAudioFiles::withJunkBetweenFrames (bytesOf (file));
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        }

        // Decoded in order, from the start, in small steps.
        const auto inOrder = readerFor (file);
        ASSERT_NE (inOrder, nullptr);
        auto& ours = dynamic_cast<PluginAudioFormatReader&> (*inOrder);
        const auto channels = (int) ours.numChannels;
        std::vector<float> expected[2];
        for (;;)
        {
            float left[4096], right[4096];
            float* pointers[] = { left, right };
            const auto got = ours.readNext (pointers, 4096);
            ASSERT_GE (got, 0);
            for (int ch = 0; ch < channels; ++ch)
                expected[ch].insert (expected[ch].end(), pointers[ch], pointers[ch] + got);
            if (got < 4096)
                break;
        }
        ASSERT_GT (expected[0].size(), 0u);

        const auto reader = readerFor (file);
        ASSERT_NE (reader, nullptr);
        auto& ranges = dynamic_cast<PluginAudioFormatReader&> (*reader);
        EXPECT_EQ (ranges.decodesInRanges(), c.ranges != IN_ORDER);
        PluginAudioFileData data;
        ASSERT_EQ (data.readSamples (*reader, 512, [] (double) { return true; }), "");
        ASSERT_EQ (data.length, (int64_t) expected[0].size());
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_EQ (std::memcmp (data.samples.getReadPointer (ch), expected[ch].data(), expected[ch].size() * sizeof (float)), 0)
                << "channel " << ch;

        if (c.ranges != EXACT)
            continue;

        // A range read by a reader of its own, from anywhere: the start, just after the first
        // frame, the middle, the very end.
        const auto length = (int64_t) expected[0].size();
        const auto other = ranges.openAnother();
        ASSERT_NE (other, nullptr);
        for (const auto start : { int64_t { 0 }, int64_t { 1200 }, length / 2 + 77, length - 1500 })
        {
            SCOPED_TRACE (testing::Message() << "range from " << start);
            std::vector<float> got[2] { std::vector<float> (3000), std::vector<float> (3000) };
            float* pointers[] = { got[0].data(), got[1].data() };
            const auto count = (int) std::min<int64_t> (3000, length - start);
            ASSERT_EQ (other->readRange (pointers, start, 3000), count);
            for (int ch = 0; ch < channels; ++ch)
                EXPECT_EQ (std::memcmp (got[ch].data(), expected[ch].data() + start, (size_t) count * sizeof (float)), 0) << "channel " << ch;
        }
    }
}
