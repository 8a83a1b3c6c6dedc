#pragma once

#include "capture/PluginCapture.h"
#include "processor/LoudnessAudioProcessor.h"

#include <cstdio>
#include <functional>
#include <string>

class LoudnessAudioProcessorEditor;

/** A capture run of the product: its own processor (with a sidechain input) and window. The
    run resets the parameters, applies the capture preset and the automation of time 0, shows
    the editor off the screen, pushes the input through the processor while the automation
    runs and the editor renders frames at 60 per second of audio time (video, screenshot), and
    writes the processed audio and, when asked, the measurements.

    Every failure is told on standard error, one line each, and makes the run's exit code 1;
    the processed audio is still written where it can be (a missing encoder loses only the
    video). Checks that can fail before anything is written (the capture name and folder, the
    output path, the preset) run first. Message thread. */
class LoudnessCapture : public LoudnessAudioProcessor,
                        public PluginCapture
{
public:
    /** What a capture view name selects. */
    struct CaptureView
    {
        enum Kind
        {
            UNKNOWN,        // "Unknown capture view"
            UNAVAILABLE,    // a view this product does not have
            PAGE,           // mainTab, and a leveler or loudness-type tab when not -1
            PRESETS         // the preset browser
        };

        Kind kind = UNKNOWN;
        int mainTab = -1;
        int levelerTab = -1;
        int loudnessTypeTab = -1;
    };

    /** The capture processor's state id: the product's followed by "Capture". */
    static const char* getCaptureStateId();

    /** Whether an argument is an option of the program around the run, which the run leaves. */
    using ProgramOption = std::function<bool (const juce::ArgumentList::Argument& argument)>;

    /** Reads the run's options and automation from the arguments (the program's command line
        without the program). An argument that is no option of the run, no parameter or special
        of its automation and no option of the program, and a number the option does not take,
        are refused: the run then fails at once, naming each. */
    explicit LoudnessCapture (const juce::ArgumentList& arguments, const ProgramOption& isProgramOption = nullptr);
    ~LoudnessCapture() override;

    /** The run; the program's exit code (0, or 1 after any failure). */
    int run();

    /** The "sampleRate" special: the engine's sample rate field (at least 1). */
    void setSampleRate (float newSampleRate) override;

    /** The automation at time t with this processor's specials. */
    bool processParameters (float time, bool specialsEnabled);
    bool processSpecialRange (PluginCaptureAutomation::Range& range, float time);

    /** Resolves a view name (trimmed, lower-cased): pages, sub-pages by their codes and the
        leveler pages the process has (none for the sidechain in the standalone program). */
    static CaptureView resolveCaptureView (const juce::String& name, bool standalone);
    /** Shows the named view in the standard GUI; false, with "Unknown capture view: <name>" or
        "Capture view is unavailable: <name>" on standard error, when it cannot. */
    bool setCaptureView (const std::string& name);

    /** Writes every block of the loudness timeline (optimized) to the measurements file; false
        with nothing to write or when the file cannot be written. */
    bool writeMeasurements();
    /** "%d,%f,%f,%f,%f,%f\n": the block index and five levels (dB) as linear amplitudes, minus
        infinity as 0; nothing when no measurements file is open. */
    void writeMeasurementLine (int index, float source, float target, float output, float level4, float level5);
    /** The text of one measurement line (the C locale's decimal point whatever the process's). */
    static std::string formatMeasurementLine (int index, const float (&levels)[5]);

    /** The failures of the last run, one line each. */
    const juce::StringArray& getFailures() const noexcept { return failures; }

private:
    bool checkBeforeRun();
    bool applyCapturePreset();
    void showEditor();
    bool waitForFrames();
    void processCaptureFile();
    void finishOutputs();
    void closeMeasurements();
    /** Hides the window, deletes the editor and takes the window off the desktop. */
    void closeWindow();
    /** Tells the reason on standard error (unless told already) and counts it as a failure. */
    void fail (const juce::String& reason, bool alreadyTold = false);

    std::string referencePath;
    std::string measurementsPath;
    std::FILE* measurementsFile = nullptr;
    bool measurementsWritten = false;
    juce::String measurementsError;
    LoudnessAudioProcessorEditor* captureEditor = nullptr;
    juce::StringArray refusedArguments;
    juce::StringArray failures;

    JUCE_DECLARE_NON_COPYABLE (LoudnessCapture)
};
