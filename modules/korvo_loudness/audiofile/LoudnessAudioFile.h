#pragma once

#include "analysis/LoudnessSpectrumAnalysis.h"
#include "audiofile/PluginAudioFileData.h"
#include "audiofile/PluginAudioFileStates.h"
#include "interfaces/LoudnessInterfaces.h"
#include "params/PluginParamTables.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class LoudnessAudioFileOwner;
class LoudnessAudioFilePlaybackState;
class PluginProgressWindow;

namespace juce
{
    class Component;
}

/** A processor's loaded audio file: the whole file in memory, its offline spectrum analysis,
    the engine settings it changes while loaded, and its export as WAV.

    A load reads the new file completely before it touches anything: an unreadable, empty or
    too long file, a missing file or a directory fails with a readable error (getLastError, also
    shown in a message box with an OK button once the progress window has closed, when there is a
    user) and leaves the previous file, its playback and the engine as they were. The window title
    names the file shown: the previous one until the new one has been read in full. Only a file read in full replaces the previous one; its analysis then runs, and
    an analysis that is cancelled leaves the file state at loading for the processor to unload.

    The file state is 0 (none), 1 (loading) or 2 (loaded); its listeners hear every change.
    Loading, unloading and export run on the message thread (or the capture thread) under the
    processor's state lock; the loading and export jobs run on a progress window's thread, or
    inline in test and capture modes. */
class LoudnessAudioFile : public LoudnessInterfaces<0, 0, 0, 0>,
                          public PluginAudioFileState,
                          public PluginAudioFileData
{
public:
    /** Receives the fraction done (0..1); false cancels. */
    using Progress = std::function<bool (double)>;

    /** Window titles longer than this are cut to TITLE_KEPT characters followed by "...". */
    static constexpr int TITLE_MAX_LENGTH = 75;
    static constexpr int TITLE_KEPT = 72;

    LoudnessAudioFile();
    ~LoudnessAudioFile() override;

    LoudnessAudioFile (const LoudnessAudioFile&) = delete;
    LoudnessAudioFile& operator= (const LoudnessAudioFile&) = delete;

    //==============================================================================
    /** Loads the first path (or, with replaceList and no path, the file the user chooses; with
        replaceList the file list becomes the given files). True when the file is loaded and
        analysed. A chooser the user cancels changes nothing. */
    bool loadFiles (LoudnessAudioFilePlaybackState& playback, const juce::StringArray& paths, bool replaceList);
    /** Resets the playback (when given), puts back the engine settings the load changed and
        nothing changed since, and frees the samples. Nothing happens when no file is loaded. */
    void unloadFile (LoudnessAudioFilePlaybackState* playback);
    /** Takes channel count, length, rate and layout from the reader and prepares the engine for
        them. */
    void setupFromReader (LoudnessAudioFilePlaybackState& playback, juce::AudioFormatReader& reader);
    /** The engine's offline analysis of the whole sample buffer; state 2 on success. */
    bool analyzeFile (LoudnessAudioFilePlaybackState& playback, const Progress& progress);
    /** Analyses the loaded file again, as its load did (behind the same progress window, or
        inline in test and capture modes), for a spectrum history that a setting rebuilt. The
        display settings stay as they are now. True when it completed; false, with the reason
        in getLastError, when nothing is loaded, the user cancelled or the pass did not
        complete: the caller then unloads, as after a load. Message thread (or the capture
        thread), under the processor's state lock. */
    bool analyzeAgain (LoudnessAudioFilePlaybackState& playback);

    /** Names the window that holds the processor's editor (the standalone program's main
        window) after the file; no name gives the product's name. Message thread. */
    void updateWindowTitle (LoudnessAudioFilePlaybackState& playback, const std::optional<juce::String>& name);
    /** The title a file name gives: names longer than 75 characters keep their first 72
        followed by "...". */
    static juce::String windowTitleFor (const juce::String& name);

    /** Starts playback of the loaded file; position -1 keeps the position. */
    void startPlayback (LoudnessAudioFilePlaybackState& playback, int64_t position = -1);

    //==============================================================================
    /** Exports to path, or, with ask and no path, to a file the user chooses (one file in the
        list) or as a batch over the file list into the export folder (the "Batch Export"
        dialog). True when everything asked for was written. */
    bool exportFile (LoudnessAudioFilePlaybackState& playback, const char* path, bool ask);
    /** The product has no optimizer: false (after showing its progress window when a file is
        loaded). */
    bool optimize (LoudnessAudioFilePlaybackState& playback);
    /** The batch over the file list into folder, each output named by pattern (see
        LoudnessAudioFileExport::targetFor). True when every file was exported. */
    bool exportBatch (LoudnessAudioFilePlaybackState& playback, const juce::File& folder, const juce::String& pattern);
    /** One export of the loaded file to target behind a progress window. */
    bool exportSingle (LoudnessAudioFilePlaybackState& playback, const juce::File& target);

    //==============================================================================
    /** The readers loads use; the basic formats and Opus are registered on first use. */
    juce::AudioFormatManager& getFormatManager();
    /** Message thread: the text of the last failed load or export; empty after a success. */
    juce::String getLastError() const;

    bool isLoaded() const noexcept { return getState() == AUDIO_FILE_LOADED; }
    /** True from the moment a read file replaced the previous one until it is unloaded. */
    bool holdsFile() const noexcept { return committed.load(); }
    /** True while loadFiles or analyzeAgain runs (its progress window's modal loop lets the
        message thread run other work meanwhile). */
    bool isLoadInProgress() const noexcept { return loadInProgress.load(); }
    /** Samples of the last load whose spectra were made before its decoding ended: 0 when the
        file was read in full first. */
    int64_t getSamplesAnalysedWhileDecoding() const noexcept { return analysedWhileDecoding.load(); }
    const std::vector<juce::File>& getFileList() const noexcept { return fileList; }
    int getFileChannelCount() const noexcept { return fileChannels; }
    int64_t getFileLength() const noexcept { return fileLength; }
    double getFileSampleRate() const noexcept { return fileSampleRate; }
    const std::optional<juce::AudioChannelSet>& getFileChannelLayout() const noexcept { return fileLayout; }
    /** Paths written by the current export or batch, without duplicates. */
    const juce::StringArray& getWrittenPaths() const noexcept { return writtenPaths; }

    /** Fades around starts, seeks and stops; read by the transport. */
    std::atomic<bool> fadesEnabled { true };
    /** Files decoded in order are analysed while they decode; false reads every file in full
        before its analysis starts (the road the overlap is compared with). */
    std::atomic<bool> analysisFollowsDecoding { true };

    /** The processor that holds this file, as the file sees it; set by the processor with the
        interface pointers. */
    LoudnessAudioFileOwner* owner = nullptr;

    //==============================================================================
    /** An engine setting that a load changes for its analysis (showStats, liveMonitoring,
        histogramHold, rasterType), with the value the user had before the load (bools 0 or 1). */
    struct UserSetting
    {
        bool isInt = false;
        int32_t index = 0;
        int32_t value = 0;
    };

    /** The settings that still hold the value the load gave them, each with the user's own value:
        what a saved state or a stored slot keeps in their place. Empty without a file. Call it
        under the processor's state lock, which loads hold. */
    std::vector<UserSetting> getHeldSettings() const;
    /** Any thread, also inside the store's listener calls: a change of a bool or int parameter.
        One that the load did not make itself gives the setting back to the user, so that unloading
        leaves it as it is. */
    void parameterChanged (bool isInt, int32_t index) noexcept;
    /** Gives a setting back to the user: a restore or a recalled slot set it, even to the value
        it had. */
    void releaseSetting (bool isInt, int32_t index) noexcept;

private:
    struct DisplaySetting
    {
        bool isInt;
        int32_t index;
        int32_t userValue = 0;
        std::atomic<bool> held { false };
    };

    bool runLoadingJob (LoudnessAudioFilePlaybackState& playback, const juce::File& file,
                        const std::vector<juce::File>& newList, PluginProgressWindow& progress);
    /** Reads a file decoded in order into fresh while its spectra are analysed into a set of
        their own (analysed, when both complete): the analysis follows the decoding instead of
        waiting for the whole file, and nothing of the engine changes. The reading's error, or
        CANCELLED; empty on success, when the analysis may still have fallen short. */
    juce::String analyzeWhileDecoding (PluginAudioFileData& fresh, juce::AudioFormatReader& reader,
                                       const LoudnessSpectrumAnalysis::Settings& settings,
                                       std::unique_ptr<LoudnessSpectrumAnalysis::Spectra>& analysed,
                                       PluginProgressWindow& progress);
    /** analyzeFile, handing over the spectra of a file analysed while it decoded (when given and
        still made with the engine's settings) instead of analysing it again. A load gives the
        engine the display settings of an analysis; analysing again keeps the user's. */
    bool analyzeFile (LoudnessAudioFilePlaybackState& playback, const Progress& progress,
                      const LoudnessSpectrumAnalysis::Spectra* analysed, bool loading);
    /** The display settings of an analysis (on a load), the history made for it, the engine
        analysing. */
    void beginAnalysis (const Progress& progress, bool loading);
    /** After the pass: state 2 when it completed, the playback reset when not. */
    bool endAnalysis (LoudnessAudioFilePlaybackState& playback, bool completed, bool loading);
    void saveEngineSettings();
    void restoreEngineSettings();
    /** Sets a display setting as the load's own change: it is held until something else sets it. */
    void applySetting (DisplaySetting& setting, int32_t value);
    int32_t currentValue (const DisplaySetting& setting) const;
    /** Waits (bounded) until the message thread has run the engine rebuilds that parameter
        changes made on this thread asked for; a false progress answer stops the wait. */
    void waitForEngineRebuilds (const Progress& progress) const;
    void setLastError (const juce::String& error);
    void preparePlaybackForFile (LoudnessAudioFilePlaybackState& playback, std::optional<juce::AudioChannelSet> playbackLayout);
    Progress progressFor (PluginProgressWindow& window) const;
    void applyDialogLook (juce::Component* component);
    /** Any thread: names the window after the file held now (nothing when none is held), on the
        message thread; from another thread once the message thread gets to it. */
    void showHeldFileInWindowTitle (LoudnessAudioFilePlaybackState& playback);
    /** Message thread: a message box with the error and an OK button; it does not wait. */
    void showLoadError (const juce::String& error);

    juce::AudioFormatManager formatManager;
    std::vector<juce::File> fileList;
    juce::File loadedFile;
    int fileChannels = 0;
    int64_t fileLength = 0;
    double fileSampleRate = 0.0;
    std::optional<juce::AudioChannelSet> fileLayout;
    // In the order they are set and put back.
    std::array<DisplaySetting, 4> displaySettings { { { false, PLUGIN_PARAM_BOOL_SHOW_STATS },
                                                      { false, PLUGIN_PARAM_BOOL_LIVE_MONITORING },
                                                      { false, PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD },
                                                      { true, PLUGIN_PARAM_INT_RASTER_TYPE } } };
    std::atomic<std::thread::id> applyingThread {};
    std::atomic<bool> committed { false };
    std::atomic<bool> loadInProgress { false };
    std::atomic<int64_t> analysedWhileDecoding { 0 };
    juce::StringArray writtenPaths;
    mutable std::mutex errorLock;
    juce::String lastError;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LoudnessAudioFile)
};
