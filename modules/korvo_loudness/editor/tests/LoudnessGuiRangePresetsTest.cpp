/*
 * Tests the range preset combo boxes and the UI and axis scale combo boxes. RangePresetCombos
 * stores lists in the settings file through a separate LoudnessGlobals, as another instance would,
 * then has the engine reload them. Choosing an item writes the parameters of the entry it names.
 * After a refresh the combo shows whichever entry matches the current parameters, or the list's
 * manual entry when none does. UiScaleCombos checks that a chosen scale reaches the editor, the
 * desktop scale factor, the settings file and the user options.
 */
#include "LoudnessEditorFixture.h"

#include "meter/LoudnessTypes.h"
#include "library/LoudnessGlobals.h"

namespace
{
// These kinds select a combo box and also index the engine's manualRange flags.
constexpr int source = LoudnessGlobals::RANGE_PRESETS_SOURCE;
constexpr int visual = LoudnessGlobals::RANGE_PRESETS_VISUAL;

struct RangePresetCombos : LoudnessEditorFixture
{
    juce::ComboBox& combo (int kind) { return *standard->getRangeComboBox (kind); }

    /** The user picks an item. */
    void choose (int kind, int itemId)
    {
        // Sync notification runs the combo's change handler inside this call; pump then runs
        // whatever it queued.
        combo (kind).setSelectedId (itemId, juce::sendNotificationSync);
        pump();
    }

    /** Another instance writes a settings value to the file. */
    static void storeSetting (const char* key, const juce::String& value)
    {
        // Settings must be opened before settingsFile is used.
        LoudnessGlobals writer (nullptr);
        writer.openSettings();
        writer.settingsFile->setValue (key, value);
        // A failed ASSERT here returns only from this helper, and the calling test carries on.
        ASSERT_TRUE (writer.settingsFile->saveIfNeeded());
    }

    // Reads any float parameter by index, not only the loudness pair.
    float loudness (int index) { return engine().getFloat ((uint32_t) index); }
};

using UiScaleCombos = LoudnessEditorFixture;
} // namespace

TEST_F (RangePresetCombos, AChosenVisualEntrySetsTheRangeAndTheMatchingEntryIsShown)
{
    // The visual list has six built-in entries, while the source list is empty and its tooltip
    // shows the empty form.
    ASSERT_EQ (combo (visual).getNumItems(), 6);
    EXPECT_EQ (combo (visual).getTooltip(), "Visual range presets");
    EXPECT_EQ (combo (source).getNumItems(), 0);
    EXPECT_EQ (combo (source).getTooltip(), "Source ranges ..");

    // With auto range on, the auto entry is shown whatever the minimum.
    engine().setBool (PLUGIN_PARAM_BOOL_RANGE_AUTO, true, 0);
    engine().setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, -100.0f, 0);
    pump();
    EXPECT_EQ (combo (visual).getText(), "Auto Range (Per Panel)");

    // Item id 3 writes -90 to 20 and turns auto range off.
    choose (visual, 3);
    EXPECT_EQ (loudness (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN), -90.0f);
    EXPECT_EQ (loudness (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX), 20.0f);
    EXPECT_FALSE (engine().getBool (PLUGIN_PARAM_BOOL_RANGE_AUTO));

    // Bounds set elsewhere: the full range is found at the next refresh, a moved bound is custom.
    engine().setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, -160.0f, 0);
    engine().setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX, 40.0f, 0);
    pump();
    EXPECT_EQ (combo (visual).getText(), "Full Range (>= -160)");

    // A maximum of 30 matches no entry, so the manual entry is shown and the visual manual flag is
    // set.
    engine().setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX, 30.0f, 0);
    pump();
    EXPECT_EQ (combo (visual).getText(), "Custom Range ...");
    EXPECT_TRUE (engine().manualRange[visual]);
}

TEST_F (RangePresetCombos, UnderAPeakTypeAnEntryAppliesAndMatchesThePeakPair)
{
    // Broadcast has target -23 and range 10, so it spans -33 to -13.
    storeSetting ("source", R"({"source": [{"name": "Broadcast", "targetLUFS": -23, "rangeLUFS": 10}, {"name": "Mine", "manual": true}]})");
    engine().reload();
    // Under a peak type the entry writes the dBFS pair and leaves the LUFS pair as it was.
    engine().setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_WINDOW_PEAK, 0);
    engine().setBool (PLUGIN_PARAM_BOOL_LEARN_SOURCE, true, 0);
    pump();
    ASSERT_EQ (combo (source).getNumItems(), 2);
    EXPECT_EQ (combo (source).getTooltip(), "Source range presets");

    const auto lufsMin = loudness (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS);
    // Applying an entry also turns source learning off.
    choose (source, 1);
    EXPECT_EQ (loudness (PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS), -33.0f);
    EXPECT_EQ (loudness (PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS), -13.0f);
    EXPECT_EQ (loudness (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS), lufsMin);
    EXPECT_FALSE (engine().getBool (PLUGIN_PARAM_BOOL_LEARN_SOURCE));

    // Shown as chosen, and found again after any refresh.
    engine().notifyRefresh();
    pump();
    EXPECT_EQ (combo (source).getText(), "Broadcast");

    // The source list's manual entry leaves the visual combo alone.
    choose (source, 2);
    EXPECT_TRUE (engine().manualRange[source]);
    engine().notifyRefresh();
    pump();
    EXPECT_EQ (combo (source).getText(), "Mine");
    EXPECT_NE (combo (visual).getText(), "Custom Range ...");
}

TEST_F (RangePresetCombos, AnItemAppliesTheEntryItsTextNamesAfterTheListsWereReloaded)
{
    // Index 4 is item id 5 in the built-in list.
    ASSERT_EQ (combo (visual).getItemText (4), "Full Range (>= -160)");

    // Another instance stores a list in another order, and this one reads it back.
    storeSetting ("visual", R"json({"visual": [{"name": "Full Range (>= -160)"}, {"name": "Auto Range (Global)", "autoGlobal": true},
        {"name": "Deep Range (>= -120)", "targetLUFS": -50.0, "rangeLUFS": 70.0}, {"name": "Custom Range ...", "manual": true},
        {"name": "Tight", "targetLUFS": -20.0, "rangeLUFS": 5.0}]})json");
    engine().reload();

    // The combo still shows the old items; the user picks "Full Range" (old position 5).
    choose (visual, 5);
    EXPECT_EQ (loudness (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN), -160.0f);
    EXPECT_EQ (loudness (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX), 40.0f);
    ASSERT_EQ (combo (visual).getNumItems(), 5);
    EXPECT_EQ (combo (visual).getItemText (4), "Tight");
    EXPECT_EQ (combo (visual).getText(), "Full Range (>= -160)");

    // From now on the items are the new list's.
    choose (visual, 5);
    EXPECT_EQ (loudness (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN), -25.0f);
}

TEST_F (RangePresetCombos, AStoredListThatIsNoJsonLeavesItsComboEmptyWithoutADialog)
{
    editor.reset();
    // Both are rebuilt so the new processor reads the broken list while it is constructed.
    processor.reset();
    storeSetting ("visual", "{\"visual\": [ not json");
    processor = std::make_unique<LoudnessAudioProcessor> ("KorvoTestbench");
    openEditor();
    pump();

    EXPECT_EQ (combo (visual).getNumItems(), 0);
    EXPECT_EQ (combo (visual).getTooltip(), "Visual ranges ..");
    // A list that is not JSON opens no modal dialog and records no settings problem.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_TRUE (engine().getSettingsProblem().isEmpty());

    // Nothing to choose, nothing applied.
    const auto min = loudness (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN);
    // With nothing chosen, applying the pending choice writes nothing.
    standard->applyPendingRangeChoice (visual);
    EXPECT_EQ (loudness (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN), min);
}

TEST_F (UiScaleCombos, AChosenScaleIsStoredSavedAndApplied)
{
    auto& scale = standard->getScaleComboBox();
    ASSERT_EQ (scale.getNumItems(), 9);
    EXPECT_EQ (scale.getText(), "100% UI Scaling");

    // Item id 6 is the 120% entry.
    scale.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (PluginUiScale::getScaleText(), "120%");
    EXPECT_FLOAT_EQ (editor->getUiScale(), 1.2f);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.2f);

    // Saved: another instance reads it from the file.
    PluginUiScale::setScaleText ("100%");
    {
        LoudnessGlobals reader (nullptr);
        reader.openSettings();
        EXPECT_EQ (PluginUiScale::getScaleText(), "120%");
    }

    auto& axis = standard->getAxisScaleComboBox();
    EXPECT_EQ (axis.getText(), "100% Axis Scaling");
    // Item id 1 is the 70% axis entry, stored in the user options.
    axis.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (lockPluginUserOptions()->scaleFactorAxis, "70%");
}
