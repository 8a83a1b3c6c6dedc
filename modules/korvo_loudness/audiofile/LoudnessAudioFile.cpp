/*
 * Loads audio files into memory for offline loudness analysis, runs the engine's spectrum analysis
 * on them, and writes them out again as WAV files, one at a time or as a batch. A load runs
 * loadFiles, then runLoadingJob inside a progress window. That job reads the file, optionally
 * analysing it while it decodes on a worker through DecodeFollower. It commits the samples only
 * once they are whole, then calls setupFromReader and analyzeFile, with beginAnalysis and
 * endAnalysis around every analysis. Display settings that the load forces on the engine are kept
 * in displaySettings along with the user's earlier values and a held flag: saveEngineSettings
 * records them before a commit, restoreEngineSettings puts back only those still held, and
 * parameterChanged releases any that something else changes. The flags loadInProgress and
 * committed, the state, and lastError are shared between the message thread and the job threads.
 */
#include "audiofile/LoudnessAudioFile.h"

#include "audiofile/LoudnessAudioFileExport.h"
#include "audiofile/LoudnessAudioFileExportDialog.h"
#include "audiofile/LoudnessAudioFilePlaybackState.h"
#include "analysis/LoudnessSpectrumAnalysis.h"
#include "engine/Loudness.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginProgressWindow.h"
#include "gui/PluginTheme.h"
#include "interfaces/LoudnessAudioFileOwner.h"
#include "interfaces/LoudnessEditorServices.h"
#include "util/PluginProduct.h"
#include "util/PluginWorkerGroup.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
    /** A path as the user or the command line gave it; relative paths are taken from the
        working folder. */
    juce::File fileForPath (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // beginAnalysis writes this into the fourth display setting, and endAnalysis writes it into
    // the last one once an analysis completes.
    constexpr int RASTER_TYPE_SPECTRAL_HISTOGRAM = 1;
} // namespace

LoudnessAudioFile::LoudnessAudioFile() = default;

LoudnessAudioFile::~LoudnessAudioFile()
{
    // With no playback state, only the held samples, the state and the forced engine settings are
    // dropped; unloadFile returns at once when no file was committed.
    unloadFile (nullptr);
}

juce::AudioFormatManager& LoudnessAudioFile::getFormatManager()
{
    // Formats are registered on first use and reused by every later call.
    if (formatManager.getNumKnownFormats() == 0)
        registerFormats (formatManager);
    return formatManager;
}

juce::String LoudnessAudioFile::getLastError() const
{
    // The loading job sets the error on its own thread while the message thread reads it, so both
    // sides take the lock.
    const std::lock_guard guard (errorLock);
    return lastError;
}

void LoudnessAudioFile::setLastError (const juce::String& error)
{
    const std::lock_guard guard (errorLock);
    lastError = error;
}

void LoudnessAudioFile::applyDialogLook (juce::Component* component)
{
    // The component is themed only when it exists and a theme is set; otherwise it keeps its
    // default look.
    if (component != nullptr && theme != nullptr)
        theme->applyLookAndFeel (component, theme->getLookAndFeel (PluginTheme::COLOUR_NORMAL), PluginTheme::COLOUR_NORMAL, 0);
}

LoudnessAudioFile::Progress LoudnessAudioFile::progressFor (PluginProgressWindow& window) const
{
    // The lambda captures the window by reference, so it must not outlive the window. Once a stop
    // is requested it returns false without moving the bar, and every caller treats false as a
    // cancel.
    return [&window] (double fraction)
    {
        if (window.shouldStop())
            return false;
        window.setProgress (fraction);
        return true;
    };
}

//==============================================================================
bool LoudnessAudioFile::loadFiles (LoudnessAudioFilePlaybackState& playback, const juce::StringArray& paths, bool replaceList)
{
    jassert (engine != nullptr);
    setLastError ({});

    // The loader works on a copy: fileList and the held file change only inside runLoadingJob,
    // after the new file has been read in full.
    auto newList = fileList;
    juce::File file;

    // With replaceList and no paths, the user picks one file. With paths, all of them become the
    // new list and the first one loads: {"a.wav","b.wav"} lists both and loads a.wav. Without
    // replaceList, the list stays and only paths[0] loads, which is how exportBatch steps through
    // its files.
    if (replaceList)
    {
        if (paths.isEmpty())
        {
            juce::FileChooser chooser ("Select an audio file", {}, getFormatManager().getWildcardForAllFormats(), true);
            if (! chooser.browseForFileToOpen())
                return false;   // nothing changes: the loaded file stays
            newList = { chooser.getResult() };
        }
        else
        {
            newList.clear();
            for (const auto& path : paths)
                newList.push_back (fileForPath (path));
        }
        file = newList.front();
    }
    else
    {
        if (paths.isEmpty())
            return false;
        file = fileForPath (paths[0]);
    }

    // Loading asks the engine for the file's layout: the request in force comes back after.
    const auto layoutRequest = engine->getCurrentLayout();
    // The ScopeGuard lowers the flag on every return path; analyzeAgain refuses to start while the
    // flag is set.
    loadInProgress.store (true);
    const juce::ScopeGuard loadEnds { [this] { loadInProgress.store (false); } };

    PluginProgressWindow progress ("loading audio source ...");
    if (auto* window = progress.getWindow())
        applyDialogLook (window->getAlertWindow());

    // The job may name the window from its own thread: the weak reference's shared part is made
    // here, on the message thread, before the job starts.
    const juce::WeakReference<LoudnessAudioFile> self (this);
    // When the window supports it, the job runs off the message thread and run returns the job's
    // own result.
    const auto result = progress.run ([&] { return runLoadingJob (playback, file, newList, progress); });

    // Playback is prepared again for whatever file is held afterwards, which is the previous one
    // when the new one failed before its commit.
    if (holdsFile())
        preparePlaybackForFile (playback, layoutRequest);
    // The layout read before the load is requested again, undoing the request of the file's own
    // layout that setupFromReader made.
    engine->requestChannelLayout (layoutRequest);

    // The window shows the file in memory: the new one, or the previous one when the new one
    // could not be read.
    updateWindowTitle (playback, holdsFile() && (result || loadedFile != file) ? std::optional (loadedFile.getFileName()) : std::nullopt);

    // A failure says why once the progress window has closed; a cancel needs no word.
    if (! result && progress.getWindow() != nullptr)
        showLoadError (getLastError());
    return result;
}

void LoudnessAudioFile::showHeldFileInWindowTitle (LoudnessAudioFilePlaybackState& playback)
{
    // holdsFile is checked when the lambda runs, not when it is posted, so a file unloaded in
    // between leaves the title alone.
    const auto show = [] (LoudnessAudioFile& file, LoudnessAudioFilePlaybackState& player)
    {
        if (file.holdsFile())
            file.updateWindowTitle (player, file.loadedFile.getFileName());
    };

    // On the message thread the title changes at once. From the loading job's thread the change is
    // posted, because updateWindowTitle does nothing off the message thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        show (*this, playback);
        return;
    }

    // The playback state lives as long as this file (both belong to the processor).
    juce::MessageManager::callAsync ([weak = juce::WeakReference<LoudnessAudioFile> (this), player = &playback, show]
    {
        // The weak reference drops the posted call when this object is gone before the message
        // runs.
        if (auto* file = weak.get())
            show (*file, *player);
    });
}

void LoudnessAudioFile::showLoadError (const juce::String& error)
{
    if (error.isEmpty() || error == CANCELLED || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    juce::Component* shownEditor = nullptr;
    if (owner != nullptr)
        owner->withActiveEditor ([&shownEditor] (LoudnessEditorServices* services)
        {
            // The active editor becomes the alert's associated component only when it is a
            // Component; otherwise the box has none.
            shownEditor = dynamic_cast<juce::Component*> (services);
        });

    // Shown and owned by the modal state: it deletes itself when dismissed.
    auto* box = new juce::AlertWindow ("Audio file not loaded", error, juce::MessageBoxIconType::WarningIcon, shownEditor);
    box->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    box->setEscapeKeyCancels (true);
    applyDialogLook (box);
    // enterModalState returns at once, and the box stays up after showLoadError has returned.
    box->enterModalState (true, nullptr, true);
}

bool LoudnessAudioFile::runLoadingJob (LoudnessAudioFilePlaybackState& playback, const juce::File& file,
                                       const std::vector<juce::File>& newList, PluginProgressWindow& progress)
{
    playback.stopAndRewind (false);

    // A failure before the commit restores exactly this state: LOADED when a file was held, NONE
    // otherwise.
    const auto previousState = getState();
    setState (AUDIO_FILE_LOADING);
    // The count is reset so that a load which does not analyse while decoding reports zero.
    analysedWhileDecoding.store (0);
    engine->notifyFullRefresh();

    // Until the new file is read in full, nothing of the previous one has changed: a failure
    // puts the state back and ends the job at once (loadFiles then shows why).
    const auto fail = [&] (const juce::String& error)
    {
        setLastError (error);
        setState (previousState);
        engine->notifyFullRefresh();
        engine->showParamContext (LoudnessParams::CONTEXT_NONE, -1);
        return false;
    };

    juce::String error;
    // openReader fills error on failure, and the file list and held file stay as they were.
    const auto reader = openReader (getFormatManager(), file, error);
    if (reader == nullptr)
        return fail (error);

    // A file decoded in order is analysed while it decodes, apart from the engine: the held file
    // or the live measurements change only once the new file is whole, as they do when the
    // analysis follows the reading.
    PluginAudioFileData fresh;
    std::unique_ptr<LoudnessSpectrumAnalysis::Spectra> analysed;
    // The settings come from the reader's channel count and rate. analyzeFile later drops spectra
    // that no longer match the engine, because addToEngine then returns false.
    const auto fileSettings = LoudnessSpectrumAnalysis::Settings::forFile (*engine, (int32_t) reader->numChannels, reader->sampleRate);
    // Analysing during decoding needs the flag and a reader that decodes in order at the analysis
    // block size. Otherwise the samples are read in the engine's block size and analysed from
    // memory after the commit.
    if (analysisFollowsDecoding.load() && PluginAudioFileData::decodesInOrder (*reader, fileSettings.blockSize))
    {
        error = analyzeWhileDecoding (fresh, *reader, fileSettings, analysed, progress);
    }
    else
    {
        progress.setStatusMessage ("reading audio samples ...");
        error = fresh.readSamples (*reader, engine->getBlockSizeSamples(), progressFor (progress));
    }
    if (error.isNotEmpty())
        return fail (error);

    // The new file is complete in memory: it replaces the previous one from here on. The
    // previous load's settings come back first, so the ones saved now are the user's own.
    unloadFile (&playback);
    // unloadFile has just put back the previous file's forced values. Saving now records the
    // user's values and clears every held flag before this load forces its own.
    saveEngineSettings();
    std::swap (samples, fresh.samples);
    // After the swap, fresh holds the previous file's samples; giving it an empty buffer frees
    // them here.
    fresh.samples = juce::AudioBuffer<float>();
    length = fresh.length;
    fileList = newList;
    loadedFile = file;
    // Until committed is set, unloadFile does nothing, so a failure before this point never
    // touches the held file.
    committed.store (true);
    // unloadFile set the state to NONE; it returns to LOADING and stays there until endAnalysis
    // sets LOADED.
    setState (AUDIO_FILE_LOADING);
    showHeldFileInWindowTitle (playback);

    setupFromReader (playback, *reader);

    progress.setStatusMessage ("analyzing spectrum ...");
    // analysed is null when analysing during decoding was off, failed or was cut short; the engine
    // then analyses the samples in memory.
    const auto result = analyzeFile (playback, progressFor (progress), analysed.get(), true);
    if (! result)
        setLastError (progress.shouldStop() ? juce::String (CANCELLED) : juce::String ("Error: The analysis of the file did not complete."));

    engine->notifyFullRefresh();
    engine->showParamContext (LoudnessParams::CONTEXT_NONE, -1);
    return result;
}

namespace
{
    /** Hands the chunks of a file decoded in order to the analysis as they fill, and keeps them
        until the analysis has ended. */
    class DecodeFollower final : public PluginAudioFileData::DecodeWatcher
    {
    public:
        DecodeFollower (LoudnessSpectrumAnalysis& p, int channels, int block) : pass (p), channelCount (channels), blockSize (block) {}

        // The chunk holds channelCount planes of capacity samples, one after another: with 2
        // channels and a capacity of 4096, channel 1 starts at data + 4096.
        void chunkMade (const float* data, int64_t start, int64_t capacity) override
        {
            std::vector<const float*> channels;
            for (int c = 0; c < channelCount; ++c)
                channels.push_back (data + (size_t) c * (size_t) capacity);
            pass.addSegment (channels.data(), start, capacity);
        }
        // Passes on how many samples are complete, so the pass can advance up to there.
        void decoded (int64_t samples) override { pass.samplesArrived (samples); }

        void decodingEnded (int64_t length) override
        {
            analysedWhenDecoded.store (pass.getDone());
            // The pass reads the file as the buffer holds it: padded with silence to whole blocks.
            pass.arrivalEnded (length < 0 ? length : (length + blockSize - 1) / blockSize * blockSize);
            ended.store (true);
            // The decoding thread blocks here until release, so the chunks the pass points into
            // stay valid until the pass has finished with them.
            std::unique_lock lock (mutex);
            passEnded.wait (lock, [this] { return released; });
        }

        /** The pass has ended: the chunks may go. */
        void release()
        {
            {
                const std::lock_guard lock (mutex);
                released = true;
            }
            passEnded.notify_all();
        }

        // ended is set on the decoding thread and read in the pass's progress callback, which uses
        // it to switch from decode-weighted progress to the pass's own.
        std::atomic<bool> ended { false };
        // Holds the pass's done count at the moment decoding ended; it is copied to
        // analysedWhileDecoding after the wait.
        std::atomic<int64_t> analysedWhenDecoded { 0 };

    private:
        LoudnessSpectrumAnalysis& pass;
        const int channelCount;
        const int64_t blockSize;
        std::mutex mutex;
        std::condition_variable passEnded;
        bool released = false;
    };
} // namespace

juce::String LoudnessAudioFile::analyzeWhileDecoding (PluginAudioFileData& fresh, juce::AudioFormatReader& reader,
                                                  const LoudnessSpectrumAnalysis::Settings& settings,
                                                  std::unique_ptr<LoudnessSpectrumAnalysis::Spectra>& analysed,
                                                  PluginProgressWindow& progress)
{
    progress.setStatusMessage ("reading audio samples ...");
    const auto report = progressFor (progress);

    auto spectra = std::make_unique<LoudnessSpectrumAnalysis::Spectra> (settings);
    // The pass writes into spectra, which reach the caller only when both the decode and the pass
    // complete.
    LoudnessSpectrumAnalysis pass (*spectra, LoudnessSpectrumAnalysis::ArrivingAudio { (int32_t) reader.numChannels });
    DecodeFollower follower (pass, (int) reader.numChannels, settings.blockSize);
    juce::String decodeError;
    // Written by the decoding thread and read by the pass's progress callback.
    std::atomic<double> decodedFraction { 0.0 };
    std::atomic<bool> stopDecoding { false };

    PluginWorkerGroup decoding;
    // start returns false when no worker thread can run; the decoding then happens inline below.
    const auto decodingStarted = decoding.start ([&]
    {
        decodeError = fresh.readSamples (reader, settings.blockSize, [&] (double fraction)
        {
            decodedFraction.store (fraction);
            // Returning false stops readSamples, either once stopDecoding is set after the pass or
            // when the user asks to stop.
            return ! stopDecoding.load() && ! progress.shouldStop();
        }, &follower);
    });

    if (! decodingStarted)
    {
        // No thread to decode on: the file decodes first and the pass follows.
        decodeError = fresh.readSamples (reader, settings.blockSize, report);
        // The whole buffer arrives as a single segment starting at sample 0.
        pass.addSegment (fresh.samples.getArrayOfReadPointers(), 0, fresh.samples.getNumSamples());
        // -1 tells the pass that the audio failed to arrive.
        pass.arrivalEnded (decodeError.isEmpty() ? fresh.samples.getNumSamples() : -1);
        follower.ended.store (true);
    }

    bool decodingReported = false;
    const auto completed = pass.run ([&] (float done)
    {
        if (follower.ended.load() && ! decodingReported)
        {
            decodingReported = true;
            progress.setStatusMessage ("analyzing spectrum ...");
        }
        // Until decoding ends, the reported value is the decoded fraction times the pass's own:
        // half decoded with the pass at 0.8 reports 0.4. Afterwards the pass's value is reported
        // directly.
        return report (follower.ended.load() ? (double) done : decodedFraction.load() * (double) done);
    });

    // A pass cut short for want of memory leaves the decoding to finish: the file is then
    // analysed once it is in memory, as any other.
    if (progress.shouldStop())
        stopDecoding.store (true);
    // release must come before wait. decodingEnded blocks the worker until released is set, so
    // waiting first would never return.
    follower.release();
    decoding.wait();
    analysedWhileDecoding.store (follower.analysedWhenDecoded.load());

    if (decodeError.isEmpty() && progress.shouldStop())
        decodeError = CANCELLED;
    // If either part failed or stopped, analysed stays null and the file is analysed again from
    // memory after the commit.
    if (decodeError.isEmpty() && completed)
        analysed = std::move (spectra);
    return decodeError;
}

void LoudnessAudioFile::setupFromReader (LoudnessAudioFilePlaybackState& playback, juce::AudioFormatReader& reader)
{
    // These are kept for preparePlaybackForFile, which loadFiles calls after the job ends.
    fileChannels = (int) reader.numChannels;
    fileLength = reader.lengthInSamples;
    fileSampleRate = reader.sampleRate;
    fileLayout = reader.getChannelLayout();

    playback.setPlaybackLayout (fileLayout);
    engine->requestChannelLayout (fileLayout);

    const auto block = engine->getBlockSizeSamples();
    // The engine is prepared with the file's channel count for both input and output, and with its
    // sample rate, at the engine's block size.
    engine->prepareToPlay (block, fileChannels, fileChannels, fileSampleRate);
    engine->prepare (fileChannels, fileChannels, true, fileSampleRate);
}

void LoudnessAudioFile::waitForEngineRebuilds (const Progress& progress) const
{
    // On the message thread, or with no message manager at all, the rebuilds run here directly.
    if (juce::MessageManager::existsAndIsCurrentThread() || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        engine->handlePendingRebuilds();
        return;
    }

    // The message thread runs them (its modal loop keeps the engine's timer going).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (engine->hasRebuildsPendingOrRunning() && std::chrono::steady_clock::now() < deadline)
    {
        // Each poll sets the bar to zero, and a stop request ends the wait early.
        if (progress && ! progress (0.0))
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

bool LoudnessAudioFile::analyzeFile (LoudnessAudioFilePlaybackState& playback, const Progress& progress)
{
    // A plain analysis with no prepared spectra; loading is true, so the display settings are
    // forced.
    return analyzeFile (playback, progress, nullptr, true);
}

bool LoudnessAudioFile::analyzeAgain (LoudnessAudioFilePlaybackState& playback)
{
    setLastError ({});
    // Also refused while a load or another analysis is running, since both raise loadInProgress.
    if (! isLoaded() || loadInProgress.load())
    {
        setLastError ("Error: No audio file is loaded.");
        return false;
    }

    loadInProgress.store (true);
    const juce::ScopeGuard analysisEnds { [this] { loadInProgress.store (false); } };

    PluginProgressWindow progress ("loading audio source ...");
    if (auto* window = progress.getWindow())
        applyDialogLook (window->getAlertWindow());

    const auto result = progress.run ([&]
    {
        progress.setStatusMessage ("analyzing spectrum ...");
        // With loading false, the display settings are not forced again, and endAnalysis leaves
        // the last one alone.
        const auto completed = analyzeFile (playback, progressFor (progress), nullptr, false);
        if (! completed)
            setLastError (progress.shouldStop() ? juce::String (CANCELLED) : juce::String ("Error: The analysis of the file did not complete."));

        engine->notifyFullRefresh();
        engine->showParamContext (LoudnessParams::CONTEXT_NONE, -1);
        return completed;
    });

    if (! result && progress.getWindow() != nullptr)
        showLoadError (getLastError());
    return result;
}

bool LoudnessAudioFile::analyzeFile (LoudnessAudioFilePlaybackState& playback, const Progress& progress,
                                     const LoudnessSpectrumAnalysis::Spectra* analysed, bool loading)
{
    beginAnalysis (progress, loading);

    // Spectra analysed while the file decoded are handed over in one step, unless the engine now
    // analyses with other settings than they were made with: the file is then analysed again.
    if (analysed != nullptr && analysed->addToEngine (*engine))
    {
        if (progress)
            progress (1.0);
        return endAnalysis (playback, true, loading);
    }

    const LoudnessAudioData audio { samples.getArrayOfReadPointers(), samples.getNumChannels(), samples.getNumSamples() };
    // A null progress callback means the analysis never stops early.
    const auto completed = engine->analyzeSpectrum (audio, [&progress] (float fraction) { return ! progress || progress (fraction); });
    return endAnalysis (playback, completed, loading);
}

void LoudnessAudioFile::beginAnalysis (const Progress& progress, bool loading)
{
    // The display settings first: their history rebuilds must be done before the pass starts,
    // or a rebuild would clear what the pass has added. So must the rebuilds of the changes that
    // asked for an analysis again.
    const int32_t analysisValues[] = { 1, 0, 1, RASTER_TYPE_SPECTRAL_HISTOGRAM };
    if (loading)
        for (size_t i = 0; i < displaySettings.size(); ++i)
            applySetting (displaySettings[i], analysisValues[i]);
    waitForEngineRebuilds (progress);

    engine->reconfigureHistory (true);
    engine->setAnalyzing();
    engine->notifyFullRefresh();
}

bool LoudnessAudioFile::endAnalysis (LoudnessAudioFilePlaybackState& playback, bool completed, bool loading)
{
    if (! completed)
    {
        // On failure, playback is reset and the state is left unchanged, which during a load is
        // still LOADING.
        playback.resetPlayback();
        engine->setAnalyzed();
        return false;
    }

    engine->setAnalyzed();
    if (loading)
        applySetting (displaySettings.back(), RASTER_TYPE_SPECTRAL_HISTOGRAM);
    setState (AUDIO_FILE_LOADED);
    return true;
}

void LoudnessAudioFile::unloadFile (LoudnessAudioFilePlaybackState* playback)
{
    // A failed first load, or destruction with no file, returns here without touching the engine.
    if (! committed.load())
        return;

    if (playback != nullptr)
        playback->resetPlayback();

    setState (AUDIO_FILE_NONE);
    restoreEngineSettings();
    samples = juce::AudioBuffer<float>();
    length = 0;
    loadedFile = juce::File();
    committed.store (false);
}

void LoudnessAudioFile::saveEngineSettings()
{
    for (auto& setting : displaySettings)
    {
        // Bools are stored as 0 or 1 through currentValue, so both kinds share the int32_t
        // userValue.
        setting.userValue = currentValue (setting);
        setting.held = false;
    }
}

void LoudnessAudioFile::restoreEngineSettings()
{
    // Only what the load set and nothing changed since: a value the user, a restore or a
    // recalled slot set while the file was loaded stays.
    for (auto& setting : displaySettings)
    {
        // exchange(false) clears the flag as it reads it, so each forced value is restored at most
        // once. With no engine, the flags are still cleared.
        if (! setting.held.exchange (false) || engine == nullptr)
            continue;
        if (setting.isInt)
            engine->setInt ((uint32_t) setting.index, setting.userValue, 0);
        else
            engine->setBool ((uint32_t) setting.index, setting.userValue != 0, 0);
    }
}

int32_t LoudnessAudioFile::currentValue (const DisplaySetting& setting) const
{
    return setting.isInt ? engine->getInt ((uint32_t) setting.index) : (engine->getBool ((uint32_t) setting.index) ? 1 : 0);
}

void LoudnessAudioFile::applySetting (DisplaySetting& setting, int32_t value)
{
    // The store tells its listeners on this thread: the change is known as the load's own.
    applyingThread = std::this_thread::get_id();
    if (setting.isInt)
        engine->setInt ((uint32_t) setting.index, value, 0);
    else
        engine->setBool ((uint32_t) setting.index, value != 0, 0);
    applyingThread = std::thread::id();
    setting.held = true;
}

std::vector<LoudnessAudioFile::UserSetting> LoudnessAudioFile::getHeldSettings() const
{
    std::vector<UserSetting> held;
    // Returns an empty list when no file is committed. userValue is the value the user had before
    // the load.
    if (committed.load())
        for (const auto& setting : displaySettings)
            if (setting.held.load())
                held.push_back ({ setting.isInt, setting.index, setting.userValue });
    return held;
}

void LoudnessAudioFile::parameterChanged (bool isInt, int32_t index) noexcept
{
    // A change from any other thread releases the setting, so restoreEngineSettings will not
    // overwrite it.
    if (applyingThread.load() != std::this_thread::get_id())
        releaseSetting (isInt, index);
}

void LoudnessAudioFile::releaseSetting (bool isInt, int32_t index) noexcept
{
    // Settings match on both kind and index, so an int and a bool with the same index are separate
    // entries.
    for (auto& setting : displaySettings)
        if (setting.isInt == isInt && setting.index == index)
            setting.held = false;
}

void LoudnessAudioFile::preparePlaybackForFile (LoudnessAudioFilePlaybackState& playback, std::optional<juce::AudioChannelSet> layout)
{
    // Without an owner, playback is prepared with a block size of 0 and a rate of 0.0.
    const auto blockSize = owner != nullptr ? owner->getAudioProcessor().getBlockSize() : 0;
    const auto rate = owner != nullptr ? owner->getAudioProcessor().getSampleRate() : 0.0;
    playback.preparePlaybackSource (this, layout, fileLayout, fileSampleRate, fileChannels, fileLength, blockSize, rate);
}

//==============================================================================
juce::String LoudnessAudioFile::windowTitleFor (const juce::String& name)
{
    // A name longer than TITLE_MAX_LENGTH keeps its first TITLE_KEPT characters followed by "...";
    // shorter names pass unchanged.
    return name.length() > TITLE_MAX_LENGTH ? name.substring (0, TITLE_KEPT) + "..." : name;
}

void LoudnessAudioFile::updateWindowTitle (LoudnessAudioFilePlaybackState&, const std::optional<juce::String>& name)
{
    // Nothing changes off the message thread or without an owner, which is why
    // showHeldFileInWindowTitle posts its calls.
    if (! juce::MessageManager::existsAndIsCurrentThread() || owner == nullptr)
        return;

    // nullopt shows the product name.
    const auto title = name.has_value() ? windowTitleFor (*name) : juce::String::fromUTF8 (getPluginProduct().name);
    owner->withActiveEditor ([&title] (LoudnessEditorServices* activeEditor)
    {
        if (auto* component = dynamic_cast<juce::Component*> (activeEditor))
            if (auto* window = component->findParentComponentOfClass<juce::DocumentWindow>())
                window->setName (title);
    });
}

void LoudnessAudioFile::startPlayback (LoudnessAudioFilePlaybackState& playback, int64_t position)
{
    playback.startPlayback (position);
}

//==============================================================================
bool LoudnessAudioFile::optimize (LoudnessAudioFilePlaybackState&)
{
    // Relies on the ordering of the state values: any state below LOADED returns false without
    // opening a window.
    if (getState() < AUDIO_FILE_LOADED)
        return false;

    PluginProgressWindow progress ("optimizing audio file ...");
    if (auto* window = progress.getWindow())
        applyDialogLook (window->getAlertWindow());
    progress.setStatusMessage ("optimizing loudness ...");
    progress.run ([&progress]
    {
        progress.setProgress (0.0);
        return false;   // this product has no optimizer
    });
    return false;
}

bool LoudnessAudioFile::exportFile (LoudnessAudioFilePlaybackState& playback, const char* path, bool ask)
{
    setLastError ({});

    // A given path, or ask being false, exports a single file. A null path with ask false is an
    // error. When asking, writtenPaths is cleared; otherwise only the target is removed, so a
    // repeated unattended export to the same path is recorded afresh.
    if (path != nullptr || ! ask)
    {
        const auto text = path != nullptr ? juce::String::fromUTF8 (path) : juce::String();
        if (text.isEmpty())
        {
            setLastError ("Error: No export file given.");
            return false;
        }

        const auto target = fileForPath (text);
        if (ask)
            writtenPaths.clear();
        else
            writtenPaths.removeString (target.getFullPathName());
        return exportSingle (playback, target);
    }

    // With one listed file the user picks a save target; with several, the batch dialog opens.
    if (fileList.size() == 1)
    {
        juce::FileChooser chooser ("Select an audio file", {}, "*.wav", true);
        if (! chooser.browseForFileToSave (true))
            return false;
        writtenPaths.clear();
        return exportSingle (playback, chooser.getResult());
    }

    auto dialog = std::make_unique<LoudnessAudioFileExportDialog> (*engine);
    applyDialogLook (dialog.get());

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Batch Export";
    options.dialogBackgroundColour = theme != nullptr ? theme->getColour (PluginTheme::COLOUR_NORMAL) : juce::Colours::darkgrey;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    if (owner != nullptr)
        owner->withActiveEditor ([&options] (LoudnessEditorServices* activeEditor)
        {
            options.componentToCentreAround = dynamic_cast<juce::Component*> (activeEditor);
        });
    // Ownership of the dialog passes to the launch options.
    options.content.setOwned (dialog.release());

    // runModal blocks until the dialog closes, and only a result of 1 goes on to export.
    if (options.runModal() != 1)
        return false;

    // The folder and file-name pattern come from the engine, which the batch dialog was given.
    return exportBatch (playback, fileForPath (engine->getExportDirectory()), engine->exportPattern);
}

bool LoudnessAudioFile::exportBatch (LoudnessAudioFilePlaybackState& playback, const juce::File& folder, const juce::String& pattern)
{
    writtenPaths.clear();

    // A folder that already exists counts as created.
    if (! folder.createDirectory())
    {
        setLastError ("Error: Cannot create the export folder: " + folder.getFullPathName());
        return false;
    }

    // The loop iterates over a copy, because each loadFiles call inside it assigns fileList again.
    const auto files = fileList;
    bool complete = true;

    // The loop stops at the first failure.
    for (size_t i = 0; i < files.size() && complete; ++i)
    {
        // targetFor is given writtenPaths, so names already written in this batch are known to it.
        const auto target = LoudnessAudioFileExport::targetFor (folder, pattern, files[i], writtenPaths);

        // This product has no optimization step: every file is exported as loaded.
        if (i > 0)
        {
            std::optional<juce::ScopedLock> lock;
            if (owner != nullptr)
                lock.emplace (owner->getStateLock());
            complete = loadFiles (playback, { files[i].getFullPathName() }, false);
        }

        complete = complete && exportSingle (playback, target);
    }

    // After a failure the held file is unloaded, through the owner when there is one.
    if (! complete)
    {
        if (owner != nullptr)
            owner->unloadAudioFile();
        else
            unloadFile (&playback);
        return false;
    }

    // The first file moves to the end: [a, b, c] becomes [b, c, a], and an empty list stays empty.
    std::rotate (fileList.begin(), fileList.begin() + (fileList.empty() ? 0 : 1), fileList.end());
    return true;
}

bool LoudnessAudioFile::exportSingle (LoudnessAudioFilePlaybackState& playback, const juce::File& target)
{
    PluginProgressWindow progress ("saving audio file ...");
    if (auto* window = progress.getWindow())
        applyDialogLook (window->getAlertWindow());

    // Processing is suspended for the export and set back to its earlier value afterwards, so a
    // processor that was already suspended stays suspended.
    const auto wasSuspended = owner != nullptr && owner->getAudioProcessor().isSuspended();
    if (owner != nullptr)
        owner->getAudioProcessor().suspendProcessing (true);

    // This layout is requested again after the export, whatever the export changed.
    const auto layoutRequest = engine->getCurrentLayout();

    const auto result = progress.run ([&]
    {
        playback.stopAndRewind (true);
        playback.setState (AUDIO_FADE_IDLE);

        // Only a file in the LOADED state is written.
        const auto error = getState() == AUDIO_FILE_LOADED
                               ? LoudnessAudioFileExport::writeWav (*this, playback, *engine, target, progressFor (progress))
                               : juce::String ("Error: No audio file is loaded.");

        playback.stopAndRewind (true);
        engine->notifyFullRefresh();
        engine->showParamContext (LoudnessParams::CONTEXT_NONE, -1);

        if (error.isEmpty())
            return true;

        setLastError (error);
        // On an error with a window open, the message stays in the window until the user stops it.
        // Without a window, or once a stop was already requested, the job returns at once.
        if (progress.getWindow() != nullptr && ! progress.shouldStop())
        {
            progress.setStatusMessage (error);
            while (! progress.shouldStop())
                juce::Thread::sleep (10);
        }
        return false;
    });

    if (result)
        writtenPaths.addIfNotAlreadyThere (target.getFullPathName());

    playback.setPlaybackLayout (layoutRequest);
    engine->requestChannelLayout (layoutRequest);

    if (owner != nullptr)
        owner->getAudioProcessor().suspendProcessing (wasSuspended);
    return result;
}
