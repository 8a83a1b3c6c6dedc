#pragma once

#include "selftest/PluginTests.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <string>
#include <vector>

/** One table row: the suite (column "Test"), the test name (column "Subtest") and its status:
    "Queued", "Running...", "Success" or "Failure". */
struct PluginTestGuiRow
{
    std::string test;
    std::string subtest;
    std::string status;
};

/** The test table, which is itself the runner: each notification does the runner's own work
    first and then updates the test's row. Rows keep the index their test was given when it
    was queued; sorting by a column header orders a view of them, so a status that arrives
    after a sort still lands on its own test.

    Threads: rows change on the threads that run tests (and on the message thread for tests run
    at once), always under the runner mutex; any number of changes between two refreshes post
    one command message, and the table is refreshed on the message thread. */
class PluginTestGuiStandard : public juce::Component,
                              public juce::TableListBoxModel,
                              public PluginTests
{
public:
    enum ColumnId
    {
        COLUMN_TEST = 1,
        COLUMN_SUBTEST = 2,
        COLUMN_STATUS = 3
    };

    static constexpr int COMMAND_REFRESH = 0;

    /** Reads the options from the process command line (throws when the pool cannot be made). */
    PluginTestGuiStandard();
    /** Waits for every queued test to have run, since running tests call back into the table. */
    ~PluginTestGuiStandard() override;

    /** Appends a "Queued" row; its index. Any thread. */
    int addRow (const std::string& suite, const std::string& test);
    /** Replaces a row's status. Any thread. */
    void setRowStatus (int row, const std::string& status);

    /** The text of a cell at a position of the table as shown (after sorting); empty for other
        columns or positions. */
    std::string getCellText (int position, int columnId) const;

    juce::TableListBox& getTable() noexcept { return table; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int position, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int position, int columnId, int width, int height, bool selected) override;
    /** Orders the rows by the column's text, greater first (whichever direction was clicked). */
    void sortOrderChanged (int columnId, bool forwards) override;
    /** The widest text of the column in the table's font, rounded up, with a floor of 50, plus 8. */
    int getColumnAutoSizeWidth (int columnId) override;

protected:
    /** For tests: a table with the given options instead of the command line's. */
    explicit PluginTestGuiStandard (Options runOptions);

    int testQueued (std::string suite, std::string test) override;
    void testStarted (std::string suite, std::string test, int row) override;
    void testFinished (std::string suite, std::string test, int row, bool success, int64_t elapsedMs, std::string message) override;

private:
    void setUpTable();
    /** Inside the runner mutex: one refresh message until the message thread has handled it. */
    void requestRefresh();
    const std::string& textOf (const PluginTestGuiRow& row, int columnId) const;

    juce::TableListBox table;
    std::vector<PluginTestGuiRow> rows;
    std::vector<int> order;   // the rows as shown, by index
    juce::Font font { 13.0f };
    std::atomic<bool> updatePending { false };

    JUCE_DECLARE_NON_COPYABLE (PluginTestGuiStandard)
};

/** The test window the editor shows in unit-test mode: 1280 x 720, holding the test table. */
class PluginTestGui : public juce::Component
{
public:
    /** Throws when the runner cannot be made. */
    PluginTestGui();
    ~PluginTestGui() override;

    PluginTestGuiStandard& getRunner() noexcept { return *standard; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;

private:
    std::unique_ptr<PluginTestGuiStandard> standard;

    JUCE_DECLARE_NON_COPYABLE (PluginTestGui)
};
