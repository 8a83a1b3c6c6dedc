#pragma once

#include "audiofile/LoudnessAudioFile.h"
#include "audiofile/LoudnessAudioFilePlaybackState.h"
#include "capture/PluginCaptureFrames.h"
#include "engine/Loudness.h"
#include "interfaces/LoudnessAudioFileOwner.h"
#include "interfaces/LoudnessInterfaceManager.h"
#include "engine/LoudnessListener.h"
#include "processor/LoudnessStateSlots.h"
#include "processor/PluginAudioProcessor.h"
#include "util/PluginWorkerGroup.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>

class LoudnessEditorServices;

/** The host transport as one block sees it. */
struct PluginPlayHeadInfo
{
    bool hasTimeInSamples = false;
    bool isPlaying = false;
    std::optional<double> bpm;
    int64_t timeInSamples = 0;
};

/** The product's processor: owns the engine, the state slots and the recursive
    state lock, listens to the engine and its parameters, and turns engine events into
    coalesced command messages to its open editors.

    Threads: the host's audio thread runs the four process entry points, which only try the
    state lock (a busy lock still passes the block through the engine's delay line, unless a file
    is being loaded; a loaded file gives silent blocks without trying it). Hosts prepare and save or restore state on the message thread or on threads of
    their own; those calls take the state lock. Everything else runs on the message thread,
    apart from engine events, which may arrive on any thread and only post messages, set the
    latency or take the state lock. */
class LoudnessAudioProcessor : public PluginAudioProcessor,
                               public LoudnessInterfaceManager,
                               public LoudnessListener
{
public:
    /** The buses of the process kind: a sidechain input in plug-ins, none in the standalone
        program. */
    explicit LoudnessAudioProcessor (const char* stateId);
    /** With or without a sidechain input, whatever the process (a capture run feeds one). */
    LoudnessAudioProcessor (const char* stateId, bool withSidechain);
    ~LoudnessAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    /** The programs are the engine's presets. Hosts call these on threads of their own. While a
        start's preset list is still being read, the count and names come from the names a start
        before kept (LoudnessLibrary::getPresetCount), without waiting when it has them. */
    int getNumPrograms() override;
    /** The preset that matched the parameters when last asked (after a program change or a
        state restore); 0 when none did. Never waits for a start's list: the match that waits
        for it follows when it is in, and the host is told (presetListsArrived). */
    int getCurrentProgram() override;
    /** Loads the preset (the preset-load sequence of the engine's preset applier). An index
        outside the preset list is ignored. Takes no lock the audio thread takes. */
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    /** Renames the preset in memory; nothing is saved. */
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    PluginParams& getParams() override { return loudness; }
    const PluginParams& getParams() const override { return loudness; }
    Loudness& getLoudness() noexcept { return loudness; }

    //==============================================================================
    /** Stores the live values into a slot; recallState loads a slot that holds state
        (source 0). Both touch the slots under the state lock, which hosts hold while they save
        or restore state. The active slot changes only through setActiveState. */
    void storeState (int32_t slot);
    void recallState (int32_t slot);
    int32_t getActiveState() const noexcept { return slots.getActiveSlot(); }
    void setActiveState (int32_t slot) noexcept { slots.setActiveSlot (slot); }
    /** Message thread; the slots change on host threads only under their lock. */
    const LoudnessStateSlots& getStateSlots() const noexcept { return slots; }
    /** Held while the slots are read or changed; taken after the state lock where both are. */
    juce::CriticalSection& getSlotsLock() noexcept { return slotsLock; }

    //==============================================================================
    /** Message thread. The editor registers itself once it can take command messages, and
        unregisters in its destructor before anything it posts to is destroyed; unregistering
        waits for a post in progress, so nothing is posted to an editor being destroyed. */
    void addEditor (LoudnessEditorServices* editor);
    void removeEditor (LoudnessEditorServices* editor);
    int getNumEditors() const;

    /** What a capture run renders; the editor reads it while it composes a frame. */
    PluginCaptureFrameSettings& getCaptureSettings() noexcept { return captureSettings; }
    const PluginCaptureFrameSettings& getCaptureSettings() const noexcept { return captureSettings; }
    /** Also receives every composed capture image, by capture type, after the encoders and the
        screenshot had it. */
    void setCaptureFrameSink (std::function<void (int32_t type, const juce::Image& frame)> sink) { captureFrameSink = std::move (sink); }
    /** Finishes the video encoders (each waits for its encoder to end) and answers their
        failures, one line each; empty when every video was written. */
    juce::StringArray finishCaptureVideo();

    /** The host transport of a play head (may be null). */
    static PluginPlayHeadInfo readPlayHeadInfo (juce::AudioPlayHead* playHead);

    /** Runs f with the active editor (null when none) under the editor lock, which guards the
        editor set: the editor cannot go away meanwhile. Message thread. */
    void withActiveEditor (const std::function<void (LoudnessEditorServices*)>& f);

    //==============================================================================
    /** Loads the first of the files (the file list keeps them all) under the state lock; an empty
        list asks the user. True when the file is loaded and analysed. A file that cannot be
        read leaves the loaded file and the engine as they were (the audio file's getLastError
        says why); one read in full whose analysis did not complete is unloaded. Message thread
        (or the capture thread); the editor's command for dropped files calls it. */
    virtual bool loadAudioFiles (const juce::StringArray& paths);
    /** Unloads a loaded file under the state lock and prepares the engine for the host again
        (its last sample rate, block size and buses). Nothing happens without a file. */
    void unloadAudioFile();
    /** Analyses the loaded file again when a change rebuilt the spectrum history since (see
        historyRebuilt), under the state lock and behind the load's progress window; a cancelled
        or failed analysis unloads the file, as at load. The message loop calls it once a burst of
        changes has been handled; a capture, which runs no message loop, between its blocks.
        Message thread (or the capture thread). */
    void analyzeAudioFileIfDue();

    LoudnessAudioFile& getAudioFile() noexcept { return audioFile; }
    LoudnessAudioFilePlaybackState& getPlayback() noexcept { return playback; }

    //==============================================================================
    void interfacesWillChange() override;
    void interfacesChanged() override;
    void observerDetached (LoudnessInterfaceObserver* observer) override;

    void parametersResetting (bool all, bool blockSize, int source) override;
    void parametersReset (bool all, bool blockSize, int source) override;
    void channelLayoutRequested (std::optional<juce::AudioChannelSet> layout) override;
    void latencyChanged (int samples) override;
    void refreshRequested() override;
    void fullRefreshRequested() override;
    /** Tells the host of the program found once a start's preset list is in. */
    void presetListsArrived() override;
    /** With a file loaded (and not being analysed), asks the message loop to analyse it again. */
    void historyRebuilt() override;

    /** A restored state keeps this many attributes and children of its root that the product
        does not know; further ones are dropped. */
    static constexpr int UNKNOWN_PROPERTIES_KEPT = 64;
    static constexpr int UNKNOWN_CHILDREN_KEPT = 8;

    juce::CriticalSection& getStateLock() noexcept { return stateLock; }
    /** Held, after the state lock, while a state save or restore works on the state tree. The
        audio thread never takes it, so editor changes are recorded while audio runs. */
    const juce::CriticalSection& getStateTreeLock() const noexcept override { return stateTreeLock; }

    void intParamChanged (int32_t index, int32_t oldValue, int32_t newValue, uint8_t source) override;
    void boolParamChanged (int32_t index, bool oldValue, bool newValue, uint8_t source) override;

protected:
    void applyHostParameter (int hostIndex, float newValue) override;
    void hostParameterChanged (int hostIndex, float newValue) override;
    bool isTransientParameter (int kind, int index) override;

private:
    template <typename T>
    void processBlockImpl (juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi, int64_t position, bool bypassed, bool forceOffline);

    template <typename Function>
    void forEachEditor (Function&& function);

    class HostPreparation;
    class FileAnalysis;

    void detachFromEngine();
    /** Capture mode, after a block: renders every capture frame that has become due. */
    void renderDueCaptureFrames();
    /** The engine as the host last prepared it, once no file is loaded. Message thread. */
    void prepareForHost();
    /** Stores the live values into a slot, with the user's own values in place of the display
        settings a loaded file holds. Under the slots lock. */
    void storeUserValues (int32_t slot);
    /** Whether the setting a loaded file holds is a host parameter, which states and slots keep. */
    bool isStored (const LoudnessAudioFile::UserSetting& setting) const;
    void writeStateExtras (juce::ValueTree& tree);
    /** Drops the root's unknown attributes and children beyond the budgets above. */
    static void dropUnknownContent (juce::ValueTree& tree);
    /** Restores a parsed state under the state locks; the program index it held, or -1 when
        it holds none the preset list has (0 for a tree that is not ours). */
    int restoreState (juce::ValueTree& restored);
    void readStateExtras (juce::ValueTree& tree);
    /** The program index a state holds, when the preset list has it; -1 otherwise. */
    int readProgramIndex (const juce::ValueTree& tree);
    void updateHostParameters();
    juce::Array<juce::var> presetEntries() const;

    /** What the loaded file and its player see of this processor. */
    struct AudioFileOwner final : LoudnessAudioFileOwner
    {
        explicit AudioFileOwner (LoudnessAudioProcessor& owner) noexcept : processor (owner) {}

        juce::AudioProcessor& getAudioProcessor() noexcept override { return processor; }
        Loudness& getLoudness() noexcept override { return processor.getLoudness(); }
        LoudnessAudioFile& getAudioFile() noexcept override { return processor.getAudioFile(); }
        juce::CriticalSection& getStateLock() noexcept override { return processor.getStateLock(); }
        void unloadAudioFile() override { processor.unloadAudioFile(); }
        void withActiveEditor (const std::function<void (LoudnessEditorServices*)>& f) override { processor.withActiveEditor (f); }

        LoudnessAudioProcessor& processor;
    };

    /** The threads kept for whole-file work stay while a processor exists; the last one ends
        them. First, so that it goes after everything that runs tasks on them. */
    PluginWorkerGroup::Keeper workerThreads;

    mutable std::shared_mutex editorsLock;
    std::set<LoudnessEditorServices*> editors;

    Loudness loudness;
    juce::CriticalSection stateLock;
    juce::CriticalSection stateTreeLock;
    AudioFileOwner audioFileOwner { *this };
    LoudnessAudioFile audioFile;
    LoudnessAudioFilePlaybackState playback { audioFileOwner };
    /** The host's rate and block size, written by prepareToPlay under the state lock; 0 until the
        host prepares. */
    std::atomic<double> hostSampleRate { 0.0 };
    std::atomic<int> hostBlockSize { 0 };
    /** The host prepared while a file was loading or loaded. */
    std::atomic<bool> hostPreparationDue { false };
    /** A reset found the state lock busy: the message loop unloads the file. */
    std::atomic<bool> resetUnloadDue { false };
    std::unique_ptr<HostPreparation> hostPreparation;
    /** A rebuilt history emptied a loaded file's spectrum: the message loop analyses it again. */
    std::atomic<bool> fileAnalysisDue { false };
    std::unique_ptr<FileAnalysis> fileAnalysis;
    /** Guards the slots, after the state lock where both are taken. A parameter reset (a preset
        load on a host thread among them) stores the slots without the state lock, which the
        audio thread tries. */
    juce::CriticalSection slotsLock;
    LoudnessStateSlots slots;
    PluginCaptureFrameSettings captureSettings;
    std::function<void (int32_t, const juce::Image&)> captureFrameSink;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioProcessor)
};
