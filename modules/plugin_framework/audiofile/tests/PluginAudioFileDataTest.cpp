#include "audiofile/PluginAudioFileData.h"

#include <gtest/gtest.h>

#include "KorvoAudioFiles.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace
{
    /** A reader that makes its samples up: a ramp, or a failure from failAt on. */
    struct MadeUpReader : juce::AudioFormatReader
    {
        MadeUpReader (int channels, juce::int64 length, double rate) : juce::AudioFormatReader (nullptr, "Made up")
        {
            numChannels = (unsigned int) channels;
            lengthInSamples = length;
            sampleRate = rate;
            bitsPerSample = 32;
            usesFloatingPointData = true;
        }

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

        juce::int64 failAt = std::numeric_limits<juce::int64>::max();
    };
} // namespace

TEST (PluginAudioFileData, ReadingPadsToWholeBlocksWithSilence)
{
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
        EXPECT_EQ (data.samples.getSample (1, (int) c.length - 1), -(float) c.length);
        for (int i = (int) c.length; i < c.padded; ++i)
            ASSERT_EQ (data.samples.getSample (0, i), 0.0f) << "sample " << i;
        EXPECT_EQ (progress.size(), (size_t) ((c.length + c.block - 1) / c.block));
        EXPECT_EQ (progress.front(), 0.0);
    }
}

TEST (PluginAudioFileData, FailedReadsLeaveTheLoadedSamplesAlone)
{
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
        data.samples.setSize (1, 7);
        data.samples.setSample (0, 3, 0.25f);

        MadeUpReader reader (c.channels, c.length, 44100.0);
        if (c.failAt >= 0)
            reader.failAt = c.failAt;
        int calls = 0;
        const auto error = data.readSamples (reader, c.block, [&] (double) { return ! (c.cancel && ++calls > 3); });

        EXPECT_TRUE (error.contains (c.error)) << error;
        EXPECT_EQ (data.samples.getNumSamples(), 7);
        EXPECT_EQ (data.samples.getSample (0, 3), 0.25f);
    }

    EXPECT_EQ (PluginAudioFileData::maxLengthFor (512), 2'147'483'136);
}

TEST (PluginAudioFileData, ReaderChecksNameWhatIsWrong)
{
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
        if (*c.error == 0)
            EXPECT_EQ (error, "");
        else
            EXPECT_TRUE (error.contains (c.error)) << error;
    }
}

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
        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (std::make_unique<juce::MemoryInputStream> (c.file, false)));
        ASSERT_NE (reader, nullptr);
        EXPECT_TRUE (PluginAudioFileData::checkReader (*reader).contains (c.error)) << PluginAudioFileData::checkReader (*reader);
    }
}
