#include "processor/LoudnessAudioProcessor.h"

#include "engine/LoudnessChannelSetting.h"
#include "engine/LoudnessUpdateScope.h"
#include "interfaces/LoudnessEditorServices.h"
#include "io/PluginUntrustedInput.h"
#include "processor/LoudnessStateSerializationCommon.h"
#include "settings/PluginCommandLine.h"
#include "settings/PluginUserOptions.h"
#include "util/PluginProcessKind.h"
#include "util/PluginProduct.h"
#include "util/PluginStartupTrace.h"
#include "util/PluginUtilities.h"
#include "util/PluginWorkerGroup.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

namespace
{
const juce::Identifier snapshotsId ("Snapshots");
const juce::Identifier presetMatchHintId ("presetMatchHint");
const juce::Identifier forcesRangesId ("loadedPresetForcesLoadPresetRanges");
const juce::Identifier arrangementOverrideId ("channelArrangementOverride");
const juce::Identifier gainCorrectionId ("gainCorrection");
const juce::Identifier loadPresetVisualsId ("loadPresetVisuals");
const juce::Identifier loadPresetRangesId ("loadPresetRanges");
const juce::Identifier currentProgramId ("currentProgram");

/** The state property of a setting a loaded file holds. */
juce::Identifier propertyOf (const LoudnessAudioFile::UserSetting& setting)
{
    return setting.isInt ? pluginParamIntId ((uint32_t) setting.index) : pluginParamBoolId ((uint32_t) setting.index);
}

constexpr int32_t playbackStopped = 1;
constexpr int32_t playbackPlaying = 2;
constexpr int32_t playbackPlayingOffline = 3;
} // namespace

//==============================================================================
/** Prepares the engine for the host again after a file was unloaded inside an engine event,
    where the engine cannot be prepared. */
class LoudnessAudioProcessor::HostPreparation : public juce::AsyncUpdater
{
public:
    explicit HostPreparation (LoudnessAudioProcessor& p) : processor (p) {}
    ~HostPreparation() override { cancelPendingUpdate(); }

    void handleAsyncUpdate() override
    {
        // A reset that found the state lock busy left the file to this call (whose unloading
        // prepares the engine for the host as well).
        if (processor.resetUnloadDue.exchange (false))
            processor.unloadAudioFile();
        else
            processor.prepareForHost();
    }

private:
    LoudnessAudioProcessor& processor;
};

/** Analyses a loaded file again from the message loop, once the changes that rebuilt its
    history have been handled: a burst of them (a preset, a reset) posts one update. */
class LoudnessAudioProcessor::FileAnalysis : public juce::AsyncUpdater
{
public:
    explicit FileAnalysis (LoudnessAudioProcessor& p) : processor (p) {}
    ~FileAnalysis() override { cancelPendingUpdate(); }

    void handleAsyncUpdate() override { processor.analyzeAudioFileIfDue(); }

private:
    LoudnessAudioProcessor& processor;
};

//==============================================================================
LoudnessAudioProcessor::LoudnessAudioProcessor (const char* stateId)
    : LoudnessAudioProcessor (stateId, ! pluginIsStandaloneProcess())
{
}

LoudnessAudioProcessor::LoudnessAudioProcessor (const char* stateId, bool withSidechain)
    : PluginAudioProcessor (makeBusesProperties (withSidechain), PLUGIN_PARAM_FLOAT_COUNT, PLUGIN_PARAM_INT_COUNT, PLUGIN_PARAM_BOOL_COUNT)
{
    // The threads that read and analyse a loaded file are made in the background meanwhile, so
    // that a file loaded soon after start does not wait for them.
    PluginStartupTrace::mark ("processor body begins");
    PluginWorkerGroup::prepareThreads ((int) std::max (1u, std::thread::hardware_concurrency()));

    interfacesWillChange();
    LoudnessInterfaceManager::engine = &loudness;
    LoudnessInterfaceManager::theme = &loudness.getTheme();
    LoudnessInterfaceManager::processor = this;
    LoudnessInterfaceManager::audioFile = &audioFile;
    interfacesChanged();

    audioFile.engine = &loudness;
    audioFile.theme = &loudness.getTheme();
    audioFile.processor = this;
    audioFile.owner = &audioFileOwner;
    hostPreparation = std::make_unique<HostPreparation> (*this);
    fileAnalysis = std::make_unique<FileAnalysis> (*this);

    // The engine's settings learn their owning processor.
    static_cast<LoudnessGlobals&> (loudness).processor = this;

    createState (juce::String (stateId != nullptr && *stateId != 0 ? stateId : getPluginProduct().stateId));
    registerParameters (loudness);
    loudness.resetParameters (true, true, 1);
    loudness.getPresetApplier().applyDefault();
    // A user's many presets may still be being read: the match follows when they are in.
    loudness.getPresetApplier().updateCurrentIndexOnceListed();
    loudness.setEditorOpen (false);

    LoudnessStateSerializationCommon (loudness, this).writeParameterProperties (getStateTree(), this, nullptr);
    clearUndoHistory();
}

LoudnessAudioProcessor::~LoudnessAudioProcessor()
{
    // Off the engine's listener lists before the state lock is taken: leaving them waits for the
    // engine's notifications in progress, and one of those may itself be waiting for the state
    // lock (a parameter reset).
    detachFromEngine();

    const juce::ScopedLock lock (stateLock);
    hostPreparation.reset();
    fileAnalysis.reset();
    audioFile.unloadFile (&playback);
}

void LoudnessAudioProcessor::detachFromEngine()
{
    if (auto* attached = LoudnessInterfaceManager::engine)
    {
        attached->removeListener (static_cast<LoudnessListener*> (this));
        attached->removeListener (static_cast<PluginParamsListener*> (this));
    }
}

void LoudnessAudioProcessor::interfacesWillChange() { detachFromEngine(); }

void LoudnessAudioProcessor::interfacesChanged()
{
    // The processor keeps its pointers to itself: observers attach to an editor's manager.
    if (auto* attached = LoudnessInterfaceManager::engine)
    {
        attached->addListener (static_cast<PluginParamsListener*> (this));
        attached->addListener (static_cast<LoudnessListener*> (this));
    }
}

void LoudnessAudioProcessor::observerDetached (LoudnessInterfaceObserver*) { detachFromEngine(); }

//==============================================================================
const juce::String LoudnessAudioProcessor::getName() const { return getPluginProduct().stateId; }

void LoudnessAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    PluginStartupTrace::mark ("processor prepared");
    {
        // The host's rate is published and the engine prepared under the state lock: a state
        // restore on another host thread decides from that rate whether to prepare the engine
        // itself, so it finds either both done or neither.
        const juce::ScopedLock lock (stateLock);
        hostSampleRate.store (sampleRate);
        hostBlockSize.store (samplesPerBlock);

        // While a file is loading or loaded the engine keeps the file's configuration; unloading
        // prepares it for the host again.
        if (audioFile.getState() != AUDIO_FILE_NONE || audioFile.holdsFile())
        {
            hostPreparationDue.store (true);
            return;
        }

        const auto inputs = getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;
        const auto outputs = getBusCount (false) > 0 ? getChannelCountOfBus (false, 0) : 0;
        const auto widest = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());

        loudness.prepareToPlay (samplesPerBlock, inputs, outputs, sampleRate);

        juce::AudioChannelSet layout;
        if (getBusCount (true) > 0 && getChannelCountOfBus (true, 0) > 0)
            layout = getChannelLayoutOfBus (true, 0);
        else if (getBusCount (false) > 0)
            layout = getChannelLayoutOfBus (false, 0);
        loudness.requestChannelLayout (layout);

        loudness.notifyRefresh();
        loudness.notifyFullRefresh();

        if (samplesPerBlock != scratchBuffer.getNumSamples() || widest != scratchBuffer.getNumChannels())
            scratchBuffer.setSize (widest, samplesPerBlock, false, false, true);
    }

    // Outside the lock: a host may answer a restart request from another thread of its own.
    deliverPendingHostRestart();
}

void LoudnessAudioProcessor::releaseResources()
{
    deliverPendingHostRestart();

    if (scratchBuffer.getNumChannels() != 0 || scratchBuffer.getNumSamples() != 0)
        scratchBuffer.setSize (0, 0);
}

bool LoudnessAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto input = layout.getMainInputChannelSet();
    return input == layout.getMainOutputChannelSet() && input.size() >= 1;
}

//==============================================================================
void LoudnessAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) { processBlockImpl (buffer, midi, -1, false, false); }
void LoudnessAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) { processBlockImpl (buffer, midi, -1, true, false); }
void LoudnessAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) { processBlockImpl (buffer, midi, -1, false, false); }
void LoudnessAudioProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) { processBlockImpl (buffer, midi, -1, true, false); }

PluginPlayHeadInfo LoudnessAudioProcessor::readPlayHeadInfo (juce::AudioPlayHead* playHead)
{
    PluginPlayHeadInfo info;
    if (playHead == nullptr)
        return info;

    const auto position = playHead->getPosition();
    if (! position.hasValue())
        return info;

    info.isPlaying = position->getIsPlaying();
    if (const auto bpm = position->getBpm(); bpm.hasValue())
        info.bpm = *bpm;
    if (const auto time = position->getTimeInSamples(); time.hasValue())
    {
        info.hasTimeInSamples = true;
        info.timeInSamples = *time;
    }
    return info;
}

template <typename T>
void LoudnessAudioProcessor::processBlockImpl (juce::AudioBuffer<T>& buffer, juce::MidiBuffer&, int64_t position, bool, bool forceOffline)
{
    // Flush-to-zero and denormals-are-zero for this call; the caller's mode comes back after.
    const juce::ScopedNoDenormals noDenormals;

    const auto offline = forceOffline || isNonRealtime() || playback.getState() != AUDIO_FADE_IDLE;
    const auto fileState = audioFile.getState();
    const auto info = readPlayHeadInfo (getPlayHead());

    if (loudness.getBool (PLUGIN_PARAM_BOOL_HOST_BPM) && info.bpm.has_value())
        loudness.setHostBpm ((float) *info.bpm);
    else
        loudness.setHostBpm (loudness.getFloat (PLUGIN_PARAM_FLOAT_BPM));

    if (info.hasTimeInSamples && info.isPlaying)
        position = info.timeInSamples;

    if (! pluginIsStandaloneProcess())
    {
        const auto start = info.isPlaying && ! wasPlaying;
        wasPlaying = info.isPlaying;
        if (start && fileState == AUDIO_FILE_NONE && loudness.getBool (PLUGIN_PARAM_BOOL_RESET_ON_PLAY))
            loudness.resetMeasurements();
    }

    loudness.setPlaybackState ((info.hasTimeInSamples && info.isPlaying) || position != -1
                                   ? (offline ? playbackPlayingOffline : playbackPlaying)
                                   : playbackStopped);

    // A loaded file silences the host's blocks without trying the lock.
    if (fileState >= AUDIO_FILE_LOADED)
    {
        buffer.clear();
        return;
    }

    {
        // A busy lock (a host thread saving or restoring state, or preparing) still passes the
        // block through the engine, which guards its queues with locks of its own: a block left
        // out of the delay line would put a hole in the output and bring samples from before it
        // late. Only a file being loaded, which the engine is being set up for, silences it.
        const juce::ScopedTryLock stateLockTry (stateLock);
        if (! stateLockTry.isLocked() && (fileState != AUDIO_FILE_NONE || audioFile.getState() != AUDIO_FILE_NONE))
        {
            buffer.clear();
            return;
        }

        auto input = getBusBuffer (buffer, true, 0);
        auto output = getBusBuffer (buffer, false, 0);
        // With the switch on, the sidechain bus feeds the engine, or nothing where there is none (the
        // standalone program): the main input never stands in for a missing sidechain.
        const auto sidechainBus = loudness.getBool (PLUGIN_PARAM_BOOL_SIDECHAIN) ? 1 : 0;
        auto sidechain = getBusCount (true) > sidechainBus ? getBusBuffer (buffer, true, sidechainBus) : juce::AudioBuffer<T>();

        const auto inputs = juce::jmin (loudness.getInputChannelCount(), input.getNumChannels());
        const auto outputs = juce::jmin (loudness.getOutputChannelCount(), output.getNumChannels());

        if constexpr (std::is_same_v<T, float>)
            loudness.processBlock (inputs, outputs, input, sidechain, output, position);
        else
            loudness.processBlockDouble (inputs, outputs, input, sidechain, output, position);
    }

    // Outside the state lock: the capture waits for the editor's frame.
    if (isCaptureMode())
        renderDueCaptureFrames();
}

void LoudnessAudioProcessor::renderDueCaptureFrames()
{
    // Every enabled type gets its encoder pipe; an encoder starts with its first frame. Without
    // video (a screenshot alone) no encoder runs.
    if (captureSettings.video.load() && captureSettings.writeVideo.load())
    {
        for (int32_t type = 0; type < CAPTURE_TYPE_COUNT; ++type)
            if (captureSettings.isTypeEnabled (type) && captureSettings.pipes[(size_t) type] == nullptr)
                captureSettings.pipes[(size_t) type] = std::make_unique<PluginCaptureVideoPipe> (
                    juce::SystemStats::getEnvironmentVariable ("KORVO_TEMP_RUN", {}).trim(), juce::String::fromUTF8 (getCaptureName()),
                    captureTypeSuffix (type));
    }

    forEachEditor ([this, done = false] (LoudnessEditorServices& e) mutable
    {
        if (done || ! e.isCaptureContextAttached())
            return;
        done = true;
        auto* openEditor = &e;
        renderCaptureFrames (captureSettings, getSampleRate(), (uint64_t) loudness.getProcessedSamples(),
                             [openEditor] { openEditor->captureFrameAndWait(); },
                             [openEditor] (int32_t type) { return openEditor->getCaptureImage (type); },
                             captureFrameSink);
    });
}

juce::StringArray LoudnessAudioProcessor::finishCaptureVideo()
{
    juce::StringArray failures;
    for (auto& pipe : captureSettings.pipes)
        if (pipe != nullptr)
            if (const auto error = pipe->finish(); error.isNotEmpty())
                failures.add (error);
    return failures;
}

//==============================================================================
bool LoudnessAudioProcessor::hasEditor() const { return true; }

void LoudnessAudioProcessor::addEditor (LoudnessEditorServices* newEditor)
{
    if (newEditor == nullptr)
        return;
    {
        const std::unique_lock lock (editorsLock);
        editors.insert (newEditor);
    }
    LoudnessInterfaceManager::editor = newEditor;
    loudness.setEditorOpen (true);
}

void LoudnessAudioProcessor::removeEditor (LoudnessEditorServices* oldEditor)
{
    bool anyLeft = false;
    {
        const std::unique_lock lock (editorsLock);
        editors.erase (oldEditor);
        anyLeft = ! editors.empty();
        if (LoudnessInterfaceManager::editor == oldEditor)
            LoudnessInterfaceManager::editor = anyLeft ? *editors.begin() : nullptr;
    }
    loudness.setEditorOpen (anyLeft);
}

int LoudnessAudioProcessor::getNumEditors() const
{
    const std::shared_lock lock (editorsLock);
    return (int) editors.size();
}

void LoudnessAudioProcessor::withActiveEditor (const std::function<void (LoudnessEditorServices*)>& f)
{
    const std::shared_lock lock (editorsLock);
    f (LoudnessInterfaceManager::editor);
}

template <typename Function>
void LoudnessAudioProcessor::forEachEditor (Function&& function)
{
    // Off the message thread (engine events from the audio thread) the set is only tried: while
    // an editor comes or goes, that one request is dropped rather than waited for.
    std::shared_lock lock (editorsLock, std::defer_lock);
    if (juce::MessageManager::existsAndIsCurrentThread())
        lock.lock();
    else if (! lock.try_lock())
        return;

    for (auto* openEditor : editors)
        function (*openEditor);
}

//==============================================================================
bool LoudnessAudioProcessor::loadAudioFiles (const juce::StringArray& paths)
{
    // Whatever file ends up loaded is analysed by this load.
    fileAnalysisDue.store (false);
    bool loaded = false, incomplete = false;
    {
        const juce::ScopedLock lock (stateLock);
        loaded = audioFile.loadFiles (playback, paths, true);
        // A file read in full whose analysis did not complete is not kept half-loaded.
        incomplete = ! loaded && audioFile.holdsFile() && ! audioFile.isLoaded();
    }

    if (loaded)
        loudness.notifyFullRefresh();
    else if (incomplete)
        unloadAudioFile();
    else if (! audioFile.holdsFile() && hostPreparationDue.load())
        prepareForHost();   // the host prepared during a load that came to nothing
    return loaded;
}

void LoudnessAudioProcessor::unloadAudioFile()
{
    {
        const juce::ScopedLock lock (stateLock);
        if (! audioFile.holdsFile() || audioFile.isLoadInProgress())
            return;
        audioFile.unloadFile (&playback);
        fileAnalysisDue.store (false);
    }

    prepareForHost();
    loudness.resetMeasurements();
    loudness.notifyFullRefresh();
}

void LoudnessAudioProcessor::historyRebuilt()
{
    // The file's own analysis rebuilds the history too: only a loaded file not being analysed
    // has lost its spectrum.
    if (audioFile.isLoaded() && ! audioFile.isLoadInProgress())
    {
        fileAnalysisDue.store (true);
        fileAnalysis->triggerAsyncUpdate();
    }
}

void LoudnessAudioProcessor::analyzeAudioFileIfDue()
{
    if (! fileAnalysisDue.exchange (false))
        return;

    bool analysed = false;
    {
        const juce::ScopedLock lock (stateLock);
        // A load under way (its progress window's loop may run this) analyses its file itself.
        if (! audioFile.isLoaded() || audioFile.isLoadInProgress())
            return;
        analysed = audioFile.analyzeAgain (playback);
    }

    if (analysed)
        loudness.notifyFullRefresh();
    else
        unloadAudioFile();
}

void LoudnessAudioProcessor::prepareForHost()
{
    if (hostSampleRate.load() > 0.0 && ! audioFile.holdsFile())
    {
        hostPreparationDue.store (false);
        prepareToPlay (hostSampleRate.load(), hostBlockSize.load());
    }
}

//==============================================================================
juce::Array<juce::var> LoudnessAudioProcessor::presetEntries() const
{
    return loudness.library.getPresetEntries();
}

int LoudnessAudioProcessor::getNumPrograms() { return juce::jmax (1, loudness.library.getPresetCount()); }
int LoudnessAudioProcessor::getCurrentProgram()
{
    // A host asks as soon as it has made the processor. While a start's list is still being
    // read, it gets the match a start before kept for the same list and settings, or else the
    // program as it stands, and is told of the one found when the list is in
    // (presetListsArrived) rather than wait for it.
    auto& presets = loudness.getPresetApplier();
    if (loudness.library.listsReady())
        presets.matchIfPending();
    else
        presets.matchFromKept();
    return presets.getCurrentIndex();
}

void LoudnessAudioProcessor::presetListsArrived()
{
    updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
}

void LoudnessAudioProcessor::setCurrentProgram (int index)
{
    const auto entries = presetEntries();
    if (index < 0 || index >= entries.size())
        return;

    loudness.getPresetApplier().load (entries[index]);
}

const juce::String LoudnessAudioProcessor::getProgramName (int index) { return loudness.library.getPresetName (index); }

void LoudnessAudioProcessor::changeProgramName (int index, const juce::String& newName)
{
    loudness.library.renamePreset (index, newName);
}

//==============================================================================
void LoudnessAudioProcessor::parametersResetting (bool, bool, int)
{
    // A reset ends file playback. The engine cannot be prepared inside its own event: the
    // host's preparation comes back from the message loop.
    // A load under way (its progress window's loop runs this on the message thread) keeps its
    // file: unloading it from under the loading job would pull its samples away.
    // Without a file the state lock, which the audio thread tries, is left alone.
    if (! audioFile.holdsFile())
        return;

    // Only tried: this runs inside the engine's notification, under its listener lock, and a
    // thread holding the state lock (a state restore, a preparation, a load) may be about to
    // notify through the same engine. Busy, the file goes from the message loop once the lock
    // is free; a load under way keeps it, as below (the file it ends with is the one it read).
    const juce::ScopedTryLock lock (stateLock);
    if (! lock.isLocked())
    {
        if (! audioFile.isLoadInProgress())
        {
            resetUnloadDue.store (true);
            hostPreparation->triggerAsyncUpdate();
        }
        return;
    }

    if (audioFile.holdsFile() && ! audioFile.isLoadInProgress())
    {
        audioFile.unloadFile (&playback);
        hostPreparation->triggerAsyncUpdate();
    }
}

void LoudnessAudioProcessor::parametersReset (bool, bool, int)
{
    {
        // Hosts save state on threads of their own: the slots change under their lock.
        const juce::ScopedLock lock (slotsLock);
        slots.setActiveSlot (LoudnessStateSlots::SLOT_A);
        for (const auto slot : { LoudnessStateSlots::SLOT_A, LoudnessStateSlots::SLOT_B, LoudnessStateSlots::SLOT_C })
            slots.store (slot, loudness, *this);
    }
    forEachEditor ([] (LoudnessEditorServices& e) { e.notifyStateSlotsChanged(); });
}

void LoudnessAudioProcessor::channelLayoutRequested (std::optional<juce::AudioChannelSet> layout)
{
    // A loaded file's layout is the engine's and the player's business: the host's buses stay
    // as the host set them (loading runs on a worker thread, where buses must not change).
    if (layout.has_value() && ! audioFile.isLoadInProgress() && ! audioFile.holdsFile())
    {
        if (getBusCount (true) > 0)
        {
            if (getChannelLayoutOfBus (true, 0) != *layout)
                setChannelLayoutOfBus (true, 0, *layout);
        }
        else if (getBusCount (false) > 0 && getChannelLayoutOfBus (false, 0) != *layout)
        {
            setChannelLayoutOfBus (false, 0, *layout);
        }
    }

    playback.setPlaybackLayout (layout);
}

void LoudnessAudioProcessor::latencyChanged (int samples)
{
    // VST3 hosts hear of it on their UI thread only.
    setHostLatency (samples);
}

void LoudnessAudioProcessor::refreshRequested()
{
    forEachEditor ([] (LoudnessEditorServices& e) { e.requestRefresh (false); });
}

void LoudnessAudioProcessor::fullRefreshRequested()
{
    forEachEditor ([] (LoudnessEditorServices& e)
    {
        e.requestRefresh (true);
        e.requestRefresh (false);
    });
}

//==============================================================================
void LoudnessAudioProcessor::applyHostParameter (int hostIndex, float)
{
    // A host's change on the message thread is a batch of its own, as one from any other thread
    // is left for the timer: the history it asks for is rebuilt in the background, and the
    // host's call never waits for the allocation of a long history.
    std::optional<LoudnessUpdateScope> batch;
    if (juce::MessageManager::existsAndIsCurrentThread())
        batch.emplace (loudness);
    applyHostValueToStore (loudness, hostIndex, true);
}

void LoudnessAudioProcessor::hostParameterChanged (int hostIndex, float)
{
    if (getSuppressFeedback() != 0)
        return;

    const auto& parameters = getParameters();
    if (hostIndex < 0 || hostIndex >= parameters.size() || isMeterCategory (parameters[hostIndex]->getCategory()))
        return;

    if (const auto index = floatIndexOfHostIndex (hostIndex); index >= 0 && PluginParams::isTransientParamFloat ((uint32_t) index))
        return;

    loudness.notifyRefresh();
}

bool LoudnessAudioProcessor::isTransientParameter (int kind, int index)
{
    return kind == KIND_FLOAT && PluginParams::isTransientParamFloat ((uint32_t) index);
}

//==============================================================================
void LoudnessAudioProcessor::storeState (int32_t slot)
{
    const juce::ScopedLock lock (slotsLock);
    storeUserValues (slot);
}

void LoudnessAudioProcessor::storeUserValues (int32_t slot)
{
    slots.store (slot, loudness, *this);

    // A loaded file's display settings are the analysis's, not the user's.
    auto& record = slots.getSlot (slot);
    for (const auto& setting : audioFile.getHeldSettings())
    {
        if (! isStored (setting))
            continue;
        if (setting.isInt)
            record.ints[(size_t) setting.index] = setting.value;
        else
            record.bools[(size_t) setting.index] = setting.value != 0;
    }
}

bool LoudnessAudioProcessor::isStored (const LoudnessAudioFile::UserSetting& setting) const
{
    return setting.isInt ? hasIntParameter (setting.index) : hasBoolParameter (setting.index);
}

void LoudnessAudioProcessor::intParamChanged (int32_t index, int32_t oldValue, int32_t newValue, uint8_t source)
{
    PluginAudioProcessor::intParamChanged (index, oldValue, newValue, source);
    audioFile.parameterChanged (true, index);
}

void LoudnessAudioProcessor::boolParamChanged (int32_t index, bool oldValue, bool newValue, uint8_t source)
{
    PluginAudioProcessor::boolParamChanged (index, oldValue, newValue, source);
    audioFile.parameterChanged (false, index);
}

void LoudnessAudioProcessor::recallState (int32_t slot)
{
    if (slot < LoudnessStateSlots::SLOT_A || slot >= LoudnessStateSlots::SLOT_COUNT)
        return;

    // A copy taken under the state lock: a host thread saving or restoring state may be
    // writing the slots; the values are applied outside the lock.
    LoudnessStateSlot record;
    {
        const juce::ScopedLock lock (slotsLock);
        record = slots.getSlot (slot);
    }
    if (! record.hasState)
        return;

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (LoudnessStateSlots::takesPartFloat (i, *this))
            loudness.setFloat ((uint32_t) i, record.floats[(size_t) i], 0);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (hasIntParameter (i))
            loudness.setInt ((uint32_t) i, record.ints[(size_t) i], 0);
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (hasBoolParameter (i))
            loudness.setBool ((uint32_t) i, record.bools[(size_t) i], 0);

    // The slot's values are the user's, also where they equal what a loaded file set.
    const juce::ScopedLock lock (stateLock);
    for (const auto& setting : audioFile.getHeldSettings())
        if (isStored (setting))
            audioFile.releaseSetting (setting.isInt, setting.index);
}

//==============================================================================
void LoudnessAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    deliverPendingHostRestart();
    // The state names the current program: a start's match still waiting for the list runs
    // now, before the state locks (it takes the applier's).
    loudness.getPresetApplier().matchIfPending();

    const juce::ScopedLock lock (stateLock);
    const juce::ScopedLock treeLock (stateTreeLock);
    const ScopedMarker operation (*this, Marker::stateOperation, 1);
    auto& tree = getStateTree();

    LoudnessStateSerializationCommon (loudness, this).writeParameterProperties (tree, this, nullptr);
    // A loaded file's display settings are the analysis's: the state keeps the user's own.
    for (const auto& setting : audioFile.getHeldSettings())
        if (isStored (setting))
            tree.setPropertyExcludingListener (this, propertyOf (setting), setting.isInt ? juce::var (setting.value) : juce::var (setting.value != 0), nullptr);
    saveEditorSize (tree, this);

    // Every "Snapshots" child goes, however many a restored tree brought: one is written.
    for (auto old = tree.getChildWithName (snapshotsId); old.isValid(); old = tree.getChildWithName (snapshotsId))
        tree.removeChild (old, nullptr);
    {
        // The slots' own channel count: it is the engine's once prepared, and before that the
        // count of a restored state, whose snapshots are saved back until the engine takes them.
        const std::lock_guard snapshotsLock (loudness.getSnapshotsMutex());
        auto& snapshots = loudness.getSnapshots();
        auto snapshotsTree = snapshots.toValueTree (snapshots.getChannelCount(), 0, false);
        // A state is never written larger than a restore reads: snapshots of very many channels
        // at the largest transforms stay out of it (the engine keeps them).
        if (snapshotsTree.getNumChildren() > 0
            && PluginUntrustedInput::xmlSizeOf (tree) + PluginUntrustedInput::xmlSizeOf (snapshotsTree) <= PluginUntrustedInput::STATE.maxBytes)
            tree.appendChild (snapshotsTree, nullptr);
    }

    {
        const juce::ScopedLock slotsScope (slotsLock);
        storeUserValues (slots.getActiveSlot());
        slots.writeState (tree, *this);
    }
    writeStateExtras (tree);
    tree.setPropertyExcludingListener (this, currentProgramId, loudness.getPresetApplier().getCurrentIndex(), nullptr);

    if (const auto xml = getValueTreeState().copyState().createXml())
        copyXmlToBinary (*xml, destination);
}

void LoudnessAudioProcessor::writeStateExtras (juce::ValueTree& tree)
{
    // The hint names the preset applied last only while an entry matches: program 0 stands for
    // both "Full Reset" and "nothing matches", and a stale name would pick a preset later.
    const auto& presets = loudness.getPresetApplier();
    tree.setPropertyExcludingListener (this, presetMatchHintId, presets.isCurrentMatch() ? presets.getLastName() : juce::String(), nullptr);
    tree.setPropertyExcludingListener (this, forcesRangesId, presets.getLastForcesRanges(), nullptr);

    if (const auto& arrangementOverride = loudness.getOverride(); arrangementOverride.has_value())
        tree.setPropertyExcludingListener (this, arrangementOverrideId, juce::JSON::toString (arrangementToVar (*arrangementOverride)), nullptr);
    else
        tree.removeProperty (arrangementOverrideId, nullptr);
}

void LoudnessAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Only a blob that reads through the checked road for outside input and carries our root tag
    // (in any case) is restored. Anything else (empty, random, truncated or hostile bytes,
    // another product's state) changes nothing: applying the current tree again would revert
    // host automation, which the tree never records. Hosts hear of nothing.
    juce::ValueTree restored;
    if (PluginUntrustedInput::parseStateBlob (data, (size_t) juce::jmax (0, sizeInBytes), restored).isNotEmpty())
        return;

    // A start's match still waiting for the list is dropped, so that it cannot land over the
    // program the state restores. Hosts restore a project's state right after they make the
    // processor: nothing here waits for a start's list while the host has the program count
    // without it.
    auto& presets = loudness.getPresetApplier();
    presets.dropPendingMatch();

    // The matching program, when the state names none, is found once the state locks are
    // released (a preset load on another thread may be waiting for them), and once the list is
    // in (the host hears of it then).
    if (restoreState (restored) < 0)
        presets.updateCurrentIndexOnceListed();
}

int LoudnessAudioProcessor::restoreState (juce::ValueTree& restored)
{
    const juce::ScopedLock lock (stateLock);
    const juce::ScopedLock treeLock (stateTreeLock);
    const ScopedMarker operation (*this, Marker::stateOperation, 1);

    if (! restored.getType().toString().equalsIgnoreCase (getStateTree().getType().toString()))
        return 0;

    // A tag in another case is accepted, but the tree keeps the state id as its type, so the next
    // save writes the root tag hosts and older versions compare exactly.
    if (restored.getType() != getStateTree().getType())
    {
        juce::ValueTree renamed (getStateTree().getType());
        renamed.copyPropertiesAndChildrenFrom (restored, nullptr);
        restored = renamed;
    }
    getValueTreeState().replaceState (restored);

    auto& tree = getStateTree();
    {
        const juce::ScopedLock slotsScope (slotsLock);
        slots.readState (tree, *this);
    }
    readStateExtras (tree);
    const auto programIndex = readProgramIndex (tree);
    // What the state gives is the user's, also where it equals what a loaded file set: unloading
    // leaves it.
    for (const auto& setting : audioFile.getHeldSettings())
        if (isStored (setting) && tree.hasProperty (propertyOf (setting)))
            audioFile.releaseSetting (setting.isInt, setting.index);
    LoudnessStateSerializationCommon (loudness, this).readParameterProperties (tree);
    updateHostParameters();
    loadEditorSize (tree);
    loudness.notifyRefresh();

    // Hosts may restore before they prepare: the engine is prepared here once the host has
    // prepared, and otherwise by the host's preparation to come. The rate is the one
    // prepareToPlay publishes under the state lock, not JUCE's, which hosts set on threads of
    // their own before they prepare. A loaded file keeps the engine as the file has it (its
    // rate and channels): the restored values are applied to that, and the file is analysed
    // again for them.
    if (audioFile.getState() != AUDIO_FILE_NONE || audioFile.holdsFile())
        loudness.reconfigure (true);
    else if (const auto rate = hostSampleRate.load(); rate > 0.0)
        loudness.prepare (loudness.getInputChannelCount(), loudness.getOutputChannelCount(), true, rate);
    else
        // Restored values reach the theme through the engine's preparation; until one comes (a
        // standalone program without an audio device may never see one), the editor shows the
        // restored dark mode and colours now.
        loudness.requestThemeFromParameters();

    if (const auto snapshotsTree = tree.getChildWithName (snapshotsId); snapshotsTree.isValid())
    {
        const std::lock_guard snapshotsLock (loudness.getSnapshotsMutex());
        // Before the engine has channels, the state's tree sizes the slots, not an earlier one.
        if (loudness.getInputChannelCount() <= 0)
            loudness.getSnapshots().resize (0);
        loudness.getSnapshots().fromValueTree (snapshotsTree, 0, false);
    }

    dropUnknownContent (tree);
    LoudnessStateSerializationCommon (loudness, this).writeParameterProperties (tree, this, nullptr);
    clearUndoHistory();
    deliverPendingHostRestart();
    return programIndex;
}

void LoudnessAudioProcessor::dropUnknownContent (juce::ValueTree& tree)
{
    // What a newer version or another product of the family wrote is kept and saved again, up
    // to a small budget: beyond it, every later save would carry whatever a state brought.
    static const auto known = []
    {
        std::unordered_set<std::string> names { "editorWidth", "editorHeight", presetMatchHintId.toString().toStdString(),
                                                forcesRangesId.toString().toStdString(), arrangementOverrideId.toString().toStdString(),
                                                gainCorrectionId.toString().toStdString(), currentProgramId.toString().toStdString(),
                                                snapshotsId.toString().toStdString(), "ABSlotsStringIDs" };
        for (uint32_t i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
            names.insert (pluginParamFloatId (i));
        for (uint32_t i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
            names.insert (pluginParamIntId (i));
        for (uint32_t i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
            names.insert (pluginParamBoolId (i));
        return names;
    }();
    const auto isKnown = [] (const juce::Identifier& name) { return known.count (name.toString().toStdString()) > 0; };

    juce::Array<juce::Identifier> unknownProperties;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (const auto name = tree.getPropertyName (i); ! isKnown (name))
            unknownProperties.add (name);
    for (int i = UNKNOWN_PROPERTIES_KEPT; i < unknownProperties.size(); ++i)
        tree.removeProperty (unknownProperties[i], nullptr);

    int unknownChildren = 0;
    for (int i = 0; i < tree.getNumChildren();)
    {
        if (! isKnown (tree.getChild (i).getType()) && ++unknownChildren > UNKNOWN_CHILDREN_KEPT)
            tree.removeChild (i, nullptr);
        else
            ++i;
    }
}

void LoudnessAudioProcessor::readStateExtras (juce::ValueTree& tree)
{
    auto& presets = loudness.getPresetApplier();
    presets.setLastName (tree.getProperty (presetMatchHintId, juce::String()).toString());
    presets.setLastForcesRanges (varToBool (tree.getProperty (forcesRangesId, false)));

    if (tree.hasProperty (arrangementOverrideId))
    {
        juce::var parsed;
        if (PluginUntrustedInput::parseJson (tree.getProperty (arrangementOverrideId).toString(), PluginUntrustedInput::JSON_VALUE, parsed).isNotEmpty())
            loudness.clearOverride();
        else
            loudness.setOverrideFromVar (parsed);
    }
    else
    {
        if (loudness.getOverride().has_value())
            loudness.clearOverride();
        loudness.apply (true);
    }

    loudness.setBool (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION, varToBool (tree.getProperty (gainCorrectionId, false)), 0);

    if (tree.hasProperty (loadPresetVisualsId))
    {
        if (! varToBool (tree.getProperty (loadPresetVisualsId)))
            lockPluginUserOptions()->loadPresetVisuals = false;
        tree.removeProperty (loadPresetVisualsId, nullptr);
    }

    if (tree.hasProperty (loadPresetRangesId))
    {
        if (varToBool (tree.getProperty (loadPresetRangesId)))
            lockPluginUserOptions()->loadPresetRanges = true;
        tree.removeProperty (loadPresetRangesId, nullptr);
    }
}

int LoudnessAudioProcessor::readProgramIndex (const juce::ValueTree& tree)
{
    // The host's program parameter reads what it read when the state was saved. Only the index
    // comes back: the restored values stay, the program is not applied over them. (Presets may
    // set parameters that a state does not hold, so matching alone could miss it.)
    if (! tree.hasProperty (currentProgramId))
        return -1;

    const auto index = saturatingInt32 (varToDouble (tree.getProperty (currentProgramId)));
    if (index < 0 || index >= getNumPrograms())
        return -1;

    auto& presets = loudness.getPresetApplier();
    presets.restoreCurrentIndex (index, presets.getLastName().isNotEmpty());
    return index;
}

void LoudnessAudioProcessor::updateHostParameters()
{
    const auto& latency = loudness.getLatencyFlags();

    const auto push = [] (juce::RangedAudioParameter& parameter, float plainValue)
    {
        if (std::isnan (plainValue))
            return;
        const auto& range = parameter.getNormalisableRange();
        parameter.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (juce::jlimit (range.start, range.end, plainValue))));
    };

    for (const auto latencyPass : { true, false })
    {
        for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
            if (auto* parameter = getFloatParameter (i); parameter != nullptr && latency[(size_t) i] == latencyPass)
                push (*parameter, loudness.getFloat ((uint32_t) i));
        for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
            if (auto* parameter = getIntParameter (i); parameter != nullptr && latency[(size_t) (PLUGIN_PARAM_FLOAT_COUNT + i)] == latencyPass)
                push (*parameter, (float) loudness.getInt ((uint32_t) i));
        for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
            if (auto* parameter = getBoolParameter (i);
                parameter != nullptr && latency[(size_t) (PLUGIN_PARAM_FLOAT_COUNT + PLUGIN_PARAM_INT_COUNT + i)] == latencyPass)
                parameter->setValueNotifyingHost (loudness.getBool ((uint32_t) i) ? 1.0f : 0.0f);
    }
}
