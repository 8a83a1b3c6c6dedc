#include "io/PluginJsonReader.h"
#include "io/tests/PluginJsonTestValues.h"
#include "KorvoSanitizerBuild.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <thread>
#include <vector>

namespace
{
    constexpr int MAX_DEPTH = 32;

    /** Ours and JUCE's reading of a text agree: both refuse it, or both make the same value. */
    testing::AssertionResult readsAsJuce (const juce::String& text)
    {
        juce::var expected, actual;
        const auto juceResult = juce::JSON::parse (text, expected);
        const auto error = PluginJsonReader::parse (text, actual, MAX_DEPTH);

        if (juceResult.failed() || error.isNotEmpty())
        {
            if (juceResult.failed() && error.isNotEmpty() && actual.isVoid())
                return testing::AssertionSuccess();
            return testing::AssertionFailure() << "JUCE: " << (juceResult.failed() ? juceResult.getErrorMessage() : "read")
                                               << ", ours: " << (error.isEmpty() ? juce::String ("read") : error);
        }

        if (const auto difference = PluginJsonTestValues::differenceOf (expected, actual); ! difference.empty())
            return testing::AssertionFailure() << difference;
        return testing::AssertionSuccess();
    }
} // namespace

TEST (PluginJsonReader, ReadsAndRefusesAsJuceDoes)
{
    const char* const texts[] = {
        // Structure, whitespace, what JUCE ignores after the value.
        "", " \t\r\n", "{}", "[]", "[1,]", "{\"a\": 1,}", " [ 1 , 2 ] ", "\v[\f1\v]\f", "[1] trailing", "{} {",
        "[[], {}, [[]], {\"a\": {}}]", "[true, false, null]",
        "x", "1", "\"text\"", "[", "{", "[1", "[1 2]", "[,1]", "[tru]", "[nul]", "[True]", "{\"a\" 1}", "{\"a\": 1 \"b\": 2}",
        "{'a': 1}", "{a: 1}", "{\"a\": }", "{,}", "[1}", "{\"a\": 1]",
        // Integers at the borders of int and int64, leading zeros, signs.
        "[0, -0, 7, 007, -12, 2147483647, 2147483648, -2147483647, -2147483648, -2147483649]",
        "[9223372036854775807, -9223372036854775807, 4294967296, 00000000000000000000001]",
        "[- 5, -\t7]", "[12a]", "[1-2]", "[+1]", "[0x10]",
        // Doubles: fractions, exponents, -0, rounding, the ends of the range, JUCE's 18 digits.
        "[0.0, -0.0, 0.1, 0.5, -2.5, 1.0, 1., 1.e3, 01.5, 3.14159, 0.30000000000000004, 1.7976931348623157e308]",
        "[1e5, 1E+2, 1e-5, 1.5e-3, -1.5E3, 0e5, 0.0e-5, 1e0000000000005, 1e-000000123456789, 1.5e99999, 1e22, 1e23, 1e-22, 1e-23]",
        "[1e308, 1e309, -1e309, 1e-400, 4.9e-324, 2.2250738585072014e-308, 1e-320, 0e308, 0e310, -0e807, 0.0e400, 0e-807]",
        "[9007199254740993.0, 9007199254740992.5, 123456789012345678.9, 1234567890123456789.5, 123456789012345678901234567890.5]",
        "[0.000000000000000000001, 0.1234567890123456789, 123456789012345678901234567890e-10, 0.000001e10]",
        "[0.37, 0.37000000476837158, 16384.0, 1.0e-7, 123456789.0, 7.2999997138977051]",
        "[1e]", "[1e+]", "[1.5.3]", "[1.5e]", "[1.5x]", "[.5]", "[1..2]",
        // Strings: escapes, \u and surrogate halves, raw control and non-ASCII characters, quotes.
        "[\"a\\\"b\\\\c\\/d\\'e\\a\\b\\f\\n\\r\\t\"]", "[\"\\u00e9\\u20AC\\u0041\"]", "[\"\\ud83c\\udfb5\", \"\\udc00\", \"\\ud800x\"]",
        "[\"\\x\\q\\0\"]", "['single', 'it\\'s', '\"']", "[\"a\tb\nc\x01\"]", "[\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\"]",
        "[\"\"]", "[\"\\u0000\"]", "[\"\\u12\"]", "[\"\\u12g4\"]", "[\"abc", "[\"\\", "[\"\\u", "['abc\"]",
        // Keys: repeated (JUCE keeps the place, and an equal value of the same kind), escaped, empty.
        "{\"a\": 1, \"b\": 2, \"a\": 3}", "{\"a\": 1.0, \"a\": 1}", "{\"a\": 1e-20, \"a\": 2e-20}", "{\"a\": [1], \"a\": [1]}",
        "{\"k\\u00e9y\": 1, \"k\xc3\xa9y\": 2}", "{\"\": 1}", "{\"\\u0041\": {\"A\": 2}}", "{\"a\\\"b\": true}",
        // Entries whose keys come in the order of the entry before, in another order, repeated,
        // and nested.
        "[{\"a\": 1, \"b\": 2, \"a\": 3}, {\"a\": 4, \"b\": 5, \"a\": 6}, {\"b\": 7, \"a\": 8}, {\"a\": 9, \"b\": {\"a\": 1, \"b\": 2}, \"a\": [1]}]",
        // Values of a repeated name that JUCE compares across types, texts read as numbers.
        "{\"a\": [\"1e5\", \"1\", 2, [\"0.5\"]], \"a\": [1e5, true, \"2\", [0.5]]}", "{\"a\": [\"123456789\"], \"a\": [123456789.0]}",
    };

    for (const auto* text : texts)
    {
       #if KORVO_SANITIZER_BUILD
        // JUCE's reader gathers a number's digits in a 64-bit integer that more than 18 of them
        // overflow: undefined behaviour, which the sanitizer build stops at. The plain build
        // compares those texts too.
        if (std::regex_search (text, std::regex ("[0-9]{19}")))
            continue;
       #endif
        EXPECT_TRUE (readsAsJuce (juce::String::fromUTF8 (text))) << "text " << text;
    }

    // A key in many objects and many keys in one object (the cache of identifiers grows).
    juce::String many = "[";
    for (int i = 0; i < 2000; ++i)
        many << "{\"id" << (i % 700) << "\": " << i << ", \"same\": " << i << ", \"id" << (i % 3) << "\": \"x\"},";
    EXPECT_TRUE (readsAsJuce (many + "{}]"));
}

// Readers on several threads share the identifiers of the keys they meet: texts read at once,
// with keys in common, keys of their own (more of them than are kept for sharing) and keys too
// long to be kept, read as JUCE reads each of them.
TEST (PluginJsonReader, TextsReadOnSeveralThreadsAtOnceReadAsJuceDoes)
{
    constexpr int THREADS = 4;
    std::vector<juce::String> texts;
    for (int t = 0; t < THREADS; ++t)
    {
        juce::String text = "[";
        for (int i = 0; i < 1500; ++i)
            text << "{\"common" << (i % 300) << "\": " << i << ", \"own" << t << "_" << i << "\": \"x\", \""
                 << juce::String::repeatedString ("long", 20) << (i % 7) << "\": [" << t << "]},";
        texts.push_back (text + "{}]");
    }

    std::vector<juce::var> expected (THREADS), actual (THREADS);
    std::vector<juce::String> errors (THREADS);
    for (int t = 0; t < THREADS; ++t)
        ASSERT_TRUE (juce::JSON::parse (texts[(size_t) t], expected[(size_t) t]).wasOk());

    std::vector<std::thread> readers;
    for (int t = 0; t < THREADS; ++t)
        readers.emplace_back ([&, t] { errors[(size_t) t] = PluginJsonReader::parse (texts[(size_t) t], actual[(size_t) t], MAX_DEPTH); });
    for (auto& reader : readers)
        reader.join();

    for (int t = 0; t < THREADS; ++t)
    {
        EXPECT_TRUE (errors[(size_t) t].isEmpty()) << errors[(size_t) t];
        EXPECT_EQ (PluginJsonTestValues::differenceOf (expected[(size_t) t], actual[(size_t) t]), "") << "thread " << t;
    }
}

TEST (PluginJsonReader, ReadsRandomValuesAsJuceDoes)
{
    std::mt19937 random (20261215);
    for (int i = 0; i < 400; ++i)
    {
        const auto value = juce::Array<juce::var> { PluginJsonTestValues::randomValue (random, 6) };
        for (const bool allOnOneLine : { false, true })
            ASSERT_TRUE (readsAsJuce (juce::JSON::toString (value, allOnOneLine, 15))) << "value " << i;
    }
}

// Where JUCE's reader goes wrong (a value made from a character's code, an integer or exponent
// that overflows, a stack overflow), the text is refused with its reason.
TEST (PluginJsonReader, RefusesWhatJuceReadsWrong)
{
    const struct { const char* text; const char* reason; } cases[] = {
        { "[-]", "'-' without a number" },
        { "[-x]", "'-' without a number" },
        { "[1, -", "'-' without a number" },
        { "[9223372036854775808]", "integer too large" },
        { "[-99999999999999999999]", "integer too large" },
        { "[1e1234567890]", "too long an exponent" },
        { "[1e922337203685477580722]", "too long an exponent" },
        { "[1.5E-00012345678901]", "too long an exponent" },
        // JUCE compares the values of a repeated name, reading a text beside a double or a bool
        // as a number, in arrays at any depth.
        { "{\"a\": [\"1e-2147483649\"], \"a\": [0.5]}", "repeated name" },
        { "{\"a\": [[true, \" -2147483648\"]], \"a\": [[true, false]]}", "repeated name" },
    };

    for (const auto& c : cases)
    {
        juce::var result = 1;
        const auto error = PluginJsonReader::parse (c.text, result, MAX_DEPTH);
        EXPECT_TRUE (error.contains (c.reason)) << c.text << ": " << error;
        EXPECT_TRUE (result.isVoid()) << c.text;
    }
}

TEST (PluginJsonReader, RefusesNestingDeeperThanTheLimitWithoutRecursingDeeper)
{
    const auto nested = [] (int levels, const char* open, const char* close)
    {
        return juce::String::repeatedString (open, levels) + "1" + juce::String::repeatedString (close, levels);
    };

    juce::var result;
    EXPECT_TRUE (PluginJsonReader::parse (nested (MAX_DEPTH, "[", "]"), result, MAX_DEPTH).isEmpty());
    EXPECT_TRUE (readsAsJuce (nested (MAX_DEPTH, "{\"a\":", "}")));

    for (const auto levels : { MAX_DEPTH + 1, 1000000 })
    {
        const auto error = PluginJsonReader::parse (nested (levels, "{\"a\":[", "]}"), result, MAX_DEPTH);
        EXPECT_TRUE (error.contains ("deeper than 32 levels")) << error;
        EXPECT_TRUE (result.isVoid());
    }
}
