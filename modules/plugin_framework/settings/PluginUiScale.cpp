#include "settings/PluginUiScale.h"
#include "util/PluginUtilities.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>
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

bool PluginUiScale::scalesEqual (float a, float b) noexcept
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;

    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
           || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

bool PluginUiScale::applyScale (juce::Component* component, int width, float scale, int height)
{
    auto& desktop = juce::Desktop::getInstance();

    const auto changed = ! scalesEqual (scale, desktop.getGlobalScaleFactor());
    if (changed)
        desktop.setGlobalScaleFactor (scale);

    if (component == nullptr)
        return changed;

    if (auto* top = component->getTopLevelComponent(); top != nullptr)
    {
        if (auto* peer = top->getPeer())
        {
            peer->updateBounds();
            top->setBounds (top->getBounds());
        }
    }

    component->setBounds (component->getX(), component->getY(), width, height);
    return changed;
}

//==============================================================================
juce::String PluginUiScale::getComboScaleText (const juce::ComboBox& combo)
{
    const auto id = combo.getSelectedId();
    if (id < 1 || id > COMBO_ITEM_COUNT)
        return "100%";
    return juce::String (id * 10 + 60) + "%";
}

int PluginUiScale::getComboItemId (const juce::String& text)
{
    const auto percent = (int) std::lround ((double) parseScaleFactor (text) * 100.0);
    if (percent % 10 != 0)
        return 4;
    return (percent - 70) / 10 + 1;
}

void PluginUiScale::fillComboBox (juce::ComboBox& combo, const juce::String& label)
{
    combo.clear (juce::dontSendNotification);
    for (int id = 1; id <= COMBO_ITEM_COUNT; ++id)
        combo.addItem (juce::String (id * 10 + 60) + "% " + label, id);
}

void PluginUiScale::bindComboBox (juce::ComboBox& combo, const juce::String& label, const juce::String& text,
                                  std::function<void()> callback)
{
    fillComboBox (combo, label);
    combo.setSelectedId (getComboItemId (text), juce::dontSendNotification);
    changeCallback = std::move (callback);

    combo.onChange = [this, &combo]
    {
        setScaleText (getComboScaleText (combo));
        if (changeCallback)
            changeCallback();
    };
}

void PluginUiScale::clearCallback()
{
    changeCallback = nullptr;
}
