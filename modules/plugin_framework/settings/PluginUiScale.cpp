#include "settings/PluginUiScale.h"
#include "util/PluginUtilities.h"

#include <cmath>
#include <mutex>

namespace
{
    struct UiScaleRecord
    {
        std::mutex mutex;
        juce::String text { "100%" };
    };

    UiScaleRecord& uiScaleRecord()
    {
        static UiScaleRecord record;
        return record;
    }
} // namespace

float PluginUiScale::parseScaleFactor (const juce::String& text)
{
    const auto number = text.upToFirstOccurrenceOf ("%", false, false).trim();

    // A leading number (0 for none, which falls below the range), read without JUCE's overflow
    // on long exponents: the text comes from the settings file.
    const auto percent = textToDouble (number);

    if (! std::isfinite (percent) || percent < 70.0 || percent > 150.0)
        return 1.0f;

    return (float) (percent / 100.0);
}

void PluginUiScale::setScaleText (const juce::String& text)
{
    const auto percent = (int) std::lround ((double) parseScaleFactor (text) * 100.0);
    const auto normalised = juce::String (percent) + "%";

    auto& record = uiScaleRecord();
    const std::lock_guard<std::mutex> lock (record.mutex);
    record.text = normalised;
}

juce::String PluginUiScale::getScaleText()
{
    auto& record = uiScaleRecord();
    const std::lock_guard<std::mutex> lock (record.mutex);
    return record.text;
}
