/*
 * Tests that parseUpdateFeed keeps only well-formed product entries, in feed order, and rejects
 * text that is not a feed. Failures are reported through two error constants: one for text that is
 * not a valid JSON object, and one for an object without a "projects" list. The byte overload also
 * checks encoding and size before parsing. The last test checks that the self-test queues the feed
 * check under the "Korvo Common" group and that it passes there.
 */
#include "update/PluginUpdateFeed.h"

#include "PluginTestsToyRunner.h"
#include "selftest/PluginTest.h"

#include <gtest/gtest.h>

#include <string>

TEST (PluginUpdateFeed, KeepsWellFormedProductsInFeedOrderAndSkipsTheRest)
{
    // Of the nine list items, only three objects have a string name, a string version and a string
    // download. Those three become rows; the others are skipped without an error. Extra keys such
    // as "size" and "generated" do not matter.
    const auto result = PluginUpdateFeed::parseUpdateFeed (juce::String (R"({
        "generated": "2024-05-01", "projects": [
            {"name": "Tessaly", "version": "6.0.9", "download": "https://korvo-audio.example/t.zip", "size": 12},
            {"name": 42, "version": "ignored", "download": "https://korvo-audio.example/x.zip"},
            {"name": "Meridian", "version": "2.1", "download": 7},
            {"name": "Meridian", "version": "2.1"},
            "Tessaly", 3, null, [],
            {"name": "Meridian", "version": "2.2", "download": "https://korvo-audio.example/m.zip"},
            {"name": "Meridian", "version": "2.3", "download": ""}
        ]})"));

    EXPECT_EQ (result.error, "");
    // ASSERT stops the test here, so the indexing below never reads past the rows.
    ASSERT_EQ (result.rows.size(), 3u);
    EXPECT_EQ (result.rows[0].name, "Tessaly");
    EXPECT_EQ (result.rows[0].version, "6.0.9");
    EXPECT_EQ (result.rows[0].download, "https://korvo-audio.example/t.zip");
    // Two products of one name stay two rows, in feed order.
    EXPECT_EQ (result.rows[1].version, "2.2");
    EXPECT_EQ (result.rows[2].version, "2.3");
    // An empty download string is still a string, so the entry is kept as it is.
    EXPECT_EQ (result.rows[2].download, "");
}

TEST (PluginUpdateFeed, TextThatIsNoFeedFailsWithItsReason)
{
    const juce::String invalid = PluginUpdateFeed::INVALID_DATA_ERROR;
    const juce::String noList = PluginUpdateFeed::NO_PRODUCT_LIST_ERROR;
    // Anything other than a top-level object is invalid data. An object whose exact,
    // case-sensitive "projects" key is missing or is not an array has no product list. An empty
    // list parses with no error and no rows.
    const struct { const char* text; juce::String error; size_t rows; } cases[] = {
        { "not json", invalid, 0 },
        { "", invalid, 0 },
        { "[]", invalid, 0 },
        { "[{\"projects\": []}]", invalid, 0 },
        { "42", invalid, 0 },
        { "\"projects\"", invalid, 0 },
        // Strict JSON only: what a lenient reader would take is refused.
        { "{\"projects\": [],}", invalid, 0 },
        { "{'projects': []}", invalid, 0 },
        { "{\"projects\": []} // latest", invalid, 0 },
        { "{}", noList, 0 },
        { "{\"projects\": {}}", noList, 0 },
        { "{\"projects\": \"x\"}", noList, 0 },
        { "{\"projects\": null}", noList, 0 },
        { "{\"Projects\": []}", noList, 0 },
        { "{\"projects\": []}", "", 0 },
    };

    for (const auto& c : cases)
    {
        // Names the failing input in gtest's failure messages.
        SCOPED_TRACE (c.text);
        const auto result = PluginUpdateFeed::parseUpdateFeed (juce::String (c.text));
        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (result.rows.size(), c.rows);
    }
}

TEST (PluginUpdateFeed, BytesAreCheckedBeforeTheyAreRead)
{
    // Goes through the pointer-and-size overload, so the byte checks run before JSON parsing.
    const auto parse = [] (const std::string& bytes) { return PluginUpdateFeed::parseUpdateFeed (bytes.data(), bytes.size()); };

    const std::string feed = R"({"projects": [{"name": "Tessaly", "version": "6.0.4", "download": "https://korvo-audio.example/t.zip"}]})";
    EXPECT_EQ (parse (feed).rows.size(), 1u);
    // Three bytes prepended before the JSON still give the one row.
    EXPECT_EQ (parse ("\xEF\xBB\xBF" + feed).rows.size(), 1u);

    // Broken UTF-8 in a name, and a feed past the 4 MB limit, are no feed.
    auto broken = feed;
    // Changes one byte inside the name and leaves the JSON structure intact, so only the encoding
    // check can reject it.
    broken.replace (broken.find ("Tessaly"), 1, "\xC3");
    EXPECT_EQ (parse (broken).error, PluginUpdateFeed::INVALID_DATA_ERROR);

    auto huge = feed;
    // The padding member sits right after the opening brace and keeps the text valid JSON, so only
    // the size limit can reject it.
    huge.insert (1, "\"padding\": \"" + std::string (4 * 1024 * 1024, 'x') + "\", ");
    EXPECT_EQ (parse (huge).error, PluginUpdateFeed::INVALID_DATA_ERROR);
}

TEST (PluginUpdateFeed, SelfTestQueuesTheFeedParsingTestWhichPasses)
{
    EXPECT_NO_THROW (PluginTest::runUpdateFeedTest());

    ToyReportFolder reports;
    ToyRunner runner (reports.options (1));
    PluginTest::queueUpdateTests (&runner);
    // Results are read only after finish.
    runner.finish();

    ASSERT_EQ (runner.queued.size(), 1u);
    EXPECT_EQ (runner.queued[0], std::make_pair (std::string ("Korvo Common"), std::string ("Common update feed parsing")));
    EXPECT_TRUE (runner.getResults().at ("Korvo Common").at ("Common update feed parsing").success);
}
