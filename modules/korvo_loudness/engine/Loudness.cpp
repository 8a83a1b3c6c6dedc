#include "engine/Loudness.h"

#include "engine/LoudnessUpdateScope.h"
#include "dsp/PluginFft.h"
#include "settings/PluginCommandLine.h"
#include "gui/PluginSaveFile.h"
#include "gui/PluginTheme.h"
#include "selftest/PluginTests.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <optional>
#include <thread>
#include <utility>

namespace
{
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

    // Guards every engine's registry entries in the listeners (LoudnessListener::registeredEngines).
    std::mutex& registrationMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    float gainFromDb (float db) noexcept
    {
        return db > minusInfinity ? std::pow (10.0f, db / 20.0f) : 0.0f;
    }

    // The sample rate as the parameter store keeps it.
    float storedSampleRate (double rate) noexcept
    {
        const auto value = (float) rate;
        return value >= 1.0f ? value : 1.0f;   // also NaN
    }

    bool inRanges (int32_t index, std::initializer_list<std::pair<int32_t, int32_t>> ranges) noexcept
    {
        for (const auto& [first, last] : ranges)
            if (index >= first && index <= last)
                return true;
        return false;
    }

    std::atomic<PluginTheme*> applicationTheme { nullptr };

    // Planning a transform size for the first time measures it, which can take a second: done
    // here, before any engine lock is taken, the rebuild under the locks finds a plan ready and
    // neither the audio thread nor the render thread waits. The measuring itself runs in the
    // background: until it ends, the size's estimated plan serves (a first run on a machine, or
    // of a new size, starts at once).
    //
    // Measured plans are kept in the settings folder, so that the next run finds them at once.
    void planTransformOf (const LoudnessParams& params)
    {
        static const auto wisdomRead = []
        {
            const auto file = PluginGlobals::getSettingsFolder().getChildFile ("fft-plans.txt");
            if (const auto error = PluginFft::useWisdomFile (file.getFullPathName().toStdString()); ! error.empty())
                juce::Logger::writeToLog (juce::String (error) + " (" + file.getFullPathName() + ")");
            return true;
        }();
        (void) wisdomRead;

        PluginFft::preparePlanWithoutWaiting (params.getFftSize());
    }

    bool onMessageThreadOrWithoutLoop()
    {
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        return messageManager == nullptr || messageManager->isThisTheMessageThread();
    }
} // namespace

//==============================================================================
class Loudness::RebuildTimer : public juce::Timer
{
public:
    explicit RebuildTimer (Loudness& e) : engine (e) { startTimer (20); }
    ~RebuildTimer() override { stopTimer(); }
    void timerCallback() override
    {
        // The history is rebuilt in the background: the message thread never waits for it.
        engine.rebuildsRunning.fetch_add (1);
        if (const auto rebuilds = engine.pendingRebuilds.exchange (0); rebuilds != 0)
            engine.runRebuilds (rebuilds, true);
        engine.rebuildsRunning.fetch_sub (1);

        // The preset and theme lists a start read in the background: the matches that waited
        // for them run, and the editor fills its lists.
        if (engine.library.takeListsArrival())
        {
            // Their texts go into the settings; one that did not read is told (the editor's
            // refresh asks for the problem).
            engine.settleSettings();
            engine.getPresetApplier().matchArrivedList();
            engine.getThemeApplier().matchArrivedList();
            engine.broadcast (&LoudnessListener::presetListsArrived);
            engine.notifyFullRefresh();
        }
    }

private:
    Loudness& engine;
};

//==============================================================================
/** Rebuilds the history on a thread of its own, so that no host call and no message-thread
    callback waits for the allocation of a long history. Requests that come while a rebuild runs
    are merged into one that follows it. The rebuild holds the history lock and is counted as
    one, so the block step skips its analysis meanwhile and never sees a half-built history. */
class Loudness::HistoryWorker
{
public:
    explicit HistoryWorker (Loudness& e) : engine (e), thread ([this] { run(); }) {}

    ~HistoryWorker()
    {
        {
            const std::lock_guard lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    /** Rebuilds of the history (REBUILD_HISTORY, REBUILD_HISTORY_LENGTH, REBUILD_SPECTRUM_PEAK). */
    void request (uint32_t rebuilds)
    {
        {
            const std::lock_guard lock (mutex);
            if (wanted == 0)
                engine.backgroundHistoryRebuilds.fetch_add (1);
            wanted |= rebuilds;
        }
        wake.notify_one();
    }

    void waitUntilIdle()
    {
        std::unique_lock lock (mutex);
        idle.wait (lock, [this] { return wanted == 0 && ! running; });
    }

private:
    void run()
    {
        std::unique_lock lock (mutex);
        for (;;)
        {
            wake.wait (lock, [this] { return stopping || wanted != 0; });
            if (stopping)
                break;

            const auto job = std::exchange (wanted, 0u);
            running = true;
            lock.unlock();
            engine.runHistoryRebuilds (job);
            lock.lock();
            running = false;
            if (wanted == 0)
                engine.backgroundHistoryRebuilds.fetch_sub (1);
            idle.notify_all();
        }

        // A request left at the end is dropped with the engine.
        if (wanted != 0)
            engine.backgroundHistoryRebuilds.fetch_sub (1);
        wanted = 0;
        idle.notify_all();
    }

    Loudness& engine;
    std::mutex mutex;
    std::condition_variable wake, idle;
    uint32_t wanted = 0;
    bool running = false;
    bool stopping = false;
    std::thread thread;
};

//==============================================================================
/** The analysis side of one block step: windows, frames and presentation times, with the
    timeline and history locks held. */
class Loudness::HistoryAnalysis : public LoudnessBuffers::Analysis
{
public:
    HistoryAnalysis (Loudness& e, bool offlinePlayback) : engine (e), offline (offlinePlayback) {}

    void positionJumped() override { engine.history.resetQueueClocks (now()); }

    void targetBlock (int channel, const float* samples, int count) override
    {
        auto& history = engine.history;
        history.pushSamples (SpectrumRow::TARGET, channel, samples, count);
        history.queueFrame (SpectrumRow::TARGET, channel, history.takeWindow (SpectrumRow::TARGET, channel), now(), offline);
    }

    void outputBlock (int channel, const float* source, const float* output, int count) override
    {
        engine.history.pushSourceAndOutput (channel, source, output, count);
    }

    float unchangedOutputBlock (int channel, const float* samples, int count) override
    {
        return engine.history.pushUnchangedOutput (channel, samples, count);
    }

    void outputBlockDone (int inChannels) override
    {
        auto& history = engine.history;

        for (int c = 0; c < inChannels; ++c)
        {
            history.queueFrame (SpectrumRow::SOURCE, c, history.takeWindow (SpectrumRow::SOURCE, c), now(), offline);
            history.queueFrame (SpectrumRow::OUTPUT, c, history.takeWindow (SpectrumRow::OUTPUT, c), now(), offline);
        }

        for (const auto row : { MEASUREMENT_SOURCE, MEASUREMENT_TARGET, MEASUREMENT_OUTPUT })
            if (auto* queue = history.getQueue (row))
                queue->advanceClock();
    }

private:
    // The engine clock in samples, read once per block step and only when a frame needs it: most
    // host blocks bring no analysis block, and reading the clock is not free. The frames of this
    // call are presented from now on, whatever time the queues' clocks had reached.
    double now()
    {
        if (! clockRead)
        {
            nowSamples = engine.currentTimeMs() * engine.getSampleRate() / 1000.0;
            clockRead = true;
            engine.history.holdQueueClocks (nowSamples);
        }
        return nowSamples;
    }

    Loudness& engine;
    double nowSamples = 0.0;
    bool clockRead = false;
    const bool offline;
};

//==============================================================================
Loudness::Loudness()
    : LoudnessGlobals (this),
      LoudnessPresets<0> (this),
      LoudnessPresets<1> (this),
      ownTheme (std::make_unique<PluginTheme>())
{
    // A self-test fixture keeps a theme of its own: test bodies run on worker threads, and
    // the application's theme belongs to the message thread.
    const auto fixture = PluginTests::isTestRunningOnThisThread();
    themeInUse = applicationTheme.load() != nullptr && ! fixture ? applicationTheme.load() : ownTheme.get();
    theme = themeInUse;

    // A fixture made on a worker thread is used and destroyed there: its rebuilds run on that
    // thread, and no message-thread timer may call into it while the thread destroys it.
    if (fixture && ! onMessageThreadOrWithoutLoop())
        fixtureThread = std::this_thread::get_id();
    else if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        rebuildTimer = std::make_unique<RebuildTimer> (*this);

    // A user's many presets are read while the start goes on, where the timer can tell of their
    // arrival; a fixture reads them at once. The settings file leaves their texts encoded for
    // the lists' thread to check and decode too.
    if (rebuildTimer != nullptr)
    {
        library.setBackgroundListBytes (BACKGROUND_LIST_BYTES);
        deferLargeValues ({ "presets", "themes" }, BACKGROUND_LIST_BYTES);
    }
    openSettings();
    PluginParams::addListener (this);
}

Loudness::~Loudness()
{
    rebuildTimer.reset();
    historyWorker.reset();

    if (getOptimizationState() == OPTIMIZATION_OPTIMIZING && optimizerTask.valid())
    {
        optimizerTask.wait();
        setOptimizationState (OPTIMIZATION_ANALYZED);
    }
    setOptimizationState (OPTIMIZATION_ANALYZED);

    PluginParams::removeListener (this);
    saveOnClose();

    // Listeners outlive the engine: forget them here, so that none of them later tries to
    // leave an engine that no longer exists.
    const std::lock_guard registration (registrationMutex());
    const std::unique_lock lock (listenerLock);
    for (auto* listener : listeners)
    {
        auto& engines = listener->registeredEngines;
        engines.erase (std::remove (engines.begin(), engines.end(), this), engines.end());
    }
    listeners.clear();
}

void Loudness::setApplicationTheme (PluginTheme* theme) noexcept { applicationTheme.store (theme); }
PluginTheme* Loudness::getApplicationTheme() noexcept { return applicationTheme.load(); }

//==============================================================================
void Loudness::addListener (LoudnessListener* listener)
{
    if (listener == nullptr)
        return;

    const std::lock_guard registration (registrationMutex());
    const std::unique_lock lock (listenerLock);
    listeners.push_back (listener);
    listener->registeredEngines.push_back (this);
}

void Loudness::removeListener (LoudnessListener* listener)
{
    const std::lock_guard registration (registrationMutex());
    const std::unique_lock lock (listenerLock);
    listeners.remove (listener);

    if (listener != nullptr)
    {
        auto& engines = listener->registeredEngines;
        engines.erase (std::remove (engines.begin(), engines.end(), this), engines.end());
    }
}

int Loudness::getNumListenerEntries() const
{
    const std::shared_lock lock (listenerLock);
    return (int) listeners.size();
}

void Loudness::detachListenerFromAllEngines (LoudnessListener* listener)
{
    const std::lock_guard registration (registrationMutex());

    for (auto* engine : listener->registeredEngines)
    {
        const std::unique_lock lock (engine->listenerLock);
        engine->listeners.remove (listener);
    }

    listener->registeredEngines.clear();
}

template <typename... Args>
void Loudness::broadcast (void (LoudnessListener::*handler) (Args...), Args... args)
{
    const std::shared_lock lock (listenerLock);
    for (auto* listener : listeners)
        (listener->*handler) (args...);
}

void Loudness::notifyRefresh() { broadcast (&LoudnessListener::refreshRequested); }
void Loudness::notifyFullRefresh() { broadcast (&LoudnessListener::fullRefreshRequested); }

void Loudness::playbackStateTransition (int32_t oldState, int32_t newState)
{
    broadcast<int, int> (&LoudnessListener::playbackStateChanged, oldState, newState);
}

void Loudness::optimizationStateTransition (int32_t oldState, int32_t newState)
{
    broadcast<int, int> (&LoudnessListener::optimizationStateChanged, oldState, newState);
}

//==============================================================================
void Loudness::resetParameters (bool all, bool blockSize, int source, const ResetExclusion& excluded)
{
    const LoudnessUpdateScope scope (*this);
    broadcast<bool, bool, int> (&LoudnessListener::parametersResetting, all, blockSize, source);
    resetOptimization();
    resetParamsExcept (all, blockSize, (uint8_t) source, excluded);

    if (all)
    {
        showParamContext (CONTEXT_NONE, -1);
        if (! (excluded && excluded (PARAM_KIND_BOOL, PLUGIN_PARAM_BOOL_RANGE_AUTO)))
            manualRange.fill (false);
    }

    broadcast<bool, bool, int> (&LoudnessListener::parametersReset, all, blockSize, source);
}

void Loudness::resetOptimization()
{
    // A live engine holds no optimization result: the timeline lock, which the block step
    // takes, is left alone when a reset comes from a host thread.
    if (getOptimizationState() == OPTIMIZATION_IDLE)
        return;

    {
        const std::lock_guard timelineLock (timelineMutex);
        optimizationResult.clear();
    }

    auto state = getOptimizationState();

    if (state >= OPTIMIZATION_OPTIMIZED)
        stopOptimization();
    else if (state == OPTIMIZATION_OPTIMIZING)
        waitForOptimization();
    else if (state == OPTIMIZATION_ANALYZING)
        setAnalyzed();

    if (getOptimizationState() >= OPTIMIZATION_ANALYZED)
    {
        const std::lock_guard timelineLock (timelineMutex);
        const std::lock_guard historyLock (historyMutex);
        timeline = LoudnessTimeline();
        setOptimizationState (OPTIMIZATION_IDLE);
    }
}

void Loudness::waitForOptimization()
{
    if (getOptimizationState() != OPTIMIZATION_OPTIMIZING)
        return;

    if (optimizerTask.valid())
        optimizerTask.wait();
    setOptimizationState (OPTIMIZATION_ANALYZED);
}

void Loudness::stopOptimization()
{
    waitForOptimization();
    setOptimizationState (OPTIMIZATION_ANALYZED);
}

void Loudness::startOptimization()
{
    startOptimizing (false, true, [] (float) { return true; });
}

//==============================================================================
void Loudness::requestRebuild (uint32_t rebuilds)
{
    // A reset or a preset writes many parameters, several of which ask for the same rebuild:
    // they gather, and run once at the end of the batch. Lock-free: safe from the audio thread.
    if (updateScopeDepth.load() > 0)
    {
        batchedRebuilds.fetch_or (rebuilds);
        if (updateScopeDepth.load() > 0)
            return;
        // The batch ended meanwhile, perhaps before it took these: whatever is left is run here.
        rebuilds = batchedRebuilds.exchange (0);
        if (rebuilds == 0)
            return;
    }

    if (onMessageThreadOrWithoutLoop())
        runRebuilds (rebuilds);
    else if (std::this_thread::get_id() == fixtureThread)
        runRebuilds (rebuilds | pendingRebuilds.exchange (0));   // with any that other threads left
    else
        pendingRebuilds.fetch_or (rebuilds);   // lock-free: safe from the audio thread
}

void Loudness::updateScopeEnded()
{
    const auto rebuilds = batchedRebuilds.exchange (0);
    if (rebuilds == 0)
        return;

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr)
        runRebuilds (rebuilds);
    else if (messageManager->isThisTheMessageThread())
        runRebuilds (rebuilds, fixtureThread == std::thread::id());
    else if (std::this_thread::get_id() == fixtureThread)
        runRebuilds (rebuilds | pendingRebuilds.exchange (0));
    else
        pendingRebuilds.fetch_or (rebuilds);
}

void Loudness::handlePendingRebuilds()
{
    // Counted before the exchange, so that no moment shows neither pending nor running.
    rebuildsRunning.fetch_add (1);
    if (const auto rebuilds = pendingRebuilds.exchange (0); rebuilds != 0)
        runRebuilds (rebuilds);
    rebuildsRunning.fetch_sub (1);
    waitForHistoryRebuilds();
}

void Loudness::waitForHistoryRebuilds()
{
    if (historyWorker != nullptr)
        historyWorker->waitUntilIdle();
}

void Loudness::runRebuilds (uint32_t rebuilds, bool historyInBackground)
{
    // Whatever asked for it, the history is configured once at most: a reconfiguration that
    // rebuilt the queues rebuilt it from scratch already.
    auto rebuiltHistory = false;
    if ((rebuilds & (REBUILD_RECONFIGURE | REBUILD_RECONFIGURE_FORCED)) != 0)
        rebuiltHistory = reconfigure ((rebuilds & REBUILD_RECONFIGURE_FORCED) != 0);

    auto fullHistory = (rebuilds & REBUILD_HISTORY) != 0;
    const auto historyLength = (rebuilds & REBUILD_HISTORY_LENGTH) != 0;

    if ((rebuilds & REBUILD_CLEAR_SNAPSHOTS_AND_HISTORY) != 0)
    {
        {
            const std::lock_guard snapshotsLock (snapshotsMutex);
            for (int32_t type = 0; type < MEASUREMENT_COUNT; ++type)
                snapshots.setEnabled (type, false);
        }
        // An optimization result on show keeps its history.
        if (getOptimizationState() <= OPTIMIZATION_ANALYZING)
            fullHistory = true;
    }

    // Everything that waits for the history lock, which a render or a rebuild may hold.
    auto historyJobs = rebuilds & REBUILD_SPECTRUM_PEAK;
    if (! rebuiltHistory && (fullHistory || historyLength))
        historyJobs |= fullHistory ? REBUILD_HISTORY : REBUILD_HISTORY_LENGTH;

    if (historyJobs != 0)
    {
        if (historyInBackground)
        {
            if (historyWorker == nullptr)
                historyWorker = std::make_unique<HistoryWorker> (*this);
            historyWorker->request (historyJobs);
        }
        else
        {
            runHistoryRebuilds (historyJobs);
        }
    }

    if ((rebuilds & REBUILD_THEME_DARK_MODE) != 0)
        themeInUse->setDarkMode (getPreferDark());
    if ((rebuilds & REBUILD_THEME_COLOURS) != 0)
        themeInUse->setColoursFromParameters (*this, getPreferDark());

    if ((rebuilds & REBUILD_SNAPSHOT_SOURCE) != 0)
        applySnapshotSwitch (MEASUREMENT_SOURCE);
    if ((rebuilds & REBUILD_SNAPSHOT_TARGET) != 0)
        applySnapshotSwitch (MEASUREMENT_TARGET);
    if ((rebuilds & REBUILD_SNAPSHOT_OUTPUT) != 0)
        applySnapshotSwitch (MEASUREMENT_OUTPUT);
}

void Loudness::runHistoryRebuilds (uint32_t rebuilds)
{
    if ((rebuilds & REBUILD_HISTORY) != 0)
    {
        configureHistory (true, true);
        broadcast (&LoudnessListener::historyRebuilt);
    }
    else if ((rebuilds & REBUILD_HISTORY_LENGTH) != 0)
    {
        configureHistory (false, false);
    }

    if ((rebuilds & REBUILD_SPECTRUM_PEAK) != 0)
    {
        const std::lock_guard lock (historyMutex);
        history.setShowSpectrumPeak (getShowSpectrumPeak());
    }
}

void Loudness::applySnapshotSwitch (int32_t type)
{
    const std::lock_guard lock (snapshotsMutex);
    snapshots.setEnabled (type, getSnapshotEnableFor (type));
}

//==============================================================================
void Loudness::configureHistoryLocked (bool resize, bool reset)
{
    const auto channels = buffers.inChannels;
    auto settings = LoudnessHistory::Settings::fromParams (*this, channels);

    // One block length everywhere: the one the queues were built for.
    if (const auto hop = buffers.getHop(); hop > 0)
        settings.blockSize = hop;

    history.configure (settings, resize, reset);
    historyGeneration.fetch_add (1);

    const auto window = (uint32_t) std::max (history.getHistoryBlocks(), 1);

    if (resize)
    {
        if (channels != outputPeakTracker.getNumChannels())
            outputPeakTracker.configureMax (window, channels);
        else
            outputPeakTracker.resetWithWindow (window);
    }

    outputPeakTracker.setWindowLength (window);
}

void Loudness::configureHistory (bool resize, bool reset)
{
    planTransformOf (*this);
    const HistoryRebuildScope rebuilding (historyRebuilds);
    const std::lock_guard lock (historyMutex);
    configureHistoryLocked (resize, reset);
}

void Loudness::reconfigureHistory (bool reset)
{
    configureHistory (true, reset);
}

//==============================================================================
void Loudness::setDistributionMinMax (float minimum, float maximum)
{
    const auto type = getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    const std::lock_guard lock (getRangeMutex());
    setRangeFirst (minMaxRanges, type, -1, minimum);
    setRangeSecond (minMaxRanges, type, -1, maximum);
    setRangeFirst (centreSpanRanges, type, -1, (minimum + maximum) * 0.5f);
    setRangeSecond (centreSpanRanges, type, -1, maximum - minimum);
}

void Loudness::setDistributionCentreSpan (float centre, float span)
{
    const auto type = getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    const std::lock_guard lock (getRangeMutex());
    setRangeFirst (minMaxRanges, type, -1, centre - span * 0.5f);
    setRangeSecond (minMaxRanges, type, -1, centre + span * 0.5f);
    setRangeFirst (centreSpanRanges, type, -1, centre);
    setRangeSecond (centreSpanRanges, type, -1, span);
}

void Loudness::floatParamChanged (int32_t index, float, float newValue, uint8_t source)
{
    if (source != 0)
        return;

    // Host automation may arrive on the audio thread: the theme follows on the message thread.
    if (index >= PLUGIN_PARAM_FLOAT_SOURCE_R && index <= PLUGIN_PARAM_FLOAT_OUTPUT_B)
        requestRebuild (REBUILD_THEME_COLOURS);

    if (inRanges (index, { { PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_KNEE },
                           { PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS, PLUGIN_PARAM_FLOAT_RATIO_EXPAND },
                           { PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE },
                           { PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE },
                           { PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY, PLUGIN_PARAM_FLOAT_LIMITER_CEILING_INTEGRATED },
                           { PLUGIN_PARAM_FLOAT_LOW_LEVEL_KNEE, PLUGIN_PARAM_FLOAT_LOW_LEVEL_KNEE },
                           { PLUGIN_PARAM_FLOAT_SIDECHAIN_KNEE, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_TRIM },
                           { PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_FREQ, PLUGIN_PARAM_FLOAT_EQ_BAND8_Q } }))
        showParamContext (CONTEXT_FLOAT, index);

    // The block size and the look-ahead and attack budgets, each in all of its units; the
    // history length in all of its units.
    if (inRanges (index, { { PLUGIN_PARAM_FLOAT_BLOCK_SIZE, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN },
                           { PLUGIN_PARAM_FLOAT_ATTACK_BUDGET, PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_BEATS_DEN } }))
        requestRebuild (REBUILD_RECONFIGURE);
    else if (inRanges (index, { { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN } }))
        requestRebuild (REBUILD_HISTORY_LENGTH);

    switch (index)
    {
        case PLUGIN_PARAM_FLOAT_KAISER_BETA:
            requestRebuild (REBUILD_HISTORY);
            break;

        case PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN:
            setDistributionMinMax (newValue, getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX));
            break;
        case PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX:
            setDistributionMinMax (getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN), newValue);
            break;
        case PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS:
            setDistributionCentreSpan (newValue, getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE));
            break;
        case PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE:
            setDistributionCentreSpan (getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS), newValue);
            break;

        default:
            break;
    }

    // Legacy parameters and the ones that replaced them: ratios become percentages.
    static constexpr std::pair<int32_t, int32_t> percentMirrors[] {
        { PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT },
        { PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_RATIO, PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT },
        { PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_RATIO, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT },
        { PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_RATIO, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT }
    };
    static constexpr std::pair<int32_t, int32_t> plainMirrors[] {
        { PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2 },
        { PLUGIN_PARAM_FLOAT_INPUT_GAIN, PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2 },
        { PLUGIN_PARAM_FLOAT_OUTPUT_GAIN, PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2 },
        { PLUGIN_PARAM_FLOAT_TRUE_GAIN, PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3 },
        { PLUGIN_PARAM_FLOAT_TRUE_GAIN_V2, PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3 },
        { PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V2 }
    };

    for (const auto& [from, to] : percentMirrors)
        if (index == from)
            setFloat ((uint32_t) to, newValue * 100.0f, 0);

    for (const auto& [from, to] : plainMirrors)
        if (index == from)
            setFloat ((uint32_t) to, newValue, 0);
}

void Loudness::intParamChanged (int32_t index, int32_t, int32_t newValue, uint8_t source)
{
    if (source != 0)
        return;

    if (inRanges (index, { { PLUGIN_PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE, PLUGIN_PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE },
                           { PLUGIN_PARAM_INT_EQ_UTIL_LP_SLOPE, PLUGIN_PARAM_INT_EQ_BAND8_TYPE } }))
        showParamContext (CONTEXT_INT, index);

    switch (index)
    {
        case PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS:
        case PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS:
        case PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS:
            requestRebuild (REBUILD_RECONFIGURE);
            break;
        case PLUGIN_PARAM_INT_PHASE_MODE:
            requestRebuild (REBUILD_RECONFIGURE_FORCED);
            break;
        case PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2:
        case PLUGIN_PARAM_INT_TIMING_MODE_V3:
            requestRebuild (REBUILD_RECONFIGURE | REBUILD_CLEAR_SNAPSHOTS_AND_HISTORY);
            break;
        case PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2:
            requestRebuild (REBUILD_HISTORY_LENGTH);
            break;
        case PLUGIN_PARAM_INT_FFT_WINDOW_SIZE:
        case PLUGIN_PARAM_INT_FFT_WINDOW_TYPE:
            requestRebuild (REBUILD_HISTORY);
            break;

        case PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS:
            setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, newValue == 1 ? 1 : newValue == 2 ? 3 : 0, 0);
            break;
        case PLUGIN_PARAM_INT_LOW_LEVEL_TYPE:
        case PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V2:
            setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, newValue == 1 ? 2 : newValue == 2 ? 3 : 0, 0);
            break;
        case PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE:
            setInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, newValue < 1 ? newValue : newValue + 1, 0);
            break;
        case PLUGIN_PARAM_INT_TIMING_MODE:
            setInt (PLUGIN_PARAM_INT_TIMING_MODE_V3, timingModeToV3 (newValue), 0);
            setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, newValue >= 4 && newValue <= 7, 0);
            break;
        case PLUGIN_PARAM_INT_TIMING_MODE_V2:
            setInt (PLUGIN_PARAM_INT_TIMING_MODE_V3, timingModeV2ToV3 (newValue), 0);
            break;

        default:
            break;
    }

    static constexpr std::pair<int32_t, int32_t> plainMirrors[] {
        { PLUGIN_PARAM_INT_LOOKAHEAD_MODE, PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2 },
        { PLUGIN_PARAM_INT_LOUDNESS_TYPE, PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2 },
        { PLUGIN_PARAM_INT_METER_TYPE, PLUGIN_PARAM_INT_METER_TYPE_V2 },
        { PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE, PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2 },
        { PLUGIN_PARAM_INT_TRUE_GAIN_MODE, PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2 },
        { PLUGIN_PARAM_INT_SIDECHAIN_MODE, PLUGIN_PARAM_INT_SIDECHAIN_MODE_V2 },
        { PLUGIN_PARAM_INT_FFT_SCALE_TYPE, PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2 }
    };

    for (const auto& [from, to] : plainMirrors)
        if (index == from)
            setInt ((uint32_t) to, newValue, 0);
}

void Loudness::boolParamChanged (int32_t index, bool, bool newValue, uint8_t source)
{
    if (source != 0)
        return;

    if (index == PLUGIN_PARAM_BOOL_PREFER_DARK)
        requestRebuild (REBUILD_THEME_DARK_MODE);

    if (index >= PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED && index <= PLUGIN_PARAM_BOOL_EQ_BAND8_ENABLED)
        showParamContext (CONTEXT_BOOL, index);

    switch (index)
    {
        case PLUGIN_PARAM_BOOL_DELAY_COMPENSATION:
        case PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION:
            requestRebuild (REBUILD_RECONFIGURE_FORCED);
            break;
        case PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY:
            requestRebuild (REBUILD_RECONFIGURE);
            break;
        case PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD:
            requestRebuild (REBUILD_HISTORY);
            break;
        case PLUGIN_PARAM_BOOL_SHOW_SPECTRUM_PEAK:
            // No rebuild, but it needs the history lock, which a rebuild may be holding.
            requestRebuild (REBUILD_SPECTRUM_PEAK);
            break;
        case PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC:
            requestRebuild (REBUILD_SNAPSHOT_SOURCE);
            break;
        case PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_TRG:
            requestRebuild (REBUILD_SNAPSHOT_TARGET);
            break;
        case PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT:
            requestRebuild (REBUILD_SNAPSHOT_OUTPUT);
            break;
        case PLUGIN_PARAM_BOOL_PREFER_DARK:
            notifyFullRefresh();
            break;
        case PLUGIN_PARAM_BOOL_CHANNEL_LINK:
            requestRebuild (REBUILD_CLEAR_SNAPSHOTS_AND_HISTORY);
            break;
        case PLUGIN_PARAM_BOOL_APPLY_GAIN:
            setInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, newValue ? 0 : 2, 0);
            break;
        default:
            break;
    }
}

void Loudness::clearSnapshotsAndHistory()
{
    planTransformOf (*this);

    // In the engine's lock order: history, then snapshots.
    const HistoryRebuildScope rebuilding (historyRebuilds);
    {
        const std::lock_guard historyLock (historyMutex);
        {
            const std::lock_guard snapshotsLock (snapshotsMutex);
            for (int32_t type = 0; type < MEASUREMENT_COUNT; ++type)
                snapshots.setEnabled (type, false);
        }

        if (getOptimizationState() <= OPTIMIZATION_ANALYZING)
            configureHistoryLocked (true, true);
    }
}

//==============================================================================
void Loudness::launchSnapshotChooser (const juce::String& title, const juce::File& initialFile, const juce::String& patterns,
                                      int browserFlags, std::function<void (const juce::FileChooser&)> callback)
{
    snapshotChooserCallback = std::move (callback);
    // At most one chooser is open: a new one replaces the previous.
    snapshotChooser = std::make_unique<juce::FileChooser> (title, initialFile, patterns, true, false, nullptr);
    snapshotChooser->launchAsync (browserFlags, [this] (const juce::FileChooser& chooser)
    {
        if (snapshotChooserCallback)
            snapshotChooserCallback (chooser);
    });
}

void Loudness::importSnapshot (int32_t type, juce::Component*)
{
    launchSnapshotChooser ("Import snapshot...", {}, "*.xml",
                           juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                           [this, type] (const juce::FileChooser& chooser)
    {
        const auto result = chooser.getURLResult();
        if (result.isEmpty() || ! result.isLocalFile())
            return;

        setSnapshotEnableFor (type, true);
        const std::lock_guard lock (snapshotsMutex);
        snapshots.importFile ({ type, result.getLocalFile() });
    });
}

void Loudness::exportSnapshot (int32_t type, juce::Component* component)
{
    juce::Component::SafePointer<juce::Component> over (component);
    launchSnapshotChooser ("Export snapshot...", {}, "*.xml",
                           juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                               | juce::FileBrowserComponent::warnAboutOverwriting,
                           [this, type, over] (const juce::FileChooser& chooser)
    {
        const auto result = chooser.getURLResult();
        if (result.isEmpty() || ! result.isLocalFile())
            return;

        exportSnapshotTo (type, result.getLocalFile(), over.getComponent());
    });
}

void Loudness::exportSnapshotTo (int32_t type, const juce::File& chosen, juce::Component* component)
{
    // The question stays open on the message thread: the engine may be gone by its answer.
    const juce::WeakReference<Loudness> self (this);
    const auto ask = [component] (const juce::File& existing, std::function<void (bool)> answer) {
        PluginSaveFile::askInAlertWindow (component, existing, std::move (answer));
    };
    PluginSaveFile::complete (chosen, "*.xml", ask, [self, type] (const juce::File& target) {
        if (auto* alive = self.get())
        {
            const std::lock_guard lock (alive->snapshotsMutex);
            alive->snapshots.exportFile ({ type, target });
        }
    });
}

void Loudness::copySnapshot (int32_t from, int32_t to)
{
    setSnapshotEnableFor (to, true);
    const std::lock_guard lock (snapshotsMutex);
    snapshots.copy (from, to);
}

//==============================================================================
void Loudness::prepareToPlay (int newHostMaxBlockSize, int inChannels, int outChannels, double sampleRate)
{
    hostMaxBlockSize.store (newHostMaxBlockSize);

    if (getOptimizationState() == OPTIMIZATION_OPTIMIZING)
        waitForOptimization();

    {
        const std::lock_guard lock (processingMutex);
        resizeChannelState();
        // The host starts a new stream: what the delay line held belongs to the old one.
        buffers.restart();
    }

    prepare (inChannels, outChannels, false, sampleRate);
}

bool Loudness::prepare (int inChannels, int outChannels, bool force, double sampleRate)
{
    setBpm (getHostBpm());
    planTransformOf (*this);
    std::unique_lock lock (processingMutex);
    return prepareLocked (lock, inChannels, outChannels, force, sampleRate);
}

bool Loudness::reconfigure (bool force)
{
    return prepare (preparedInChannels.load(), preparedOutChannels.load(), force, getSampleRate());
}

bool Loudness::prepareLocked (std::unique_lock<std::mutex>& lock, int inChannels, int outChannels, bool force, double sampleRate)
{
    inChannels = std::max (inChannels, 0);
    outChannels = std::max (outChannels, 0);

    const auto oldBlock = buffers.getHop();
    const auto oldRate = getSampleRate();
    // A rate below 1 is kept as 1: comparing the kept value makes a repeated call no change.
    const auto newRate = storedSampleRate (sampleRate);
    setSampleRate (newRate);

    const auto blockSize = getBlockSizeSamples();
    const int64_t budget = (int64_t) getLookaheadBudgetSamples() + (int64_t) getAttackBudgetSamples();
    const auto newLatency = LoudnessBuffers::latencyFor (budget, blockSize).latency;

    // A host block larger than the queues have room for would make them grow on the audio
    // thread: that counts as a change too.
    const bool queuesChanged = oldBlock != blockSize || inChannels != buffers.inChannels
                            || outChannels != buffers.outChannels || ! (newRate == oldRate) || newLatency != buffers.latency
                            || hostMaxBlockSize.load() > buffers.hostBlockCapacity;
    const bool changed = force || queuesChanged;

    if (changed)
    {
        // History rebuilds asked for before this one are done by it, which reads the parameters
        // as they are now (those asked for from here on stay).
        constexpr auto historyOnly = (uint32_t) (REBUILD_HISTORY | REBUILD_HISTORY_LENGTH);
        if (! queuesChanged)
        {
            // Forced with the queues as they are (a state restored, a program or a setting that
            // does not change the delay): the delay line runs on, so that the host's stream has
            // no hole and its samples stay where the latency puts them; the history is rebuilt
            // beside it, the block step only skipping its analysis meanwhile.
            pendingRebuilds.fetch_and (~historyOnly);
            batchedRebuilds.fetch_and (~historyOnly);
            lock.unlock();
            configureHistory (true, true);
            lock.lock();
        }
        else
        {
            reconfiguring.exchange (true);
            // A block step that took the lock before the flag was set ends first.
            lock.unlock();
            lock.lock();
            waitForOptimization();

            const std::lock_guard timelineLock (timelineMutex);
            const std::lock_guard historyLock (historyMutex);
            try
            {
                buffers.configure (inChannels, outChannels, blockSize, budget, hostMaxBlockSize.load());
            }
            catch (const std::bad_alloc&)
            {
                // A look-ahead too long for the memory: run without it (one block of delay),
                // and tell the host the latency that really applies.
                buffers.configure (inChannels, outChannels, blockSize, 0, std::min (hostMaxBlockSize.load(), blockSize));
            }
            preparedInChannels.store (inChannels);
            preparedOutChannels.store (outChannels);
            // Without input channels (a host that restored state before it prepared) the
            // snapshots stay as they are, to be saved back and fitted to the channels to come.
            if (inChannels > 0)
            {
                const std::lock_guard snapshotsLock (snapshotsMutex);
                snapshots.resize (inChannels);
            }
            pendingRebuilds.fetch_and (~historyOnly);
            batchedRebuilds.fetch_and (~historyOnly);
            configureHistoryLocked (true, true);
        }

        resizeChannelState();
        refreshStepChannelFlags();
        themeInUse->setColoursFromParameters (*this, getPreferDark());
        if (queuesChanged)
            reconfiguring.exchange (false);
    }

    showParamContext (CONTEXT_NONE, -1);
    const auto reported = buffers.getReportedLatency (getDelayCompensation());
    reportedLatency.store (reported);
    processingDelay.store (buffers.outputDelay + buffers.extraLatency);
    lock.unlock();

    if (changed)
    {
        broadcast<int> (&LoudnessListener::latencyChanged, reported);
        broadcast (&LoudnessListener::historyRebuilt);
    }

    broadcast<int, int, double, bool> (&LoudnessListener::enginePrepared, inChannels, outChannels, sampleRate, force);
    return changed;
}

void Loudness::resizeChannelState()
{
    resizeRanges (buffers.inChannels);
}

void Loudness::refreshStepChannelFlags()
{
    copyChannelFlags (stepChannelFlags);
}

void Loudness::channelArrangementChanged()
{
    const std::lock_guard lock (processingMutex);
    refreshStepChannelFlags();

    if (getSampleRate() > 0.0f && buffers.inChannels > 0)
        resizeChannelState();
}

void Loudness::requestChannelLayout (std::optional<juce::AudioChannelSet> layout)
{
    setCurrentLayout (layout);
    apply (true);
    broadcast<std::optional<juce::AudioChannelSet>> (&LoudnessListener::channelLayoutRequested, layout);
}

void Loudness::resetMeasurements()
{
    // The processor calls this from its block processing when playback starts: the history
    // rebuild then waits for the message thread; the meters clear at once.
    requestRebuild (REBUILD_HISTORY);
    outputPeakDb.store (minusInfinity);
    outputHoldDb.store (minusInfinity);
    gainReductionDb.store (0.0f);
    setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, 0.0f, 0);
}

void Loudness::resetOutputPeaksLocked()
{
    outputPeakTracker.reset();
    outputPeakDb.store (minusInfinity);
    outputHoldDb.store (minusInfinity);
}

//==============================================================================
bool Loudness::shouldAnalyse() const
{
    if (reconfiguring.load())
        return false;
    if (isCaptureMode() || isTestMode() || isUnitTestMode())
        return true;
    return editorOpen.load() && (getLiveMonitoring() || isPlaying());
}

void Loudness::processBlock (int inChannels, int outChannels, const juce::AudioBuffer<float>& input,
                             const juce::AudioBuffer<float>& sidechain, juce::AudioBuffer<float>& output, int64_t position)
{
    processBlockImpl (inChannels, outChannels, input, sidechain, output, position);
}

void Loudness::processBlockDouble (int inChannels, int outChannels, const juce::AudioBuffer<double>& input,
                                   const juce::AudioBuffer<double>& sidechain, juce::AudioBuffer<double>& output, int64_t position)
{
    processBlockImpl (inChannels, outChannels, input, sidechain, output, position);
}

template <typename SampleType>
void Loudness::processBlockImpl (int inChannels, int outChannels, const juce::AudioBuffer<SampleType>& input,
                                 const juce::AudioBuffer<SampleType>& sidechain, juce::AudioBuffer<SampleType>& output,
                                 int64_t position)
{
    // The processor has normally set the flags already: then they are neither written nor
    // restored, both of which cost more than reading them.
    std::optional<juce::ScopedNoDenormals> noDenormals;
    if (! juce::FloatVectorOperations::areDenormalsDisabled())
        noDenormals.emplace();

    auto outputSilence = [&output]
    {
        for (int c = 0; c < output.getNumChannels(); ++c)
            output.clear (c, 0, output.getNumSamples());
    };

    // While the queues are rebuilt there is no delay line to read: silence, never wait.
    std::unique_lock processing (processingMutex, std::try_to_lock);
    while (! processing.owns_lock())
    {
        if (reconfiguring.load())
            return outputSilence();
        std::this_thread::yield();   // the other holders keep the lock for a bounded copy
        processing.try_lock();
    }

    // Marks the step in progress for update scopes, which wait for it without the lock.
    struct StepMarker
    {
        explicit StepMarker (std::atomic<uint32_t>& count) : steps (count) { steps.fetch_add (1); }
        ~StepMarker() { steps.fetch_add (1); }
        std::atomic<uint32_t>& steps;
    } const stepMarker (blockSteps);

    if (reconfiguring.load())
        return outputSilence();

    LoudnessBuffers::StepSettings settings;
    settings.inputGain = gainFromDb (getFloat (PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2));
    settings.outputGain = gainFromDb (getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2));
    settings.sidechainOn = getSidechain();
    settings.position = position;
    settings.channelFlags = &stepChannelFlags;
    settings.outputPeakDb = &outputPeakDb;
    settings.outputHoldDb = &outputHoldDb;

    // The analysis needs the timeline and history locks. A history rebuild on the message
    // thread holds the history lock: then this block is only delayed, not analysed.
    std::unique_lock<std::mutex> timelineLock, historyLock;
    std::optional<HistoryAnalysis> analysis;

    if (shouldAnalyse())
    {
        timelineLock = std::unique_lock (timelineMutex);
        historyLock = std::unique_lock (historyMutex, std::try_to_lock);

        // The render thread's release holds the lock for a bounded time: wait for it, but
        // give up as soon as a rebuild is under way or queued, never waiting for one.
        while (! historyLock.owns_lock() && historyRebuilds.load() == 0)
        {
            std::this_thread::yield();
            historyLock.try_lock();
        }

        if (historyLock.owns_lock())
        {
            analysis.emplace (*this, isOfflinePlayback());
            settings.analysis = &*analysis;
            settings.peakTracker = &outputPeakTracker;
        }
    }

    const auto blocks = buffers.process (inChannels, outChannels, input, sidechain, output, settings);
    addProcessedSamples ((int64_t) blocks * buffers.getHop());
}

template void Loudness::processBlockImpl<float> (int, int, const juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&,
                                                 juce::AudioBuffer<float>&, int64_t);
template void Loudness::processBlockImpl<double> (int, int, const juce::AudioBuffer<double>&, const juce::AudioBuffer<double>&,
                                                  juce::AudioBuffer<double>&, int64_t);
