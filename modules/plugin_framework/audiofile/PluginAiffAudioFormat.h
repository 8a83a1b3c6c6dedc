#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Reads AIFF and uncompressed AIFC files (8, 16, 24 and 32-bit integer or 32-bit float
    samples): the chunks are walked here, reading only their headers, and JUCE's AIFF reader
    sees the description chunk and the samples, never the marker, comment or other metadata
    chunks, so a file's work is bounded by its chunk count. Reading only. */
class PluginAiffAudioFormat : public juce::AudioFormat
{
public:
    PluginAiffAudioFormat();
    ~PluginAiffAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues, int qualityOptionIndex) override;
};
