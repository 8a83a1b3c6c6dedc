#include "audiofile/PluginAudioFileData.h"

#include "audiofile/PluginAiffAudioFormat.h"
#include "audiofile/PluginAudioFormatReader.h"
#include "audiofile/PluginFlacAudioFormat.h"
#include "audiofile/PluginMp3AudioFormat.h"
#include "audiofile/PluginOpusAudioFormat.h"
#include "audiofile/PluginVorbisAudioFormat.h"
#include "audiofile/PluginWavAudioFormat.h"

#include <cmath>
#include <limits>
#include <memory>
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

    juce::String rateText (double rate)
    {
        return rate == std::floor (rate) && rate < 1.0e12 ? juce::String ((juce::int64) rate) : juce::String (rate, 3);
    }

    const char* const truncated = "Error: The file is truncated: it holds less audio than its header announces.";
    const char* const damaged = "Error: Failed to read audio samples (damaged file?).";

    // Samples arrive in chunks that grow to this many per chunk (all channels together).
    constexpr int64_t firstChunkSamples = 1 << 16;
    constexpr int64_t largestChunkSamples = 1 << 24;

    /** Samples of all channels as they arrive, in chunks of whole blocks. */
    struct Chunk
    {
        std::unique_ptr<float[]> data;
        int64_t capacity = 0, used = 0;
    };
} // namespace

int64_t PluginAudioFileData::maxLengthFor (int blockSize) noexcept
{
    if (blockSize <= 0)
        return 0;
    return (int64_t) std::numeric_limits<int>::max() / blockSize * blockSize;
}

juce::String PluginAudioFileData::checkReader (juce::AudioFormatReader& reader)
{
    if (reader.numChannels == 0)
        return "Error: The file has no audio channels.";
    if (reader.numChannels > (unsigned int) MAX_CHANNELS)
        return "Error: The file has " + juce::String (reader.numChannels) + " channels; at most " + juce::String (MAX_CHANNELS)
             + " are supported.";
    if (! (reader.sampleRate > 0.0) || ! std::isfinite (reader.sampleRate))
        return "Error: The file has no valid sample rate.";
    if (reader.sampleRate < MIN_SAMPLE_RATE || reader.sampleRate > MAX_SAMPLE_RATE)
        return "Error: The file's sample rate of " + rateText (reader.sampleRate) + " Hz is not supported (" + rateText (MIN_SAMPLE_RATE)
             + " to " + rateText (MAX_SAMPLE_RATE) + " Hz).";

    if (auto* ours = dynamic_cast<PluginAudioFormatReader*> (&reader))
    {
        if (ours->isKnownTruncated())
            return truncated;
    }
    else if (reader.lengthInSamples <= 0)
    {
        return "Error: The file holds no audio samples.";
    }

    return {};
}

juce::String PluginAudioFileData::readSamples (juce::AudioFormatReader& reader, int blockSize, const Progress& progress)
{
    const auto channels = (int) reader.numChannels;
    auto* ours = dynamic_cast<PluginAudioFormatReader*> (&reader);

    if (blockSize <= 0)
        return "Error: The analysis block size is not valid.";
    if (channels <= 0)
        return "Error: The file has no audio channels.";
    if (reader.lengthInSamples < 0)
        return "Error: The file reports a negative length.";

    const auto maxLength = maxLengthFor (blockSize);
    const auto tooLong = [&] (int64_t samplesPerChannel)
    {
        return "Error: The file is too long to load: " + juce::String (samplesPerChannel) + " samples per channel, at most "
             + juce::String (maxLength) + ".";
    };
    const auto memory = (int64_t) juce::SystemStats::getMemorySizeInMegabytes() * 1024 * 1024;
    const auto notEnoughMemory = [] (int64_t bytes) { return "Error: Not enough memory to load the file (" + megabytes (bytes) + " needed)."; };

    // The buffer for length samples, padded; allocations larger than the machine's memory may
    // seem to succeed and fail when touched.
    juce::AudioBuffer<float> fresh;
    const auto allocate = [&] (int64_t samplesPerChannel) -> juce::String
    {
        const auto padded = roundUpToBlocks (samplesPerChannel, blockSize);
        const auto bytes = (int64_t) channels * padded * (int64_t) sizeof (float);
        if (memory > 0 && bytes > memory)
            return notEnoughMemory (bytes);
        try
        {
            fresh.setSize (channels, (int) padded, false, false, false);
        }
        catch (const std::bad_alloc&)
        {
            return notEnoughMemory (bytes);
        }
        return {};
    };

    std::vector<float*> destination ((size_t) channels);
    int64_t total = 0;

    if (ours == nullptr || ours->isLengthVerified())
    {
        // The length is known: by a header checked against the file's bytes, or, for other
        // readers, as they report it.
        total = reader.lengthInSamples;
        if (total > maxLength)
            return tooLong (total);
        if (auto error = allocate (total); error.isNotEmpty())
            return error;

        for (int64_t p = 0; p < total; p += blockSize)
        {
            if (progress && ! progress ((double) p / (double) total))
                return CANCELLED;

            const auto count = (int) std::min<int64_t> (total - p, blockSize);
            for (int c = 0; c < channels; ++c)
                destination[(size_t) c] = fresh.getWritePointer (c, (int) p);

            if (ours != nullptr ? ours->readNext (destination.data(), count) != count
                                : ! reader.read (destination.data(), channels, p, count))
                return damaged;
        }
    }
    else
    {
        // Decoded formats: the buffer grows as samples come, so a header's claim costs nothing.
        std::vector<Chunk> chunks;
        const auto inputBytes = reader.input != nullptr ? reader.input->getTotalLength() : -1;
        const auto largest = std::max<int64_t> (blockSize, largestChunkSamples / channels / blockSize * blockSize);

        for (;;)
        {
            if (progress)
            {
                const auto fraction = inputBytes > 0 ? (double) reader.input->getPosition() / (double) inputBytes : 0.0;
                if (! progress (juce::jlimit (0.0, 1.0, fraction)))
                    return CANCELLED;
            }

            if (chunks.empty() || chunks.back().used == chunks.back().capacity)
            {
                const auto previous = chunks.empty() ? int64_t { 0 } : chunks.back().capacity;
                const auto capacity = std::min (largest, std::max (roundUpToBlocks (firstChunkSamples / channels, blockSize), 2 * previous));
                try
                {
                    chunks.push_back ({ std::unique_ptr<float[]> (new float[(size_t) (capacity * channels)]), capacity, 0 });
                }
                catch (const std::bad_alloc&)
                {
                    return notEnoughMemory ((total + capacity) * channels * (int64_t) sizeof (float));
                }
            }

            auto& chunk = chunks.back();
            for (int c = 0; c < channels; ++c)
                destination[(size_t) c] = chunk.data.get() + (size_t) (c * chunk.capacity + chunk.used);

            const auto count = ours->readNext (destination.data(), blockSize);
            if (count < 0)
                return damaged;

            chunk.used += count;
            total += count;
            if (total > maxLength)
                return tooLong (total);
            if (count < blockSize)
                break;
        }

        if (const auto announced = ours->getAnnouncedLength(); announced >= 0 && total < announced)
            return truncated;

        if (auto error = allocate (total); error.isNotEmpty())
            return error;

        // Each chunk goes as soon as it is copied: the samples are held about once.
        int64_t p = 0;
        for (auto& chunk : chunks)
        {
            for (int c = 0; c < channels; ++c)
                fresh.copyFrom (c, (int) p, chunk.data.get() + (size_t) (c * chunk.capacity), (int) chunk.used);
            p += chunk.used;
            chunk.data.reset();
        }
    }

    if (total == 0)
        return "Error: The file holds no audio samples.";

    for (int c = 0; c < channels; ++c)
        fresh.clear (c, (int) total, fresh.getNumSamples() - (int) total);

    std::swap (samples, fresh);
    length = total;
    reader.lengthInSamples = total;
    return {};
}

void PluginAudioFileData::registerFormats (juce::AudioFormatManager& manager)
{
    manager.registerFormat (new PluginWavAudioFormat(), true);
    manager.registerFormat (new PluginAiffAudioFormat(), false);
    manager.registerFormat (new PluginFlacAudioFormat(), false);
    manager.registerFormat (new PluginVorbisAudioFormat(), false);
    manager.registerFormat (new PluginMp3AudioFormat(), false);
    manager.registerFormat (new PluginOpusAudioFormat(), false);
}
