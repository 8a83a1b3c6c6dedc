/*
 * Drives a preset browser component against a processor's preset library and a scripted combo
 * chooser. It checks the items and categories the browser builds from raw JSON entries. It checks
 * how a row click, the previous and next buttons and the full-reset button load presets through
 * the chooser, and how its two toggles read and write the process-wide user options. The fixture
 * puts the browser in a 900x600 parent and hooks the chooser's refill to refreshItems, so each
 * setPresets call refills the combo and then rebuilds the browser. TearDown resets the options
 * because they outlive each test.
 */
#include "KorvoTestHome.h"
#include "ScriptedPresetChooser.h"
#include "editor/LoudnessPresetBrowser.h"
#include "engine/Loudness.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/PluginUserOptions.h"

#include <gtest/gtest.h>

namespace
{
// Parses one JSON object literal into a var, so the entries below stay readable as JSON text.
juce::var entry (const juce::String& json) { return juce::JSON::parse (json); }

/** A browser over a GUI-sized parent, kept in step with a scripted preset combo box. */
struct PresetBrowser : testing::Test
{
    PresetBrowser()
    {
        parent.setSize (900, 600);
        browser.setBounds (parent.getLocalBounds());
        parent.addChildComponent (browser);
        // Every chooser refill rebuilds the browser's items, which keeps the combo and the browser
        // in step.
        chooser.onPresetsRefilled = [this] { browser.refreshItems(); };
    }

    // User options are shared by the whole process, so a toggle flipped in one test would leak
    // into the next without this reset.
    void TearDown() override { *lockPluginUserOptions() = PluginUserOptions {}; }

    // The library is set first and the chooser refilled second, because the refill's hook rebuilds
    // the browser from the library; in the other order the browser would read stale entries.
    void setPresets (juce::Array<juce::var> entries)
    {
        engine().library.setPresets (entries);
        chooser.refillChoices (false);
    }

    Loudness& engine() { return processor->getLoudness(); }

    // Titles in on-screen order: each visible row indexes into getItems, so filtered-out items are
    // absent and a title's index is its list row, which clickRowOf relies on.
    juce::StringArray titles() const
    {
        juce::StringArray result;
        for (auto row : browser.getVisibleRows())
            result.add (browser.getItems()[(size_t) row].title);
        return result;
    }

    // Builds a synthetic single left-button click at the list's origin, with the list as both
    // event component and originator and a click count of one.
    juce::MouseEvent click()
    {
        const auto now = juce::Time::getCurrentTime();
        auto& list = browser.getItemList();
        return { juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &list, &list, now, {}, now, 1, false };
    }

    void clickRowOf (const juce::String& title)
    {
        const auto row = titles().indexOf (title);
        // An ASSERT in a void helper returns only from the helper; the streamed title names the
        // row that was not found.
        ASSERT_GE (row, 0) << title;
        // Calls the list model directly instead of posting a mouse event, so the load finishes
        // before the next line runs.
        browser.getItemList().getModel()->listBoxItemClicked (row, click());
    }

    KorvoTestHome home;
    std::unique_ptr<LoudnessAudioProcessor> processor = std::make_unique<LoudnessAudioProcessor> ("KorvoTestbench");
    ScriptedPresetChooser chooser { processor->getLoudness() };
    juce::Component parent;
    LoudnessPresetBrowser browser { chooser, processor->getLoudness() };
};
} // namespace

TEST_F (PresetBrowser, ItemsAndCategoriesFollowTheEntries)
{
    // Each entry exercises one normalisation. A user flag of true or 1 forces category User with
    // order -1000 but keeps its own category as subtitle. A missing name becomes "Preset N" from
    // its 1-based position. A categoryOrder string yields its leading number ("12abc" gives 12,
    // "-7" gives -7), while a non-number gives 100000. Tags are trimmed, empties dropped and exact
    // duplicates removed, so "A" survives beside "a".
    setPresets ({
        entry (R"({"name": "Full Reset", "category": "Basic", "categoryOrder": 0})"),
        entry (R"({"name": "Mine", "user": true})"),
        entry (R"({"name": "Tagged", "user": 1, "category": " Drums ", "tags": ["b", " a ", "", "b", "A"]})"),
        entry (R"({"category": "Texty", "categoryOrder": "12abc", "tags": "single string", "description": "  said  "})"),
        entry (R"({"name": "Odd", "categoryOrder": true})"),
        entry (R"({"name": "Minus", "category": "Neg", "categoryOrder": "-7"})"),
    });
    browser.showBrowser();

    const auto& items = browser.getItems();
    ASSERT_EQ (items.size(), 6u);
    const struct { const char* title; const char* subtitle; const char* category; const char* tags; int order; } expected[] = {
        { "Full Reset", "Basic", "Basic", "", 0 },
        { "Mine", "User", "User", "", -1000 },
        { "Tagged", "Drums", "User", "b, a, A", -1000 },
        { "Preset 4", "Texty", "Texty", "", 12 },
        { "Odd", "Uncategorized", "Uncategorized", "", 100000 },
        { "Minus", "Neg", "Neg", "", -7 },
    };
    for (size_t i = 0; i < items.size(); ++i)
    {
        SCOPED_TRACE (expected[i].title);
        // Ids are the 1-based entry positions as strings, nameless entries included.
        EXPECT_EQ (items[i].id, juce::String ((int) i + 1));
        EXPECT_EQ (items[i].title, expected[i].title);
        EXPECT_EQ (items[i].subtitle, expected[i].subtitle);
        EXPECT_EQ (items[i].category, expected[i].category);
        EXPECT_EQ (items[i].tags, expected[i].tags);
        EXPECT_EQ (items[i].order, expected[i].order);
    }
    EXPECT_EQ (items[3].description, "said");

    juce::StringArray categories;
    for (const auto& c : browser.getCategories())
        categories.add (c.name);
    // All comes first, then categories ascend by order: User -1000, Neg -7, Basic 0, Texty 12,
    // Uncategorized 100000.
    EXPECT_EQ (categories.joinIntoString ("|"), "All|User|Neg|Basic|Texty|Uncategorized");
    EXPECT_EQ (PluginCatalogBrowser::joinSubtitleAndTags (items[2]), "Drums  |  b, a, A");

    EXPECT_EQ (browser.getName(), "Presets");
    // The catalog's open and manage buttons are hidden in this browser.
    EXPECT_FALSE (browser.getOpenButton().isVisible());
    EXPECT_FALSE (browser.getManageButton().isVisible());
}

TEST_F (PresetBrowser, AClickLoadsThePresetOfThatIdAndCloses)
{
    // A nameless entry has no combo item: ids and combo positions differ after it.
    setPresets ({
        entry (R"({"name": "Full Reset"})"),
        entry (R"({"category": "X"})"),
        entry (R"({"name": "Second", "parametersFloat": {"sourceR": 0.25}})"),
        entry (R"({"name": "Last", "parametersFloat": {"sourceR": 0.75}})"),
    });
    browser.showBrowser();
    // From here on, chooser refills no longer rebuild the browser's items.
    chooser.onPresetsRefilled = nullptr;

    clickRowOf ("Last");
    EXPECT_FALSE (browser.isVisible());
    // Id 4 is the entry's 1-based position, even though the combo holds only three items because
    // the nameless entry has none.
    EXPECT_EQ (chooser.presets.getSelectedId(), 4);
    EXPECT_EQ (chooser.presetButton.getButtonText(), "Last");
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R), 0.75f);

    // The nameless entry is listed but loads nothing.
    browser.showBrowser();
    // After reopening, item 3, "Last", is marked as the current preset.
    EXPECT_TRUE (browser.getItems()[3].current);
    clickRowOf ("Preset 2");
    EXPECT_EQ (chooser.presets.getSelectedId(), 4);
    // Ids outside 1..4 load nothing, so the selection stays on 4.
    browser.loadPreset ("0");
    browser.loadPreset ("9");
    EXPECT_EQ (chooser.presets.getSelectedId(), 4);
}

TEST_F (PresetBrowser, PreviousAndNextStepThroughTheFilteredRowsWithoutClosing)
{
    browser.showBrowser();
    const auto all = titles();
    // The default library has at least 12 entries, enough for a search to narrow.
    ASSERT_GE (all.size(), 12);
    browser.getSearchEditor().setText ("live monitoring", true);
    // Runs the message loop briefly so the search editor's change has been applied before the rows
    // are read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const auto filtered = titles();
    ASSERT_GE (filtered.size(), 1);
    ASSERT_LT (filtered.size(), all.size());

    // Next from the last filtered row wraps to the first filtered row, and previous from there
    // wraps back to the last, while the browser stays open.
    browser.getItemList().selectRow (filtered.size() - 1);
    browser.getNextButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (browser.isVisible());
    EXPECT_EQ (chooser.presets.getText(), filtered[0]);
    EXPECT_EQ (browser.getSelectedItem()->title, filtered[0]);
    EXPECT_TRUE (browser.getSelectedItem()->current);

    browser.getPreviousButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (chooser.presets.getText(), filtered[filtered.size() - 1]);
}

TEST_F (PresetBrowser, FullResetLoadsTheFirstEntryAndAlwaysCloses)
{
    // Starting on id 3 makes the reset's move to id 1 observable.
    chooser.presets.setSelectedId (3, juce::dontSendNotification);
    browser.showBrowser();
    browser.getFullResetButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (browser.isVisible());
    EXPECT_EQ (chooser.presets.getSelectedId(), 1);

    // With an empty library only the All category remains and nothing is shown in details; next is
    // then a no-op, and full reset still closes the browser.
    setPresets ({});
    browser.showBrowser();
    EXPECT_EQ (browser.getCategories().size(), 1u);
    EXPECT_FALSE (browser.getDetailsItem().has_value());
    browser.getNextButton().triggerClick();
    browser.getFullResetButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (browser.isVisible());
    // The test expects exactly one chooser reload in total by this point.
    EXPECT_EQ (chooser.reloads, 1);
}

TEST_F (PresetBrowser, TheSwitchesAreTheProcessWideOptions)
{
    lockPluginUserOptions()->resetOnPresetLoad = false;
    lockPluginUserOptions()->loadPresetVisuals = true;
    browser.showBrowser();
    EXPECT_FALSE (browser.getResetToggle().getToggleState());
    EXPECT_TRUE (browser.getVisualsToggle().getToggleState());

    // Each click flips the option it mirrors in the shared user options.
    browser.getResetToggle().triggerClick();
    browser.getVisualsToggle().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (lockPluginUserOptions()->resetOnPresetLoad);
    EXPECT_FALSE (lockPluginUserOptions()->loadPresetVisuals);

    // The header buttons sit in the strip the catalog reserves; the switches in the footer.
    const auto strip = browser.getHeaderAccessoryArea();
    // The previous button fills the first 28 pixels of the header strip and full reset ends at the
    // strip's right edge; in the footer the toggles start 4 pixels in, 4 pixels apart.
    EXPECT_EQ (browser.getPreviousButton().getBounds(), strip.withWidth (28));
    EXPECT_EQ (browser.getFullResetButton().getRight(), strip.getRight());
    EXPECT_EQ (browser.getResetToggle().getX(), browser.getFooterArea().getX() + 4);
    EXPECT_EQ (browser.getVisualsToggle().getX(), browser.getResetToggle().getRight() + 4);
}

TEST_F (PresetBrowser, OpenItemsFollowTheLibrary)
{
    browser.showBrowser();
    const auto before = browser.getItems().size();
    // Appending one user entry to the current list adds one item and puts User first after All,
    // because user entries sort at order -1000.
    auto entries = engine().library.getPresetEntries();
    entries.add (entry (R"({"name": "New one", "user": true})"));
    setPresets (entries);
    EXPECT_EQ (browser.getItems().size(), before + 1);
    EXPECT_EQ (browser.getCategories()[1].name, "User");
}
