#include "selftest/PluginTest.h"

#include "selftest/PluginTests.h"
#include "update/PluginUpdateFeed.h"

#include <stdexcept>

void PluginTest::queueCommonTests (PluginTests* runner)
{
    if (runner == nullptr)
        return;

    // The SQLite test runs at once, on this thread, before the pooled suites are queued.
    queueSQLiteTests (runner);
    queueParameterTests (runner);
    queueAudioProcessorStateTests (runner);
    queueDSPTests (runner);
    queueUpdateTests (runner);
}

// Each queue function queues its suite's tests with queueTest as their bodies join the
// framework; until then a function queues nothing.
void PluginTest::queueSQLiteTests (PluginTests*) {}
void PluginTest::queueParameterTests (PluginTests*) {}
void PluginTest::queueAudioProcessorStateTests (PluginTests*) {}
void PluginTest::queueDSPTests (PluginTests*) {}

void PluginTest::queueUpdateTests (PluginTests* runner)
{
    if (runner != nullptr)
        runner->queueTest (COMMON_SUITE, "Common update feed parsing", &PluginTest::runUpdateFeedTest, false);
}

void PluginTest::runUpdateFeedTest()
{
    const auto expect = [] (bool condition, const char* message)
    {
        if (! condition)
            throw std::runtime_error (message);
    };

    const juce::String name = "Sample Analyser";
    const juce::String download = "https://downloads.example.com/sample-analyser-1.2.3.zip";
    const auto feed = "{\"projects\": ["
                      "{\"name\": \"" + name + "\", \"version\": \"1.2.3\", \"download\": \"" + download + "\"},"
                      "{\"name\": 42, \"version\": \"ignored\", \"download\": \"https://downloads.example.com/other.zip\"}]}";

    const auto parsed = PluginUpdateFeed::parseUpdateFeed (feed);
    expect (parsed.error.isEmpty(), "expected a valid update feed to parse");
    expect (parsed.rows.size() == 1, "expected malformed update entries to be ignored");
    expect (parsed.rows[0].name == name, "expected the update product name to be retained");
    expect (parsed.rows[0].version == "1.2.3", "expected the update version to be retained");
    expect (parsed.rows[0].download == download, "expected the update download URL to be retained");

    expect (PluginUpdateFeed::parseUpdateFeed (juce::String ("not json")).error.isNotEmpty(), "expected invalid update JSON to fail");
    expect (PluginUpdateFeed::parseUpdateFeed (juce::String ("{}")).error.isNotEmpty(),
            "expected an update feed without a product list to fail");
}
