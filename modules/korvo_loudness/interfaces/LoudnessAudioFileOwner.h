#pragma once

#include <functional>

class Loudness;
class LoudnessAudioFile;
class LoudnessEditorServices;

namespace juce
{
    class AudioProcessor;
    class CriticalSection;
}

/** What a processor's loaded audio file and its player ask of the processor that holds them.
    The processor implements it and hands it to both, so that neither includes the processor
    (which holds them by value). */
class LoudnessAudioFileOwner
{
public:
    virtual ~LoudnessAudioFileOwner() = default;

    /** The processor as JUCE sees it: block size, sample rate, the non-realtime flag (set while
        the file plays) and the suspension of processing around an export. */
    virtual juce::AudioProcessor& getAudioProcessor() noexcept = 0;
    virtual Loudness& getLoudness() noexcept = 0;
    virtual LoudnessAudioFile& getAudioFile() noexcept = 0;
    /** The recursive state lock that loads, unloads and state restores take. */
    virtual juce::CriticalSection& getStateLock() noexcept = 0;
    /** Unloads the loaded file under the state lock and prepares the engine for the host again. */
    virtual void unloadAudioFile() = 0;
    /** Runs f with the active editor (null when none), which cannot go away meanwhile. Message
        thread. */
    virtual void withActiveEditor (const std::function<void (LoudnessEditorServices*)>& f) = 0;
};
