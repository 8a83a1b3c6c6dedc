/*
 * Small helpers: runs a function on JUCE's message thread and waits for it to finish, builds the
 * product name and version text once, and turns a double into integer text without an out-of-range
 * cast.
 */
#include "PluginUtilities.h"

#include "TessalyProduct.h"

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

    // From any other thread the call blocks until the message thread has run the function, so
    // passing the address of the local copy is enough.
    if (messageManager->isThisTheMessageThread())
        function();
    else
        messageManager->callFunctionOnMessageThread (callStoredFunction, &function);

    function = nullptr;
}

const juce::String& productNameAndVersion()
{
    static const juce::String text = juce::String (TessalyProduct::productName) + " v" + TessalyProduct::version;
    return text;
}

juce::String integerValueToText (double value)
{
    // Casting a double outside the int range is undefined: saturate first.
    if (std::isnan (value))
        return "0";

    // For example, -2.7 becomes -2, and 3e9 or infinity becomes 2147483647 before the cast.
    const auto truncated = std::trunc (value);
    const auto clamped = juce::jlimit ((double) std::numeric_limits<int32_t>::min(),
                                       (double) std::numeric_limits<int32_t>::max(), truncated);
    return juce::String ((int32_t) clamped);
}
