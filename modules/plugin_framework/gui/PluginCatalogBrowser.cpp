/*
 * Shows a catalog of items as an overlay panel with a search field, a category list and an item
 * list, and reports which item the user opens or which menu action they run. show installs the
 * items, options and callbacks. rebuildCategories groups the items into "All" plus one entry per
 * category, and applyFilter fills visibleRows with indices into items that match the chosen
 * category and the search text. The list models and the hover tracker only forward calls to the
 * owner, and each item selection or hover change goes through updateDetails, which repaints the
 * details area and sets the row buttons from the provider's entries. Activating an item or an
 * action copies its callback, closes the browser (which clears all callbacks) and only then calls
 * the copy.
 */
#include "gui/PluginCatalogBrowser.h"

#include "gui/PluginFonts.h"

#include <algorithm>

namespace
{
// Upper bounds of the panel when no owner panel is set; resized centres it in the component less a
// 24-pixel margin on each side.
constexpr int panelMaxWidth = 620;
constexpr int panelMaxHeight = 390;

// value is an 8-bit alpha out of 255, so 140 gives about 55% opacity.
juce::Colour alpha (juce::Colour colour, int value) { return colour.withAlpha ((juce::uint8) value); }

// Shift, Ctrl or Alt makes a key unhandled here, so it passes on to other handlers.
bool noModifiers (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
}
} // namespace

//==============================================================================
PluginCatalogBrowser::PluginCatalogBrowser()
{
    // Every edit refilters; Return in the search field opens the selected item and closes the
    // browser.
    searchEditor.onTextChange = [this] { applyFilter(); };
    searchEditor.onReturnKey = [this] { activateSelected (true); };
    addAndMakeVisible (searchEditor);

    // Both lists allow one selection and have transparent backgrounds, so the panel drawn in paint
    // shows through.
    for (auto* list : { &categoryList, &itemList })
    {
        list->setMultipleSelectionEnabled (false);
        list->setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (*list);
    }
    categoryList.setRowHeight (24);
    itemList.setRowHeight (36);
    // The true flag also delivers mouse moves from the list's children, the rows, so hover
    // tracking works over them.
    itemList.addMouseListener (&hoverTracker, true);

    openButton.onClick = [this] { activateSelected (true); };
    footerButton.setComponentID ("footer-action");
    footerButton.onClick = [this] { runFooterAction(); };
    manageButton.onClick = [this] { showManageMenu(); };
    closeButton.getProperties().set ("themed", true);
    closeButton.getProperties().set ("symbolic", true);
    closeButton.setTooltip ("Close browser");
    closeButton.onClick = [this] { close(); };
    // The three row buttons start hidden; show and updateDetails decide which appear, and resized
    // lays out only the visible ones.
    addChildComponent (openButton);
    addChildComponent (footerButton);
    addChildComponent (manageButton);
    addAndMakeVisible (closeButton);

    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setVisible (false);
}

PluginCatalogBrowser::~PluginCatalogBrowser()
{
    itemList.removeMouseListener (&hoverTracker);
}

//==============================================================================
void PluginCatalogBrowser::show (std::vector<Item> newItems, const juce::String& newCurrentId, const Options& newOptions,
                                 SelectCallback select, MenuProvider provider, ActionCallback action, CloseCallback closed)
{
    // Callbacks are replaced on every show, so a later show drops those of an earlier one without
    // calling its close callback.
    options = newOptions;
    onSelect = std::move (select);
    menuProvider = std::move (provider);
    onAction = std::move (action);
    onClose = std::move (closed);

    setName (options.title.isNotEmpty() ? options.title : juce::String ("Catalog browser"));
    searchEditor.setTextToShowWhenEmpty (options.searchHint,
                                         alpha (searchEditor.findColour (juce::TextEditor::textColourId), 140));
    openButton.setButtonText (options.openText);
    // Open is offered only when there is a select callback and a single click does not already
    // activate.
    openButton.setVisible (onSelect != nullptr && ! options.singleClickActivates);
    manageButton.setVisible (menuProvider != nullptr);
    // Row heights are clamped to at least 1, so a zero or negative option cannot give zero-height
    // rows.
    categoryList.setRowHeight (std::max (1, options.categoryRowHeight));
    itemList.setRowHeight (std::max (1, options.itemRowHeight));

    // False sends no change message, so applyFilter runs once, from setItems, and not also from
    // onTextChange.
    searchEditor.setText ({}, false);
    selectedCategory = 0;
    hoveredRow = -1;
    // The category to keep is "All": setItems keeps the one selected before.
    categories.clear();
    setItems (std::move (newItems), newCurrentId);

    setVisible (true);
    toFront (false);
    // Called directly because options such as footerHeight may have changed while the bounds
    // stayed the same.
    resized();
    // Focus is only taken while the browser is actually on screen, for example not while its
    // parent is hidden.
    if (isShowing())
        searchEditor.grabKeyboardFocus();
    repaint();
}

void PluginCatalogBrowser::close()
{
    // Callbacks are cleared before onClose runs from a copy, so the close callback may call show
    // again without its new callbacks being wiped. A close while already hidden calls nothing.
    const bool wasVisible = isVisible();
    auto closed = onClose;
    setVisible (false);
    onSelect = nullptr;
    menuProvider = nullptr;
    onAction = nullptr;
    onClose = nullptr;
    if (wasVisible && closed)
        closed();
}

void PluginCatalogBrowser::setItems (std::vector<Item> newItems, const juce::String& newCurrentId)
{
    // The name, not the index, is kept because rebuilding may reorder or remove categories.
    const auto previous = juce::isPositiveAndBelow (selectedCategory, (int) categories.size())
                              ? categories[(size_t) selectedCategory].name
                              : juce::String();
    items = std::move (newItems);
    currentId = newCurrentId;
    rebuildCategories (previous);
    applyFilter();
}

// Only items whose id matches are marked current. The selection moves to that item, or is cleared
// when the filter hides it.
void PluginCatalogBrowser::setCurrentItemId (const juce::String& id)
{
    currentId = id;
    for (auto& item : items)
        item.current = item.id == id;
    selectItemById (id);
    updateDetails();
    itemList.repaint();
}

std::optional<PluginCatalogBrowser::Item> PluginCatalogBrowser::getSelectedItem() const
{
    // getSelectedRow gives -1 with no selection, which fails the range check.
    const auto row = itemList.getSelectedRow (0);
    if (! juce::isPositiveAndBelow (row, (int) visibleRows.size()))
        return std::nullopt;
    // The list row maps through visibleRows to an index in items.
    return items[(size_t) visibleRows[(size_t) row]];
}

std::optional<PluginCatalogBrowser::Item> PluginCatalogBrowser::getDetailsItem() const
{
    // With hoverDetails set, the hovered row wins over the selection, so the details area follows
    // the mouse.
    if (options.hoverDetails && juce::isPositiveAndBelow (hoveredRow, (int) visibleRows.size()))
        return items[(size_t) visibleRows[(size_t) hoveredRow]];
    return getSelectedItem();
}

juce::String PluginCatalogBrowser::selectedId() const
{
    const auto item = getSelectedItem();
    return item ? item->id : juce::String();
}

void PluginCatalogBrowser::setPanelBounds (juce::Rectangle<int> bounds)
{
    // Empty or inverted bounds reset to the centred default panel; equal bounds skip the relayout.
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
        bounds = {};
    if (bounds == ownerPanel)
        return;
    ownerPanel = bounds;
    resized();
    repaint();
}

//==============================================================================
juce::String PluginCatalogBrowser::catalogCategoryOf (const Item& item)
{
    // An item without a category is grouped under its subtitle, and one with neither under
    // "Uncategorized". Trimming makes "  Synth" and "Synth" one category.
    const auto name = (item.category.isNotEmpty() ? item.category : item.subtitle).trim();
    return name.isNotEmpty() ? name : juce::String ("Uncategorized");
}

juce::String PluginCatalogBrowser::joinSubtitleAndTags (const Item& item)
{
    // Subtitle "Reverb" and tags "hall" give "Reverb  |  hall"; with one empty, the other alone;
    // with both empty, an empty string.
    if (item.subtitle.isNotEmpty() && item.tags.isNotEmpty())
        return item.subtitle + "  |  " + item.tags;
    return item.subtitle.isNotEmpty() ? item.subtitle : item.tags;
}

void PluginCatalogBrowser::rebuildCategories (const juce::String& previousName)
{
    // Index 0 is always "All", ordered INT_MIN and left out of the sort. Each other category takes
    // the lowest order of its items, so one early item pulls its whole category forward.
    categories.assign (1, Category { "All", INT_MIN });
    for (const auto& item : items)
    {
        const auto name = catalogCategoryOf (item);
        const auto known = std::find_if (categories.begin() + 1, categories.end(),
                                         [&] (const Category& c) { return c.name == name; });
        if (known != categories.end())
            known->order = std::min (known->order, item.order);
        else
            categories.push_back ({ name, item.order });
    }

    // Equal orders sort by uppercased name. "fx" and "FX" are distinct categories (== is
    // case-sensitive) that compare equal here, so stable_sort keeps them in first-seen order.
    std::stable_sort (categories.begin() + 1, categories.end(), [] (const Category& a, const Category& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return a.name.toUpperCase().compare (b.name.toUpperCase()) < 0;
    });

    // A previous name that no longer exists falls back to "All".
    selectedCategory = 0;
    for (size_t i = 0; i < categories.size(); ++i)
        if (categories[i].name == previousName)
        {
            selectedCategory = (int) i;
            break;
        }

    categoryList.updateContent();
    // When this changes the selection, CategoryListModel::selectedRowsChanged sees
    // selectedCategory already equal and does not refilter.
    categoryList.selectRow (selectedCategory);
}

void PluginCatalogBrowser::applyFilter()
{
    // Index 0 and any out-of-range index both mean "All".
    const bool allCategories = ! (selectedCategory > 0 && selectedCategory < (int) categories.size());
    const auto categoryName = allCategories ? juce::String() : categories[(size_t) selectedCategory].name;
    // Matching is a case-insensitive substring search for the trimmed query; "verb" matches an
    // item titled "Reverb".
    const auto query = searchEditor.getText().trim().toLowerCase();

    visibleRows.clear();
    hoveredRow = -1;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        if (! allCategories && catalogCategoryOf (item) != categoryName)
            continue;
        if (query.isNotEmpty())
        {
            // Fields are joined with spaces, so a query may span two fields: title "Hall" and
            // subtitle "Reverb" match "hall reverb".
            const auto text = (item.title + " " + item.subtitle + " " + item.category + " " + item.tags + " "
                               + item.description).toLowerCase();
            if (! text.contains (query))
                continue;
        }
        visibleRows.push_back ((int) i);
    }

    itemList.updateContent();
    // The current item stays selected if it passes the filter; otherwise the first visible row is
    // selected, and with no rows nothing.
    selectItemById (currentId);
    if (itemList.getNumSelectedRows() == 0 && ! visibleRows.empty())
        itemList.selectRow (0);
    updateDetails();
    itemList.repaint();
}

void PluginCatalogBrowser::selectItemById (const juce::String& id)
{
    // Only visible rows are searched, so an id hidden by the filter deselects everything.
    for (size_t row = 0; row < visibleRows.size(); ++row)
        if (items[(size_t) visibleRows[row]].id == id)
        {
            itemList.selectRow ((int) row);
            return;
        }
    itemList.deselectAllRows();
}

void PluginCatalogBrowser::selectRelative (int delta)
{
    const int n = (int) visibleRows.size();
    if (n == 0)
        return;
    // With no selection, the move starts from row 0.
    const int base = std::max (0, itemList.getSelectedRow (0));
    // With wrapping, n = 5, base 0 and delta -1 give ((5 + 0 - 1) % 5 + 5) % 5 = 4, the last row.
    // Without wrapping the row is clamped and stays at 0.
    const int row = options.wrapNavigation ? (((n + base + delta) % n) + n) % n
                                           : juce::jlimit (0, n - 1, base + delta);
    itemList.selectRow (row);
    itemList.scrollToEnsureRowIsOnscreen (row);
}

void PluginCatalogBrowser::activateSelected (bool closeFirst)
{
    // Nothing happens without a selection or a select callback.
    const auto id = selectedId();
    if (id.isEmpty() || onSelect == nullptr)
        return;
    // Closing drops the callbacks; the copy may open the browser again.
    auto select = onSelect;
    if (closeFirst)
        close();
    select (id);
}

//==============================================================================
std::vector<PluginCatalogBrowser::MenuEntry> PluginCatalogBrowser::currentEntries()
{
    // The provider is asked afresh on each call with the selected id, so entries may differ per
    // item; with no provider the list is empty.
    return menuProvider ? menuProvider (selectedId()) : std::vector<MenuEntry>();
}

bool PluginCatalogBrowser::isUsable (const MenuEntry& entry) const
{
    // An entry flagged requiresSelection is unusable while no item is selected.
    return entry.enabled && (! entry.requiresSelection || getSelectedItem().has_value());
}

void PluginCatalogBrowser::updateDetails()
{
    const auto entries = currentEntries();
    // An empty footerActionId means that no entry is the footer, not even one with an empty id.
    const auto isFooter = [this] (const MenuEntry& e) {
        return options.footerActionId.isNotEmpty() && e.id == options.footerActionId;
    };
    const auto footer = std::find_if (entries.begin(), entries.end(), isFooter);
    const bool hasFooter = footer != entries.end();

    openButton.setEnabled (getSelectedItem().has_value() && onSelect != nullptr);

    const bool footerWasVisible = footerButton.isVisible();
    footerButton.setVisible (hasFooter);
    footerButton.setButtonText (hasFooter ? footer->label : juce::String());
    footerButton.setTooltip (hasFooter ? footer->tooltip : juce::String());
    // The footer button is enabled only when its entry is usable and an action callback is set.
    footerButton.setEnabled (hasFooter && isUsable (*footer) && onAction != nullptr);

    const bool manageWasVisible = manageButton.isVisible();
    // Manage shows when there is a provider and either no footer id is set or some entry is not
    // the footer. It is enabled only when some non-footer entry is usable.
    const bool otherEntries = options.footerActionId.isEmpty()
                              || std::any_of (entries.begin(), entries.end(),
                                              [&] (const MenuEntry& e) { return e.id != options.footerActionId; });
    manageButton.setVisible (menuProvider != nullptr && otherEntries);
    manageButton.setEnabled (std::any_of (entries.begin(), entries.end(),
                                          [&] (const MenuEntry& e) { return ! isFooter (e) && isUsable (e); }));

    // A change in which buttons show changes the button row, so layout runs again; otherwise only
    // the details area repaints.
    if (footerWasVisible != footerButton.isVisible() || manageWasVisible != manageButton.isVisible())
        resized();
    repaint (detailsArea);
}

juce::PopupMenu PluginCatalogBrowser::buildManageMenu()
{
    juce::PopupMenu menu;
    const auto entries = currentEntries();
    // Menu ids are the entry index + 1, since 0 means the menu was dismissed. Skipping the footer
    // leaves gaps but keeps each id tied to its index.
    for (size_t k = 0; k < entries.size(); ++k)
    {
        const auto& entry = entries[k];
        if (options.footerActionId.isNotEmpty() && entry.id == options.footerActionId)
            continue;
        if (entry.separatorBefore)
            menu.addSeparator();
        menu.addItem ((int) k + 1, entry.label, isUsable (entry));
    }
    return menu;
}

void PluginCatalogBrowser::showManageMenu()
{
    if (menuProvider == nullptr)
        return;
    // The entries are captured by value, so the chosen id indexes this list even if the browser's
    // state changes while the menu is open.
    const auto entries = currentEntries();
    // The menu returns later, when the browser may already be deleted; the SafePointer then reads
    // null and the choice is ignored.
    juce::Component::SafePointer<PluginCatalogBrowser> safe (this);
    buildManageMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&manageButton),
                                     [safe, entries] (int chosen) {
                                         if (safe != nullptr && chosen >= 1 && chosen <= (int) entries.size())
                                             safe->runMenuAction (entries[(size_t) chosen - 1]);
                                     });
}

// Runs the first entry whose id matches the footer id; if none matches, nothing happens.
void PluginCatalogBrowser::runFooterAction()
{
    for (const auto& entry : currentEntries())
        if (entry.id == options.footerActionId)
        {
            runMenuAction (entry);
            return;
        }
}

void PluginCatalogBrowser::runMenuAction (const MenuEntry& entry)
{
    // Checked again because the selection or callbacks may have changed since the menu or button
    // appeared.
    if (! isUsable (entry) || onAction == nullptr)
        return;
    // The id and the action are taken before close hides the browser and clears onAction. The
    // action gets an empty id when nothing was selected.
    const auto id = selectedId();
    auto action = onAction;
    close();
    action (entry, id);
}

//==============================================================================
void PluginCatalogBrowser::resized()
{
    const int w = getWidth(), h = getHeight();
    // A set owner panel places the panel exactly; otherwise the panel is centred and capped. An
    // 800 by 500 component gives a 620 by 390 panel centred at (400, 250).
    if (ownerPanel.getWidth() > 0 && ownerPanel.getHeight() > 0)
    {
        panelArea = ownerPanel;
    }
    else
    {
        const int areaW = std::max (0, w - 48), areaH = std::max (0, h - 48);
        const juce::Point<int> centre (24 + areaW / 2, 24 + areaH / 2);
        panelArea = juce::Rectangle<int> (std::min (areaW, panelMaxWidth), std::min (areaH, panelMaxHeight))
                        .withCentre (centre);
    }

    // Each slice is clamped to what remains, so in a small panel the later parts shrink to zero
    // instead of getting negative sizes.
    auto inner = panelArea.reduced (8);
    auto header = inner.removeFromTop (std::min (26, inner.getHeight()));
    // Header row: the close button on the right, then an optional reserved accessory area, and the
    // search field fills the rest.
    closeButton.setBounds (header.removeFromRight (std::min (28, header.getWidth())));
    header.removeFromRight (std::min (6, header.getWidth()));
    headerAccessoryArea = {};
    if (options.headerAccessoryWidth > 0)
    {
        headerAccessoryArea = header.removeFromRight (std::min (options.headerAccessoryWidth, header.getWidth()));
        header.removeFromRight (std::min (6, header.getWidth()));
    }
    searchEditor.setBounds (header);

    inner.removeFromTop (std::min (8, inner.getHeight()));
    footerArea = {};
    if (options.footerHeight > 0)
    {
        footerArea = inner.removeFromBottom (std::min (options.footerHeight, inner.getHeight()));
        inner.removeFromBottom (std::min (6, inner.getHeight()));
    }

    // Buttons are placed from the right in this order, so Open is rightmost, then the footer
    // action, then Manage.
    juce::TextButton* rowButtons[] = { &openButton, &footerButton, &manageButton };
    if (std::any_of (std::begin (rowButtons), std::end (rowButtons), [] (auto* b) { return b->isVisible(); }))
    {
        auto row = inner.removeFromBottom (std::min (26, inner.getHeight()));
        inner.removeFromBottom (std::min (6, inner.getHeight()));
        for (auto* button : rowButtons)
        {
            if (! button->isVisible())
            {
                button->setBounds ({});
                continue;
            }
            button->setBounds (row.removeFromRight (std::min (getButtonIdealWidth (*button), row.getWidth())));
            row.removeFromRight (std::min (8, row.getWidth()));
        }
    }
    else
    {
        for (auto* button : rowButtons)
            button->setBounds ({});
    }

    // The details strip sits below the lists. The category width comes from the option or, when
    // that is 0 or less, a quarter of the inner width kept between 120 and 170.
    detailsArea = inner.removeFromBottom (std::min (options.detailsHeight, inner.getHeight()));
    inner.removeFromBottom (std::min (6, inner.getHeight()));

    // A 620-pixel panel has an inner width of 604, and 604 / 4 = 151.
    const int innerWidth = panelArea.reduced (8).getWidth();
    int categoryWidth = options.categoryListWidth > 0 ? options.categoryListWidth
                                                      : juce::jlimit (120, 170, innerWidth / 4);
    categoryWidth = std::max (0, std::min (categoryWidth, inner.getWidth()));
    categoryList.setBounds (inner.removeFromLeft (categoryWidth));
    inner.removeFromLeft (std::min (8, inner.getWidth()));
    itemList.setBounds (inner);
}

void PluginCatalogBrowser::paint (juce::Graphics& g)
{
    // The backdrop spans the whole component, which takes the clicks, so a click outside the panel
    // reaches mouseDown and closes.
    if (options.dimBackdrop)
        g.fillAll (alpha (juce::Colours::black, 148));

    auto background = findColour (juce::ComboBox::backgroundColourId);
    auto outline = findColour (juce::ComboBox::outlineColourId);
    const auto text = findColour (juce::ComboBox::textColourId);
    // Transparent theme colours get fallbacks, so the panel always has a visible body and outline.
    if (background.getAlpha() == 0)
        background = alpha (juce::Colours::black, 240);
    if (outline.getAlpha() == 0)
        outline = alpha (text, 178);

    // Drawn in order: a shadow 2 pixels lower, the body, the outer outline and a faint inner line.
    const auto panel = panelArea.toFloat();
    g.setColour (alpha (juce::Colours::black, 82));
    g.fillRoundedRectangle (panel.translated (0.0f, 2.0f), 6.0f);
    g.setColour (alpha (background, 250));
    g.fillRoundedRectangle (panel, 6.0f);
    g.setColour (alpha (outline, 245));
    g.drawRoundedRectangle (panel.reduced (0.75f), 6.0f, 1.5f);
    g.setColour (alpha (text, 61));
    g.drawRoundedRectangle (panel.reduced (2.0f), 4.0f, 1.0f);

    auto area = detailsArea.reduced (8, 3);
    g.setColour (alpha (text, 230));
    g.setFont (font (13.0f, false));
    // Subtitle and tags go on one line, then up to three lines of description, or the title when
    // the description is empty.
    if (const auto item = getDetailsItem())
    {
        g.drawText (joinSubtitleAndTags (*item), area.removeFromTop (std::min (14, area.getHeight())),
                    juce::Justification::topLeft, true);
        const auto description = item->description.isNotEmpty() ? item->description : item->title;
        g.drawFittedText (description, area, juce::Justification::topLeft, 3);
    }
    else
    {
        g.drawText (options.emptyText, area, juce::Justification::centredLeft, true);
    }
}

juce::Font PluginCatalogBrowser::font (float size, bool bold) const
{
    // Fonts are made on first use and cached; this const method can assign them only because they
    // are mutable.
    if (! fontsMade)
    {
        textFont = createTextFont (13.0f);
        boldFont = createBoldTextFont (13.0f);
        fontsMade = true;
    }
    // The text fonts are made two points below their nominal size.
    return (bold ? boldFont : textFont).withPointHeight (size - 2.0f);
}

juce::Colour PluginCatalogBrowser::rowTextColour() const
{
    // A transparent list text colour falls back to the combo box text colour.
    const auto colour = itemList.findColour (juce::ListBox::textColourId);
    return colour.getAlpha() == 0 ? findColour (juce::ComboBox::textColourId) : colour;
}

void PluginCatalogBrowser::paintCategoryRow (juce::Graphics& g, int row, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, (int) categories.size()))
        return;
    const auto text = rowTextColour();
    if (selected)
    {
        g.setColour (alpha (text, 46));
        g.fillRoundedRectangle (juce::Rectangle<int> (width, height).reduced (2).toFloat(), 4.0f);
    }
    g.setColour (selected ? text : alpha (text, 209));
    g.setFont (font (13.0f, selected));
    g.drawText (categories[(size_t) row].name, 8, 0, width - 12, height, juce::Justification::centredLeft, true);
}

void PluginCatalogBrowser::paintItemRow (juce::Graphics& g, int row, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, (int) visibleRows.size()))
        return;
    const auto& item = items[(size_t) visibleRows[(size_t) row]];
    const auto text = rowTextColour();
    const bool hovered = options.hoverDetails && row == hoveredRow;

    // Selected beats current, which beats hovered. A current row that is also hovered goes from
    // 0.11 to 0.14.
    float highlight = 0.0f;
    if (selected)
        highlight = 0.20f;
    else if (item.current)
        highlight = hovered ? 0.14f : 0.11f;
    else if (hovered)
        highlight = 0.14f;
    if (highlight > 0.0f)
    {
        g.setColour (text.withMultipliedAlpha (highlight));
        g.fillRoundedRectangle (juce::Rectangle<int> (width, height).reduced (2).toFloat(), 4.0f);
    }

    auto area = juce::Rectangle<int> (8, 3, std::max (0, width - 16), std::max (0, height - 6));
    g.setColour (item.current ? text : alpha (text, 235));
    g.setFont (font (13.5f, item.current));
    g.drawText (item.title, area.removeFromTop (std::min (17, area.getHeight())), juce::Justification::centredLeft, true);
    g.setColour (alpha (text, 148));
    g.setFont (font (11.0f, false));
    g.drawText (joinSubtitleAndTags (item), area, juce::Justification::centredLeft, true);
}

void PluginCatalogBrowser::setHoveredRow (int row)
{
    // Each mouse move calls this, so an unchanged row skips the refresh.
    if (row == hoveredRow)
        return;
    hoveredRow = row;
    updateDetails();
    itemList.repaint();
}

//==============================================================================
bool PluginCatalogBrowser::keyPressed (const juce::KeyPress& key)
{
    // Keys with Shift, Ctrl or Alt are left to other handlers.
    if (! noModifiers (key))
        return false;
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        activateSelected (true);
        return true;
    }
    return false;
}

void PluginCatalogBrowser::mouseDown (const juce::MouseEvent& e)
{
    // A click on the backdrop outside the panel closes the browser.
    if (! panelArea.contains (e.getEventRelativeTo (this).getPosition()))
        close();
}

// Focus stays in the search field while Up and Down move the item selection and Escape closes.
// Other keys, and any key with modifiers, edit text as usual.
bool PluginCatalogBrowser::SearchEditor::keyPressed (const juce::KeyPress& key)
{
    if (noModifiers (key))
    {
        if (key.getKeyCode() == juce::KeyPress::escapeKey)
        {
            owner.close();
            return true;
        }
        if (key.getKeyCode() == juce::KeyPress::upKey || key.getKeyCode() == juce::KeyPress::downKey)
        {
            owner.selectRelative (key.getKeyCode() == juce::KeyPress::upKey ? -1 : 1);
            return true;
        }
    }
    return PluginPlainTextEditor::keyPressed (key);
}

//==============================================================================
int PluginCatalogBrowser::CategoryListModel::getNumRows() { return (int) owner.categories.size(); }

void PluginCatalogBrowser::CategoryListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    owner.paintCategoryRow (g, row, width, height, selected);
}

void PluginCatalogBrowser::CategoryListModel::selectedRowsChanged (int lastRowSelected)
{
    // Deselection (-1) and the already selected category are ignored, so the selectRow in
    // rebuildCategories does not refilter a second time.
    if (lastRowSelected >= 0 && lastRowSelected != owner.selectedCategory)
    {
        owner.selectedCategory = lastRowSelected;
        owner.applyFilter();
    }
}

int PluginCatalogBrowser::ItemListModel::getNumRows() { return (int) owner.visibleRows.size(); }

void PluginCatalogBrowser::ItemListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    owner.paintItemRow (g, row, width, height, selected);
}

// A click selects, and it also activates when singleClickActivates is set; a double click always
// activates.
void PluginCatalogBrowser::ItemListModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (! juce::isPositiveAndBelow (row, getNumRows()))
        return;
    owner.itemList.selectRow (row);
    if (owner.options.singleClickActivates)
        owner.activateSelected (true);
}

void PluginCatalogBrowser::ItemListModel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (! juce::isPositiveAndBelow (row, getNumRows()))
        return;
    owner.itemList.selectRow (row);
    owner.activateSelected (true);
}

void PluginCatalogBrowser::ItemListModel::returnKeyPressed (int) { owner.activateSelected (true); }

// Every selection change, whether from keys, clicks or the filter, refreshes the details and
// buttons.
void PluginCatalogBrowser::ItemListModel::selectedRowsChanged (int) { owner.updateDetails(); }

void PluginCatalogBrowser::hoverAt (juce::Point<int> positionInList)
{
    const int row = itemList.getRowContainingPosition (positionInList.x, positionInList.y);
    // A position outside every visible row, or hoverDetails being off, clears the hover.
    setHoveredRow (options.hoverDetails && juce::isPositiveAndBelow (row, (int) visibleRows.size()) ? row : -1);
}

void PluginCatalogBrowser::hoverExit (juce::Point<int> positionInList)
{
    // Moving into a child row stays inside the list bounds and keeps the hover; only leaving the
    // list clears it.
    if (! itemList.getLocalBounds().contains (positionInList))
        setHoveredRow (-1);
}

void PluginCatalogBrowser::ItemHoverTracker::mouseMove (const juce::MouseEvent& e)
{
    owner.hoverAt (e.getEventRelativeTo (&owner.itemList).getPosition());
}

void PluginCatalogBrowser::ItemHoverTracker::mouseExit (const juce::MouseEvent& e)
{
    owner.hoverExit (e.getEventRelativeTo (&owner.itemList).getPosition());
}
