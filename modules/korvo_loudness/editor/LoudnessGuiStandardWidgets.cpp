// LoudnessGuiStandard: widgets from parameters, apply-on-demand settings, range-preset and scale
// combo boxes.

#include "editor/LoudnessGuiStandard.h"

#include "editor/LoudnessAudioProcessorEditor.h"
#include "engine/Loudness.h"
#include "engine/LoudnessRangePresets.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/PluginUserOptions.h"

#include <cmath>
#include <initializer_list>

namespace
{
// Per range-preset kind: the combo's component name and its placeholder text.
struct RangeComboText
{
    const char* name;
    const char* textWhenNothingSelected;
};

// Indexed by range-preset kind. createComboBoxes uses the second text both as placeholder and as
// tooltip.
constexpr RangeComboText rangeComboTexts[LoudnessGuiStandard::RANGE_PRESET_KINDS] = {
    { "Source range combo box", "Source ranges .." },
    { "Target range combo box", "Target ranges .." },
    { "Visual range combo box", "Visual ranges .." },
    { "Reference SPL combo box", "Reference SPL presets .." },
    { "Target SPL combo box", "Target SPL presets .." },
};

/** The bools whose change relayouts the GUI (besides those that enable other widgets). */
constexpr PluginParamBool layoutBools[] = {
    PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, PLUGIN_PARAM_BOOL_MINI_MODE, PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS,
    PLUGIN_PARAM_BOOL_SHOW_STATS, PLUGIN_PARAM_BOOL_SHOW_AXIS, PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS,
    PLUGIN_PARAM_BOOL_SHOW_PEAK_METER, PLUGIN_PARAM_BOOL_LEARN_SOURCE, PLUGIN_PARAM_BOOL_LEARN_TARGET,
    PLUGIN_PARAM_BOOL_HOST_BPM, PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, PLUGIN_PARAM_BOOL_CHANNEL_LINK,
    PLUGIN_PARAM_BOOL_CHANNEL_LINK_MOMENTARY, PLUGIN_PARAM_BOOL_CHANNEL_LINK_SHORT_TERM, PLUGIN_PARAM_BOOL_CHANNEL_LINK_RMS,
    PLUGIN_PARAM_BOOL_CHANNEL_LINK_TRUE_PEAK, PLUGIN_PARAM_BOOL_CHANNEL_LINK_PEAK, PLUGIN_PARAM_BOOL_CHANNEL_LINK_INTEGRATED,
    PLUGIN_PARAM_BOOL_THRESHOLD_LINK_MOMENTARY, PLUGIN_PARAM_BOOL_THRESHOLD_LINK_SHORT_TERM, PLUGIN_PARAM_BOOL_THRESHOLD_LINK_RMS,
    PLUGIN_PARAM_BOOL_THRESHOLD_LINK_TRUE_PEAK, PLUGIN_PARAM_BOOL_THRESHOLD_LINK_PEAK, PLUGIN_PARAM_BOOL_THRESHOLD_LINK_INTEGRATED,
    PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY, PLUGIN_PARAM_BOOL_ENABLE_SHORT_TERM, PLUGIN_PARAM_BOOL_ENABLE_RMS,
    PLUGIN_PARAM_BOOL_ENABLE_TRUE_PEAK, PLUGIN_PARAM_BOOL_ENABLE_PEAK, PLUGIN_PARAM_BOOL_ENABLE_INTEGRATED,
    PLUGIN_PARAM_BOOL_APPLY_GAIN, PLUGIN_PARAM_BOOL_THRESHOLD_LINK, PLUGIN_PARAM_BOOL_PLAY_CALIBRATION_SIGNAL,
    PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK, PLUGIN_PARAM_BOOL_SHOW_SPECTRUM_PEAK, PLUGIN_PARAM_BOOL_SHOW_COMPANION,
};

/** An EQ section: its switch and the widgets it enables. */
struct EqSection
{
    // The bool parameter that enables the section.
    PluginParamBool enabled;
    // Float parameters whose sliders follow the switch.
    std::initializer_list<PluginParamFloat> sliders;
    // Int parameter whose combo box follows the switch.
    PluginParamInt combo;
};

// updateBoolWidget re-evaluates every section from the engine's state whenever any one of these
// switches changes.
const EqSection eqSections[] = {
    { PLUGIN_PARAM_BOOL_EQ_UTIL_LP_ENABLED, { PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_FREQ, PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_Q }, PLUGIN_PARAM_INT_EQ_UTIL_LP_SLOPE },
    { PLUGIN_PARAM_BOOL_EQ_UTIL_HP_ENABLED, { PLUGIN_PARAM_FLOAT_EQ_UTIL_HP_FREQ, PLUGIN_PARAM_FLOAT_EQ_UTIL_HP_Q }, PLUGIN_PARAM_INT_EQ_UTIL_HP_SLOPE },
    { PLUGIN_PARAM_BOOL_EQ_BAND1_ENABLED, { PLUGIN_PARAM_FLOAT_EQ_BAND1_FREQ, PLUGIN_PARAM_FLOAT_EQ_BAND1_GAIN, PLUGIN_PARAM_FLOAT_EQ_BAND1_Q }, PLUGIN_PARAM_INT_EQ_BAND1_TYPE },
    { PLUGIN_PARAM_BOOL_EQ_BAND2_ENABLED, { PLUGIN_PARAM_FLOAT_EQ_BAND2_FREQ, PLUGIN_PARAM_FLOAT_EQ_BAND2_GAIN, PLUGIN_PARAM_FLOAT_EQ_BAND2_Q }, PLUGIN_PARAM_INT_EQ_BAND2_TYPE },
    { PLUGIN_PARAM_BOOL_EQ_BAND3_ENABLED, { PLUGIN_PARAM_FLOAT_EQ_BAND3_FREQ, PLUGIN_PARAM_FLOAT_EQ_BAND3_GAIN, PLUGIN_PARAM_FLOAT_EQ_BAND3_Q }, PLUGIN_PARAM_INT_EQ_BAND3_TYPE },
    { PLUGIN_PARAM_BOOL_EQ_BAND4_ENABLED, { PLUGIN_PARAM_FLOAT_EQ_BAND4_FREQ, PLUGIN_PARAM_FLOAT_EQ_BAND4_GAIN, PLUGIN_PARAM_FLOAT_EQ_BAND4_Q }, PLUGIN_PARAM_INT_EQ_BAND4_TYPE },
    { PLUGIN_PARAM_BOOL_EQ_BAND5_ENABLED, { PLUGIN_PARAM_FLOAT_EQ_BAND5_FREQ, PLUGIN_PARAM_FLOAT_EQ_BAND5_GAIN, PLUGIN_PARAM_FLOAT_EQ_BAND5_Q }, PLUGIN_PARAM_INT_EQ_BAND5_TYPE },
    { PLUGIN_PARAM_BOOL_EQ_BAND6_ENABLED, { PLUGIN_PARAM_FLOAT_EQ_BAND6_FREQ, PLUGIN_PARAM_FLOAT_EQ_BAND6_GAIN, PLUGIN_PARAM_FLOAT_EQ_BAND6_Q }, PLUGIN_PARAM_INT_EQ_BAND6_TYPE },
    { PLUGIN_PARAM_BOOL_EQ_BAND7_ENABLED, { PLUGIN_PARAM_FLOAT_EQ_BAND7_FREQ, PLUGIN_PARAM_FLOAT_EQ_BAND7_GAIN, PLUGIN_PARAM_FLOAT_EQ_BAND7_Q }, PLUGIN_PARAM_INT_EQ_BAND7_TYPE },
    { PLUGIN_PARAM_BOOL_EQ_BAND8_ENABLED, { PLUGIN_PARAM_FLOAT_EQ_BAND8_FREQ, PLUGIN_PARAM_FLOAT_EQ_BAND8_GAIN, PLUGIN_PARAM_FLOAT_EQ_BAND8_Q }, PLUGIN_PARAM_INT_EQ_BAND8_TYPE },
};

/** A colour-picker button: a swatch of the colour it edits, framed, brighter under the mouse. */
class ColourSwatchButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        // The 1.5-pixel inset keeps the 1-pixel border inside the bounds.
        const auto area = getLocalBounds().toFloat().reduced (1.5f);
        auto colour = findColour (juce::TextButton::buttonColourId);
        if (highlighted || down)
            colour = colour.brighter (down ? 0.3f : 0.15f);
        g.setColour (colour);
        g.fillRoundedRectangle (area, 3.0f);
        // The border is a contrasting tone, stronger while highlighted (alpha 0.9) than otherwise
        // (0.5).
        g.setColour (colour.contrasting (0.6f).withAlpha (highlighted ? 0.9f : 0.5f));
        g.drawRoundedRectangle (area, 3.0f, 1.0f);
    }
};

bool isEqSwitch (int index)
{
    // Linear scan of the ten sections' switches.
    for (const auto& section : eqSections)
        if (section.enabled == index)
            return true;
    return false;
}

bool relayoutsOnChange (int index)
{
    // Linear scan of layoutBools.
    for (const auto candidate : layoutBools)
        if (candidate == index)
            return true;
    return false;
}

/** Apply-on-demand values: equal, or within 0.001 of each other, count as the same. */
bool sameSetting (float widget, float stored)
{
    // The exact comparison comes first because equal infinities give a NaN difference, which fails
    // the tolerance test. For example, 0.3 and 0.3004 count as the same, while 0.3 and 0.302
    // differ.
    return widget == stored || std::abs (widget - stored) < 0.001f;
}
} // namespace

//==============================================================================
void LoudnessGuiStandard::updateFloatWidget (float, int index)
{
    // The passed value is ignored; the engine's current value is read instead.
    if (engine == nullptr || ! juce::isPositiveAndBelow (index, (int) PLUGIN_PARAM_FLOAT_COUNT))
        return;

    // The true-gain sliders keep the range and value their attachments give them.
    const auto trueGain = index >= PLUGIN_PARAM_FLOAT_TRUE_GAIN && index <= PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3;
    // Not every float parameter has a slider, so the pointer may be null.
    auto* slider = components.sliders[(size_t) index].get();

    if (slider != nullptr && ! trueGain)
    {
        // The host range is set before the value, since a slider clamps setValue to its current
        // range.
        if (auto* parameter = audioProcessor.getFloatParameter (index))
            PluginGuiParameterComponents::applyHostRange (*slider, parameter->getNormalisableRange());
        slider->setValue (engine->getFloat ((uint32_t) index), juce::dontSendNotification);
    }

    const auto value = engine->getFloat ((uint32_t) index);
    // The range widgets get the value for every index, the true-gain sliders included.
    ranges.floatParameterToSliders (value, index);

    // The colour parameters run from SOURCE_R to OUTPUT_B. A change to any of them rebuilds every
    // style's palette.
    if (index >= PLUGIN_PARAM_FLOAT_SOURCE_R && index <= PLUGIN_PARAM_FLOAT_OUTPUT_B)
    {
        if (theme != nullptr)
            for (int style = 0; style < PluginTheme::COLOUR_COUNT; ++style)
                theme->getLookAndFeel (style).updatePalette();
        // The widgets take the new palette at the next frame.
        if (editor != nullptr)
        {
            editor->requestRefreshAtNextFrame (true);
            editor->requestRefreshAtNextFrame (false);
        }
    }
}

void LoudnessGuiStandard::updateIntWidget (int index, int)
{
    // The passed value is ignored; the engine's value is read instead.
    if (engine == nullptr || ! juce::isPositiveAndBelow (index, (int) PLUGIN_PARAM_INT_COUNT))
        return;

    const auto value = engine->getInt ((uint32_t) index);
    ranges.loudnessTypeChanged (index, value);
    components.selectComboValue (index, value, juce::dontSendNotification);

    if (index == PLUGIN_PARAM_INT_RATE_MODE)
    {
        // Rate mode 0 enables the timed sliders and disables the rate sliders. Mode 1 enables
        // both, and mode 2 disables the timed sliders and unit combos and enables the rate
        // sliders.
        const auto timed = value != 2;
        const auto enable = [this] (std::initializer_list<PluginParamFloat> indexes, bool enabled)
        {
            for (const auto i : indexes)
                if (auto* slider = components.sliders[(size_t) i].get())
                    slider->setEnabled (enabled);
        };

        enable ({ PLUGIN_PARAM_FLOAT_ATTACK, PLUGIN_PARAM_FLOAT_ATTACK_MS, PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM, PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN,
                  PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, PLUGIN_PARAM_FLOAT_RELEASE, PLUGIN_PARAM_FLOAT_RELEASE_MS,
                  PLUGIN_PARAM_FLOAT_RELEASE_BEATS_NUM, PLUGIN_PARAM_FLOAT_RELEASE_BEATS_DEN, PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT,
                  PLUGIN_PARAM_FLOAT_ATTACK_HOLD, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_MS, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT,
                  PLUGIN_PARAM_FLOAT_RELEASE_HOLD, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_MS, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT },
                timed);
        enable ({ PLUGIN_PARAM_FLOAT_ATTACK_RATE, PLUGIN_PARAM_FLOAT_RELEASE_RATE }, value != 0);
        for (const auto combo : { PLUGIN_PARAM_INT_ATTACK_UNITS, PLUGIN_PARAM_INT_RELEASE_UNITS })
            components.comboBoxes[(size_t) combo]->setEnabled (timed);
    }

    // Every int change ends in a full refresh, whether or not it was the rate mode.
    requestFullRefresh();
}

void LoudnessGuiStandard::updateBoolWidget (int index, bool)
{
    if (engine == nullptr || ! juce::isPositiveAndBelow (index, (int) PLUGIN_PARAM_BOOL_COUNT))
        return;

    const auto value = engine->getBool ((uint32_t) index);
    // Sets the toggle without notification, so no click handler runs.
    components.toggles[(size_t) index]->setToggleState (value, juce::dontSendNotification);

    auto enableSlider = [this] (int i, bool enabled)
    {
        if (auto* slider = components.sliders[(size_t) i].get())
            slider->setEnabled (enabled);
    };

    if (index == PLUGIN_PARAM_BOOL_RANGE_AUTO)
    {
        // While auto range is on, the range widgets and every float slider from LOUDNESS_MIN to
        // SAMPLE_MAX are disabled. This relies on those float indexes being contiguous.
        for (const auto slider : { LoudnessGuiRanges::LOUDNESS, LoudnessGuiRanges::DELTA, LoudnessGuiRanges::SAMPLE })
            ranges.getSlider (slider)->setEnabled (! value);
        for (int i = PLUGIN_PARAM_FLOAT_LOUDNESS_MIN; i <= PLUGIN_PARAM_FLOAT_SAMPLE_MAX; ++i)
            enableSlider (i, ! value);
    }
    else if (index == PLUGIN_PARAM_BOOL_COMPENSATION_LEARN)
    {
        enableSlider (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, ! value);
    }
    else if (isEqSwitch (index))
    {
        // All sections are reset, not only the one whose switch changed.
        for (const auto& section : eqSections)
        {
            const auto enabled = engine->getBool ((uint32_t) section.enabled);
            for (const auto slider : section.sliders)
                enableSlider (slider, enabled);
            components.comboBoxes[(size_t) section.combo]->setEnabled (enabled);
        }
    }
    else if (! relayoutsOnChange (index))
    {
        // A bool that neither enables widgets nor changes the layout needs no refresh.
        return;
    }

    requestFullRefresh();
}

//==============================================================================
std::unique_ptr<juce::ComboBox> LoudnessGuiStandard::makeNamedComboBox (const juce::String& comboName, const juce::String& textWhenNothingSelected,
                                                                        const juce::String& tooltip)
{
    // The component is added as a visible child. The returned pointer owns it, while the parent
    // only holds it.
    auto combo = std::make_unique<juce::ComboBox> (comboName);
    combo->setScrollWheelEnabled (true);
    combo->setEditableText (false);
    combo->setJustificationType (juce::Justification::centredLeft);
    combo->setTextWhenNothingSelected (textWhenNothingSelected);
    combo->setTextWhenNoChoicesAvailable ("(no choices)");
    combo->setTooltip (tooltip);
    addAndMakeVisible (*combo);
    return combo;
}

void LoudnessGuiStandard::createComboBoxes()
{
    for (int kind = 0; kind < RANGE_PRESET_KINDS; ++kind)
    {
        const auto& texts = rangeComboTexts[kind];
        // The placeholder also serves as the tooltip until reloadGlobalPresetsComboboxes finds a
        // non-empty list.
        rangeComboBoxes[(size_t) kind] = makeNamedComboBox (texts.name, texts.textWhenNothingSelected, texts.textWhenNothingSelected);

        // Refilling never notifies, so this handler hears the user's choices only.
        rangeComboBoxes[(size_t) kind]->onChange = [this, kind]
        {
            // applyPendingRangeChoice applies the selected entry and then clears this flag.
            pendingRangeChoice[(size_t) kind] = true;
            refreshFromState();
        };
    }

    presetComboBox = makeNamedComboBox ("Preset combo box", "Presets ...", "Parameter presets");
    // The preset combo stays hidden, but its selection is what updatePresetBrowserButton and
    // applyPendingPresetChoice read.
    presetComboBox->setVisible (false);
    colourSchemeComboBox = makeNamedComboBox ("Color scheme combo box", "Color schemes ...", "Theme presets (changes color scheme only)");
    bitsPerPixelComboBox = makeNamedComboBox ("Bits per pixel combo box", "Default Quality", "Rendering bits per pixel, saved with user scope");
    // The fixed ids start at 1, and id 0 shows the "Default Quality" text.
    bitsPerPixelComboBox->addItem ("8-Bit Int", 1);
    bitsPerPixelComboBox->addItem ("16-Bit Float", 2);
    bitsPerPixelComboBox->addItem ("32-Bit Float", 3);

    scaleComboBox = makeNamedComboBox ("Scale factor combo box", "UI scale factor ...", "User interface scaling factor");
    axisScaleComboBox = makeNamedComboBox ("Scale factor axis combo box", "Axis scale factor ...", "Axis scaling factor");
}

void LoudnessGuiStandard::createSettingsButtons()
{
    applyButton = std::make_unique<juce::TextButton> ("Settings apply");
    applyButton->setButtonText ("Apply");
    applyButton->setTooltip ("Apply settings changes");
    discardButton = std::make_unique<juce::TextButton> ("Settings discard");
    discardButton->setButtonText ("Discard");
    discardButton->setTooltip ("Discard settings changes");

    // Drawn as the GUI's other buttons are.
    applyButton->getProperties().set ("themed", true);
    discardButton->getProperties().set ("themed", true);

    addAndMakeVisible (*applyButton);
    addAndMakeVisible (*discardButton);

    // The names and tips are matched to colourPickers by position.
    const char* const pickerNames[] = { "m_sourceColorPicker", "m_normalColorPicker", "m_targetColorPicker", "m_outputColorPicker" };
    const char* const pickerTips[] = { "Source color picker", "Normal color picker", "Target color picker", "Output color picker" };
    for (size_t i = 0; i < colourPickers.size(); ++i)
    {
        colourPickers[i] = std::make_unique<ColourSwatchButton> (pickerNames[i]);
        // The empty text leaves the swatch drawn by paintButton.
        colourPickers[i]->setButtonText ({});
        colourPickers[i]->setTooltip (pickerTips[i]);
        colourPickers[i]->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop
                                             | juce::Button::ConnectedOnBottom);
        addAndMakeVisible (*colourPickers[i]);
    }

    velocityToggle = std::make_unique<juce::ToggleButton> ("Velocity sensitive knobs");
    // The initial state is read under the user-options lock, without notification.
    velocityToggle->setToggleState (lockPluginUserOptions()->velocitySensitiveKnobs, juce::dontSendNotification);
    addAndMakeVisible (*velocityToggle);
}

juce::ComboBox* LoudnessGuiStandard::getRangeComboBox (int kind) noexcept
{
    // Returns null for a kind outside 0 to RANGE_PRESET_KINDS - 1.
    return juce::isPositiveAndBelow (kind, RANGE_PRESET_KINDS) ? rangeComboBoxes[(size_t) kind].get() : nullptr;
}

//==============================================================================
void LoudnessGuiStandard::setupScaleComboBoxes()
{
    // Each choice is saved first: the editor then tells what that save left to know.
    const auto reapplyScale = [this]
    {
        if (auto* target = dynamic_cast<LoudnessAudioProcessorEditor*> (editor))
        {
            // After the save, the editor re-reads the scale and size and reports any settings
            // notices.
            target->updateScaleAndSize (-1, -1);
            target->tellSettingsNotices();
        }
    };

    // A choice takes effect at once and is kept in the global settings.
    uiScaleBinding.bindComboBox (*scaleComboBox, "UI Scaling", PluginUiScale::getScaleText(), [this, reapplyScale]
    {
        if (engine != nullptr)
            engine->save();
        reapplyScale();
    });

    PluginUiScale::fillComboBox (*axisScaleComboBox, "Axis Scaling");
    axisScaleComboBox->onChange = [this, reapplyScale]
    {
        // The text of the chosen axis scale is stored in the user options under their lock.
        lockPluginUserOptions()->scaleFactorAxis = PluginUiScale::getComboScaleText (*axisScaleComboBox);
        if (engine != nullptr)
            engine->save();
        reapplyScale();
    };
    // The initial selection is set without notification, so opening the GUI neither saves nor
    // rescales.
    axisScaleComboBox->setSelectedId (PluginUiScale::getComboItemId (lockPluginUserOptions()->scaleFactorAxis), juce::dontSendNotification);
}

//==============================================================================
void LoudnessGuiStandard::installSettingsHandlers()
{
    if (engine == nullptr)
        return;

    // The deferred flags hold floats first, then ints, then bools. Int i sits at FLOAT_COUNT + i,
    // and bool i at FLOAT_COUNT + INT_COUNT + i.
    const auto& deferred = engine->getLatencyDeferredFlags();
    const auto dirty = [this] { updateSettingsDirtyState(); };

    // These handlers replace the widgets' own change handlers, so a deferred widget reaches the
    // engine only through applySettings.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (deferred[(size_t) i] && audioProcessor.hasFloatParameter (i) && components.sliders[(size_t) i] != nullptr)
            components.sliders[(size_t) i]->onValueChange = dirty;
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (deferred[(size_t) (PLUGIN_PARAM_FLOAT_COUNT + i)] && audioProcessor.hasIntParameter (i))
            components.comboBoxes[(size_t) i]->onChange = dirty;
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (deferred[(size_t) (PLUGIN_PARAM_FLOAT_COUNT + PLUGIN_PARAM_INT_COUNT + i)] && audioProcessor.hasBoolParameter (i))
            components.toggles[(size_t) i]->onClick = dirty;

    // Apply writes the pending widget values to the engine, and Discard resets the widgets to
    // them.
    applyButton->onClick = [this] { applySettings(); };
    discardButton->onClick = [this] { discardSettings(); };
}

void LoudnessGuiStandard::updateSettingsDirtyState()
{
    if (engine == nullptr)
        return;

    const auto& deferred = engine->getLatencyDeferredFlags();
    auto dirty = false;

    // The scans stop at the first widget that differs from the engine.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT && ! dirty; ++i)
        if (deferred[(size_t) i] && audioProcessor.hasFloatParameter (i))
            dirty = ! sameSetting ((float) components.sliders[(size_t) i]->getValue(), engine->getFloat ((uint32_t) i));
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT && ! dirty; ++i)
        if (deferred[(size_t) (PLUGIN_PARAM_FLOAT_COUNT + i)] && audioProcessor.hasIntParameter (i))
            dirty = components.selectedComboValue (i) != std::optional<int> (engine->getInt ((uint32_t) i));
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT && ! dirty; ++i)
        if (deferred[(size_t) (PLUGIN_PARAM_FLOAT_COUNT + PLUGIN_PARAM_INT_COUNT + i)] && audioProcessor.hasBoolParameter (i))
            dirty = components.toggles[(size_t) i]->getToggleState() != engine->getBool ((uint32_t) i);

    // Both buttons are switched together, and the discard button's state stands for both.
    if (dirty != discardButton->isEnabled())
    {
        discardButton->setEnabled (dirty);
        applyButton->setEnabled (dirty);
    }

    // The layout is updated on every call, changed or not.
    updateLayout();
}

void LoudnessGuiStandard::discardSettings()
{
    if (engine == nullptr)
        return;

    const auto& deferred = engine->getLatencyDeferredFlags();

    // Synchronous notifications: each widget's dirty handler runs as it changes.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (deferred[(size_t) i] && audioProcessor.hasFloatParameter (i))
            components.sliders[(size_t) i]->setValue (engine->getFloat ((uint32_t) i), juce::sendNotificationSync);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (deferred[(size_t) (PLUGIN_PARAM_FLOAT_COUNT + i)] && audioProcessor.hasIntParameter (i))
            components.selectComboValue (i, engine->getInt ((uint32_t) i), juce::sendNotificationSync);
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (deferred[(size_t) (PLUGIN_PARAM_FLOAT_COUNT + PLUGIN_PARAM_INT_COUNT + i)] && audioProcessor.hasBoolParameter (i))
            components.toggles[(size_t) i]->setToggleState (engine->getBool ((uint32_t) i), juce::sendNotificationSync);

    // The buttons are disabled explicitly, after the notifications have run.
    discardButton->setEnabled (false);
    applyButton->setEnabled (false);
}

void LoudnessGuiStandard::applySettings()
{
    if (engine == nullptr)
        return;

    // The audio file is unloaded and the optimization reset before any deferred value is written.
    audioProcessor.unloadAudioFile();
    engine->resetOptimization();

    const auto& deferred = engine->getLatencyDeferredFlags();
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (deferred[(size_t) i] && audioProcessor.hasFloatParameter (i))
            engine->setFloat ((uint32_t) i, (float) components.sliders[(size_t) i]->getValue(), 0);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (deferred[(size_t) (PLUGIN_PARAM_FLOAT_COUNT + i)] && audioProcessor.hasIntParameter (i))
            if (const auto value = components.selectedComboValue (i))
                engine->setInt ((uint32_t) i, *value, 0);
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (deferred[(size_t) (PLUGIN_PARAM_FLOAT_COUNT + PLUGIN_PARAM_INT_COUNT + i)] && audioProcessor.hasBoolParameter (i))
            engine->setBool ((uint32_t) i, components.toggles[(size_t) i]->getToggleState(), 0);

    discardButton->setEnabled (false);
    applyButton->setEnabled (false);
}

//==============================================================================
void LoudnessGuiStandard::reloadGlobalPresetsComboboxes()
{
    if (engine == nullptr)
        return;

    // Recording the generation lets followReloadedRangeLists run only after the lists change
    // again.
    rangeListGeneration = engine->rangePresetGeneration;

    for (int kind = 0; kind < RANGE_PRESET_KINDS; ++kind)
    {
        auto& combo = *rangeComboBoxes[(size_t) kind];
        combo.clear (juce::dontSendNotification);

        // Item ids are 1-based list positions, and unnamed entries leave their ids free.
        // applyPendingRangeChoice reads entry id - 1.
        const auto count = LoudnessRangePresets::readRangePresetList (*engine, kind);
        for (int position = 0; position < count; ++position)
        {
            const auto presetName = LoudnessRangePresets::getRangePresetEntry (*engine, kind, position)["name"];
            if (presetName.isString() && presetName.toString().isNotEmpty())
                combo.addItem (presetName.toString(), position + 1);
        }
        // An empty list keeps the placeholder tooltip.
        if (count > 0)
            combo.setTooltip (LoudnessRangePresets::comboTooltip (kind));

        // The selection follows the engine's current ranges, not the previous choice.
        lastShownRange[(size_t) kind] = LoudnessRangePresets::findMatchingRangePreset (*engine, kind);
        combo.setSelectedId (lastShownRange[(size_t) kind], juce::dontSendNotification);
    }
}

void LoudnessGuiStandard::followReloadedRangeLists()
{
    if (engine == nullptr || engine->rangePresetGeneration == rangeListGeneration)
        return;

    std::array<juce::String, RANGE_PRESET_KINDS> chosen;
    // Pending choices are remembered by name, since their ids are positions that may shift in the
    // new list.
    for (int kind = 0; kind < RANGE_PRESET_KINDS; ++kind)
        if (pendingRangeChoice[(size_t) kind])
            chosen[(size_t) kind] = rangeComboBoxes[(size_t) kind]->getText();

    reloadGlobalPresetsComboboxes();

    // A choice made in the old list applies the entry of that name in the new one, or nothing.
    for (int kind = 0; kind < RANGE_PRESET_KINDS; ++kind)
    {
        if (! pendingRangeChoice[(size_t) kind])
            continue;

        auto& combo = *rangeComboBoxes[(size_t) kind];
        auto id = 0;
        // The first item with the same name wins. For example, a choice of B in [A, B] becomes id
        // 1 in [B, C].
        for (int item = 0; item < combo.getNumItems() && id == 0; ++item)
            if (combo.getItemText (item) == chosen[(size_t) kind])
                id = combo.getItemId (item);

        combo.setSelectedId (id, juce::dontSendNotification);
        // A name missing from the new list drops the pending choice, so nothing is applied.
        pendingRangeChoice[(size_t) kind] = id != 0;
    }
}

void LoudnessGuiStandard::applyPendingRangeChoice (int kind)
{
    if (engine == nullptr || ! juce::isPositiveAndBelow (kind, RANGE_PRESET_KINDS))
        return;

    auto& combo = *rangeComboBoxes[(size_t) kind];
    auto& lastShown = lastShownRange[(size_t) kind];

    if (pendingRangeChoice[(size_t) kind])
    {
        const auto id = combo.getSelectedId();
        // Id 0 gives a void entry, which has no "manual" property.
        const auto entry = id > 0 ? LoudnessRangePresets::getRangePresetEntry (*engine, kind, id - 1) : juce::var();
        if (id > 0)
            LoudnessRangePresets::applyRangePreset (*engine, kind, entry);

        // A custom visual range is set with the range sliders: the page that holds them shows
        // at the next relayout.
        if (kind == LoudnessGlobals::RANGE_PRESETS_VISUAL && entry.hasProperty ("manual"))
            storedTabs[TABS_MAIN] = TAB_VISUALIZATION;
        // Choosing a source or target range turns off learning of that range.
        if (kind == LoudnessGlobals::RANGE_PRESETS_SOURCE)
            engine->setBool (PLUGIN_PARAM_BOOL_LEARN_SOURCE, false, 0);
        else if (kind == LoudnessGlobals::RANGE_PRESETS_TARGET)
            engine->setBool (PLUGIN_PARAM_BOOL_LEARN_TARGET, false, 0);

        // Recording the chosen id keeps the combo from following the settings until their match
        // changes.
        lastShown = id;
        pendingRangeChoice[(size_t) kind] = false;
        requestFullRefresh();
        return;
    }

    const auto matching = LoudnessRangePresets::findMatchingRangePreset (*engine, kind);
    // The selection follows the settings only when the matching preset differs from the one last
    // shown.
    if (matching != lastShown)
    {
        lastShown = matching;
        combo.setSelectedId (matching, juce::dontSendNotification);
    }
}
