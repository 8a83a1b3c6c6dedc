/*
 * Tests for the free helpers: integer text, the product name, running code on the message thread,
 * and the saturating conversions from numbers, text and juce::var. The tables pin down edge cases:
 * truncation toward zero, clamping to the int32 limits, NaN giving zero, and how far text is read.
 */
#include "util/PluginUtilities.h"

#include "KorvoTestTime.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

TEST (PluginUtilities, IntegerValueToTextTruncatesTowardZero)
{
    // -0.5 truncates to 0 and prints without a minus sign. Values beyond int32 clamp to its
    // limits, and NaN gives "0".
    const struct { double value; const char* text; } cases[] = {
        { 2.9, "2" }, { -2.9, "-2" }, { 511.99, "511" }, { -0.5, "0" }, { 0.0, "0" },
        { 4096.0, "4096" }, { 1.0e12, "2147483647" }, { -1.0e12, "-2147483648" },
        { std::numeric_limits<double>::quiet_NaN(), "0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        EXPECT_EQ (integerValueToText (c.value), juce::String (c.text));
    }
}

TEST (PluginUtilities, ProductNameAndVersion)
{
    // The test executable runs as a product of its own, installed by its main.
    EXPECT_EQ (productNameAndVersion(), juce::String ("Korvo Testbench v1.2.3"));
}

// The test body runs on the message thread, so the first call runs inline. From a worker the call
// must run the function there, wait, and drop the function's captures before returning.
TEST (PluginUtilities, RunOnMessageThreadRunsThereAndWaits)
{
    auto* messageManager = juce::MessageManager::getInstance();
    ASSERT_TRUE (messageManager->isThisTheMessageThread());

    bool ranDirectly = false;
    runOnMessageThread ([&] { ranDirectly = messageManager->isThisTheMessageThread(); });
    EXPECT_TRUE (ranDirectly);

    std::atomic<bool> ranOnMessageThread { false }, returned { false }, objectDestroyedBeforeReturn { false };
    // The only other owner of the token is the callable, so watch expires only once that callable
    // is destroyed. It is checked right after runOnMessageThread returns.
    auto token = std::make_shared<int> (0);
    std::weak_ptr<int> watch = token;

    std::thread worker ([&, token = std::move (token)]() mutable
    {
        runOnMessageThread ([&, held = std::move (token)] { ranOnMessageThread = messageManager->isThisTheMessageThread(); });
        objectDestroyedBeforeReturn = watch.expired();
        returned = true;
    });

    // Waits for the worker's call to return before joining it.
    korvoWaitFor ([&] { return returned.load(); });

    worker.join();
    EXPECT_TRUE (ranOnMessageThread);
    EXPECT_TRUE (objectDestroyedBeforeReturn);
}

TEST (PluginUtilities, NumbersBecomeIntsWithoutOverflow)
{
    // 2147483646.5 truncates to 2147483646. 3e9 and infinity clamp to INT32_MAX, -3e9 clamps to
    // INT32_MIN, and NaN gives 0.
    const struct { double value; int32_t expected; } numbers[] = {
        { 0.0, 0 }, { 2.9, 2 }, { -2.9, -2 }, { 2147483646.5, 2147483646 }, { 3.0e9, 2147483647 },
        { -3.0e9, -2147483647 - 1 }, { std::numeric_limits<double>::infinity(), 2147483647 },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
    };
    for (const auto& c : numbers)
        EXPECT_EQ (saturatingInt32 (c.value), c.expected) << c.value;

    // Leading whitespace is skipped and trailing junk ignored. A sign must touch its digits, so "-
    // 3" reads 0, and a twenty-digit number clamps to the limits.
    const struct { const char* text; int32_t expected; } texts[] = {
        { "42", 42 }, { "  -17abc", -17 }, { "+8", 8 }, { "abc", 0 }, { "", 0 }, { "- 3", 0 },
        { "99999999999999999999", 2147483647 }, { "-99999999999999999999", -2147483647 - 1 }, { "\t\n7", 7 },
    };
    for (const auto& c : texts)
        EXPECT_EQ (saturatingAtoi (c.text), c.expected) << c.text;
}

TEST (PluginUtilities, NumbersFromOutsideReadWithoutOverflow)
{
    // Exponents far past the int range give zero, keeping the sign as -0.0. Leading zeros in an
    // exponent still give 1, so the result is 20. A second dot ends the number, so "1.2.3e…" reads
    // 1.2.
    const struct { const char* text; double expected; } numbers[] = {
        { "1e-2147483649", 0.0 }, { "-1e-99999999999", -0.0 }, { "2e+0000000000000001", 20.0 },
        { "  2.5e3xyz", 2500.0 }, { "-1.5", -1.5 }, { "7", 7.0 }, { "", 0.0 }, { "abc", 0.0 },
        { "1.2.3e99999999999", 1.2 }, { "0.5", 0.5 },
    };
    for (const auto& n : numbers)
        EXPECT_EQ (varToDouble (juce::var (n.text)), n.expected) << n.text;

    EXPECT_TRUE (std::isinf (varToDouble (juce::var ("1e99999999999"))));
    EXPECT_TRUE (std::isinf (textToDouble ("-9e2147483648")));
    EXPECT_TRUE (std::isnan (varToDouble (juce::var ("nan"))));
    EXPECT_EQ (varToDouble (juce::var (3)), 3.0);
    EXPECT_EQ (varToDouble (juce::var (true)), 1.0);

    // Integer text counts as true when nonzero, even beyond int32 such as 4294967296. "+1" and
    // "0.5" are false, while "yes" and " TRUE " with spaces are true.
    const struct { const char* text; bool expected; } flags[] = {
        { "-2147483648", true }, { "4294967296", true }, { "0", false }, { " -0 ", false }, { "yes", true },
        { " TRUE ", true }, { "false", false }, { "1", true }, { "+1", false }, { "", false }, { "0.5", false },
    };
    for (const auto& f : flags)
        EXPECT_EQ (varToBool (juce::var (f.text)), f.expected) << f.text;
    // A numeric 0.5 is true, although the text "0.5" is false.
    EXPECT_TRUE (varToBool (juce::var (0.5)));
    EXPECT_FALSE (varToBool (juce::var()));
}
