#pragma once

#include <juce_core/juce_core.h>

/** JSON text of a value, byte for byte as juce::JSON::toString writes it (the settings file and
    the comparisons of stored texts depend on that exact text), in one pass over a growing
    buffer: JUCE's writer costs a virtual call per byte and decodes every character. Numbers
    take juce::var's own text, as JUCE's writer does; objects are written with their properties
    in order, and any object that is not a juce::DynamicObject is left out as JUCE leaves it. */
namespace PluginJsonWriter
{
    /** expectedBytes: about the size of the text, when known (the last text of the same value),
        so that the buffer is made once at its size instead of regrown from small. */
    juce::String toString (const juce::var& value, bool allOnOneLine, size_t expectedBytes = 0);
}
