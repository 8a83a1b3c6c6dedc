#pragma once

#include "audiofile/PluginAudioFileStates.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class LoudnessAudioFile;
class LoudnessAudioFileOwner;
class SoxrPositionableAudioSource;

/** The file player of a processor: a positionable source over the loaded file's samples that
    renders blocks by running them through the engine, a resampler to the device rate when the
    rates differ, the fade state (0.15 s gain ramps) and the transport: start, seek, stop, rewind.

    Playing is the processor's non-realtime flag. Consumers pull device-rate blocks with
    pullNextBlock, which applies a pending seek (once a running fade-out has ended) and the fade
    gain; getNextAudioBlock renders at the file's rate and is what the resampler pulls.

    Threads: the transport runs on the caller's thread (message, loading job or capture thread);
    rendering on whoever pulls. Both hold the player's lock for bounded work; stopPlayback's
    wait for a fade-out holds nothing. */
class LoudnessAudioFilePlaybackState : public StateMachine<AudioFadeState>,
                                       public juce::PositionableAudioSource
{
public:
    /** The player of the processor that owner stands for. */
    explicit LoudnessAudioFilePlaybackState (LoudnessAudioFileOwner& owner);
    ~LoudnessAudioFilePlaybackState() override;

    //==============================================================================
    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    /** File rate: with a file attached renderNextBlock, else silence. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& request) override;
    /** The next file sample to render; negative positions become 0. */
    void setNextReadPosition (juce::int64 position) override;
    juce::int64 getNextReadPosition() const override;
    /** File length plus the engine's processing delay, so the delayed tail is rendered too. */
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;
    /** Looping wraps the read position at the file's end. */
    void setLooping (bool shouldLoop) override;

    /** Device rate: the next block of playback with the due seek and the fade applied. */
    void pullNextBlock (const juce::AudioSourceChannelInfo& request);

    //==============================================================================
    /** Attaches the file with its format and the device's, and builds the resampler when the
        rates differ (and both are valid). */
    void preparePlaybackSource (LoudnessAudioFile* file, std::optional<juce::AudioChannelSet> playbackLayout,
                                std::optional<juce::AudioChannelSet> fileLayout, double fileSampleRate,
                                int fileChannels, int64_t fileLength, int deviceBlockSize, double deviceSampleRate);
    /** Prepares again with this layout, the processor's file, block size and rate; without a
        loaded file the layout is only kept. */
    void setPlaybackLayout (std::optional<juce::AudioChannelSet> layout);
    /** The resampler's input follows the read position. */
    void syncSourcePosition();

    /** position -1 keeps the position. Restarts the history, fades in and plays. */
    void startPlayback (int64_t position = -1);
    /** Fades out when playing; the seek, rounded down to whole engine blocks, is applied once the
        fade has ended. */
    void seekPlayback (int64_t position);
    /** Without immediate and with fades, fades out and waits 150 ms for the fade to play. */
    void stopPlayback (bool immediate);
    void stopAndRewind (bool immediate);
    void fadeIn();
    void fadeOut();
    /** Stops, detaches the file and drops the resampler. */
    void resetPlayback();

    /** Renders the request at the file's rate through the engine. The player's lock is held. */
    void renderNextBlock (const juce::AudioSourceChannelInfo& request);

    //==============================================================================
    bool isPlaying() const;
    int64_t getPendingSeek() const noexcept { return pendingSeek.load(); }
    /** Fade length in device samples: 0.15 s, truncated. */
    int64_t getFadeLength() const;
    int64_t getFadePosition() const;
    double getDeviceSampleRate() const;
    bool hasResampler() const;
    /** The resampler's input block size, 0 without one. */
    int getResamplerInputBlockSize() const;
    bool isAttached() const;
    const std::optional<juce::AudioChannelSet>& getPlaybackLayout() const noexcept { return playbackLayout; }

private:
    void applyDueSeek();
    /** Starts a fade in that direction, unless one runs already. */
    void startFade (AudioFadeState direction);
    void applyFade (const juce::AudioSourceChannelInfo& request);
    bool fadesEnabled() const;

    LoudnessAudioFileOwner& processor;
    mutable std::recursive_mutex lock;

    int64_t fadePosition = 0;
    juce::AudioBuffer<float> workBuffer;
    std::optional<juce::AudioChannelSet> playbackLayout;
    double deviceSampleRate = 0.0;
    int deviceBlockSize = 0;
    std::atomic<int64_t> pendingSeek { -1 };
    std::atomic<int64_t> readPosition { 0 };
    LoudnessAudioFile* attachedFile = nullptr;
    std::unique_ptr<SoxrPositionableAudioSource> resampler;
    int64_t totalLength = 0;
    bool looping = false;
};
