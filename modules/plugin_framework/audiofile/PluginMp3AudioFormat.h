#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Reads MPEG audio files (".mp3": MPEG-1, 2 and 2.5 layer III, at 8 to 48 kHz) through
    libmpg123, as floating-point samples. The length is what the decoder yields: the frames are
    counted when the file is opened, the encoder's delay and padding are left out where the
    file's info frame gives them, and otherwise the decoder's own delay (529 samples) is, as
    common decoders do. The output format stays that of the first frame. Reading only.

    MPEG-1 layer III files decode in ranges (PluginAudioFileData reads them on several threads): a
    range's decoder starts a few frames early, on a frame where the decoder's state cycles as it
    does in a decoding from the start, so that the bit reservoir and the filter banks are full
    when the range begins; the ranges are checked to fit where they meet. */
class PluginMp3AudioFormat : public juce::AudioFormat
{
public:
    PluginMp3AudioFormat();
    ~PluginMp3AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    /** Whether new readers offer decoding in ranges (on by default); off, files decode in order
        as other compressed files do, for comparisons. Any thread. */
    static void setDecodingInRanges (bool allowed) noexcept;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues, int qualityOptionIndex) override;
};
