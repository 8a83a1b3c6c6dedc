#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Reads WAV files (RIFF and RF64; 8, 16, 24 and 32-bit integer or 32-bit float samples, plain
    or extensible): the chunks are walked here, reading only their headers, and JUCE's WAV
    reader sees the format chunk and the samples, never the metadata chunks. Reading only. */
class PluginWavAudioFormat : public juce::AudioFormat
{
public:
    PluginWavAudioFormat();
    ~PluginWavAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues, int qualityOptionIndex) override;
};
