/*
 * Checks the range presets of the Loudness engine: applying an entry from one of its preset lists
 * writes parameters, and finding the matching entry maps the current values back to a 1-based
 * position, 0 for none, with a per-list manual flag that pins the custom entry. The RangePresets
 * fixture owns a test home and an engine and wraps the calls: setList replaces a list with parsed
 * JSON, apply takes 1-based positions like the ones match returns, and value reads a float
 * parameter. OrderWatch listens to parameter writes and records any moment at which a minimum
 * stands above its maximum.
 */
#include "engine/LoudnessRangePresets.h"

#include "engine/Loudness.h"
#include "meter/LoudnessTypes.h"
#include "settings/PluginUiScale.h"
#include "settings/PluginUserOptions.h"

#include "KorvoTestHome.h"

#include <gtest/gtest.h>

namespace
{
/** An engine with its own settings, whose visual list is the factory list. */
struct RangePresets : testing::Test
{
    // The user options and the UI scale are reached through global accessors rather than through
    // the engine, so they are put back to their defaults here, or the next test would start from
    // what this one left.
    ~RangePresets() override
    {
        *lockPluginUserOptions() = PluginUserOptions {};
        PluginUiScale::setScaleText ("100%");
    }

    // Wraps the entries as {"<key>": entries}, using the key rangePresetKey gives for that kind,
    // which is the shape the engine's list holds; kind must be a valid index into
    // rangePresetLists.
    void setList (int kind, const char* entriesJson)
    {
        engine.rangePresetLists[(size_t) kind].list
            = juce::JSON::parse ("{\"" + juce::String (LoudnessGlobals::rangePresetKey (kind)) + "\": " + entriesJson + "}");
    }

    // Converts to the 0-based index that getRangePresetEntry takes, so apply (visual, 3) applies
    // entry index 2; a position outside the list yields a void entry, and the last test shows that
    // a void entry applies nothing.
    void apply (int kind, int position)
    {
        LoudnessRangePresets::applyRangePreset (engine, kind, LoudnessRangePresets::getRangePresetEntry (engine, kind, position - 1));
    }

    // Returns a 1-based position, the same numbering apply takes, or 0 when no entry matches.
    int match (int kind) { return LoudnessRangePresets::findMatchingRangePreset (engine, kind); }
    float value (int index) { return engine.getFloat ((uint32_t) index); }

    KorvoTestHome home;
    Loudness engine;
};

// Each list kind indexes both rangePresetLists and manualRange.
constexpr int source = LoudnessGlobals::RANGE_PRESETS_SOURCE;
constexpr int target = LoudnessGlobals::RANGE_PRESETS_TARGET;
constexpr int visual = LoudnessGlobals::RANGE_PRESETS_VISUAL;
constexpr int referenceSpl = LoudnessGlobals::RANGE_PRESETS_REFERENCE_SPL;

/** Records whether any write ever left a min above its max. */
struct OrderWatch : PluginParamsListener
{
    // Registers itself on construction and unregisters on destruction, so it must not outlive the
    // params it watches.
    OrderWatch (PluginParams& p, int minIndex, int maxIndex) : params (p), lo (minIndex), hi (maxIndex) { params.addListener (this); }
    ~OrderWatch() override { params.removeListener (this); }

    // Each write to either bound is counted, and the pair is compared right after it. An order
    // that is inverted only between the two writes of one preset is therefore still recorded.
    void floatParamChanged (int32_t index, float, float, uint8_t) override
    {
        if (index == lo || index == hi)
        {
            ++writes;
            if (params.getFloat ((uint32_t) lo) > params.getFloat ((uint32_t) hi))
                inverted = true;
        }
    }

    PluginParams& params;
    int lo, hi;
    int writes = 0;
    bool inverted = false;
};
} // namespace

TEST_F (RangePresets, EachFactoryVisualEntrySetsItsRangeAndIsTheOneFoundAfterwards)
{
    // The order of the cases matters. An auto entry keeps the bounds of the case before it, so
    // entry 1 after entry 3 keeps -90..20, and entry 6, the custom one, keeps entry 5's -160..40.
    const struct { int position; bool rangeAuto, perPanel; float min, max; } cases[] = {
        { 3, false, false, -90.0f, 20.0f },     // Standard Reference (>= -90)
        { 1, true, false, -90.0f, 20.0f },      // Auto Range (Global): the bounds stay
        { 4, false, false, -120.0f, 20.0f },    // Deep Range (>= -120)
        { 2, true, true, -120.0f, 20.0f },      // Auto Range (Per Panel)
        { 5, false, false, -160.0f, 40.0f },    // Full Range (>= -160)
        { 6, false, false, -160.0f, 40.0f },    // Custom Range ...: the bounds stay
    };

    // Auto starts on, so entry 3 is seen to switch it off.
    engine.setBool (PLUGIN_PARAM_BOOL_RANGE_AUTO, true, 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "entry " << c.position);
        apply (visual, c.position);
        EXPECT_EQ (engine.getBool (PLUGIN_PARAM_BOOL_RANGE_AUTO), c.rangeAuto);
        EXPECT_EQ (engine.getBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL), c.perPanel);
        EXPECT_FLOAT_EQ (value (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN), c.min);
        EXPECT_FLOAT_EQ (value (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX), c.max);
        EXPECT_EQ (match (visual), c.position);
    }
}

TEST_F (RangePresets, AMovedBoundIsACustomRangeUntilAnotherEntryIsChosen)
{
    apply (visual, 5);
    ASSERT_EQ (match (visual), 5);

    // A max of 30 fits no factory window, so the match falls to the custom entry 6 and sets the
    // list's manual flag.
    engine.setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX, 30.0f, 0);
    EXPECT_EQ (match (visual), 6);
    EXPECT_TRUE (engine.manualRange[visual]);

    // A window centred on -35 would match "Standard Reference", but the custom range holds.
    engine.setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, -100.0f, 0);
    EXPECT_EQ (match (visual), 6);

    // Applying a non-custom entry clears the manual flag, so matching works from the values again.
    apply (visual, 3);
    EXPECT_FALSE (engine.manualRange[visual]);
    EXPECT_EQ (match (visual), 3);
}

TEST_F (RangePresets, TheCustomFlagBelongsToItsOwnList)
{
    // The first entry is a window of -23 ± 10; the second is a manual entry.
    setList (source, R"([{"name": "Broadcast", "targetLUFS": -23, "rangeLUFS": 10}, {"name": "Mine", "manual": true}])");
    apply (visual, 5);

    // The source window matches nothing but the manual entry, which turns the source list custom.
    EXPECT_EQ (match (source), 2);
    // Only the list that matched its manual entry gets the flag; the visual list still matches
    // entry 5.
    EXPECT_TRUE (engine.manualRange[source]);
    EXPECT_FALSE (engine.manualRange[visual]);
    EXPECT_EQ (match (visual), 5);

    apply (source, 1);
    EXPECT_FALSE (engine.manualRange[source]);
    EXPECT_EQ (match (source), 1);
}

TEST_F (RangePresets, SourceAndTargetWindowsAreWrittenAndMatchedInTheUnitOfTheLoudnessType)
{
    // An entry with a range writes min = target - range and max = target + range: here -23 - 10 =
    // -33 and -23 + 10 = -13.
    const char* list = R"([{"name": "Broadcast", "targetLUFS": -23, "rangeLUFS": 10}])";
    setList (source, list);
    setList (target, list);

    // The loudness type decides whether the LUFS pair or the dBFS pair is written; otherMin
    // belongs to the pair of the other unit, which must stay unchanged.
    const struct { int type; int minIndex, maxIndex, otherMin; } cases[] = {
        { LOUDNESS_WINDOW_SHORT_TERM, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS },
        { LOUDNESS_WINDOW_TRUE_PEAK, PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS },
        { LOUDNESS_WINDOW_PEAK_LINKED, PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS, PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type);
        // Only the peak-linked case writes the target list's parameters.
        const auto kind = c.minIndex == PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS ? target : source;
        // Each case first resets to the defaults, which match no entry.
        engine.resetParameters (true, false, 0);
        engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, c.type, 0);
        const auto other = value (c.otherMin);
        ASSERT_EQ (match (kind), 0);

        apply (kind, 1);
        EXPECT_FLOAT_EQ (value (c.minIndex), -33.0f);
        EXPECT_FLOAT_EQ (value (c.maxIndex), -13.0f);
        EXPECT_EQ (value (c.otherMin), other);
        EXPECT_EQ (match (kind), 1);

        // Any window centred on -23 is that entry; the width is not compared.
        engine.setFloat ((uint32_t) c.minIndex, -40.0f, 0);
        // (-40 + -6) / 2 = -23, so the window still matches, although it is 34 wide instead of 20.
        engine.setFloat ((uint32_t) c.maxIndex, -6.0f, 0);
        EXPECT_EQ (match (kind), 1);
    }
}

TEST_F (RangePresets, WindowsAreWrittenWithMinBelowMaxAtEveryWrite)
{
    // Up is 0 ± 5 and Down is -100 ± 5, each beyond the other pair's range, so the order of the
    // two writes must change with the direction of the move.
    setList (source, R"([{"name": "Up", "targetLUFS": 0, "rangeLUFS": 5}, {"name": "Down", "targetLUFS": -100, "rangeLUFS": 5}])");
    OrderWatch watch (engine, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS);

    apply (source, 1);   // -30..-10 to -5..5: the max has to move first
    apply (source, 2);   // and down to -105..-95: the min first
    // Each preset makes two writes, one per bound, and none of them left the min above the max.
    EXPECT_EQ (watch.writes, 4);
    EXPECT_FALSE (watch.inverted);
    EXPECT_FLOAT_EQ (value (PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS), -95.0f);
}

TEST_F (RangePresets, SplEntriesAndPercentileEntries)
{
    // Film has no spl, and Odd has one that is not a number; the next two lines show that both
    // read as 83.
    setList (referenceSpl, R"([{"name": "Film"}, {"name": "Quiet", "spl": 79.0}, {"name": "Odd", "spl": "loud"}])");

    EXPECT_DOUBLE_EQ (LoudnessRangePresets::rangePresetSpl (LoudnessRangePresets::getRangePresetEntry (engine, referenceSpl, 0)), 83.0);
    EXPECT_DOUBLE_EQ (LoudnessRangePresets::rangePresetSpl (LoudnessRangePresets::getRangePresetEntry (engine, referenceSpl, 2)), 83.0);

    apply (referenceSpl, 2);
    EXPECT_FLOAT_EQ (value (PLUGIN_PARAM_FLOAT_REFERENCE_SPL), 79.0f);
    EXPECT_EQ (match (referenceSpl), 2);
    // 83.005 lies close enough to Film's 83 for position 1 to match.
    engine.setFloat (PLUGIN_PARAM_FLOAT_REFERENCE_SPL, 83.005f, 0);
    EXPECT_EQ (match (referenceSpl), 1);
    apply (referenceSpl, 1);
    EXPECT_FLOAT_EQ (value (PLUGIN_PARAM_FLOAT_REFERENCE_SPL), 83.0f);

    // Percentile entries set the percentiles only, and never match.
    setList (source, R"([{"name": "Body", "sourceMinPercentile": 0.1, "sourceMaxPercentile": 0.9}])");
    // Percentile fractions are written as percentages (0.1 becomes 10, 0.9 becomes 90), while the
    // LUFS bounds stay as they were.
    const auto min = value (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS);
    apply (source, 1);
    EXPECT_FLOAT_EQ (value (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE), 10.0f);
    EXPECT_FLOAT_EQ (value (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE), 90.0f);
    EXPECT_EQ (value (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS), min);
    EXPECT_EQ (match (source), 0);
}

TEST_F (RangePresets, ListsThatAreNoArraysAndEntriesThatAreNoObjectsChangeNothing)
{
    // A void list reads as length 0, and every lookup in it is void.
    engine.rangePresetLists[visual].list = juce::var();
    EXPECT_EQ (LoudnessRangePresets::readRangePresetList (engine, visual), 0);
    EXPECT_TRUE (LoudnessRangePresets::getRangePresetEntry (engine, visual, 0).isVoid());
    EXPECT_EQ (match (visual), 0);

    // Entries that are not objects still count toward the length of 3, but only the object at
    // position 3 is applied or found.
    setList (visual, "[88, \"text\", {\"name\": \"Full\"}]");
    EXPECT_EQ (LoudnessRangePresets::readRangePresetList (engine, visual), 3);
    EXPECT_TRUE (LoudnessRangePresets::getRangePresetEntry (engine, visual, -1).isVoid());
    EXPECT_TRUE (LoudnessRangePresets::getRangePresetEntry (engine, visual, 3).isVoid());

    const auto min = value (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN);
    engine.setBool (PLUGIN_PARAM_BOOL_RANGE_AUTO, true, 0);
    // Positions 1 and 2 hold a number and a string, and applying them changes neither the bounds
    // nor the auto switch.
    apply (visual, 1);
    apply (visual, 2);
    EXPECT_EQ (value (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN), min);
    EXPECT_TRUE (engine.getBool (PLUGIN_PARAM_BOOL_RANGE_AUTO));

    apply (visual, 3);
    EXPECT_EQ (match (visual), 3);
}
