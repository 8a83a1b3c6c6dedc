/*
 * Drives a Loudness engine's preset and theme appliers through loading, filtering and matching
 * against the current state. Each test builds its own engine in the Presets fixture, edits the
 * library's preset or theme lists and sets user options on the process-wide options object. It
 * then applies entries and reads back parameters, or the item id from updateCurrentIndex: zero for
 * no match, otherwise the entry's position plus one. Entries are JSON objects with an options
 * block carrying a version, plus name-keyed maps parametersInt, parametersFloat and
 * parametersBool. Entries without a version are legacy and may use numeric keys.
 */
#include "engine/Loudness.h"

#include "settings/PluginUiScale.h"
#include "settings/PluginUserOptions.h"

#include "KorvoTestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
    juce::var parse (const char* json)
    {
        // juce::JSON::parse returns a void var for invalid text, so a broken literal shows up as
        // failing lookups rather than as an exception.
        return juce::JSON::parse (juce::String (json));
    }

    /** An engine with settings of its own; the process-wide options are left as found. */
    struct Presets : testing::Test
    {
        // Both are written back to their defaults, a fresh PluginUserOptions and a 100% scale, not
        // to whatever they held before the test.
        ~Presets() override
        {
            *lockPluginUserOptions() = PluginUserOptions {};
            PluginUiScale::setScaleText ("100%");
        }

        LoudnessPresetApplier& presets() { return engine.getPresetApplier(); }
        LoudnessThemeApplier& themes() { return engine.getThemeApplier(); }

        /** The factory presets followed by the given user entries. */
        void addPresets (std::initializer_list<const char*> entries)
        {
            // Starting from the current entries keeps the factory presets ahead of the added ones,
            // so user entries get item ids after them.
            auto list = engine.library.getPresetEntries();
            for (const auto* json : entries)
                list.add (parse (json));
            engine.library.setPresets (list);
        }

        void setOptions (std::function<void (PluginUserOptions&)> change)
        {
            // The object returned by lockPluginUserOptions lives until the end of this statement,
            // so the change runs while it is held.
            change (*lockPluginUserOptions());
        }

        // Channels 0 to 11 are the twelve consecutive floats from SOURCE_R. Later tests rely on
        // channel 8 being the target blue and channel 11 the output blue.
        float colour (int channel) const { return engine.getFloat ((uint32_t) (PLUGIN_PARAM_FLOAT_SOURCE_R + channel)); }

        // Declared before the engine, so it is constructed first and destroyed last.
        KorvoTestHome home;
        Loudness engine;
    };
} // namespace

TEST_F (Presets, FactoryThemesSetTheirTwelveColours)
{
    const struct { const char* name; float colours[12]; int itemId; } cases[] = {
        { "Korvo Default", { 61, 104, 130, 241, 241, 241, 114, 137, 151, 74, 79, 84 }, 1 },
        { "Korvo Green", { 61, 130, 61, 241, 241, 241, 114, 151, 115, 74, 84, 74 }, 10 },
        { "Korvo Crimson", { 130, 61, 77, 241, 241, 241, 151, 114, 123, 84, 74, 75 }, 25 },
    };

    // Korvo Crimson is the last of the 25 themes, hence its item id of 25.
    EXPECT_EQ (themes().count(), 25);

    for (const auto& c : cases)
    {
        // Applying by name replaces all twelve colours. The item id reported afterwards is the
        // theme's position plus one.
        themes().apply (true, themes().findByName (c.name));
        for (int channel = 0; channel < 12; ++channel)
            EXPECT_EQ (colour (channel), c.colours[channel]) << c.name << " channel " << channel;
        EXPECT_EQ (themes().updateCurrentIndex(), c.itemId) << c.name;
        EXPECT_EQ (themes().getLastName(), c.name);
    }

    // A name that no theme has applies nothing.
    themes().apply (true, themes().findByName ("Korvo Mauve"));
    // The colours stay as Korvo Crimson left them, and its first channel is 130.
    EXPECT_EQ (colour (0), 130.0f);
}

TEST_F (Presets, VisualisationPresetsSetTheirDeltaField)
{
    const struct { const char* name; int fieldType; float deltaT, deltaX, deltaY, shader1, shader2; } cases[] = {
        { "Visualization - Spectrum (Spiral)", 3, 3.846f, 0.194f, -0.86f, 0.1f, 1.0f },
        { "Visualization - Spectrum (Polar)", 5, 8.0f, 4.0f, 8.0f, 0.2f, 0.0f },
    };

    for (const auto& c : cases)
    {
        // Both visualisation presets also set raster type 1 and the third shader parameter to 0.2,
        // and turn milk mode and the delta field on.
        ASSERT_TRUE (presets().loadByName (c.name)) << c.name;
        EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE), c.fieldType) << c.name;
        EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 1) << c.name;
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DELTA_T), c.deltaT) << c.name;
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DELTA_X), c.deltaX) << c.name;
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DELTA_Y), c.deltaY) << c.name;
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM1), c.shader1) << c.name;
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM2), c.shader2) << c.name;
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM3), 0.2f) << c.name;
        EXPECT_TRUE (engine.getBool (PLUGIN_PARAM_BOOL_MILK_MODE)) << c.name;
        EXPECT_TRUE (engine.getBool (PLUGIN_PARAM_BOOL_DELTA_FIELD)) << c.name;
        EXPECT_EQ (presets().getLastName(), c.name);
    }
}

TEST_F (Presets, LoadFiltersKeepVisualsAndRangesAsTheUserAsks)
{
    addPresets ({ R"({ "name": "Visuals", "user": true, "themeNameHint": "Korvo Green", "options": { "version": 2 },
                       "parametersInt": { "rasterType": 1, "deltaFieldType": 4 },
                       "parametersFloat": { "sourceR": 10, "sourceG": 20, "sourceB": 30, "deltaT": 2.5 },
                       "parametersBool": { "deltaField": true } })",
                  R"({ "name": "Ranges", "user": true, "options": { "version": 2 },
                       "parametersFloat": { "sourceMinLUFS": -50 } })",
                  R"({ "name": "Forced ranges", "user": true, "options": { "version": 2, "forceLoadPresetRanges": true },
                       "parametersFloat": { "sourceMinLUFS": -50 } })" });

    // Visuals off: neither the theme nor the colours, visual floats or visual ints; the rest comes.
    setOptions ([] (PluginUserOptions& o) { o.loadPresetVisuals = false; o.resetOnPresetLoad = false; });
    // Captured before loading, so the checks show the filtered keys were skipped rather than
    // rewritten to equal values.
    const float before[] = { colour (0), colour (1), colour (2), engine.getFloat (PLUGIN_PARAM_FLOAT_DELTA_T) };
    const auto fieldType = engine.getInt (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE);
    // deltaField still loads with visuals off, so that bool is not filtered along with the colours
    // and the delta-field type.
    ASSERT_TRUE (presets().loadByName ("Visuals"));
    EXPECT_EQ (colour (0), before[0]);
    EXPECT_EQ (colour (1), before[1]);
    EXPECT_EQ (colour (2), before[2]);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DELTA_T), before[3]);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE), fieldType);
    EXPECT_TRUE (engine.getBool (PLUGIN_PARAM_BOOL_DELTA_FIELD));
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 1);

    // Visuals on: the hinted theme first, then the entry's own colours over it.
    setOptions ([] (PluginUserOptions& o) { o.loadPresetVisuals = true; });
    // The theme named by themeNameHint is applied first, then the entry's colours override
    // channels 0 to 2. Channel 8, which the entry does not name, keeps the theme's value.
    ASSERT_TRUE (presets().loadByName ("Visuals"));
    EXPECT_EQ (colour (0), 10.0f);
    EXPECT_EQ (colour (8), 115.0f);   // "Korvo Green"'s target blue
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DELTA_T), 2.5f);

    // Ranges load only when the user asks for them or the entry forces them; a forcing entry's
    // reset keeps every range parameter it does not name.
    const auto defaultMin = engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS);
    // Without the user option, a non-forcing entry's range value is skipped and the default
    // minimum stays.
    ASSERT_TRUE (presets().loadByName ("Ranges"));
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS), defaultMin);
    setOptions ([] (PluginUserOptions& o) { o.resetOnPresetLoad = true; });
    // Set before the forced load with reset on. It shows that the reset spares range parameters
    // the entry does not name, so TARGET_MAX_LUFS stays -3.
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, -3.0f, 0);
    ASSERT_TRUE (presets().loadByName ("Forced ranges"));
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS), -50.0f);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS), -3.0f);
    EXPECT_TRUE (presets().getLastForcesRanges());
}

TEST_F (Presets, ResetBeforeLoadFollowsTheUserOption)
{
    for (const auto reset : { true, false })
    {
        setOptions ([reset] (PluginUserOptions& o) { o.resetOnPresetLoad = reset; o.loadPresetVisuals = false; });
        engine.setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 9.0f, 0);
        engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, 11.0f, 0);
        ASSERT_TRUE (presets().loadByName ("Live Monitoring - Deep Range"));
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), reset ? 6.0f : 9.0f) << reset;
        EXPECT_EQ (colour (0), 11.0f) << "visuals off: the reset keeps the colours";
    }
}

TEST_F (Presets, TargetSplAndTrueGainAreCoupledByTheGainMode)
{
    // Columns are the gain mode, the reference SPL, the key the entry sets and its value, then the
    // expected true gain and target SPL. In mode 0 the gain is the reference less the target: 83 -
    // 70 = 13, while 83 - 10 = 73 and 83 - 200 = -117 are clamped to 48 and -48. Mode 3 takes the
    // gain, mode 1 the target, and mode 2 sets the target to reference plus gain (80 + 5 = 85).
    const struct { int mode; float reference; const char* key; float value; float trueGain, targetSpl; } cases[] = {
        { 0, 83.0f, "targetSPL", 70.0f, 13.0f, 83.0f },
        { 0, 83.0f, "targetSPL", 10.0f, 48.0f, 83.0f },     // clamped
        { 0, 83.0f, "targetSPL", 200.0f, -48.0f, 83.0f },
        { 3, 83.0f, "trueGainV3", 5.0f, 5.0f, 83.0f },
        { 1, 83.0f, "targetSPL", 70.0f, 0.0f, 70.0f },
        { 2, 80.0f, "trueGainV3", 5.0f, 0.0f, 85.0f },
        { 4, 83.0f, "targetSPL", 70.0f, 0.0f, 83.0f },      // neither in other modes
    };

    for (const auto& c : cases)
    {
        // Each case starts from reset parameters, so an earlier case's gain or target cannot carry
        // over.
        engine.resetParameters (true, true, 0);
        engine.setInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, c.mode, 0);
        engine.setFloat (PLUGIN_PARAM_FLOAT_REFERENCE_SPL, c.reference, 0);

        // The entry is built by hand so the key and value come from the row; each juce::var keeps
        // a reference to its ref-counted DynamicObject.
        auto* floats = new juce::DynamicObject();
        floats->setProperty (c.key, c.value);
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("options", parse (R"({ "version": 2 })"));
        entry->setProperty ("parametersFloat", juce::var (floats));
        presets().apply (juce::var (entry), true);

        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", " << c.key << " " << c.value);
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3), c.trueGain);
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_SPL), c.targetSpl);
    }

    // The mode and the reference as the same entry sets them before the coupled key.
    engine.resetParameters (true, true, 0);
    // The mode and reference are taken from the same entry before the coupled key is read, giving
    // 90 - 70 = 20.
    presets().apply (parse (R"({ "options": { "version": 2 }, "parametersInt": { "trueGainModeV2": 0 },
                                 "parametersFloat": { "referenceSPL": 90, "targetSPL": 70 } })"), true);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3), 20.0f);
    // With mode 1 set by the entry, the target key is stored as given.
    presets().apply (parse (R"({ "options": { "version": 2 }, "parametersInt": { "trueGainModeV2": 1 },
                                 "parametersFloat": { "targetSPL": 75 } })"), true);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_SPL), 75.0f);
}

TEST_F (Presets, ScaledLookaheadIsAFractionOfTheMeasureWindow)
{
    // The window of the current loudness type, in milliseconds, is the scale that a scaleLookahead
    // entry multiplies.
    const auto windowMs = engine.getDefaultWindowMs (engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    ASSERT_GT (windowMs, 0.0f);

    // With scaleLookahead the stored value is the fraction times the window. Without it, as below,
    // 0.5 is kept as milliseconds.
    presets().apply (parse (R"({ "options": { "version": 2, "scaleLookahead": true }, "parametersFloat": { "lookaheadMs": 0.5 } })"), true);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS), 0.5f * windowMs);

    presets().apply (parse (R"({ "options": { "version": 2 }, "parametersFloat": { "lookaheadMs": 0.5 } })"), true);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS), 0.5f);
}

TEST_F (Presets, CurrentPresetMatchesWithinAHundredth)
{
    ASSERT_TRUE (presets().loadByName ("Live Monitoring - Deep Range"));
    // getCurrentIndex is zero-based, while updateCurrentIndex returns an item id one higher, with
    // 0 meaning no match.
    EXPECT_EQ (presets().getCurrentIndex(), 2);

    // The preset sets the minimum loudness to -120. Offsets up to 0.009 away still match; 0.02 and
    // beyond do not.
    const struct { float offset; int itemId; } cases[] = { { 0.005f, 3 }, { -0.009f, 3 }, { 0.02f, 0 }, { -0.5f, 0 } };
    for (const auto& c : cases)
    {
        engine.setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, -120.0f + c.offset, 0);
        EXPECT_EQ (presets().updateCurrentIndex(), c.itemId) << c.offset;
        EXPECT_EQ (presets().isCurrentMatch(), c.itemId != 0) << c.offset;
    }
}

TEST_F (Presets, TiesGoToTheEntryAppliedLast)
{
    // The five user entries take item ids 14 to 18, as the checks below show. All but the fourth,
    // whose kaiser beta is 8, match the same state.
    addPresets ({ R"({ "name": "Twin A", "user": true, "options": { "version": 2 }, "parametersFloat": { "kaiserBeta": 7.5 } })",
                  R"({ "name": "Twin B", "user": true, "options": { "version": 2 }, "parametersFloat": { "kaiserBeta": 7.5 } })",
                  R"({ "name": "Twin C", "user": true, "options": { "version": 2 }, "parametersFloat": { "kaiserBeta": 7.5 } })",
                  R"({ "name": "Twin A", "user": true, "options": { "version": 2 }, "parametersFloat": { "kaiserBeta": 8 } })",
                  R"({ "name": "Twin A", "user": true, "options": { "version": 2 }, "parametersFloat": { "kaiserBeta": 7.5 } })" });

    presets().apply (presets().findByName ("Twin B"), true);
    // Several entries match, and the one named like the entry applied last wins: here Twin B at
    // item 15.
    EXPECT_EQ (presets().updateCurrentIndex(), 15);
    // Past two matches, the entry of the name still counts; of two of that name, the last.
    presets().apply (presets().findByName ("Twin C"), true);
    EXPECT_EQ (presets().updateCurrentIndex(), 16);
    // Twin A names items 14, 17 and 18. Item 17 does not match, and of 14 and 18 the later one
    // wins.
    presets().apply (presets().findByName ("Twin A"), true);
    EXPECT_EQ (presets().updateCurrentIndex(), 18);

    // Neither named like the entry applied last: two matches are no match.
    presets().setLastName ("Another");
    // With several matches and no name to break the tie, both the returned id and the stored
    // current index are 0.
    EXPECT_EQ (presets().updateCurrentIndex(), 0);
    EXPECT_EQ (presets().getCurrentIndex(), 0);
    EXPECT_FALSE (presets().isCurrentMatch());
}

TEST_F (Presets, CurrentPresetFollowsTheMatchingRules)
{
    using Setup = std::function<void (Loudness&, PluginUserOptions&)>;
    // Builds a setup that writes the given floats by index. The pairs are copied into the closure,
    // so they outlive the initializer list.
    const auto floats = [] (std::initializer_list<std::pair<int, float>> list)
    {
        return [values = std::vector<std::pair<int, float>> (list)] (Loudness& e, PluginUserOptions&)
        {
            for (const auto& [index, value] : values)
                e.setFloat ((uint32_t) index, value, 0);
        };
    };
    // Builds a setup for the gain coupling. The bounds are widened to ±48 first so the gain is not
    // clamped, then mode, reference, gain and target are set in that order.
    const auto gain = [] (int mode, float reference, float trueGain, float targetSpl)
    {
        return [=] (Loudness& e, PluginUserOptions&)
        {
            e.setFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MIN, -48.0f, 0);
            e.setFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MAX, 48.0f, 0);
            e.setInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, mode, 0);
            e.setFloat (PLUGIN_PARAM_FLOAT_REFERENCE_SPL, reference, 0);
            e.setFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3, trueGain, 0);
            e.setFloat (PLUGIN_PARAM_FLOAT_TARGET_SPL, targetSpl, 0);
        };
    };
    const Setup none = [] (Loudness&, PluginUserOptions&) {};
    // Each filter setup moves the engine away from the entry's value, so a match proves that key
    // was skipped.
    const Setup visualsOff = [] (Loudness& e, PluginUserOptions& o) { o.loadPresetVisuals = false; e.setFloat (PLUGIN_PARAM_FLOAT_DELTA_T, 4.0f, 0); };
    const Setup rangesOff = [] (Loudness& e, PluginUserOptions& o) { o.loadPresetRanges = false; e.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, -30.0f, 0); };
    const Setup rangesOn = [] (Loudness& e, PluginUserOptions& o) { o.loadPresetRanges = true; e.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, -30.0f, 0); };

    // Each case pairs one entry with a setup of the engine and options, plus whether the entry
    // should match; the why text tags failures. In mode 0, targetSPL 70 matches because 83 - 13 =
    // 70. In mode 2, trueGainV3 -13 matches because 70 - 83 = -13.
    const struct { const char* entry; Setup setup; bool matches; const char* why; } cases[] = {
        { R"({ "options": { "version": 2 } })", none, true, "no maps: everything matches" },
        { R"({ "options": { "version": 2 }, "parametersInt": { "rasterType": 2.7 } })",
          [] (Loudness& e, PluginUserOptions&) { e.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 2, 0); }, true, "an int value truncated" },
        { R"({ "options": { "version": 2 }, "parametersInt": { "rasterType": 3 } })",
          [] (Loudness& e, PluginUserOptions&) { e.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 2, 0); }, false, "an int exactly" },
        { R"({ "options": { "version": 2 }, "parametersFloat": { "kaiserBeta": 7.5, "gainReduction": 99, "gainChangeWrite": 5 } })",
          floats ({ { PLUGIN_PARAM_FLOAT_KAISER_BETA, 7.5f } }), true, "the meter outputs never count" },
        { R"({ "options": { "version": 2 }, "parametersFloat": { "KaiserBeta": 1, "noSuchParameter": 1, "kaiserBeta": 7.5 } })",
          floats ({ { PLUGIN_PARAM_FLOAT_KAISER_BETA, 7.5f } }), true, "keys that name nothing are ignored" },
        { R"({ "options": { "version": 2 }, "parametersFloat": { "38": 12 } })", none, true, "numeric keys only in legacy entries" },
        { R"({ "parametersFloat": { "38": 12 } })", floats ({ { PLUGIN_PARAM_FLOAT_SOURCE_R, 12.0f } }), true, "a legacy key holds" },
        { R"({ "parametersFloat": { "38": 12 } })", floats ({ { PLUGIN_PARAM_FLOAT_SOURCE_R, 13.0f } }), false, "a legacy key differs" },
        { R"({ "parametersFloat": { "500": 12, "11": 3 } })", none, true, "legacy keys beyond the list or naming no id" },
        { R"({ "options": { "version": 2 }, "parametersFloat": { "deltaT": 9 } })", visualsOff, true, "visuals off" },
        { R"({ "options": { "version": 2 }, "parametersFloat": { "deltaT": 9 } })",
          floats ({ { PLUGIN_PARAM_FLOAT_DELTA_T, 4.0f } }), false, "visuals on" },
        { R"({ "options": { "version": 2 }, "parametersFloat": { "sourceMinLUFS": -10 } })", rangesOff, true, "ranges off" },
        { R"({ "options": { "version": 2, "forceLoadPresetRanges": true }, "parametersFloat": { "sourceMinLUFS": -10 } })",
          rangesOff, false, "ranges off, but the entry forces them" },
        { R"({ "options": { "version": 2 }, "parametersFloat": { "sourceMinLUFS": -10 } })", rangesOn, false, "ranges on" },
        { R"({ "options": { "version": 2 }, "parametersInt": { "dynamicsType": 1 } })",
          [] (Loudness& e, PluginUserOptions& o) { o.loadPresetRanges = false; e.setInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE, 0, 0); }, true, "a range int, ranges off" },
        { R"({ "options": { "version": 2 }, "parametersFloat": { "targetSPL": 70 } })", gain (0, 83.0f, 13.0f, 50.0f), true, "mode 0: targetSPL is the reference less the gain" },
        { R"({ "options": { "version": 2 }, "parametersFloat": { "targetSPL": 71 } })", gain (0, 83.0f, 13.0f, 50.0f), false, "mode 0: one off" },
        { R"({ "options": { "version": 2 }, "parametersFloat": { "trueGainV3": 13 } })", gain (3, 83.0f, 13.0f, 50.0f), true, "mode 3: the gain itself" },
        { R"({ "options": { "version": 2 }, "parametersFloat": { "targetSPL": 70 } })", gain (1, 83.0f, 13.0f, 70.0f), true, "mode 1: targetSPL itself" },
        { R"({ "options": { "version": 2 }, "parametersFloat": { "trueGainV3": -13 } })", gain (2, 83.0f, 5.0f, 70.0f), true, "mode 2: the target less the reference" },
        { R"({ "options": { "version": 2 }, "parametersFloat": { "trueGainV3": 5 } })", gain (2, 83.0f, 5.0f, 70.0f), false, "mode 2: not the gain" },
        { R"({ "options": { "version": 2 }, "parametersFloat": { "targetSPL": 1, "trueGainV3": 30 } })", gain (4, 83.0f, 13.0f, 50.0f), true, "other modes take neither" },
        { R"({ "options": { "version": 2 }, "parametersFloat": { "trueGainV3": 0.012 } })", gain (0, 83.0f, 0.005f, 50.0f), false, "a gain below a hundredth counts as 0" },
        { R"({ "options": { "version": 2 }, "parametersFloat": { "trueGainV3": 0 } })", gain (0, 83.0f, 0.005f, 50.0f), true, "a gain below a hundredth is 0" },
        { R"({ "options": { "version": 2 }, "parametersFloat": { "trueGainV3": 10 } })",
          [] (Loudness& e, PluginUserOptions&)
          {
              // The bounds are set to ±10 first, so setting 30 leaves a gain equal to 10, which
              // the entry's 10 then matches.
              e.setInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, 0, 0);
              e.setFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MIN, -10.0f, 0);
              e.setFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MAX, 10.0f, 0);
              e.setFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3, 30.0f, 0);
          }, true, "the gain within its bounds" },
        { R"({ "options": { "version": 2, "scaleLookahead": true }, "parametersFloat": { "lookaheadMs": 0.5 } })",
          floats ({ { PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, 0.5f } }), false, "a scaled look-ahead is a fraction of the window" },
        { R"({ "options": { "version": 2 }, "parametersFloat": { "lookaheadMs": 0.5 } })",
          floats ({ { PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, 0.5f } }), true, "an unscaled look-ahead" },
        { R"({ "options": { "version": 2 }, "parametersBool": { "milkMode": 1 } })",
          [] (Loudness& e, PluginUserOptions&) { e.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, true, 0); }, true, "a number as a bool" },
        { R"({ "options": { "version": 2 }, "parametersBool": { "milkMode": false } })",
          [] (Loudness& e, PluginUserOptions&) { e.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, true, 0); }, false, "a bool exactly" },
        { R"({ "name": "Full Reset", "options": { "version": 2 } })", none, false, "Full Reset is never current" },
    };

    for (const auto& c : cases)
    {
        // Options and parameters are reset each round before the setup runs. A list holding only
        // this entry makes 1 the only possible match id.
        SCOPED_TRACE (c.why);
        *lockPluginUserOptions() = PluginUserOptions {};
        engine.resetParameters (true, true, 0);
        c.setup (engine, *lockPluginUserOptions());
        engine.library.setPresets (juce::Array<juce::var> { parse (c.entry) });
        EXPECT_EQ (presets().updateCurrentIndex(), c.matches ? 1 : 0);
    }

    // Entries listing the same keys are read alike only where their versions agree: a numeric
    // key names a parameter in a legacy entry alone.
    *lockPluginUserOptions() = PluginUserOptions {};
    engine.resetParameters (true, true, 0);
    // With SOURCE_R at 13, the legacy entry reads "38" as SOURCE_R at 12 and fails. The versioned
    // entry ignores "38" and matches on the default kaiser beta of 6, so the match id follows the
    // versioned entry's position.
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, 13.0f, 0);
    const auto current = parse (R"({ "name": "Current", "options": { "version": 2 }, "parametersFloat": { "38": 12, "kaiserBeta": 6 } })");
    const auto legacy = parse (R"({ "name": "Legacy", "parametersFloat": { "38": 12, "kaiserBeta": 6 } })");
    engine.library.setPresets (juce::Array<juce::var> { current, legacy });
    EXPECT_EQ (presets().updateCurrentIndex(), 1);
    engine.library.setPresets (juce::Array<juce::var> { legacy, current });
    EXPECT_EQ (presets().updateCurrentIndex(), 2);

    // The scaled look-ahead as it holds: the fraction times the window of the loudness type.
    *lockPluginUserOptions() = PluginUserOptions {};
    const auto windowMs = engine.getDefaultWindowMs (engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    // A scaleLookahead entry is compared against the fraction times the window, so the engine must
    // hold the product, not 0.5.
    engine.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, 0.5f * windowMs, 0);
    engine.library.setPresets (juce::Array<juce::var> { parse (R"({ "options": { "version": 2, "scaleLookahead": true }, "parametersFloat": { "lookaheadMs": 0.5 } })") });
    EXPECT_EQ (presets().updateCurrentIndex(), 1);
}

TEST_F (Presets, CurrentPresetFollowsTheListAndTheOptions)
{
    engine.setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 7.5f, 0);
    // Makes a user entry with deltaT 9 and the given name and kaiser beta. The engine holds kaiser
    // beta 7.5, so only entries with 7.5 can match.
    const auto kaiser = [] (const char* name, float value)
    {
        auto entry = parse (R"({ "user": true, "options": { "version": 2 }, "parametersFloat": { "deltaT": 9 } })");
        entry.getDynamicObject()->setProperty ("name", name);
        entry["parametersFloat"].getDynamicObject()->setProperty ("kaiserBeta", value);
        return entry;
    };

    // A list replaced, an entry renamed or replaced: the match follows at once.
    engine.setFloat (PLUGIN_PARAM_FLOAT_DELTA_T, 9.0f, 0);
    engine.library.setPresets (juce::Array<juce::var> { kaiser ("A", 7.5f) });
    EXPECT_EQ (presets().updateCurrentIndex(), 1);
    // A replaced list is seen at once: A has moved to the second position.
    engine.library.setPresets (juce::Array<juce::var> { kaiser ("B", 8.0f), kaiser ("A", 7.5f) });
    EXPECT_EQ (presets().updateCurrentIndex(), 2);
    engine.library.setPresets (juce::Array<juce::var> { kaiser ("B", 7.5f), kaiser ("A", 7.5f) });
    // Both entries now match, and the last-applied name B picks item 1.
    presets().setLastName ("B");
    EXPECT_EQ (presets().updateCurrentIndex(), 1);
    // After renaming to C, neither match is named B, so the tie yields 0.
    ASSERT_TRUE (engine.library.renamePreset (0, "C"));
    EXPECT_EQ (presets().updateCurrentIndex(), 0) << "two matches, neither named B";
    // Replacing A with a kaiser beta of 8 leaves C as the only match.
    ASSERT_TRUE (engine.library.replaceEntry (engine.library.getPresetEntries()[1], kaiser ("A", 8.0f)));
    EXPECT_EQ (presets().updateCurrentIndex(), 1);

    // The options count as they are when asked.
    engine.setFloat (PLUGIN_PARAM_FLOAT_DELTA_T, 4.0f, 0);
    // deltaT 4 breaks the match while visuals count. With loadPresetVisuals off the deltaT key is
    // skipped, and C matches again.
    EXPECT_EQ (presets().updateCurrentIndex(), 0);
    setOptions ([] (PluginUserOptions& o) { o.loadPresetVisuals = false; });
    EXPECT_EQ (presets().updateCurrentIndex(), 1);
    setOptions ([] (PluginUserOptions& o) { o.loadPresetVisuals = true; });
    engine.setFloat (PLUGIN_PARAM_FLOAT_DELTA_T, 9.0f, 0);

    // The same entries read again from the settings, behind the factory ones.
    ASSERT_TRUE (engine.save());
    // After saving and reloading, the two user entries follow the factory ones: 15 entries in all,
    // with C at item 14.
    engine.reload();
    ASSERT_EQ (presets().count(), 15);
    EXPECT_EQ (presets().updateCurrentIndex(), 14);
}

TEST_F (Presets, CurrentThemeMatchesTheColoursOnly)
{
    // Mine also names a raster type, a kaiser beta and milk mode that the engine does not hold.
    // Themes match on colours only, so these are ignored.
    auto theme = parse (R"({ "name": "Mine", "user": true, "options": { "version": 2 }, "parametersInt": { "rasterType": 3 },
                             "parametersFloat": { "sourceR": 10, "outputB": 20, "kaiserBeta": 9 }, "parametersBool": { "milkMode": true } })");
    engine.library.setThemes (juce::Array<juce::var> { parse (R"({ "name": "Other", "options": { "version": 2 }, "parametersFloat": { "sourceR": 11 } })"), theme });
    setOptions ([] (PluginUserOptions& o) { o.loadPresetVisuals = false; });

    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, 10.0f, 0);
    engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_B, 20.005f, 0);
    // 20.005 lies within a hundredth of 20, so Mine matches at item 2; 20.02 below does not.
    EXPECT_EQ (themes().updateCurrentIndex(), 2);
    engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_B, 20.02f, 0);
    EXPECT_EQ (themes().updateCurrentIndex(), 0);
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, 11.0f, 0);
    // Other names only sourceR, so with SOURCE_R at 11 it matches whatever the other colours hold.
    EXPECT_EQ (themes().updateCurrentIndex(), 1);
}

TEST_F (Presets, FullResetRestoresDefaultsAndTheUsersDefault)
{
    // The factory list holds an entry named Full Reset, which load treats differently from a plain
    // preset.
    const auto fullReset = presets().findByName ("Full Reset");
    ASSERT_TRUE (fullReset.isObject());

    // Without a stored default: every parameter back to its default, no name.
    engine.setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 9.0f, 0);
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, 11.0f, 0);
    // With no stored default, every parameter returns to its table default, colours included, and
    // the last name is cleared.
    presets().load (fullReset);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 6.0f);
    EXPECT_EQ (colour (0), 61.0f);
    EXPECT_EQ (presets().getLastName(), juce::String());

    // With one: its values, without load filters, whatever it is called; a default named
    // "Full Reset" is applied once instead of resetting again without end.
    setOptions ([] (PluginUserOptions& o) { o.loadPresetVisuals = false; });
    // With visuals off, the default still sets sourceR to 12, and the reset still returns DELTA_X
    // from 1 to 4.
    for (const auto* name : { "default", "Full Reset" })
    {
        auto defaultEntry = parse (R"({ "options": { "version": 2 }, "parametersFloat": { "kaiserBeta": 7.5, "sourceR": 12 } })");
        defaultEntry.getDynamicObject()->setProperty ("name", name);
        engine.setDefaultPreset (defaultEntry);

        engine.setFloat (PLUGIN_PARAM_FLOAT_DELTA_X, 1.0f, 0);
        presets().load (fullReset);
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 7.5f) << name;
        EXPECT_EQ (colour (0), 12.0f) << name;
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DELTA_X), 4.0f) << name;
        EXPECT_EQ (presets().getLastName(), name);

        engine.setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 9.0f, 0);
        // applyDefault applies the stored default directly, bringing the kaiser beta back from 9
        // to 7.5.
        presets().applyDefault();
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 7.5f) << name;
    }
}

TEST_F (Presets, AUserThemeNamedFullResetOnlySetsItsColours)
{
    // A user theme named Full Reset is added after the factory themes.
    auto list = engine.library.getThemeEntries();
    list.add (parse (R"({ "name": "Full Reset", "user": true, "options": { "version": 2 },
                          "parametersFloat": { "sourceR": 1, "sourceG": 2, "sourceB": 3 } })"));
    engine.library.setThemes (list);

    engine.setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 9.0f, 0);
    // Applied as a theme, it sets only its colours, so the kaiser beta keeps the 9 set above
    // instead of being reset.
    themes().apply (true, themes().findByName ("Full Reset"));
    EXPECT_EQ (colour (0), 1.0f);
    EXPECT_EQ (colour (2), 3.0f);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 9.0f);
}

TEST_F (Presets, ThemesSetNothingButColours)
{
    const auto rasterType = engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE);
    const auto milkMode = engine.getBool (PLUGIN_PARAM_BOOL_MILK_MODE);
    // Only the colour key lands, since outputB is channel 11. The kaiser beta keeps its default of
    // 6, and raster type and milk mode keep their prior values.
    themes().apply (true, parse (R"({ "options": { "version": 2 }, "parametersInt": { "rasterType": 3 },
                                     "parametersFloat": { "outputB": 5, "kaiserBeta": 9 }, "parametersBool": { "milkMode": true } })"));
    EXPECT_EQ (colour (11), 5.0f);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 6.0f);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE), rasterType);
    EXPECT_EQ (engine.getBool (PLUGIN_PARAM_BOOL_MILK_MODE), milkMode);
    // These confirm that the entry's values differ from the prior ones, so the unchanged reads
    // above are meaningful.
    EXPECT_NE (rasterType, 3);
    EXPECT_FALSE (milkMode);
}

TEST_F (Presets, ALegacyEntryIsStoredInTheCurrentFormOnceApplied)
{
    // Old has no options block, so it is legacy and its "38" names SOURCE_R. Newer is version 3,
    // where numeric keys are ignored.
    addPresets ({ R"({ "name": "Old", "user": true, "parametersFloat": { "38": 10, "kaiserBeta": 7 } })",
                  R"({ "name": "Newer", "user": true, "options": { "version": 3 }, "parametersFloat": { "38": 20, "sourceG": 21 } })" });
    // This copy is taken before applying, to show that the list entry is upgraded without changing
    // the var handed out.
    const auto held = presets().findByName ("Old");

    // Applying the legacy entry sets SOURCE_R to 10 through the numeric key and stores an upgraded
    // copy in the list.
    presets().apply (held, true);
    EXPECT_EQ (colour (0), 10.0f);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 7.0f);

    // The list holds the upgraded entry (numeric key kept); the one handed out is unchanged.
    const auto stored = presets().findByName ("Old");
    // The stored copy gains version 2 and a named sourceR key alongside the numeric one.
    EXPECT_EQ ((int) stored["options"]["version"], 2);
    EXPECT_DOUBLE_EQ ((double) stored["parametersFloat"]["sourceR"], 10.0);
    EXPECT_TRUE (stored["parametersFloat"].hasProperty ("38"));
    EXPECT_FALSE (held.hasProperty ("options"));

    // Saved that way, too.
    ASSERT_TRUE (engine.save());
    // The saved settings text holds the named key.
    EXPECT_TRUE (engine.settingsFile->getValue ("presets").contains ("\"sourceR\""));

    // Any version but 1 ignores numeric keys.
    presets().apply (presets().findByName ("Newer"), true);
    EXPECT_EQ (colour (0), 10.0f);
    EXPECT_EQ (colour (1), 21.0f);
}
