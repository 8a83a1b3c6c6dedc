#pragma once

#include "gui/PluginPlainTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <climits>
#include <functional>
#include <optional>
#include <vector>

/** An overlay that lets the user pick one item out of a categorised catalog: a panel with curved
    corners over its parent holding a search field, a list of categories, a list of items with
    two-line rows, a details area for the selected (or hovered) item, optional action buttons and
    a close button. Escape, a press outside the panel and the close button close it.

    The owner adds it as a child covering the area it is to appear in and calls show each time it
    opens it. A derived owner may place controls of its own in the header accessory strip and the
    footer strip the layout reserves (see Options). Message thread only. */
class PluginCatalogBrowser : public juce::Component
{
public:
    struct Item
    {
        /** Handed to onSelect; an item with an empty id is listed but never activated. */
        juce::String id;
        juce::String title;
        /** Start of the second line; also the category when category is empty. */
        juce::String subtitle;
        juce::String category;
        /** Free text shown after the subtitle and searched. */
        juce::String tags;
        juce::String description;
        /** Sort key of the item's category (the smallest order of its items). */
        int order = 0;
        /** The item the owner regards as active: drawn bold and highlighted. */
        bool current = false;
    };

    struct Category
    {
        juce::String name;
        int order = 0;
    };

    struct Options
    {
        /** The component's name; empty gives "Catalog browser". */
        juce::String title;
        juce::String searchHint { "Search" };
        juce::String openText { "Open" };
        /** Details text when no item is selected or hovered. */
        juce::String emptyText { "No matching items" };
        /** A click on an item row activates it (and the Open button is hidden). */
        bool singleClickActivates = false;
        /** Moving past the last or first row wraps around instead of stopping. */
        bool wrapNavigation = false;
        /** The whole component is darkened behind the panel. */
        bool dimBackdrop = true;
        /** The row under the mouse is highlighted and its item fills the details area. */
        bool hoverDetails = false;
        int categoryRowHeight = 24;
        int itemRowHeight = 36;
        /** 0 or less: a quarter of the inner width, 120 to 170. */
        int categoryListWidth = 154;
        int detailsHeight = 56;
        /** Strip for the owner's controls in the header, left of the close button; 0 reserves none. */
        int headerAccessoryWidth = 0;
        /** Strip for the owner's controls at the bottom of the panel; 0 reserves none. */
        int footerHeight = 0;
        /** The menu entry the footer button runs; empty means no footer button. */
        juce::String footerActionId;
    };

    /** One action offered for the selected item. */
    struct MenuEntry
    {
        juce::String id;
        juce::String label;
        bool enabled = true;
        /** Usable only while an item is selected. */
        bool requiresSelection = false;
        bool separatorBefore = false;
        /** The footer button's tooltip. */
        juce::String tooltip;
    };

    using SelectCallback = std::function<void (const juce::String& id)>;
    using MenuProvider = std::function<std::vector<MenuEntry> (const juce::String& selectedId)>;
    using ActionCallback = std::function<void (const MenuEntry& entry, const juce::String& selectedId)>;
    using CloseCallback = std::function<void()>;

    PluginCatalogBrowser();
    ~PluginCatalogBrowser() override;

    /** Takes over the options and callbacks (each optional), starts from "All", an empty search
        and no hover, lists the items with currentId's row selected, and becomes visible with
        the keyboard focus in the search field. */
    void show (std::vector<Item> items, const juce::String& currentId, const Options& options,
               SelectCallback onSelect, MenuProvider menuProvider = {}, ActionCallback onAction = {},
               CloseCallback onClose = {});

    /** Hides the browser and drops the callbacks; onClose runs (after hiding) only when the browser
        was visible, so it may call show again. */
    void close();

    /** Replaces the items, keeping the selected category when it still exists. */
    void setItems (std::vector<Item> items, const juce::String& currentId);
    /** Marks exactly the items of that id as current and selects its visible row. */
    void setCurrentItemId (const juce::String& id);
    /** The item of the first selected row, if any. */
    std::optional<Item> getSelectedItem() const;

    /** The owner's panel rectangle; one with no width or height restores the automatic panel. */
    void setPanelBounds (juce::Rectangle<int> bounds);

    /** Moves the selection by delta visible rows (wrapping when the options say so). */
    void selectRelative (int delta);
    /** Hands the selected item's id to onSelect, closing first when asked; nothing for an empty id. */
    void activateSelected (bool closeFirst);

    void rebuildCategories (const juce::String& previousName);
    void applyFilter();
    /** Refreshes the details area and the action buttons. */
    void updateDetails();
    /** Opens the "Manage..." menu asynchronously under its button. */
    void showManageMenu();
    /** The menu of the action entries: entry k (from 1) has item id k; the footer's entry is
        left out. */
    juce::PopupMenu buildManageMenu();
    /** Runs an action entry when it is usable: closes the browser, then calls onAction. */
    void runMenuAction (const MenuEntry& entry);
    void runFooterAction();

    /** The mouse moved to (or left the list at) a position in the item list's coordinates. */
    void hoverAt (juce::Point<int> positionInList);
    void hoverExit (juce::Point<int> positionInList);

    /** The category of an item: its category, else its subtitle, trimmed; "Uncategorized" when
        empty. */
    static juce::String catalogCategoryOf (const Item& item);
    /** The subtitle and the tags joined by "  |  " (either alone when the other is empty). */
    static juce::String joinSubtitleAndTags (const Item& item);

    //==============================================================================
    void resized() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& e) override;

    //==============================================================================
    const Options& getOptions() const noexcept { return options; }
    const std::vector<Item>& getItems() const noexcept { return items; }
    const std::vector<Category>& getCategories() const noexcept { return categories; }
    /** Indexes into getItems, in item order. */
    const std::vector<int>& getVisibleRows() const noexcept { return visibleRows; }
    int getSelectedCategory() const noexcept { return selectedCategory; }
    int getHoveredRow() const noexcept { return hoveredRow; }
    /** The item the details area shows: the hovered one, else the selected one. */
    std::optional<Item> getDetailsItem() const;

    juce::Rectangle<int> getPanelArea() const noexcept { return panelArea; }
    juce::Rectangle<int> getDetailsArea() const noexcept { return detailsArea; }
    juce::Rectangle<int> getHeaderAccessoryArea() const noexcept { return headerAccessoryArea; }
    juce::Rectangle<int> getFooterArea() const noexcept { return footerArea; }

    juce::TextEditor& getSearchEditor() noexcept { return searchEditor; }
    juce::ListBox& getCategoryList() noexcept { return categoryList; }
    juce::ListBox& getItemList() noexcept { return itemList; }
    juce::TextButton& getOpenButton() noexcept { return openButton; }
    juce::TextButton& getFooterButton() noexcept { return footerButton; }
    juce::TextButton& getManageButton() noexcept { return manageButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

private:
    class SearchEditor : public PluginPlainTextEditor
    {
    public:
        explicit SearchEditor (PluginCatalogBrowser& ownerToUse) : owner (ownerToUse) {}
        bool keyPressed (const juce::KeyPress& key) override;

    private:
        PluginCatalogBrowser& owner;
    };

    class CategoryListModel : public juce::ListBoxModel
    {
    public:
        explicit CategoryListModel (PluginCatalogBrowser& ownerToUse) : owner (ownerToUse) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        PluginCatalogBrowser& owner;
    };

    class ItemListModel : public juce::ListBoxModel
    {
    public:
        explicit ItemListModel (PluginCatalogBrowser& ownerToUse) : owner (ownerToUse) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;
        void returnKeyPressed (int lastRowSelected) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        PluginCatalogBrowser& owner;
    };

    class ItemHoverTracker : public juce::MouseListener
    {
    public:
        explicit ItemHoverTracker (PluginCatalogBrowser& ownerToUse) : owner (ownerToUse) {}
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;

    private:
        PluginCatalogBrowser& owner;
    };

    void paintCategoryRow (juce::Graphics& g, int row, int width, int height, bool selected);
    void paintItemRow (juce::Graphics& g, int row, int width, int height, bool selected);
    void setHoveredRow (int row);
    void selectItemById (const juce::String& id);
    std::vector<MenuEntry> currentEntries();
    bool isUsable (const MenuEntry& entry) const;
    juce::String selectedId() const;
    juce::Colour rowTextColour() const;
    juce::Font font (float size, bool bold) const;

    std::vector<Item> items;
    std::vector<Category> categories;
    std::vector<int> visibleRows;
    juce::String currentId;
    int selectedCategory = 0;
    int hoveredRow = -1;
    juce::Rectangle<int> ownerPanel, panelArea, detailsArea, headerAccessoryArea, footerArea;

    Options options;
    SelectCallback onSelect;
    MenuProvider menuProvider;
    ActionCallback onAction;
    CloseCallback onClose;

    SearchEditor searchEditor { *this };
    CategoryListModel categoryModel { *this };
    ItemListModel itemModel { *this };
    ItemHoverTracker hoverTracker { *this };
    juce::ListBox categoryList { "Catalog categories", &categoryModel };
    juce::ListBox itemList { "Catalog items", &itemModel };
    juce::TextButton openButton { "Open" };
    juce::TextButton footerButton;
    juce::TextButton manageButton { "Manage..." };
    juce::TextButton closeButton { "<close>" };

    mutable juce::Font textFont, boldFont;
    mutable bool fontsMade = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginCatalogBrowser)
};
