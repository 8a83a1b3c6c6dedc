#pragma once

#include <juce_core/juce_core.h>

/** Turns an icon name such as "<play>" into the one-character text of its icon-font glyph.
    Any other text (an unknown or misspelled name, a glyph already converted, an ordinary
    caption) comes back unchanged. Names are case-sensitive. Any thread. */
juce::String iconNameToGlyph (const juce::String& name);
