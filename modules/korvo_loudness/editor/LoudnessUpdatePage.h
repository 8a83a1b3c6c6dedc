#pragma once

#include "update/PluginUpdateFeed.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class FlexBoxPool;
class GuiComponentManager;
class LoudnessInterfaceManager;
class LoudnessUpdateChecker;
class PluginTheme;

/** The content of the editor's Update page: the button "Check for updates ..", which runs an
    update check (LoudnessUpdateChecker), and the table of the maker's products with this
    product's current version, the latest versions and the download links. It is the table's
    model and keeps its rows, which survive every rebuild of the page and are replaced by each
    check: the feed's products on success, else the one failure row.

    The page engine owns one and, on every build of the Update page, places the column box that
    getRowUpdateButtons returns into the group "Update" (content kind 3).

    A download address becomes a link only when it may be opened (https://, or http:// to the
    loopback host; see PluginLinkButton); any other is shown as plain text. Message thread. */
class LoudnessUpdatePage : public juce::TableListBoxModel
{
public:
    enum ColumnId : int
    {
        COLUMN_PRODUCT = 1,
        COLUMN_CURRENT_VERSION = 2,
        COLUMN_LATEST_VERSION = 3,
        COLUMN_DOWNLOAD = 4
    };

    static constexpr const char* CHECK_BUTTON_TEXT = "Check for updates ..";
    static constexpr int MIN_AUTO_SIZE_WIDTH = 50;

    /** The update table: no component name; it lets go of its model before it goes. */
    class UpdateTable : public juce::TableListBox
    {
    public:
        UpdateTable();
        ~UpdateTable() override;
    };

    /** What the page engine hands over when it builds the Update page. */
    struct PageParts
    {
        FlexBoxPool& pool;
        /** The table's parent, and the registry of the check button. */
        GuiComponentManager& manager;
        /** The editor: the check attaches to it for the engine and the theme. */
        LoudnessInterfaceManager* interfaceManager = nullptr;
        PluginTheme* theme = nullptr;
        /** The product logo, laid 125 wide; an empty item of that width when null. */
        juce::Component* logo = nullptr;
        /** The links row, laid 22 high; left out when null. */
        juce::FlexBox* linksRow = nullptr;
    };

    LoudnessUpdatePage();
    /** Stops a check that is still running (waiting for its thread). */
    ~LoudnessUpdatePage() override;

    /** Builds the page's content, replacing the table with a new one, and returns its column
        box (from the pool). The check button's handler is installed at the first build only. */
    juce::FlexBox& getRowUpdateButtons (const PageParts& parts);

    /** The button's click: runs one check with the editor's interface manager, unless one is
        running; its outcome replaces the rows. */
    void startCheck (LoudnessInterfaceManager* interfaceManager);
    bool isCheckRunning() const noexcept { return checker != nullptr; }

    const std::vector<UpdateRow>& getRows() const noexcept { return rows; }
    /** Replaces the rows and refreshes the table. */
    void setRows (std::vector<UpdateRow> newRows);
    /** The one row a failed check leaves: "update check failed", its reason in the column of
        the latest version ("-" when none is known), the maker's web site; the reason with what
        lies behind it (the network's own words) is every cell's tooltip. */
    void showFailure (const juce::String& reason, const juce::String& detail);
    static UpdateRow makeFailureRow (const juce::String& reason);

    /** The text of a cell: 1 the name, 2 this product's version for a name that begins with the
        product's short name (else "-"), 3 the latest version, 4 the download address; any other
        column or row: empty. */
    juce::String getUpdateCellText (int row, int columnId) const;

    /** The table of the latest build of the page; null before the first. */
    UpdateTable* getTable() const noexcept { return table.get(); }

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;
    void sortOrderChanged (int columnId, bool forwards) override;
    int getColumnAutoSizeWidth (int columnId) override;
    juce::String getCellTooltip (int row, int columnId) override;

private:
    juce::Font getCellFont() const;
    juce::Colour getColour (int index) const;
    /** Whether the row's download address is shown as a link. */
    bool hasLink (int row) const;
    void finishCheck (LoudnessUpdateChecker& finished);

    std::vector<UpdateRow> rows;
    /** The failure row's tooltip; empty unless the rows are a failure's. */
    juce::String failureTooltip;
    std::unique_ptr<UpdateTable> table;
    std::unique_ptr<LoudnessUpdateChecker> checker;
    PluginTheme* theme = nullptr;
    juce::Component::SafePointer<juce::Button> checkButton;
    LoudnessInterfaceManager* checkManager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessUpdatePage)
};
