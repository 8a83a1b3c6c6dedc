#include "editor/LoudnessGui.h"

#include "editor/LoudnessAudioProcessorEditor.h"
#include "gui/PluginTheme.h"
#include "processor/LoudnessAudioProcessor.h"
#include "util/PluginUtilities.h"

namespace
{
constexpr int captionHeight = 24;
constexpr float displayMargin = 12.0f;
} // namespace

LoudnessGui::LoudnessGui (LoudnessAudioProcessor& processor, LoudnessAudioProcessorEditor& owner)
    : LoudnessInterfaceObserver ("LoudnessGui"), audioProcessor (processor), editor (owner)
{
    setInterceptsMouseClicks (false, true);
}

LoudnessGui::~LoudnessGui()
{
    stopTimer();
}

void LoudnessGui::handleCommandMessage (int commandId)
{
    if (commandId == 1)
    {
        ++fullRefreshes;
        resized();
    }
    else
    {
        ++refreshes;
    }
    repaint();
}

void LoudnessGui::stateSlotsChanged (int32_t) { repaint(); }

void LoudnessGui::managerAttached (LoudnessInterfaceManager*)
{
    ++attachCount;
    startTimer (FRAME_INTERVAL_MS);
}

void LoudnessGui::managerDetached (LoudnessInterfaceManager*)
{
    stopTimer();
}

void LoudnessGui::timerCallback()
{
    editor.triggerRepaint();
}

void LoudnessGui::paint (juce::Graphics& g)
{
    if (theme == nullptr)
        return;

    g.setColour (theme->getColour (PluginTheme::COLOUR_OUTPUT));
    g.setFont (theme->getFont (13.0f));
    g.drawText (productNameAndVersion(), getLocalBounds().removeFromTop (captionHeight).reduced ((int) displayMargin, 0),
                juce::Justification::centredLeft, true);
}

void LoudnessGui::resized()
{
    auto area = getLocalBounds().toFloat();
    area.removeFromTop ((float) captionHeight);
    editor.setHudArea (area.reduced (displayMargin, 0.0f).withTrimmedBottom (displayMargin));
}
