/*
 * Implements the polled attachments: each one listens to its parameter, shows a change at once
 * when it comes on the message thread, and otherwise leaves it for poll(), which compares the
 * parameter's normalised value with the one last shown. While show() writes into the widget,
 * ignoreCallbacks is set, so showing a value never writes it back to the parameter. Widget edits
 * go the other way: a value in the parameter's own units is converted to 0..1 and set inside a
 * change gesture. Afterwards lastShown is updated so that the next poll does not show the same
 * value again. The three subclasses differ only in how a value maps onto a slider, a combo item
 * index or a toggle.
 */
#include "editor/PluginPolledAttachments.h"

PluginPolledAttachment::PluginPolledAttachment (juce::RangedAudioParameter& p)
    : parameter (p)
{
    parameter.addListener (this);
}

PluginPolledAttachment::~PluginPolledAttachment() { parameter.removeListener (this); }

// Nothing is touched off the message thread; lastShown stays as it was, so the next poll() sees
// the new value as moved.
void PluginPolledAttachment::parameterValueChanged (int, float newValue)
{
    // Off the message thread the value waits for the next poll.
    if (juce::MessageManager::existsAndIsCurrentThread())
        show (newValue);
}

void PluginPolledAttachment::poll()
{
    const auto value = parameter.getValue();
    // The first poll always shows. After that only an exact float difference is shown: if 0.25 was
    // shown and 0.25 is read again, nothing happens.
    if (! hasShown || value != lastShown)
        show (value);
}

void PluginPolledAttachment::sendInitialUpdate() { show (parameter.getValue()); }

void PluginPolledAttachment::show (float normalisedValue)
{
    lastShown = normalisedValue;
    hasShown = true;
    // The widgets are set with synchronous notification, so their listener runs inside showValue.
    // Without this flag it would send the value back to the parameter as a user edit.
    const juce::ScopedValueSetter<bool> setting (ignoreCallbacks, true);
    showValue (parameter.convertFrom0to1 (normalisedValue));
}

void PluginPolledAttachment::setValueAsCompleteGesture (float denormalisedValue)
{
    const auto value = parameter.convertTo0to1 (denormalisedValue);
    // An unchanged value returns early, so reselecting the same combo item or clicking a toggle
    // back to its state opens no empty gesture and notifies no host.
    if (parameter.getValue() == value)
        return;
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (value);
    parameter.endChangeGesture();
    // lastShown is read back from the parameter, not taken from the requested value, so it equals
    // exactly what poll() will compare against and this edit is not shown again.
    lastShown = parameter.getValue();
}

void PluginPolledAttachment::beginGesture() { parameter.beginChangeGesture(); }

void PluginPolledAttachment::setValueAsPartOfGesture (float denormalisedValue)
{
    const auto value = parameter.convertTo0to1 (denormalisedValue);
    if (parameter.getValue() == value)
        return;
    parameter.setValueNotifyingHost (value);
    lastShown = parameter.getValue();
}

void PluginPolledAttachment::endGesture() { parameter.endChangeGesture(); }

//==============================================================================
PluginSliderAttachment::PluginSliderAttachment (juce::RangedAudioParameter& p, juce::Slider& s)
    : PluginPolledAttachment (p), slider (s)
{
    // Typing and display go through the parameter's own text conversion. A double-click returns
    // the slider to the parameter's default, in the parameter's units.
    slider.valueFromTextFunction = [&p] (const juce::String& text) { return (double) p.convertFrom0to1 (p.getValueForText (text)); };
    slider.textFromValueFunction = [&p] (double value) { return p.getText (p.convertTo0to1 ((float) value), 0); };
    slider.setDoubleClickReturnValue (true, p.convertFrom0to1 (p.getDefaultValue()));

    // The slider maps through the parameter's own range (its skew and snapping included).
    const auto range = p.getNormalisableRange();
    // The slider calls its mapping functions with its own start and end. Rebuilding the
    // parameter's range with those ends keeps the parameter's skew, interval and any custom
    // conversion in the slider's mapping.
    const auto withEnds = [range] (double start, double end)
    {
        auto copy = range;
        copy.start = (float) start;
        copy.end = (float) end;
        return copy;
    };
    juce::NormalisableRange<double> sliderRange {
        (double) range.start, (double) range.end,
        [withEnds] (double start, double end, double normalised) { return (double) withEnds (start, end).convertFrom0to1 ((float) normalised); },
        [withEnds] (double start, double end, double mapped) { return (double) withEnds (start, end).convertTo0to1 ((float) mapped); },
        [withEnds] (double start, double end, double mapped) { return (double) withEnds (start, end).snapToLegalValue ((float) mapped); }
    };
    // The constructor that takes functions does not carry interval or skew, so they are copied for
    // any code that reads them from the slider's range.
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);

    // setValue notifies nothing when the value is unchanged, so valueChanged() is called directly
    // to let the slider react to its initial value. The listener is added last, so neither call
    // writes to the parameter.
    sendInitialUpdate();
    slider.valueChanged();
    slider.addListener (this);
}

PluginSliderAttachment::~PluginSliderAttachment() { slider.removeListener (this); }

void PluginSliderAttachment::showValue (float denormalisedValue) { slider.setValue (denormalisedValue, juce::sendNotificationSync); }

void PluginSliderAttachment::sliderValueChanged (juce::Slider*)
{
    if (! ignoreCallbacks)
        setValueAsPartOfGesture ((float) slider.getValue());
}

//==============================================================================
PluginComboBoxAttachment::PluginComboBoxAttachment (juce::RangedAudioParameter& p, juce::ComboBox& c)
    : PluginPolledAttachment (p), comboBox (c)
{
    sendInitialUpdate();
    comboBox.addListener (this);
}

PluginComboBoxAttachment::~PluginComboBoxAttachment() { comboBox.removeListener (this); }

void PluginComboBoxAttachment::showValue (float denormalisedValue)
{
    // Item indices spread evenly over 0..1. For example, with 5 items a normalised 0.5 gives
    // round(0.5 × 4) = 2.
    const auto index = juce::roundToInt (parameter.convertTo0to1 (denormalisedValue) * (float) (comboBox.getNumItems() - 1));
    if (index != comboBox.getSelectedItemIndex())
        comboBox.setSelectedItemIndex (index, juce::sendNotificationSync);
}

void PluginComboBoxAttachment::comboBoxChanged (juce::ComboBox*)
{
    if (ignoreCallbacks)
        return;
    const auto items = comboBox.getNumItems();
    const auto selected = (float) comboBox.getSelectedItemIndex();
    // This is the inverse of showValue: with 5 items, index 3 gives 3 / 4 = 0.75. With one item
    // the division by zero is avoided and 0 is used.
    const auto normalised = items > 1 ? selected / (float) (items - 1) : 0.0f;
    setValueAsCompleteGesture (parameter.convertFrom0to1 (normalised));
}

//==============================================================================
PluginButtonAttachment::PluginButtonAttachment (juce::RangedAudioParameter& p, juce::Button& b)
    : PluginPolledAttachment (p), button (b)
{
    sendInitialUpdate();
    button.addListener (this);
}

PluginButtonAttachment::~PluginButtonAttachment() { button.removeListener (this); }

void PluginButtonAttachment::showValue (float denormalisedValue)
{
    // Any normalised value from 0.5 up shows as on, so a continuous parameter also drives the
    // toggle.
    button.setToggleState (parameter.convertTo0to1 (denormalisedValue) >= 0.5f, juce::sendNotificationSync);
}

void PluginButtonAttachment::buttonClicked (juce::Button*)
{
    // 1 or 0 is passed as a value of the parameter's own range and converted to 0..1 in
    // setValueAsCompleteGesture.
    if (! ignoreCallbacks)
        setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
}
