/*
 * Tests for the standard editor page, driven through LoudnessEditorFixture: they change engine
 * parameters or synthesize input, call pump so the editor's refresh has run, and check the refresh
 * counts, the preset combo and browser button, the colour picker call-out, the popup menus, mini
 * mode, the expanded visualization and the tab bars. StandardGui adds helpers that build wheel,
 * key and double-click events and hand them straight to the page's handlers, plus helpers that
 * walk the top level of a popup menu. StalledLoad parks a program load on a host thread, so a test
 * can show that the editor's refresh does not wait for it.
 */
#include "LoudnessEditorFixture.h"

#include "KorvoTestGL.h"

#include "gui/PluginTheme.h"
#include "editor/LoudnessPresetBrowser.h"
#include "editor/LoudnessVisualizationComponent.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
// Fixture with shortcuts to the GUI, the preset combo and the browser button, and with input
// helpers that call the page's handlers directly instead of going through the desktop's event
// dispatch.
struct StandardGui : LoudnessEditorFixture
{
    LoudnessGui& gui() { return *editor->getGui(); }
    juce::ComboBox& presets() { return standard->getPresetComboBox(); }
    juce::Button& browserButton() { return *standard->getPresetBrowserButton(); }

    // Builds a wheel event whose component is the browser button, with zero positions and no
    // clicks, and sets only deltaY. In the tests a positive deltaY steps up (toward the last item
    // when nothing is selected) and a negative one steps down.
    void wheel (float deltaY)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      &browserButton(), &browserButton(), now, {}, now, 0, false);
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        standard->mouseWheelMove (event, details);
    }

    // Returns whether the page consumed the key. The default origin is the browser button, because
    // the same key from another component, such as the apply button, is left alone.
    bool key (int code, juce::ModifierKeys modifiers = {}, juce::Component* on = nullptr)
    {
        return standard->keyPressed (juce::KeyPress (code, modifiers, 0), on != nullptr ? on : &browserButton());
    }

    // The visualization is both event and originator component, so position is in its local
    // coordinates; the mouse-down position equals the position and the click count is passed
    // through.
    juce::MouseEvent mouseOnVisualization (juce::Point<float> position, juce::ModifierKeys modifiers, int clicks)
    {
        auto* visualization = standard->getVisualization();
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, modifiers, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 visualization, visualization, now, position, now, clicks, false };
    }

    /** Menu items by text (submenus by their title), with their ticks, enablement and actions. */
    static const juce::PopupMenu::Item* find (const juce::PopupMenu& menu, const juce::String& text)
    {
        // Iterates the top level only, so a submenu is found by its title and its items through
        // subMenu. The first match wins, nullptr means no match, and the pointer lives only as
        // long as the menu.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text)
                return &it.getItem();
        return nullptr;
    }

    // Separators become "-", so the joined strings in the tests also check where the separators
    // fall.
    static juce::StringArray texts (const juce::PopupMenu& menu)
    {
        juce::StringArray result;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            result.add (it.getItem().isSeparator ? "-" : it.getItem().text);
        return result;
    }
};
} // namespace

// Settles the refreshes left over from construction, so the counts below start from a quiet
// editor.
TEST_F (StandardGui, ChangesBeforeTheMessageLoopCoalesceIntoOneRefreshWithTheLatestValue)
{
    pump (60);
    // Plain and full refreshes are summed below, because either kind counts as the one refresh.
    const auto plain = gui().getRefreshCount (false), full = gui().getRefreshCount (true);

    // The thread is joined before pumping, so both changes arrive before the message loop runs and
    // must merge into one refresh that shows 9, not 5.
    std::thread ([this]
    {
        engine().setFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE, 5.0f, 0);
        engine().setFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE, 9.0f, 0);
    }).join();
    pump (60);
    EXPECT_EQ (gui().getRefreshCount (false) - plain + gui().getRefreshCount (true) - full, 1);
    EXPECT_EQ (components().sliders[PLUGIN_PARAM_FLOAT_BUCKET_SIZE]->getValue(), 9.0);

    // The meter output alone asks for nothing; its slider follows with the next refresh.
    const auto afterwards = gui().getRefreshCount (false) + gui().getRefreshCount (true);
    // Gain reduction is a meter output: changing it neither counts a refresh nor leaves one
    // pending.
    std::thread ([this] { engine().setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, -3.0f, 0); }).join();
    pump (60);
    EXPECT_EQ (gui().getRefreshCount (false) + gui().getRefreshCount (true), afterwards);
    EXPECT_FALSE (editor->isRefreshPending());
}

namespace
{
/** Stops the first parameter change made on the host thread (inside a program load, which holds
    the preset applier meanwhile) until let go, or until a time-out that the test reports: what
    waits for that load waits for the time-out. */
struct StalledLoad : PluginParamsListener
{
    // Every listener callback leads to stall, so the load is caught on whichever parameter type it
    // changes first.
    void floatParamChanged (int32_t, float, float, uint8_t) override { stall(); }
    void intParamChanged (int32_t, int32_t, int32_t, uint8_t) override { stall(); }
    void boolParamChanged (int32_t, bool, bool, uint8_t) override { stall(); }

    // Only the thread whose id is stored in host stalls, and exchange lets only the first call
    // stall; later calls and other threads return at once.
    void stall()
    {
        if (std::this_thread::get_id() != host.load() || stalled.exchange (true))
            return;
        std::unique_lock lock (mutex);
        // wait_for with a predicate returns false when the time runs out with release still false,
        // and timedOut records that. The time-out is scaled by korvoTestTimeScale.
        timedOut = ! released.wait_for (lock, std::chrono::seconds (20 * korvoTestTimeScale()), [this] { return release; });
    }

    // release is set under the mutex before notifying, so the waiter cannot check the predicate
    // and then miss the wake-up.
    void letGo()
    {
        {
            const std::lock_guard lock (mutex);
            release = true;
        }
        released.notify_all();
    }

    // A default-constructed id matches no running thread, so nothing stalls until the host thread
    // stores its own id.
    std::atomic<std::thread::id> host { std::thread::id() };
    std::atomic<bool> stalled { false };
    std::mutex mutex;
    std::condition_variable released;
    // Both flags are guarded by mutex; the test reads timedOut only after joining the host thread.
    bool release = false, timedOut = false;
};
} // namespace

// A host thread loading a program holds the preset applier; the editor's refresh, which shows
// the program that matches, goes on without waiting for the load (it catches up when it ends).
TEST_F (StandardGui, TheEditorNeverWaitsForAProgramLoadOnAHostThread)
{
    pump (60);
    engine().setFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE, 5.0f, 0);   // for the reset to bring back
    pump (60);

    StalledLoad load;
    engine().addListener (static_cast<PluginParamsListener*> (&load));
    std::thread host ([this, &load]
    {
        load.host = std::this_thread::get_id();
        // Program 6 appears in the combo as id 7, as the check at the end of the test expects.
        processor->setCurrentProgram (6);
    });
    // Waits until the host thread is parked inside the load, holding the preset applier.
    ASSERT_TRUE (korvoWaitFor ([&load] { return load.stalled.load(); }));

    const auto refreshes = gui().getRefreshCount (false) + gui().getRefreshCount (true);
    // Runs a full refresh on this thread while the load is parked. A rising count shows that it
    // finished; had it waited for the applier, it would have sat until the time-out.
    gui().handleCommandMessage (LoudnessEditorServices::EDITOR_COMMAND_FULL_REFRESH);
    EXPECT_GT (gui().getRefreshCount (false) + gui().getRefreshCount (true), refreshes);

    // Release first, then join, and remove the listener only once the host thread can no longer
    // call it.
    load.letGo();
    host.join();
    engine().removeListener (static_cast<PluginParamsListener*> (&load));
    // A time-out means the load stayed parked for the whole wait, which happens only if something
    // held up the release.
    EXPECT_FALSE (load.timedOut) << "the editor waited for the load";

    // Once the load has ended the editor shows its program.
    EXPECT_TRUE (korvoWaitFor ([this] { return presets().getSelectedId() == 7; }));
}

// Each row starts from a selected id (0 is no selection), applies one input and expects an id. The
// wheel picks the first or last item from no selection, the keys wrap at both ends, and Ctrl+Up or
// Up from another component is not consumed and changes nothing.
TEST_F (StandardGui, PresetsStepWithWheelAndKeysAndWrapAround)
{
    const auto count = presets().getNumItems();
    ASSERT_GE (count, 2);
    const auto first = presets().getItemId (0), last = presets().getItemId (count - 1);

    const struct { const char* what; int selectedBefore; std::function<void()> act; int expected; } steps[] = {
        { "wheel down from none", 0, [this] { wheel (-1.0f); }, first },
        { "wheel up from none", 0, [this] { wheel (1.0f); }, last },
        { "Down from the last", last, [this] { EXPECT_TRUE (key (juce::KeyPress::downKey)); }, first },
        { "Up from the first", first, [this] { EXPECT_TRUE (key (juce::KeyPress::upKey)); }, last },
        { "Ctrl+Up", first, [this] { EXPECT_FALSE (key (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier)); }, first },
        { "Up on another component", first, [this] { EXPECT_FALSE (key (juce::KeyPress::upKey, {}, &standard->getApplyButton())); }, first },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        // dontSendNotification sets the starting selection without applying a preset.
        presets().setSelectedId (step.selectedBefore, juce::dontSendNotification);
        step.act();
        EXPECT_EQ (presets().getSelectedId(), step.expected);
    }

    // The chosen preset is applied and named on the browser button.
    EXPECT_TRUE (key (juce::KeyPress::downKey));
    pump();
    EXPECT_EQ (browserButton().getButtonText(), presets().getText());
    EXPECT_EQ (browserButton().getTooltip(), "Open preset browser: " + presets().getText());
    // With no selection the button falls back to "Custom Settings".
    presets().setSelectedId (0, juce::dontSendNotification);
    standard->updatePresetBrowserButton();
    EXPECT_EQ (browserButton().getButtonText(), "Custom Settings");
}

TEST_F (StandardGui, SteppingReachesEveryFactoryPresetBothWays)
{
    // "Full Reset" (item 1) brings the defaults, which item 2 matches, so the combo shows item 2
    // after it; a step must still go on from the item stepped to.
    const auto count = presets().getNumItems();
    ASSERT_GE (count, 3);
    std::vector<int> everyId;
    for (int i = 0; i < count; ++i)
        everyId.push_back (presets().getItemId (i));

    // Each walk takes count steps from its start and should come back to it. Up starts at index 1,
    // so its first step lands on index 0 (the reset) and its second must go to the last index, not
    // back to 0 from the index 1 the combo then shows. Wheel down starts at the last index, so its
    // first step lands on index 0 and its next must reach index 1.
    const struct { const char* what; int start; std::function<void()> step; bool up; } walks[] = {
        { "Up", everyId[1], [this] { EXPECT_TRUE (key (juce::KeyPress::upKey)); }, true },
        { "wheel up", everyId[1], [this] { wheel (1.0f); }, true },
        { "Down", everyId[0], [this] { EXPECT_TRUE (key (juce::KeyPress::downKey)); }, false },
        { "wheel down", everyId.back(), [this] { wheel (-1.0f); }, false },
    };
    for (const auto& walk : walks)
    {
        SCOPED_TRACE (walk.what);
        // Selecting the start and pumping lets its refresh settle before the walk begins.
        standard->selectPreset (walk.start);
        pump (60);
        std::vector<int> visited, expected;
        auto at = (int) (std::find (everyId.begin(), everyId.end(), walk.start) - everyId.begin());
        for (int i = 0; i < count; ++i)
        {
            // Adding count - 1 steps one back modulo count. With 5 items, going up from index 0
            // gives (0 + 4) % 5 = 4, the last; going down from 4 gives (4 + 1) % 5 = 0.
            at = (at + (walk.up ? count - 1 : 1)) % count;
            expected.push_back (everyId[(size_t) at]);
            walk.step();
            // Read before pumping, so this is the id stepped to, not the matching preset the
            // refresh shows afterwards.
            visited.push_back (presets().getSelectedId());
            pump (60);   // the refresh that shows the preset matching the loaded settings
        }
        EXPECT_EQ (visited, expected);
    }
}

TEST_F (StandardGui, StepsSkipFreeIdsAndAnEmptyListDoesNothing)
{
    // Entries without a name leave their ids free.
    auto& combo = presets();
    // Ids 2, 5 and 7 leave 3, 4 and 6 unused, and after the clear nothing is selected.
    combo.clear (juce::dontSendNotification);
    combo.addItem ("Two", 2);
    combo.addItem ("Five", 5);
    combo.addItem ("Seven", 7);

    std::vector<int> visited;
    for (int i = 0; i < 4; ++i)
    {
        // From no selection the first step picks 2, and steps then follow the item order, not the
        // id values, wrapping from 7 back to 2.
        standard->stepPreset (1);
        visited.push_back (combo.getSelectedId());
    }
    EXPECT_EQ (visited, (std::vector<int> { 2, 5, 7, 2 }));
    // Stepping back from 2 wraps to 7.
    standard->stepPreset (-1);
    EXPECT_EQ (combo.getSelectedId(), 7);

    standard->selectPreset (3);   // no such item
    EXPECT_EQ (combo.getSelectedId(), 7);

    // With an empty list, every stepping path leaves the selection at 0, yet the Down key is still
    // consumed.
    combo.clear (juce::dontSendNotification);
    standard->stepPreset (1);
    wheel (1.0f);
    EXPECT_TRUE (key (juce::KeyPress::downKey));
    EXPECT_EQ (combo.getSelectedId(), 0);
}

TEST_F (StandardGui, TheSourcePickerWritesTheSourceColour)
{
    // Dark mode is turned off so that the picker opens at once, without the warning the next test
    // covers.
    engine().setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, false, 0);
    standard->openColourPicker (&standard->getColourPickerButton (0), 0, "source");
    auto* selector = dynamic_cast<juce::ColourSelector*> (standard->getOpenColourSelector());
    ASSERT_NE (selector, nullptr);
    // The selector starts at the theme's base colour 0 with alpha forced to full.
    EXPECT_EQ (selector->getCurrentColour(), engine().getTheme().getBaseColour (0).withAlpha (1.0f));

    // Each channel is written as a float of 0 to 255 into the source parameters only; the target
    // colour stays as it was.
    selector->setCurrentColour (juce::Colour (10, 20, 30));
    pump();
    EXPECT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R), 10.0f);
    EXPECT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_SOURCE_G), 20.0f);
    EXPECT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_SOURCE_B), 30.0f);
    EXPECT_NE (engine().getFloat (PLUGIN_PARAM_FLOAT_TARGET_R), 10.0f);

    // The call-out is drawn inside the editor, which shows round its frame and arrow, not as a
    // window of its own that a desktop without transparent windows fills with black; a relayout
    // of the pages leaves it where it is.
    juce::Component::SafePointer<juce::Component> callout (selector->getParentComponent());
    ASSERT_NE (callout.getComponent(), nullptr);
    EXPECT_FALSE (callout->isOnDesktop());
    EXPECT_TRUE (editor->isParentOf (callout));
    EXPECT_TRUE (editor->getLocalBounds().contains (callout->getBounds())) << callout->getBounds().toString();
    const auto calloutBounds = callout->getBounds();
    // A relayout must not move the open call-out.
    standard->updateLayout();
    EXPECT_EQ (callout->getBounds(), calloutBounds);

    // Closing the editor takes the call-out with it.
    editor.reset();
    pump();
    EXPECT_EQ (callout.getComponent(), nullptr);
}

TEST_F (StandardGui, InDarkModeThePickerAsksFirst)
{
    engine().setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, true, 0);
    pump();

    // In dark mode, opening the picker shows the warning first, and no selector exists while it is
    // up.
    standard->openColourPicker (&standard->getColourPickerButton (2), 2, "target");
    auto* warning = standard->getDarkModeWarning();
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (warning->getName(), "Dark mode warning");
    EXPECT_EQ (standard->getOpenColourSelector(), nullptr);
    warning->exitModalState (0);   // Cancel
    pump();
    EXPECT_EQ (standard->getOpenColourSelector(), nullptr);
    EXPECT_TRUE (engine().getBool (PLUGIN_PARAM_BOOL_PREFER_DARK));

    standard->openColourPicker (&standard->getColourPickerButton (2), 2, "target");
    ASSERT_NE (standard->getDarkModeWarning(), nullptr);
    // Ok turns dark mode off and then opens the selector; Cancel above did neither.
    standard->getDarkModeWarning()->exitModalState (1);   // Ok
    pump();
    EXPECT_FALSE (engine().getBool (PLUGIN_PARAM_BOOL_PREFER_DARK));
    EXPECT_NE (standard->getOpenColourSelector(), nullptr);
}

TEST (LoudnessGuiStandardPlacement, TheBrowserPanelStaysInsideTheMarginAndFlipsAboveTheButton)
{
    // Worked numbers. Room below: button bottom 45 + 22 = 67, panel top 71, four pixels lower,
    // with its x taken from the button. Flipped: 500 + 22 + 4 + 390 overruns 576, so the panel
    // ends at 106 + 390 = 496, four pixels above the button, and 600 + 620 overruns 1016, so x =
    // 1016 - 620 = 396. Neither side fits in 420, so the panel sits at the 8-pixel margin. A tiny
    // GUI shrinks the panel to the GUI less 8 per side: 84 x 34.
    const struct { juce::Rectangle<int> gui, button, panel; } cases[] = {
        { { 0, 0, 1024, 576 }, { 10, 45, 480, 22 }, { 10, 71, 620, 390 } },      // room below
        { { 0, 0, 1024, 576 }, { 600, 500, 200, 22 }, { 396, 106, 620, 390 } },  // flipped, right edge 8 px in
        { { 0, 0, 800, 420 }, { 10, 45, 380, 22 }, { 10, 8, 620, 390 } },        // no room either way: 8 px margin
        { { 0, 0, 100, 50 }, { 40, 10, 50, 22 }, { 8, 8, 84, 34 } },             // a tiny GUI
    };
    for (const auto& c : cases)
    {
        const auto panel = LoudnessGuiStandard::placePresetBrowserPanel (c.gui, c.button);
        EXPECT_EQ (panel, c.panel) << c.button.toString();
        // Either the panel lies within the 8-pixel margin or it overruns only at the bottom; the
        // top and left margins hold in every case.
        EXPECT_TRUE (c.gui.reduced (8).contains (panel) || panel.getBottom() > c.gui.getBottom() - 8) << c.button.toString();
        EXPECT_GE (panel.getX(), 8);
        EXPECT_GE (panel.getY(), 8);
    }
}

TEST_F (StandardGui, MenusListTheirItemsWithTicksAndActions)
{
    engine().setBool (PLUGIN_PARAM_BOOL_SHOW_SPECTRUM_PEAK, false, 0);
    engine().setBool (PLUGIN_PARAM_BOOL_SHOW_AXIS, true, 0);
    engine().setInt (PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE, 3, 0);

    auto visualizer = standard->buildVisualizerPopupMenu();
    EXPECT_EQ (texts (visualizer).joinIntoString ("|"),
               "Source panel|Target panel|Output panel|Raster type|Raster orientation|Show peak meter|Show axis labels|Show axis lines|"
               "Show alt axis labels|Show alt axis lines|Show spectrum peak|Reset spectrum peak");
    EXPECT_FALSE (find (visualizer, "Reset spectrum peak")->isEnabled);
    EXPECT_FALSE (find (visualizer, "Reset spectrum peak")->isTicked);
    EXPECT_TRUE (find (visualizer, "Show axis labels")->isTicked);
    EXPECT_FALSE (find (visualizer, "Show spectrum peak")->isTicked);

    const auto& target = *find (visualizer, "Target panel")->subMenu;
    // Item order matches the parameter value: mode 3 ticks the fourth entry, "Target over Source",
    // and "Target only" writes 2.
    EXPECT_EQ (texts (target).joinIntoString ("|"), "None|Auto|Target only|Target over Source|Target over Output");
    EXPECT_TRUE (find (target, "Target over Source")->isTicked);
    EXPECT_FALSE (find (target, "Auto")->isTicked);
    find (target, "Target only")->action();
    EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE), 2);

    // Actions flip the value the menu was built with: axis labels were on, so this turns them off.
    find (visualizer, "Show axis labels")->action();
    EXPECT_FALSE (engine().getBool (PLUGIN_PARAM_BOOL_SHOW_AXIS));
    find (visualizer, "Show spectrum peak")->action();
    EXPECT_TRUE (engine().getBool (PLUGIN_PARAM_BOOL_SHOW_SPECTRUM_PEAK));
    EXPECT_TRUE (find (standard->buildVisualizerPopupMenu(), "Reset spectrum peak")->isEnabled);

    // Snapshots: the first item names what it does; each item sets the opposite of the value
    // the menu was built with.
    engine().setBool (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_TRG, true, 0);
    auto snapshots = standard->buildSnapshotsPopupMenu();
    EXPECT_EQ (texts (snapshots).joinIntoString ("|"), "Snapshot: Source|Snapshot: Target|Snapshot: Output");
    const auto& targetRow = *find (snapshots, "Snapshot: Target")->subMenu;
    EXPECT_EQ (texts (targetRow).joinIntoString ("|"),
               "Clear snapshot|Fill snapshot|Show snapshot|Copy snapshot to source|Copy snapshot to output|-|Import snapshot ...|"
               "Export snapshot ...");
    // The first item differs from row to row: the source row offers a save where the target row,
    // with its snapshot on, offers a clear.
    EXPECT_EQ (texts (*find (snapshots, "Snapshot: Source")->subMenu)[0], "Save snapshot");
    // The copy items name the other two rows, so the output row's fifth item copies to the target.
    EXPECT_EQ (texts (*find (snapshots, "Snapshot: Output")->subMenu)[4], "Copy snapshot to target");
    find (targetRow, "Clear snapshot")->action();
    EXPECT_FALSE (engine().getBool (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_TRG));
    // The action keeps the value from when the menu was built, so a second call still writes off
    // instead of toggling.
    find (targetRow, "Clear snapshot")->action();   // built with "on": still sets off
    EXPECT_FALSE (engine().getBool (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_TRG));

    // FFT: sizes by value, the window type that brings the Kaiser strip.
    engine().setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 5, 0);
    engine().setInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, 1, 0);
    auto fft = standard->buildFFTPopupMenu();
    const auto& sizes = *find (fft, "FFT window size")->subMenu;
    EXPECT_EQ (texts (sizes).joinIntoString ("|"), "128|256|512|1024|2048|4096|8192|16384|32768|65536");
    // Sizes start at 128 and double, so value 5 ticks 128 * 2^5 = 4096.
    EXPECT_TRUE (find (sizes, "4096")->isTicked);
    EXPECT_FALSE (find (sizes, "8192")->isTicked);
    const auto& types = *find (fft, "FFT window type")->subMenu;
    EXPECT_EQ (texts (types).joinIntoString ("|"), "Rect|Hann|Hamming|Blackman|Kaiser");
    // Kaiser is the fifth type, so it writes 4, which brings the Kaiser beta slider into the
    // layout checked below.
    find (types, "Kaiser")->action();
    EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE), 4);
    pump (60);
    standard->updateLayout();
    const auto& kaiser = *components().sliders[PLUGIN_PARAM_FLOAT_KAISER_BETA];
    EXPECT_TRUE (standard->getLocalBounds().contains (kaiser.getBounds()));
}

TEST_F (StandardGui, MiniModeBuildsNoPageAndPaintsAFaintOutline)
{
    engine().setBool (PLUGIN_PARAM_BOOL_MINI_MODE, true, 0);
    pump (60);
    standard->updateLayout();
    // No pooled page components are in use in mini mode, and the reset button lies outside the
    // page's bounds.
    EXPECT_EQ (standard->getPool().getUsedCount(), 0);
    EXPECT_FALSE (standard->getLocalBounds().intersects (standard->createTextButton ("Reset meters", "")->getBounds()));

    juce::Image image (juce::Image::ARGB, standard->getWidth(), standard->getHeight(), true);
    {
        juce::Graphics g (image);
        standard->paint (g);
    }
    const auto background = engine().getTheme().getBackgroundColour();
    // The centre shows plain background while the top edge does not, which is the faint outline.
    EXPECT_EQ (image.getPixelAt (standard->getWidth() / 2, standard->getHeight() / 2).getARGB(), background.getARGB());
    EXPECT_NE (image.getPixelAt (standard->getWidth() / 2, 0).getARGB(), background.getARGB());   // the outline

    engine().setBool (PLUGIN_PARAM_BOOL_MINI_MODE, false, 0);
    pump (60);
    standard->updateLayout();
    // Leaving mini mode takes pooled components again for the page.
    EXPECT_GT (standard->getPool().getUsedCount(), 0);
}

TEST_F (StandardGui, DoubleClickExpandsTheVisualizationAndBack)
{
    standard->updateLayout();
    const auto hud = standard->getVisualization()->getHudRect();
    const auto inside = hud.getCentre();
    ASSERT_FALSE (standard->isExpanded());

    // A double-click with the right button leaves the view as it was.
    standard->mouseDoubleClick (mouseOnVisualization (inside, juce::ModifierKeys::rightButtonModifier, 2));
    EXPECT_FALSE (standard->isExpanded());   // the right button does nothing

    standard->mouseDoubleClick (mouseOnVisualization (inside, juce::ModifierKeys::leftButtonModifier, 2));
    // Expanded, the HUD fills the whole visualization and the header's slot buttons are hidden; a
    // second left double-click restores the earlier HUD rectangle.
    EXPECT_TRUE (standard->isExpanded());
    EXPECT_EQ (standard->getVisualization()->getHudRect(), standard->getVisualization()->getLocalBounds().toFloat());
    EXPECT_FALSE (gui().getSlotButton (0)->isVisible());

    standard->mouseDoubleClick (mouseOnVisualization (inside, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_FALSE (standard->isExpanded());
    EXPECT_EQ (standard->getVisualization()->getHudRect(), hud);
}

TEST_F (StandardGui, ASlotResetBringsTheSecondaryTabsBack)
{
    standard->selectMainTab (3);
    // Each secondary bar is moved to tab 0 with a change notification, so that the stored indices
    // follow it before the reset.
    for (int bar = LoudnessGuiStandard::TABS_LOUDNESS_TYPE; bar < LoudnessGuiStandard::TAB_BAR_COUNT; ++bar)
        standard->getTabBar (bar).setCurrentTabIndex (0, true);

    // After the reset the secondary bars hold 5 and 1 again, while the main tab stays on 3, the
    // settings page.
    engine().resetParameters (true, false, 0);
    pump (60);
    EXPECT_EQ (standard->getStoredTabIndex (LoudnessGuiStandard::TABS_LOUDNESS_TYPE), 5);
    EXPECT_EQ (standard->getStoredTabIndex (LoudnessGuiStandard::TABS_GATE), 1);
    EXPECT_EQ (standard->getTabBar (LoudnessGuiStandard::TABS_LOUDNESS_TYPE).getCurrentTabIndex(), 5);
    // The page the user was on stays.
    EXPECT_EQ (standard->getStoredTabIndex (LoudnessGuiStandard::TABS_MAIN), 3);
    EXPECT_EQ (standard->getCurrentPageId(), LoudnessGuiTab::PAGE_SETTINGS);
}

TEST_F (StandardGui, CaptureViewsSelectPagesAndSubTabs)
{
    // The first argument picks the page, with 0 the spectrum page and 3 the settings page; the
    // second sets the leveler bar and the third the loudness type bar. Page 6 is refused.
    EXPECT_TRUE (standard->selectCapturePage (3, -1, -1));
    EXPECT_EQ (standard->getCurrentPageId(), LoudnessGuiTab::PAGE_SETTINGS);
    EXPECT_TRUE (standard->selectCapturePage (0, 2, 4));
    EXPECT_EQ (standard->getCurrentPageId(), LoudnessGuiTab::PAGE_SPECTRUM);
    EXPECT_EQ (standard->getStoredTabIndex (LoudnessGuiStandard::TABS_LEVELER), 2);
    EXPECT_EQ (standard->getStoredTabIndex (LoudnessGuiStandard::TABS_LOUDNESS_TYPE), 4);
    EXPECT_FALSE (standard->selectCapturePage (6, -1, -1));
    // Opening the browser for a capture leaves it created and visible.
    EXPECT_TRUE (standard->showPresetBrowserForCapture());
    ASSERT_NE (standard->getPresetBrowser(), nullptr);
    EXPECT_TRUE (standard->getPresetBrowser()->isVisible());
}
