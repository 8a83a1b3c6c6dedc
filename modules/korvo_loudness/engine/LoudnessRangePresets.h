#pragma once

#include <juce_core/juce_core.h>

class Loudness;
class LoudnessGlobals;

/** Named presets of the display ranges, kept as lists of small JSON objects in the global
    settings (LoudnessGlobals::rangePresetLists): source ranges (kind 0), target ranges (1),
    visual ranges (2), reference SPL (3) and target SPL (4).

    An entry may hold "name", "autoGlobal", "autoPerPanel", "manual" (visual list), "targetLUFS"
    and "rangeLUFS" (a window of targetLUFS +- rangeLUFS; -17 and 4.5 when absent),
    "sourceMinPercentile" and "sourceMaxPercentile" (fractions), and "spl" (SPL lists). Applying
    tests whether a key is present; matching reads the flags' values.

    The source and target windows are written and matched in the unit of the configured loudness
    type (dBFS for the peak types, LUFS otherwise), so an applied entry is the one shown. Two
    bounds are written in the order that keeps min <= max at every write. Message thread. */
struct LoudnessRangePresets
{
    /** Entries of a list; 0 when the list is no array. */
    static int readRangePresetList (const LoudnessGlobals& owner, int kind);

    /** The entry at index, or a void value when the index lies outside the list. */
    static juce::var getRangePresetEntry (const LoudnessGlobals& owner, int kind, int index);

    /** Sets the parameters of the entry (source 0). An entry that is no object does nothing. */
    static void applyRangePreset (Loudness& engine, int kind, const juce::var& entry);

    /** The 1-based position of the first entry that matches the current parameters; 0 when none
        does. A "manual" entry found this way sets the list's custom-range flag. */
    static int findMatchingRangePreset (Loudness& engine, int kind);

    /** The entry's "spl"; 83 when it is missing, not a number or not finite. */
    static double rangePresetSpl (const juce::var& entry);

    /** The text of a list's combo box tooltip once it has entries. */
    static const char* comboTooltip (int kind) noexcept;
};
