/*
 * Implements the shared part of the plugin's readers: readNext wraps each format's decode with a
 * position count, end detection and, for a decoding begun at sample 0, the true length.
 * readSamples and readRange loop readNext over a range after moveTo has seeked there, and
 * openAnother opens the same bytes again for a second reader. position, reachedEnd and
 * decodedFromStart are shared by all of these and change only in readNext and moveTo, so every
 * read goes through those two.
 */
#include "audiofile/PluginAudioFormatReader.h"

#include <algorithm>
#include <cstdio>

PluginAudioFormatReader::PluginAudioFormatReader (juce::InputStream* sourceStream, const juce::String& name)
    : juce::AudioFormatReader (sourceStream, name)
{
    // Tells JUCE's read functions that the int buffers passed to readSamples carry floats, which
    // is why readSamples reinterprets them as float pointers.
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
    // A short read marks the end, so the next call returns 0 without decoding: asking for 1024 and
    // getting 300 sets reachedEnd. Before the end the length only grows past the estimate; at the
    // end it becomes position exactly, shrinking a header's claim the data did not meet.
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

    // The decoder is seeked only when the position jumps, so consecutive reads simply continue it.
    if (! moveTo (startSampleInFile))
        return false;

    channelPointers.assign (numChannels, nullptr);
    int done = 0;

    while (done < numSamples)
    {
        // Pointers are rebuilt on each pass, advanced by done; file channels past numDestChannels
        // get null so the decoder skips them.
        for (int c = 0; c < (int) numChannels; ++c)
            channelPointers[(size_t) c] = c < numDestChannels && destSamples[c] != nullptr
                                              ? reinterpret_cast<float*> (destSamples[c]) + startOffsetInDestBuffer + done
                                              : nullptr;

        const auto produced = readNext (channelPointers.data(), numSamples - done);
        if (produced < 0)
            return false;
        // Zero means the end of the data: the loop stops and the tail is zero-filled below.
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
        // Destination channels the file lacks are silenced in full, the others only from done; 300
        // of 1024 decoded leaves 724 zeros.
        if (c >= (int) numChannels)
            std::fill (out, out + numSamples, 0.0f);
        else
            std::fill (out + done, out + numSamples, 0.0f);
    }

    return true;
}

bool PluginAudioFormatReader::moveTo (int64_t sample)
{
    if (sample == position)
        return true;
    if (sample < 0 || ! seekTo (sample))
        return false;

    position = sample;
    reachedEnd = false;
    // A seek to 0 restores length counting, because decoding from there sees every sample again;
    // any other seek stops it.
    decodedFromStart = sample == 0;
    return true;
}

std::unique_ptr<PluginAudioFormatReader> PluginAudioFormatReader::openAnother() const
{
    std::unique_ptr<juce::InputStream> stream;
    // Only file and memory streams can be opened again; any other stream type leaves stream null
    // and the result null.
    if (auto* file = dynamic_cast<juce::FileInputStream*> (input))
    {
        auto again = std::make_unique<juce::FileInputStream> (file->getFile());
        if (again->failedToOpen())
            return nullptr;
        stream = std::move (again);
    }
    else if (auto* memory = dynamic_cast<juce::MemoryInputStream*> (input))
    {
        // The new stream references the same memory without copying it, so that memory must
        // outlive the new reader.
        stream = std::make_unique<juce::MemoryInputStream> (memory->getData(), memory->getDataSize(), false);
    }

    // A different total length means the bytes no longer match those the first reader describes.
    if (stream == nullptr || stream->getTotalLength() != input->getTotalLength())
        return nullptr;
    return createReaderOf (std::move (stream));
}

int PluginAudioFormatReader::readRange (float* const* dest, int64_t start, int count)
{
    if (count < 0 || ! moveTo (start))
        return -1;

    channelPointers.assign (numChannels, nullptr);
    int done = 0;
    while (done < count)
    {
        for (size_t c = 0; c < channelPointers.size(); ++c)
            channelPointers[c] = dest[c] != nullptr ? dest[c] + done : nullptr;
        const auto produced = readNext (channelPointers.data(), count - done);
        if (produced < 0)
            return -1;
        if (produced == 0)
            break;
        done += produced;
    }
    return done;
}

int64_t PluginAudioFormatReader::seekInput (juce::InputStream& input, int64_t offset, int whence)
{
    const auto total = input.getTotalLength();
    // The base follows fseek: SEEK_END with offset -10 on a 1000-byte stream targets 990.
    const auto base = whence == SEEK_CUR ? input.getPosition() : whence == SEEK_END ? total : 0;
    const auto target = base + offset;
    // An unknown total (negative) skips the upper bound; any refused target leaves the stream
    // where it was.
    if (target < 0 || (total >= 0 && target > total) || ! input.setPosition (target))
        return -1;
    return target;
}
