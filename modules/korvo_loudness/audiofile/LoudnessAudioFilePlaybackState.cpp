/*
 * Plays a loaded file through the loudness engine and serves it at the device rate. A transport
 * call (start, seek, stop, rewind) only sets the processor's non-realtime flag, the fade state or
 * the atomic pending seek; the audio puller then runs pullNextBlock, which applies a seek once any
 * fade-out has ended. It reads through the resampler when the rates differ, or calls
 * renderNextBlock directly, and then scales the block by the fade gain. The resampler pulls this
 * object's getNextAudioBlock at the file rate, so rendering always passes through renderNextBlock.
 * A recursive mutex guards the shared state, which lets these nested calls lock it again on the
 * same thread.
 */
#include "audiofile/LoudnessAudioFilePlaybackState.h"

#include "audiofile/LoudnessAudioFile.h"
#include "audiofile/SoxrPositionableAudioSource.h"
#include "engine/Loudness.h"
#include "interfaces/LoudnessAudioFileOwner.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
    /** Positions stay far below the largest int64, so adding a block never wraps. */
    constexpr int64_t maxPosition = (int64_t) 1 << 62;

    // Clamps to [0, 2^62]: a negative seek becomes 0, and start + n in renderNextBlock cannot
    // overflow.
    int64_t boundedPosition (int64_t position) noexcept
    {
        return std::clamp<int64_t> (position, 0, maxPosition);
    }
} // namespace

LoudnessAudioFilePlaybackState::LoudnessAudioFilePlaybackState (LoudnessAudioFileOwner& owner) : processor (owner) {}

// Drops the resampler while holding the lock, so a render that holds the lock on another thread
// finishes before the resampler goes.
LoudnessAudioFilePlaybackState::~LoudnessAudioFilePlaybackState()
{
    const std::lock_guard guard (lock);
    resampler.reset();
}

bool LoudnessAudioFilePlaybackState::fadesEnabled() const
{
    return processor.getAudioFile().fadesEnabled.load();
}

bool LoudnessAudioFilePlaybackState::isPlaying() const
{
    return processor.getAudioProcessor().isNonRealtime();
}

//==============================================================================
void LoudnessAudioFilePlaybackState::getNextAudioBlock (const juce::AudioSourceChannelInfo& request)
{
    const std::lock_guard guard (lock);
    if (attachedFile != nullptr)
        renderNextBlock (request);
    else if (request.buffer != nullptr)
        request.clearActiveBufferRegion();
}

void LoudnessAudioFilePlaybackState::setNextReadPosition (juce::int64 position)
{
    // Lock-free, so the transport can move the position while a render holds the lock;
    // renderNextBlock reads it once per block.
    readPosition.store (boundedPosition (position));
}

juce::int64 LoudnessAudioFilePlaybackState::getNextReadPosition() const { return readPosition.load(); }

juce::int64 LoudnessAudioFilePlaybackState::getTotalLength() const
{
    const std::lock_guard guard (lock);
    return totalLength;
}

bool LoudnessAudioFilePlaybackState::isLooping() const
{
    const std::lock_guard guard (lock);
    return looping;
}

void LoudnessAudioFilePlaybackState::setLooping (bool shouldLoop)
{
    const std::lock_guard guard (lock);
    looping = shouldLoop;
}

void LoudnessAudioFilePlaybackState::renderNextBlock (const juce::AudioSourceChannelInfo& request)
{
    if (request.buffer == nullptr || request.numSamples <= 0)
        return;

    // Taken again after getNextAudioBlock or pullNextBlock already hold it; the mutex is
    // recursive, and the null check is repeated for direct callers.
    const std::lock_guard guard (lock);
    if (attachedFile == nullptr)
        return request.clearActiveBufferRegion();

    const auto& samples = attachedFile->samples;
    const auto n = request.numSamples;
    // Only channels that the request, the file and the sample buffer all have are rendered; any
    // extra request channels end up silent.
    const auto channels = std::min ({ request.buffer->getNumChannels(), attachedFile->getFileChannelCount(), samples.getNumChannels() });
    // The readable end is the shorter of the declared length and the samples actually held.
    const auto available = std::min<int64_t> (attachedFile->getFileLength(), samples.getNumSamples());

    // Reallocates only when the shape changes; preparePlaybackSource empties it so that the first
    // block sizes it.
    if (workBuffer.getNumChannels() != channels || workBuffer.getNumSamples() != n)
        workBuffer.setSize (channels, n, false, false, true);

    const auto start = readPosition.load();
    for (int c = 0; c < channels; ++c)
    {
        const auto* source = samples.getReadPointer (c);
        auto* work = workBuffer.getWritePointer (c);
        for (int i = 0; i < n; ++i)
        {
            auto index = start + i;
            // With looping the index wraps, e.g. available 1000, start 990, i 15 gives sample 5.
            // Without looping, any index past the end reads as 0, which feeds silence through the
            // engine's processing delay.
            if (looping && available > 0)
                index %= available;
            work[i] = index < available ? source[index] : 0.0f;
        }
    }

    // The next position wraps the same way when looping, and is clamped to 0..2^62 otherwise.
    auto next = start + n;
    if (looping && available > 0)
        next %= available;
    readPosition.store (boundedPosition (next));

    // The engine's queues are sized for its host block: longer requests go in pieces.
    auto& engine = processor.getLoudness();
    // The host's maximum block size if known, else the engine's block size, never below 1. For
    // example, n 4096 with piece 1024 gives four calls at offsets 0, 1024, 2048 and 3072.
    const auto piece = std::max (1, engine.getHostMaxBlockSize() > 0 ? engine.getHostMaxBlockSize() : engine.getBlockSizeSamples());
    for (int offset = 0; offset < n && channels > 0; offset += piece)
    {
        // A view onto the work buffer's own channel pointers starting at offset; no samples are
        // copied. The same view goes in every buffer argument, and afterwards the work buffer is
        // what gets copied out.
        juce::AudioBuffer<float> view (workBuffer.getArrayOfWritePointers(), channels, offset, std::min (piece, n - offset));
        // Each piece is tagged with its file position start + offset.
        engine.processBlock (channels, channels, view, view, view, start + offset);
    }

    // Clears the whole region first, so channels beyond the rendered count stay silent.
    request.clearActiveBufferRegion();
    for (int c = 0; c < channels; ++c)
        request.buffer->copyFrom (c, request.startSample, workBuffer, c, 0, n);
}

//==============================================================================
void LoudnessAudioFilePlaybackState::pullNextBlock (const juce::AudioSourceChannelInfo& request)
{
    if (request.buffer == nullptr || request.numSamples <= 0)
        return;

    const std::lock_guard guard (lock);
    if (attachedFile == nullptr)
        return request.clearActiveBufferRegion();

    // The seek is applied before reading, so the block already starts at the new position.
    applyDueSeek();

    if (resampler != nullptr)
        resampler->getNextAudioBlock (request);
    else
        renderNextBlock (request);

    // The fade runs on device-rate output, after any resampling.
    applyFade (request);
}

void LoudnessAudioFilePlaybackState::applyDueSeek()
{
    // -1 means no seek is pending.
    auto position = pendingSeek.load();
    if (position < 0)
        return;

    // A running fade-out ends before the jump, so that the jump is never heard.
    if (getState() == AUDIO_FADE_OUT && fadePosition < getFadeLength())
        return;

    // The seek is cleared only if it still holds the value read; if another thread stored a newer
    // one, this block leaves it for the next pull.
    if (! pendingSeek.compare_exchange_strong (position, -1))
        return;

    setNextReadPosition (position);
    syncSourcePosition();

    // The fade-out that hid the jump is reversed into a fade-in, but only while playing.
    if (getState() == AUDIO_FADE_OUT && isPlaying())
        fadeIn();
}

void LoudnessAudioFilePlaybackState::applyFade (const juce::AudioSourceChannelInfo& request)
{
    const auto fadeState = getState();
    if (fadeState == AUDIO_FADE_IDLE)
        return;

    const auto length = getFadeLength();
    // Gain at a fade position: t = position / length, capped at 1; fade-in uses t and fade-out
    // uses 1 − t. A zero length counts as a finished fade.
    const auto gainAt = [fadeState, length] (int64_t position)
    {
        const auto t = length > 0 ? (float) std::min<int64_t> (position, length) / (float) length : 1.0f;
        return fadeState == AUDIO_FADE_IN ? t : 1.0f - t;
    };

    auto& buffer = *request.buffer;
    // Ramp samples left in this block. For example, length 7200, fadePosition 7000 and a
    // 512-sample block give a 200-sample ramp.
    const auto ramp = (int) std::clamp<int64_t> (length - fadePosition, 0, request.numSamples);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        if (ramp > 0)
            buffer.applyGainRamp (c, request.startSample, ramp, gainAt (fadePosition), gainAt (fadePosition + ramp));
        // After a fade-out ends, the rest of the block and all later blocks are zeroed; the state
        // stays fade-out, so the output is silent until a fade-in.
        if (fadeState == AUDIO_FADE_OUT && ramp < request.numSamples)
            buffer.clear (c, request.startSample + ramp, request.numSamples - ramp);
    }

    // A finished fade-in returns to idle, and idle blocks skip the gain entirely.
    fadePosition += ramp;
    if (fadeState == AUDIO_FADE_IN && fadePosition >= length)
        setState (AUDIO_FADE_IDLE);
}

//==============================================================================
void LoudnessAudioFilePlaybackState::preparePlaybackSource (LoudnessAudioFile* file, std::optional<juce::AudioChannelSet> layout,
                                                            std::optional<juce::AudioChannelSet>, double fileSampleRate,
                                                            int fileChannels, int64_t fileLength, int blockSize, double deviceRate)
{
    const std::lock_guard guard (lock);
    deviceSampleRate = deviceRate;
    deviceBlockSize = blockSize;
    playbackLayout = layout;
    workBuffer.setSize (0, 0);

    attachedFile = file;
    // Zero for an empty file; otherwise the engine's processing delay is added so the tail
    // renders.
    totalLength = fileLength < 1 ? 0 : boundedPosition (fileLength + processor.getLoudness().getProcessingDelay());
    resampler.reset();

    // An invalid file rate or channel count leaves no resampler; renderNextBlock is then read at
    // the file rate.
    if (! (fileSampleRate > 0.0) || fileChannels < 1)
        return;
    // Equal rates, or an invalid device rate, need no resampler either.
    if (deviceRate == fileSampleRate || ! (deviceRate > 0.0))
        return;

    // The resampler reads this object, so its input calls land in getNextAudioBlock and
    // prepareToPlay here.
    resampler = std::make_unique<SoxrPositionableAudioSource> (fileSampleRate, this, fileChannels);
    resampler->prepareToPlay (blockSize, deviceRate);
    // Aligns the resampler's input and output with the current read position.
    resampler->setSourcePosition (readPosition.load());
}

void LoudnessAudioFilePlaybackState::setPlaybackLayout (std::optional<juce::AudioChannelSet> layout)
{
    auto& file = processor.getAudioFile();
    // Without a loaded file there is nothing to prepare, so the layout is only stored for later.
    if (! file.holdsFile())
    {
        const std::lock_guard guard (lock);
        playbackLayout = layout;
        return;
    }

    preparePlaybackSource (&file, layout, file.getFileChannelLayout(), file.getFileSampleRate(), file.getFileChannelCount(),
                           file.getFileLength(), processor.getAudioProcessor().getBlockSize(), processor.getAudioProcessor().getSampleRate());
}

void LoudnessAudioFilePlaybackState::syncSourcePosition()
{
    const std::lock_guard guard (lock);
    if (resampler != nullptr)
        resampler->setSourcePosition (readPosition.load());
}

//==============================================================================
void LoudnessAudioFilePlaybackState::startPlayback (int64_t position)
{
    // A seek made here is queued as pending and applied on the next pull.
    if (position != -1)
        seekPlayback (position);

    processor.getLoudness().reconfigureHistory (false);
    syncSourcePosition();

    // A finished fade-out leaves the output silent: a start fades in again from there.
    if (fadesEnabled() && ! isPlaying() && getState() != AUDIO_FADE_IN)
        fadeIn();

    // Sets the playing flag only after the history and source position are ready.
    processor.getAudioProcessor().setNonRealtime (true);
    processor.getLoudness().notifyFullRefresh();
}

void LoudnessAudioFilePlaybackState::seekPlayback (int64_t position)
{
    if (fadesEnabled() && (isPlaying() || getState() != AUDIO_FADE_IDLE))
        fadeOut();

    // The engine block size, at least 1. Rounding down: block 4800 and position 10000 give 10000 /
    // 4800 × 4800 = 9600.
    const auto block = (int64_t) std::max (1, processor.getLoudness().getBlockSizeSamples());
    pendingSeek.store (boundedPosition (position) / block * block);
}

void LoudnessAudioFilePlaybackState::stopPlayback (bool immediate)
{
    // Stopped with no fade running: nothing to stop, and no refresh is sent.
    if (! isPlaying() && getState() == AUDIO_FADE_IDLE)
        return;

    if (! fadesEnabled() || immediate)
    {
        processor.getAudioProcessor().setNonRealtime (false);
    }
    else
    {
        // The fade is started before the playing flag clears, so the next pulls still ramp down.
        fadeOut();
        processor.getAudioProcessor().setNonRealtime (false);
        // Whoever pulls the audio plays the fade-out meanwhile; nothing is held while waiting.
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
    }

    processor.getLoudness().notifyFullRefresh();
}

void LoudnessAudioFilePlaybackState::stopAndRewind (bool immediate)
{
    stopPlayback (immediate);
    // The rewind is pending and is applied on the next pull, after the fade-out.
    pendingSeek.store (0);
}

void LoudnessAudioFilePlaybackState::fadeIn() { startFade (AUDIO_FADE_IN); }
void LoudnessAudioFilePlaybackState::fadeOut() { startFade (AUDIO_FADE_OUT); }

void LoudnessAudioFilePlaybackState::startFade (AudioFadeState direction)
{
    // With fades disabled the fade state never changes.
    if (! fadesEnabled())
        return;

    const std::lock_guard guard (lock);
    const auto fadeState = getState();
    // Asking again for the running direction keeps its progress.
    if (fadeState == direction)
        return;

    // Reversing a fade continues from the gain it reached.
    const auto length = getFadeLength();
    // Reversing mirrors the position, so the gain stays the same. For example, a fade-in at 1800
    // of 7200 (gain 0.25) becomes a fade-out at 5400, whose gain is 1 − 0.75 = 0.25.
    fadePosition = fadeState != AUDIO_FADE_IDLE ? length - std::min (fadePosition, length) : 0;
    setState (direction);
}

void LoudnessAudioFilePlaybackState::resetPlayback()
{
    // Nothing attached and no file held: nothing to reset.
    if (! isAttached() && ! processor.getAudioFile().holdsFile())
        return;

    // Updates the title only on the message thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
        processor.getAudioFile().updateWindowTitle (*this, std::nullopt);

    // A non-immediate stop, so with fades this may wait 150 ms before the lock is taken.
    stopPlayback (false);
    pendingSeek.store (0);

    // Detached under the lock, so no render sees a half-cleared player.
    const std::lock_guard guard (lock);
    setState (AUDIO_FADE_IDLE);
    fadePosition = 0;
    resampler.reset();
    attachedFile = nullptr;
    totalLength = 0;
}

//==============================================================================
int64_t LoudnessAudioFilePlaybackState::getFadeLength() const
{
    const std::lock_guard guard (lock);
    // 0.15 s as 15 / 100 of a second, so that 48 kHz gives exactly 7200.
    return deviceSampleRate > 0.0 ? (int64_t) std::floor (deviceSampleRate * 15.0 / 100.0) : 0;
}

int64_t LoudnessAudioFilePlaybackState::getFadePosition() const
{
    const std::lock_guard guard (lock);
    return fadePosition;
}

double LoudnessAudioFilePlaybackState::getDeviceSampleRate() const
{
    const std::lock_guard guard (lock);
    return deviceSampleRate;
}

bool LoudnessAudioFilePlaybackState::hasResampler() const
{
    const std::lock_guard guard (lock);
    return resampler != nullptr;
}

int LoudnessAudioFilePlaybackState::getResamplerInputBlockSize() const
{
    const std::lock_guard guard (lock);
    return resampler != nullptr ? resampler->getInputBlockSize() : 0;
}

bool LoudnessAudioFilePlaybackState::isAttached() const
{
    const std::lock_guard guard (lock);
    return attachedFile != nullptr;
}
