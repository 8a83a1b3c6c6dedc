#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** The legacy index lists of the "paramsMigration" library value: position n of a kind's list
    names the id that the old numeric key n stands for. */
struct LoudnessLegacyNames
{
    juce::StringArray ints, floats, bools;

    /** The list of a kind of PluginParams (0 int, 1 float, 2 bool). */
    const juce::StringArray& forKind (int32_t kind) const noexcept { return kind == 0 ? ints : kind == 1 ? floats : bools; }
};

/** One preset or colour theme: a JSON object that names parameter values by parameter id.

    Keys (all optional): "name" (identity, compared exactly; "Full Reset" is reserved),
    "parametersInt", "parametersFloat", "parametersBool" (objects of id -> value, applied in
    the order of their keys), "options" ({"version", "scaleLookahead", "forceLoadPresetRanges"}),
    "category", "categoryOrder", "tags", "description", "themeNameHint" and "user".

    Version 2 is the current form, whose keys are ids. Version 1 (or no "version", or no
    "options") is the legacy form, whose keys may also be positions in the legacy index lists;
    upgradedCopy turns such an entry into the current form.

    Entries are shared with the library's lists and may be read on several threads: nothing
    here changes an entry in place. Any thread. */
struct LoudnessPresetEntry
{
    static constexpr const char* FULL_RESET_NAME = "Full Reset";
    static constexpr int32_t LEGACY_VERSION = 1;
    static constexpr int32_t CURRENT_VERSION = 2;

    /** "parametersInt", "parametersFloat" or "parametersBool" for the kinds of PluginParams
        (0 int, 1 float, 2 bool). */
    static const char* mapKey (int32_t kind) noexcept;
    /** mapKey as an identifier made once: making one from text takes JUCE's global string-pool
        lock, which a host loading programs without pause would otherwise take at every look-up
        while the message thread needs it for every colour it reads. */
    static const juce::Identifier& mapId (int32_t kind);

    /** The parameter index a key names, or -1. A key made only of decimal digits (the empty key
        too) is a legacy index, valid only in version 1: it becomes the name at that position of
        legacyNames (the number saturates instead of overflowing; beyond the list the key stays
        as it is). The key is then compared byte for byte with the ids of its kind. */
    static int32_t resolveParameterKey (int32_t version, const juce::String& key, int32_t kind,
                                        const juce::StringArray& legacyNames);
    /** resolveParameterKey for a key as an entry's parameter map holds it, found without
        comparing its text (parameter maps hold hundreds of thousands of keys). */
    static int32_t resolveMapKey (int32_t version, const juce::Identifier& key, int32_t kind,
                                  const juce::StringArray& legacyNames);

    /** Whether a value is a JSON object: juce::var::isObject() holds for an array too. */
    static bool isObject (const juce::var& value) noexcept;

    /** The "name" as text; empty when missing. */
    static juce::String nameOf (const juce::var& entry);
    static bool isFullReset (const juce::var& entry);
    /** "options"."version" as an integer; 1 without one. */
    static int32_t versionOf (const juce::var& entry);
    /** True when "options" is no object or has no "version", or its "version" is 1. */
    static bool isLegacy (const juce::var& entry);
    /** "options"."scaleLookahead"; false when absent. */
    static bool scalesLookahead (const juce::var& entry);
    /** "options" is an object whose "forceLoadPresetRanges" is true. */
    static bool forcesLoadRanges (const juce::var& entry);

    /** A deep copy of a legacy entry in the current form: in each parameter map every key that
        resolves in version 1 also appears under its id (ids in ascending order, overwriting a key
        of that id in place, a later legacy key of one id winning over an earlier one) with its
        value converted to the parameter's kind; numeric keys stay; "options" becomes an object
        with "version" 2 (also where it was something else). Void for an entry that is no
        object (an array included). */
    static juce::var upgradedCopy (const juce::var& entry, const LoudnessLegacyNames& legacyNames);

    /** A value as an int parameter takes it: truncated toward zero, saturated, NaN as 0. */
    static int32_t toInt (const juce::var& value) noexcept;
    /** A value as a float parameter takes it: the number narrowed to single precision. */
    static float toFloat (const juce::var& value) noexcept;
};

/** Which parameters the preset-load options keep: the user options loadPresetVisuals and
    loadPresetRanges as they stood when the snapshot was taken. */
struct LoudnessPresetLoadFilter
{
    bool loadVisuals = true;
    bool loadRanges = false;

    /** The user options now, read under their lock. */
    static LoudnessPresetLoadFilter fromUserOptions();

    static bool isVisualFloat (int32_t index) noexcept;
    static bool isVisualInt (int32_t index) noexcept;
    static bool isRangeFloat (int32_t index) noexcept;
    static bool isRangeInt (int32_t index) noexcept;
    /** The twelve colour channels sourceR .. outputB. */
    static bool isColourFloat (int32_t index) noexcept;
    /** The output values gainReduction and gainChangeWrite, never applied from an entry. */
    static bool isOutputFloat (int32_t index) noexcept;
    /** The scaled look-ahead floats of "scaleLookahead". */
    static bool isLookaheadFloat (int32_t index) noexcept;

    /** A visual float while visuals are off, or a range float while ranges are off and the
        entry does not force them. */
    bool filtersFloat (int32_t index, bool presetForcesRanges) const noexcept;
    bool filtersInt (int32_t index, bool presetForcesRanges) const noexcept;

    /** What a reset before a preset load leaves alone (kind 0 int, 1 float, 2 bool): what the
        filter keeps; with forcedRanges every range parameter as well. */
    bool keepsOnReset (int32_t kind, int32_t index, bool forcedRanges) const noexcept;
};

// The filter functions by their usual names, reading the user options each time.
bool isPresetRangeFloatParam (int32_t index) noexcept;
bool isPresetFloatParamFiltered (int32_t index, bool presetForcesRanges);
bool keepOnPresetReset (int32_t kind, int32_t index);
bool keepOnPresetResetForcedRanges (int32_t kind, int32_t index);
bool presetForcesLoadRanges (const juce::var& entry);
