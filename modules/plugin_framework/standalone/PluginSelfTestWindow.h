#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The standalone program's window in unit-test mode: the processor made by the plug-in factory
    and its editor (which shows the self-test's table), with no audio device at all. The
    self-test needs none, and opening one would start the system's sound server (its daemon, its
    runtime folders, its delays) for nothing. The processor runs at 44100 Hz and 512 samples, as
    the normal window's does before its device opens. Message thread. */
class PluginSelfTestWindow : public juce::DocumentWindow
{
public:
    /** The close button calls closeCallback. */
    PluginSelfTestWindow (const juce::String& title, juce::Colour backgroundColour, std::function<void()> closeCallback);
    ~PluginSelfTestWindow() override;

    juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }

    void closeButtonPressed() override;

private:
    std::unique_ptr<juce::AudioProcessor> processor;
    std::function<void()> closeCallback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSelfTestWindow)
};
