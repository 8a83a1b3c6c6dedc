#include "engine/Loudness.h"

#include "settings/PluginUiScale.h"
#include "settings/PluginUserOptions.h"

#include "KorvoTestHome.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    juce::var parse (const char* json)
    {
        return juce::JSON::parse (juce::String (json));
    }

    /** An engine with settings of its own; the process-wide options are left as found. */
    struct Presets : testing::Test
    {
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
            auto list = engine.library.getPresetEntries();
            for (const auto* json : entries)
                list.add (parse (json));
            engine.library.setPresets (list);
        }

        void setOptions (std::function<void (PluginUserOptions&)> change)
        {
            change (*lockPluginUserOptions());
        }

        float colour (int channel) const { return engine.getFloat ((uint32_t) (PLUGIN_PARAM_FLOAT_SOURCE_R + channel)); }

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

    EXPECT_EQ (themes().count(), 25);

    for (const auto& c : cases)
    {
        themes().apply (true, themes().findByName (c.name));
        for (int channel = 0; channel < 12; ++channel)
            EXPECT_EQ (colour (channel), c.colours[channel]) << c.name << " channel " << channel;
        EXPECT_EQ (themes().updateCurrentIndex(), c.itemId) << c.name;
        EXPECT_EQ (themes().getLastName(), c.name);
    }

    // A name that no theme has applies nothing.
    themes().apply (true, themes().findByName ("Korvo Mauve"));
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
    const float before[] = { colour (0), colour (1), colour (2), engine.getFloat (PLUGIN_PARAM_FLOAT_DELTA_T) };
    const auto fieldType = engine.getInt (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE);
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
    ASSERT_TRUE (presets().loadByName ("Visuals"));
    EXPECT_EQ (colour (0), 10.0f);
    EXPECT_EQ (colour (8), 115.0f);   // "Korvo Green"'s target blue
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DELTA_T), 2.5f);

    // Ranges load only when the user asks for them or the entry forces them; a forcing entry's
    // reset keeps every range parameter it does not name.
    const auto defaultMin = engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS);
    ASSERT_TRUE (presets().loadByName ("Ranges"));
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS), defaultMin);
    setOptions ([] (PluginUserOptions& o) { o.resetOnPresetLoad = true; });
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
        engine.resetParameters (true, true, 0);
        engine.setInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, c.mode, 0);
        engine.setFloat (PLUGIN_PARAM_FLOAT_REFERENCE_SPL, c.reference, 0);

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
    presets().apply (parse (R"({ "options": { "version": 2 }, "parametersInt": { "trueGainModeV2": 0 },
                                 "parametersFloat": { "referenceSPL": 90, "targetSPL": 70 } })"), true);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3), 20.0f);
    presets().apply (parse (R"({ "options": { "version": 2 }, "parametersInt": { "trueGainModeV2": 1 },
                                 "parametersFloat": { "targetSPL": 75 } })"), true);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_SPL), 75.0f);
}

TEST_F (Presets, ScaledLookaheadIsAFractionOfTheMeasureWindow)
{
    const auto windowMs = engine.getDefaultWindowMs (engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    ASSERT_GT (windowMs, 0.0f);

    presets().apply (parse (R"({ "options": { "version": 2, "scaleLookahead": true }, "parametersFloat": { "lookaheadMs": 0.5 } })"), true);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS), 0.5f * windowMs);

    presets().apply (parse (R"({ "options": { "version": 2 }, "parametersFloat": { "lookaheadMs": 0.5 } })"), true);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS), 0.5f);
}

TEST_F (Presets, CurrentPresetMatchesWithinAHundredth)
{
    ASSERT_TRUE (presets().loadByName ("Live Monitoring - Deep Range"));
    EXPECT_EQ (presets().getCurrentIndex(), 2);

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
    addPresets ({ R"({ "name": "Twin A", "user": true, "options": { "version": 2 }, "parametersFloat": { "kaiserBeta": 7.5 } })",
                  R"({ "name": "Twin B", "user": true, "options": { "version": 2 }, "parametersFloat": { "kaiserBeta": 7.5 } })" });

    presets().apply (presets().findByName ("Twin B"), true);
    EXPECT_EQ (presets().updateCurrentIndex(), 15);
    presets().apply (presets().findByName ("Twin A"), true);
    EXPECT_EQ (presets().updateCurrentIndex(), 14);

    // Neither named like the entry applied last: two matches are no match.
    presets().setLastName ("Another");
    EXPECT_EQ (presets().updateCurrentIndex(), 0);
    EXPECT_EQ (presets().getCurrentIndex(), 0);
    EXPECT_FALSE (presets().isCurrentMatch());
}

TEST_F (Presets, FullResetRestoresDefaultsAndTheUsersDefault)
{
    const auto fullReset = presets().findByName ("Full Reset");
    ASSERT_TRUE (fullReset.isObject());

    // Without a stored default: every parameter back to its default, no name.
    engine.setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 9.0f, 0);
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, 11.0f, 0);
    presets().load (fullReset);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 6.0f);
    EXPECT_EQ (colour (0), 61.0f);
    EXPECT_EQ (presets().getLastName(), juce::String());

    // With one: its values, without load filters, whatever it is called; a default named
    // "Full Reset" is applied once instead of resetting again without end.
    setOptions ([] (PluginUserOptions& o) { o.loadPresetVisuals = false; });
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
        presets().applyDefault();
        EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 7.5f) << name;
    }
}

TEST_F (Presets, AUserThemeNamedFullResetOnlySetsItsColours)
{
    auto list = engine.library.getThemeEntries();
    list.add (parse (R"({ "name": "Full Reset", "user": true, "options": { "version": 2 },
                          "parametersFloat": { "sourceR": 1, "sourceG": 2, "sourceB": 3 } })"));
    engine.library.setThemes (list);

    engine.setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 9.0f, 0);
    themes().apply (true, themes().findByName ("Full Reset"));
    EXPECT_EQ (colour (0), 1.0f);
    EXPECT_EQ (colour (2), 3.0f);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 9.0f);
}

TEST_F (Presets, ThemesSetNothingButColours)
{
    const auto rasterType = engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE);
    const auto milkMode = engine.getBool (PLUGIN_PARAM_BOOL_MILK_MODE);
    themes().apply (true, parse (R"({ "options": { "version": 2 }, "parametersInt": { "rasterType": 3 },
                                     "parametersFloat": { "outputB": 5, "kaiserBeta": 9 }, "parametersBool": { "milkMode": true } })"));
    EXPECT_EQ (colour (11), 5.0f);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 6.0f);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE), rasterType);
    EXPECT_EQ (engine.getBool (PLUGIN_PARAM_BOOL_MILK_MODE), milkMode);
    EXPECT_NE (rasterType, 3);
    EXPECT_FALSE (milkMode);
}

TEST_F (Presets, ALegacyEntryIsStoredInTheCurrentFormOnceApplied)
{
    addPresets ({ R"({ "name": "Old", "user": true, "parametersFloat": { "38": 10, "kaiserBeta": 7 } })",
                  R"({ "name": "Newer", "user": true, "options": { "version": 3 }, "parametersFloat": { "38": 20, "sourceG": 21 } })" });
    const auto held = presets().findByName ("Old");

    presets().apply (held, true);
    EXPECT_EQ (colour (0), 10.0f);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 7.0f);

    // The list holds the upgraded entry (numeric key kept); the one handed out is unchanged.
    const auto stored = presets().findByName ("Old");
    EXPECT_EQ ((int) stored["options"]["version"], 2);
    EXPECT_DOUBLE_EQ ((double) stored["parametersFloat"]["sourceR"], 10.0);
    EXPECT_TRUE (stored["parametersFloat"].hasProperty ("38"));
    EXPECT_FALSE (held.hasProperty ("options"));

    // Saved that way, too.
    ASSERT_TRUE (engine.save());
    EXPECT_TRUE (engine.settingsFile->getValue ("presets").contains ("\"sourceR\""));

    // Any version but 1 ignores numeric keys.
    presets().apply (presets().findByName ("Newer"), true);
    EXPECT_EQ (colour (0), 10.0f);
    EXPECT_EQ (colour (1), 21.0f);
}
