/*
 * Creates and wires the editor's parameter widgets: the constructor makes one toggle per bool
 * parameter, and createComboBox and createSlider make the combo boxes and sliders.
 * updateParameterAttachments pushes the current parameter values into the widgets and then
 * attaches each widget to its host parameter in one of three modes: live, copied once, or none. It
 * also starts a timer at attachmentPollsPerSecond, and pollParameterAttachments lets every live
 * attachment poll. A combo item id encodes a value as value − comboValueStart + 1. applyHostRange
 * gives a slider its host range using the decimals the floats stand for.
 */
#include "editor/PluginGuiParameterComponents.h"

#include "editor/LoudnessChoiceList.h"
#include "editor/PluginPolledAttachments.h"
#include "params/PluginAudioParameterState.h"
#include "params/PluginParams.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <charconv>
#include <iterator>
#include <limits>

namespace
{
/** How often live attachments look at their parameters. */
constexpr int attachmentPollsPerSecond = 30;

/** Narrower host ranges cannot be edited. */
constexpr float minimumRangeWidth = 0.01f;

/** The decimal a float stands for (0.01f gives 0.01, not 0.00999999977648258): a slider snaps
    to multiples of its step from its start, and steps widened from float would snap 40 to
    39.999996. */
double decimalOf (float value)
{
    // to_chars writes the shortest text that reads back as the same float, and parsing that text
    // as a double yields the intended decimal. If writing fails, the plain widened float is kept.
    char text[32] = {};
    const auto written = std::to_chars (std::begin (text), std::end (text), value);
    auto result = (double) value;
    if (written.ec == std::errc())
        std::from_chars (std::begin (text), written.ptr, result);
    return result;
}

bool isDegenerate (const juce::NormalisableRange<float>& range)
{
    // Exact equality is tested first. Otherwise any width under 0.01 counts, e.g. a range of 0 to
    // 0.005.
    return range.start == range.end || std::abs (range.start - range.end) < minimumRangeWidth;
}

template <typename Attachment, typename Widget, size_t count>
void attachAll (std::array<std::unique_ptr<Attachment>, count>& attachments, std::array<std::unique_ptr<Widget>, count>& widgets,
                const std::function<juce::RangedAudioParameter*(int)>& hostParameterOf,
                const PluginGuiParameterComponents::ModeCallback& mode)
{
    // Each slot's attachment is reset first, so a slot with no widget, no host parameter or mode
    // NONE ends up with no attachment at all.
    for (size_t i = 0; i < count; ++i)
    {
        attachments[i].reset();
        auto* parameter = hostParameterOf ((int) i);
        if (widgets[i] == nullptr || parameter == nullptr)
            continue;

        // With no mode callback, every widget is attached live.
        const auto chosen = mode ? mode ((int) i) : PluginGuiParameterComponents::ATTACHMENT_LIVE;
        if (chosen == PluginGuiParameterComponents::ATTACHMENT_NONE)
            continue;

        // The attachment copies the host value into the widget as it is made.
        attachments[i] = std::make_unique<Attachment> (*parameter, *widgets[i]);
        // COPY_ONCE keeps the value the constructor copied into the widget but drops the
        // attachment, so later host changes do not reach the widget.
        if (chosen == PluginGuiParameterComponents::ATTACHMENT_COPY_ONCE)
            attachments[i].reset();
        else
            attachments[i]->sendInitialUpdate();
    }
}
} // namespace

PluginGuiParameterComponents::PluginGuiParameterComponents (juce::Component& parent)
    : parentComponent (parent)
{
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
    {
        auto toggle = std::make_unique<juce::ToggleButton> (juce::String::fromUTF8 (pluginParamBoolLabel ((uint32_t) i)));
        toggle->setTooltip (juce::String::fromUTF8 (pluginParamBoolDescription ((uint32_t) i)));
        // The 22-pixel height is set before changeWidthToFitText, which then fits only the width
        // to the label.
        toggle->setSize (100, 22);
        toggle->changeWidthToFitText();
        parent.addAndMakeVisible (*toggle);
        toggles[(size_t) i] = std::move (toggle);
    }
}

PluginGuiParameterComponents::~PluginGuiParameterComponents()
{
    // The timer is stopped first so that no poll runs during teardown. Attachments are released
    // before the widgets they were built on.
    stopTimer();
    releaseAttachments();
    for (auto& toggle : toggles)
        toggle.reset();
    for (auto& combo : comboBoxes)
        combo.reset();
    for (auto& slider : sliders)
        slider.reset();
}

void PluginGuiParameterComponents::releaseAttachments()
{
    for (auto& attachment : buttonAttachments)
        attachment.reset();
    for (auto& attachment : comboBoxAttachments)
        attachment.reset();
    for (auto& attachment : sliderAttachments)
        attachment.reset();
}

void PluginGuiParameterComponents::applyWidgetStyle (juce::Component&, int) {}

//==============================================================================
void PluginGuiParameterComponents::createComboBoxes (const PluginAudioParameterState& host, juce::Component& parent)
{
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        createComboBox (i, buildChoiceList (i), host.getIntParameter (i), parent);
}

void PluginGuiParameterComponents::createComboBox (int index, const LoudnessChoiceList& list,
                                                   const juce::AudioParameterInt* hostParameter, juce::Component& parent)
{
    // An index outside the int parameters is ignored and nothing is created.
    if (! juce::isPositiveAndBelow (index, (int) PLUGIN_PARAM_INT_COUNT))
        return;

    auto combo = std::make_unique<juce::ComboBox>();
    combo->setScrollWheelEnabled (true);
    combo->setEditableText (false);
    combo->setJustificationType (juce::Justification::centredLeft);
    combo->setTextWhenNothingSelected ("default");
    combo->setTextWhenNoChoicesAvailable ("(no choices)");

    // Without a host parameter, start stays 0, so item id position + 1 stands for value position.
    int start = 0;
    if (hostParameter != nullptr)
    {
        // One item per value of the host range, so that the attachment, which maps the item
        // index onto the range, and the value agree.
        const auto range = hostParameter->getRange();
        start = range.getStart();
        // jmax keeps a reversed range to one item. For example, a host range of 2 to 5 gives 4
        // items with ids 1 to 4 for values 2 to 5. A value with no list text is shown as its
        // number, e.g. "5".
        const auto count = juce::jmax (range.getStart(), range.getEnd()) - start + 1;
        for (int position = 0; position < count; ++position)
        {
            const auto text = position < list.items.size() ? list.items[position] : juce::String();
            combo->addItem (text.isNotEmpty() ? text : juce::String (start + position), position + 1);
        }
    }
    else
    {
        // Empty texts get no item, but the remaining items keep their position-based ids, so ids
        // still map to values across the gaps.
        for (int position = 0; position < list.items.size(); ++position)
            if (list.items[position].isNotEmpty())
                combo->addItem (list.items[position], position + 1);
    }

    if (list.emptyText.isNotEmpty())
        combo->setTextWhenNothingSelected (list.emptyText);
    if (list.highlight)
        combo->getProperties().set ("highlight", true);
    combo->setTooltip (juce::String::fromUTF8 (pluginParamIntDescription ((uint32_t) index)));

    // The old attachment is released before the widget it refers to is replaced.
    comboBoxAttachments[(size_t) index].reset();
    comboBoxes[(size_t) index] = std::move (combo);
    comboValueStart[(size_t) index] = start;
    parent.addAndMakeVisible (*comboBoxes[(size_t) index]);
}

void PluginGuiParameterComponents::createSlider (int index, juce::Slider::SliderStyle style, int textBoxWidth, int textBoxHeight,
                                                 juce::Slider::TextEntryBoxPosition textBoxPosition, bool velocityBasedDragging)
{
    if (! juce::isPositiveAndBelow (index, (int) PLUGIN_PARAM_FLOAT_COUNT))
        return;

    auto slider = std::make_unique<LoudnessDragSnapSlider> (style, textBoxPosition);
    slider->setTextBoxStyle (textBoxPosition, false, textBoxWidth, textBoxHeight);

    // Velocity-based dragging is applied only to the four rotary styles. Linear sliders keep their
    // default.
    const auto rotary = style == juce::Slider::Rotary || style == juce::Slider::RotaryHorizontalDrag
                        || style == juce::Slider::RotaryVerticalDrag || style == juce::Slider::RotaryHorizontalVerticalDrag;
    if (rotary)
        slider->setVelocityBasedMode (velocityBasedDragging);

    slider->setTooltip (juce::String::fromUTF8 (pluginParamFloatDescription ((uint32_t) index)));
    // Until a host range gives it a step, a value shows two decimals.
    slider->setNumDecimalPlacesToDisplay (2);

    sliderAttachments[(size_t) index].reset();
    sliders[(size_t) index] = std::move (slider);
    parentComponent.addAndMakeVisible (*sliders[(size_t) index]);
}

void PluginGuiParameterComponents::updateParameterAttachments (const PluginAudioParameterState& host, const PluginParams& params)
{
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        if (auto* slider = sliders[(size_t) i].get())
        {
            applyWidgetStyle (*slider, 1);
            slider->setWantsKeyboardFocus (true);
            // Values come from params asynchronously, before any attachment exists. A live
            // attachment made afterwards copies the host value over them.
            slider->setValue (params.getFloat ((uint32_t) i), juce::sendNotificationAsync);
            // This relies on the float parameters from SOURCE_R to OUTPUT_B being numbered
            // consecutively.
            if (i >= PLUGIN_PARAM_FLOAT_SOURCE_R && i <= PLUGIN_PARAM_FLOAT_OUTPUT_B)
                slider->getProperties().set ("condensed", true);
        }
    }

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        if (auto* combo = comboBoxes[(size_t) i].get())
        {
            applyWidgetStyle (*combo, 3);
            combo->setWantsKeyboardFocus (true);
            selectComboValue (i, params.getInt ((uint32_t) i), juce::sendNotificationAsync);
        }
    }

    // A toggle's width follows its text in the font of its look-and-feel.
    for (auto& toggle : toggles)
    {
        if (toggle == nullptr)
            continue;
        applyWidgetStyle (*toggle, 1);
        toggle->changeWidthToFitText();
    }
    for (auto& slider : sliders)
        if (slider != nullptr)
            applyWidgetStyle (*slider, 0);

    // A host range too narrow to edit gets no attachment: it would divide by its width.
    const auto floatModeOf = [this, &host] (int index)
    {
        // A degenerate host range forces NONE, whatever floatMode would choose.
        if (auto* parameter = host.getFloatParameter (index); parameter != nullptr && isDegenerate (parameter->getNormalisableRange()))
            return ATTACHMENT_NONE;
        return floatMode ? floatMode (index) : ATTACHMENT_LIVE;
    };

    attachAll (sliderAttachments, sliders, [&host] (int i) -> juce::RangedAudioParameter* { return host.getFloatParameter (i); }, floatModeOf);
    attachAll (comboBoxAttachments, comboBoxes, [&host] (int i) -> juce::RangedAudioParameter* { return host.getIntParameter (i); }, intMode);
    attachAll (buttonAttachments, toggles, [&host] (int i) -> juce::RangedAudioParameter* { return host.getBoolParameter (i); }, boolMode);

    // The timer is started once. Later calls leave it running at the same rate.
    if (! isTimerRunning())
        startTimerHz (attachmentPollsPerSecond);
}

void PluginGuiParameterComponents::pollParameterAttachments()
{
    for (auto& attachment : sliderAttachments)
        if (attachment != nullptr)
            attachment->poll();
    for (auto& attachment : comboBoxAttachments)
        if (attachment != nullptr)
            attachment->poll();
    for (auto& attachment : buttonAttachments)
        if (attachment != nullptr)
            attachment->poll();
}

//==============================================================================
int PluginGuiParameterComponents::comboItemIdOf (int index, int value) const
{
    if (! juce::isPositiveAndBelow (index, (int) PLUGIN_PARAM_INT_COUNT) || comboBoxes[(size_t) index] == nullptr)
        return 0;

    // The subtraction is done in 64 bits so that extreme values and starts cannot overflow. For
    // example, with start 2, value 5 gives id 4 and value 1 gives id 0, which is rejected. An id
    // whose item was skipped for empty text is rejected too.
    const auto id = (int64_t) value - comboValueStart[(size_t) index] + 1;
    if (id < 1 || id > std::numeric_limits<int>::max() || comboBoxes[(size_t) index]->indexOfItemId ((int) id) < 0)
        return 0;
    return (int) id;
}

std::optional<int> PluginGuiParameterComponents::selectedComboValue (int index) const
{
    if (! juce::isPositiveAndBelow (index, (int) PLUGIN_PARAM_INT_COUNT) || comboBoxes[(size_t) index] == nullptr)
        return std::nullopt;

    // Id 0 means nothing is selected. Any other id maps back as start + id − 1, the inverse of
    // comboItemIdOf.
    const auto id = comboBoxes[(size_t) index]->getSelectedId();
    if (id == 0)
        return std::nullopt;
    return comboValueStart[(size_t) index] + id - 1;
}

void PluginGuiParameterComponents::selectComboValue (int index, int value, juce::NotificationType notification)
{
    if (! juce::isPositiveAndBelow (index, (int) PLUGIN_PARAM_INT_COUNT) || comboBoxes[(size_t) index] == nullptr)
        return;
    // A value with no item gives id 0, which clears the selection, so the box shows its
    // nothing-selected text.
    comboBoxes[(size_t) index]->setSelectedId (comboItemIdOf (index, value), notification);
}

bool PluginGuiParameterComponents::applyHostRange (juce::Slider& slider, const juce::NormalisableRange<float>& hostRange)
{
    // Decimal values let the slider snap to start + k × interval exactly, e.g. to 40 rather than
    // 39.999996.
    const auto start = decimalOf (hostRange.start);
    const auto interval = decimalOf (hostRange.interval);

    // A degenerate range becomes one step wide, or 0.01 wide without a step, and the slider is
    // disabled. For example, 3 to 3 with no interval becomes 3 to 3.01. The true return tells the
    // caller that this happened.
    if (isDegenerate (hostRange))
    {
        const auto width = interval > 0.0 ? interval : (double) minimumRangeWidth;
        slider.setNormalisableRange ({ start, start + width, interval });
        slider.setEnabled (false);
        return true;
    }

    // The end is clamped to be no less than the start, so a reversed host range collapses to its
    // start.
    const auto end = std::max (decimalOf (hostRange.end), start);
    const juce::NormalisableRange<double> range (start, end, interval, (double) hostRange.skew, hostRange.symmetricSkew);
    // An unchanged range keeps the mapping a host attachment gave the slider.
    if (slider.getRange() != juce::Range<double> (range.start, range.end) || slider.getInterval() != range.interval)
        slider.setNormalisableRange (range);
    return false;
}
