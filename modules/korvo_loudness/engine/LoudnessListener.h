#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

class Loudness;

/** Receives the engine's events. Every handler defaults to nothing. Handlers run on the thread
    of the event while the engine's listener list is locked shared: they must not add or remove
    listeners, and must take none of the engine's four mutexes (optimization-state events may
    arrive while the engine holds some of them).

    A listener still registered when it is destroyed is removed from its engines, so an engine
    never calls a destroyed listener. A derived listener that may receive events while it is
    being destroyed removes itself first, in its own destructor. */
class LoudnessListener
{
public:
    LoudnessListener() = default;
    virtual ~LoudnessListener();

    LoudnessListener (const LoudnessListener&) = delete;
    LoudnessListener& operator= (const LoudnessListener&) = delete;

    virtual void parametersResetting (bool /*all*/, bool /*blockSize*/, int /*source*/) {}
    virtual void parametersReset (bool /*all*/, bool /*blockSize*/, int /*source*/) {}
    virtual void channelLayoutRequested (std::optional<juce::AudioChannelSet> /*layout*/) {}
    virtual void latencyChanged (int /*samples*/) {}
    virtual void refreshRequested() {}
    virtual void fullRefreshRequested() {}
    /** The preset and theme lists a start read in the background are in, and the current entries
        were matched against them. Message thread. */
    virtual void presetListsArrived() {}
    virtual void enginePrepared (int /*inChannels*/, int /*outChannels*/, double /*sampleRate*/, bool /*forced*/) {}
    /** The spectrum history was emptied and built anew because a parameter or a preparation
        changed what it analyses: what it showed is gone. Sent once the history's locks are
        released, on the thread that rebuilt it (never the audio thread). The history's own
        restarts (a file's analysis, playback) send nothing. */
    virtual void historyRebuilt() {}
    virtual void optimizationStateChanged (int /*oldState*/, int /*newState*/) {}
    virtual void playbackStateChanged (int /*oldState*/, int /*newState*/) {}

private:
    friend class Loudness;
    // Engines this listener is registered with; guarded by the engines' registration lock.
    std::vector<Loudness*> registeredEngines;
};
