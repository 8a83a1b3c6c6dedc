#include "editor/LoudnessGui.h"

#include "editor/LoudnessAudioProcessorEditor.h"
#include "engine/Loudness.h"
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
    framesToSettle = SETTLE_FRAMES;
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
    framesToSettle = SETTLE_FRAMES;
    startTimer (FRAME_INTERVAL_MS);
}

void LoudnessGui::managerDetached (LoudnessInterfaceManager*)
{
    stopTimer();
}

void LoudnessGui::timerCallback()
{
    // A still picture needs no frames: they are asked for while the delta field moves and for
    // a while after a change, as the feedback settles. Whatever else changes the picture
    // repaints a component, which asks for a frame itself.
    const auto animating = engine != nullptr && (engine->getDeltaField() || engine->getVibeCheck());
    if (! animating && framesToSettle <= 0)
        return;
    framesToSettle = juce::jmax (0, framesToSettle - 1);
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
    framesToSettle = SETTLE_FRAMES;
    auto area = getLocalBounds().toFloat();
    area.removeFromTop ((float) captionHeight);
    editor.setHudArea (area.reduced (displayMargin, 0.0f).withTrimmedBottom (displayMargin));
}
