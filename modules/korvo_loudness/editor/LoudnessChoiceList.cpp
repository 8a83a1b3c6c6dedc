/*
 * Maps an int parameter's index to the list its combo box shows, where position i stands for value
 * i. Most cases give fixed UTF-8 texts of their own. Others take the parameter's choice labels
 * from the parameter table for a count of values fixed here, sometimes with a prefix. Indices
 * without a case give an empty list, and the calibration signal list is the only one drawn
 * highlighted.
 */
#include "editor/LoudnessChoiceList.h"

#include "params/PluginParamTables.h"

#include <initializer_list>

namespace
{
// Converts each literal as UTF-8 and keeps its order, since a text's position is the value it
// stands for.
juce::StringArray texts (std::initializer_list<const char*> items)
{
    juce::StringArray result;
    for (const auto* item : items)
        result.add (juce::String::fromUTF8 (item));
    return result;
}

/** The parameter's own choice labels for the values 0..count-1, each after the prefix. */
juce::StringArray labels (int index, int count, const char* prefix = "")
{
    // Each label is looked up by parameter index and value. The count comes from the caller, not
    // from the table; for example, labels (index, 3, "Gate attack: ") gives three prefixed items
    // for values 0..2.
    juce::StringArray result;
    for (int value = 0; value < count; ++value)
        result.add (juce::String::fromUTF8 (prefix) + juce::String::fromUTF8 (pluginParamIntChoice ((uint32_t) index, value)));
    return result;
}

// Prepends the same UTF-8 prefix to every item and leaves positions unchanged.
juce::StringArray prefixed (const char* prefix, const juce::StringArray& items)
{
    juce::StringArray result;
    for (const auto& item : items)
        result.add (juce::String::fromUTF8 (prefix) + item);
    return result;
}

// Built once on first use and shared, so both meter type lists start from the same eight texts.
const juce::StringArray& meterTypeTexts()
{
    static const auto items = texts ({ "Integrated (LUFS)", "History Average", "History Peak", "History Min", "Global Average",
                                       "Global Peak", "Global Min", "Source" });
    return items;
}

// The common case: texts of its own, an optional text for no selection, and no highlight.
LoudnessChoiceList ownTexts (juce::StringArray items, const char* emptyText = "")
{
    return { std::move (items), juce::String::fromUTF8 (emptyText), false };
}
} // namespace

LoudnessChoiceList buildChoiceList (int index)
{
    switch (index)
    {
        case PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS:
        case PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS:
        case PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS:
            // The three units parameters share one list and show "samples" while nothing is
            // selected.
            return ownTexts (texts ({ "Samples", "Time (ms)", "Beats" }), "samples");
        case PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS:
            return ownTexts (texts ({ "Samples", "Time (secs)", "Beats" }), "time (secs)");
        case PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2:
            return ownTexts (texts ({ "Samples", "Time (secs)", "Time (mins)", "Beats" }), "time (secs)");
        case PLUGIN_PARAM_INT_ATTACK_UNITS:
            return ownTexts (texts ({ "Attack: samples", "Attack: ms", "Attack: beats", "Attack: look-ahead" }), "samples");
        case PLUGIN_PARAM_INT_RELEASE_UNITS:
            return ownTexts (texts ({ "Release: samples", "Release: ms", "Release: beats", "Release: look-ahead" }), "samples");
        case PLUGIN_PARAM_INT_RATE_MODE:
            // Every rate mode text gets the prefix, so value 1 reads "Linear rate: Peak";
            // "Disabled" shows while nothing is selected.
            return ownTexts (prefixed ("Linear rate: ", texts ({ "OFF", "Peak", "Fixed" })), "Disabled");
        case PLUGIN_PARAM_INT_DISTRIBUTION_TYPE:
            return ownTexts (texts ({ "Uniform distribution", "Normal distribution", "Reference distribution", "Source distribution" }));
        case PLUGIN_PARAM_INT_RASTER_TYPE:
            return ownTexts (texts ({ "None", "Histogram: Spectral" }));
        case PLUGIN_PARAM_INT_DELTA_FIELD_TYPE:
            return ownTexts (texts ({ "None", "Swirl", "Pull", "Spiral", "Wave", "Polar" }));
        case PLUGIN_PARAM_INT_METER_TYPE:
            return ownTexts (meterTypeTexts());
        case PLUGIN_PARAM_INT_METER_TYPE_V2:
        {
            // Starts from a copy of the shared meter texts, so the eight original values keep
            // positions 0..7 and the three added ones take 8..10.
            auto items = meterTypeTexts();
            items.addArray (texts ({ "PSR (True Peak - Short-Term)", "PLR (True Peak - Integrated)", "Crest (Peak - RMS)" }));
            return ownTexts (items);
        }
        case PLUGIN_PARAM_INT_OUTPUT_TYPE:
            return ownTexts (texts ({ "Normal", "Bypass", "Delta" }));
        case PLUGIN_PARAM_INT_DYNAMICS_TYPE:
            // U+203A between the rows' names, as UTF-8.
            return ownTexts (texts ({ "Source \xe2\x80\xba Target", "Compression: downward", "Compression: upward",
                                      "Expansion: downward", "Expansion: upward", "Soft Limiting" }));
        case PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3:
            return ownTexts (texts ({ "Low-Level Makeup", "Low-Level Hold", "Low-Level Bypass", "Low-Level Gate" }));
        case PLUGIN_PARAM_INT_ADAPTIVE_TYPE:
            return ownTexts (texts ({ "Silence", "Threshold" }));
        case PLUGIN_PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE:
        case PLUGIN_PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE:
            // The detector slopes start at 6 dB/oct with six values. The utility EQ slopes below
            // start at 12 dB/oct with five, so the same value picks different slopes in the two
            // lists.
            return ownTexts (texts ({ "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" }));
        case PLUGIN_PARAM_INT_EQ_UTIL_LP_SLOPE:
        case PLUGIN_PARAM_INT_EQ_UTIL_HP_SLOPE:
            return ownTexts (texts ({ "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" }));
        case PLUGIN_PARAM_INT_EQ_BAND1_TYPE:
        case PLUGIN_PARAM_INT_EQ_BAND2_TYPE:
        case PLUGIN_PARAM_INT_EQ_BAND3_TYPE:
        case PLUGIN_PARAM_INT_EQ_BAND4_TYPE:
        case PLUGIN_PARAM_INT_EQ_BAND5_TYPE:
        case PLUGIN_PARAM_INT_EQ_BAND6_TYPE:
        case PLUGIN_PARAM_INT_EQ_BAND7_TYPE:
        case PLUGIN_PARAM_INT_EQ_BAND8_TYPE:
            // All eight EQ bands share the same five filter shapes.
            return ownTexts (texts ({ "Bell", "Low shelf", "High shelf", "Notch", "Tilt" }));

        // Nine labels from the table, with "Disabled" shown while nothing is selected.
        case PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2: return { labels (index, 9), "Disabled", false };
        case PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2: return { labels (index, 12), {}, false };
        case PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE:
        case PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE:
        case PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE: return { labels (index, 5), {}, false };
        case PLUGIN_PARAM_INT_BALLISTICS_TYPE: return { labels (index, 4), {}, false };
        case PLUGIN_PARAM_INT_LIMITER_MODE: return { labels (index, 3), {}, false };
        case PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE: return { labels (index, 2), {}, false };
        case PLUGIN_PARAM_INT_GATE_ATTACK_MODE: return { labels (index, 3, "Gate attack: "), {}, false };
        case PLUGIN_PARAM_INT_GATE_RELEASE_MODE: return { labels (index, 3, "Gate release: "), {}, false };
        case PLUGIN_PARAM_INT_FFT_WINDOW_SIZE: return { labels (index, 10), {}, false };
        case PLUGIN_PARAM_INT_FFT_WINDOW_TYPE: return { labels (index, 5), {}, false };
        case PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2: return { labels (index, 4), {}, false };
        case PLUGIN_PARAM_INT_CHANNEL_MODE: return { labels (index, 2), {}, false };
        case PLUGIN_PARAM_INT_RASTER_ORIENTATION: return { labels (index, 2), {}, false };
        case PLUGIN_PARAM_INT_LOUDNESS_CONTOUR_TYPE: return { labels (index, 9), {}, false };
        case PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2: return { labels (index, 5), {}, false };
        case PLUGIN_PARAM_INT_SPL_CONTOUR_TYPE: return { labels (index, 3), {}, false };
        case PLUGIN_PARAM_INT_PHASE_MODE: return { labels (index, 2), {}, false };
        // The calibration signal list is the one drawn highlighted.
        case PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2: return { labels (index, 5), {}, true };
        case PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2: return { labels (index, 4), {}, false };
        case PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE: return { labels (index, 3), {}, false };
        case PLUGIN_PARAM_INT_TOLERANCE_MODE: return { labels (index, 3), {}, false };
        case PLUGIN_PARAM_INT_SIDECHAIN_MODE_V2: return { labels (index, 6), {}, false };
        case PLUGIN_PARAM_INT_DETECTOR_EQ_MID_BAND_SHAPE: return { labels (index, 4), {}, false };
        case PLUGIN_PARAM_INT_DETECTOR_EQ_MONITOR_MODE: return { labels (index, 5), {}, false };
        case PLUGIN_PARAM_INT_RESPONSE_MODE: return { labels (index, 2), {}, false };
        case PLUGIN_PARAM_INT_TIMING_MODE_V3: return { labels (index, 5), {}, false };
        case PLUGIN_PARAM_INT_GUARD_MODE: return { labels (index, 4), {}, false };
        case PLUGIN_PARAM_INT_COMPENSATION_MODE: return { labels (index, 2), {}, false };
        case PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE: return { labels (index, 3, "Compensation: "), {}, false };
        case PLUGIN_PARAM_INT_SYNC_MODE: return { labels (index, 3), {}, false };
        case PLUGIN_PARAM_INT_SYNC_THRESHOLD_MODE: return { labels (index, 4), {}, false };

        // Without a list: the combo lists the numbers of the host range.
        default: return {};
    }
}
