#pragma once

#include "engine/LoudnessBuffers.h"
#include "engine/LoudnessChannelArrangements.h"
#include "library/LoudnessGlobals.h"
#include "spectrum/LoudnessHistory.h"
#include "engine/LoudnessListener.h"
#include "engine/LoudnessOptimizationState.h"
#include "engine/LoudnessParams.h"
#include "engine/LoudnessPresets.h"
#include "spectrum/LoudnessSnapshots.h"
#include "spectrum/LoudnessTimeline.h"
#include "processor/PluginPlaybackState.h"
#include "params/PluginParamsListener.h"
#include "dsp/PluginRunningExtremum.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>

class LoudnessUpdateScope;
class PluginTheme;
struct LoudnessAudioData;

namespace juce
{
    class Component;
    class FileChooser;
}

/** The engine object of one processor instance: the parameter store, the global settings (opened
    at construction, saved at destruction), the channel arrangement, the sample queues, the
    spectrum history with the output peak tracker, the snapshots, the timeline, the theme, the
    engine-event listeners, the playback and optimization states, and the reactions to its own
    parameter changes.

    The output is always the input delayed by exactly the reported latency; whether the block
    step also analyses (editor open, monitoring or playing) changes nothing in the audio.

    Threads: the audio thread runs processBlock / processBlockDouble; the message thread
    prepares, resets and reacts to parameters; the render thread releases due spectra under the
    history lock. The four mutexes are always taken in the order processing, timeline, history,
    snapshots. The audio thread never waits on a rebuild: it reads `reconfiguring` before any
    lock and outputs silence while the queues are rebuilt, skips the analysis of a block while
    the history is rebuilt, and rebuilds that a parameter change asks for on any other thread
    run on the message thread. A batch of changes (a reset, a preset, one host parameter change
    on the message thread) rebuilds once, at its end, and the history of the rebuilds that the
    message thread's timer or a batch's end run is built by a worker thread of the engine. */
class Loudness : public PluginParamsListener,
                 public LoudnessGlobals,
                 public LoudnessPresets<0>,
                 public LoudnessPresets<1>,
                 public LoudnessChannelArrangements,
                 public LoudnessParams,
                 public PluginPlaybackState,
                 public LoudnessOptimizationState
{
public:
    Loudness();
    ~Loudness() override;

    Loudness (const Loudness&) = delete;
    Loudness& operator= (const Loudness&) = delete;

    //==============================================================================
    // Listener registry.

    using PluginParams::addListener;
    using PluginParams::removeListener;
    using PluginParams::setListening;
    /** The channel arrangement's apply; the appliers' apply is reached through their accessors. */
    using LoudnessChannelArrangements::apply;

    /** The preset applier and the theme applier of this engine. */
    /** From this many bytes of stored preset and theme lists (some 30 presets of the user's), a
        start reads them in the background (LoudnessLibrary::setBackgroundListBytes). */
    static constexpr size_t BACKGROUND_LIST_BYTES = 512 * 1024;

    LoudnessPresetApplier& getPresetApplier() noexcept { return *this; }
    LoudnessThemeApplier& getThemeApplier() noexcept { return *this; }

    /** Appends the listener; the same listener may be added twice and then hears every event twice. */
    void addListener (LoudnessListener* listener);
    /** Removes every entry of the listener. */
    void removeListener (LoudnessListener* listener);
    int getNumListenerEntries() const;

    /** Any thread. */
    void notifyRefresh();
    /** Any thread. */
    void notifyFullRefresh();

    //==============================================================================
    // Parameter reactions (only changes with source 0 cause any).

    void floatParamChanged (int32_t index, float oldValue, float newValue, uint8_t source) override;
    void intParamChanged (int32_t index, int32_t oldValue, int32_t newValue, uint8_t source) override;
    void boolParamChanged (int32_t index, bool oldValue, bool newValue, uint8_t source) override;
    /** The two dark-mode queries of the engine; both answer false here. */
    virtual bool isDarkModeQuery() const { return false; }
    virtual bool isSecondaryDarkModeQuery() const { return false; }

    /** Inside an update scope: parametersResetting, resetOptimization, the values, parametersReset. */
    void resetParameters (bool all, bool blockSize, int source, const ResetExclusion& excluded = nullptr);
    void resetParams (bool all, bool blockSize, uint8_t source) override { resetParameters (all, blockSize, source); }

    /** Runs the rebuilds that parameter changes off the message thread left for it, and returns
        once the history is rebuilt too. Message thread (or without a message loop). */
    void handlePendingRebuilds();
    /** Returns once no history rebuild is left to the background or running there. */
    void waitForHistoryRebuilds();
    /** The theme takes the dark mode and colours the parameters hold now: at once on the message
        thread, otherwise with the pending rebuilds. For values that arrived without the change
        notifications that would have asked for it (a restored state). Any thread. */
    void requestThemeFromParameters() { requestRebuild (REBUILD_THEME_DARK_MODE | REBUILD_THEME_COLOURS); }
    bool hasPendingRebuilds() const noexcept { return pendingRebuilds.load() != 0; }
    /** Rebuilds left for the message thread or the background, or running there now. */
    bool hasRebuildsPendingOrRunning() const noexcept
    {
        return pendingRebuilds.load() != 0 || batchedRebuilds.load() != 0 || rebuildsRunning.load() != 0
            || backgroundHistoryRebuilds.load() != 0;
    }
    /** Counts the history's configurations; any thread. Read under the history lock, it tells
        whether the history was rebuilt since an earlier reading. */
    uint32_t getHistoryGeneration() const noexcept { return historyGeneration.load(); }

    //==============================================================================
    // Preparation.

    /** Host preparation: stores the host block size, starts the delay line again from silence
        (a new stream begins), then prepares without force. */
    void prepareToPlay (int hostMaxBlockSize, int inChannels, int outChannels, double sampleRate);
    /** Rebuilds queues (and the history) when anything changed; tells listeners latencyChanged
        (on a rebuild) and enginePrepared (always). Returns whether it rebuilt. */
    bool prepare (int inChannels, int outChannels, bool force, double sampleRate);
    /** prepare with the current channel counts and sample rate. */
    bool reconfigure (bool force);
    /** Stores the layout in the channel arrangement, applies it and tells the listeners. */
    void requestChannelLayout (std::optional<juce::AudioChannelSet> layout);
    /** Output meter values to -inf, gain reduction to 0, and the history reset (resize and
        reset). Any thread: off the message thread the history reset is left to it. */
    void resetMeasurements();
    /** Configures the history with resize and the given reset (audio-file analysis). */
    void reconfigureHistory (bool reset);
    /** Disables every snapshot slot and, unless an optimization result is shown, clears the history. */
    void clearSnapshotsAndHistory();

    //==============================================================================
    // Snapshot commands (message thread).

    /** Asks for a "*.xml" file and loads it into slot type, switching the slot on first. The
        component is not used. */
    void importSnapshot (int32_t type, juce::Component* component);
    /** Asks for a file and writes slot type to it (exportSnapshotTo). The component (may be
        null) is the one a question about replacing a file is shown over. */
    void exportSnapshot (int32_t type, juce::Component* component);
    /** Writes slot type to the file a save dialog chose, its name completed with ".xml" when
        typed without it; a file of the completed name, which the dialog did not ask about, is
        asked about first, in an alert window over the component. */
    void exportSnapshotTo (int32_t type, const juce::File& chosen, juce::Component* component);
    /** Switches slot `to` on, then copies slot `from` into it. */
    void copySnapshot (int32_t from, int32_t to);
    /** Opens one asynchronous chooser (closing the previous one) that calls back with itself. */
    void launchSnapshotChooser (const juce::String& title, const juce::File& initialFile, const juce::String& patterns,
                                int browserFlags, std::function<void (const juce::FileChooser&)> callback);

    //==============================================================================
    // The block step (audio thread). Input, sidechain and output may be one buffer; position
    // is the host position of the block's first sample, -1 when unknown.

    void processBlock (int inChannels, int outChannels, const juce::AudioBuffer<float>& input,
                       const juce::AudioBuffer<float>& sidechain, juce::AudioBuffer<float>& output, int64_t position);
    void processBlockDouble (int inChannels, int outChannels, const juce::AudioBuffer<double>& input,
                             const juce::AudioBuffer<double>& sidechain, juce::AudioBuffer<double>& output, int64_t position);

    /** Whether a block step analyses: not reconfiguring, and an automated mode, or an open
        editor with live monitoring or a playing transport. The output is delayed either way. */
    bool shouldAnalyse() const;

    //==============================================================================
    // Fixed properties of this engine.

    /** The engine analyses what passes through it (the spectrum history). */
    static constexpr bool hasAnalysis() noexcept { return true; }
    /** The optimizer feature, which follows a measured timeline, is not part of this product. */
    static constexpr bool isOptimizer() noexcept { return false; }
    /** Whether a reset makes the engine's state jump to its new value at once instead of moving
        there from what was analysed: only an engine without analysis has nothing to move from. */
    static constexpr bool jumpOnReset() noexcept { return ! hasAnalysis(); }
    /** Whether a jump of the host position makes the engine jump too: only an optimizer, whose
        values follow the timeline position, does. The spectrum history only restarts its
        presentation clocks. */
    static constexpr bool jumpOnDiscontinuity() noexcept { return isOptimizer(); }

    //==============================================================================
    // States.

    int32_t getPlaybackState() const { return PluginPlaybackState::getState(); }
    void setPlaybackState (int32_t newState) { PluginPlaybackState::setState (newState); }
    int32_t getOptimizationState() const { return LoudnessOptimizationState::getState(); }
    void setOptimizationState (int32_t newState) { LoudnessOptimizationState::setState (newState); }

    void resetOptimization() override;
    void waitForOptimization() override;
    void stopOptimization() override;
    /** Starts the optimizer without waiting, on every hardware thread. */
    void startOptimization() override;

    /** Waits for a running optimizer, then starts the optimizer task on the timeline (state 3,
        then 4; 5 when it completes uncancelled). With wait, returns once the task has ended:
        false when the progress callback cancelled it; without wait, true at once. */
    bool startOptimizing (bool wait, bool parallel, std::function<bool (float)> progress);

    /** The offline spectrum pass over a whole file (see LoudnessSpectrumAnalysis, which defines
        this and the audio data): sets the optimization state to analysing and adds the Source
        spectra of every block to the history. True when it ran to completion. Blocks the calling
        thread; workers 0 means one per hardware thread. */
    bool analyzeSpectrum (const LoudnessAudioData& audio, std::function<bool (float)> progress, int workers = 0);

    /** Under the timeline lock. */
    const LoudnessOptimizationResult& getOptimizationResult() const noexcept { return optimizationResult; }

    //==============================================================================
    // Readouts (any thread).

    float getOutputPeakDb() const noexcept { return outputPeakDb.load(); }
    float getOutputHoldDb() const noexcept { return outputHoldDb.load(); }
    float getGainReductionDb() const noexcept { return gainReductionDb.load(); }
    float getSecondaryLevelDb() const noexcept { return secondaryLevelDb.load(); }
    /** The limiter's ceiling; -infinity while no limiter runs (always, in this product). */
    float getLimiterCeilingDb() const noexcept { return limiterCeilingDb.load(); }
    /** The gain change made by anything but the limiter; 0 in this product. */
    float getGainDeltaDb() const noexcept { return gainDeltaDb.load(); }
    float getBreathLevel() const noexcept { return breathLevel.load(); }
    /** The latency the host is told: the output delay when delay compensation is on, else 0. */
    int32_t getReportedLatency() const noexcept { return reportedLatency.load(); }
    /** Samples the output lags the input, whatever the delay compensation says. */
    int32_t getProcessingDelay() const noexcept { return processingDelay.load(); }
    int32_t getQueuedSamples() const noexcept { return buffers.queuedSamples.load (std::memory_order_relaxed); }
    int32_t getInputChannelCount() const noexcept { return preparedInChannels.load(); }
    int32_t getOutputChannelCount() const noexcept { return preparedOutChannels.load(); }
    int32_t getHostMaxBlockSize() const noexcept { return hostMaxBlockSize.load(); }
    bool isReconfiguring() const noexcept { return reconfiguring.load(); }

    void setEditorOpen (bool open) noexcept { editorOpen.store (open); }
    bool isEditorOpen() const noexcept { return editorOpen.load(); }

    std::mutex& getProcessingMutex() noexcept { return processingMutex; }
    std::mutex& getTimelineMutex() noexcept { return timelineMutex; }
    std::mutex& getHistoryMutex() noexcept { return historyMutex; }
    std::mutex& getSnapshotsMutex() noexcept { return snapshotsMutex; }

    /** The queues; read them only under the processing lock. */
    const LoudnessBuffers& getBuffers() const noexcept { return buffers; }
    /** Under the timeline lock. */
    LoudnessTimeline& getTimeline() noexcept { return timeline; }
    /** Under the history lock. */
    LoudnessHistory& getHistory() noexcept { return history; }
    /** The output peak tracker (dB per engine block, over the history length); under the history lock. */
    const PluginRunningExtremum& getOutputPeakTracker() const noexcept { return outputPeakTracker; }
    /** Under the snapshots lock. */
    LoudnessSnapshots& getSnapshots() noexcept { return snapshots; }
    /** With the history lock held: the output peak tracker starts again, and the output peak and
        hold read -infinity until the next block brings new values. */
    void resetOutputPeaksLocked();

    /** The theme every theme call of this engine goes to: the application's theme when one was
        published before the engine was made, else the engine's own. */
    PluginTheme& getTheme() noexcept { return *themeInUse; }
    /** The standalone application publishes its theme here (null withdraws it). */
    static void setApplicationTheme (PluginTheme* theme) noexcept;
    static PluginTheme* getApplicationTheme() noexcept;

    /** Used by LoudnessListener's destructor. */
    static void detachListenerFromAllEngines (LoudnessListener* listener);

protected:
    void channelArrangementChanged() override;
    int getArrangementInputChannelCount() const override { return preparedInChannels.load(); }
    /** The library's "channelArrangementDefaults". */
    juce::var getDefaults() const override { return library.channelArrangementDefaults; }
    void playbackStateTransition (int32_t oldState, int32_t newState) override;
    void optimizationStateTransition (int32_t oldState, int32_t newState) override;

private:
    friend class LoudnessUpdateScope;
    class RebuildTimer;
    class HistoryAnalysis;
    class HistoryWorker;

    enum PendingRebuild : uint32_t
    {
        REBUILD_RECONFIGURE = 1u << 0,
        REBUILD_RECONFIGURE_FORCED = 1u << 1,
        REBUILD_HISTORY_LENGTH = 1u << 2,   // configure without resize, without reset
        REBUILD_HISTORY = 1u << 3,          // configure with resize and reset
        REBUILD_CLEAR_SNAPSHOTS_AND_HISTORY = 1u << 4,
        REBUILD_SNAPSHOT_SOURCE = 1u << 5,     // the slot follows its switch
        REBUILD_SNAPSHOT_TARGET = 1u << 6,
        REBUILD_SNAPSHOT_OUTPUT = 1u << 7,
        REBUILD_SPECTRUM_PEAK = 1u << 8,       // the history follows showSpectrumPeak
        REBUILD_THEME_DARK_MODE = 1u << 9,     // the theme follows preferDark
        REBUILD_THEME_COLOURS = 1u << 10       // the theme follows the colour parameters
    };

    template <typename... Args>
    void broadcast (void (LoudnessListener::*handler) (Args...), Args... args);

    /** Inside an update scope the rebuilds gather until the outermost scope ends. Otherwise
        they run now on the message thread (or when there is no message loop), else they are
        left for handlePendingRebuilds. */
    void requestRebuild (uint32_t rebuilds);
    /** The outermost update scope ended: what it gathered runs once, with the history rebuilt
        in the background; off the message thread it is left for the timer. */
    void updateScopeEnded();
    /** Runs the rebuilds, with one history configuration at most: none when the reconfiguration
        rebuilt the history already. historyInBackground: the history is rebuilt by the history
        worker and this returns at once. */
    void runRebuilds (uint32_t rebuilds, bool historyInBackground = false);
    /** The rebuilds that take the history lock: REBUILD_HISTORY (or else REBUILD_HISTORY_LENGTH)
        and REBUILD_SPECTRUM_PEAK. */
    void runHistoryRebuilds (uint32_t rebuilds);

    /** With the history lock held. */
    void configureHistoryLocked (bool resize, bool reset);
    /** Takes the history lock, flagged so that the block step skips its analysis meanwhile. */
    void configureHistory (bool resize, bool reset);
    void applySnapshotSwitch (int32_t type);

    bool prepareLocked (std::unique_lock<std::mutex>& lock, int inChannels, int outChannels, bool force, double sampleRate);
    void resizeChannelState();
    void refreshStepChannelFlags();
    void setDistributionMinMax (float minimum, float maximum);
    void setDistributionCentreSpan (float centre, float span);

    template <typename SampleType>
    void processBlockImpl (int inChannels, int outChannels, const juce::AudioBuffer<SampleType>& input,
                           const juce::AudioBuffer<SampleType>& sidechain, juce::AudioBuffer<SampleType>& output,
                           int64_t position);

    std::mutex processingMutex;
    LoudnessBuffers buffers;
    std::mutex timelineMutex;
    std::future<void> optimizerTask;
    LoudnessTimeline timeline;
    LoudnessOptimizationResult optimizationResult;
    std::mutex historyMutex;
    LoudnessHistory history;
    PluginRunningExtremum outputPeakTracker;
    std::mutex snapshotsMutex;
    LoudnessSnapshots snapshots;

    std::function<void (const juce::FileChooser&)> snapshotChooserCallback;
    std::unique_ptr<juce::FileChooser> snapshotChooser;

    mutable std::shared_mutex listenerLock;
    std::list<LoudnessListener*> listeners;

    std::unique_ptr<PluginTheme> ownTheme;
    PluginTheme* themeInUse = nullptr;

    std::atomic<bool> reconfiguring { false };
    /** History rebuilds under way on any thread; the block step skips its analysis meanwhile. */
    std::atomic<int> historyRebuilds { 0 };

    /** Counts one history rebuild for its lifetime. */
    struct HistoryRebuildScope
    {
        explicit HistoryRebuildScope (std::atomic<int>& count) : counter (count) { counter.fetch_add (1); }
        ~HistoryRebuildScope() { counter.fetch_sub (1); }
        std::atomic<int>& counter;
    };
    std::atomic<int32_t> updateScopeDepth { 0 };
    /** Odd while a block step runs: counted up as each step starts and again as it ends. */
    std::atomic<uint32_t> blockSteps { 0 };
    std::atomic<bool> editorOpen { true };

    PluginRelaxedAtomic<float> outputPeakDb { -std::numeric_limits<float>::infinity() };
    PluginRelaxedAtomic<float> outputHoldDb { -std::numeric_limits<float>::infinity() };
    PluginRelaxedAtomic<float> gainReductionDb { 0.0f };
    PluginRelaxedAtomic<float> secondaryLevelDb { -std::numeric_limits<float>::infinity() };
    PluginRelaxedAtomic<float> breathLevel { 0.0f };
    PluginRelaxedAtomic<float> limiterCeilingDb { -std::numeric_limits<float>::infinity() };
    PluginRelaxedAtomic<float> gainDeltaDb { 0.0f };

    std::atomic<int32_t> hostMaxBlockSize { 0 };
    std::atomic<int32_t> reportedLatency { 0 };
    std::atomic<int32_t> processingDelay { 0 };
    std::atomic<int32_t> preparedInChannels { 0 };
    std::atomic<int32_t> preparedOutChannels { 0 };

    // The channel flags the block step reads, copied under the processing lock whenever the
    // arrangement changes, so the step never sees a list being rebuilt.
    std::vector<LoudnessChannelArrangements::ChannelFlags> stepChannelFlags;

    std::atomic<uint32_t> pendingRebuilds { 0 };
    /** Asked for inside an update scope, run as the outermost one ends. */
    std::atomic<uint32_t> batchedRebuilds { 0 };
    std::atomic<int> rebuildsRunning { 0 };
    /** History rebuilds handed to the worker and not finished. */
    std::atomic<int> backgroundHistoryRebuilds { 0 };
    std::unique_ptr<HistoryWorker> historyWorker;
    std::atomic<uint32_t> historyGeneration { 0 };
    std::unique_ptr<RebuildTimer> rebuildTimer;
    /** The worker thread a self-test fixture was made on (none for every other engine). */
    std::thread::id fixtureThread;

    // Dialogs that answer later (a question before a file is replaced) find out whether the
    // engine is still there.
    JUCE_DECLARE_WEAK_REFERENCEABLE (Loudness)
};
