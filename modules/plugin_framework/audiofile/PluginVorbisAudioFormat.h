#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Reads Ogg Vorbis files (".ogg", ".oga") through libvorbisfile. The length the last page
    announces is only announced: the reader decodes until the packets end, so a file holding fewer
    samples than it announces is seen as such. Reading only. */
class PluginVorbisAudioFormat : public juce::AudioFormat
{
public:
    PluginVorbisAudioFormat();
    ~PluginVorbisAudioFormat() override;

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
