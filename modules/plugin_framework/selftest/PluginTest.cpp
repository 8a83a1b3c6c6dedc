/*
 * Registers the framework's shared self-tests with a PluginTests runner and holds the bodies of
 * the SQLite and update-feed checks, along with the helpers that every body uses. queueCommonTests
 * calls each per-suite queue function in a fixed order. Each test then reaches the runner as a
 * name and a lambda that calls a static body. A body reports failure only by throwing
 * std::runtime_error through require. The unique_ptr deleters and TemporaryFile's destructor
 * release SQLite handles, error text and temporary files on every exit path, including that throw.
 */
#include "selftest/PluginTest.h"

#include "selftest/PluginTests.h"
#include "update/PluginUpdateFeed.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

void PluginTest::queueCommonTests (PluginTests* runner)
{
    // A null runner makes the whole call do nothing.
    if (runner == nullptr)
        return;

    // The SQLite test runs at once, on this thread, before the pooled suites are queued.
    queueSQLiteTests (runner);
    queueParameterTests (runner);
    queueAudioProcessorStateTests (runner);
    queueDSPTests (runner);
    queueUpdateTests (runner);
}

void PluginTest::queueSQLiteTests (PluginTests* runner)
{
    // Its suite name is "SQLite", not COMMON_SUITE, so its row is grouped apart from the pooled
    // shared tests; the trailing true is the only one in this file.
    runner->queueTest ("SQLite test", "SQLite", [] { runSQLiteTest(); }, true);
}

void PluginTest::queueParameterTests (PluginTests* runner)
{
    runner->queueTest (COMMON_SUITE, "Common parameter reset exclusions", [] { runParameterResetExclusionsTest(); }, false);
    // The coverage test goes through queueMessageThreadTest, as does the audio processor state
    // test, while the exclusion test beside it uses the plain queueTest with false.
    runner->queueMessageThreadTest (COMMON_SUITE, "Common registered parameter reset coverage", [] { runParameterResetCoverageTest(); });
}

void PluginTest::queueAudioProcessorStateTests (PluginTests* runner)
{
    runner->queueMessageThreadTest (COMMON_SUITE, "Common audio processor state", [] { runAudioProcessorStateTest(); });
}

void PluginTest::queueDSPTests (PluginTests* runner)
{
    runner->queueTest (COMMON_SUITE, "Common running statistics", [] { runRunningStatisticsTest(); }, false);
    runner->queueTest (COMMON_SUITE, "Common plugin window pool", [] { runWindowPoolTest(); }, false);
    runner->queueTest (COMMON_SUITE, "Common ramp crossfade", [] { runRampCrossfadeTest(); }, false);
}

void PluginTest::queueUpdateTests (PluginTests* runner)
{
    // This is the only per-suite queue function that checks for null; the others dereference
    // runner, so they need a non-null runner when called on their own.
    if (runner != nullptr)
        runner->queueTest (COMMON_SUITE, "Common update feed parsing", [] { runUpdateFeedTest(); }, false);
}

//==============================================================================
bool PluginTest::nearlyEqual (double a, double b, double tolerance) noexcept
{
    // The exact comparison comes first so that equal infinities pass, where a - b would be NaN.
    // The bound is strict: nearlyEqual (1.0, 1.000005, 0.00001) holds (difference 5e-6), but a
    // difference equal to the tolerance fails.
    return a == b || std::abs (a - b) < tolerance;
}

void PluginTest::require (bool condition, const std::string& message)
{
    // The message becomes the failure text of the test that called require.
    if (! condition)
        throw std::runtime_error (message);
}

//==============================================================================
namespace
{
// These deleters let std::unique_ptr call the matching SQLite release function, so a require that
// throws midway still closes the database, finalises the statement and frees error text.
struct DatabaseCloser
{
    void operator() (sqlite3* database) const { sqlite3_close (database); }
};

struct StatementFinaliser
{
    void operator() (sqlite3_stmt* statement) const { sqlite3_finalize (statement); }
};

struct SQLiteTextReleaser
{
    void operator() (char* text) const { sqlite3_free (text); }
};
} // namespace

void PluginTest::execSQLite (sqlite3* database, const char* statement)
{
    char* rawError = nullptr;
    const auto result = sqlite3_exec (database, statement, nullptr, nullptr, &rawError);
    // The error text is wrapped before the check, so it is freed even when require throws; on
    // success rawError stays null.
    const std::unique_ptr<char, SQLiteTextReleaser> error (rawError);

    // When SQLite gave no error text, the message is just the prefix.
    require (result == SQLITE_OK, std::string ("expected SQLite statement to execute: ") + (error != nullptr ? error.get() : ""));
}

void PluginTest::runSQLiteTest()
{
    // Handles are owned from the moment SQLite hands them out: a failed check closes them too
    // (SQLite may return a handle even when opening fails).
    sqlite3* rawDatabase = nullptr;
    // ":memory:" gives a private database that vanishes when closed, so no file is left between
    // runs.
    const auto opened = sqlite3_open_v2 (":memory:", &rawDatabase, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const std::unique_ptr<sqlite3, DatabaseCloser> database (rawDatabase);
    require (opened == SQLITE_OK, "expected SQLite in-memory database to open");
    require (database != nullptr, "expected SQLite database handle to be populated");

    execSQLite (database.get(), "create table plugin_test (id integer primary key, name text not null)");
    // No id is given; as the first row of a fresh table it gets id 1, which the select below
    // depends on.
    execSQLite (database.get(), "insert into plugin_test (name) values ('korvo')");

    sqlite3_stmt* rawStatement = nullptr;
    // A length of -1 makes SQLite read the statement up to its terminating null.
    const auto prepared = sqlite3_prepare_v2 (database.get(), "select name from plugin_test where id = 1", -1, &rawStatement, nullptr);
    // Declared after the database: the statement is finalised before the database closes.
    const std::unique_ptr<sqlite3_stmt, StatementFinaliser> statement (rawStatement);
    require (prepared == SQLITE_OK && statement != nullptr, "expected SQLite select statement to prepare");

    require (sqlite3_step (statement.get()) == SQLITE_ROW, "expected SQLite row to be returned");
    // The text pointer is only valid until the statement steps again or is finalised, so it is
    // compared before the next step.
    const auto* name = reinterpret_cast<const char*> (sqlite3_column_text (statement.get(), 0));
    require (name != nullptr, "expected SQLite text column to be populated");
    require (std::strcmp (name, "korvo") == 0, "expected SQLite text column to round-trip");
    // A second step returning SQLITE_DONE proves that exactly one row matched.
    require (sqlite3_step (statement.get()) == SQLITE_DONE, "expected SQLite result set to be exhausted");
}

//==============================================================================
PluginTest::TemporaryFile::TemporaryFile (const juce::String& name, const juce::String& suffix)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);

    // O_EXCL claims a name atomically: a name another test or run took meanwhile is skipped.
    for (int number = 1; number < 10000; ++number)
    {
        // For name "state" and suffix ".xml", the tries are "state.xml", then "state (2).xml",
        // "state (3).xml", and so on up to 9999.
        const auto candidate = folder.getChildFile (number == 1 ? name + suffix : name + " (" + juce::String (number) + ")" + suffix);
        // Mode 0600 leaves the file readable only by its owner, and O_CLOEXEC keeps the descriptor
        // out of child processes.
        const auto descriptor = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor >= 0)
        {
            ::close (descriptor);
            file = candidate;
            return;
        }
        // Any error other than an existing name, such as a missing folder or no permission, will
        // not be cured by another name, so the search stops.
        if (errno != EEXIST)
            break;
    }

    // Reached after such an error or after every name up to 9999 was taken; the message names the
    // first candidate.
    throw std::runtime_error ("could not create a temporary file named " + (name + suffix).toStdString() + " in "
                              + folder.getFullPathName().toStdString());
}

PluginTest::TemporaryFile::~TemporaryFile()
{
    // Runs whenever the object is destroyed, including during unwinding from a failed require.
    file.deleteFile();
}

//==============================================================================
void PluginTest::runUpdateFeedTest()
{
    const juce::String name = "Sample Analyser";
    const juce::String download = "https://downloads.example.com/sample-analyser-1.2.3.zip";
    // The second entry's name is a number, which makes it the malformed entry the parser is
    // expected to drop.
    const auto feed = "{\"projects\": ["
                      "{\"name\": \"" + name + "\", \"version\": \"1.2.3\", \"download\": \"" + download + "\"},"
                      "{\"name\": 42, \"version\": \"ignored\", \"download\": \"https://downloads.example.com/other.zip\"}]}";

    const auto parsed = PluginUpdateFeed::parseUpdateFeed (feed);
    require (parsed.error.isEmpty(), "expected a valid update feed to parse");
    // Exactly one row means the bad entry was skipped alone, not the whole feed refused.
    require (parsed.rows.size() == 1, "expected malformed update entries to be ignored");
    require (parsed.rows[0].name == name, "expected the update product name to be retained");
    require (parsed.rows[0].version == "1.2.3", "expected the update version to be retained");
    require (parsed.rows[0].download == download, "expected the update download URL to be retained");

    require (PluginUpdateFeed::parseUpdateFeed (juce::String ("not json")).error.isNotEmpty(), "expected invalid update JSON to fail");
    // "{}" is valid JSON, so this checks separately that a feed without the product list fails,
    // apart from text that is not JSON.
    require (PluginUpdateFeed::parseUpdateFeed (juce::String ("{}")).error.isNotEmpty(),
             "expected an update feed without a product list to fail");
}
