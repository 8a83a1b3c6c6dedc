/*
 * Tests exporting and importing preset lists through LoudnessGlobals. Export writes chosen entries
 * to a file as a JSON array. Import reads such a file, merges the usable entries into the preset
 * or theme list, and stores the settings. A fixture gives each test its own KorvoTestHome folder,
 * which holds the settings file, and helpers build user entries, write files and reread the stored
 * names through a second instance that loads from disk. The cases cover the merge rules, failures
 * that must leave lists and settings as they were, exports into missing folders, directories and
 * FIFOs, two instances sharing one settings file, and size and nesting limits checked before
 * storing.
 */
#include "library/LoudnessGlobals.h"
#include "library/LoudnessPresetExchange.h"

#include "settings/PluginUiScale.h"
#include "settings/PluginUserOptions.h"

#include "KorvoSpecialFiles.h"
#include "KorvoTestHome.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    struct PresetExchange : testing::Test
    {
        // Resets the process-wide user options and UI scale after each test, so a test that
        // changed them cannot affect the next one.
        ~PresetExchange() override
        {
            *lockPluginUserOptions() = PluginUserOptions {};
            PluginUiScale::setScaleText ("100%");
        }

        juce::File settingsPath() const
        {
            // The settings file LoudnessGlobals writes under the test home; tests compare its text
            // before and after a failed import.
            return home.getFolder().getChildFile (".config/Korvo Testbench/Korvo Testbench.global.settings");
        }

        // Writes the text to a file in the test home, replacing any earlier content, and returns
        // that file.
        juce::File fileWith (const juce::String& name, const juce::String& text) const
        {
            const auto file = home.getFolder().getChildFile (name);
            file.replaceWithText (text);
            return file;
        }

        // The raw DynamicObjects are handed to juce::var, whose reference counting owns them from
        // then on. The user flag is what lets the merge keep the entry, and the 7.5 is checked
        // again after a round trip.
        static juce::var userPreset (const juce::String& name)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("name", name);
            entry->setProperty ("user", true);
            auto* floats = new juce::DynamicObject();
            floats->setProperty ("kaiserBeta", 7.5);
            entry->setProperty ("parametersFloat", juce::var (floats));
            return juce::var (entry);
        }

        static juce::StringArray namesOf (const juce::Array<juce::var>& entries)
        {
            juce::StringArray names;
            for (const auto& entry : entries)
                names.add (entry["name"].toString());
            return names;
        }

        // Reads the names as a fresh instance loading from disk sees them, so a test checks what
        // was stored rather than the in-memory list.
        static juce::StringArray storedPresetNames()
        {
            LoudnessGlobals reader (nullptr);
            reader.openSettings();
            return namesOf (reader.library.getPresetEntries());
        }

        KorvoTestHome home;
    };
} // namespace

TEST_F (PresetExchange, ExportedUserPresetsImportAgainBesideTheOriginals)
{
    LoudnessGlobals globals (nullptr);
    globals.openSettings();
    auto entries = globals.library.getPresetEntries();
    entries.add (userPreset ("Mine A"), userPreset ("Mine B"));
    globals.library.setPresets (entries);
    // There are 13 factory presets, so the two user presets land at indices 13 and 14, which the
    // selection below picks.
    ASSERT_TRUE (globals.storeAndRefresh());

    const auto file = home.getFolder().getChildFile ("mine.preset");
    const auto all = globals.library.getPresetEntries();
    const juce::Array<juce::var> selected { all[13], all[14] };
    ASSERT_EQ (LoudnessGlobals::exportEntries (selected, file), juce::String());

    // A JSON array in JUCE's multi-line layout, UTF-8 without a byte-order mark.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // A first byte of '[' in a file longer than three bytes shows that no three-byte UTF-8
    // byte-order mark comes before the array.
    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_EQ (static_cast<const char*> (bytes.getData())[0], '[');
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\n"));
    EXPECT_EQ (juce::JSON::parse (text).size(), 2);

    ASSERT_EQ (globals.importEntries (LoudnessGlobals::PRESET_LIST_PRESETS, file), juce::String());

    const auto names = namesOf (globals.library.getPresetEntries());
    // Importing the same two presets again adds copies instead of replacing them: 13 factory + 2
    // stored + 2 imported = 17. Everything after the last factory name, which ends in "(Wave)", is
    // the four user entries.
    EXPECT_EQ (names.size(), 17);
    EXPECT_EQ (names.joinIntoString ("|").fromFirstOccurrenceOf ("(Wave)|", false, false), "Mine A|Mine B|Mine A|Mine B");
    EXPECT_EQ (storedPresetNames(), names);
    // Index 16 is the second imported copy, and its float parameter survived the export and
    // import.
    EXPECT_DOUBLE_EQ ((double) globals.library.getPresetEntries()[16]["parametersFloat"]["kaiserBeta"], 7.5);
}

TEST_F (PresetExchange, OnlyUserEntriesWithNamesOfTheirOwnOutliveTheMerge)
{
    LoudnessGlobals globals (nullptr);
    globals.openSettings();

    const auto file = fileWith ("mixed.preset", R"([
        { "name": "Full Reset", "user": true },
        { "name": "Not marked" },
        42,
        { "name": "Kept", "user": true },
        { "name": "Kept", "user": true, "description": "twice" }
    ])");
    ASSERT_EQ (globals.importEntries (LoudnessGlobals::PRESET_LIST_PRESETS, file), juce::String());

    const auto names = namesOf (globals.library.getPresetEntries());
    // 15 = 13 factory + both "Kept" entries. "Full Reset" clashes with a factory name, "Not
    // marked" lacks the user flag and 42 is not an object. Two entries with the same name from one
    // file are both kept.
    ASSERT_EQ (names.size(), 15);
    EXPECT_EQ (names[0], "Full Reset");
    EXPECT_EQ (names[13], "Kept");
    EXPECT_EQ (names[14], "Kept");

    // The kinds are not told apart by their content: a preset file goes into the themes too,
    // where no factory theme is called "Full Reset".
    ASSERT_EQ (globals.importEntries (LoudnessGlobals::PRESET_LIST_THEMES, file), juce::String());
    EXPECT_EQ (globals.library.getThemeEntries().size(), 28);
}

TEST_F (PresetExchange, BadFilesChangeNeitherTheListsNorTheSettings)
{
    LoudnessGlobals globals (nullptr);
    globals.openSettings();
    auto entries = globals.library.getPresetEntries();
    entries.add (userPreset ("Mine"));
    globals.library.setPresets (entries);
    ASSERT_TRUE (globals.storeAndRefresh());
    // Snapshot of the stored settings; no bad file may change a byte of it.
    const auto storedBefore = settingsPath().loadFileAsString();

    const auto notUtf8 = home.getFolder().getChildFile ("binary.preset");
    // Written as raw data rather than text, so the bytes that are not valid UTF-8 reach the file
    // as they are.
    notUtf8.replaceWithData ("[\"\xff\xfe\"]", 6);

    // Only a top-level array is accepted, so a bare object or string fails the same way as text
    // that is not JSON. Only the missing file reports a read error.
    const struct { const char* name; juce::File file; const char* error; } cases[] = {
        { "not JSON", fileWith ("a.preset", "not json"), LoudnessPresetExchange::PARSE_FAILURE },
        { "a bare object", fileWith ("b.preset", R"({ "name": "One", "user": true })"), LoudnessPresetExchange::PARSE_FAILURE },
        { "a bare string", fileWith ("c.preset", R"("text")"), LoudnessPresetExchange::PARSE_FAILURE },
        { "broken UTF-8", notUtf8, LoudnessPresetExchange::PARSE_FAILURE },
        { "an empty file", fileWith ("d.preset", ""), LoudnessPresetExchange::PARSE_FAILURE },
        { "a missing file", home.getFolder().getChildFile ("missing.preset"), "Failed to read" },
    };

    for (const auto& c : cases)
    {
        EXPECT_TRUE (globals.importEntries (LoudnessGlobals::PRESET_LIST_PRESETS, c.file).startsWith (c.error)) << c.name;
        // 14 = 13 factory presets + the stored "Mine"; no bad file may add or drop an entry.
        EXPECT_EQ (globals.library.getPresetEntries().size(), 14) << c.name;
        EXPECT_EQ (settingsPath().loadFileAsString(), storedBefore) << c.name;
    }
}

TEST_F (PresetExchange, AnEmptyArrayImportsNothingButStoresTheList)
{
    LoudnessGlobals globals (nullptr);
    globals.openSettings();
    // Nothing has been stored yet, so no settings file exists.
    ASSERT_FALSE (settingsPath().existsAsFile());

    EXPECT_EQ (globals.importEntries (LoudnessGlobals::PRESET_LIST_PRESETS, fileWith ("empty.preset", "[]")), juce::String());
    EXPECT_EQ (globals.library.getPresetEntries().size(), 13);
    // Even though the import added nothing, it stored the list, which created the settings file.
    EXPECT_TRUE (settingsPath().existsAsFile());
    EXPECT_EQ (storedPresetNames().size(), 13);
}

TEST_F (PresetExchange, AFailedExportLeavesTheTargetAsItWas)
{
    const juce::Array<juce::var> entries { userPreset ("Mine") };

    const auto missingFolder = home.getFolder().getChildFile ("no such folder/x.preset");
    // The parent folder does not exist, so the write fails and no file appears at the path.
    EXPECT_TRUE (LoudnessGlobals::exportEntries (entries, missingFolder).startsWith ("Failed to write"));
    EXPECT_FALSE (missingFolder.exists());

    const auto folder = home.getFolder().getChildFile ("a folder.preset");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_TRUE (LoudnessGlobals::exportEntries (entries, folder).startsWith ("Failed to write"));
    // A directory in place of the target is reported as a write failure and is left as a
    // directory.
    EXPECT_TRUE (folder.isDirectory());

    // A successful export replaces what the file held, and leaves no temporary file behind.
    const auto target = fileWith ("old.preset", "old content");
    ASSERT_EQ (LoudnessGlobals::exportEntries (entries, target), juce::String());
    EXPECT_EQ (juce::JSON::parse (target.loadFileAsString())[0]["name"].toString(), "Mine");
    // Counts files only, so the directory made above is not included; the single file is
    // old.preset itself.
    EXPECT_EQ (home.getFolder().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (PresetExchange, AnExportIntoAFifoNeedsAReaderAndLeavesTheFifo)
{
    const juce::Array<juce::var> entries { userPreset ("Mine") };
    const auto fifo = home.getFolder().getChildFile ("to-a-program.preset");

    // Nobody reads: the editor is told at once instead of waiting for a reader.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (LoudnessGlobals::exportEntries (entries, fifo),
               "Failed to write " + fifo.getFullPathName().quoted() + ": it is a FIFO that no program reads from");
    // The failed export leaves the FIFO in place and does not replace it with a regular file.
    EXPECT_EQ (korvoFileType (fifo), (mode_t) S_IFIFO);
    ASSERT_TRUE (fifo.deleteFile());

    KorvoFifoReader reader (fifo);
    ASSERT_TRUE (reader.isReading());
    EXPECT_EQ (LoudnessGlobals::exportEntries (entries, fifo), juce::String());
    EXPECT_EQ (korvoFileType (fifo), (mode_t) S_IFIFO);
    // finish hands back the bytes the reader received, which must parse as the exported array.
    const auto written = juce::JSON::parse (juce::String (reader.finish()));
    ASSERT_TRUE (written.isArray());
    EXPECT_EQ (written[0]["name"].toString(), "Mine");
}

TEST_F (PresetExchange, TwoInstancesImportingDifferentPresetsKeepBoth)
{
    LoudnessGlobals first (nullptr), second (nullptr);
    first.openSettings();
    second.openSettings();

    LoudnessGlobals::exportEntries ({ userPreset ("From the first") }, home.getFolder().getChildFile ("first.preset"));
    LoudnessGlobals::exportEntries ({ userPreset ("From the second") }, home.getFolder().getChildFile ("second.preset"));

    ASSERT_EQ (first.importEntries (LoudnessGlobals::PRESET_LIST_PRESETS, home.getFolder().getChildFile ("first.preset")), juce::String());
    ASSERT_EQ (second.importEntries (LoudnessGlobals::PRESET_LIST_PRESETS, home.getFolder().getChildFile ("second.preset")), juce::String());
    // The second import already stored its list. Saving the first instance afterwards keeps that
    // entry rather than overwriting it: 13 + 2 = 15.
    ASSERT_TRUE (first.save());

    const auto stored = storedPresetNames();
    EXPECT_EQ (stored.size(), 15);
    EXPECT_TRUE (stored.contains ("From the first"));
    EXPECT_TRUE (stored.contains ("From the second"));
}

TEST_F (PresetExchange, AnImportIsCheckedInTheFormItIsStoredInAndNeverCostsTheStoredList)
{
    LoudnessGlobals globals (nullptr);
    globals.openSettings();
    auto entries = globals.library.getPresetEntries();
    entries.add (userPreset ("Mine"));
    globals.library.setPresets (entries);
    ASSERT_TRUE (globals.storeAndRefresh());
    const auto storedBefore = settingsPath().loadFileAsString();

    // Builds one user entry whose "x" holds the given number of nested arrays. Thirty fail while
    // 29 pass, so the limit counts the levels the entries reach in their stored form, not only
    // those in the file.
    const auto nested = [] (int levels)
    {
        return "[{\"name\":\"Deep\",\"user\":true,\"x\":" + juce::String::repeatedString ("[", levels)
               + juce::String::repeatedString ("]", levels) + "}]";
    };
    // Each repetition is an escaped quote: two characters in the file and one once parsed.
    const auto quotes = [] (size_t count) { return juce::String::repeatedString ("\\\"", (int) count); };
    std::string manyEntries ("[");
    const auto hundredQuotes = quotes (100).toStdString();
    // Each entry is small, but 40,000 of them with 100 quotes each push the stored list past the
    // size limit.
    for (int i = 0; i < 40000; ++i)
        manyEntries += (i == 0 ? "{\"name\":\"u" : ",{\"name\":\"u") + std::to_string (i) + "\",\"user\":true,\"d\":\"" + hundredQuotes + "\"}";
    manyEntries += "]";

    const struct { const char* name; juce::String text; const char* error; const char* added; } cases[] = {
        { "30 levels below an entry", nested (30), "nest deeper than 32 levels", nullptr },
        { "a 4 M character name", "[{\"name\":\"" + quotes (4 << 20) + "\",\"user\":true}]", "settings file would grow", nullptr },
        { "40,000 user entries", juce::String (manyEntries), "settings file would grow", nullptr },
        // Dropped by the merge before anything is stored, so it costs nothing.
        { "a 4 M character entry not marked user", "[{\"name\":\"" + quotes (4 << 20) + "\"}]", nullptr, nullptr },
        { "29 levels below an entry", nested (29), nullptr, "Deep" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = fileWith ("case.preset", c.text);
        const auto error = globals.importEntries (LoudnessGlobals::PRESET_LIST_PRESETS, file);

        if (c.error != nullptr)
        {
            // The error names the file by its file name and explains why its entries were kept
            // out.
            EXPECT_TRUE (error.startsWith ("The entries of \"case.preset\" were not imported: ")) << error;
            EXPECT_TRUE (error.contains (c.error)) << error;
            EXPECT_EQ (settingsPath().loadFileAsString(), storedBefore);
        }
        else
        {
            EXPECT_EQ (error, juce::String());
        }

        // The next start reads everything the user had, and what the import added.
        LoudnessGlobals next (nullptr);
        // A fresh instance must load the settings without a problem after every case, including
        // the rejected ones.
        next.openSettings();
        EXPECT_EQ (next.getSettingsProblem(), juce::String());
        const auto names = namesOf (next.library.getPresetEntries());
        EXPECT_TRUE (names.contains ("Mine"));
        // 14 = 13 factory + "Mine"; only the 29-level case adds "Deep" as the 15th entry.
        EXPECT_EQ (names.size(), c.added != nullptr ? 15 : 14);
        if (c.added != nullptr)
        {
            EXPECT_EQ (names[14], c.added);
        }
    }
}
