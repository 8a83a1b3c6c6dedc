#pragma once

#include "editor/LoudnessPresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class LoudnessInterfaceManager;
class PluginTheme;

/** The window of a preset manager ("Preset Manager" or "Theme Manager"): resizable by its border
    from 800 x 480 up, always on top, with a close button only. It owns the manager, attaches it
    to the editor's interface manager (which hands it the engine and the theme) and shows it. */
class LoudnessPresetManagerHolder : public juce::DocumentWindow
{
public:
    LoudnessPresetManagerHolder (LoudnessInterfaceManager& interfaces, LoudnessPresetChooser& chooser,
                                 PluginTheme* theme, LoudnessPresetManager::Mode mode);
    ~LoudnessPresetManagerHolder() override;

    /** The owner's slot for this mode empties (deleting this window); called after the close
        button has hidden the window. */
    std::function<void()> onCloseRequested;

    void closeButtonPressed() override;

    LoudnessPresetManager& getManager() noexcept { return *manager; }

private:
    LoudnessPresetManager* manager = nullptr;
    juce::TooltipWindow tooltipWindow { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessPresetManagerHolder)
};
