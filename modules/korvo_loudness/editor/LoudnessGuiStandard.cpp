#include "editor/LoudnessGuiStandard.h"

#include "editor/LoudnessAudioProcessorEditor.h"
#include "engine/Loudness.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"
#include "processor/LoudnessAudioProcessor.h"
#include "editor/LoudnessVisualizationComponent.h"

namespace
{
/** The page head above the display area (the main tab bar and its gap). */
constexpr int pageHeadHeight = 35;
constexpr int margin = 2;
constexpr int meterStripWidth = 20;
} // namespace

LoudnessGuiStandard::LoudnessGuiStandard (LoudnessAudioProcessor& owningProcessor)
    : LoudnessGuiComponentManager ("LoudnessGuiStandard"), audioProcessor (owningProcessor)
{
    darkModeSwitch.setName ("preferDark");
    darkModeSwitch.setButtonText (pluginParamBoolLabel (PLUGIN_PARAM_BOOL_PREFER_DARK));
    darkModeSwitch.setToggleState (owningProcessor.getLoudness().getPreferDark(), juce::dontSendNotification);
    darkModeSwitch.onClick = [this]
    {
        if (engine != nullptr)
            engine->setPreferDark (darkModeSwitch.getToggleState());
    };
    addAndMakeVisible (darkModeSwitch);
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
    if (owner == nullptr)
        return;

    visualization = std::make_unique<LoudnessVisualizationComponent> (owner);
    addAndMakeVisible (*visualization);
    if (theme != nullptr)
    {
        auto& lf = theme->getLookAndFeel (1);
        theme->applyLookAndFeel (visualization.get(), lf, 1, lf.changeCounter);
        theme->applyLookAndFeel (this, lf, 1, lf.changeCounter);
    }
    visualization->setBounds (getLocalBounds());
    visualization->resetHudRect();
    visualization->toBack();

    attached = true;
    updateLayout();
}

void LoudnessGuiStandard::managerDetached (LoudnessInterfaceManager*)
{
    attached = false;
    if (engine != nullptr)
        engine->removeListener (static_cast<PluginParamsListener*> (this));
    visualization.reset();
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
    // The axis and meter switches change the page's geometry: a refresh lays it out again.
    updateLayout();
    repaint();
}

void LoudnessGuiStandard::refreshWidgets()
{
    if (engine != nullptr)
        darkModeSwitch.setToggleState (engine->getPreferDark(), juce::dontSendNotification);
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

void LoudnessGuiStandard::resized()
{
    updateLayout();
}

void LoudnessGuiStandard::updateLayout()
{
    if (! attached || visualization == nullptr || engine == nullptr)
        return;

    refreshWidgets();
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

void LoudnessGuiStandard::floatParamChanged (int32_t index, float, float, uint8_t)
{
    // The two meter outputs change with every block and refresh nothing of their own.
    if (index != PLUGIN_PARAM_FLOAT_GAIN_REDUCTION && index != PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE)
        requestRefresh();
}

void LoudnessGuiStandard::intParamChanged (int32_t, int32_t, int32_t, uint8_t) { requestRefresh(); }
void LoudnessGuiStandard::boolParamChanged (int32_t, bool, bool, uint8_t) { requestRefresh(); }
