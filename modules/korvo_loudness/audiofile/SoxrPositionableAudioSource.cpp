/*
 * Converts a positionable source to the device rate with one libsoxr handle per channel. Each
 * refill pulls one input block, widens it to double and feeds each handle until it has taken all
 * input and has no more output ready. The output is appended to that channel's pending queue, and
 * getNextAudioBlock copies from these queues, advancing every channel's read index together. A
 * position change clears every handle and queue and moves the input, so no output from before a
 * jump is played afterwards. Equal rates skip soxr and read the input directly.
 */
#include "audiofile/SoxrPositionableAudioSource.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

// One channel's soxr handle and its queue of converted output; the read index marks how much of it
// has been copied out.
struct SoxrPositionableAudioSource::Resampler
{
    ~Resampler()
    {
        if (handle != nullptr)
            soxr_delete (handle);
    }

    /** Output produced but not yet copied out: pending[read] onwards. */
    size_t available() const noexcept { return pending.size() - read; }

    // Drops the handle's internal state and all queued output, e.g. after a jump.
    void clear()
    {
        soxr_clear (handle);
        pending.clear();
        read = 0;
    }

    soxr_t handle = nullptr;
    std::vector<double> pending;
    size_t read = 0;
};

SoxrPositionableAudioSource::SoxrPositionableAudioSource (double sourceSampleRate, juce::PositionableAudioSource* source, int channels)
    : sourceRate (sourceSampleRate),
      channelCount (std::max (1, channels)),
      input (source)
{
    if (input != nullptr)
    {
        outputPosition = input->getNextReadPosition();
        looping = input->isLooping();
    }
}

SoxrPositionableAudioSource::~SoxrPositionableAudioSource() = default;

bool SoxrPositionableAudioSource::ratesDiffer() const noexcept
{
    // A zero or unset rate counts as no difference, which makes the conversions identities and
    // prepareToPlay pass-through.
    return deviceRate > 0.0 && sourceRate > 0.0 && deviceRate != sourceRate;
}

juce::int64 SoxrPositionableAudioSource::toDevice (juce::int64 inputPosition) const noexcept
{
    // Rounds to the nearest sample: input 44100 at 44100 Hz to 48000 Hz gives 48000.
    return ratesDiffer() ? (juce::int64) std::llround ((double) inputPosition * deviceRate / sourceRate) : inputPosition;
}

juce::int64 SoxrPositionableAudioSource::toSource (juce::int64 devicePosition) const noexcept
{
    return ratesDiffer() ? (juce::int64) std::llround ((double) devicePosition * sourceRate / deviceRate) : devicePosition;
}

//==============================================================================
void SoxrPositionableAudioSource::prepareToPlay (int blockSize, double newDeviceRate)
{
    const std::lock_guard lock (mutex);
    deviceRate = newDeviceRate;
    const auto ratio = deviceRate > 0.0 ? sourceRate / deviceRate : 1.0;
    // For example, block 512 at 96000 Hz into 48000 Hz gives ratio 2, and 2048 × 2 = 4096 input
    // samples.
    inputBlockSize = std::max (2048, (int) std::ceil ((double) std::max (blockSize, 2048) * ratio));

    if (input != nullptr)
        input->prepareToPlay (inputBlockSize, sourceRate);

    // Old handles are freed before new ones are built, including when the rate changes.
    resamplers.clear();

    if (! ratesDiffer())
    {
        inputBuffer.setSize (0, 0);
        conversion = {};
        produced = {};
    }
    else
    {
        const auto io = soxr_io_spec (SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
        // Room for one input block's output plus slack: for 4096 input samples at ratio 2, that is
        // 2048 + 4096 = 6144.
        const auto outputRoom = (size_t) std::ceil ((double) inputBlockSize / ratio) + 4096;

        for (int c = 0; c < channelCount; ++c)
        {
            auto resampler = std::make_unique<Resampler>();
            soxr_error_t error = nullptr;
            resampler->handle = soxr_create (sourceRate, deviceRate, 1, &error, &io, &quality, nullptr);
            if (resampler->handle == nullptr || error != nullptr)
            {
                // Without every resampler the source renders silence rather than wrong audio.
                resamplers.clear();
                prepared = false;
                return;
            }
            // Twice the room, since refill trims copied output before it appends.
            resampler->pending.reserve (2 * outputRoom);
            resamplers.push_back (std::move (resampler));
        }

        inputBuffer.setSize (channelCount, inputBlockSize);
        conversion.assign ((size_t) inputBlockSize, 0.0);
        produced.assign (outputRoom, 0.0);
    }

    // Resynchronising maps the current output position to the input rate under the new device
    // rate.
    prepared = true;
    resynchronise();
}

void SoxrPositionableAudioSource::releaseResources()
{
    const std::lock_guard lock (mutex);
    if (input != nullptr)
        input->releaseResources();
    resamplers.clear();
    inputBuffer.setSize (0, 0);
    conversion = {};
    produced = {};
    // getNextAudioBlock renders silence until prepareToPlay runs again.
    prepared = false;
    inputBlockSize = 0;
}

void SoxrPositionableAudioSource::resynchronise()
{
    clearResamplers();
    if (input != nullptr)
        input->setNextReadPosition (toSource (outputPosition));
}

void SoxrPositionableAudioSource::clearResamplers()
{
    for (auto& resampler : resamplers)
        resampler->clear();
}

//==============================================================================
void SoxrPositionableAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& request)
{
    const std::lock_guard lock (mutex);

    if (request.buffer == nullptr || request.numSamples <= 0)
        return;

    if (! prepared || input == nullptr)
    {
        request.clearActiveBufferRegion();
        return;
    }

    // Pass-through: the input fills the request directly and channels past channelCount are
    // cleared.
    if (resamplers.empty())
    {
        input->getNextAudioBlock (request);
        for (int c = channelCount; c < request.buffer->getNumChannels(); ++c)
            request.buffer->clear (c, request.startSample, request.numSamples);
        outputPosition += request.numSamples;
        return;
    }

    request.clearActiveBufferRegion();

    // Without looping, the samples past the end stay silent from the clear above; the position
    // still advances by the full request.
    auto count = request.numSamples;
    if (! looping)
        count = (int) std::clamp<juce::int64> (totalLength() - outputPosition, 0, count);

    const auto copiedChannels = std::min (request.buffer->getNumChannels(), channelCount);
    int done = 0;

    while (done < count)
    {
        // The first channel's queue decides how much every channel copies.
        const auto available = (int) std::min<size_t> (resamplers.front()->available(), (size_t) (count - done));
        if (available == 0)
        {
            // If soxr fails, the rest of the block stays silent.
            if (! refill (count - done))
                break;
            continue;
        }

        for (int c = 0; c < copiedChannels; ++c)
        {
            const auto& resampler = *resamplers[(size_t) c];
            auto* out = request.buffer->getWritePointer (c, request.startSample + done);
            for (int i = 0; i < available; ++i)
                out[i] = (float) resampler.pending[resampler.read + (size_t) i];
        }

        // The read index advances on every channel, including ones the request has no buffer for,
        // so the queues stay in step.
        for (auto& resampler : resamplers)
            resampler->read += (size_t) available;
        done += available;
    }

    outputPosition += request.numSamples;
}

bool SoxrPositionableAudioSource::refill (int missing)
{
    const auto ratio = sourceRate / deviceRate;
    // Input samples for the missing output, at least 1 and at most one block. For example, 512 at
    // 44100 into 48000 Hz gives ceil (470.4) = 471.
    const auto needed = std::clamp ((int) std::ceil ((double) missing * ratio), 1, inputBlockSize);

    const juce::AudioSourceChannelInfo block (&inputBuffer, 0, needed);
    input->getNextAudioBlock (block);

    for (int c = 0; c < channelCount; ++c)
    {
        auto& resampler = *resamplers[(size_t) c];

        // What was copied out goes, so the reserved room is never outgrown.
        resampler.pending.erase (resampler.pending.begin(), resampler.pending.begin() + (ptrdiff_t) resampler.read);
        resampler.read = 0;

        const auto* samples = inputBuffer.getReadPointer (c);
        // Float input is widened to double for the SOXR_FLOAT64_I handles.
        std::transform (samples, samples + needed, conversion.begin(), [] (float s) { return (double) s; });

        size_t consumed = 0, taken = 0, made = 0;
        do
        {
            // Repeats while input remains unconsumed, or while the last call filled the output
            // array completely, which means more output may be ready.
            if (soxr_process (resampler.handle, conversion.data() + consumed, (size_t) needed - consumed, &taken,
                              produced.data(), produced.size(), &made) != nullptr)
                return false;
            consumed += taken;
            resampler.pending.insert (resampler.pending.end(), produced.begin(), produced.begin() + (ptrdiff_t) made);
        }
        while (consumed < (size_t) needed || made == produced.size());
    }

    return true;
}

//==============================================================================
void SoxrPositionableAudioSource::setNextReadPosition (juce::int64 newPosition)
{
    const std::lock_guard lock (mutex);
    // A negative position becomes 0.
    outputPosition = std::max<juce::int64> (0, newPosition);
    resynchronise();
}

juce::int64 SoxrPositionableAudioSource::getNextReadPosition() const
{
    const std::lock_guard lock (mutex);
    return outputPosition;
}

juce::int64 SoxrPositionableAudioSource::getTotalLength() const
{
    const std::lock_guard lock (mutex);
    return totalLength();
}

juce::int64 SoxrPositionableAudioSource::totalLength() const
{
    // No input means a length of 0.
    return input != nullptr ? toDevice (input->getTotalLength()) : 0;
}

bool SoxrPositionableAudioSource::isLooping() const
{
    const std::lock_guard lock (mutex);
    return looping;
}

void SoxrPositionableAudioSource::setLooping (bool shouldLoop)
{
    const std::lock_guard lock (mutex);
    if (shouldLoop == looping)
        return;
    looping = shouldLoop;
    if (input != nullptr)
        input->setLooping (shouldLoop);
    // Toggling the flag resynchronises, which drops any output queued under the old setting.
    resynchronise();
}

void SoxrPositionableAudioSource::setSourcePosition (juce::int64 inputPosition)
{
    const std::lock_guard lock (mutex);
    // Queued output belongs to the old position, so it is dropped before moving.
    clearResamplers();
    inputPosition = std::max<juce::int64> (0, inputPosition);
    outputPosition = toDevice (inputPosition);
    if (input != nullptr)
        input->setNextReadPosition (inputPosition);
}

int SoxrPositionableAudioSource::getInputBlockSize() const
{
    const std::lock_guard lock (mutex);
    return inputBlockSize;
}

bool SoxrPositionableAudioSource::isResampling() const
{
    const std::lock_guard lock (mutex);
    return ! resamplers.empty();
}
