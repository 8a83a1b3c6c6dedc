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

namespace
{
/** The window of the program that holds the component (the standalone program's main window),
    or null where the component is not held by one (a host's window holds a plug-in's). */
juce::ResizableWindow* windowHolding (juce::Component* component)
{
    auto* top = component != nullptr ? component->getTopLevelComponent() : nullptr;
    return top != component ? dynamic_cast<juce::ResizableWindow*> (top) : nullptr;
}

/** The window's bounds moved onto the screen it is on: its top left corner on the screen and,
    where it fits, all of it. */
juce::Rectangle<int> onScreen (juce::Rectangle<int> bounds)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds);
    if (display == nullptr)
        return bounds;
    const auto area = display->userArea;
    return bounds.withPosition (std::max (area.getX(), std::min (bounds.getX(), area.getRight() - bounds.getWidth())),
                                std::max (area.getY(), std::min (bounds.getY(), area.getBottom() - bounds.getHeight())));
}
} // namespace

bool PluginUiScale::applyScale (juce::Component* component, int width, float scale, int height)
{
    auto& desktop = juce::Desktop::getInstance();

    // A new scale makes the toolkit read every native window's size back in the new scale: a
    // window of the program would keep its size on the screen, shrinking in the GUI's units
    // around an editor that cannot shrink with it, which then runs off the window. The window
    // keeps its size in the GUI's units instead, and so grows and shrinks on the screen with
    // the scale.
    auto* window = windowHolding (component);
    const auto windowSize = window != nullptr ? window->getBounds().withZeroOrigin() : juce::Rectangle<int>();

    const auto changed = ! scalesEqual (scale, desktop.getGlobalScaleFactor());
    if (changed)
        desktop.setGlobalScaleFactor (scale);

    if (component == nullptr)
        return changed;

    if (auto* top = component->getTopLevelComponent(); top != nullptr)
    {
        if (auto* peer = top->getPeer())
        {
            // Its top left corner stays where it is on the screen.
            if (changed && window != nullptr && ! window->isFullScreen() && ! window->isMinimised())
                window->setSize (windowSize.getWidth(), windowSize.getHeight());
            peer->updateBounds();
            top->setBounds (top->getBounds());
        }
    }

    component->setBounds (component->getX(), component->getY(), width, height);

    // The window has followed the editor's size: it stays on the screen.
    if (window != nullptr && window->getPeer() != nullptr && ! window->isFullScreen() && ! window->isMinimised())
        window->setBounds (onScreen (window->getBounds()));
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
