#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Reads Ogg Opus files (".opus") through libopusfile: 48 kHz floating-point samples, any
    channel count, sample-exact seeking. Reading only: createWriterFor gives no writer. */
class PluginOpusAudioFormat : public juce::AudioFormat
{
public:
    PluginOpusAudioFormat();
    ~PluginOpusAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues, int qualityOptionIndex) override;
};
