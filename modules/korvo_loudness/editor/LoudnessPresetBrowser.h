#pragma once

#include "gui/PluginCatalogBrowser.h"

class Loudness;
class LoudnessPresetChooser;

/** The preset browser: every entry of the preset library by category, with search, previous
    and next preset and Full Reset buttons in the header and the two preset-load switches of the
    process-wide user options in the footer. Choosing an item does not apply it here: the preset
    is chosen in the editor GUI's preset combo box, which loads it as every other road does.

    The editor GUI keeps it as a hidden child covering its whole area, positions its panel, opens
    it (showBrowser), refreshes its items whenever it refills the preset combo box (refreshItems)
    and keeps its current item in step with the combo box (syncSelection). Message thread. */
class LoudnessPresetBrowser : public PluginCatalogBrowser
{
public:
    LoudnessPresetBrowser (LoudnessPresetChooser& chooser, Loudness& engine);
    ~LoudnessPresetBrowser() override;

    /** Reads the switches from the user options, then shows every preset with the selected one
        as current. */
    void showBrowser();
    /** One item per library preset, in library order; id = 1-based position. */
    std::vector<Item> buildItems() const;
    /** The preset combo box's selected id as text; empty when none is selected. */
    juce::String currentPresetId() const;
    /** The items follow the library (the preset combo box was refilled). */
    void refreshItems();
    /** The current item follows the preset combo box. */
    void syncSelection();
    /** Loads the preset of that item id when the combo box has an item of that id. */
    void loadPreset (const juce::String& id);
    /** Loads "Full Reset" (item id 1) when there is one, and closes. */
    void loadFullReset();

    /** An entry's "category", trimmed; when empty "User" for a user entry, else "Uncategorized". */
    static juce::String presetCategory (const juce::var& entry);
    /** An entry's "categoryOrder" as an integer (a number, or the leading digits of a text);
        100000 when it has none that can be read. */
    static int presetCategoryOrder (const juce::var& entry);
    /** The distinct non-blank texts of an entry's "tags" array, trimmed, joined by ", ". */
    static juce::String presetTags (const juce::var& entry);

    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getFullResetButton() noexcept { return fullResetButton; }
    juce::ToggleButton& getResetToggle() noexcept { return resetToggle; }
    juce::ToggleButton& getVisualsToggle() noexcept { return visualsToggle; }

    void resized() override;

private:
    void step (int delta);
    void readToggles();
    void returnFocus();

    LoudnessPresetChooser& chooser;
    Loudness& engine;
    // The icon font draws "<expand_more>" pointing up and "<expand_less>" pointing down (as the
    // preset manager's move buttons show): previous points up the list, next down.
    juce::TextButton previousButton { "<expand_more>" }, nextButton { "<expand_less>" }, fullResetButton { "<reset>" };
    juce::ToggleButton resetToggle { "Reset on preset load" }, visualsToggle { "Load preset visuals" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessPresetBrowser)
};
