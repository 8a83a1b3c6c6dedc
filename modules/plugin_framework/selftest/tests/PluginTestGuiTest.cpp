/*
 * Google tests for the self-test table and window. ToyTable runs with toy options and counts the
 * command messages that reach it. The tests check that many row changes between two refreshes post
 * one message, that a status sort puts the greater text first in either direction, and that
 * statuses stay with their rows when sorted mid-run. They also cover the auto-size width floor,
 * green and red status painting, that destruction waits for queued tests, and the window's size
 * and columns.
 */
#include "PluginTestsToyRunner.h"

#include "selftest/PluginTestGui.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace
{
/** The table with toy options, counting the refresh messages that reach it. */
class ToyTable : public PluginTestGuiStandard
{
public:
    explicit ToyTable (Options runOptions) : PluginTestGuiStandard (std::move (runOptions)) {}
    // Running tests call back into this class too: they must be done before it goes.
    ~ToyTable() override { joinPool(); }

    void handleCommandMessage (int commandId) override
    {
        ++messages;
        // Forwarded, so the base still refreshes.
        PluginTestGuiStandard::handleCommandMessage (commandId);
    }

    using PluginTests::joinPool;
    int messages = 0;
};

void dispatchMessages()
{
    // Runs the message loop for 50 ms so that posted messages are delivered.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

std::vector<std::string> column (ToyTable& table, int columnId)
{
    std::vector<std::string> texts;
    // In display order, so the result reflects the current sort.
    for (int position = 0; position < table.getNumRows(); ++position)
        texts.push_back (table.getCellText (position, columnId));
    return texts;
}

using Texts = std::vector<std::string>;
} // namespace

TEST (PluginTestGui, RowChangesBetweenTwoRefreshesPostOneMessage)
{
    ToyReportFolder reports;
    ToyTable table (reports.options (1));
    // Drains whatever construction posted, so the count starts at zero.
    dispatchMessages();

    for (int i = 0; i < 40; ++i)
        table.addRow ("S", "t" + std::to_string (i));
    for (int i = 0; i < 40; ++i)
        table.setRowStatus (i, "Running...");
    dispatchMessages();

    // 80 changes, 40 adds and 40 statuses, reach the table as a single message.
    EXPECT_EQ (table.messages, 1);
    const auto* content = table.getTable().getViewport()->getViewedComponent();
    EXPECT_EQ (content->getHeight(), 40 * table.getTable().getRowHeight()) << "the table took the new row count";

    // The first change after the refresh posts again.
    table.setRowStatus (3, "Success");
    // Two changes after the refresh post one more message, making 2.
    table.setRowStatus (4, "Failure");
    dispatchMessages();
    EXPECT_EQ (table.messages, 2);
    EXPECT_EQ (table.getCellText (3, PluginTestGuiStandard::COLUMN_STATUS), "Success");
    EXPECT_EQ (table.getCellText (4, PluginTestGuiStandard::COLUMN_STATUS), "Failure");
}

TEST (PluginTestGui, StatusSortPutsTheGreaterTextFirstEitherWay)
{
    ToyReportFolder reports;
    ToyTable table (reports.options (1));
    for (const auto* status : { "Queued", "Failure", "Running...", "Success" })
        table.setRowStatus (table.addRow ("S", status), status);

    for (const auto forwards : { true, false })
    {
        table.sortOrderChanged (PluginTestGuiStandard::COLUMN_STATUS, forwards);
        // Byte order gives S > R > Q > F, so both directions yield Success, Running..., Queued,
        // Failure.
        EXPECT_EQ (column (table, PluginTestGuiStandard::COLUMN_STATUS), (Texts { "Success", "Running...", "Queued", "Failure" }));
        EXPECT_EQ (column (table, PluginTestGuiStandard::COLUMN_SUBTEST), (Texts { "Success", "Running...", "Queued", "Failure" }));
    }

    table.sortOrderChanged (0, true);   // no sort column: the order stays
    EXPECT_EQ (column (table, PluginTestGuiStandard::COLUMN_STATUS), (Texts { "Success", "Running...", "Queued", "Failure" }));
}

TEST (PluginTestGui, StatusesStayWithTheirTestsWhenSortedMidRun)
{
    ToyReportFolder reports;
    ToyTable table (reports.options (1));
    std::promise<void> release;
    auto released = release.get_future().share();

    // With one worker, a runs first and blocks until released, then throws and fails; b and c wait
    // as Queued.
    table.queueTest ("S", "a", [released] { released.wait(); throw std::runtime_error ("a fails"); }, false);
    table.queueTest ("S", "b", [] {}, false);
    table.queueTest ("S", "c", [] {}, false);
    table.setTestsQueued();

    while (table.getCellText (0, PluginTestGuiStandard::COLUMN_STATUS) != "Running...")
        std::this_thread::yield();
    // Rows come out as c, b, a, as the final check confirms.
    table.sortOrderChanged (PluginTestGuiStandard::COLUMN_SUBTEST, true);
    EXPECT_EQ (column (table, PluginTestGuiStandard::COLUMN_STATUS), (Texts { "Queued", "Queued", "Running..." }));

    release.set_value();
    table.joinPool();
    EXPECT_EQ (column (table, PluginTestGuiStandard::COLUMN_SUBTEST), (Texts { "c", "b", "a" }));
    // After the run each status is still on its own row: c and b passed and a failed.
    EXPECT_EQ (column (table, PluginTestGuiStandard::COLUMN_STATUS), (Texts { "Success", "Success", "Failure" }));
}

TEST (PluginTestGui, AutoSizeWidthHasAFloorOf50Plus8)
{
    ToyReportFolder reports;
    ToyTable table (reports.options (1));
    // 50 + 8 for every column without text, including the unknown id 9.
    for (const auto columnId : { 1, 2, 3, 9 })
        EXPECT_EQ (table.getColumnAutoSizeWidth (columnId), 58) << columnId;

    table.addRow ("S", "a");
    EXPECT_EQ (table.getColumnAutoSizeWidth (PluginTestGuiStandard::COLUMN_SUBTEST), 58);
    table.addRow ("S", std::string (60, 'W'));
    // Sixty wide characters push the width well past the floor, while the unknown column stays at
    // 58.
    EXPECT_GT (table.getColumnAutoSizeWidth (PluginTestGuiStandard::COLUMN_SUBTEST), 200);
    EXPECT_EQ (table.getColumnAutoSizeWidth (9), 58);
}

TEST (PluginTestGui, StatusesAreDrawnGreenAndRed)
{
    ToyReportFolder reports;
    ToyTable table (reports.options (1));
    for (const auto* status : { "Success", "Failure", "Queued" })
        table.setRowStatus (table.addRow ("S", "t"), status);

    const auto countPixels = [&table] (int position, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, 100, 22, true);
        {
            juce::Graphics g (image);
            table.paintCell (g, position, PluginTestGuiStandard::COLUMN_STATUS, 100, 22, false);
        }
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += image.getPixelAt (x, y) == colour;
        return count;
    };

    // 0xff00ff00 is opaque green and 0xffff0000 opaque red; row 0 is Success, row 1 Failure, row 2
    // Queued.
    EXPECT_GT (countPixels (0, juce::Colour (0xff00ff00)), 5);
    EXPECT_EQ (countPixels (0, juce::Colour (0xffff0000)), 0);
    EXPECT_GT (countPixels (1, juce::Colour (0xffff0000)), 5);
    EXPECT_EQ (countPixels (1, juce::Colour (0xff00ff00)), 0);
    EXPECT_EQ (countPixels (2, juce::Colour (0xff00ff00)) + countPixels (2, juce::Colour (0xffff0000)), 0);
}

TEST (PluginTestGui, ClosingDuringARunWaitsForItsTests)
{
    std::atomic<int> done { 0 };
    {
        ToyReportFolder reports;
        ToyTable table (reports.options (1));
        // Three 30 ms tests on one worker and no setTestsQueued; leaving the scope runs the
        // destructor, whose joinPool waits for all three.
        for (int i = 0; i < 3; ++i)
            table.queueTest ("S", "t" + std::to_string (i), [&done] {
                std::this_thread::sleep_for (std::chrono::milliseconds (30));
                ++done;
            }, false);
    }
    EXPECT_EQ (done.load(), 3);
}

TEST (PluginTestGui, WindowHoldsTheTableAtItsSize)
{
    PluginTestGui window;
    EXPECT_EQ (window.getWidth(), 1280);
    EXPECT_EQ (window.getHeight(), 720);
    EXPECT_EQ (window.getRunner().getBounds(), window.getLocalBounds());
    EXPECT_EQ (window.getRunner().getTable().getBounds(), window.getLocalBounds());

    const auto& header = window.getRunner().getTable().getHeader();
    ASSERT_EQ (header.getNumColumns (false), 3);
    // Column id, header name and width of each of the three columns.
    const struct { int id; const char* name; int width; } columns[] = { { 1, "Test", 240 }, { 2, "Subtest", 400 }, { 3, "Status", 100 } };
    for (const auto& c : columns)
    {
        EXPECT_EQ (header.getColumnName (c.id), c.name);
        EXPECT_EQ (header.getColumnWidth (c.id), c.width);
    }
}
