/*
 * Puts a preset or theme manager in a window of its own. When a theme is given, the constructor
 * first styles the window with look-and-feel style 1 and takes its background colour from it. It
 * then creates the manager, attaches it to the interface manager and hands it to the window as
 * owned content before sizing and showing the window. The close button only hides the window and
 * calls the owner's callback; destruction clears the content, which deletes the manager.
 */
#include "editor/LoudnessPresetManagerHolder.h"

#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"
#include "interfaces/LoudnessInterfaceManager.h"

#include <climits>

LoudnessPresetManagerHolder::LoudnessPresetManagerHolder (LoudnessInterfaceManager& interfaces, LoudnessPresetChooser& chooser,
                                                          PluginTheme* theme, LoudnessPresetManager::Mode mode)
    : juce::DocumentWindow (mode == LoudnessPresetManager::MODE_PRESETS ? "Preset Manager" : "Theme Manager",
                            juce::Colours::black, juce::DocumentWindow::closeButton)
{
    if (theme != nullptr)
    {
        auto& look = theme->getLookAndFeel (1);
        theme->applyLookAndFeel (this, look, 1, look.changeCounter);
        setBackgroundColour (look.findColour (juce::ResizableWindow::backgroundColourId));
    }

    // The raw pointer is kept before ownership passes to the window, so that getManager and the
    // attachment can reach the manager. The false passed to setContentOwned keeps the window from
    // following the content's size.
    auto owned = std::make_unique<LoudnessPresetManager> (mode, chooser);
    manager = owned.get();
    interfaces.attachObserver (manager);
    setContentOwned (owned.release(), false);

    setResizable (true, false);
    // Only a lower bound is set: INT_MAX lets the border drag the window as large as the user
    // likes.
    setResizeLimits (800, 480, INT_MAX, INT_MAX);
    centreWithSize (800, 480);
    setAlwaysOnTop (true);
    setVisible (true);
}

LoudnessPresetManagerHolder::~LoudnessPresetManagerHolder()
{
    // The manager detaches itself from the interface manager as it goes.
    clearContentComponent();
}

void LoudnessPresetManagerHolder::closeButtonPressed()
{
    // Closing while editing drops the edited copy; nothing is applied.
    setVisible (false);
    if (onCloseRequested)
        onCloseRequested();
}
