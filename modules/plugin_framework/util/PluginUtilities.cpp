#include "util/PluginUtilities.h"

#include "util/PluginProduct.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <limits>

namespace
{
    void* callStoredFunction (void* userData)
    {
        (*static_cast<std::function<void()>*> (userData))();
        return nullptr;
    }
} // namespace

void runOnMessageThread (std::function<void()> function)
{
    if (! function)
        return;

    auto* messageManager = juce::MessageManager::getInstance();

    if (messageManager->isThisTheMessageThread())
        function();
    else
        messageManager->callFunctionOnMessageThread (callStoredFunction, &function);

    function = nullptr;
}

juce::String productNameAndVersion()
{
    const auto& product = getPluginProduct();
    return juce::String (product.name) + " v" + product.version;
}

int32_t saturatingInt32 (double value) noexcept
{
    if (std::isnan (value))
        return 0;
    if (value >= (double) std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value <= (double) std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return (int32_t) value;
}

int32_t saturatingAtoi (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = p.getAndAdvance() == '-';

    // One past the int range is enough to saturate either end; never overflows.
    constexpr auto limit = (int64_t) std::numeric_limits<int32_t>::max() + 1;
    int64_t number = 0;
    while (p.isDigit())
        number = std::min<int64_t> (number * 10 + (int64_t) (p.getAndAdvance() - '0'), limit);

    return (int32_t) juce::jlimit<int64_t> (std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                                            negative ? -number : number);
}

bool migrateNumberedKey (juce::String& key, const juce::StringArray& names)
{
    const auto number = saturatingAtoi (key);
    if (number < 0 || number >= names.size())
        return false;

    key = names[(int) number];
    return true;
}

double textToDouble (const juce::String& text) noexcept
{
    // Find the exponent digits the way JUCE's reader walks the text: blanks, a sign, digits with
    // at most one point, then 'e' or 'E', a sign and digits.
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '-' || *p == '+')
        ++p;

    for (bool point = false;; ++p)
    {
        if (! p.isDigit() && (point || *p != '.'))
            break;
        point = point || *p == '.';
    }

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '-' || *p == '+')
            ++p;

        while (*p == '0')
            ++p;

        const auto digits = p;
        while (p.isDigit())
            ++p;

        // Beyond six digits the result is 0 or infinite anyway; JUCE's int would overflow first.
        if (p.getAddress() - digits.getAddress() > 6)
            return (juce::String (text.getCharPointer(), digits) + "999999").getDoubleValue();
    }

    return text.getDoubleValue();
}

double varToDouble (const juce::var& value) noexcept
{
    return value.isString() ? textToDouble (value.toString()) : (double) value;
}

bool varToBool (const juce::var& value) noexcept
{
    if (! value.isString())
        return (bool) value;

    const auto text = value.toString().trim();
    if (text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes"))
        return true;

    // JUCE reads a leading integer with an optional '-' and takes any non-zero one as true.
    auto p = text.getCharPointer();
    if (*p == '-')
        ++p;
    for (; p.isDigit(); ++p)
        if (*p != '0')
            return true;
    return false;
}

juce::String integerValueToText (double value)
{
    return juce::String (saturatingInt32 (value));
}
