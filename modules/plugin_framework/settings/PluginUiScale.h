#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace juce
{
class ComboBox;
class Component;
} // namespace juce

/** The process-wide UI scale: a text such as "120%" for 70 % to 150 %, kept under its own lock,
    "100%" until something is stored; and the scale combo boxes, whose nine items (ids 1..9) stand
    for 70 %, 80 %, .. 150 %.

    An instance binds one combo box: it keeps the combo's change callback until clearCallback or
    its destruction, so it must outlive the combo's last change (declare it before the combo). */
class PluginUiScale
{
public:
    /** The number before the first "%" (the whole text when there is none), trimmed, as a
        factor: 1.0 when it is below 70, above 150 or no number, else the number / 100. */
    static float parseScaleFactor (const juce::String& text);

    /** Stores the normalised text: the parsed percentage rounded to an integer, then "%". */
    static void setScaleText (const juce::String& text);

    /** The current scale text. Any thread. */
    static juce::String getScaleText();

    /** Makes scale the desktop's global scale factor when it differs (which rescales every
        top-level window and has the native window of the component follow), then gives the
        component the size width x height at its current position. Answers whether the desktop
        scale changed. Message thread. */
    static bool applyScale (juce::Component* component, int width, float scale, int height);

    /** Equality of two scale factors as the desktop compares them: exact for values that are
        not finite, otherwise within the smallest normal float or float epsilon times the larger
        magnitude. */
    static bool scalesEqual (float a, float b) noexcept;

    //==============================================================================
    // Scale combo boxes (message thread)

    static constexpr int COMBO_ITEM_COUNT = 9;

    /** The text of item id n: (n x 10 + 60) followed by "%"; "100%" for anything else (no
        selection included). */
    static juce::String getComboScaleText (const juce::ComboBox& combo);

    /** The item id of a scale text: the parsed percentage when it is one of 70, 80, .. 150, else
        the id of 100 % (a stored "125%" shows as 100 %). */
    static int getComboItemId (const juce::String& text);

    /** Clears the combo and adds the nine items, each "<percent>% <label>". */
    static void fillComboBox (juce::ComboBox& combo, const juce::String& label);

    /** Fills the combo, selects the item of text without notification and makes a change of the
        combo store its text as the UI scale (setScaleText), then run callback when there is one.
        The callback is kept by this object (a new binding replaces it). */
    void bindComboBox (juce::ComboBox& combo, const juce::String& label, const juce::String& text,
                       std::function<void()> callback);

    /** Releases the stored callback; the combo's changes then only store the text. */
    void clearCallback();

private:
    std::function<void()> changeCallback;
};
