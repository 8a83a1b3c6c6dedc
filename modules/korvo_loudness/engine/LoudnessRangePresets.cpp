/*
 * Applies and recognises entries of the five range-preset lists kept in the global settings. An
 * SPL entry sets one SPL float. A visual entry first sets the auto-range switches. Any other
 * window entry either sets the list's manualRange flag, or writes percentiles or window bounds
 * through the Window accessors chosen by kind. Matching reads the same parameters back and walks
 * the list in order, returning the first agreeing entry as a 1-based combo item id, or 0 for none.
 * An entry that is not an object counts as having no keys.
 */
#include "engine/LoudnessRangePresets.h"

#include "engine/Loudness.h"
#include "engine/LoudnessDisplayRanges.h"
#include "meter/LoudnessTypes.h"

#include <cmath>

namespace
{
// The window an entry without targetLUFS writes, and the only window a plain entry (no flags, no
// targetLUFS) matches.
constexpr double fullRangeMin = -160.0;
constexpr double fullRangeMax = 40.0;
constexpr double defaultSpl = 83.0;
// SPLs and window centres within 0.01 of an entry's value count as equal; 82.995 matches an spl of
// 83.
constexpr double matchTolerance = 0.01;

// Null when kind lies outside the lists or the value under the list's key is not an array; callers
// read that as an empty list.
const juce::Array<juce::var>* entriesOf (const LoudnessGlobals& owner, int kind)
{
    if (kind < 0 || kind >= LoudnessGlobals::RANGE_PRESET_LIST_COUNT)
        return nullptr;
    return owner.rangePresetLists[(size_t) kind].list[LoudnessGlobals::rangePresetKey (kind)].getArray();
}

bool has (const juce::var& entry, const char* key)
{
    const auto* object = entry.getDynamicObject();
    return object != nullptr && object->hasProperty (key);
}

bool flag (const juce::var& entry, const char* key)
{
    return has (entry, key) && static_cast<bool> (entry[key]);
}

/** A number stored under key; fallback when the key is absent or holds no finite number. */
double number (const juce::var& entry, const char* key, double fallback)
{
    if (! has (entry, key))
        return fallback;
    // Strings and objects give the fallback, and booleans give 0 or 1, so "spl": "90" reads as 83.
    const auto& value = entry[key];
    if (! (value.isDouble() || value.isInt() || value.isInt64() || value.isBool()))
        return fallback;
    const auto result = static_cast<double> (value);
    return std::isfinite (result) ? result : fallback;
}

bool near (double a, double b)
{
    return a == b || std::abs (a - b) < matchTolerance;
}

/** The two bounds of a window list: the configured unit's source or target pair, or the
    visualizer's loudness range. */
struct Window
{
    float (*getMin) (const PluginParams&, int32_t);
    float (*getMax) (const PluginParams&, int32_t);
    void (*setMin) (PluginParams&, float, int32_t);
    void (*setMax) (PluginParams&, float, int32_t);
};

float loudnessMin (const PluginParams& params, int32_t) { return params.getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN); }
float loudnessMax (const PluginParams& params, int32_t) { return params.getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX); }
void setLoudnessMin (PluginParams& params, float value, int32_t) { params.setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, value, 0); }
void setLoudnessMax (PluginParams& params, float value, int32_t) { params.setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX, value, 0); }

Window windowOf (int kind)
{
    switch (kind)
    {
        case LoudnessGlobals::RANGE_PRESETS_SOURCE: return { getSourceRangeMin, getSourceRangeMax, setSourceRangeMin, setSourceRangeMax };
        case LoudnessGlobals::RANGE_PRESETS_TARGET: return { getTargetRangeMin, getTargetRangeMax, setTargetRangeMin, setTargetRangeMax };
        // Kind 2, the visual list, and any other kind reach the visualizer's loudness bounds. SPL
        // kinds never get here, because both callers return earlier for them.
        default: return { loudnessMin, loudnessMax, setLoudnessMin, setLoudnessMax };
    }
}

/** Writes a window so that min <= max holds after each write: a window whose top moves up gets
    its top first, any other its bottom first. */
void writeWindow (PluginParams& params, int kind, double min, double max)
{
    const auto window = windowOf (kind);
    const auto type = LOUDNESS_WINDOW_CONFIGURED;

    // Example: a window at -20..-10 moved to -8..-2 writes the top first (-20..-2, then -8..-2).
    // Writing the bottom first would pass through -8..-10. A move to -40..-30 writes the bottom
    // first for the same reason.
    if (max > window.getMax (params, type))
    {
        window.setMax (params, (float) max, type);
        window.setMin (params, (float) min, type);
    }
    else
    {
        window.setMin (params, (float) min, type);
        window.setMax (params, (float) max, type);
    }
}

void applyWindowRules (Loudness& engine, int kind, const juce::var& entry)
{
    // Percentiles are stored as fractions and written times 100, so 0.95 becomes 95. This happens
    // for any kind, and the window bounds stay as they are.
    if (has (entry, "sourceMaxPercentile"))
    {
        engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, (float) (100.0 * number (entry, "sourceMaxPercentile", 1.0)), 0);
        engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, (float) (100.0 * number (entry, "sourceMinPercentile", 0.0)), 0);
        return;
    }

    auto min = fullRangeMin, max = fullRangeMax;
    if (has (entry, "targetLUFS"))
    {
        // For targetLUFS -23 with rangeLUFS 4.5 the window is -27.5..-18.5.
        const auto centre = number (entry, "targetLUFS", -17.0);
        const auto halfWidth = number (entry, "rangeLUFS", 4.5);
        min = centre - halfWidth;
        max = centre + halfWidth;
    }

    writeWindow (engine, kind, min, max);
}

int splParameter (int kind)
{
    return kind == LoudnessGlobals::RANGE_PRESETS_REFERENCE_SPL ? PLUGIN_PARAM_FLOAT_REFERENCE_SPL : PLUGIN_PARAM_FLOAT_TARGET_SPL;
}

bool isSplKind (int kind)
{
    return kind == LoudnessGlobals::RANGE_PRESETS_REFERENCE_SPL || kind == LoudnessGlobals::RANGE_PRESETS_TARGET_SPL;
}
} // namespace

int LoudnessRangePresets::readRangePresetList (const LoudnessGlobals& owner, int kind)
{
    const auto* entries = entriesOf (owner, kind);
    return entries != nullptr ? entries->size() : 0;
}

juce::var LoudnessRangePresets::getRangePresetEntry (const LoudnessGlobals& owner, int kind, int index)
{
    const auto* entries = entriesOf (owner, kind);
    if (entries == nullptr || index < 0 || index >= entries->size())
        return {};
    return (*entries)[index];
}

double LoudnessRangePresets::rangePresetSpl (const juce::var& entry)
{
    return number (entry, "spl", defaultSpl);
}

void LoudnessRangePresets::applyRangePreset (Loudness& engine, int kind, const juce::var& entry)
{
    if (entry.getDynamicObject() == nullptr || kind < 0 || kind >= LoudnessGlobals::RANGE_PRESET_LIST_COUNT)
        return;

    if (isSplKind (kind))
    {
        engine.setFloat ((uint32_t) splParameter (kind), (float) rangePresetSpl (entry), 0);
        return;
    }

    auto& custom = engine.manualRange[(size_t) kind];

    if (kind == LoudnessGlobals::RANGE_PRESETS_VISUAL)
    {
        // Presence decides. An entry holding both auto keys is global, and per-panel is set only
        // for autoPerPanel without autoGlobal. An automatic entry clears the custom flag and
        // writes no bounds.
        const auto automatic = has (entry, "autoGlobal") || has (entry, "autoPerPanel");
        engine.setBool (PLUGIN_PARAM_BOOL_RANGE_AUTO, automatic, 0);
        engine.setBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL, ! has (entry, "autoGlobal") && has (entry, "autoPerPanel"), 0);
        if (automatic)
        {
            custom = false;
            return;
        }
    }

    // A "manual" entry stands for the range the user sets: it keeps the bounds.
    custom = has (entry, "manual");
    if (! custom)
        applyWindowRules (engine, kind, entry);
}

int LoudnessRangePresets::findMatchingRangePreset (Loudness& engine, int kind)
{
    const auto* entries = entriesOf (engine, kind);
    if (entries == nullptr)
        return 0;

    // An entry without a usable spl reads as 83, so it matches whenever the parameter sits at 83.
    if (isSplKind (kind))
    {
        const auto current = (double) engine.getFloat ((uint32_t) splParameter (kind));
        for (int i = 0; i < entries->size(); ++i)
            if (near (rangePresetSpl ((*entries)[i]), current))
                return i + 1;
        return 0;
    }

    const auto window = windowOf (kind);
    const auto min = (double) window.getMin (engine, LOUDNESS_WINDOW_CONFIGURED);
    const auto max = (double) window.getMax (engine, LOUDNESS_WINDOW_CONFIGURED);
    // The auto switch counts only for the visual list; source and target windows are judged by
    // their bounds even while it is on.
    const auto automatic = kind == LoudnessGlobals::RANGE_PRESETS_VISUAL && engine.getBool (PLUGIN_PARAM_BOOL_RANGE_AUTO);
    const auto perPanel = engine.getBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL);
    auto& custom = engine.manualRange[(size_t) kind];

    for (int i = 0; i < entries->size(); ++i)
    {
        const auto& entry = (*entries)[i];
        if (entry.getDynamicObject() == nullptr)
            continue;

        bool matches = false;
        // Cases are tried in this order. With auto on, only the flag of the active auto mode
        // matches. With the custom flag set, only a manual entry matches. Percentile entries never
        // match. A targetLUFS entry matches on the window's centre alone, so both -27.5..-18.5 and
        // -25..-21 match -23.
        if (automatic)
            matches = perPanel ? flag (entry, "autoPerPanel") : flag (entry, "autoGlobal");
        else if (custom)
            matches = flag (entry, "manual");
        else if (has (entry, "sourceMaxPercentile"))
            matches = false;
        else if (has (entry, "targetLUFS"))
            matches = near ((min + max) / 2.0, number (entry, "targetLUFS", -17.0));
        else if (flag (entry, "autoGlobal") || flag (entry, "autoPerPanel"))
            matches = false;
        else if (flag (entry, "manual"))
            matches = custom = true;
        else
            matches = min == fullRangeMin && max == fullRangeMax;

        if (matches)
            return i + 1;
    }

    return 0;
}

const char* LoudnessRangePresets::comboTooltip (int kind) noexcept
{
    switch (kind)
    {
        case LoudnessGlobals::RANGE_PRESETS_SOURCE: return "Source range presets";
        case LoudnessGlobals::RANGE_PRESETS_TARGET: return "Target range presets";
        case LoudnessGlobals::RANGE_PRESETS_VISUAL: return "Visual range presets";
        case LoudnessGlobals::RANGE_PRESETS_REFERENCE_SPL: return "Reference SPL presets";
        default: return "Target SPL presets";
    }
}
