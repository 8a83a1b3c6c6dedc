/*
 * Builds and maintains the product's parameter widgets. sliderLookOf picks each float slider's
 * style and text box, createSliders builds them and tags some with style properties, and
 * updateParameterAttachments turns the engine's apply-on-demand flags into per-type attachment
 * modes. The parameter listener is registered in interfacesChanged and removed in
 * interfacesWillChange or the destructor, with the listening flag guarding removal. Every
 * parameter change reports the widget's area for capture runs; geometry is read on the message
 * thread, either directly or through an async call that holds safe pointers.
 */
#include "editor/LoudnessGuiComponents.h"

#include "editor/LoudnessAudioProcessorEditor.h"
#include "engine/Loudness.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"
#include "params/PluginAudioParameterState.h"
#include "settings/PluginUserOptions.h"

namespace
{
using Slider = juce::Slider;

bool within (int index, PluginParamFloat first, PluginParamFloat last) noexcept
{
    // Inclusive on both ends, so a range given by its first and last enumerator includes both of
    // them.
    return index >= first && index <= last;
}

bool isOneOf (int index, std::initializer_list<PluginParamFloat> indexes) noexcept
{
    for (const auto candidate : indexes)
        if (index == candidate)
            return true;
    return false;
}

/** A slider's capture area: its track, or its text box when it has no track, as look-and-feel
    style 1 lays it out, in its parent's coordinates. */
juce::Rectangle<float> sliderArea (Slider& slider, PluginTheme& theme)
{
    // Geometry comes from look-and-feel style 1 whatever style the slider actually has, so regions
    // line up with that layout.
    const auto layout = theme.getLookAndFeel (1).getSliderLayout (slider);
    const auto area = layout.sliderBounds.isEmpty() ? layout.textBoxBounds : layout.sliderBounds;
    // The layout is relative to the slider, so it is shifted by the slider's position. For
    // example, a track at x 4 in a slider placed at x 100 is reported at x 104 in the parent.
    return area.translated (slider.getX(), slider.getY()).toFloat();
}
} // namespace

LoudnessGuiComponents::SliderLook LoudnessGuiComponents::sliderLookOf (int index) noexcept
{
    // The checks run in order and the first match wins, so an index in two groups takes the
    // earlier look. Any float not listed gets a horizontal slider with its text box on the left,
    // 90 by 22.
    constexpr auto rotary = Slider::RotaryHorizontalVerticalDrag;

    if (within (index, PLUGIN_PARAM_FLOAT_ATTACK, PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT)
        || within (index, PLUGIN_PARAM_FLOAT_ATTACK_RATE, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT)
        || within (index, PLUGIN_PARAM_FLOAT_TRUE_GAIN, PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3)
        || within (index, PLUGIN_PARAM_FLOAT_GATE_ATTACK_MS, PLUGIN_PARAM_FLOAT_GATE_RELEASE_HOLD_MS)
        || within (index, PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_FREQ, PLUGIN_PARAM_FLOAT_EQ_BAND8_Q)
        || isOneOf (index, { PLUGIN_PARAM_FLOAT_KNEE, PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, PLUGIN_PARAM_FLOAT_DRY_WET,
                             PLUGIN_PARAM_FLOAT_RATIO_COMPRESS, PLUGIN_PARAM_FLOAT_RATIO_EXPAND, PLUGIN_PARAM_FLOAT_DISTRIBUTION_SKEW,
                             PLUGIN_PARAM_FLOAT_MAX_RANGE_POSITIVE, PLUGIN_PARAM_FLOAT_MAX_RANGE_NEGATIVE,
                             PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE }))
        return { rotary, Slider::TextBoxBelow, 90, 20 };

    // Target and secondary loudness, tolerance and sync offset use the same rotary style with a
    // wider 110-pixel text box.
    if (within (index, PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE)
        || isOneOf (index, { PLUGIN_PARAM_FLOAT_SECONDARY_LOUDNESS, PLUGIN_PARAM_FLOAT_SECONDARY_TOLERANCE, PLUGIN_PARAM_FLOAT_SYNC_OFFSET }))
        return { rotary, Slider::TextBoxBelow, 110, 20 };

    // These two index ranges are the same ones that createSliders marks as textboxOnly.
    if (within (index, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS)
        || within (index, PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, PLUGIN_PARAM_FLOAT_DELTA_MAX))
        return { Slider::LinearHorizontal, Slider::TextBoxLeft, 100, 22 };

    if (isOneOf (index, { PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2 }))
        return { Slider::LinearHorizontal, Slider::TextBoxBelow, 90, 22 };

    if (isOneOf (index, { PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2, PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS, PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS,
                          PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD, PLUGIN_PARAM_FLOAT_SIDECHAIN_THRESHOLD, PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT }))
        return { Slider::LinearVertical, Slider::TextBoxBelow, 90, 22 };

    if (isOneOf (index, { PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE,
                          PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX }))
        return { Slider::LinearVertical, Slider::TextBoxAbove, 90, 22 };

    if (index == PLUGIN_PARAM_FLOAT_SYNC_ALIGNMENT_MS)
        return { Slider::LinearHorizontal, Slider::TextBoxRight, 90, 22 };

    return { Slider::LinearHorizontal, Slider::TextBoxLeft, 90, 22 };
}

LoudnessGuiComponents::LoudnessGuiComponents (juce::Component& parent)
    : LoudnessInterfaceObserver ("LoudnessGuiComponents"), PluginGuiParameterComponents (parent)
{
}

LoudnessGuiComponents::~LoudnessGuiComponents()
{
    if (engine != nullptr && listening)
        engine->removeListener (static_cast<PluginParamsListener*> (this));
}

void LoudnessGuiComponents::createSliders()
{
    // The velocity option is read once, so every slider created in this pass shares it. A later
    // change to the option does not reach sliders that already exist.
    const auto velocity = lockPluginUserOptions()->velocitySensitiveKnobs;

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        const auto look = sliderLookOf (i);
        // One slider is created per float index, from 0 up to PLUGIN_PARAM_FLOAT_COUNT - 1, so
        // sliders can be indexed directly by parameter index.
        createSlider (i, look.style, look.textBoxWidth, look.textBoxHeight, look.textBoxPosition, velocity);
    }

    // The loop walks the span from SOURCE_MIN_LUFS to DELTA_MAX but skips indexes between
    // TARGET_MAX_DBFS and LOUDNESS_MIN. Only the two inclusive sub-ranges are tagged.
    for (int i = PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS; i <= PLUGIN_PARAM_FLOAT_DELTA_MAX; ++i)
        if (i <= PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS || i >= PLUGIN_PARAM_FLOAT_LOUDNESS_MIN)
            sliders[(size_t) i]->getProperties().set ("textboxOnly", true);

    // Only the five listed threshold sliders get the minRelative property; all others keep none.
    for (const auto index : { PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS, PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS, PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD,
                              PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD, PLUGIN_PARAM_FLOAT_SIDECHAIN_THRESHOLD })
        sliders[(size_t) index]->getProperties().set ("minRelative", true);
}

void LoudnessGuiComponents::updateParameterAttachments (const PluginAudioParameterState& host, const PluginParams& params)
{
    // The deferred flags form one array: the floats first, then the ints, then the bools. For int
    // i = 2 the flag is at PLUGIN_PARAM_FLOAT_COUNT + 2; for bool i = 2 it is after all floats and
    // ints.
    const auto& deferred = params.getLatencyDeferredFlags();
    // A deferred float still shows the host value once and is then edited locally. A deferred int
    // or bool gets no attachment at all.
    floatMode = [&deferred] (int i) { return deferred[(size_t) i] ? ATTACHMENT_COPY_ONCE : ATTACHMENT_LIVE; };
    intMode = [&deferred] (int i) { return deferred[(size_t) (PLUGIN_PARAM_FLOAT_COUNT + i)] ? ATTACHMENT_NONE : ATTACHMENT_LIVE; };
    boolMode = [&deferred] (int i)
    { return deferred[(size_t) (PLUGIN_PARAM_FLOAT_COUNT + PLUGIN_PARAM_INT_COUNT + i)] ? ATTACHMENT_NONE : ATTACHMENT_LIVE; };

    // The three mode functions are assigned before delegating, so the base pass runs with these
    // modes rather than earlier ones.
    PluginGuiParameterComponents::updateParameterAttachments (host, params);
}

void LoudnessGuiComponents::applyWidgetStyle (juce::Component& component, int style)
{
    // Without a theme the component keeps its current look.
    if (theme == nullptr)
        return;
    auto& lookAndFeel = theme->getLookAndFeel (style);
    theme->applyLookAndFeel (&component, lookAndFeel, style, lookAndFeel.changeCounter);
}

//==============================================================================
void LoudnessGuiComponents::interfacesWillChange()
{
    // The flag prevents removing a listener that was never added, for example when the engine
    // arrived after interfacesChanged had already returned early.
    if (engine != nullptr && listening)
        engine->removeListener (static_cast<PluginParamsListener*> (this));
    listening = false;
}

void LoudnessGuiComponents::interfacesChanged()
{
    // With no engine nothing is registered and listening stays false, so a later
    // interfacesWillChange removes nothing.
    if (engine == nullptr)
        return;
    engine->addListener (static_cast<PluginParamsListener*> (this));
    listening = true;
}

void LoudnessGuiComponents::reportCaptureRegion (LoudnessEditorServices* editorServices, PluginTheme* themeToUse, const char* id,
                                                 juce::Component* widget, bool isSlider)
{
    // Only a LoudnessAudioProcessorEditor whose modes have capture set collects regions. Any other
    // services object, or a null widget or theme, reports nothing.
    auto* owner = dynamic_cast<LoudnessAudioProcessorEditor*> (editorServices);
    if (owner == nullptr || ! owner->getModes().capture || widget == nullptr || themeToUse == nullptr)
        return;

    // Geometry belongs to the message thread: a change on any other thread reports from there.
    const auto report = [id, isSlider, themeToUse] (LoudnessAudioProcessorEditor& target, juce::Component& component)
    {
        // If isSlider is true but the widget is not a Slider, the widget's plain bounds are
        // reported instead of a track area.
        auto* slider = isSlider ? dynamic_cast<Slider*> (&component) : nullptr;
        target.reportCaptureRegion (id, slider != nullptr ? sliderArea (*slider, *themeToUse) : component.getBounds().toFloat());
    };

    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        report (*owner, *widget);
        return;
    }

    // The safe pointers become null if the editor or widget is deleted before the message runs,
    // and the posted report is then dropped. The id pointer is captured as is.
    juce::MessageManager::callAsync ([report, target = juce::Component::SafePointer<juce::Component> (owner),
                                      component = juce::Component::SafePointer<juce::Component> (widget)]
    {
        if (auto* editorComponent = dynamic_cast<LoudnessAudioProcessorEditor*> (target.getComponent()); editorComponent != nullptr && component != nullptr)
            report (*editorComponent, *component);
    });
}

void LoudnessGuiComponents::floatParamChanged (int32_t index, float, float, uint8_t)
{
    // The index is range-checked before the sliders array is read; an out-of-range index from the
    // listener reports nothing.
    if (juce::isPositiveAndBelow (index, (int32_t) PLUGIN_PARAM_FLOAT_COUNT))
        reportCaptureRegion (editor, theme, pluginParamFloatId ((uint32_t) index), sliders[(size_t) index].get(), true);
}

void LoudnessGuiComponents::intParamChanged (int32_t index, int32_t, int32_t, uint8_t)
{
    if (juce::isPositiveAndBelow (index, (int32_t) PLUGIN_PARAM_INT_COUNT))
        reportCaptureRegion (editor, theme, pluginParamIntId ((uint32_t) index), comboBoxes[(size_t) index].get(), false);
}

void LoudnessGuiComponents::boolParamChanged (int32_t index, bool, bool, uint8_t)
{
    if (juce::isPositiveAndBelow (index, (int32_t) PLUGIN_PARAM_BOOL_COUNT))
        reportCaptureRegion (editor, theme, pluginParamBoolId ((uint32_t) index), toggles[(size_t) index].get(), false);
}

void LoudnessGuiComponents::allParamsChanged()
{
    // Only the lookaheadMsV2 slider is affected. With no engine or no slider yet created, nothing
    // happens.
    auto* slider = sliders[PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2].get();
    if (engine == nullptr || slider == nullptr)
        return;

    const auto value = (double) engine->getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2);
    // Alt-double-click resets the slider to the stored engine value rather than to the parameter
    // default.
    const auto setReturnValue = [value] (Slider& target) { target.setDoubleClickReturnValue (true, value, juce::ModifierKeys::altModifier); };

    // A preset load on a host thread tells every listener; the slider changes on the message
    // thread, in the refresh asked for here, which takes the value again (a message per load
    // would flood the queue of a host that loads programs without pause).
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        setReturnValue (*slider);
    else
        engine->notifyRefresh();
}
