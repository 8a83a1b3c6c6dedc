/*
 * Presents the runner's queued tests as a sortable JUCE table whose component is itself the
 * runner. The runner's notifications, on test threads or the message thread, append or update rows
 * under the mutex and ask for a refresh. requestRefresh posts a single command message until
 * handleCommandMessage clears the pending flag on the message thread and updates the table. Paint
 * and query callbacks map a shown position through order to a row. PluginTestGui places that table
 * in a larger window and forwards command messages to it.
 */
#include "selftest/PluginTestGui.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Colour SELECTED_ROW_COLOUR (0xffadd8e6);
const juce::Colour SUCCESS_COLOUR (0xff00ff00);
const juce::Colour FAILURE_COLOUR (0xffff0000);
constexpr int MINIMUM_COLUMN_WIDTH = 50;
// textOf returns a reference, so unknown columns need an empty string that lives for the whole
// program rather than a temporary.
const std::string NO_TEXT;
} // namespace

//==============================================================================
PluginTestGuiStandard::PluginTestGuiStandard() : PluginTests()
{
    setUpTable();
}

PluginTestGuiStandard::PluginTestGuiStandard (Options runOptions) : PluginTests (std::move (runOptions))
{
    setUpTable();
}

PluginTestGuiStandard::~PluginTestGuiStandard()
{
    // Tests still running would call setRowStatus on this object, so the pool is joined before
    // anything is torn down; the model is then detached so the table stops calling back in.
    joinPool();
    table.setModel (nullptr);
}

void PluginTestGuiStandard::setUpTable()
{
    // Refresh messages are posted from the test threads; each post takes a weak reference to
    // this component, whose shared part is made on first use without a lock: make it here.
    const juce::WeakReference<juce::Component> primed (this);

    setSize (800, 420);

    addAndMakeVisible (table);
    table.setBounds (getLocalBounds());
    table.toBack();
    // The model is attached only after the table is sized and added.
    table.setModel (this);

    table.setColour (juce::ListBox::outlineColourId, juce::Colours::black);
    table.setColour (juce::ListBox::textColourId, juce::Colours::black);
    table.setColour (juce::ListBox::backgroundColourId, juce::Colours::black);
    table.setOutlineThickness (1);

    auto& header = table.getHeader();
    // The minimum width of 50 matches the floor used by getColumnAutoSizeWidth.
    header.addColumn ("Test", COLUMN_TEST, 240, MINIMUM_COLUMN_WIDTH);
    header.addColumn ("Subtest", COLUMN_SUBTEST, 400, MINIMUM_COLUMN_WIDTH);
    header.addColumn ("Status", COLUMN_STATUS, 100, MINIMUM_COLUMN_WIDTH);
}

//==============================================================================
int PluginTestGuiStandard::addRow (const std::string& suite, const std::string& test)
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto index = (int) rows.size();
    // Rows are only ever appended, so a row's index never changes. Its index also goes at the end
    // of order, so a new test shows last even after a sort.
    rows.push_back ({ suite, test, "Queued" });
    order.push_back (index);
    requestRefresh();
    return index;
}

void PluginTestGuiStandard::setRowStatus (int row, const std::string& status)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // An index outside the rows, such as -1, is ignored.
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;
    rows[(size_t) row].status = status;
    requestRefresh();
}

void PluginTestGuiStandard::requestRefresh()
{
    // Only the first request since the last handled refresh posts a message: ten status changes
    // before the message thread runs produce one message.
    if (! updatePending.exchange (true))
        postCommandMessage (COMMAND_REFRESH);
}

const std::string& PluginTestGuiStandard::textOf (const PluginTestGuiRow& row, int columnId) const
{
    switch (columnId)
    {
        case COLUMN_TEST: return row.test;
        case COLUMN_SUBTEST: return row.subtest;
        case COLUMN_STATUS: return row.status;
        default: return NO_TEXT;
    }
}

std::string PluginTestGuiStandard::getCellText (int position, int columnId) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (! juce::isPositiveAndBelow (position, (int) order.size()))
        return {};
    // The shown position is mapped through order to the row index before the text is read.
    return textOf (rows[(size_t) order[(size_t) position]], columnId);
}

//==============================================================================
int PluginTestGuiStandard::testQueued (std::string suite, std::string test)
{
    // The returned index is the row the runner later passes to testStarted and testFinished.
    return addRow (suite, test);
}

void PluginTestGuiStandard::testStarted (std::string suite, std::string test, int row)
{
    // The runner's own handling runs before the row changes.
    PluginTests::testStarted (std::move (suite), std::move (test), row);
    setRowStatus (row, "Running...");
}

void PluginTestGuiStandard::testFinished (std::string suite, std::string test, int row, bool success, int64_t elapsedMs, std::string message)
{
    PluginTests::testFinished (std::move (suite), std::move (test), row, success, elapsedMs, std::move (message));
    setRowStatus (row, success ? "Success" : "Failure");
}

//==============================================================================
void PluginTestGuiStandard::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff323e44));
}

void PluginTestGuiStandard::resized()
{
    table.setBounds (getLocalBounds());
}

void PluginTestGuiStandard::handleCommandMessage (int commandId)
{
    // The flag is cleared before updating, so a change during the update posts a new message. A
    // message that arrives with the flag already false is dropped.
    if (commandId != COMMAND_REFRESH || ! updatePending.exchange (false))
        return;

    table.updateContent();
    table.repaint();
}

int PluginTestGuiStandard::getNumRows()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return (int) order.size();
}

void PluginTestGuiStandard::paintRowBackground (juce::Graphics& g, int position, int, int, bool selected)
{
    if (selected)
    {
        g.fillAll (SELECTED_ROW_COLOUR);
        return;
    }

    // Odd positions are blended 3% toward the text colour, giving striped rows.
    if (position % 2 == 1)
    {
        auto& lf = getLookAndFeel();
        g.fillAll (lf.findColour (juce::ListBox::backgroundColourId)
                       .interpolatedWith (lf.findColour (juce::ListBox::textColourId), 0.03f));
    }
}

void PluginTestGuiStandard::paintCell (juce::Graphics& g, int position, int columnId, int width, int height, bool)
{
    auto& lf = getLookAndFeel();
    const auto textColour = lf.findColour (juce::ListBox::textColourId);

    // The lock is held while drawing, because the reference from textOf points into rows, which
    // addRow can reallocate from another thread.
    const std::lock_guard<std::mutex> lock (mutex);
    g.setFont (font);

    if (juce::isPositiveAndBelow (position, (int) order.size()))
    {
        const auto& text = textOf (rows[(size_t) order[(size_t) position]], columnId);

        auto colour = textColour;
        if (columnId == COLUMN_STATUS)
        {
            // This is a substring match, so any status containing "Success" or "Failure" gets that
            // colour.
            if (text.find ("Success") != std::string::npos)
                colour = SUCCESS_COLOUR;
            else if (text.find ("Failure") != std::string::npos)
                colour = FAILURE_COLOUR;
        }

        g.setColour (colour);
        g.drawText (juce::String::fromUTF8 (text.data(), (int) text.size()), 2, 0, width - 4, height,
                    juce::Justification::centredLeft, true);
    }

    // A one-pixel separator in the background colour is drawn at the right edge of every cell,
    // even at positions with no row.
    g.setColour (lf.findColour (juce::ListBox::backgroundColourId));
    g.fillRect (width - 1, 0, 1, height);
}

void PluginTestGuiStandard::sortOrderChanged (int columnId, bool)
{
    // Column id 0 means no column is sorted, so the order is left as it is.
    if (columnId == 0)
        return;

    const std::lock_guard<std::mutex> lock (mutex);
    const auto sortColumn = columnId == COLUMN_TEST || columnId == COLUMN_SUBTEST ? columnId : COLUMN_STATUS;
    // The stable sort keeps queue order among equal texts. Sorting by status gives "Success",
    // "Running...", "Queued", then "Failure".
    std::stable_sort (order.begin(), order.end(), [this, sortColumn] (int a, int b)
    {
        return textOf (rows[(size_t) a], sortColumn) > textOf (rows[(size_t) b], sortColumn);
    });
}

int PluginTestGuiStandard::getColumnAutoSizeWidth (int columnId)
{
    const std::lock_guard<std::mutex> lock (mutex);
    auto widest = MINIMUM_COLUMN_WIDTH;
    for (const auto& row : rows)
    {
        const auto& text = textOf (row, columnId);
        const auto width = font.getStringWidthFloat (juce::String::fromUTF8 (text.data(), (int) text.size()));
        // For example, a widest text of 123.4 pixels becomes 124, and the method returns 132.
        widest = std::max (widest, (int) std::ceil (width));
    }
    return widest + 8;
}

//==============================================================================
PluginTestGui::PluginTestGui()
    : standard (std::make_unique<PluginTestGuiStandard>())
{
    addAndMakeVisible (*standard);
    setSize (1280, 720);
}

PluginTestGui::~PluginTestGui() = default;

void PluginTestGui::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff505050));
}

void PluginTestGui::resized()
{
    standard->setBounds (getLocalBounds());
}

void PluginTestGui::handleCommandMessage (int commandId)
{
    // Refresh filtering lives in the table's handler, so a command id other than COMMAND_REFRESH
    // does nothing there.
    standard->handleCommandMessage (commandId);
}
