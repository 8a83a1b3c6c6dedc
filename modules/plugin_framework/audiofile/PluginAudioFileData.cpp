#include "audiofile/PluginAudioFileData.h"

#include "audiofile/PluginOpusAudioFormat.h"

#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace
{
    int64_t roundUpToBlocks (int64_t samples, int64_t block) noexcept
    {
        return (samples + block - 1) / block * block;
    }

    juce::String megabytes (int64_t bytes)
    {
        return juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MB";
    }
} // namespace

int64_t PluginAudioFileData::maxLengthFor (int blockSize) noexcept
{
    if (blockSize <= 0)
        return 0;
    return (int64_t) std::numeric_limits<int>::max() / blockSize * blockSize;
}

juce::String PluginAudioFileData::checkReader (juce::AudioFormatReader& reader, int64_t fileSizeBytes)
{
    if (reader.numChannels == 0)
        return "Error: The file has no audio channels.";
    if (! (reader.sampleRate > 0.0) || ! std::isfinite (reader.sampleRate))
        return "Error: The file has no valid sample rate.";
    if (reader.lengthInSamples <= 0)
        return "Error: The file holds no audio samples.";

    // The uncompressed readers fill what is missing from a cut-off file with silence: compare
    // what the header announces with what the file can hold.
    const auto format = reader.getFormatName();
    if ((format == "WAV file" || format == "AIFF file") && reader.bitsPerSample > 0 && fileSizeBytes >= 0)
    {
        const auto frameBytes = (int64_t) reader.numChannels * (int64_t) ((reader.bitsPerSample + 7) / 8);
        if (reader.lengthInSamples > fileSizeBytes / frameBytes)
            return "Error: The file is truncated: it holds less audio than its header announces.";
    }

    return {};
}

juce::String PluginAudioFileData::readSamples (juce::AudioFormatReader& reader, int blockSize, const Progress& progress)
{
    const auto channels = (int) reader.numChannels;
    const auto length = reader.lengthInSamples;

    if (blockSize <= 0)
        return "Error: The analysis block size is not valid.";
    if (channels <= 0)
        return "Error: The file has no audio channels.";
    if (length < 0)
        return "Error: The file reports a negative length.";

    if (length > maxLengthFor (blockSize))
        return "Error: The file is too long to load: " + juce::String (length) + " samples per channel, at most "
             + juce::String (maxLengthFor (blockSize)) + ".";

    const auto padded = roundUpToBlocks (length, blockSize);
    const auto bytes = (int64_t) channels * padded * (int64_t) sizeof (float);
    const auto memory = (int64_t) juce::SystemStats::getMemorySizeInMegabytes() * 1024 * 1024;
    const auto notEnoughMemory = "Error: Not enough memory to load the file (" + megabytes (bytes) + " needed).";

    // Allocations larger than the machine's memory may seem to succeed and fail when touched.
    if (memory > 0 && bytes > memory)
        return notEnoughMemory;

    juce::AudioBuffer<float> fresh;
    std::vector<float*> destination ((size_t) channels);
    try
    {
        fresh.setSize (channels, (int) padded, false, false, false);
    }
    catch (const std::bad_alloc&)
    {
        return notEnoughMemory;
    }

    for (int64_t p = 0; p < length; p += blockSize)
    {
        if (progress && ! progress ((double) p / (double) length))
            return CANCELLED;

        const auto count = (int) std::min<int64_t> (length - p, blockSize);
        for (int c = 0; c < channels; ++c)
            destination[(size_t) c] = fresh.getWritePointer (c, (int) p);

        if (! reader.read (destination.data(), channels, p, count))
            return "Error: Failed to read audio samples (damaged file?).";
    }

    for (int c = 0; c < channels; ++c)
        fresh.clear (c, (int) length, (int) (padded - length));

    std::swap (samples, fresh);
    return {};
}

void PluginAudioFileData::registerFormats (juce::AudioFormatManager& manager)
{
    manager.registerBasicFormats();
    manager.registerFormat (new PluginOpusAudioFormat(), false);
}
