/*
 * A gtest fixture that owns a processor in a private test home and writes test audio into that
 * home's audio folder. SetUp does its work only inside the test-mode child, so processor and
 * folder stay empty in the parent process. Tests therefore reach them only after the test-mode
 * macro. The helpers build float WAV files from a per-sample function, load them through the
 * processor, and read the Source row's frame totals under the history lock. TearDown destroys the
 * processor before the home that holds its files.
 */
#pragma once

#include "processor/LoudnessAudioProcessor.h"

#include "KorvoTestHome.h"
#include "KorvoTestMode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

/** A processor as a host prepared it (44.1 kHz, 512-sample blocks, analysis blocks of 512 and
    an FFT of 2048), a folder for audio files, and helpers to write them. Outside test mode it
    builds nothing: the tests run themselves in a test-mode child (KORVO_RUN_IN_TEST_MODE). */
class LoudnessAudioFileFixture : public testing::Test
{
protected:
    /* Also used by the tests to build reference sines at the same phase as writeSine. */
    static constexpr double twoPi = 6.283185307179586476925286766559;

    void SetUp() override
    {
        /* In the parent process nothing is built, and every pointer stays null. */
        if (! isTestMode())
            return;

        home = std::make_unique<KorvoTestHome>();
        folder = home->getFolder().getChildFile ("audio");
        folder.createDirectory();
        /* Built after the home, so the processor's settings and files go into the private folder. */
        processor = std::make_unique<LoudnessAudioProcessor> ("KorvoTessaly");

        auto& engine = processor->getLoudness();
        /* These settings give the block size the tests count on: loaded files are padded to whole
           512-sample blocks, so 1000 samples become 1024. */
        engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, 1);
        engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 512.0f, 1);
        engine.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 4, 1);
        /* Prepared last, after the analysis settings, as a host would do once the plug-in exists. */
        hostPrepare (44100.0, 512);
    }

    void TearDown() override
    {
        /* The processor goes first, while the home and its folder still exist. */
        processor.reset();
        home.reset();
    }

    void hostPrepare (double rate, int block)
    {
        /* The processor records the rate and block size before prepareToPlay, so both report the
           same preparation. */
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
    }

    /** Writes a float WAV file whose sample i of channel c is value (c, i). */
    juce::File writeWav (const juce::String& name, int channels, double rate, int length,
                         const std::function<float (int, int)>& value)
    {
        /* writeWav fills a channels × length buffer from value (c, i); a length of 0 gives a file
           with no samples. */
        juce::AudioBuffer<float> buffer (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, value (c, i));

        const auto file = folder.getChildFile (name);
        /* JUCE's file output stream appends to an existing file, so an old file is deleted first
           to get a fresh WAV. */
        file.deleteFile();
        juce::WavAudioFormat wav;
        /* With 32 bits JUCE writes float samples, so values round-trip exactly. The writer takes
           ownership of the released stream. */
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate,
                                                                               (unsigned int) channels, 32, {}, 0));
        /* EXPECT rather than ASSERT, so the file is still returned; a test that then loads it
           fails there. */
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (buffer, 0, length);
        return file;
    }

    juce::File writeSine (const juce::String& name, int channels, double rate, int length, double frequency = 1000.0, float amplitude = 0.5f)
    {
        /* Every channel gets the same tone: amplitude × sin(2π · frequency · i / rate). At 48 kHz
           and 1 kHz, one period lasts 48 samples. */
        return writeWav (name, channels, rate, length, [=] (int, int i) { return amplitude * (float) std::sin (twoPi * frequency * i / rate); });
    }

    /* Loads through the processor as a single-file drop, so the file list holds just this file. */
    bool load (const juce::File& file) { return processor->loadAudioFiles ({ file.getFullPathName() }); }

    Loudness& engine() { return processor->getLoudness(); }
    LoudnessAudioFile& audioFile() { return processor->getAudioFile(); }
    LoudnessAudioFilePlaybackState& playback() { return processor->getPlayback(); }

    float sourceFrames (int channel)
    {
        /* The history is filled by analysis threads, so it is read only under its mutex. */
        const std::lock_guard lock (engine().getHistoryMutex());
        /* The number of analysis frames the Source row counted for the channel: one per 512-sample
           block of the file. */
        return engine().getHistory().getFrameTotal (channel, SpectrumRow::SOURCE);
    }

    std::unique_ptr<KorvoTestHome> home;
    juce::File folder;
    std::unique_ptr<LoudnessAudioProcessor> processor;
};
