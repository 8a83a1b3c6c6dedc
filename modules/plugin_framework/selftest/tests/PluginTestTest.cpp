/*
 * Exercises the shared self-test bodies and their helpers against the plugin framework. Each
 * shared body is run directly, and the common tests are queued through the toy runner and checked
 * for order and success. The reset-coverage check is driven with hand-picked parameters on a
 * processor that owns its own store. A store subclass that skips one float in its reset lets the
 * coverage error text be compared word for word. Temporary files are checked for distinct names,
 * also across threads, and for removal during unwinding.
 */
#include "PluginTestsToyRunner.h"

#include "params/PluginParams.h"
#include "processor/PluginAudioProcessor.h"
#include "selftest/PluginTest.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace
{
/** The failure text of a body, empty when it passes. */
std::string failureOf (void (*body)())
{
    // Only std::exception is caught; any other throw leaves the body and fails the test through
    // gtest.
    try
    {
        body();
        return {};
    }
    catch (const std::exception& error)
    {
        // The prefix keeps a failing body's text apart from the empty string that marks a pass.
        return std::string ("failed: ") + error.what();
    }
}

/** A store whose reset leaves one float alone, as a reset group that forgot it would. */
struct StoreForgettingOneFloat : PluginParams
{
    void resetParams (bool all, bool blockSize, uint8_t source) override
    {
        // The predicate picks the parameters the reset leaves alone: here only float sourceG, so
        // the coverage check must report exactly that one.
        resetParamsExcept (all, blockSize, source, [] (int32_t kind, int32_t index)
        {
            return kind == PARAM_KIND_FLOAT && index == PLUGIN_PARAM_FLOAT_SOURCE_G;
        });
    }
};

/** A processor registering a hand-picked set of host parameters on a store of its own. */
template <typename Store>
struct HandPickedProcessor : PluginAudioProcessor
{
    // The base is given the full parameter counts, while only the parameters a test adds are
    // registered as host parameters.
    HandPickedProcessor() : PluginAudioProcessor (makeBusesProperties (false), PLUGIN_PARAM_FLOAT_COUNT, PLUGIN_PARAM_INT_COUNT, PLUGIN_PARAM_BOOL_COUNT)
    {
        // Resets the whole store once, so each test starts from the values resetParams chooses.
        store.resetParams (true, true, 1);
    }

    // Both overrides hand out this processor's own store, so checks made through the processor see
    // the parameters the test added.
    PluginParams& getParams() override { return store; }
    const PluginParams& getParams() const override { return store; }

    Store store;
};
} // namespace

TEST (PluginTest, SharedBodiesPassOnTheFramework)
{
    const struct { const char* name; void (*body)(); } bodies[] = {
        { "SQLite", PluginTest::runSQLiteTest },
        { "reset exclusions", PluginTest::runParameterResetExclusionsTest },
        { "reset coverage", PluginTest::runParameterResetCoverageTest },
        { "processor state", PluginTest::runAudioProcessorStateTest },
        { "running statistics", PluginTest::runRunningStatisticsTest },
        { "window pool", PluginTest::runWindowPoolTest },
        { "ramp crossfade", PluginTest::runRampCrossfadeTest } };

    // The body's name is streamed on failure so the message says which shared body failed.
    for (const auto& b : bodies)
        EXPECT_EQ (failureOf (b.body), "") << b.name;
}

TEST (PluginTest, CommonTestsQueueInOrderWithSQLiteRunAtOnce)
{
    ToyReportFolder reports;
    // Two threads and the filter "SQLite": only the SQLite test survives filtering.
    ToyRunner runner (reports.options (2, "SQLite"));
    PluginTest::queueCommonTests (&runner);

    // The filter leaves only the inline test, which has run by the time queueing returns.
    EXPECT_TRUE (runner.getResults()["SQLite test"]["SQLite"].success);
    runner.finish();
    EXPECT_EQ (runner.queued.size(), 1u);

    ToyReportFolder allReports;
    ToyRunner all (allReports.options (2));
    PluginTest::queueCommonTests (&all);
    all.finish();

    using Names = std::vector<std::pair<std::string, std::string>>;
    const std::string common = PluginTest::COMMON_SUITE;
    // The queue order is fixed: the SQLite test first, under its own suite, then seven common
    // tests in this order under COMMON_SUITE.
    EXPECT_EQ (all.queued, (Names { { "SQLite test", "SQLite" },
                                    { common, "Common parameter reset exclusions" },
                                    { common, "Common registered parameter reset coverage" },
                                    { common, "Common audio processor state" },
                                    { common, "Common running statistics" },
                                    { common, "Common plugin window pool" },
                                    { common, "Common ramp crossfade" },
                                    { common, "Common update feed parsing" } }));

    // Every queued common test must also pass when run through the runner; its failure text is
    // shown if not.
    for (const auto& [suite, tests] : all.getResults())
        for (const auto& [test, result] : tests)
            EXPECT_TRUE (result.success) << suite << " :: " << test << ": " << result.message;
}

TEST (PluginTest, ResetCoverageSkipsEmptyRangesAndDirtiesADefaultAtItsStartByItsEnd)
{
    HandPickedProcessor<PluginParams> processor;
    auto& store = processor.store;

    // A float whose default is its range start, a float and an int with empty ranges, a bool.
    const auto red = store.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R);
    // R's range starts at its own default, so the check can only dirty it by moving it to the
    // other end, red + 10.
    processor.addFloatParameter (store, PLUGIN_PARAM_FLOAT_SOURCE_R, red, red + 10.0f, 0.0f, true, std::numeric_limits<float>::infinity(), false);
    // G's range is empty (0 to 0), so there is no other value to dirty it with; the check must
    // skip it rather than fail.
    processor.addFloatParameter (store, PLUGIN_PARAM_FLOAT_SOURCE_G, 0.0f, 0.0f, 0.0f, true, std::numeric_limits<float>::infinity(), false);
    processor.addIntParameter (store, PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE, 0, true);
    processor.addBoolParameter (store, PLUGIN_PARAM_BOOL_BAR_MODE, true);

    EXPECT_NO_THROW (PluginTest::checkParameterResetCoverage (processor));
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R), red) << "the final reset puts the float back";
}

TEST (PluginTest, ResetCoverageNamesWhatAResetLeftDirty)
{
    HandPickedProcessor<StoreForgettingOneFloat> processor;
    auto& store = processor.store;
    processor.addFloatParameter (store, PLUGIN_PARAM_FLOAT_SOURCE_R, 0.0f, 255.0f, 0.0f, true, std::numeric_limits<float>::infinity(), false);
    processor.addFloatParameter (store, PLUGIN_PARAM_FLOAT_SOURCE_G, 0.0f, 255.0f, 0.0f, true, std::numeric_limits<float>::infinity(), false);

    try
    {
        // Float R is reset as usual, so only G is reported, under its kind and short name.
        PluginTest::checkParameterResetCoverage (processor);
        FAIL() << "a reset that leaves a parameter dirty passed";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_EQ (std::string (error.what()), "resetParams did not reset 1 dirty registered parameter(s):\n  float sourceG");
    }
}

TEST (PluginTest, TemporaryFilesTakeFreeNamesAndGoAlsoWhenATestFails)
{
    juce::File first, second;
    try
    {
        // Both ask for the same name: the first takes it, and the second gets " (2)" before the
        // extension.
        const PluginTest::TemporaryFile a ("korvo-selftest-temporary", ".preset");
        const PluginTest::TemporaryFile b ("korvo-selftest-temporary", ".preset");
        first = a.getFile();
        second = b.getFile();
        EXPECT_TRUE (first.existsAsFile());
        EXPECT_EQ (first.getFileName(), "korvo-selftest-temporary.preset");
        EXPECT_EQ (second.getFileName(), "korvo-selftest-temporary (2).preset");
        // require(false) throws std::runtime_error. Unwinding destroys a and b, which must delete
        // their files.
        PluginTest::require (false, "a failed check");
    }
    catch (const std::runtime_error&)
    {
    }

    EXPECT_FALSE (first.exists());
    EXPECT_FALSE (second.exists());

    // Many at once, from several threads, all held until every one has its name: each gets a
    // name of its own.
    std::vector<std::thread> threads;
    std::mutex filesLock;
    std::vector<std::unique_ptr<PluginTest::TemporaryFile>> files;
    // Each of eight threads creates a file. All of them are kept in files until every thread is
    // joined, so no file is deleted before another takes its name. A reused name would leave fewer
    // than eight entries in the set.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&]
        {
            auto file = std::make_unique<PluginTest::TemporaryFile> ("korvo-selftest-temporary", ".preset");
            const std::lock_guard lock (filesLock);
            files.push_back (std::move (file));
        });
    for (auto& thread : threads)
        thread.join();

    std::set<juce::String> names;
    for (const auto& file : files)
        names.insert (file->getFile().getFullPathName());
    // Clearing the vector destroys the files and deletes them, after their names have been
    // collected.
    files.clear();
    EXPECT_EQ (names.size(), 8u);
}
