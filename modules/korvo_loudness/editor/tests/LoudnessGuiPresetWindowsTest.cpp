/*
 * Tests the preset windows of the standard GUI: the browser overlay opened by the preset button,
 * and the preset and theme manager windows opened by the edit buttons. Each test drives the GUI
 * through button clicks or list-model callbacks and calls pump() between steps before checking
 * state. Loads from the browser's list, its Next button or a manager's Load are checked to reach
 * the preset combo box and the preset button's text. The last test destroys the editor with every
 * window open and checks that the desktop windows and the parameter listeners go with it.
 */
#include "LoudnessEditorFixture.h"
#include "editor/LoudnessPresetBrowser.h"
#include "editor/LoudnessPresetManagerHolder.h"

namespace
{
struct GuiPresetWindows : LoudnessEditorFixture
{
    // Dereferences unchecked, so every test assumes the GUI has already built this button.
    juce::Button& browserButton() { return *standard->getPresetBrowserButton(); }
    // The registry hands back the button the GUI made for that key.
    juce::Button& editButton (const char* row) { return *standard->createTextButton ("<edit>", row); }

    // Builds a one-click left-button event at the origin, with the target as both event component
    // and originator and no drag, so list-model callbacks can be called directly.
    juce::MouseEvent click (juce::Component& target)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &target, &target, now, {}, now, 1, false };
    }

    /** A parameter listener that must hear nothing once removed: it only counts. */
    struct CountingListener : PluginParamsListener
    {
        // Every float, int and bool change adds one, so the count equals the number of parameter
        // writes heard.
        void floatParamChanged (int32_t, float, float, uint8_t) override { ++calls; }
        void intParamChanged (int32_t, int32_t, int32_t, uint8_t) override { ++calls; }
        void boolParamChanged (int32_t, bool, bool, uint8_t) override { ++calls; }
        // Atomic and read with load() after the editor has been deleted.
        std::atomic<int> calls { 0 };
    };
};
} // namespace

TEST_F (GuiPresetWindows, ThePresetButtonOpensTheBrowserWhichLoadsThroughTheCombo)
{
    auto* browser = standard->getPresetBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_FALSE (browser->isVisible());

    // The browser starts hidden and opens as an overlay covering the whole GUI, with its panel at
    // the placed panel area.
    browserButton().triggerClick();
    pump();
    ASSERT_TRUE (browser->isVisible());
    EXPECT_EQ (browser->getBounds(), standard->getLocalBounds());
    EXPECT_EQ (browser->getPanelArea(), standard->getPresetBrowserPanel());
    // The panel hangs below the button, inside the GUI.
    EXPECT_GT (browser->getPanelArea().getY(), browserButton().getBottom());
    EXPECT_TRUE (standard->getLocalBounds().contains (browser->getPanelArea()));

    // Visible rows map list positions to indices in getItems(), so the expected item is read
    // through the same mapping the list uses for row 3.
    const auto rows = browser->getVisibleRows();
    ASSERT_GT (rows.size(), 3u);
    const auto chosen = browser->getItems()[(size_t) rows[3]];
    // Clicking a row loads that item and closes the browser.
    browser->getItemList().getModel()->listBoxItemClicked (3, click (browser->getItemList()));
    pump();
    EXPECT_FALSE (browser->isVisible());
    // The combo box id is the item's id string parsed as an int.
    EXPECT_EQ (standard->getPresetComboBox().getSelectedId(), chosen.id.getIntValue());
    EXPECT_EQ (browserButton().getButtonText(), chosen.title);

    // Next from the header loads without closing and follows the combo box.
    browserButton().triggerClick();
    pump();
    browser->getNextButton().triggerClick();
    pump();
    EXPECT_TRUE (browser->isVisible());
    // Next is expected to select the combo id one above the loaded one, and the browser's
    // selection follows it.
    EXPECT_EQ (standard->getPresetComboBox().getSelectedId(), chosen.id.getIntValue() + 1);
    EXPECT_EQ (browser->getSelectedItem()->id, juce::String (chosen.id.getIntValue() + 1));
}

TEST_F (GuiPresetWindows, TheOpenBrowserFollowsTheEditorSizeAndStaysInFront)
{
    auto* browser = standard->getPresetBrowser();
    browserButton().triggerClick();
    pump();
    ASSERT_TRUE (browser->isVisible());

    // One size larger and one smaller, so the overlay is checked both growing and shrinking.
    const struct { int width, height; } sizes[] = { { 1400, 900 }, { 700, 420 } };
    for (const auto& s : sizes)
    {
        // Labels any failure inside the loop with the size under test.
        SCOPED_TRACE (testing::Message() << s.width << " x " << s.height);
        editor->setSize (s.width, s.height);
        pump();
        EXPECT_EQ (browser->getBounds(), standard->getLocalBounds());
        EXPECT_EQ (browser->getPanelArea(),
                   LoudnessGuiStandard::placePresetBrowserPanel (standard->getLocalBounds(), browserButton().getBounds()));
        EXPECT_TRUE (browser->isVisible());
        // Only the tooltip window may lie above it.
        for (auto* child : standard->getChildren())
        {
            // A higher child index is painted in front in JUCE, so every child after the browser
            // must be a tooltip window.
            if (standard->getIndexOfChildComponent (child) > standard->getIndexOfChildComponent (browser))
            {
                EXPECT_NE (dynamic_cast<juce::TooltipWindow*> (child), nullptr) << child->getName();
            }
        }
    }
}

TEST_F (GuiPresetWindows, TheEditButtonsOpenOneManagerWindowPerMode)
{
    editButton ("preset").triggerClick();
    pump();
    // Slot 0 holds the preset manager and slot 1 the theme manager.
    auto* presets = standard->getPresetManagerWindow (0);
    ASSERT_NE (presets, nullptr);
    EXPECT_EQ (presets->getName(), "Preset Manager");
    EXPECT_TRUE (presets->isOnDesktop());
    EXPECT_TRUE (presets->isAlwaysOnTop());

    editButton ("theme").triggerClick();
    pump();
    ASSERT_NE (standard->getPresetManagerWindow (1), nullptr);
    EXPECT_EQ (standard->getPresetManagerWindow (1)->getName(), "Theme Manager");
    // Opening the theme window keeps the preset window in its slot as the same object.
    EXPECT_EQ (standard->getPresetManagerWindow (0), presets);

    // Up the list looks the same in both windows.
    auto* browser = standard->getPresetBrowser();
    EXPECT_EQ (browser->getPreviousButton().getButtonText(), presets->getManager().getButton ("moveUp")->getButtonText());
    EXPECT_EQ (browser->getNextButton().getButtonText(), presets->getManager().getButton ("moveDown")->getButtonText());

    // A save reaches the preset combo box and the open browser at once.
    browserButton().triggerClick();
    pump();
    const auto items = standard->getPresetBrowser()->getItems().size();
    // No pump follows, so the browser's list and the combo box must take the new entry during the
    // save itself, with the combo adding it as its last item.
    EXPECT_TRUE (presets->getManager().saveCurrentAs ("Mine"));
    EXPECT_EQ (standard->getPresetBrowser()->getItems().size(), items + 1);
    EXPECT_EQ (standard->getPresetComboBox().getItemText (standard->getPresetComboBox().getNumItems() - 1), "Mine");

    // The list's Load goes through the combo box too.
    auto& manager = presets->getManager();
    // The saved entry is expected as the manager's last row.
    manager.getEntryList()->selectRow (manager.getNumRows() - 1);
    manager.loadSelected();
    // The button text is read without a pump, so the load through the combo box updates it at
    // once.
    EXPECT_EQ (browserButton().getButtonText(), "Mine");

    // Closing one window empties only its own slot.
    presets->closeButtonPressed();
    pump();
    EXPECT_EQ (standard->getPresetManagerWindow (0), nullptr);
    EXPECT_NE (standard->getPresetManagerWindow (1), nullptr);
}

TEST_F (GuiPresetWindows, ClosingTheEditorTakesTheOpenWindowsAndTheirListenersAlong)
{
    // Counted beforehand because other components may already be on the desktop.
    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();
    editButton ("preset").triggerClick();
    editButton ("theme").triggerClick();
    browserButton().triggerClick();
    pump();
    ASSERT_NE (standard->getPresetManagerWindow (0), nullptr);
    ASSERT_NE (standard->getPresetManagerWindow (1), nullptr);
    // Only the two manager windows join the desktop; the browser is a child of the GUI.
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore + 2);

    // The preset manager listens to the parameters while it edits.
    auto& manager = standard->getPresetManagerWindow (0)->getManager();
    manager.getEntryList()->selectRow (0);
    // Editing is the state in which the manager listens to parameters.
    manager.startEdit();
    ASSERT_TRUE (manager.isEditing());

    // Registered before the editor goes, so its count proves the parameters still notify their
    // listeners afterwards.
    CountingListener survivor;
    engine().addListener (&survivor);
    editor.reset();
    // Cleared because it pointed into the deleted editor.
    standard = nullptr;
    pump();
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);

    // A listener left behind by a deleted window would be called here (AddressSanitizer reports it).
    engine().setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, -3.0f, 0);
    // Writes the opposite of the current value so the bool really changes and notifies.
    engine().setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, ! engine().getBool (PLUGIN_PARAM_BOOL_PREFER_DARK), 0);
    // One call per write; the listener is then removed before it leaves scope.
    EXPECT_EQ (survivor.calls.load(), 2);
    engine().removeListener (&survivor);

    // Opening again starts with a closed browser and no windows.
    openEditor();
    EXPECT_FALSE (standard->getPresetBrowser()->isVisible());
    EXPECT_EQ (standard->getPresetManagerWindow (0), nullptr);
    EXPECT_EQ (standard->getPresetManagerWindow (1), nullptr);
}
