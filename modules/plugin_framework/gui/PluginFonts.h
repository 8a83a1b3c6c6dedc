#pragma once

#include "util/PluginEmbeddedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A font of the embedded monospaced text face with point height size - 2. A thread's calls
    share one typeface while any font holds it, which loads its glyphs as text first needs them,
    without a lock: use the font on the thread that made it. Keep the result (PluginTheme caches
    fonts by size). */
juce::Font createTextFont (float size);
/** A font as createTextFont makes it, in a typeface no other call shares: for text that another
    thread draws, which then alone loads the typeface's glyphs. */
juce::Font createUnsharedTextFont (float size);
/** A font of the embedded bold text face with point height size - 2; see createTextFont. A
    product without a bold face gets the text font made bold. */
juce::Font createBoldTextFont (float size);
/** A font of the embedded icon face with point height size + 2; see createTextFont. */
juce::Font createIconFont (float size);
/** A font of the embedded display face of window title bars, point height size. */
juce::Font createTitleFont (float size);

/** Whether text in one of the installed product's embedded faces shows the character with a glyph
    (for the text faces, theirs or their fallback face's) rather than the missing-glyph box. Any
    thread. */
bool embeddedFaceHasGlyph (PluginEmbeddedId face, juce::juce_wchar character);

/** ceil (width of the text in the 13-point font) + 24; the icon font when the button has the
    property "symbolic", else the text font. Message thread. */
int getButtonIdealWidth (const juce::Button& button);
/** ceil (width of the text in the 13-point text font) + 36. Message thread. */
int getTextButtonIdealWidth (const juce::Button& button);
/** ceil (width of the selected item's text, or of the nothing-selected text, in the 13-point
    text font) + 30. Message thread. */
int getComboBoxIdealWidth (const juce::ComboBox& comboBox);
