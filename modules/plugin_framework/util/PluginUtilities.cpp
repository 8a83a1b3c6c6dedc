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

juce::String integerValueToText (double value)
{
    return juce::String (saturatingInt32 (value));
}
