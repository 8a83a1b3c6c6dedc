#pragma once

#include "capture/PluginCaptureAudioFile.h"
#include "capture/PluginCaptureAutomation.h"
#include "capture/PluginCaptureOptions.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PluginAudioProcessor;
class PluginParams;

/** The generic driver of a capture run: a window (not on the desktop until a product puts it
    there to show its editor) that holds the run's command line, options, audio files, the
    automation script, the sample rate the script may set and the loop count.

    Message thread. */
class PluginCapture : public juce::DocumentWindow
{
public:
    /** Reads the options from the arguments; the automation is the product's to register. */
    explicit PluginCapture (const juce::ArgumentList& arguments);
    ~PluginCapture() override;

    /** The "sampleRate" special's value; nothing here. */
    virtual void setSampleRate (float newSampleRate);

    /** Runs the automation at time t on the processor's parameters (as change source 0):
        refreshes the value caches, applies the ranges ("loop", "terminate" and "sampleRate"
        here, the other specials through the handler), and refreshes the caches again. False
        when a special stopped the run. */
    bool processAutomation (PluginAudioProcessor& processor, float time, bool specialsEnabled,
                            const PluginCaptureParameters::SpecialHandler& special);

    /** "loop" ranges that start at time 0 take effect before the input is read (specials
        otherwise run only once audio is processed, when the input is read already). */
    void applyLeadingLoops();

    /** The values a parameter's automation may give: the range the store clamps it to (an int's
        whole numbers, a bool's 0 or 1). */
    static PluginCaptureAutomation::ValueLimits limitsOf (const PluginParams& params, int32_t kind, int32_t index);

    const PluginCaptureOptions& getOptions() const noexcept { return options; }
    PluginCaptureParameters& getAutomation() noexcept { return parameters; }
    float getCaptureSampleRate() const noexcept { return sampleRate; }
    int getLoopCount() const noexcept { return loopCount; }

    /** The close button does nothing: the run ends by itself. */
    void closeButtonPressed() override {}

protected:
    juce::ArgumentList args;
    PluginCaptureOptions options;
    PluginCaptureAudioFile audioFile;
    PluginCaptureParameters parameters;
    float sampleRate = 44100.0f;
    int loopCount = 1;

private:
    JUCE_DECLARE_NON_COPYABLE (PluginCapture)
};
