#include "gui/PluginFonts.h"

#include "util/PluginEmbeddedData.h"

#include <cmath>
#include <mutex>

namespace
{
juce::Font createEmbeddedFont (PluginEmbeddedId id, float pointHeight)
{
    // Typefaces are made on the message thread and on every editor's OpenGL thread (two editors
    // drawing text at once); the font library's typeface list is not safe against that, so one
    // process-wide lock serialises their creation.
    static std::mutex creationLock;
    const std::lock_guard<std::mutex> lock (creationLock);

    const auto blob = getPluginEmbeddedData (id);
    const auto typeface = juce::Typeface::createSystemTypefaceFor (blob.data, blob.size);
    return juce::Font (typeface).withPointHeight (pointHeight);
}

/** The 13-point fonts the width helpers measure with, made once per process. */
const juce::Font& measuringTextFont()
{
    static const juce::Font font = createTextFont (13.0f);
    return font;
}

const juce::Font& measuringIconFont()
{
    static const juce::Font font = createIconFont (13.0f);
    return font;
}

int ceilWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}
} // namespace

juce::Font createTextFont (float size)
{
    return createEmbeddedFont (PluginEmbeddedId::TEXT_TYPEFACE, size - 2.0f);
}

juce::Font createIconFont (float size)
{
    return createEmbeddedFont (PluginEmbeddedId::ICON_TYPEFACE, size + 2.0f);
}

juce::Font createTitleFont (float size)
{
    return createEmbeddedFont (PluginEmbeddedId::TITLE_TYPEFACE, size);
}

int getButtonIdealWidth (const juce::Button& button)
{
    const bool symbolic = button.getProperties()["symbolic"];
    return ceilWidth (symbolic ? measuringIconFont() : measuringTextFont(), button.getButtonText()) + 24;
}

int getTextButtonIdealWidth (const juce::Button& button)
{
    return ceilWidth (measuringTextFont(), button.getButtonText()) + 36;
}

int getComboBoxIdealWidth (const juce::ComboBox& comboBox)
{
    const auto text = comboBox.getSelectedItemIndex() >= 0 ? comboBox.getItemText (comboBox.getSelectedItemIndex())
                                                           : comboBox.getTextWhenNothingSelected();
    return ceilWidth (measuringTextFont(), text) + 30;
}
