/*
 * Checks that PluginUnitTestRegistry keeps each starter once and skips null. It also checks that
 * startAllTests calls the starters in the order they were first added and leaves the runner
 * finished. A last check is that an empty registry still yields a single passing result, even
 * under a filter that matches nothing.
 */
#include "PluginTestsToyRunner.h"

#include "selftest/PluginUnitTestRegistry.h"

#include <gtest/gtest.h>

namespace
{
// Shared by both starters so the test can check the order in which they are called; cleared at the
// start of the test that reads it.
std::vector<std::string> startedSuites;

void startFirst (PluginTests* runner)
{
    startedSuites.push_back ("first");
    runner->queueTest ("First", "one", [] {}, false);
}

void startSecond (PluginTests* runner)
{
    startedSuites.push_back ("second");
    runner->queueTest ("Second", "two", [] {}, true);
}
} // namespace

TEST (PluginUnitTestRegistry, StartsEachStarterOnceInOrderThenEndsTheQueueing)
{
    startedSuites.clear();
    PluginUnitTestRegistry registry;
    registry.addStarter (startSecond);
    registry.addStarter (startFirst);
    // A repeat of startSecond: the expected size of 2 shows it is not added twice, and the
    // expected call order shows it keeps its first place.
    registry.addStarter (startSecond);
    // A null starter is not counted among the starters.
    registry.addStarter (nullptr);
    EXPECT_EQ (registry.getStarters().size(), 2u);

    ToyReportFolder reports;
    ToyRunner runner (reports.options (1));
    registry.startAllTests (&runner);
    // Joined before the checks below read the runner's state and results.
    runner.joinPool();

    EXPECT_EQ (startedSuites, (std::vector<std::string> { "second", "first" }));
    EXPECT_TRUE (runner.isFinished());
    const auto results = runner.getResults();
    EXPECT_EQ (results.size(), 2u);
    EXPECT_TRUE (results.at ("First").at ("one").success);
    EXPECT_TRUE (results.at ("Second").at ("two").success);
}

TEST (PluginUnitTestRegistry, EmptyRegistryReportsOnePassingTestWhateverTheFilter)
{
    ToyReportFolder reports;
    ToyRunner runner (reports.options (1, "matches nothing"));
    // A registry with no starters at all.
    PluginUnitTestRegistry().startAllTests (&runner);

    EXPECT_TRUE (runner.isFinished());
    const auto results = runner.getResults();
    ASSERT_EQ (results.size(), 1u);
    ASSERT_EQ (results.begin()->first, "Testbench");   // the product's short name
    ASSERT_EQ (results.begin()->second.size(), 1u);
    EXPECT_EQ (results.begin()->second.begin()->first, "No unit test suites registered");
    EXPECT_TRUE (results.begin()->second.begin()->second.success);
}
