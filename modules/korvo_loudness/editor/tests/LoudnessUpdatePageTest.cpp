/*
 * Tests LoudnessUpdatePage, the table of products, versions and download addresses on the update
 * page. The UpdatePage fixture wires an engine, the editor's interface manager, the component
 * manager that parents the table and a FlexBox pool, as the page engine does, and build() rebuilds
 * the page's box over the manager. The tests cover the table's columns and colours and its rebuild
 * with rows kept. They also cover cell texts, natural version sorting with links following their
 * rows, auto-size widths, and painting in the theme's colours. Update checks run against a local
 * KorvoTestHttpServer, with the failure row and its tooltip. Destroying a page mid-check waits for
 * the check, and a screenshot is written when KORVO_SCREENSHOT_DIR is set.
 */
#include "editor/LoudnessUpdatePage.h"

#include "KorvoTestHome.h"
#include "KorvoTestHttpServer.h"
#include "KorvoTestTime.h"
#include "PluginTestDisplay.h"
#include "editor/FlexBoxPool.h"
#include "editor/LoudnessGuiComponentManager.h"
#include "engine/Loudness.h"
#include "gui/PluginLinkButton.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"
#include "interfaces/LoudnessInterfaceManager.h"
#include "update/LoudnessUpdateChecker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace
{
// Arguments go in the order UpdateRow takes them: name, version, download address.
UpdateRow row (const char* name, const char* version, const char* download) { return { name, version, download }; }

/** The page as the page engine builds it: an engine behind the editor's interface manager, the
    component manager that parents the table, and the box pool. */
struct UpdatePage : testing::Test
{
    KorvoTestHome home;
    Loudness engine;
    LoudnessInterfaceManager editor;
    LoudnessGuiComponentManager manager;
    FlexBoxPool pool;
    // Declared last, so it is destroyed first, before the pool and manager it builds into.
    LoudnessUpdatePage page;

    // A skip in SetUp skips the test body as well. The interface manager gets its engine and theme
    // before the observer is attached. The theme's colours are set before its look and feel is
    // applied, and the 1000 x 560 size is the area build() lays the page over.
    void SetUp() override
    {
        if (! prepareBareXServer())
            GTEST_SKIP() << "needs a display";
        editor.engine = &engine;
        editor.theme = &engine.getTheme();
        editor.attachObserver (&manager);
        // As the editor does: the theme's colours from the parameters, its look on the page.
        theme().setColoursFromParameters (engine, engine.getPreferDark());
        auto& lookAndFeel = theme().getLookAndFeel (1);
        theme().applyLookAndFeel (&manager, lookAndFeel, 1, lookAndFeel.changeCounter);
        manager.setSize (1000, 560);
    }

    void TearDown() override { editor.detachObserver (&manager); }

    PluginTheme& theme() { return engine.getTheme(); }

    /** Builds the page and lays it over the whole manager. */
    juce::FlexBox& build (juce::FlexBox* linksRow = nullptr)
    {
        // The pool is rewound so each build reuses its boxes from the start rather than adding
        // more.
        pool.rewind();
        auto& box = page.getRowUpdateButtons ({ pool, manager, &editor, &theme(), nullptr, linksRow });
        box.performLayout (manager.getLocalBounds().toFloat());
        return box;
    }

    /** A press of "Check for updates ..", waited for. */
    void pressCheck()
    {
        // The button is reached through the manager by its text and clicked. The 20 ms loop
        // delivers the click's messages, then korvoWaitFor polls until the check has ended. A
        // failed ASSERT here leaves only this helper, not the calling test.
        manager.createTextButton (LoudnessUpdatePage::CHECK_BUTTON_TEXT, {})->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        ASSERT_TRUE (korvoWaitFor ([this] { return ! page.isCheckRunning(); }));
    }

    /** A click on a column header, as the user sorts. */
    void sortBy (int columnId, bool forwards)
    {
        // The header delivers the sort to the page asynchronously, so the loop must run before
        // rows are read.
        page.getTable()->getHeader().setSortColumnId (columnId, forwards);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    // Null when the download cell of that row holds no link button.
    PluginLinkButton* linkIn (int row) { return dynamic_cast<PluginLinkButton*> (page.getTable()->getCellComponent (LoudnessUpdatePage::COLUMN_DOWNLOAD, row)); }
};
} // namespace

// A width of 10 is raised to 50, the columns' minimum. The rows are stored in the page, so a
// rebuild shows them in a fresh table, and the old table is no longer a child of the manager.
TEST_F (UpdatePage, TableHasItsColumnsAndIsRebuiltWithTheRowsKept)
{
    build();
    auto* table = page.getTable();
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (table->getName(), "");
    EXPECT_EQ (table->getParentComponent(), &manager);
    EXPECT_TRUE (table->isVisible());
    EXPECT_EQ (table->getModel(), &page);
    EXPECT_EQ (table->getOutlineThickness(), 1);
    EXPECT_EQ (table->findColour (juce::ListBox::outlineColourId), theme().getColour (PluginTheme::COLOUR_OUTPUT));
    EXPECT_EQ (table->findColour (juce::ListBox::backgroundColourId), theme().getColour (PluginTheme::COLOUR_NORMAL).withAlpha (0.6f));

    auto& header = table->getHeader();
    const struct { int id; const char* title; int width; } columns[] = {
        { 1, "Product", 240 }, { 2, "Current Version", 215 }, { 3, "Latest Version", 215 }, { 4, "Download", 290 } };
    ASSERT_EQ (header.getNumColumns (true), 4);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (columns[i].title);
        EXPECT_EQ (header.getColumnIdOfIndex (i, true), columns[i].id);
        EXPECT_EQ (header.getColumnName (columns[i].id), columns[i].title);
        EXPECT_EQ (header.getColumnWidth (columns[i].id), columns[i].width);
        header.setColumnWidth (columns[i].id, 10);
        EXPECT_EQ (header.getColumnWidth (columns[i].id), 50);
    }

    // The rows outlive the table: a rebuild of the page shows them in a new one.
    page.setRows ({ row ("Meridian", "2.2", "https://korvo-audio.example/m.zip") });
    build();
    EXPECT_NE (page.getTable(), nullptr);
    EXPECT_EQ (page.getTable()->getNumRows(), 1);
    EXPECT_EQ (manager.getIndexOfChildComponent (table), -1);
}

// The current version 1.2.3 shows only for the exact short name and a name that extends it. The
// lower-case spelling and the shorter "Test" show "-". Download texts appear as given, whatever
// their scheme. Out-of-range columns (0 and 5) and rows (5 and -1) give an empty text.
TEST_F (UpdatePage, CellsShowTheCurrentVersionForThisProductOnly)
{
    // The test product is "Korvo Testbench" 1.2.3, short name "Testbench".
    page.setRows ({ row ("Testbench", "1.2.4", "https://korvo-audio.example/t.zip"),
                    row ("Testbench Pro", "2.0", "https://korvo-audio.example/p.zip"),
                    row ("testbench", "1.2.4", "x"),
                    row ("Test", "1.0", ""),
                    row ("Meridian", "2.2", "javascript:alert(1)") });

    const struct { int row; const char* texts[4]; } cases[] = {
        { 0, { "Testbench", "1.2.3", "1.2.4", "https://korvo-audio.example/t.zip" } },
        { 1, { "Testbench Pro", "1.2.3", "2.0", "https://korvo-audio.example/p.zip" } },
        { 2, { "testbench", "-", "1.2.4", "x" } },
        { 3, { "Test", "-", "1.0", "" } },
        { 4, { "Meridian", "-", "2.2", "javascript:alert(1)" } },
    };
    for (const auto& c : cases)
        for (int column = 1; column <= 4; ++column)
        {
            SCOPED_TRACE (testing::Message() << "row " << c.row << ", column " << column);
            EXPECT_EQ (page.getUpdateCellText (c.row, column), c.texts[column - 1]);
        }

    EXPECT_EQ (page.getUpdateCellText (0, 0), "");
    EXPECT_EQ (page.getUpdateCellText (0, 5), "");
    EXPECT_EQ (page.getUpdateCellText (5, 1), "");
    EXPECT_EQ (page.getUpdateCellText (-1, 1), "");
}

// Versions sort part by part as numbers, so 6.0.2 comes before 6.0.10, where a plain string
// compare would put it after. After each sort, linksMatchRows checks that every link button
// matches its own row's address.
TEST_F (UpdatePage, SortingIsNaturalAndLinksFollowTheirRows)
{
    build();
    page.setRows ({ row ("Beta", "6.0.10", "https://korvo-audio.example/b.zip"),
                    row ("Alpha", "6.0.9", "javascript:alert(document.cookie)"),
                    row ("Gamma", "6.0.2", "https://korvo-audio.example/g.zip"),
                    row ("Delta", "6.0.11", "file:///etc/passwd") });

    const auto versions = [this]
    {
        juce::StringArray texts;
        for (int i = 0; i < page.getNumRows(); ++i)
            texts.add (page.getUpdateCellText (i, LoudnessUpdatePage::COLUMN_LATEST_VERSION));
        return texts.joinIntoString (" ");
    };
    const auto linksMatchRows = [this]
    {
        for (int i = 0; i < page.getNumRows(); ++i)
        {
            const auto& download = page.getRows()[(size_t) i].download;
            auto* link = linkIn (i);
            // Only https addresses become links; anything else stays text in the cell.
            if (download.startsWith ("https://") != (link != nullptr))
                return false;
            if (link != nullptr && (link->getAddress() != download || link->getButtonText() != download))
                return false;
        }
        return true;
    };

    EXPECT_TRUE (linksMatchRows());
    sortBy (LoudnessUpdatePage::COLUMN_LATEST_VERSION, true);
    EXPECT_EQ (versions(), "6.0.2 6.0.9 6.0.10 6.0.11");
    EXPECT_TRUE (linksMatchRows());
    sortBy (LoudnessUpdatePage::COLUMN_LATEST_VERSION, false);
    EXPECT_EQ (versions(), "6.0.11 6.0.10 6.0.9 6.0.2");
    EXPECT_TRUE (linksMatchRows());
    // By product the order is Alpha, Beta, Delta, Gamma, which gives the versions 6.0.9, 6.0.10,
    // 6.0.11, 6.0.2.
    sortBy (LoudnessUpdatePage::COLUMN_PRODUCT, true);
    EXPECT_EQ (versions(), "6.0.9 6.0.10 6.0.11 6.0.2");
    EXPECT_TRUE (linksMatchRows());

    // Column 0 is no column, so the order stays as it was.
    page.sortOrderChanged (0, false);
    EXPECT_EQ (versions(), "6.0.9 6.0.10 6.0.11 6.0.2");
}

// With no rows, every column gets the floor width of 58. With rows, column 1 fits its longest text
// in the 13 px secondary font plus 8, landing between longName + 8 and longName + 9. Column 3
// ("1") and column 4 (empty) stay at the floor.
TEST_F (UpdatePage, AutoSizeWidthsFitTheTextsWithAFloor)
{
    build();
    for (int column = 1; column <= 4; ++column)
        EXPECT_EQ (page.getColumnAutoSizeWidth (column), 58);

    page.setRows ({ row ("A", "1", ""), row ("A product with a rather long name", "1", "") });
    const auto font = theme().getSecondaryFont (13.0f);
    const auto longName = font.getStringWidthFloat ("A product with a rather long name");
    ASSERT_GT (longName, 100.0f);
    EXPECT_GE (page.getColumnAutoSizeWidth (1), longName + 8.0f);
    EXPECT_LT (page.getColumnAutoSizeWidth (1), longName + 9.0f);
    EXPECT_EQ (page.getColumnAutoSizeWidth (3), 58);
    EXPECT_EQ (page.getColumnAutoSizeWidth (4), 58);   // empty texts count for nothing
}

TEST_F (UpdatePage, RowsAndCellsArePaintedInTheThemesColours)
{
    // The colours are set before build, so the table takes them. The tint is the normal colour
    // moved 10% toward the output colour.
    const auto normal = juce::Colour (0xFF203040), output = juce::Colour (0xFFE0D0C0);
    theme().setColour (PluginTheme::COLOUR_NORMAL, normal);
    theme().setColour (PluginTheme::COLOUR_OUTPUT, output);
    build();
    page.setRows ({ row ("IIIIIIII", "1", ""), row ("IIIIIIII", "1", "") });

    const auto paintedAt = [] (auto paint, int x, int y)
    {
        juce::Image image (juce::Image::ARGB, 100, 20, true);
        juce::Graphics g (image);
        paint (g);
        return image.getPixelAt (x, y);
    };
    const auto tint = normal.interpolatedWith (output, 0.1f);

    // Backgrounds: selected rows in the output colour, odd rows tinted, even rows left clear.
    EXPECT_EQ (paintedAt ([&] (auto& g) { page.paintRowBackground (g, 0, 100, 20, true); }, 50, 10), output);
    EXPECT_EQ (paintedAt ([&] (auto& g) { page.paintRowBackground (g, 1, 100, 20, false); }, 50, 10), tint);
    EXPECT_EQ (paintedAt ([&] (auto& g) { page.paintRowBackground (g, 2, 100, 20, false); }, 50, 10).getAlpha(), 0);

    // Cells: the line at the right edge, and text in the normal colour when selected.
    EXPECT_EQ (paintedAt ([&] (auto& g) { page.paintCell (g, 0, 1, 100, 20, false); }, 99, 10), tint);
    EXPECT_EQ (paintedAt ([&] (auto& g) { page.paintCell (g, 0, 1, 100, 20, true); }, 99, 10), output);

    // Counts pixels of exactly the given colour left of x = 98, so the cell's right-edge line is
    // not counted. The row name is a run of straight strokes. Selected text is in the normal
    // colour and unselected text in the output colour.
    const auto textPixels = [&] (bool selected, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, 100, 20, true);
        {
            juce::Graphics g (image);
            page.paintCell (g, 0, 1, 100, 20, selected);
        }
        int count = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 98; ++x)
                count += image.getPixelAt (x, y) == colour ? 1 : 0;
        return count;
    };
    EXPECT_GT (textPixels (true, normal), 10);
    EXPECT_EQ (textPixels (true, output), 0);
    EXPECT_GT (textPixels (false, output), 10);
}

// A good answer fills one row per project. Invalid JSON replaces them all with a single failure
// row: "-" as the current version, the reason in the latest-version column, and a link to the
// product's page. The server sees one request per press.
TEST_F (UpdatePage, ChecksReplaceTheRowsAndAFailureLeavesTheFailureRow)
{
    build();
    KorvoTestHttpServer server;
    engine.updateServiceOrigin = server.getOrigin();

    server.setAnswer ({ 200, "OK", {}, R"({"projects": [
        {"name": "Testbench", "version": "1.3.0", "download": "https://korvo-audio.example/t.zip"},
        {"name": "Meridian", "version": "2.2", "download": "https://korvo-audio.example/m.zip"}]})", false });
    pressCheck();
    ASSERT_EQ (page.getNumRows(), 2);
    EXPECT_EQ (page.getUpdateCellText (0, 1), "Testbench");
    EXPECT_EQ (page.getUpdateCellText (1, 4), "https://korvo-audio.example/m.zip");
    EXPECT_EQ (page.getTable()->getNumRows(), 2);

    server.setAnswer ({ 200, "OK", {}, "not json", false });
    pressCheck();
    ASSERT_EQ (page.getNumRows(), 1);
    EXPECT_EQ (page.getUpdateCellText (0, 1), "update check failed");
    EXPECT_EQ (page.getUpdateCellText (0, 2), "-");
    EXPECT_EQ (page.getUpdateCellText (0, 3), PluginUpdateFeed::INVALID_DATA_ERROR);
    EXPECT_EQ (page.getUpdateCellText (0, 4), "https://korvo-audio.example/testbench");
    ASSERT_NE (linkIn (0), nullptr);
    EXPECT_EQ (linkIn (0)->getAddress(), "https://korvo-audio.example/testbench");
    EXPECT_EQ (server.getRequestLines().size(), 2u);
}

// Each case has its own server. With no answer, the origin points at a closed port, so the
// connection fails and its tooltip carries the address. For HTTP errors the reason names the
// status, and the detail is the invalid-data text. The download cell's tooltip equals the name
// cell's.
TEST_F (UpdatePage, TheFailureRowNamesWhyTheCheckFailed)
{
    build();
    const std::string html = "<html><body>Service Unavailable</body></html>";
    const struct { const char* what; std::optional<KorvoTestHttpServer::Answer> answer; juce::String reason; const char* detail; } cases[] = {
        // No network: nothing answers. The tooltip adds the network's own words.
        { "nothing listening", std::nullopt, LoudnessUpdateChecker::CONNECT_ERROR, "127.0.0.1" },
        { "not json", KorvoTestHttpServer::Answer { 200, "OK", {}, "not json", false }, PluginUpdateFeed::INVALID_DATA_ERROR, "" },
        { "no list", KorvoTestHttpServer::Answer { 200, "OK", {}, "{}", false }, PluginUpdateFeed::NO_PRODUCT_LIST_ERROR, "" },
        { "service down", KorvoTestHttpServer::Answer { 503, "Service Unavailable", {}, html, false },
          "The update service answered with HTTP status 503.", PluginUpdateFeed::INVALID_DATA_ERROR },
        { "no feed there", KorvoTestHttpServer::Answer { 404, "Not Found", {}, "", false },
          "The update service answered with HTTP status 404.", PluginUpdateFeed::INVALID_DATA_ERROR },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        KorvoTestHttpServer server;
        if (c.answer.has_value())
            server.setAnswer (*c.answer);
        engine.updateServiceOrigin = c.answer.has_value() ? server.getOrigin()
                                                          : "http://127.0.0.1:" + std::to_string (KorvoTestHttpServer::findClosedPort());
        pressCheck();
        ASSERT_EQ (page.getNumRows(), 1);
        EXPECT_EQ (page.getUpdateCellText (0, 1), "update check failed");
        EXPECT_EQ (page.getUpdateCellText (0, 3), c.reason);
        const auto tooltip = page.getCellTooltip (0, 1);
        EXPECT_TRUE (tooltip.startsWith ("update check failed\n" + c.reason)) << tooltip;
        EXPECT_TRUE (tooltip.contains (c.detail)) << tooltip;
        EXPECT_EQ (page.getCellTooltip (0, 4), tooltip);
    }

    // Rows of a good check carry no tooltip.
    page.setRows ({ row ("Meridian", "2.2", "https://korvo-audio.example/m.zip") });
    EXPECT_EQ (page.getCellTooltip (0, 1), "");
}

// The server gets the request, and the check is still running when the page goes out of scope. The
// 200 ms loop afterwards gives any leftover callback the chance to fire.
TEST_F (UpdatePage, ClosingThePageDuringACheckWaitsForItsEnd)
{
    KorvoTestHttpServer server;
    server.setAnswer ({ 200, "OK", {}, {}, true });
    engine.updateServiceOrigin = server.getOrigin();
    {
        LoudnessUpdatePage closing;
        pool.rewind();
        closing.getRowUpdateButtons ({ pool, manager, &editor, &theme(), nullptr, nullptr });
        closing.startCheck (&editor);
        ASSERT_TRUE (server.waitForRequest (5000 * korvoTestTimeScale()));
        EXPECT_TRUE (closing.isCheckRunning());
    }
    // The check ended with its page: nothing of it fires later.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
}

// The page is laid inside its group with a links row under the table. The group is the manager
// reduced by 2, at (2, 2) and 996 x 556, so the box gets (10, 18) at 980 x 540. The links row has
// 25-pixel spacers at both ends and two hyperlinks sharing the rest.
TEST_F (UpdatePage, ScreenshotAfterACheck)
{
    KorvoTestHttpServer server;
    engine.updateServiceOrigin = server.getOrigin();
    server.setAnswer ({ 200, "OK", {}, R"json({"projects": [
        {"name": "Testbench", "version": "1.2.10", "download": "https://korvo-audio.example/downloads/testbench-1.2.10.zip"},
        {"name": "Meridian Loudness", "version": "3.4.1", "download": "https://korvo-audio.example/downloads/meridian-3.4.1.zip"},
        {"name": "Testbench Lite", "version": "1.2.9", "download": "https://korvo-audio.example/downloads/testbench-lite-1.2.9.zip"},
        {"name": "Quillon Gate", "version": "1.0.0", "download": "javascript:alert(1)"}]})json", false });

    // The page inside its group, with a links row under the table, as the page engine lays it.
    auto* group = manager.getGroup ("Update");
    group->setBounds (manager.getLocalBounds().reduced (2));
    pool.rewind();
    auto& linksRow = pool.add (juce::FlexBox::Direction::row);
    linksRow.items.add (juce::FlexItem().withWidth (25.0f));
    for (const auto* address : { "https://korvo-audio.example/testbench", "https://docs.korvo-audio.example/testbench" })
        linksRow.items.add (juce::FlexItem (*manager.createHyperlink (address, juce::URL (address))).withFlex (1.0f));
    linksRow.items.add (juce::FlexItem().withWidth (25.0f));

    auto& box = page.getRowUpdateButtons ({ pool, manager, &editor, &theme(), nullptr, &linksRow });
    const auto area = group->getBounds().toFloat();
    box.performLayout (juce::Rectangle<float> (area.getX() + 8.0f, area.getY() + 16.0f, area.getWidth() - 16.0f, area.getHeight() - 16.0f));

    pressCheck();
    ASSERT_EQ (page.getNumRows(), 4);
    EXPECT_NE (linkIn (0), nullptr);
    EXPECT_EQ (linkIn (3), nullptr);   // the javascript: address stays text

    // The page over the editor's background.
    juce::Image shot (juce::Image::RGB, manager.getWidth(), manager.getHeight(), true);
    {
        juce::Graphics g (shot);
        // The background is filled first because the page paints only part of its area.
        g.fillAll (theme().getBackgroundColour());
        manager.paintEntireComponent (g, true);
    }
    if (const char* folder = std::getenv ("KORVO_SCREENSHOT_DIR"))
    {
        const auto file = juce::File (folder).getChildFile ("update-page.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));
    }
}
