/*
 * Serves the Update page's table and its check button. getRowUpdateButtons builds a fresh table
 * with this object as its model and places it, the logo and the button in a column box taken from
 * the pool. A click starts one LoudnessUpdateChecker at a time. Its completion callback copies the
 * outcome out, deletes the checker and replaces the rows, with the feed's rows or with one failure
 * row and its tooltip. Every table callback reads the same rows vector and range-checks the row
 * index. Download cells whose address passes PluginHttpGet::isAllowedAddress get a
 * PluginLinkButton; all other cells are painted as text.
 */
#include "editor/LoudnessUpdatePage.h"

#include "editor/FlexBoxPool.h"
#include "editor/GuiComponentManager.h"
#include "gui/PluginLinkButton.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"
#include "io/PluginHttpGet.h"
#include "update/LoudnessUpdateChecker.h"
#include "util/PluginProduct.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float CELL_FONT_HEIGHT = 13.0f;
const juce::FlexItem::Margin standardMargin (2.0f);

// A header column: the id that cellText and the table use, the title, the starting width and the
// least width a drag may leave it.
struct Column
{
    int id;
    const char* title;
    int width;
    int minimumWidth;
};

constexpr Column columns[] = {
    { LoudnessUpdatePage::COLUMN_PRODUCT, "Product", 240, 50 },
    { LoudnessUpdatePage::COLUMN_CURRENT_VERSION, "Current Version", 215, 50 },
    { LoudnessUpdatePage::COLUMN_LATEST_VERSION, "Latest Version", 215, 50 },
    { LoudnessUpdatePage::COLUMN_DOWNLOAD, "Download", 290, 50 },
};

// Painting, sorting and auto-sizing all take their text from here, so a column sorts and sizes by
// exactly what it shows. Only this product has a current version: a row whose name starts with the
// product's short name shows the running version, and any other row shows "-".
juce::String cellText (const UpdateRow& row, int columnId)
{
    const auto& product = getPluginProduct();
    switch (columnId)
    {
        case LoudnessUpdatePage::COLUMN_PRODUCT:         return row.name;
        case LoudnessUpdatePage::COLUMN_CURRENT_VERSION: return row.name.startsWith (product.shortName) ? juce::String (product.version) : "-";
        case LoudnessUpdatePage::COLUMN_LATEST_VERSION:  return row.version;
        case LoudnessUpdatePage::COLUMN_DOWNLOAD:        return row.download;
        default:                                         return {};
    }
}

// A spacer that takes the free space; one on each side centres the logo and the button in their
// rows.
juce::FlexItem grow() { return juce::FlexItem().withFlex (1.0f).withMargin (standardMargin); }
juce::FlexItem gap (float height) { return juce::FlexItem().withHeight (height).withMargin (standardMargin); }
} // namespace

LoudnessUpdatePage::UpdateTable::UpdateTable() : juce::TableListBox ({}, nullptr) {}

LoudnessUpdatePage::UpdateTable::~UpdateTable()
{
    // The model is let go before the list box's own destructor runs, so no model callback reaches
    // the page while the table is torn down.
    setModel (nullptr);
}

LoudnessUpdatePage::LoudnessUpdatePage() = default;

LoudnessUpdatePage::~LoudnessUpdatePage()
{
    // The check goes first: its destructor waits for its thread, and its completion would
    // otherwise reach a page that is gone.
    checker.reset();
    // The table goes after the check. The page stays its model until UpdateTable's destructor
    // clears it.
    table.reset();
}

juce::FlexBox& LoudnessUpdatePage::getRowUpdateButtons (const PageParts& parts)
{
    // Kept for the table callbacks, which pick fonts and colours from the theme of the latest
    // build, or fall back when it is null.
    theme = parts.theme;

    auto& column = parts.pool.add (juce::FlexBox::Direction::column);
    column.justifyContent = juce::FlexBox::JustifyContent::flexEnd;

    // Each build makes a new table; assigning it deletes the old one, and deleting a component
    // takes it out of its parent.
    table = std::make_unique<UpdateTable>();
    table->setModel (this);
    table->setOutlineThickness (1);
    table->setColour (juce::ListBox::outlineColourId, getColour (PluginTheme::COLOUR_OUTPUT));
    table->setColour (juce::ListBox::textColourId, getColour (PluginTheme::COLOUR_OUTPUT));
    table->setColour (juce::ListBox::backgroundColourId, getColour (PluginTheme::COLOUR_NORMAL).withAlpha (0.6f));
    parts.manager.addAndMakeVisible (*table);
    for (const auto& c : columns)
        table->getHeader().addColumn (c.title, c.id, c.width, c.minimumWidth);

    // The button is wired when first met; later builds only place it, so that a build never
    // replaces its handler. The check runs with the interface manager of the latest build.
    checkManager = parts.interfaceManager;
    // When the manager hands back the button wired at an earlier build, the button is only placed
    // again. A button met for the first time gets the handler, and so does any button after the
    // old one was deleted and the SafePointer became null.
    auto* button = parts.manager.createTextButton (CHECK_BUTTON_TEXT, {});
    if (button != checkButton.getComponent())
    {
        checkButton = button;
        // The lambda reads checkManager at click time, so a click uses the interface manager of
        // the most recent build, not of the build that wired the button.
        button->onClick = [this] { startCheck (checkManager); };
    }

    auto& logoRow = parts.pool.add (juce::FlexBox::Direction::row);
    logoRow.items.add (grow());
    // Without a logo, an empty item of the same width keeps the rows below in the same place.
    logoRow.items.add ((parts.logo != nullptr ? juce::FlexItem (*parts.logo) : juce::FlexItem()).withWidth (125.0f).withMargin (standardMargin));
    logoRow.items.add (grow());

    auto& buttonRow = parts.pool.add (juce::FlexBox::Direction::row);
    buttonRow.items.add (grow());
    buttonRow.items.add (juce::FlexItem (*button).withWidth (180.0f).withMargin (standardMargin));
    buttonRow.items.add (grow());

    // From the top: an 8 gap, the logo row 125 high, a gap, the button row 26 high, a gap, the
    // table with flex 1 taking whatever height remains, a gap, the links row 22 high when there is
    // one, and a last gap.
    column.items.add (gap (8.0f));
    column.items.add (juce::FlexItem (logoRow).withHeight (125.0f).withMargin (standardMargin));
    column.items.add (gap (8.0f));
    column.items.add (juce::FlexItem (buttonRow).withHeight (26.0f).withMargin (standardMargin));
    column.items.add (gap (8.0f));
    column.items.add (juce::FlexItem (*table).withFlex (1.0f).withMargin (standardMargin));
    column.items.add (gap (8.0f));
    if (parts.linksRow != nullptr)
        column.items.add (juce::FlexItem (*parts.linksRow).withHeight (22.0f).withMargin (standardMargin));
    column.items.add (gap (8.0f));
    return column;
}

//==============================================================================
void LoudnessUpdatePage::startCheck (LoudnessInterfaceManager* interfaceManager)
{
    // One check at a time: a click while a check runs does nothing, and the running check's
    // outcome is the one shown.
    if (checker != nullptr)
        return;

    checker = std::make_unique<LoudnessUpdateChecker> (interfaceManager);
    // The completion callback receives the checker itself. finishCheck deletes it, so the callback
    // must copy out everything it needs first.
    checker->start ([this] (LoudnessUpdateChecker& finished) { finishCheck (finished); });
}

void LoudnessUpdatePage::finishCheck (LoudnessUpdateChecker& finished)
{
    // State, rows and both error texts are copied before the reset. The reset destroys the object
    // that finished refers to, and afterwards a later click may start a new check.
    const auto done = finished.getState() == UPDATE_CHECK_DONE;
    auto newRows = finished.getRows();
    const auto reason = finished.getLastError(), detail = finished.getLastErrorDetail();
    checker.reset();
    if (done)
        setRows (std::move (newRows));
    else
        showFailure (reason, detail);
}

void LoudnessUpdatePage::setRows (std::vector<UpdateRow> newRows)
{
    rows = std::move (newRows);
    // Any new rows end a failure's tooltip. showFailure therefore sets its tooltip only after
    // calling setRows.
    failureTooltip.clear();
    if (table != nullptr)
    {
        table->updateContent();
        table->repaint();
    }
}

void LoudnessUpdatePage::showFailure (const juce::String& reason, const juce::String& detail)
{
    // setRows clears the tooltip, so the tooltip must be built after it; the other order would
    // leave the failure row without one. With reason R and an empty detail, the tooltip is "update
    // check failed" followed by a line with R.
    setRows ({ makeFailureRow (reason) });
    // A missing network and a service that answers wrongly read differently here.
    failureTooltip = "update check failed";
    for (const auto& part : { reason, detail })
        if (part.isNotEmpty())
            failureTooltip << "\n" << part;
}

UpdateRow LoudnessUpdatePage::makeFailureRow (const juce::String& reason)
{
    // Name, latest version and download, in that order: the reason goes in the latest-version
    // column and the maker's web site in the download column. The web site becomes a link only if
    // isAllowedAddress accepts it.
    return { "update check failed", reason.isNotEmpty() ? reason : juce::String ("-"), getPluginProduct().webSite };
}

juce::String LoudnessUpdatePage::getCellTooltip (int row, int)
{
    // Every cell of an existing row shows the same tooltip. After a successful check
    // failureTooltip is empty, so no tooltip appears.
    return juce::isPositiveAndBelow (row, (int) rows.size()) ? failureTooltip : juce::String();
}

juce::String LoudnessUpdatePage::getUpdateCellText (int row, int columnId) const
{
    return juce::isPositiveAndBelow (row, (int) rows.size()) ? cellText (rows[(size_t) row], columnId) : juce::String();
}

bool LoudnessUpdatePage::hasLink (int row) const
{
    // A row past the end, or an address that isAllowedAddress refuses, counts as no link. Such a
    // cell is painted as text and gets no component.
    return juce::isPositiveAndBelow (row, (int) rows.size()) && PluginHttpGet::isAllowedAddress (rows[(size_t) row].download);
}

juce::Font LoudnessUpdatePage::getCellFont() const
{
    // Cells use the theme's secondary font at 13 points, or a default font of that height when no
    // build has supplied a theme yet.
    return theme != nullptr ? theme->getSecondaryFont (CELL_FONT_HEIGHT) : juce::Font (CELL_FONT_HEIGHT);
}

juce::Colour LoudnessUpdatePage::getColour (int index) const
{
    if (theme != nullptr)
        return theme->getColour (index);
    // Without a theme, the output colour is light grey and every other index is dark grey.
    return index == PluginTheme::COLOUR_OUTPUT ? juce::Colours::lightgrey : juce::Colours::darkgrey;
}

//==============================================================================
int LoudnessUpdatePage::getNumRows()
{
    return (int) rows.size();
}

void LoudnessUpdatePage::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    const auto normal = getColour (PluginTheme::COLOUR_NORMAL);
    const auto output = getColour (PluginTheme::COLOUR_OUTPUT);

    // A selected row is filled with the output colour. An odd row is tinted 10% from the normal
    // colour toward the output colour. An even row is left unpainted and shows the table's
    // background.
    if (selected)
        g.fillAll (output);
    else if (row % 2 == 1)
        g.fillAll (normal.interpolatedWith (output, 0.1f));
}

void LoudnessUpdatePage::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected)
{
    const auto normal = getColour (PluginTheme::COLOUR_NORMAL);
    const auto output = getColour (PluginTheme::COLOUR_OUTPUT);

    // A link draws its own text over the cell.
    if (const auto text = getUpdateCellText (row, columnId); text.isNotEmpty() && ! (columnId == COLUMN_DOWNLOAD && hasLink (row)))
    {
        // A selected row is filled with the output colour, so its text takes the normal colour to
        // stay readable.
        g.setColour (selected ? normal : output);
        g.setFont (getCellFont());
        // Drawn 2 px in from each side and truncated with an ellipsis when it is too wide for the
        // cell.
        g.drawText (text, 2, 1, width - 4, height, juce::Justification::centredLeft, true);
    }

    // A 1 px divider at the cell's right edge, in the output colour on a selected row.
    g.setColour (selected ? output : normal.interpolatedWith (output, 0.1f));
    g.fillRect (width - 1, 0, 1, height);
}

juce::Component* LoudnessUpdatePage::refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing)
{
    // JUCE leaves deletion of a component the model no longer returns to the model. A cell that is
    // not a link cell therefore deletes what it is handed and returns null.
    if (columnId != COLUMN_DOWNLOAD || ! hasLink (row))
    {
        delete existing;
        return nullptr;
    }

    // A component that is not a link button is replaced. A link button is reused and keeps its
    // font.
    auto* link = dynamic_cast<PluginLinkButton*> (existing);
    if (link == nullptr)
    {
        delete existing;
        link = new PluginLinkButton();
        auto font = getCellFont();
        font.setUnderline (true);   // withStyle would drop the embedded typeface for a system face
        link->setFont (font, false, juce::Justification::centredLeft);
    }

    // Rows move when the table is sorted: a reused link always takes its row's address.
    link->setAddress (rows[(size_t) row].download);

    if (theme != nullptr)
    {
        // The link's look-and-feel style follows selection: 1 when selected, otherwise 3. It is
        // applied on every refresh, so a reused link is restyled when its row's selection changes.
        const int style = selected ? 1 : 3;
        auto& lookAndFeel = theme->getLookAndFeel (style);
        theme->applyLookAndFeel (link, lookAndFeel, style, lookAndFeel.changeCounter);
    }
    return link;
}

void LoudnessUpdatePage::sortOrderChanged (int columnId, bool forwards)
{
    // Column 0 means there is no sort column, so the rows keep their order.
    if (columnId == 0)
        return;

    // A stable sort stays within the rows even should the natural comparison of hostile
    // texts not be a strict ordering.
    std::stable_sort (rows.begin(), rows.end(), [columnId, forwards] (const UpdateRow& a, const UpdateRow& b)
    {
        // Natural comparison orders embedded numbers by value, so "1.9" comes before "1.10". A
        // backward sort flips the test instead of swapping the operands, so equal texts keep their
        // relative order either way.
        const auto order = cellText (a, columnId).compareNatural (cellText (b, columnId));
        return forwards ? order < 0 : order > 0;
    });

    // JUCE's table does not refresh after a sort: its rows, and the links in them, are
    // brought up to date here.
    if (table != nullptr)
    {
        table->updateContent();
        table->repaint();
    }
}

int LoudnessUpdatePage::getColumnAutoSizeWidth (int columnId)
{
    const auto font = getCellFont();
    // The widest non-empty text, rounded up, and at least MIN_AUTO_SIZE_WIDTH, plus 8 px of
    // padding. A widest text of 123.4 px gives 124 + 8 = 132; if every text is narrower than 50
    // px, the width is 58.
    float widest = (float) MIN_AUTO_SIZE_WIDTH;
    for (const auto& row : rows)
        if (const auto text = cellText (row, columnId); text.isNotEmpty())
            widest = std::max (widest, std::ceil (font.getStringWidthFloat (text)));
    return (int) widest + 8;
}
