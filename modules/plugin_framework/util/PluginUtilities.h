#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Runs the function on the JUCE message thread and returns after it has run: directly when
    called there, otherwise through a blocking call (the message loop must be running). The
    function object is destroyed before this returns. Any thread. */
void runOnMessageThread (std::function<void()> function);

/** The product text of the About page: the product name, " v" and the version. */
juce::String productNameAndVersion();

/** A number as a 32-bit integer: truncated toward zero and saturated to the int range instead
    of overflowing (a cast would be undefined); NaN gives 0. */
int32_t saturatingInt32 (double value) noexcept;

/** The C library's atoi without its overflow: leading blanks and one sign, then the digits up
    to the first other character, saturated to the int range; 0 without digits. */
int32_t saturatingAtoi (const juce::String& text) noexcept;

/** A numeric key of an older numbering becomes the name at that position of names (the number
    read by saturatingAtoi); false, with the key unchanged, when it lies outside the list. */
bool migrateNumberedKey (juce::String& key, const juce::StringArray& names);

/** JUCE's reading of a leading number in text (String::getDoubleValue), without its integer
    overflow on an exponent of many digits: such an exponent reads as a very large one. */
double textToDouble (const juce::String& text) noexcept;

/** A value from outside as a number, the way juce::var converts it, with text read through
    textToDouble. */
double varToDouble (const juce::var& value) noexcept;

/** A value from outside as a bool, the way juce::var converts it ("true", "yes" or a non-zero
    leading integer for text), without JUCE's overflow on long numbers. */
bool varToBool (const juce::var& value) noexcept;

/** The value truncated toward zero to a 32-bit integer, in decimal ("-" only when negative).
    Values beyond the 32-bit range give its nearest end; NaN gives "0". */
juce::String integerValueToText (double value);
