/*
 * Stands in for the editor's preset chooser with its own preset and theme combo boxes and a preset
 * button, filled from the engine's preset and theme appliers. refillChoices rebuilds one list,
 * keeping the selection if its id still exists. choosePreset selects and loads a preset, and
 * reloadChoice applies the selected entry. The counters let a test see how often each call
 * happened.
 */
#pragma once

#include "editor/LoudnessPresetChooser.h"
#include "engine/Loudness.h"

/** Loads presets and themes the way the editor GUI does (combo item id = library position + 1,
    nameless entries leave their ids free, a marked choice loads the selected entry), on an
    engine of the test's own. */
class ScriptedPresetChooser : public LoudnessPresetChooser
{
public:
    explicit ScriptedPresetChooser (Loudness& engineToUse) : engine (engineToUse)
    {
        /* Both lists are filled at construction, presets first. */
        refillChoices (false);
        refillChoices (true);
    }

    juce::ComboBox* findPresetComboBox() override { return &presets; }
    juce::ComboBox* findColourSchemeComboBox() override { return &themes; }

    void choosePreset (int itemId) override
    {
        /* An id that is not in the list is ignored: nothing loads and the button text stays as it
           is. */
        if (presets.indexOfItemId (itemId) < 0)
            return;
        presets.setSelectedId (itemId, juce::dontSendNotification);
        reloadChoice (false);
        presetButton.setButtonText (presets.getText());
    }

    void reloadChoice (bool theme) override
    {
        ++reloads;
        if (theme)
        {
            const auto entries = engine.getThemeApplier().getEntries();
            /* With ids equal to position + 1, id 3 applies entries[2]. An id of 0 (nothing
               selected) or one past the list's end applies nothing. */
            if (const auto id = themes.getSelectedId(); id > 0 && id <= entries.size())
                engine.getThemeApplier().apply (true, entries[id - 1]);
            return;
        }
        const auto entries = engine.getPresetApplier().getEntries();
        if (const auto id = presets.getSelectedId(); id > 0 && id <= entries.size())
            engine.getPresetApplier().load (entries[id - 1]);
    }

    void refillChoices (bool theme) override
    {
        ++refills[theme ? 1 : 0];
        auto& combo = theme ? themes : presets;
        /* The selection is taken before clearing and restored only if that id exists again.
           Because ids follow list positions, a reordered list can leave a different entry selected
           under the same id. */
        const auto selected = combo.getSelectedId();
        combo.clear (juce::dontSendNotification);
        const auto entries = theme ? engine.getThemeApplier().getEntries() : engine.getPresetApplier().getEntries();
        for (int i = 0; i < entries.size(); ++i)
            if (const auto name = entries[i].getProperty ("name", {}).toString(); name.isNotEmpty())
                combo.addItem (name, i + 1);
        if (combo.indexOfItemId (selected) >= 0)
            combo.setSelectedId (selected, juce::dontSendNotification);
        /* The callback runs only after a preset refill, never after a theme refill. */
        if (! theme && onPresetsRefilled)
            onPresetsRefilled();
    }

    juce::Component* findPresetBrowserButton() override { return &presetButton; }

    Loudness& engine;
    juce::ComboBox presets, themes;
    juce::TextButton presetButton { "Presets ..." };
    std::function<void()> onPresetsRefilled;
    int reloads = 0;
    /* Index 0 counts preset refills and index 1 counts theme refills. */
    int refills[2] {};
};
