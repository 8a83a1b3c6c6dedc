#include "selftest/LoudnessTest.h"

#include "PluginTestsToyRunner.h"
#include "KorvoTestHome.h"
#include "gui/PluginTheme.h"
#include "params/PluginParamTables.h"

#include <gtest/gtest.h>

namespace
{
/** Publishes a theme as the application's for the life of the object. */
struct ScopedApplicationTheme
{
    ScopedApplicationTheme() { Loudness::setApplicationTheme (&theme); }
    ~ScopedApplicationTheme() { Loudness::setApplicationTheme (nullptr); }
    PluginTheme theme;
};
} // namespace

TEST (LoudnessTestFixture, FixturesKeepTheirOwnThemeAndRunTheirRebuildsWhereTheyLive)
{
    const KorvoTestHome home;
    ScopedApplicationTheme application;
    const auto applicationRed = application.theme.getBaseColour (PluginTheme::COLOUR_SOURCE).getRed();

    Loudness outside;
    EXPECT_EQ (&outside.getTheme(), &application.theme) << "an engine outside the self-test shares the application's theme";

    const auto body = [&application]
    {
        LoudnessTest fixture;
        PLUGIN_CHECK_TEST (&fixture.getTheme() != &application.theme);

        // A colour change asks for a theme rebuild; on the fixture's own thread it runs at once.
        fixture.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, 17.0f, 0);
        PLUGIN_CHECK_TEST (! fixture.hasPendingRebuilds());
        PLUGIN_CHECK_TEST (fixture.getTheme().getBaseColour (PluginTheme::COLOUR_SOURCE).getRed() == 17);
    };

    ToyReportFolder reports;
    ToyRunner runner (reports.options (2));
    runner.queueTest ("Fixture", "on a worker thread", body, false);
    runner.queueTest ("Fixture", "at once", body, true);
    runner.finish();

    const auto results = runner.getResults()["Fixture"];
    EXPECT_EQ (results.size(), 2u);
    for (const auto& [test, result] : results)
        EXPECT_TRUE (result.success) << test << ": " << result.message;
    EXPECT_EQ (application.theme.getBaseColour (PluginTheme::COLOUR_SOURCE).getRed(), applicationRed);
}

TEST (LoudnessTestFixture, EngineStarterQueuesTheNullTestFirst)
{
    const KorvoTestHome home;
    ToyReportFolder reports;
    ToyRunner runner (reports.options (2));
    LoudnessTest::queueAllTests (&runner);
    runner.finish();

    ASSERT_FALSE (runner.queued.empty());
    EXPECT_EQ (runner.queued.front(), (std::pair<std::string, std::string> { "Null test", "Null" }));
    EXPECT_TRUE (runner.getResults()["Null test"]["Null"].success);
}
