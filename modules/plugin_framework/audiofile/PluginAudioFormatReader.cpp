#include "audiofile/PluginAudioFormatReader.h"

#include <algorithm>

PluginAudioFormatReader::PluginAudioFormatReader (juce::InputStream* sourceStream, const juce::String& name)
    : juce::AudioFormatReader (sourceStream, name)
{
    bitsPerSample = 32;
    usesFloatingPointData = true;
}

PluginAudioFormatReader::~PluginAudioFormatReader() = default;

int PluginAudioFormatReader::readNext (float* const* dest, int count)
{
    if (count <= 0 || reachedEnd)
        return count < 0 ? -1 : 0;

    const auto produced = decode (dest, count);
    if (produced < 0)
        return -1;

    position += produced;
    reachedEnd = produced < count;

    // Only a read from the very start counts the samples the file holds.
    if (decodedFromStart)
        lengthInSamples = reachedEnd ? position : std::max<juce::int64> (lengthInSamples, position);
    return produced;
}

bool PluginAudioFormatReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                           juce::int64 startSampleInFile, int numSamples)
{
    if (numSamples <= 0)
        return true;

    if (startSampleInFile != position)
    {
        if (startSampleInFile < 0 || ! seekTo (startSampleInFile))
            return false;
        position = startSampleInFile;
        reachedEnd = false;
        decodedFromStart = startSampleInFile == 0;
    }

    channelPointers.assign (numChannels, nullptr);
    int done = 0;

    while (done < numSamples)
    {
        for (int c = 0; c < (int) numChannels; ++c)
            channelPointers[(size_t) c] = c < numDestChannels && destSamples[c] != nullptr
                                              ? reinterpret_cast<float*> (destSamples[c]) + startOffsetInDestBuffer + done
                                              : nullptr;

        const auto produced = readNext (channelPointers.data(), numSamples - done);
        if (produced < 0)
            return false;
        if (produced == 0)
            break;
        done += produced;
    }

    // Past the end of the data, and on channels the file does not have: silence.
    for (int c = 0; c < numDestChannels; ++c)
    {
        if (destSamples[c] == nullptr)
            continue;
        auto* out = reinterpret_cast<float*> (destSamples[c]) + startOffsetInDestBuffer;
        if (c >= (int) numChannels)
            std::fill (out, out + numSamples, 0.0f);
        else
            std::fill (out + done, out + numSamples, 0.0f);
    }

    return true;
}
