/*
 * Tests LoudnessLibrary, mostly through a fixture that gives each test its own PropertiesFile,
 * stored as XML in a temporary file. The cases cover loading with and without stored settings, how
 * stored user entries merge behind the factory ones, which keys save writes, and how a default
 * written by another writer is kept. They also check that setPresets, save and renamePreset
 * running against readers on other threads never hand out torn lists or entries that change. The
 * last test requires every stored text to match JUCE's own JSON writer and reader exactly.
 */
#include "library/LoudnessLibrary.h"

#include "editor/LoudnessPresetManager.h"
#include "io/PluginJsonReader.h"
#include "io/PluginJsonWriter.h"
#include "io/tests/PluginJsonTestValues.h"
#include "params/PluginParams.h"

#include <juce_data_structures/juce_data_structures.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    /** A settings file of its own in a temporary folder. */
    struct SettingsFixture : testing::Test
    {
        // temp is declared before settings, so it is built first and getFile() already names the
        // temporary file when the PropertiesFile is made.
        SettingsFixture() : settings (temp.getFile(), options()) {}

        // Shared with the last test, which builds its own PropertiesFile outside the fixture with
        // the same XML storage format.
        static juce::PropertiesFile::Options options()
        {
            juce::PropertiesFile::Options o;
            o.storageFormat = juce::PropertiesFile::storeAsXML;
            return o;
        }

        // Collects the "name" of each entry that entriesOf yields for the list stored under key,
        // keeping the list's order, so whole lists can be compared by name with a single
        // EXPECT_EQ.
        juce::StringArray namesOf (const juce::var& listValue, const char* key) const
        {
            juce::StringArray names;
            for (const auto& entry : LoudnessLibrary::entriesOf (listValue, key))
                names.add (entry["name"].toString());
            return names;
        }

        juce::TemporaryFile temp { ".settings" };
        juce::PropertiesFile settings;
        LoudnessLibrary library;
    };

    using LoudnessLibraryStored = SettingsFixture;
} // namespace

// Without a load call every getter stays void or empty, while the built-in texts are already
// present.
TEST (LoudnessLibrary, ValuesStayVoidUntilLoaded)
{
    LoudnessLibrary library;
    EXPECT_TRUE (library.getPresets().isVoid());
    EXPECT_TRUE (library.getDefaultPreset().isVoid());
    EXPECT_TRUE (library.getLegacyNames()->floats.isEmpty());
    EXPECT_TRUE (library.factoryDefaultPresetName.isEmpty());
    // The built-in presets text uses CRLF line breaks and four-space indentation.
    EXPECT_TRUE (library.presetsText.contains ("\r\n    \"presets\": ["));
    // After every CRLF is removed no '\n' remains, so each line break in themesText is a CRLF.
    EXPECT_FALSE (library.themesText.replace ("\r\n", "").containsChar ('\n'));
}

// The fixture's settings file starts empty, so load sees no stored keys and falls back to the
// factory lists.
TEST_F (LoudnessLibraryStored, NoSettingsGiveTheFactoryContent)
{
    library.load (&settings);

    const auto presets = namesOf (library.getPresets(), "presets");
    // ASSERT rather than EXPECT, so the fixed indexes below are known to be in range.
    ASSERT_EQ (presets.size(), 13);
    EXPECT_EQ (presets[0], "Full Reset");
    EXPECT_EQ (presets[4], "Live Monitoring - Auto Range");
    EXPECT_EQ (presets[12], "Visualization - Spectrum (Wave)");

    const auto themes = namesOf (library.getThemes(), "themes");
    ASSERT_EQ (themes.size(), 25);
    EXPECT_EQ (themes[0], "Korvo Default");
    EXPECT_EQ (themes[9], "Korvo Green");
    EXPECT_EQ (themes[24], "Korvo Crimson");

    // getThemeEntries uses the same order as the names above, so index 9 is "Korvo Green".
    const auto green = library.getThemeEntries()[9];
    EXPECT_EQ ((int) green["parametersFloat"]["targetB"], 115);
    EXPECT_EQ ((int) green["parametersFloat"]["normalR"], 241);

    const auto swirl = library.getPresetEntries()[10];
    EXPECT_EQ (swirl["themeNameHint"].toString(), "Korvo Red");
    EXPECT_EQ ((int) swirl["parametersInt"]["deltaFieldType"], 1);
    EXPECT_DOUBLE_EQ ((double) swirl["parametersFloat"]["deltaT"], -4.0);

    EXPECT_TRUE (library.getDefaultPreset().isVoid());
    // The defaults are wrapped under their own key, which is why the lookup goes through
    // "channelArrangementDefaults" twice.
    EXPECT_TRUE (library.channelArrangementDefaults["channelArrangementDefaults"]["counts"].isArray());
}

// Index 86 and index 91 both hold "limiterLookaheadMomentary", and reserved slots such as int
// index 2 keep placeholder names, so the lists keep old positions rather than unique ids.
TEST_F (LoudnessLibraryStored, LegacyNameListsHoldTheOldNumbering)
{
    library.load (&settings);
    const auto names = library.getLegacyNames();

    EXPECT_EQ (names->ints.size(), 25);
    EXPECT_EQ (names->floats.size(), 103);
    EXPECT_EQ (names->bools.size(), 36);

    const struct { const juce::StringArray& list; int index; const char* id; } cases[] = {
        { names->ints, 0, "blockSizeUnits" },
        { names->ints, 2, "PLUGIN_PARAM_INT_RESERVED_01" },
        { names->ints, 24, "distributionRangeType" },
        { names->floats, 11, "reserved04" },
        { names->floats, 36, "attackLookaheadRatio" },
        { names->floats, 86, "limiterLookaheadMomentary" },
        { names->floats, 91, "limiterLookaheadMomentary" },
        { names->floats, 95, "limiterLookaheadPeak" },
        { names->floats, 102, "momentaryWindowMs" },
        { names->bools, 6, "loadPresetVisuals" },
        { names->bools, 35, "showParamContext" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.list[c.index], juce::String (c.id)) << "index " << c.index;
}

// Presets are stored as a bare array, themes as text that fails to parse, and the migration list
// in the wrapped form. Channel defaults are stored without their wrapper key.
TEST_F (LoudnessLibraryStored, StoredUserEntriesSurviveBehindTheFactoryOnes)
{
    // A bare array (the older form), with entries that must be dropped and one that survives.
    settings.setValue ("presets", R"([
        { "name": "Full Reset", "user": true },
        { "name": "Mine", "user": true },
        { "name": "Not marked" },
        { "name": "Mine", "user": true, "description": "second" }
    ])");
    settings.setValue ("themes", "{ not json");
    settings.setValue ("shaders", R"({ "shaders": { "mine": 1 } })");
    settings.setValue ("paramsMigration", R"({ "paramsMigration": { "parametersInt": [ "x" ] } })");
    settings.setValue ("channelArrangementDefaults", R"({ "counts": [ 2 ] })");

    library.load (&settings);

    const auto presets = namesOf (library.getPresets(), "presets");
    // 13 factory presets plus 2 stored ones give 15, so two of the four stored entries are
    // dropped. Both "Mine" entries stay, which shows that duplicate names among user entries are
    // kept.
    ASSERT_EQ (presets.size(), 15);
    EXPECT_EQ (presets[0], "Full Reset");
    EXPECT_EQ (presets[13], "Mine");
    EXPECT_EQ (presets[14], "Mine");
    // Themes that fail to parse leave the 25 factory themes in place.
    EXPECT_EQ (namesOf (library.getThemes(), "themes").size(), 25);
    EXPECT_FALSE (library.shaders["shaders"].hasProperty ("mine"));
    // A stored migration list is not taken in: the int legacy list keeps its 25 factory names.
    EXPECT_EQ (library.getLegacyNames()->ints.size(), 25);
    // The stored unwrapped {"counts": [2]} shows up under the wrapper key, so load takes the bare
    // form and wraps it.
    EXPECT_EQ ((int) library.channelArrangementDefaults["channelArrangementDefaults"]["counts"][0], 2);
}

TEST_F (LoudnessLibraryStored, SaveWritesSixKeysButNeverTheShaders)
{
    library.load (&settings);
    library.save (&settings);

    for (const auto* key : { "defaultPreset", "presets", "themes", "paramsMigration", "channelArrangementPresets", "channelArrangementDefaults" })
        EXPECT_TRUE (settings.containsKey (key)) << key;

    EXPECT_FALSE (settings.containsKey ("shaders"));
    // With no default preset loaded, save stores an empty string under "defaultPreset", and
    // reloading that gives void again.
    EXPECT_EQ (settings.getValue ("defaultPreset"), juce::String());

    LoudnessLibrary reloaded;
    reloaded.load (&settings);
    EXPECT_EQ (namesOf (reloaded.getPresets(), "presets"), namesOf (library.getPresets(), "presets"));
    EXPECT_TRUE (reloaded.getDefaultPreset().isVoid());
}

// A default this library never touched must not overwrite one that another writer stored after the
// load. After save, the library takes on the stored default instead.
TEST_F (LoudnessLibraryStored, ADefaultSavedElsewhereIsNotOverwrittenByAnUntouchedOne)
{
    library.load (&settings);

    // Another writer stores a default after this library loaded.
    settings.setValue ("defaultPreset", R"({ "name": "Theirs" })");
    library.save (&settings);
    EXPECT_EQ (library.getDefaultPreset()["name"].toString(), "Theirs");

    // A default set here wins.
    auto* mine = new juce::DynamicObject();
    mine->setProperty ("name", "Mine");
    // Once setDefaultEntry is called, this library's default wins over a newer stored one.
    library.setDefaultEntry (juce::var (mine));
    settings.setValue ("defaultPreset", R"({ "name": "Theirs again" })");
    library.save (&settings);

    LoudnessLibrary reloaded;
    reloaded.load (&settings);
    EXPECT_EQ (reloaded.getDefaultPreset()["name"].toString(), "Mine");
}

// Save without a prior load still keeps stored user entries: after reloading, "Mine" sits at index
// 13, right behind the 13 factory presets.
TEST_F (LoudnessLibraryStored, ALibraryThatNeverLoadedKeepsWhatTheSettingsHold)
{
    settings.setValue ("presets", R"({ "presets": [ { "name": "Mine", "user": true } ] })");

    library.save (&settings);

    LoudnessLibrary reloaded;
    reloaded.load (&settings);
    EXPECT_EQ (namesOf (reloaded.getPresets(), "presets")[13], "Mine");
}

// A host thread reads the list while the calling thread keeps replacing it. Every list it gets
// must be one of the two whole lists, with no entry missing or foreign.
TEST (LoudnessLibrary, PresetEntriesCanBeReadWhileTheListIsReplaced)
{
    LoudnessLibrary library;
    const auto listOf = [] (int count)
    {
        juce::Array<juce::var> entries;
        for (int i = 0; i < count; ++i)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("name", "Preset " + juce::String (i));
            entries.add (juce::var (entry));
        }
        return juce::var (entries);
    };
    // Both lists are built once and then alternated, so the reader can only ever tell them apart
    // by their size.
    const auto two = listOf (2), three = listOf (3);
    library.setPresets (two);

    // A host asks for program names on its own thread while the message thread saves.
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };
    std::thread host ([&]
    {
        while (! done.load())
        {
            const auto entries = library.getPresetEntries();
            if (entries.size() != 2 && entries.size() != 3)
                ++torn;
            for (const auto& entry : entries)
                if (! entry.getProperty ("name", {}).toString().startsWith ("Preset "))
                    ++torn;
        }
    });

    // Even i sets three entries and odd i sets two, so the last pass (i = 19999) leaves two, as
    // the final check expects.
    for (int i = 0; i < 20000; ++i)
        library.setPresets (i % 2 == 0 ? three : two);
    done = true;
    host.join();

    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (library.getPresetEntries().size(), 2);
}

// Each save merges a freshly stored list while other threads read and rename entries.
TEST_F (LoudnessLibraryStored, SavesRaceNoHostReadingOrRenamingPrograms)
{
    // Another instance's user preset in the settings, so that each save merges a new list.
    settings.setValue ("presets", "{\"presets\": [{\"name\": \"Theirs\", \"user\": true}]}");
    library.load (&settings);
    auto entries = library.getPresetEntries();
    auto* mine = new juce::DynamicObject();
    mine->setProperty ("name", "Mine");
    mine->setProperty ("user", true);
    entries.add (juce::var (mine));
    library.setPresets (entries);
    // count is used with i % count so the renamer's index always stays inside the list it renames.
    const auto count = entries.size();

    // Hosts read and rename programs on threads of their own while the message thread saves;
    // entries handed out never change under their readers.
    std::atomic<bool> done { false };
    std::atomic<int> changed { 0 };
    std::thread reader ([&]
    {
        while (! done.load())
            for (const auto& entry : library.getPresetEntries())
            {
                // Reading the name twice in a row detects an entry that is changed in place while
                // it is being read.
                const auto first = entry.getProperty ("name", {}).toString();
                if (entry.getProperty ("name", {}).toString() != first)
                    ++changed;
            }
    });
    std::thread renamer ([&]
    {
        for (int i = 0; ! done.load(); ++i)
            library.renamePreset (i % count, "Renamed " + juce::String (i));
    });

    for (int i = 0; i < 200; ++i)
    {
        // The stored name changes on every pass, so each save has a different stored list to
        // merge.
        settings.setValue ("presets", "{\"presets\": [{\"name\": \"Theirs " + juce::String (i) + "\", \"user\": true}]}");
        library.save (&settings);
    }
    done = true;
    reader.join();
    renamer.join();

    EXPECT_EQ (changed.load(), 0);
    // renamePreset returns false for an index below zero and for an index one past the end.
    EXPECT_FALSE (library.renamePreset (-1, "x"));
    EXPECT_FALSE (library.renamePreset (library.getPresetEntries().size(), "x"));
}

// Stored files and the save's comparisons of stored texts depend on the exact text of a value:
// the library's writer must give JUCE's text for everything it stores.
TEST (LoudnessLibrary, StoredTextsAreJucesJsonTextAndReadAsJuceReadsThem)
{
    LoudnessLibrary library;
    // Loading with nullptr gives the factory content with no settings file involved.
    library.load (nullptr);

    PluginParams params;
    params.resetParams (true, true, 1);
    juce::Array<juce::var> entries = library.getPresetEntries();
    const float values[] = { 0.0f, 0.37f, -1.0e-7f, 1.0f / 3.0f, 12345.678f, 1.0e7f };
    for (int i = 0; i < 40; ++i)
    {
        // Float parameters are cycled through with six values scaled by i + 1, covering zero,
        // negative tiny, non-terminating and large magnitudes. For example, i = 7 sets float index
        // 7 to 0.37 × 8 = 2.96.
        params.setFloat ((uint32_t) i % PLUGIN_PARAM_FLOAT_COUNT, values[i % (int) std::size (values)] * (float) (i + 1), 1);
        juce::var entry (new juce::DynamicObject());
        // The name mixes escaped quotes with multi-byte UTF-8, so the writer's escaping is
        // compared as well.
        entry.getDynamicObject()->setProperty ("name", juce::String::fromUTF8 ("User \"preset\" \xc3\xa9\xf0\x9f\x8e\xb5 ") + juce::String (i));
        entry.getDynamicObject()->setProperty ("user", true);
        LoudnessPresetManager::writeCurrentParameters (entry, params, false);
        entries.add (entry);
    }
    library.setPresets (entries);

    const juce::var stored[] = { library.getPresets(), library.getThemes(), library.shaders, library.paramsMigration,
                                 library.channelArrangementPresets, library.channelArrangementDefaults, entries.getLast() };
    for (const auto& value : stored)
        for (const bool allOnOneLine : { false, true })
            EXPECT_TRUE (PluginJsonWriter::toString (value, allOnOneLine) == juce::JSON::toString (value, allOnOneLine, 15));

    // And they read back as JUCE's reader reads them, built-in texts included.
    const juce::String texts[] = { library.presetsText, library.themesText, library.shadersText, library.paramsMigrationText,
                                   library.channelArrangementPresetsText, library.channelArrangementDefaultsText,
                                   PluginJsonWriter::toString (library.getPresets(), false), PluginJsonWriter::toString (library.getPresets(), true) };
    for (const auto& text : texts)
    {
        juce::var expected, actual;
        ASSERT_TRUE (juce::JSON::parse (text, expected).wasOk());
        // An empty string returned by PluginJsonReader::parse is taken as success.
        ASSERT_TRUE (PluginJsonReader::parse (text, actual, 32).isEmpty());
        // differenceOf gives an empty string when the two values are equal. Only the first 80
        // characters of the text go into the failure message.
        EXPECT_EQ (PluginJsonTestValues::differenceOf (expected, actual), "") << text.substring (0, 80);
    }

    // And as the settings hold it.
    juce::TemporaryFile temp (".settings");
    juce::PropertiesFile settings (temp.getFile(), SettingsFixture::options());
    // saveEntry stores the single-line JUCE text, the same form that save compares against.
    library.saveEntry (&settings, "presets", library.getPresets());
    EXPECT_TRUE (settings.getValue ("presets") == juce::JSON::toString (library.getPresets(), false, 15));
}
