#include "editor/LoudnessGuiStandard.h"

#include "editor/LoudnessAudioProcessorEditor.h"
#include "engine/Loudness.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"
#include "processor/LoudnessAudioProcessor.h"
#include "visualization/LoudnessVisualizationComponent.h"

namespace
{
/** The page head above the display area (the main tab bar and its gap). */
constexpr int pageHeadHeight = 35;
constexpr int margin = 2;
constexpr int meterStripWidth = 20;
} // namespace

LoudnessGuiStandard::LoudnessGuiStandard (LoudnessAudioProcessor& processor)
    : LoudnessGuiComponentManager ("LoudnessGuiStandard"), components (*this), ranges (*this), audioProcessor (processor)
{
    components.createComboBoxes (processor, *this);
    components.createSliders();
    createComboBoxes();
    createSettingsButtons();
    setSize (800, 420);
}

LoudnessGuiStandard::~LoudnessGuiStandard()
{
    if (engine != nullptr)
        engine->removeListener (static_cast<PluginParamsListener*> (this));
    visualization.reset();
}

void LoudnessGuiStandard::interfacesWillChange()
{
    if (engine != nullptr)
        engine->removeListener (static_cast<PluginParamsListener*> (this));
}

void LoudnessGuiStandard::interfacesChanged()
{
    if (engine != nullptr)
        engine->addListener (static_cast<PluginParamsListener*> (this));
}

void LoudnessGuiStandard::managerAttached (LoudnessInterfaceManager* manager)
{
    auto* owner = dynamic_cast<LoudnessAudioProcessorEditor*> (manager);
    if (owner == nullptr || engine == nullptr)
        return;

    manager->attachObserver (&components);
    manager->attachObserver (&ranges);

    ranges.prepareSliders();
    attached = true;
    reloadGlobalPresetsComboboxes();
    setupScaleComboBoxes();

    // Every widget starts from the parameters.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        updateFloatWidget (engine->getFloat ((uint32_t) i), i);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        updateIntWidget (i, engine->getInt ((uint32_t) i));
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        updateBoolWidget (i, engine->getBool ((uint32_t) i));

    for (auto& combo : rangeComboBoxes)
        applyStyle (*combo, 1);
    applyStyle (*scaleComboBox, 1);
    applyStyle (*axisScaleComboBox, 1);
    applyStyle (*applyButton, 1);
    applyStyle (*discardButton, 1);
    ranges.applyStyles();

    components.updateParameterAttachments (audioProcessor, *engine);
    installSettingsHandlers();

    visualization = std::make_unique<LoudnessVisualizationComponent> (owner);
    addAndMakeVisible (*visualization);
    applyStyle (*visualization, 1);
    applyStyle (*this, 1);
    visualization->setBounds (getLocalBounds());
    visualization->resetHudRect();
    visualization->toBack();

    updateLayout();
    refreshFromState();
    updateSettingsDirtyState();
    applyButton->setEnabled (false);
    discardButton->setEnabled (false);
}

void LoudnessGuiStandard::managerDetached (LoudnessInterfaceManager* manager)
{
    attached = false;
    if (manager != nullptr)
    {
        manager->detachObserver (&components);
        manager->detachObserver (&ranges);
    }
    if (engine != nullptr)
        engine->removeListener (static_cast<PluginParamsListener*> (this));
    visualization.reset();
}

void LoudnessGuiStandard::applyStyle (juce::Component& component, int style)
{
    if (theme == nullptr)
        return;
    auto& lookAndFeel = theme->getLookAndFeel (style);
    theme->applyLookAndFeel (&component, lookAndFeel, style, lookAndFeel.changeCounter);
}

juce::Button& LoudnessGuiStandard::getDarkModeSwitch() noexcept
{
    return *components.toggles[PLUGIN_PARAM_BOOL_PREFER_DARK];
}

void LoudnessGuiStandard::handleCommandMessage (int commandId)
{
    if (commandId == 0)
        refreshFromState();
    else if (commandId == 1)
        updateLayout();
}

void LoudnessGuiStandard::refreshFromState()
{
    if (! attached || engine == nullptr)
        return;

    // The values are read now, not taken from the notifications: a parameter changed twice
    // since the last refresh is brought up to date once, with its latest value.
    pendingFloats.take ([this] (int i) { updateFloatWidget (engine->getFloat ((uint32_t) i), i); });
    pendingInts.take ([this] (int i) { updateIntWidget (i, engine->getInt ((uint32_t) i)); });
    pendingBools.take ([this] (int i) { updateBoolWidget (i, engine->getBool ((uint32_t) i)); });

    followReloadedRangeLists();
    for (int kind = 0; kind < RANGE_PRESET_KINDS; ++kind)
        applyPendingRangeChoice (kind);

    repaint();
}

void LoudnessGuiStandard::setExpanded (bool shouldExpand)
{
    if (expanded == shouldExpand)
        return;
    expanded = shouldExpand;
    updateLayout();
    if (auto* parent = getParentComponent())
        parent->resized();
}

bool LoudnessGuiStandard::selectCapturePage (int, int, int)
{
    return false;
}

bool LoudnessGuiStandard::showPresetBrowserForCapture()
{
    return false;
}

void LoudnessGuiStandard::resized()
{
    updateLayout();
}

void LoudnessGuiStandard::updateLayout()
{
    if (! attached || visualization == nullptr || engine == nullptr)
        return;

    refreshFromState();
    visualization->setBounds (getLocalBounds());
    visualization->setVisible (true);

    // The display area: under the page head, inside the (undrawn) "Visualization" group.
    auto group = getLocalBounds().toFloat();
    if (! expanded)
        group.removeFromTop ((float) pageHeadHeight);
    group = group.reduced ((float) margin);
    juce::Rectangle<float> area (group.getX() + 12.0f, group.getY() + 25.0f, std::max (0.0f, group.getWidth() - 24.0f),
                                 std::max (0.0f, group.getHeight() - 30.0f));

    auto& meter = visualization->meter;
    if (engine->getShowPeakMeter())
    {
        const auto strip = std::min (area.getWidth(), (float) meterStripWidth);
        meter.setBounds (juce::Rectangle<float> (area.getRight() - strip, area.getY() - 2.0f, strip, area.getHeight() + 3.0f)
                             .getSmallestIntegerContainer());
        meter.setVisible (true);
        area.setWidth (area.getWidth() - strip);
    }
    else
    {
        meter.setVisible (false);
    }

    // An unchanged area keeps the visualization's cached axes.
    if (area != visualization->getHudRect())
        visualization->setHudRect (area.getX(), area.getY(), area.getWidth(), area.getHeight());
}

//==============================================================================
void LoudnessGuiStandard::requestRefresh()
{
    if (engine != nullptr)
        engine->notifyRefresh();
}

void LoudnessGuiStandard::requestFullRefresh()
{
    if (engine != nullptr)
        engine->notifyFullRefresh();
}

void LoudnessGuiStandard::floatParamChanged (int32_t index, float, float, uint8_t)
{
    if (! juce::isPositiveAndBelow (index, (int32_t) PLUGIN_PARAM_FLOAT_COUNT))
        return;

    // A latency parameter changed by the host, the engine or Apply: pending local edits of the
    // apply-on-demand widgets give way to the stored values.
    if (engine != nullptr && engine->getLatencyFlags()[(size_t) index])
        discardButton->triggerClick();

    pendingFloats.set ((size_t) index);

    // The two meter outputs change with every block and refresh nothing of their own.
    if (index != PLUGIN_PARAM_FLOAT_GAIN_REDUCTION && index != PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE)
        requestRefresh();
}

void LoudnessGuiStandard::intParamChanged (int32_t index, int32_t, int32_t, uint8_t)
{
    if (! juce::isPositiveAndBelow (index, (int32_t) PLUGIN_PARAM_INT_COUNT))
        return;
    pendingInts.set ((size_t) index);
    requestRefresh();
}

void LoudnessGuiStandard::boolParamChanged (int32_t index, bool, bool, uint8_t)
{
    if (! juce::isPositiveAndBelow (index, (int32_t) PLUGIN_PARAM_BOOL_COUNT))
        return;
    pendingBools.set ((size_t) index);
    requestRefresh();
}
