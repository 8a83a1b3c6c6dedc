#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the preset browser and the preset manager need of the editor GUI that loads presets and
    themes. They never apply an entry themselves: they choose it here, and the GUI loads it the
    same way as from its own combo boxes, the arrow keys and the host's program list.

    Both combo boxes name library entries by item id = 1-based position in their list; an entry
    without a name leaves its id free. Message thread. */
class LoudnessPresetChooser
{
public:
    virtual ~LoudnessPresetChooser() = default;

    /** Null when the GUI has none. */
    virtual juce::ComboBox* findPresetComboBox() = 0;
    virtual juce::ComboBox* findColourSchemeComboBox() = 0;

    /** Selects the preset of that item id without notification, marks it as the pending choice,
        lets the GUI load it, and updates the preset button. Nothing for an id the combo lacks. */
    virtual void choosePreset (int itemId) = 0;
    /** Marks the selected preset (or theme) as the pending choice and lets the GUI load it again. */
    virtual void reloadChoice (bool theme) = 0;
    /** Refills the preset combo (and an open preset browser) or the colour-scheme combo from the
        library and selects the matching entry. */
    virtual void refillChoices (bool theme) = 0;
    /** Where the keyboard focus returns when the preset browser closes. */
    virtual juce::Component* findPresetBrowserButton() = 0;
};
