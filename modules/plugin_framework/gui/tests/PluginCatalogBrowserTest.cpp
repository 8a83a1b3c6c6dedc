/*
 * Drives PluginCatalogBrowser from a fixture that places it over an 800 by 600 parent and appends
 * each select and close callback to a string log, so tests can check both which callbacks ran and
 * in what order. Each test opens the browser through show with a sample catalog. It then works the
 * browser through its category and item lists, search editor, key presses, synthetic mouse events,
 * hover calls and menu entries. Helpers turn visible rows and the selection back into titles, so
 * assertions read as names.
 */
#include "gui/PluginCatalogBrowser.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
using Item = PluginCatalogBrowser::Item;
using Entry = PluginCatalogBrowser::MenuEntry;

// Sets every Item field the tests use in one call, so each sample entry fits on one line;
// description and tags stay empty unless given.
Item item (juce::String id, juce::String title, juce::String subtitle, juce::String category, int order,
           juce::String description = {}, juce::String tags = {})
{
    Item i;
    i.id = id;
    i.title = title;
    i.subtitle = subtitle;
    i.category = category;
    i.order = order;
    i.description = description;
    i.tags = tags;
    return i;
}

/** A browser in a parent of a given size, with a log of its callbacks. */
struct CatalogBrowser : testing::Test
{
    // addChildComponent does not make the browser visible, so it stays hidden until show;
    // isVisible then tells whether the browser is open.
    CatalogBrowser()
    {
        parent.setSize (800, 600);
        browser.setBounds (parent.getLocalBounds());
        parent.addChildComponent (browser);
    }

    // Passes no menu provider and no menu action; select is logged as "select <id>" and close as
    // "close", so a joined log shows which came first.
    void open (std::vector<Item> items, juce::String current = {}, PluginCatalogBrowser::Options options = {})
    {
        browser.show (std::move (items), current, options,
                      [this] (const juce::String& id) { log.add ("select " + id); },
                      nullptr, nullptr, [this] { log.add ("close"); });
    }

    // getVisibleRows yields indices into getItems rather than list rows, so each one is looked up
    // in the catalog to give titles in display order.
    juce::StringArray visibleTitles() const
    {
        juce::StringArray titles;
        for (auto row : browser.getVisibleRows())
            titles.add (browser.getItems()[(size_t) row].title);
        return titles;
    }

    juce::String selectedTitle() const
    {
        const auto selected = browser.getSelectedItem();
        return selected ? selected->title : juce::String ("<none>");
    }

    juce::StringArray categoryNames() const
    {
        juce::StringArray names;
        for (const auto& c : browser.getCategories())
            names.add (c.name);
        return names;
    }

    /** Types into the search field; the editor reports the change through the message loop. */
    void search (const juce::String& text)
    {
        // The true argument makes the editor send its change message; 20 ms of dispatching lets
        // that message reach the browser before the caller's next assertion.
        browser.getSearchEditor().setText (text, true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    juce::MouseEvent click (juce::Component& target, juce::Point<float> position, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        // The target is both the event component and the originator, and the press and current
        // positions coincide. The left button is held and clicks sets the click count, so a double
        // click passes 2. Positions are in the target's coordinates.
        return { juce::Desktop::getInstance().getMainMouseSource(), position,
                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &target, &target, now,
                 position, now, clicks, false };
    }

    // Declared before browser, so the browser is destroyed first and leaves a parent that still
    // exists.
    juce::Component parent;
    PluginCatalogBrowser browser;
    juce::StringArray log;
};

// The categories cover an empty name, a blank name, two spellings of mastering, several equal
// orders and INT_MIN as the lowest order. The All list shows items in this vector's order, so row
// 1 is Bravo, row 2 Charlie and row 4 Echo.
std::vector<Item> sampleItems()
{
    return { item ("1", "Alpha", "Mixing", "", 20),
             item ("2", "Bravo", "", "", 5),                      // no category: Uncategorized
             item ("3", "Charlie", "x", "mastering", 10),
             item ("4", "Delta", "", "Mastering", 10, "A slow spiral of noise"),
             item ("5", "Echo", "", "   ", 7),                     // blank: Uncategorized
             item ("6", "Foxtrot", "", "Bass", 10, {}, "low, warm"),
             item ("7", "Golf", "", "Edge", INT_MIN) };
}
} // namespace

TEST_F (CatalogBrowser, CategoriesAreAllFirstThenByOrderAndNameIgnoringCase)
{
    open (sampleItems());

    // "All" stays first although Edge has the smallest order too; Bass, mastering and Mastering
    // share order 10: by name without case, the two spellings of mastering in first-seen order.
    // Uncategorized takes the smaller order of its items (5).
    EXPECT_EQ (categoryNames().joinIntoString ("|"), "All|Edge|Uncategorized|Bass|mastering|Mastering|Mixing");
    EXPECT_EQ (browser.getCategories()[2].order, 5);
    EXPECT_EQ (visibleTitles().size(), 7);

    // Category rows are 0 All, 1 Edge, 2 Uncategorized and so on, so row 2 lists the two items
    // with an empty or blank category.
    browser.getCategoryList().selectRow (2);
    EXPECT_EQ (visibleTitles().joinIntoString ("|"), "Bravo|Echo");
    // Row 5 is "Mastering" with a capital; spellings stay separate categories, so Charlie under
    // "mastering" is not listed.
    browser.getCategoryList().selectRow (5);
    EXPECT_EQ (visibleTitles().joinIntoString ("|"), "Delta");

    // New items keep the selected category while it exists, else fall back to "All".
    auto items = sampleItems();
    // Row 5 is still selected, and adding Hotel keeps the Mastering category alive, so its list
    // grows to Delta and Hotel.
    items.push_back (item ("8", "Hotel", "", "Mastering", 10));
    browser.setItems (items, {});
    EXPECT_EQ (visibleTitles().joinIntoString ("|"), "Delta|Hotel");
    // Removing index 3 (Delta) and the last item (Hotel) leaves no Mastering item, so the
    // selection falls back to row 0, which lists the six remaining items.
    items.erase (items.begin() + 3);
    items.pop_back();
    browser.setItems (items, {});
    EXPECT_EQ (browser.getSelectedCategory(), 0);
    EXPECT_EQ (visibleTitles().size(), 6);
}

TEST_F (CatalogBrowser, SearchIsTrimmedCaseFreeAndMatchesAcrossFieldBoundaries)
{
    // Charlie (id 3) is current, so it starts selected.
    open (sampleItems(), "3");

    search ("  SPIRAL ");
    EXPECT_EQ (visibleTitles().joinIntoString ("|"), "Delta");
    EXPECT_EQ (selectedTitle(), "Delta");   // the current item is hidden: row 0

    // Title, subtitle, category, tags and description are joined by one blank.
    search ("charlie x mastering");
    EXPECT_EQ (visibleTitles().joinIntoString ("|"), "Charlie");
    // Only the ends of the query are trimmed, so the double blank inside it matches no joined
    // text; with no rows there is neither a selection nor a details item.
    search ("alpha  mixing");
    EXPECT_TRUE (visibleTitles().isEmpty());
    EXPECT_EQ (selectedTitle(), "<none>");
    EXPECT_FALSE (browser.getDetailsItem().has_value());

    // "a" matches Charlie among others, so once Charlie is visible again it becomes the selection
    // instead of row 0.
    search ("a");
    EXPECT_EQ (selectedTitle(), "Charlie");  // the current item again once visible
    search ({});
    EXPECT_EQ (selectedTitle(), "Charlie");
}

TEST_F (CatalogBrowser, NavigationWrapsOnlyWhenAsked)
{
    // The seven sample items give rows 0 to 6. With wrapping, -1 from row 0 reaches row 6 and +1
    // from row 6 reaches row 0; without wrapping, both stay put. With nothing selected, +1 lands
    // on row 1, as if counting from row 0. With wrapping, -9 from row 2 must end on row 0.
    const struct { bool wrap; int selectedRow, delta; int expected; } cases[] = {
        { true, 0, -1, 6 }, { false, 0, -1, 0 }, { true, 6, 1, 0 }, { false, 6, 1, 6 },
        { false, -1, 1, 1 }, { true, 2, -9, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "wrap " << c.wrap << ", row " << c.selectedRow << ", delta " << c.delta);
        PluginCatalogBrowser::Options options;
        options.wrapNavigation = c.wrap;
        open (sampleItems(), {}, options);
        if (c.selectedRow < 0)
            browser.getItemList().deselectAllRows();
        else
            browser.getItemList().selectRow (c.selectedRow);
        browser.selectRelative (c.delta);
        EXPECT_EQ (browser.getItemList().getSelectedRow(), c.expected);
    }
}

TEST_F (CatalogBrowser, AnEmptyCatalogOffersNothingToActivate)
{
    open ({});
    EXPECT_EQ (categoryNames().joinIntoString ("|"), "All");
    EXPECT_FALSE (browser.getDetailsItem().has_value());
    // With no rows, stepping selects nothing, and activating with close requested must neither
    // hide the browser nor call any callback.
    browser.selectRelative (1);
    browser.activateSelected (true);
    EXPECT_FALSE (browser.getOpenButton().isEnabled());
    EXPECT_TRUE (browser.isVisible());
    EXPECT_TRUE (log.isEmpty());
}

TEST_F (CatalogBrowser, ClosingCallsOnCloseBeforeOnSelectAndOnlyWhenVisible)
{
    auto items = sampleItems();
    items.push_back (item ("", "Nameless", "", "", 0));
    open (items, "4");

    // An item without an id is listed and selectable, but never activated.
    browser.setCurrentItemId ({});
    // Clearing the current id selects Nameless, the only item whose id is empty.
    ASSERT_EQ (selectedTitle(), "Nameless");
    browser.activateSelected (true);
    EXPECT_TRUE (browser.isVisible());
    EXPECT_TRUE (log.isEmpty());

    browser.setCurrentItemId ("4");
    // Marking id 4 current flags items[3], Delta, and leaves the flag off the others, such as
    // Charlie at index 2.
    EXPECT_TRUE (browser.getItems()[3].current);
    EXPECT_FALSE (browser.getItems()[2].current);
    // Return activates the selection with closing; close is logged before select, so the select
    // handler runs with the browser already hidden.
    EXPECT_TRUE (browser.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (browser.isVisible());
    EXPECT_EQ (log.joinIntoString ("|"), "close|select 4");

    browser.close();   // hidden: nothing more
    EXPECT_EQ (log.size(), 2);

    // Activation without closing (the owner's previous and next buttons) keeps it open.
    open (items, "2");
    log.clear();
    browser.activateSelected (false);
    EXPECT_TRUE (browser.isVisible());
    EXPECT_EQ (log.joinIntoString ("|"), "select 2");
}

TEST_F (CatalogBrowser, ACallbackMayOpenTheBrowserAgain)
{
    int reopened = 0;
    // The select handler calls show again while activation is still running. The browser must end
    // in the second show's state, visible with Bravo (id 2) selected, so nothing after the handler
    // may hide it or bring back the first catalog.
    browser.show (sampleItems(), "1", {}, [&] (const juce::String&) {
        ++reopened;
        browser.show (sampleItems(), "2", {}, [&] (const juce::String&) {});
    });
    browser.activateSelected (true);
    EXPECT_EQ (reopened, 1);
    EXPECT_TRUE (browser.isVisible());
    EXPECT_EQ (selectedTitle(), "Bravo");
}

TEST_F (CatalogBrowser, ClicksKeysAndEscapeFromEveryPlace)
{
    PluginCatalogBrowser::Options options;
    options.singleClickActivates = true;
    open (sampleItems(), {}, options);
    EXPECT_FALSE (browser.getOpenButton().isVisible());
    // The list model is fetched once and reused after later show calls, so the reopened browser
    // must keep serving the same model.
    auto* model = browser.getItemList().getModel();
    // With single-click activation, a click on row 2 activates Charlie at once: close, then select
    // 3.
    model->listBoxItemClicked (2, click (browser.getItemList(), { 10.0f, 80.0f }));
    EXPECT_EQ (log.joinIntoString ("|"), "close|select 3");

    // Without single-click activation a click only selects; a double click activates.
    log.clear();
    open (sampleItems());
    EXPECT_TRUE (browser.getOpenButton().isVisible());
    model->listBoxItemClicked (1, click (browser.getItemList(), { 10.0f, 40.0f }));
    EXPECT_EQ (selectedTitle(), "Bravo");
    EXPECT_TRUE (log.isEmpty());
    // A double click on row 4 activates Echo (id 5) even without single-click activation.
    model->listBoxItemDoubleClicked (4, click (browser.getItemList(), { 10.0f, 150.0f }, 2));
    EXPECT_EQ (log.joinIntoString ("|"), "close|select 5");

    // The search field steps with the cursor keys and closes on Escape.
    open (sampleItems(), "3");
    log.clear();
    auto& searchField = browser.getSearchEditor();
    // Down moves from the current Charlie to Delta; two presses of Up go back through Charlie to
    // Bravo, following the vector order.
    EXPECT_TRUE (searchField.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (selectedTitle(), "Delta");
    EXPECT_TRUE (searchField.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (searchField.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (selectedTitle(), "Bravo");
    EXPECT_TRUE (searchField.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (log.joinIntoString ("|"), "close");

    // A press outside the panel closes; one inside does not.
    open (sampleItems());
    // At 800 by 600 the panel is 620 by 390 at (90, 105), so its centre lies inside and (2, 2)
    // lies outside.
    browser.mouseDown (click (browser, browser.getPanelArea().getCentre().toFloat()));
    EXPECT_TRUE (browser.isVisible());
    browser.mouseDown (click (browser, { 2.0f, 2.0f }));
    EXPECT_FALSE (browser.isVisible());
}

TEST_F (CatalogBrowser, HoverFillsTheDetailsOnlyWhenAsked)
{
    PluginCatalogBrowser::Options options;
    options.hoverDetails = true;
    // Alpha (id 1) is current and selected; resized lays out the lists, so hover positions map to
    // rows.
    open (sampleItems(), "1", options);
    browser.resized();
    auto move = [&] (int y) { browser.hoverAt ({ 20, y }); };
    // Rows count as 36 px tall from y 0, so y 113 falls in row 3 (108 to 143), which is Delta; the
    // details follow the hover while the selection stays on Alpha.
    move (36 * 3 + 5);
    EXPECT_EQ (browser.getHoveredRow(), 3);
    EXPECT_EQ (browser.getDetailsItem()->title, "Delta");
    EXPECT_EQ (selectedTitle(), "Alpha");
    // Leaving clears the hovered row, and the details return to the selected item.
    browser.hoverExit ({ -5, -5 });
    EXPECT_EQ (browser.getHoveredRow(), -1);
    EXPECT_EQ (browser.getDetailsItem()->title, "Alpha");

    open (sampleItems(), "1");
    move (36 * 3 + 5);
    EXPECT_EQ (browser.getHoveredRow(), -1);
}

TEST_F (CatalogBrowser, PanelAndStripsFollowTheComponentSize)
{
    // The panel is at most 620 by 390, centred, with at least 24 px to each edge. For 1000 by 700
    // that gives x = (1000 - 620) / 2 = 190 and y = (700 - 390) / 2 = 155. For 300 by 200 it gives
    // 300 - 48 = 252 by 200 - 48 = 152. At 40 by 40 the margins take all the space, leaving 0 by 0
    // at (24, 24).
    const struct { int w, h; juce::Rectangle<int> panel; } cases[] = {
        { 40, 40, { 24, 24, 0, 0 } },
        { 1000, 700, { 190, 155, 620, 390 } },
        { 300, 200, { 24, 24, 252, 152 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.w << " x " << c.h);
        browser.setSize (c.w, c.h);
        open (sampleItems());
        EXPECT_EQ (browser.getPanelArea(), c.panel);
    }

    PluginCatalogBrowser::Options options;
    options.headerAccessoryWidth = 92;
    options.footerHeight = 26;
    browser.setSize (800, 600);
    open (sampleItems(), {}, options);
    // Contents sit 8 px inside the given panel. A 26 px header row at y 58 holds the close button
    // at the right (592 - 28 = 564), the 92 px accessory 6 px left of it (564 - 6 - 92 = 466), and
    // the search field from 108 to 460. The footer lies on the inset bottom (450 - 8 - 26 = 416).
    // The 154 px category list starts under the header at 92, and the item list starts 8 px to its
    // right.
    browser.setPanelBounds ({ 100, 50, 500, 400 });
    EXPECT_EQ (browser.getPanelArea(), juce::Rectangle<int> (100, 50, 500, 400));
    EXPECT_EQ (browser.getCloseButton().getBounds(), juce::Rectangle<int> (564, 58, 28, 26));
    EXPECT_EQ (browser.getHeaderAccessoryArea(), juce::Rectangle<int> (466, 58, 92, 26));
    EXPECT_EQ (browser.getSearchEditor().getBounds(), juce::Rectangle<int> (108, 58, 352, 26));
    EXPECT_EQ (browser.getFooterArea(), juce::Rectangle<int> (108, 416, 484, 26));
    EXPECT_EQ (browser.getDetailsArea().getBottom(), 416 - 6 - 26 - 6);
    EXPECT_EQ (browser.getCategoryList().getBounds(), juce::Rectangle<int> (108, 92, 154, browser.getDetailsArea().getY() - 6 - 92));
    EXPECT_EQ (browser.getItemList().getX(), 108 + 154 + 8);

    browser.setPanelBounds ({ 0, 0, 0, 10 });   // back to the automatic panel
    // (800 - 620) / 2 = 90 and (600 - 390) / 2 = 105.
    EXPECT_EQ (browser.getPanelArea(), juce::Rectangle<int> (90, 105, 620, 390));
}

TEST_F (CatalogBrowser, MenuEntriesDriveTheFooterAndManageButtons)
{
    // One entry for the manage menu, the footer's "new" with a tooltip, and one whose first flag
    // is false, which the menu shows disabled.
    std::vector<Entry> entries {
        { "rename", "Rename", true, true, false, {} },
        { "new", "New...", true, false, true, "Make a new one" },
        { "off", "Disabled", false, false, false, {} },
    };
    juce::StringArray actions;
    PluginCatalogBrowser::Options options;
    options.footerActionId = "new";
    auto openWithMenu = [&] {
        browser.show (sampleItems(), {}, options, [&] (const juce::String& id) { actions.add ("select " + id); },
                      [&] (const juce::String& id) { actions.add ("menu for " + id); return entries; },
                      [&] (const Entry& e, const juce::String& id) { actions.add (e.id + " on " + id); },
                      [&] { actions.add ("close"); });
    };
    openWithMenu();

    auto& footer = browser.getFooterButton();
    EXPECT_TRUE (footer.isVisible());
    EXPECT_EQ (footer.getComponentID(), "footer-action");
    EXPECT_EQ (footer.getButtonText(), "New...");
    EXPECT_EQ (footer.getTooltip(), "Make a new one");
    EXPECT_TRUE (browser.getManageButton().isVisible());
    EXPECT_FALSE (footer.getBounds().isEmpty());

    // The menu leaves the footer's entry out; entry k keeps item id k.
    const auto menu = browser.buildManageMenu();
    juce::StringArray menuItems;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        menuItems.add (juce::String (it.getItem().itemID) + (it.getItem().isEnabled ? " on" : " off"));
    EXPECT_EQ (menuItems.joinIntoString ("|"), "1 on|3 off");

    // Actions needing a selection do nothing without one.
    browser.getItemList().deselectAllRows();
    actions.clear();
    // Without a selection, neither entry may close the browser, and the manage button is disabled.
    browser.runMenuAction (entries[0]);
    browser.runMenuAction (entries[2]);
    EXPECT_FALSE (actions.contains ("close"));
    EXPECT_FALSE (browser.getManageButton().isEnabled());

    browser.getItemList().selectRow (1);
    actions.clear();
    // With Bravo (id 2) selected, the footer action first asks the menu provider for id 2's
    // entries, then closes, then runs "new" on id 2.
    browser.runFooterAction();
    EXPECT_EQ (actions.joinIntoString ("|"), "menu for 2|close|new on 2");

    // Only the footer's entry: no "Manage...".
    entries = { { "new", "New...", true, false, false, {} } };
    openWithMenu();
    EXPECT_FALSE (browser.getManageButton().isVisible());
    EXPECT_TRUE (browser.getFooterButton().isVisible());
}
