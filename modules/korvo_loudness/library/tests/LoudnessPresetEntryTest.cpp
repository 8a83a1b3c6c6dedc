/*
 * Tests LoudnessPresetEntry's mapping of preset keys to parameter indexes, by current id or, in
 * version 1 only, by legacy index. They also cover how a legacy entry is upgraded into a copy, how
 * an entry's options set its version and flags, and how the preset-load filters follow the global
 * user options. The legacy name lists come from a library loaded with no settings, so they are the
 * factory lists.
 */
#include "library/LoudnessLibrary.h"
#include "library/LoudnessPresetEntry.h"

#include "params/PluginParamTables.h"
#include "settings/PluginUserOptions.h"

#include <gtest/gtest.h>

namespace
{
    // juce::JSON::parse gives a void var for text it cannot parse.
    juce::var parse (const char* json)
    {
        return juce::JSON::parse (juce::String (json));
    }

    // Keys come back in the object's own order, so tests can check where upgraded keys were
    // placed. A value that is not an object gives an empty list.
    juce::StringArray keysOf (const juce::var& object)
    {
        juce::StringArray keys;
        if (auto* dynamic = object.getDynamicObject())
            for (const auto& property : dynamic->getProperties())
                keys.add (property.name.toString());
        return keys;
    }

    /** The factory legacy lists, as the library loads them. */
    std::shared_ptr<const LoudnessLegacyNames> factoryLegacyNames()
    {
        // The returned shared_ptr keeps the lists alive after this local library is destroyed.
        LoudnessLibrary library;
        library.load (nullptr);
        return library.getLegacyNames();
    }
} // namespace

TEST (LoudnessPresetEntry, KeysResolveByIdOrByLegacyIndexInVersionOne)
{
    // Kind codes as passed to the resolve functions and to forKind: 0 is int, 1 is float, 2 is
    // bool.
    constexpr int32_t INT = 0, FLOAT = 1, BOOL = 2;
    const auto names = factoryLegacyNames();

    // For example, in version 1 the key "38" resolves through float legacy index 38 to source R.
    // Both "86" and "91" resolve to the same parameter because the legacy list repeats that name.
    const struct { int32_t version; const char* key; int32_t kind; int32_t index; } cases[] = {
        { 2, "sourceR", FLOAT, PLUGIN_PARAM_FLOAT_SOURCE_R },
        { 1, "sourceR", FLOAT, PLUGIN_PARAM_FLOAT_SOURCE_R },
        { 3, "sourceR", FLOAT, PLUGIN_PARAM_FLOAT_SOURCE_R },
        { 2, "SourceR", FLOAT, -1 },                    // ids are compared byte for byte
        { 1, "SourceR", FLOAT, -1 },
        { 2, "sourceR", INT, -1 },                      // an id of another kind
        { 1, "38", FLOAT, PLUGIN_PARAM_FLOAT_SOURCE_R },
        { 2, "38", FLOAT, -1 },                         // numeric keys count only in version 1
        { 3, "38", FLOAT, -1 },
        { 1, "", FLOAT, PLUGIN_PARAM_FLOAT_BLOCK_SIZE },  // the empty key is legacy index 0
        { 2, "", FLOAT, -1 },
        { 1, "86", FLOAT, PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MOMENTARY },
        { 1, "91", FLOAT, PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MOMENTARY },
        { 1, "11", FLOAT, -1 },                         // "reserved04" is no id
        { 1, "500", FLOAT, -1 },                        // beyond the list
        { 1, "99999999999999999999999", FLOAT, -1 },    // saturates instead of overflowing
        { 1, "3", BOOL, PLUGIN_PARAM_BOOL_DELTA_FIELD },
        { 1, "6", BOOL, -1 },                           // "loadPresetVisuals" is no parameter
        { 1, "9", BOOL, -1 },                           // nor is "loadPresetRanges"
        { 1, "11", INT, PLUGIN_PARAM_INT_DELTA_FIELD_TYPE },
        { 1, "2", INT, -1 },                            // a reserved name
        { 1, "-1", FLOAT, -1 },                         // not digits only: compared as an id
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "version " << c.version << ", key \"" << c.key << "\", kind " << c.kind);
        EXPECT_EQ (LoudnessPresetEntry::resolveParameterKey (c.version, c.key, c.kind, names->forKind (c.kind)), c.index);
        // The same key as a parameter map holds it (an identifier, which cannot be empty).
        if (*c.key != 0)
        {
            EXPECT_EQ (LoudnessPresetEntry::resolveMapKey (c.version, juce::Identifier (c.key), c.kind, names->forKind (c.kind)), c.index);
        }
    }
}

TEST (LoudnessPresetEntry, EveryIdResolvesToItsParameterAsTextAndAsAMapKey)
{
    const auto names = factoryLegacyNames();
    const struct { int32_t kind; uint32_t count; const char* (*idOf) (uint32_t) noexcept; } kinds[] = {
        { 0, PLUGIN_PARAM_INT_COUNT, pluginParamIntId },
        { 1, PLUGIN_PARAM_FLOAT_COUNT, pluginParamFloatId },
        { 2, PLUGIN_PARAM_BOOL_COUNT, pluginParamBoolId },
    };

    for (const auto& k : kinds)
    {
        // The keys as a preset's map holds them: read from JSON text, not made from the table.
        juce::String json ("{");
        // Builds the JSON text {"id0": 0, "id1": 1, ...} so that each key carries its expected
        // index as its value.
        for (uint32_t i = 0; i < k.count; ++i)
            json << (i > 0 ? ", " : "") << juce::String (k.idOf (i)).quoted() << ": " << (int) i;
        const auto map = parse ((json + "}").toRawUTF8());
        ASSERT_EQ (map.getDynamicObject()->getProperties().size(), (int) k.count);

        for (const auto& property : map.getDynamicObject()->getProperties())
        {
            const auto index = (int32_t) property.value;
            SCOPED_TRACE (testing::Message() << "kind " << k.kind << ", " << property.name.toString());
            EXPECT_EQ (LoudnessPresetEntry::resolveParameterKey (2, property.name.toString(), k.kind, names->forKind (k.kind)), index);
            EXPECT_EQ (LoudnessPresetEntry::resolveMapKey (2, property.name, k.kind, names->forKind (k.kind)), index);
            // Whatever an id resolves to under the next kind, the text form and the map form must
            // agree.
            EXPECT_EQ (LoudnessPresetEntry::resolveMapKey (2, property.name, (k.kind + 1) % 3, names->forKind ((k.kind + 1) % 3)),
                       LoudnessPresetEntry::resolveParameterKey (2, property.name.toString(), (k.kind + 1) % 3, names->forKind ((k.kind + 1) % 3)))
                << "as a key of another kind";
        }
    }
}

TEST (LoudnessPresetEntry, LegacyEntryUpgradesIntoACopyInTheCurrentForm)
{
    const auto legacy = parse (R"({
        "name": "Old",
        "parametersInt": { "11": 3.7 },
        "parametersFloat": { "38": 0.1, "sourceG": 20, "86": 1, "91": 2.5, "11": 1 },
        "parametersBool": { "3": 1, "6": true }
    })");

    // Upgrading maps legacy numeric keys through the factory legacy lists.
    const auto upgraded = LoudnessPresetEntry::upgradedCopy (legacy, *factoryLegacyNames());

    // Ids appended in ascending order after the keys that were there (numeric ones stay); an
    // id that was there already keeps its place; the later of two keys of one id wins.
    const auto floats = upgraded["parametersFloat"];
    // "38" adds sourceR, and "86" and "91" both add limiterLookaheadMomentary, with 2.5 from "91"
    // winning. "11" names reserved04, which adds nothing, and sourceG was already present, so it
    // keeps its place.
    EXPECT_EQ (keysOf (floats), juce::StringArray ({ "38", "sourceG", "86", "91", "11", "limiterLookaheadMomentary", "sourceR" }));
    EXPECT_DOUBLE_EQ ((double) floats["limiterLookaheadMomentary"], 2.5);
    EXPECT_EQ (keysOf (upgraded["parametersInt"]), juce::StringArray ({ "11", "deltaFieldType" }));
    // The 3.7 stored under int key "11" ends up as an int of 3 under deltaFieldType.
    EXPECT_EQ ((int) upgraded["parametersInt"]["deltaFieldType"], 3);
    EXPECT_TRUE (upgraded["parametersInt"]["deltaFieldType"].isInt());
    // Bool "3" adds deltaField as a real bool. "6" names loadPresetVisuals, which is no parameter,
    // so nothing is added for it.
    EXPECT_EQ (keysOf (upgraded["parametersBool"]), juce::StringArray ({ "3", "6", "deltaField" }));
    EXPECT_TRUE (upgraded["parametersBool"]["deltaField"].isBool());
    EXPECT_EQ ((int) upgraded["options"]["version"], 2);
    EXPECT_FALSE (LoudnessPresetEntry::isLegacy (upgraded));

    // Floats are narrowed to single precision, as a parameter holds them.
    EXPECT_EQ ((double) floats["sourceR"], (double) 0.1f);
    EXPECT_FALSE (floats.hasProperty ("reserved04"));

    // The entry itself stays as it was: it may be shared with readers on other threads.
    EXPECT_FALSE (legacy.hasProperty ("options"));
    EXPECT_EQ (keysOf (legacy["parametersFloat"]).size(), 5);
}

// A list is no object, though juce::var::isObject() holds for it: stored entries written by hand
// may hold one where an entry, its options or a parameter map belong.
TEST (LoudnessPresetEntry, ListsInPlaceOfObjectsUpgradeWithoutBeingTakenForObjects)
{
    const auto names = factoryLegacyNames();

    // An array, even one holding an entry-like object, upgrades to void rather than to an entry.
    for (const auto* notAnEntry : { "[]", "[1, 2]", R"([{ "name": "x" }])" })
        EXPECT_TRUE (LoudnessPresetEntry::upgradedCopy (parse (notAnEntry), *names).isVoid()) << notAnEntry;

    // An options list counts as no options, so the entry is legacy. The parametersInt list is
    // carried over unchanged instead of being read as a map.
    const auto entry = parse (R"({ "name": "x", "options": [1], "parametersFloat": { "38": 0.5 }, "parametersInt": [3] })");
    EXPECT_TRUE (LoudnessPresetEntry::isLegacy (entry));
    EXPECT_FALSE (presetForcesLoadRanges (entry));
    const auto upgraded = LoudnessPresetEntry::upgradedCopy (entry, *names);
    EXPECT_EQ (keysOf (upgraded["options"]), juce::StringArray ({ "version" }));
    EXPECT_EQ ((int) upgraded["options"]["version"], 2);
    EXPECT_DOUBLE_EQ ((double) upgraded["parametersFloat"]["sourceR"], 0.5);
    EXPECT_TRUE (upgraded["parametersInt"].isArray());
}

TEST (LoudnessPresetEntry, OptionsDecideTheVersionAndTheFlags)
{
    // A version comes only from an object under "options" that holds "version". A missing or
    // non-object options value, or one without a version, gives version 1 and legacy.
    const struct { const char* json; bool legacy; int32_t version; bool scale; bool forces; } cases[] = {
        { R"({})", true, 1, false, false },
        { R"({ "options": 2 })", true, 1, false, false },
        { R"({ "options": {} })", true, 1, false, false },
        { R"({ "options": { "version": 1 } })", true, 1, false, false },
        { R"({ "options": { "version": 2, "scaleLookahead": true } })", false, 2, true, false },
        { R"({ "options": { "version": 3, "forceLoadPresetRanges": true } })", false, 3, false, true },
    };

    for (const auto& c : cases)
    {
        const auto entry = parse (c.json);
        EXPECT_EQ (LoudnessPresetEntry::isLegacy (entry), c.legacy) << c.json;
        EXPECT_EQ (LoudnessPresetEntry::versionOf (entry), c.version) << c.json;
        EXPECT_EQ (LoudnessPresetEntry::scalesLookahead (entry), c.scale) << c.json;
        EXPECT_EQ (presetForcesLoadRanges (entry), c.forces) << c.json;
    }
}

// The cases change the global user options, so the last line of the test restores their defaults
// for the tests that follow.
TEST (LoudnessPresetEntry, LoadFiltersFollowTheUserOptions)
{
    constexpr int32_t INT = 0, FLOAT = 1, BOOL = 2;
    // For example, deltaT is filtered while visuals are off and kept while they are on.
    // sourceMinLufs stays filtered with visuals on unless the call is forced. secondaryTolerance
    // is kept only on a reset with forced ranges.
    const struct { bool visuals, ranges; int32_t kind, index; bool forced, filtered, keptOnReset, keptOnForcedReset; } cases[] = {
        { false, false, FLOAT, PLUGIN_PARAM_FLOAT_SOURCE_R, false, true, true, true },
        { false, false, FLOAT, PLUGIN_PARAM_FLOAT_DELTA_T, false, true, true, true },
        { true, false, FLOAT, PLUGIN_PARAM_FLOAT_DELTA_T, false, false, false, false },
        { true, false, FLOAT, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, false, true, true, true },
        { true, false, FLOAT, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, true, false, true, true },
        { true, true, FLOAT, PLUGIN_PARAM_FLOAT_SECONDARY_TOLERANCE, false, false, false, true },
        { false, false, FLOAT, PLUGIN_PARAM_FLOAT_KAISER_BETA, false, false, false, false },
        { false, true, INT, PLUGIN_PARAM_INT_DELTA_FIELD_TYPE, false, false, true, true },
        { true, true, INT, PLUGIN_PARAM_INT_DYNAMICS_TYPE, false, false, false, true },
        { false, false, INT, PLUGIN_PARAM_INT_RASTER_TYPE, false, false, false, false },
        { false, false, BOOL, PLUGIN_PARAM_BOOL_DELTA_FIELD, false, false, false, false },
    };

    for (const auto& c : cases)
    {
        {
            const auto options = lockPluginUserOptions();
            options->loadPresetVisuals = c.visuals;
            options->loadPresetRanges = c.ranges;
        }
        SCOPED_TRACE (testing::Message() << "kind " << c.kind << ", index " << c.index << ", visuals " << c.visuals << ", ranges " << c.ranges);
        // Only float indexes go through isPresetFloatParamFiltered, while both reset checks run
        // for every kind.
        if (c.kind == FLOAT)
        {
            EXPECT_EQ (isPresetFloatParamFiltered (c.index, c.forced), c.filtered);
        }
        EXPECT_EQ (keepOnPresetReset (c.kind, c.index), c.keptOnReset);
        EXPECT_EQ (keepOnPresetResetForcedRanges (c.kind, c.index), c.keptOnForcedReset);
    }

    *lockPluginUserOptions() = PluginUserOptions {};
}
