#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Reads Windows Media audio (".wma", ".asf"): the first audio stream of an ASF file whose codec
    is WMA 1, 2, Pro or Lossless, decoded by the system's libavformat and libavcodec into
    floating-point samples in order. Any other codec or container is refused.

    The libraries are opened the first time a file of this format is read, not linked: they and
    the hundred-odd libraries they need would otherwise be mapped at every start of every
    process. Where they are missing, no reader is given. Their log is silenced.

    ASF headers announce a play time, not a sample count: a file's length is what decodes, found
    by reading it to its end. A packet that does not decode fails the read. Reading only:
    createWriterFor gives no writer. */
class PluginWindowsMediaAudioFormat : public juce::AudioFormat
{
public:
    PluginWindowsMediaAudioFormat();
    ~PluginWindowsMediaAudioFormat() override;

    /** True when the decoding libraries can be opened on this system (opens them). */
    static bool isAvailable();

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
