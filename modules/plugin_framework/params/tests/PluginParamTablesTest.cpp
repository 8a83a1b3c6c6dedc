/*
 * Pins the static parameter tables down through their lookup functions: the sizes of the float,
 * int and bool tables, id uniqueness, exact names, labels, choices and descriptions with their
 * out-of-range fallbacks, which rows are registered with the host and with what ranges and flags,
 * and which rows carry latency and never-reset markings. Each test walks a table by index from 0
 * up to its count constant and compares what the id, text and info functions return against
 * literal expectations written in the test. Changing, adding or moving a row of a table therefore
 * shows up here as a failing expectation. The tests share no state.
 */
#include "params/PluginParamTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{
    struct IdEntry { int kind; uint32_t index; };

    // Gathers the ids of all three tables into one list, floats first, then ints, then bools, so
    // the uniqueness check below also catches an id that repeats across two different tables and
    // not only within one.
    std::vector<std::string> allIds()
    {
        std::vector<std::string> ids;
        for (uint32_t i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i) ids.emplace_back (pluginParamFloatId (i));
        for (uint32_t i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i) ids.emplace_back (pluginParamIntId (i));
        for (uint32_t i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i) ids.emplace_back (pluginParamBoolId (i));
        return ids;
    }
} // namespace

TEST (PluginParamTables, TablesHaveTheirSizesAndUniqueIds)
{
    // The three counts add up to 207 + 74 + 87 = 368, the figure the id checks below depend on.
    EXPECT_EQ (PLUGIN_PARAM_FLOAT_COUNT, 207);
    EXPECT_EQ (PLUGIN_PARAM_INT_COUNT, 74);
    EXPECT_EQ (PLUGIN_PARAM_BOOL_COUNT, 87);

    const auto ids = allIds();
    // ASSERT rather than EXPECT ends the test when the list has the wrong length, because the set
    // comparison that follows is written against the same 368.
    ASSERT_EQ (ids.size(), 368u);
    // A std::set keeps one copy of each string, so any repeated id, within a table or between
    // tables, makes the set smaller than 368.
    EXPECT_EQ (std::set<std::string> (ids.begin(), ids.end()).size(), 368u);
    for (const auto& id : ids)
        EXPECT_FALSE (id.empty());
}

TEST (PluginParamTables, LookupsGiveExactTextsAndFallbacks)
{
    // Each row pairs a lookup call with the exact text it must return; EXPECT_STREQ compares
    // characters, not pointers. Indexes at or past a table's end show the fallbacks: float id 207,
    // int id 74 and bool id 1000 return the id of entry 0 of their own table (blockSize,
    // blockSizeUnits, sidechain), bool label 87 gives entry 0's label, and float label 207 is
    // empty. For the enum name functions, contour index 9 and -1 both give Unknown, and unit index
    // -3 gives the same LUFS suffix as index 10.
    const struct { const char* actual; const char* expected; } cases[] = {
        { pluginParamFloatId (207), "blockSize" },
        { pluginParamBoolId (1000), "sidechain" },
        { pluginParamFloatLabel (207), "" },
        { pluginParamIntId (74), "blockSizeUnits" },
        { pluginParamBoolLabel (87), "Sidechain" },
        { pluginParamFloatName (20), "Attack (beats denominator" },
        { pluginParamFloatName (41), "Release Rate (dB/s" },
        { pluginParamFloatLabel (143), "Kaiser \xce\xb2" },
        { pluginParamFloatLabel (3), "/ " },
        { pluginParamIntId (38), "IIRContourType" },
        { pluginParamIntId (40), "SPLContourType" },
        { pluginParamFloatId (206), "syncAlignmentMs" },
        { pluginParamIntName (73), "Threshold Mode" },
        { pluginParamBoolId (86), "compensationLearn" },
        { pluginParamBoolLabel (68), "" },
        { loudnessTypeName (12), "Auto" },
        { loudnessTypeName (11), "Integrated (Linked)" },
        { distributionRangeTypeName (5), "Loudness/Range" },
        { distributionRangeTypeName (0), "Min/Max" },
        { loudnessContourTypeName (9), "Unknown" },
        { loudnessContourTypeName (-1), "Unknown" },
        { loudnessTypeUnit (8), " dBTP" },
        { loudnessTypeUnit (7), " dBFS" },
        { loudnessTypeUnit (10), " LUFS" },
        { loudnessTypeUnit (-3), " LUFS" },
        { fftWindowSizeName (9), "65536" },
        { fftWindowSizeName (10), "128" },
        { fftWindowTypeName (4), "Kaiser" },
        { fftScaleTypeName (3), "FFT Scale: Mel" },
        { timingModeName (4), "Traditional (300ms)" },
        { syncThresholdModeName (4), "Off" },
        { pluginParamIntChoice (15, 10), "Crest (Peak - RMS)" },
        { pluginParamIntChoice (15, 7), "Source" },
        { pluginParamIntChoice (0, 3), "" },
        { pluginParamIntChoice (17, 0), "Source \xe2\x80\xba Target" },
        { pluginParamIntChoice (63, 4), "Tilt" },
    };

    for (const auto& c : cases)
        EXPECT_STREQ (c.actual, c.expected);

    // Int 35 is the channel index, registered with maximum 127 and having no named choices, so its
    // count is 0; int 31 is the FFT window size, registered with maximum 9, so its choices are 0
    // through 9, ten in all.
    EXPECT_EQ (pluginParamIntChoiceCount (35), 0);
    EXPECT_EQ (pluginParamIntChoiceCount (31), 10);
}

TEST (PluginParamTables, DescriptionsAreTheListedTextsWithTheirFallbacks)
{
    // Descriptions use the same fallbacks as the ids: float 207 is empty, int 74 gives int 0's
    // blocksize text, and both bool 87 and 0xffffffff, the largest uint32_t, give bool 0's
    // sidechain text. An index that large must not wrap into a real row. Float 35 is one of the
    // floats whose description is empty.
    const struct { const char* actual; const char* expected; } cases[] = {
        { pluginParamFloatDescription (0), "Blocksize in samples. Determines frequency of loudness evaluation. Lower values result in higher resolution gain envelope at the expense of more CPU usage." },
        { pluginParamFloatDescription (30), "Source range. Determines the range of loudness values to compress or expand from. Ratio is defined as the target range divided by the source range." },
        { pluginParamFloatDescription (35), "" },
        { pluginParamFloatDescription (52), "Source color blue component" },
        { pluginParamFloatDescription (63), "Visualizer loudness range" },
        { pluginParamFloatDescription (70), "Visualizer delta field parameter X. Exact behavior depends on delta field, but generally modifies the magnitude in Y direction." },
        { pluginParamFloatDescription (76), "Gain of the generated chord relative to track playback." },
        { pluginParamFloatDescription (93), "Generic shader param 3/3" },
        { pluginParamFloatDescription (112), "Limiter look-ahead (Short term). Determines the limiter look-ahead duration for short-term loudness." },
        { pluginParamFloatDescription (125), "Limiter threshold (RMS). Determines the loudness at which the limiter starts to apply gain reduction for RMS loudness." },
        { pluginParamFloatDescription (132), "Limiter ceiling (True Peak). Determines the maximum output loudness of the limiter for true peak loudness." },
        { pluginParamFloatDescription (161), "Detector EQ mix. Crossfades between dry and EQ'd detector signals." },
        { pluginParamFloatDescription (172), "Equalizer band 6 center/corner frequency in Hz." },
        { pluginParamFloatDescription (206), "Alignment. Shifts the response to the reference earlier (positive) or later (negative). Limited by the Timing mode and disabled with Low Latency." },
        { pluginParamFloatDescription (207), "" },
        { pluginParamIntDescription (19), "Legacy low-level type." },
        { pluginParamIntDescription (60), "Equalizer band 5 type. Selects bell/shelf/notch/tilt behavior." },
        { pluginParamIntDescription (73), "Threshold mode. Main reduces boost on quiet input; Reference holds gain correction when the reference falls below the threshold. Both enables both protections." },
        { pluginParamIntDescription (74), "Blocksize unit type. Allows you to configure block size relative to samples, milliseconds, or BPM. Note that BPM is evaluated at the time you press apply." },
        { pluginParamBoolDescription (9), "Enable \"breath\" effect which reflects the proportion of target envelope error by adjusting the magnitude of the delta field in proportion to the delta between target and actual gain reduction. This reflects the error introduced for example by relatively long attack/release settings. The direction of scaling represents attack vs release." },
        { pluginParamBoolDescription (81), "Equalizer band 8 enable/disable." },
        { pluginParamBoolDescription (86), "Learn compensation. If enabled, the Leveler updates an internal live compensation value from the selected compensation mode output meter. Toggling learn off commits that learned value into the stored compensation parameter." },
        { pluginParamBoolDescription (87), "Sidechain enable/disable" },
        { pluginParamBoolDescription (0xffffffffu), "Sidechain enable/disable" },
    };
    for (const auto& c : cases)
        EXPECT_STREQ (c.actual, c.expected);

    // Only the four dBFS range floats have no text; the chord gain has one sentence of its own.
    int emptyFloats = 0;
    // Checking the first character counts empty strings. This depends on every index below the
    // count returning a valid pointer and never null.
    for (uint32_t i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        emptyFloats += *pluginParamFloatDescription (i) == 0 ? 1 : 0;
    EXPECT_EQ (emptyFloats, 4);
    EXPECT_NE (std::string (pluginParamFloatDescription (76)).find ("chord"), std::string::npos);
    // Unlike the floats, every int and bool must have some text. Streaming the index into the
    // failure message names the row that is empty.
    for (uint32_t i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        EXPECT_NE (*pluginParamIntDescription (i), 0) << i;
    for (uint32_t i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        EXPECT_NE (*pluginParamBoolDescription (i), 0) << i;
}

TEST (PluginParamTables, RegisteredSubsetHasItsCountsAndFlags)
{
    // Each bool flag is added as a number, so true counts as 1 and each total is the number of
    // rows with the flag set.
    int floats = 0, ints = 0, bools = 0, pluginOnly = 0;
    for (uint32_t i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i) floats += pluginParamFloatInfo (i).registered;
    for (uint32_t i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i) ints += pluginParamIntInfo (i).registered;
    for (uint32_t i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
    {
        bools += pluginParamBoolInfo (i).registered;
        pluginOnly += pluginParamBoolInfo (i).pluginOnly;
    }

    // 37 + 15 + 27 = 79 parameters are registered with the host. The host-column test below lists
    // exactly those rows: for example floats 0-3, 12-16, 50-63, 69-73, 89-96 and 143 make the 37.
    EXPECT_EQ (floats, 37);
    EXPECT_EQ (ints, 15);
    EXPECT_EQ (bools, 27);
    EXPECT_EQ (pluginOnly, 3);
    // The three plug-in-only bools are exactly the rows whose host-column flags below read
    // plug-ins only.
    for (auto index : { PLUGIN_PARAM_BOOL_SIDECHAIN, PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, PLUGIN_PARAM_BOOL_RESET_ON_PLAY })
        EXPECT_TRUE (pluginParamBoolInfo (index).pluginOnly) << index;

    // The gain reduction float is among the rows that are not registered, so it stays out of the
    // 37 counted above.
    EXPECT_FALSE (pluginParamFloatInfo (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION).registered);
}

TEST (PluginParamTables, RegistrationValuesMatchTheTable)
{
    // Spot checks of whole registration records. Float 73 is the one row with skew 0.5, the
    // symmetric flag and the input-gain category. Float 72 shares its range and step but is meta
    // and generic, and floats 0 and 1 are the rows that are not automatable.
    const struct { uint32_t index; float start, end, interval, skew; bool symmetric, automatable, meta; PluginParamCategory category; } floats[] = {
        { 0, 32, 2048, 1, 1, false, false, false, PLUGIN_PARAM_CATEGORY_GENERIC },
        { 1, 0.1f, 40, 0.01f, 1, false, false, false, PLUGIN_PARAM_CATEGORY_GENERIC },
        { 12, 128, 441000, 1, 1, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC },
        { 62, -160, 40, 0.01f, 1, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC },
        { 69, -20, 20, 0.001f, 1, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC },
        { 72, -24, 24, 0.01f, 1, false, true, true, PLUGIN_PARAM_CATEGORY_GENERIC },
        { 73, -24, 24, 0.01f, 0.5f, true, true, false, PLUGIN_PARAM_CATEGORY_INPUT_GAIN },
        { 89, 60, 200, 1, 1, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC },
        { 143, 0, 14, 0.01f, 1, false, true, false, PLUGIN_PARAM_CATEGORY_GENERIC },
    };
    for (const auto& c : floats)
    {
        // SCOPED_TRACE attaches the index to any failure inside this iteration, because the
        // expectations themselves do not mention it.
        SCOPED_TRACE (testing::Message() << "float " << c.index);
        const auto& info = pluginParamFloatInfo (c.index);
        EXPECT_TRUE (info.registered);
        // EXPECT_FLOAT_EQ allows a difference of a few units in the last place, so literals such
        // as 0.01f need not match the stored value bit for bit. The host-column test below
        // compares the same fields exactly.
        EXPECT_FLOAT_EQ (info.start, c.start);
        EXPECT_FLOAT_EQ (info.end, c.end);
        EXPECT_FLOAT_EQ (info.interval, c.interval);
        EXPECT_FLOAT_EQ (info.skew, c.skew);
        EXPECT_EQ (info.skewSymmetric, c.symmetric);
        EXPECT_EQ (info.automatable, c.automatable);
        EXPECT_EQ (info.meta, c.meta);
        EXPECT_EQ (info.category, c.category);
    }

    // Unregistered floats also carry categories: neither 75 nor 101 is in the host column, yet one
    // is output gain and the other is a gain reduction meter.
    EXPECT_EQ (pluginParamFloatInfo (75).category, PLUGIN_PARAM_CATEGORY_OUTPUT_GAIN);
    EXPECT_EQ (pluginParamFloatInfo (101).category, PLUGIN_PARAM_CATEGORY_GAIN_REDUCTION_METER);

    // Int registration is described by its maximum alone. Ints 2 and 69 are both meta and
    // automatable, and int 0 is the one row in this list that is not automatable.
    const struct { uint32_t index; int32_t maximum; bool automatable, meta; } ints[] = {
        { 0, 2, false, false }, { 2, 2, true, true }, { 3, 3, true, false }, { 31, 9, true, false },
        { 35, 127, true, false }, { 69, 2, true, true },
    };
    for (const auto& c : ints)
    {
        SCOPED_TRACE (testing::Message() << "int " << c.index);
        const auto& info = pluginParamIntInfo (c.index);
        EXPECT_TRUE (info.registered);
        EXPECT_EQ (info.maximum, c.maximum);
        EXPECT_EQ (info.automatable, c.automatable);
        EXPECT_EQ (info.meta, c.meta);
    }

    // Bools 40 and 86 are meta but are not registered. The host-column test requires every
    // registered bool to be non-meta, so these flags live only on unregistered rows.
    EXPECT_FALSE (pluginParamBoolInfo (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION).automatable);
    EXPECT_TRUE (pluginParamBoolInfo (PLUGIN_PARAM_BOOL_SIDECHAIN).automatable);
    EXPECT_TRUE (pluginParamBoolInfo (40).meta);
    EXPECT_TRUE (pluginParamBoolInfo (86).meta);
}

TEST (PluginParamTables, HostRegistrationIsExactlyTheHostColumn)
{
    // The host column of the tables, row by row; flags as written there.
    const struct { uint32_t index; const char* id; float start, end, interval; const char* flags; } floats[] = {
{ 0, "blockSize", 32, 2048, 1, "not automatable" },
        { 1, "blockSizeMs", 0.1f, 40, 0.01f, "not automatable" },
        { 2, "blockSizeBeatsNum", 1, 64, 0.01f, "not automatable" },
        { 3, "blockSizeBeatsDen", 1, 64, 0.01f, "not automatable" },
        { 12, "historyLength", 128, 441000, 1, "" },
        { 13, "historyLengthSecs", 0.01f, 10, 0.01f, "" },
        { 14, "historyLengthMins", 0.01f, 20, 0.01f, "" },
        { 15, "historyLengthBeatsNum", 1, 16, 0.01f, "" },
        { 16, "historyLengthBeatsDen", 1, 16, 0.01f, "" },
        { 50, "sourceR", 0, 255, 1, "" },
        { 51, "sourceG", 0, 255, 1, "" },
        { 52, "sourceB", 0, 255, 1, "" },
        { 53, "normalR", 0, 255, 1, "" },
        { 54, "normalG", 0, 255, 1, "" },
        { 55, "normalB", 0, 255, 1, "" },
        { 56, "targetR", 0, 255, 1, "" },
        { 57, "targetG", 0, 255, 1, "" },
        { 58, "targetB", 0, 255, 1, "" },
        { 59, "outputR", 0, 255, 1, "" },
        { 60, "outputG", 0, 255, 1, "" },
        { 61, "outputB", 0, 255, 1, "" },
        { 62, "loudnessMin", -160, 40, 0.01f, "" },
        { 63, "loudnessMax", -160, 40, 0.01f, "" },
        { 69, "deltaX", -20, 20, 0.001f, "" },
        { 70, "deltaY", -20, 20, 0.001f, "" },
        { 71, "deltaT", -20, 20, 0.001f, "" },
        { 72, "inputGain", -24, 24, 0.01f, "meta" },
        { 73, "inputGainV2", -24, 24, 0.01f, "skew 0.5 symmetric, category inputGain" },
        { 89, "bpm", 60, 200, 1, "" },
        { 90, "bucketSize", 1, 64, 0.01f, "" },
        { 91, "shaderParam1", 0, 1, 0.001f, "" },
        { 92, "shaderParam2", 0, 1, 0.001f, "" },
        { 93, "shaderParam3", 0, 1, 0.001f, "" },
        { 94, "panelParam1", 0, 1, 0.001f, "" },
        { 95, "panelParam2", 0, 1, 0.001f, "" },
        { 96, "panelParam3", 0, 1, 0.001f, "" },
        { 143, "kaiserBeta", 0, 14, 0.01f, "" },
    };
    // Int rows give only the maximum. The start of an int range is not compared here.
    const struct { uint32_t index; const char* id; int32_t maximum; const char* flags; } ints[] = {
        { 0, "blockSizeUnits", 2, "not automatable" },
        { 2, "historyLengthUnits", 2, "meta" },
        { 3, "historyLengthUnitsV2", 3, "" },
        { 12, "rasterType", 1, "" },
        { 13, "deltaFieldType", 5, "" },
        { 21, "layoutSourceMode", 4, "" },
        { 22, "layoutTargetMode", 4, "" },
        { 23, "layoutOutputMode", 4, "" },
        { 31, "fftWindowSize", 9, "" },
        { 32, "fftWindowType", 4, "" },
        { 33, "fftScaleTypeV2", 3, "" },
        { 34, "channelMode", 1, "" },
        { 35, "channelIndex", 127, "" },
        { 36, "rasterOrientation", 1, "" },
        { 69, "fftScaleType", 2, "meta" },
    };
    // Every bool row begins with yes. Only the added words not automatable and plug-ins only
    // change what is expected of it.
    const struct { uint32_t index; const char* id; const char* flags; } bools[] = {
        { 0, "sidechain", "yes, plug-ins only" },
        { 2, "delayCompensation", "yes, not automatable, plug-ins only" },
        { 3, "deltaField", "yes" },
        { 4, "histogramHold", "yes" },
        { 5, "rangeAuto", "yes" },
        { 6, "rangePerPanel", "yes" },
        { 7, "preferDark", "yes" },
        { 15, "showAxis", "yes" },
        { 16, "showAxisLines", "yes" },
        { 17, "showAltAxis", "yes" },
        { 18, "showAltAxisLines", "yes" },
        { 19, "showPeakMeter", "yes" },
        { 22, "snapshotEnableSrc", "yes" },
        { 23, "snapshotEnableTrg", "yes" },
        { 24, "snapshotEnableOut", "yes" },
        { 25, "snapshotFillSrc", "yes" },
        { 26, "snapshotFillTrg", "yes" },
        { 27, "snapshotFillOut", "yes" },
        { 28, "snapshotShowSrc", "yes" },
        { 29, "snapshotShowTrg", "yes" },
        { 30, "snapshotShowOut", "yes" },
        { 33, "hostBPM", "yes" },
        { 34, "milkMode", "yes" },
        { 37, "liveMonitoring", "yes" },
        { 38, "resetOnPlay", "yes, plug-ins only" },
        { 67, "barMode", "yes" },
        { 84, "showSpectrumPeak", "yes" },
    };

    // has is a plain substring search. That is why "not automatable" is tested as the whole
    // phrase: searching for automatable alone would match every row.
    const auto has = [] (const char* flags, const char* flag) { return std::string (flags).find (flag) != std::string::npos; };

    for (uint32_t i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        SCOPED_TRACE (testing::Message() << "float " << i);
        const auto& info = pluginParamFloatInfo (i);
        // find_if returns the end pointer when no row has the index. The ASSERT requires this to
        // happen for exactly the unregistered entries, and it stops the test before row, which may
        // be the end pointer, is dereferenced below.
        const auto* row = std::find_if (std::begin (floats), std::end (floats), [i] (const auto& r) { return r.index == i; });
        ASSERT_EQ (info.registered, row != std::end (floats));
        if (! info.registered)
            continue;

        EXPECT_STREQ (info.id, row->id);
        // These are exact comparisons, so each literal in the rows must be the same float value
        // the table stores.
        EXPECT_EQ (info.start, row->start);
        EXPECT_EQ (info.end, row->end);
        EXPECT_EQ (info.interval, row->interval);
        // A row without the skew 0.5 text must have skew 1. For example blockSize expects 1.0f and
        // inputGainV2 expects 0.5f.
        EXPECT_EQ (info.skew, has (row->flags, "skew 0.5") ? 0.5f : 1.0f);
        EXPECT_EQ (info.skewSymmetric, has (row->flags, "symmetric"));
        EXPECT_EQ (info.automatable, ! has (row->flags, "not automatable"));
        EXPECT_EQ (info.meta, has (row->flags, "meta"));
        // Apart from inputGainV2, every registered float must have the generic category.
        EXPECT_EQ (info.category, has (row->flags, "category inputGain") ? PLUGIN_PARAM_CATEGORY_INPUT_GAIN : PLUGIN_PARAM_CATEGORY_GENERIC);
    }

    for (uint32_t i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        SCOPED_TRACE (testing::Message() << "int " << i);
        const auto& info = pluginParamIntInfo (i);
        const auto* row = std::find_if (std::begin (ints), std::end (ints), [i] (const auto& r) { return r.index == i; });
        ASSERT_EQ (info.registered, row != std::end (ints));
        if (! info.registered)
            continue;

        EXPECT_STREQ (info.id, row->id);
        EXPECT_EQ (info.maximum, row->maximum);
        EXPECT_EQ (info.automatable, ! has (row->flags, "not automatable"));
        EXPECT_EQ (info.meta, has (row->flags, "meta"));
    }

    for (uint32_t i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
    {
        SCOPED_TRACE (testing::Message() << "bool " << i);
        const auto& info = pluginParamBoolInfo (i);
        const auto* row = std::find_if (std::begin (bools), std::end (bools), [i] (const auto& r) { return r.index == i; });
        ASSERT_EQ (info.registered, row != std::end (bools));
        // pluginOnly is checked before unregistered rows are skipped, so an unregistered bool must
        // also have it false. The && keeps row, which is the end pointer in that case, from being
        // read.
        EXPECT_EQ (info.pluginOnly, info.registered && has (row->flags, "plug-ins only"));
        if (! info.registered)
            continue;

        EXPECT_STREQ (info.id, row->id);
        EXPECT_EQ (info.automatable, ! has (row->flags, "not automatable"));
        // No registered bool may be meta. Bools 40 and 86, which are meta, are therefore left out
        // of the host column.
        EXPECT_FALSE (info.meta);
    }
}

TEST (PluginParamTables, LatencyFlagsMarkTheBlockSizeAndLookaheadParameters)
{
    // The indexes are gathered into sets so that a mismatch prints both whole sets and shows which
    // indexes are extra or missing.
    std::set<uint32_t> latencyFloats, deferredFloats, latencyInts, deferredInts, latencyBools;
    for (uint32_t i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        if (pluginParamFloatInfo (i).latency) latencyFloats.insert (i);
        if (pluginParamFloatInfo (i).latencyDeferred) deferredFloats.insert (i);
    }
    for (uint32_t i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        if (pluginParamIntInfo (i).latency) latencyInts.insert (i);
        if (pluginParamIntInfo (i).latencyDeferred) deferredInts.insert (i);
    }
    for (uint32_t i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (pluginParamBoolInfo (i).latency) latencyBools.insert (i);

    // Floats 0-7 are both latency and latency-deferred, so the two float sets are equal. Ints 0
    // and 1 defer, while int 41 affects latency without deferring. Only the latency flag is read
    // for bools, and bool 2, delayCompensation in the host column, is the only one set.
    EXPECT_EQ (latencyFloats, (std::set<uint32_t> { 0, 1, 2, 3, 4, 5, 6, 7 }));
    EXPECT_EQ (deferredFloats, latencyFloats);
    EXPECT_EQ (latencyInts, (std::set<uint32_t> { 0, 1, 41 }));
    EXPECT_EQ (deferredInts, (std::set<uint32_t> { 0, 1 }));
    EXPECT_EQ (latencyBools, (std::set<uint32_t> { 2 }));
}

TEST (PluginParamTables, NeverResetParametersAreTheListedOnes)
{
    std::set<uint32_t> floats, ints, bools;
    // Only the never-reset value is collected. Other reset kinds are not told apart in this test.
    for (uint32_t i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i) if (pluginParamFloatInfo (i).reset == PLUGIN_RESET_NEVER) floats.insert (i);
    for (uint32_t i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i) if (pluginParamIntInfo (i).reset == PLUGIN_RESET_NEVER) ints.insert (i);
    for (uint32_t i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i) if (pluginParamBoolInfo (i).reset == PLUGIN_RESET_NEVER) bools.insert (i);

    // range inserts the closed interval, so range (expectedFloats, 80, 83) adds 80, 81, 82 and 83.
    const auto range = [] (std::set<uint32_t>& s, uint32_t a, uint32_t b) { for (auto i = a; i <= b; ++i) s.insert (i); };
    std::set<uint32_t> expectedFloats { 102, 103 }, expectedInts { 27 }, expectedBools;
    // The expected never-reset floats number 4 + 4 + 28 + 29 + 4 from the ranges plus 102 and 103,
    // 71 in all. The ints number 1 + 5 + 14 = 20, and the bools are the 11 rows from 71 to 81.
    range (expectedFloats, 80, 83); range (expectedFloats, 85, 88); range (expectedFloats, 107, 134);
    range (expectedFloats, 162, 190); range (expectedFloats, 201, 204);
    range (expectedInts, 16, 20); range (expectedInts, 50, 63);
    range (expectedBools, 71, 81);

    EXPECT_EQ (floats, expectedFloats);
    EXPECT_EQ (ints, expectedInts);
    EXPECT_EQ (bools, expectedBools);
}
