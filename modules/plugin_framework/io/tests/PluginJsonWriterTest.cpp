#include "io/PluginJsonWriter.h"
#include "io/tests/PluginJsonTestValues.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    /** Where two texts part, with a little of each around it (the texts may be megabytes). */
    testing::AssertionResult sameText (const juce::String& expected, const juce::String& actual)
    {
        const std::string a = expected.toStdString(), b = actual.toStdString();
        if (a == b)
            return testing::AssertionSuccess();
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at])
            ++at;
        const auto from = at < 40 ? 0 : at - 40;
        return testing::AssertionFailure() << "texts part at byte " << at << " of " << a.size() << " / " << b.size()
                                           << "\nJUCE:  " << a.substr (from, 80) << "\nours:  " << b.substr (from, 80);
    }

} // namespace

TEST (PluginJsonWriter, WritesJucesTextForEveryKindOfValue)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const juce::var values[] = {
        juce::var(), juce::var::undefined(), true, false, 0, -7, (juce::int64) 1 << 40,
        0.0, -0.0, 0.1, 1.0 / 3.0, -2.5, 1.0e-7, 123456789.0, 1.0e300, (double) 0.37f, nan, inf, -inf,
        "", "plain", "quote \" backslash \\ slash /", "\a\b\f\t\r\n", juce::String::charToString (1) + "\x1f\x7f",
        juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"),
        juce::Array<juce::var>(), juce::var (new juce::DynamicObject()),
        juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { juce::Array<juce::var>() }, juce::var (new juce::DynamicObject()) },
        PluginJsonTestValues::object ({ { "name", "A \"name\"" }, { "user", true }, { "x", juce::Array<juce::var> { 0.5, juce::var() } },
                  { "caf\xc3\xa9", PluginJsonTestValues::object ({ { "deep", PluginJsonTestValues::object ({ { "deeper", juce::Array<juce::var> { 1 } } }) } }) } }),
    };

    for (const bool allOnOneLine : { false, true })
        for (const auto& value : values)
            EXPECT_TRUE (sameText (juce::JSON::toString (value, allOnOneLine, 15), PluginJsonWriter::toString (value, allOnOneLine)))
                << "value " << juce::JSON::toString (value, true).toStdString() << (allOnOneLine ? ", one line" : ", lines");
}

TEST (PluginJsonWriter, WritesJucesTextForRandomNestedValues)
{
    std::mt19937 random (20261215);
    for (int i = 0; i < 300; ++i)
    {
        const auto value = PluginJsonTestValues::randomValue (random, 5);
        for (const bool allOnOneLine : { false, true })
            ASSERT_TRUE (sameText (juce::JSON::toString (value, allOnOneLine, 15), PluginJsonWriter::toString (value, allOnOneLine)))
                << "value " << i;
    }
}
