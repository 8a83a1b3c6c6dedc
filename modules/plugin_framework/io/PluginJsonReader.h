#pragma once

#include <juce_core/juce_core.h>

/** JSON text into juce::var values, in one pass: for UTF-8 text (as the checked road makes it)
    the very values juce::JSON::parse (text, result) makes (an int where the magnitude fits 31 bits, else an int64; a double as JUCE's own
    number reader makes it; strings with the same escapes, surrogate halves kept as JUCE keeps
    them; a repeated key handled as JUCE's object handles it; a void value for a text of only
    whitespace; anything after the first value ignored), and the same texts refused. JUCE's
    reader builds each string a character at a time and looks every key up in the shared
    identifier pool under its lock; here each string is made once at its size and a key that
    recurs (parameter ids in presets) is looked up in the pool once per process (short keys, up
    to a few thousand of them), so that readers on other threads leave the pool's lock to the
    message thread.

    Where JUCE's own reader goes wrong, the text is refused instead: arrays and objects nested
    deeper than maxDepth levels (JUCE recurses once per level until the stack runs out), an
    integer beyond 64 bits (JUCE's wraps around) and a '-' that no digit follows (JUCE takes
    the next character's code as a digit, and at the end of the text reads past it).

    Returns an empty string on success, else a short reason with the byte where reading stopped,
    and a void result. Nothing throws; any thread. */
namespace PluginJsonReader
{
    juce::String parse (const juce::String& text, juce::var& result, int maxDepth);
}
