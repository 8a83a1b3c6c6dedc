#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Ties a widget to a host parameter without posting anything from the host's threads.

    A host changes parameters on its audio thread and the parameter calls its listeners there;
    anything posted from there to the message thread (an async update, a command message)
    allocates on the audio thread. These attachments show a change made on the message thread at
    once and ignore it on any other thread: there it only stores the parameter's atomic value,
    which poll() (from a timer on the message thread) reads and shows when it moved. The other
    way round, a widget the user moves sets the parameter inside a gesture, as the host expects.

    Message thread only, but for the listener call, which does nothing off the message thread. */
class PluginPolledAttachment : private juce::AudioProcessorParameter::Listener
{
public:
    ~PluginPolledAttachment() override;

    /** Shows the parameter's value in the widget if it differs from the value last shown. */
    void poll();

    /** Shows the parameter's value in the widget now. */
    void sendInitialUpdate();

    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }

protected:
    explicit PluginPolledAttachment (juce::RangedAudioParameter& parameter);

    /** Shows a value of the parameter's own range in the widget. */
    virtual void showValue (float denormalisedValue) = 0;

    void setValueAsCompleteGesture (float denormalisedValue);
    void beginGesture();
    void setValueAsPartOfGesture (float denormalisedValue);
    void endGesture();

    juce::RangedAudioParameter& parameter;
    /** Set while the widget is being given a value, so that its callback sets nothing. */
    bool ignoreCallbacks = false;

private:
    void show (float normalisedValue);
    void parameterValueChanged (int, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    float lastShown = -1.0f;
    bool hasShown = false;
};

/** A slider with the parameter's range, text conversion and default. */
class PluginSliderAttachment final : public PluginPolledAttachment, private juce::Slider::Listener
{
public:
    PluginSliderAttachment (juce::RangedAudioParameter& parameter, juce::Slider& slider);
    ~PluginSliderAttachment() override;

private:
    void showValue (float denormalisedValue) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override { beginGesture(); }
    void sliderDragEnded (juce::Slider*) override { endGesture(); }

    juce::Slider& slider;
};

/** A combo box whose item indices span the parameter's range evenly. */
class PluginComboBoxAttachment final : public PluginPolledAttachment, private juce::ComboBox::Listener
{
public:
    PluginComboBoxAttachment (juce::RangedAudioParameter& parameter, juce::ComboBox& comboBox);
    ~PluginComboBoxAttachment() override;

private:
    void showValue (float denormalisedValue) override;
    void comboBoxChanged (juce::ComboBox*) override;

    juce::ComboBox& comboBox;
};

/** A toggle: on for a normalised value of 0.5 and above. */
class PluginButtonAttachment final : public PluginPolledAttachment, private juce::Button::Listener
{
public:
    PluginButtonAttachment (juce::RangedAudioParameter& parameter, juce::Button& button);
    ~PluginButtonAttachment() override;

private:
    void showValue (float denormalisedValue) override;
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
};
