#include "audiofile/PluginAudioFileData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    /** A folder for the test's files, removed afterwards. */
    struct TestFolder
    {
        TestFolder() { folder.createDirectory(); }
        ~TestFolder() { folder.deleteRecursively(); }
        juce::File folder = juce::File::createTempFile ("korvo-audiofile");
    };

    /** Stereo test signal: 1 kHz at 0.5 on the left, 1.5 kHz at 0.25 on the right. */
    juce::AudioBuffer<float> testSignal (double rate, int length)
    {
        juce::AudioBuffer<float> buffer (2, length);
        for (int i = 0; i < length; ++i)
        {
            buffer.setSample (0, i, 0.5f * (float) std::sin (twoPi * 1000.0 * i / rate));
            buffer.setSample (1, i, 0.25f * (float) std::sin (twoPi * 1500.0 * i / rate));
        }
        return buffer;
    }

    bool writeWith (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate, int bits, int quality = 0)
    {
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
        if (stream == nullptr)
            return false;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(), bits, {}, quality));
        if (writer == nullptr)
            return false;
        stream.release();
        return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    /** Encodes a WAV written here with one of Debian's command-line encoders. */
    bool encodeWith (const juce::StringArray& command, const juce::File& wav, const juce::File& output)
    {
        juce::AudioBuffer<float> signal = testSignal (48000.0, 48000);
        juce::WavAudioFormat format;
        if (! writeWith (format, wav, signal, 48000.0, 16))
            return false;
        juce::ChildProcess child;
        auto arguments = command;
        arguments.add (wav.getFullPathName());
        arguments.add (output.getFullPathName());
        return child.start (arguments) && child.waitForProcessToFinish (60000) && child.getExitCode() == 0 && output.existsAsFile();
    }

    /** Amplitude of the frequency in samples [start, start + count): a least-squares fit over
        whole periods. */
    double amplitudeAt (const float* samples, int start, int count, double rate, double frequency)
    {
        double s = 0.0, c = 0.0;
        for (int i = start; i < start + count; ++i)
        {
            s += samples[i] * std::sin (twoPi * frequency * i / rate);
            c += samples[i] * std::cos (twoPi * frequency * i / rate);
        }
        return 2.0 / count * std::sqrt (s * s + c * c);
    }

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
        { "no samples", 2, 0, 44100.0, "no audio samples" },
        { "no channels", 0, 100, 44100.0, "no audio channels" },
        { "zero rate", 2, 100, 0.0, "sample rate" },
        { "infinite rate", 2, 100, std::numeric_limits<double>::infinity(), "sample rate" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MadeUpReader reader (c.channels, c.length, c.rate);
        const auto error = PluginAudioFileData::checkReader (reader, 1 << 20);
        if (*c.error == 0)
            EXPECT_EQ (error, "");
        else
            EXPECT_TRUE (error.contains (c.error)) << error;
    }
}

TEST (PluginAudioFileData, TruncatedWavIsReported)
{
    TestFolder folder;
    const auto file = folder.folder.getChildFile ("cut.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeWith (wav, file, testSignal (44100.0, 44100), 44100.0, 16));

    juce::AudioFormatManager manager;
    PluginAudioFileData::registerFormats (manager);
    {
        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (PluginAudioFileData::checkReader (*reader, file.getSize()), "");
    }

    // Cut the file in half: the header still announces the whole second.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_TRUE (PluginAudioFileData::checkReader (*reader, file.getSize()).contains ("truncated"));
}

TEST (PluginAudioFileData, EveryOfferedFormatReadsBack)
{
    TestFolder folder;
    const auto signal = testSignal (48000.0, 48000);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat vorbis;

    struct Case
    {
        const char* name;
        const char* extension;
        std::function<bool (const juce::File&)> write;
        bool lossless;
    };
    const Case cases[] = {
        { "WAV 16-bit", ".wav", [&] (const juce::File& f) { return writeWith (wav, f, signal, 48000.0, 16); }, true },
        { "WAV float", ".wav", [&] (const juce::File& f) { return writeWith (wav, f, signal, 48000.0, 32); }, true },
        { "AIFF 24-bit", ".aiff", [&] (const juce::File& f) { return writeWith (aiff, f, signal, 48000.0, 24); }, true },
        { "FLAC 24-bit", ".flac", [&] (const juce::File& f) { return writeWith (flac, f, signal, 48000.0, 24); }, true },
        { "Ogg Vorbis", ".ogg", [&] (const juce::File& f) { return writeWith (vorbis, f, signal, 48000.0, 16, 8); }, false },
        { "MP3 (lame)", ".mp3", [&] (const juce::File& f)
          { return encodeWith ({ "lame", "--quiet", "-b", "256" }, folder.folder.getChildFile ("for-lame.wav"), f); }, false },
        { "Opus (opusenc)", ".opus", [&] (const juce::File& f)
          { return encodeWith ({ "opusenc", "--quiet", "--bitrate", "192" }, folder.folder.getChildFile ("for-opus.wav"), f); }, false },
    };

    juce::AudioFormatManager manager;
    PluginAudioFileData::registerFormats (manager);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.folder.getChildFile (juce::String ("signal") + c.extension);
        ASSERT_TRUE (c.write (file)) << "the test file could not be written";

        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (PluginAudioFileData::checkReader (*reader, file.getSize()), "");
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, 48000.0);

        PluginAudioFileData data;
        ASSERT_EQ (data.readSamples (*reader, 512, nullptr), "");

        if (c.lossless)
        {
            EXPECT_EQ (reader->lengthInSamples, 48000);
            for (int i = 0; i < 48000; i += 97)
                ASSERT_NEAR (data.samples.getSample (0, i), signal.getSample (0, i), 1.0e-4f) << "sample " << i;
        }
        else
        {
            // Encoders add a little delay and padding.
            EXPECT_GE (reader->lengthInSamples, 48000 - 1024);
            EXPECT_LE (reader->lengthInSamples, 48000 + 4096);
        }

        // Half a second from the middle: whole periods of both tones, each on its own channel.
        const auto* left = data.samples.getReadPointer (0);
        const auto* right = data.samples.getReadPointer (1);
        const auto tolerance = c.lossless ? 0.001 : 0.03;
        EXPECT_NEAR (amplitudeAt (left, 12000, 24000, 48000.0, 1000.0), 0.5, 0.5 * tolerance);
        EXPECT_NEAR (amplitudeAt (right, 12000, 24000, 48000.0, 1500.0), 0.25, 0.25 * tolerance);
        EXPECT_LT (amplitudeAt (left, 12000, 24000, 48000.0, 1500.0), 0.005);
    }
}
