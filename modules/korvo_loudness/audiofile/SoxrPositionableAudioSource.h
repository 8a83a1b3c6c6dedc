#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <mutex>
#include <vector>

/** Resamples a positionable source from its own rate to the device rate with libsoxr: one
    very-high-quality resampler per channel, in double precision. Output is time-aligned with the
    input (the resamplers hold back their own delay), so output sample n is input time
    n x source rate / device rate.

    Positions are at the device rate; setSourcePosition moves by an input position. Every
    operation holds the source's mutex for its whole run, so position changes on one thread and
    rendering on another never interleave. prepareToPlay allocates; rendering reuses its buffers
    (the resamplers may allocate on their first blocks). */
class SoxrPositionableAudioSource : public juce::PositionableAudioSource
{
public:
    /** channels below 1 count as 1. Takes the input's position and looping flag at once. */
    SoxrPositionableAudioSource (double sourceSampleRate, juce::PositionableAudioSource* input, int channels);
    ~SoxrPositionableAudioSource() override;

    /** Input blocks of max (2048, ceil (max (blockSize, 2048) x source rate / device rate))
        samples; one resampler per channel unless the rates are equal (pass-through). */
    void prepareToPlay (int samplesPerBlockExpected, double deviceSampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& request) override;

    /** Output position (device rate); the input moves to the matching input position. */
    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    /** The input's length at the device rate. */
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;
    void setLooping (bool shouldLoop) override;

    /** Moves the input to an input position and the output to the matching device position. */
    void setSourcePosition (juce::int64 inputPosition);

    int getInputBlockSize() const;
    bool isResampling() const;

private:
    struct Resampler;

    /** The mutex is held. */
    void resynchronise();
    void clearResamplers();
    bool refill (int missing);
    juce::int64 toDevice (juce::int64 inputPosition) const noexcept;
    juce::int64 toSource (juce::int64 devicePosition) const noexcept;
    bool ratesDiffer() const noexcept;
    juce::int64 totalLength() const;

    const double sourceRate;
    const int channelCount;
    mutable std::mutex mutex;
    juce::PositionableAudioSource* const input;
    std::vector<std::unique_ptr<Resampler>> resamplers;
    juce::AudioBuffer<float> inputBuffer;
    std::vector<double> conversion;
    std::vector<double> produced;
    double deviceRate = 0.0;
    int inputBlockSize = 0;
    juce::int64 outputPosition = 0;
    bool looping = false;
    bool prepared = false;
};
