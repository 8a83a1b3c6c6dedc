#include "io/PluginJsonWriter.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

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

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* made = new juce::DynamicObject();
        for (const auto& [name, value] : properties)
            made->setProperty (name, value);
        return juce::var (made);
    }

    /** A random value of every kind the writer meets, up to the given depth. */
    juce::var randomValue (std::mt19937& random, int depth)
    {
        static const juce::String pieces[] = { "a", "Preset", " ", "\"", "\\", "/", "\t", "\r\n", "\x01", "\x7f",
                                               juce::String::fromUTF8 ("\xc3\xa9"), juce::String::fromUTF8 ("\xe2\x82\xac"),
                                               juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"), "{[:,]}" };
        const auto kind = std::uniform_int_distribution<int> (0, depth > 0 ? 8 : 6) (random);
        std::uniform_real_distribution<double> real (-1.0, 1.0);
        switch (kind)
        {
            case 0: return juce::var();
            case 1: return (random() & 1) != 0;
            case 2: return (int) random() - (int) (random() >> 1);
            case 3: return real (random) * std::pow (10.0, std::uniform_int_distribution<int> (-9, 9) (random));
            case 4: return (double) (float) real (random);
            case 5: return (juce::int64) random() << 20;
            case 6:
            {
                juce::String text;
                for (int i = (int) (random() % 6); i > 0; --i)
                    text += pieces[random() % std::size (pieces)];
                return text;
            }
            case 7:
            {
                juce::Array<juce::var> array;
                for (int i = (int) (random() % 4); i > 0; --i)
                    array.add (randomValue (random, depth - 1));
                return array;
            }
            default:
            {
                auto* made = new juce::DynamicObject();
                for (int i = (int) (random() % 4); i > 0; --i)
                    made->setProperty (randomValue (random, 0).toString() + juce::String (i), randomValue (random, depth - 1));
                return juce::var (made);
            }
        }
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
        object ({ { "name", "A \"name\"" }, { "user", true }, { "x", juce::Array<juce::var> { 0.5, juce::var() } },
                  { "caf\xc3\xa9", object ({ { "deep", object ({ { "deeper", juce::Array<juce::var> { 1 } } }) } }) } }),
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
        const auto value = randomValue (random, 5);
        for (const bool allOnOneLine : { false, true })
            ASSERT_TRUE (sameText (juce::JSON::toString (value, allOnOneLine, 15), PluginJsonWriter::toString (value, allOnOneLine)))
                << "value " << i;
    }
}
