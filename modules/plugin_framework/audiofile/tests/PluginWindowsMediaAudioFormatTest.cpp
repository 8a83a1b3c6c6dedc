#include "audiofile/PluginAudioFileData.h"
#include "audiofile/PluginWindowsMediaAudioFormat.h"

#include "AudioFormatTestFiles.h"
#include "KorvoAudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

// The files are made by Debian's ffmpeg program, which encodes WMA 1 and 2 only: it decodes WMA
// Pro and Lossless but has no encoder for them, and no free tool makes such files, so those two
// codecs are read by the same code with no file of their own here.
using namespace AudioFormatTestFiles;

TEST (PluginWindowsMediaAudioFormat, FilesLoadAtTheLengthAndWithTheSamplesFfmpegDecodes)
{
    ASSERT_TRUE (PluginWindowsMediaAudioFormat::isAvailable()) << "libavformat and libavcodec cannot be opened";
    TestFolder folder ("korvo-wma");

    const struct { const char* name; const char* codec; double rate; int channels; int length; } cases[] = {
        { "WMA 1, 22.05 kHz mono", "wmav1", 22050.0, 1, 30000 },
        { "WMA 1, 32 kHz stereo", "wmav1", 32000.0, 2, 40000 },
        { "WMA 2, 44.1 kHz stereo", "wmav2", 44100.0, 2, 100000 },
        { "WMA 2, 48 kHz mono", "wmav2", 48000.0, 1, 48000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file ("signal.wma");
        ASSERT_TRUE (KorvoAudioFiles::encodeWma (file, c.codec, c.rate, c.channels, c.length));
        juce::AudioBuffer<float> ffmpeg;
        ASSERT_TRUE (KorvoAudioFiles::decodeWithFfmpeg (file, ffmpeg));
        ASSERT_GT (ffmpeg.getNumSamples(), c.length / 2);

        const auto reader = readerFor (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "Windows Media audio file");
        EXPECT_EQ (PluginAudioFileData::checkReader (*reader), "");
        EXPECT_EQ (reader->numChannels, (unsigned int) c.channels);
        EXPECT_EQ (reader->sampleRate, c.rate);

        // The true length is what the file decodes to, whatever its header's play time says.
        PluginAudioFileData data;
        ASSERT_EQ (data.readSamples (*reader, 512, nullptr), "");
        EXPECT_EQ (data.length, ffmpeg.getNumSamples());
        EXPECT_EQ (reader->lengthInSamples, ffmpeg.getNumSamples());
        EXPECT_EQ (data.samples.getNumSamples() % 512, 0);

        // Both decode with the same decoder: the same floats, in the same order.
        float largest = 0.0f;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < ffmpeg.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (ffmpeg.getSample (ch, i) - data.samples.getSample (ch, i)));
        EXPECT_LE (largest, 1.0e-6f);

        // And the signal is there: the tones on their own channels, in the middle of the file.
        const auto middle = (int) data.length / 4, span = (int) data.length / 2;
        EXPECT_NEAR (amplitudeAt (data.samples.getReadPointer (0), middle, span, c.rate, 1000.0), 0.5, 0.05);
        if (c.channels == 2)
        {
            EXPECT_NEAR (amplitudeAt (data.samples.getReadPointer (1), middle, span, c.rate, 1500.0), 0.25, 0.025);
            EXPECT_LT (amplitudeAt (data.samples.getReadPointer (0), middle, span, c.rate, 1500.0), 0.01);
        }

        // Reading again elsewhere gives the same samples: back to the start, then forward.
        for (const auto start : { (int) data.length / 2, 0, (int) data.length - 100, (int) data.length / 3 })
        {
            juce::AudioBuffer<float> part (c.channels, 300);
            ASSERT_TRUE (reader->read (&part, 0, 300, start, true, true));
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < 300; ++i)
                    ASSERT_EQ (part.getSample (ch, i), start + i < data.length ? data.samples.getSample (ch, start + i) : 0.0f)
                        << "from " << start << ", channel " << ch << ", sample " << i;
        }
    }
}

TEST (PluginWindowsMediaAudioFormat, DamagedAndForeignFilesAreRefusedWithAReason)
{
    ASSERT_TRUE (PluginWindowsMediaAudioFormat::isAvailable());
    TestFolder folder ("korvo-wma");
    ASSERT_TRUE (KorvoAudioFiles::encodeWma (folder.file ("source.wma"), "wmav2", 44100.0, 2, 100000));
    juce::MemoryBlock source;
    folder.file ("source.wma").loadFileAsData (source);
    // An ASF file of another codec: PCM and MP3 audio, which this format leaves alone.
    ASSERT_TRUE (KorvoAudioFiles::run ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", folder.file ("source.wma").getFullPathName(),
                                         "-c:a", "pcm_s16le", folder.file ("pcm.wma").getFullPathName() }));
    ASSERT_TRUE (KorvoAudioFiles::run ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", folder.file ("source.wma").getFullPathName(),
                                         "-c:a", "mp3", folder.file ("mp3.wma").getFullPathName() }));

    const auto bytesOf = [&] (const char* name)
    {
        juce::MemoryBlock bytes;
        folder.file (name).loadFileAsData (bytes);
        return bytes;
    };
    const auto cut = [&] (double fraction) { return juce::MemoryBlock (source.getData(), (size_t) ((double) source.getSize() * fraction)); };
    const auto noise = []
    {
        juce::MemoryBlock bytes (20000);
        std::mt19937 random (7);
        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = (char) (random() & 0xff);
        return bytes;
    };

    // error: what checking and reading the file says; empty: no reader is made at all.
    const struct { const char* name; juce::MemoryBlock file; const char* error; } cases[] = {
        { "cut to two thirds", cut (2.0 / 3.0), "truncated" },
        { "cut to its last byte", cut (0.9999), "truncated" },
        { "cut inside its header", cut (0.01), "" },
        { "no ASF file", noise(), "" },
        { "empty", juce::MemoryBlock(), "" },
        { "ASF with PCM audio", bytesOf ("pcm.wma"), "" },
        { "ASF with MP3 audio", bytesOf ("mp3.wma"), "" },
    };

    const auto before = peakMemoryMegabytes();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file ("damaged.wma");
        ASSERT_TRUE (file.replaceWithData (c.file.getData(), c.file.getSize()));

        const auto reader = readerFor (file);
        if (*c.error == 0)
        {
            EXPECT_EQ (reader, nullptr);
            continue;
        }
        ASSERT_NE (reader, nullptr);
        auto error = PluginAudioFileData::checkReader (*reader);
        PluginAudioFileData data;
        if (error.isEmpty())
            error = data.readSamples (*reader, 512, nullptr);
        EXPECT_TRUE (error.startsWith ("Error: ") && error.contains (c.error)) << error;
        EXPECT_EQ (data.samples.getNumSamples(), 0);
    }
    EXPECT_LT (peakMemoryMegabytes() - before, 64) << "MB more at the peak";
}
