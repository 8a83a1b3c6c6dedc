#include "library/LoudnessGlobals.h"

#include "settings/PluginUiScale.h"
#include "settings/PluginUserOptions.h"

#include "KorvoTestHome.h"

#include <juce_data_structures/juce_data_structures.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace
{
    /** Each test gets its own HOME and leaves the process-wide records as it found them. */
    struct LoudnessGlobalsFixture : testing::Test
    {
        ~LoudnessGlobalsFixture() override
        {
            *lockPluginUserOptions() = PluginUserOptions {};
            PluginUiScale::setScaleText ("100%");
        }

        juce::File settingsPath() const
        {
            return home.getFolder().getChildFile (".config/Korvo Testbench/Korvo Testbench.global.settings");
        }

        static juce::var newUserPreset (const juce::String& name)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("name", name);
            entry->setProperty ("user", true);
            entry->setProperty ("parametersFloat", juce::var (new juce::DynamicObject()));
            return juce::var (entry);
        }

        static void addPreset (LoudnessGlobals& globals, const juce::String& name)
        {
            auto list = globals.library.getPresetEntries();
            list.add (newUserPreset (name));
            globals.library.setPresets (list);
        }

        static juce::StringArray presetNames (const LoudnessGlobals& globals)
        {
            juce::StringArray names;
            for (const auto& entry : globals.library.getPresetEntries())
                names.add (entry["name"].toString());
            return names;
        }

        KorvoTestHome home;
    };

    using LoudnessGlobalsSettings = LoudnessGlobalsFixture;
} // namespace

TEST_F (LoudnessGlobalsSettings, FirstStartGivesTheDefaults)
{
    lockPluginUserOptions()->resetOnPresetLoad = false;
    LoudnessGlobals globals (nullptr);
    globals.openSettings();

    {
        auto options = lockPluginUserOptions();
        EXPECT_TRUE (options->resetOnPresetLoad);
        EXPECT_EQ (options->renderBPP, 8);
        EXPECT_TRUE (options->loadPresetVisuals);
        EXPECT_FALSE (options->loadPresetRanges);
        EXPECT_EQ (options->scaleFactorAxis, juce::String ("100%"));
    }

    EXPECT_EQ (PluginUiScale::getScaleText(), juce::String ("100%"));
    EXPECT_EQ (globals.exportPattern, juce::String ("%filename%-optimized"));
    EXPECT_EQ (globals.getExportDirectory(), juce::File::getSpecialLocation (juce::File::userMusicDirectory).getFullPathName());
    EXPECT_TRUE (globals.getExportDirectory().startsWith (home.getFolder().getFullPathName()));
    for (const auto& flag : globals.manualRange)
        EXPECT_FALSE (flag);

    const auto* visual = globals.rangePresetLists[LoudnessGlobals::RANGE_PRESETS_VISUAL].list["visual"].getArray();
    ASSERT_NE (visual, nullptr);
    const char* names[] = { "Auto Range (Global)", "Auto Range (Per Panel)", "Standard Reference (>= -90)",
                            "Deep Range (>= -120)", "Full Range (>= -160)", "Custom Range ..." };
    ASSERT_EQ (visual->size(), 6);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ ((*visual)[i]["name"].toString(), juce::String (names[i]));

    EXPECT_TRUE ((bool) (*visual)[0]["autoGlobal"]);
    EXPECT_TRUE ((bool) (*visual)[1]["autoPerPanel"]);
    EXPECT_DOUBLE_EQ ((double) (*visual)[2]["targetLUFS"], -35.0);
    EXPECT_DOUBLE_EQ ((double) (*visual)[3]["rangeLUFS"], 70.0);
    EXPECT_EQ ((*visual)[4].getDynamicObject()->getProperties().size(), 1);
    EXPECT_TRUE ((bool) (*visual)[5]["manual"]);

    for (auto index : { LoudnessGlobals::RANGE_PRESETS_SOURCE, LoudnessGlobals::RANGE_PRESETS_TARGET,
                        LoudnessGlobals::RANGE_PRESETS_REFERENCE_SPL, LoudnessGlobals::RANGE_PRESETS_TARGET_SPL })
        EXPECT_EQ (globals.rangePresetLists[(size_t) index].list[LoudnessGlobals::rangePresetKey (index)].size(), 0);

    EXPECT_TRUE (globals.rangePresetLists[2].text.contains ("\r\n        {\r\n            \"name\": \"Auto Range (Global)\""));
}

TEST_F (LoudnessGlobalsSettings, SaveWritesItsKeysAndNeverTheFactoryOnlyOnes)
{
    {
        LoudnessGlobals globals (nullptr);
        globals.openSettings();
        ASSERT_TRUE (globals.save());
    }

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile written (settingsPath(), options);

    const char* present[] = { "scaleFactor", "exportDirectory", "exportPattern",
                              "renderBPP", "velocitySensitiveKnobs", "resetOnPresetLoad", "loadPresetVisuals", "loadPresetRanges",
                              "scaleFactorAxis", "meterFilename", "panelFilename", "sliderFilename", "backgroundFilename",
                              "meterExternal", "panelExternal", "sliderExternal", "backgroundExternal",
                              "defaultPreset", "presets", "themes", "paramsMigration", "channelArrangementPresets", "channelArrangementDefaults" };
    for (const auto* key : present)
        EXPECT_TRUE (written.containsKey (key)) << key;

    for (const auto* key : { "shaders", "source", "target", "visual", "spl" })
        EXPECT_FALSE (written.containsKey (key)) << key;

    EXPECT_EQ (written.getValue ("scaleFactor"), juce::String ("100%"));
    EXPECT_EQ (written.getValue ("exportPattern"), juce::String ("%filename%-optimized"));
}

TEST_F (LoudnessGlobalsSettings, ExistingSettingsWithoutTheOptionTurnResetOnPresetLoadOff)
{
    settingsPath().getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsPath().replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES><VALUE name="renderBPP" val="10"/><VALUE name="scaleFactor" val="149.6%"/></PROPERTIES>)"));

    LoudnessGlobals globals (nullptr);
    globals.openSettings();

    EXPECT_FALSE (lockPluginUserOptions()->resetOnPresetLoad);
    EXPECT_EQ (lockPluginUserOptions()->renderBPP, 10);
    EXPECT_EQ (PluginUiScale::getScaleText(), juce::String ("150%"));
}

TEST_F (LoudnessGlobalsSettings, RangeListEditedByHandIsReadAndInvalidJsonKeepsThePreviousList)
{
    LoudnessGlobals globals (nullptr);
    globals.openSettings();
    auto* settings = globals.settingsFile;

    settings->setValue ("visual", R"({ "visual": [ { "name": "Only" } ] })");
    globals.loadSettings (settings);
    const auto& visual = globals.rangePresetLists[LoudnessGlobals::RANGE_PRESETS_VISUAL].list["visual"];
    ASSERT_EQ (visual.size(), 1);
    EXPECT_EQ (visual[0]["name"].toString(), "Only");

    settings->setValue ("visual", "{ \"visual\": [ broken");
    settings->setValue ("spl", "not json at all");
    globals.loadSettings (settings);
    EXPECT_EQ (globals.rangePresetLists[LoudnessGlobals::RANGE_PRESETS_VISUAL].list["visual"][0]["name"].toString(), "Only");
    EXPECT_EQ (globals.rangePresetLists[LoudnessGlobals::RANGE_PRESETS_TARGET_SPL].list["spl"].size(), 0);
}

TEST_F (LoudnessGlobalsSettings, ExportSettingsRoundTrip)
{
    {
        LoudnessGlobals globals (nullptr);
        globals.openSettings();
        globals.setExportPattern ("%filename%-louder");
        EXPECT_EQ (globals.exchangeExportDirectory ("/tmp/exports"),
                   juce::File::getSpecialLocation (juce::File::userMusicDirectory).getFullPathName());
        ASSERT_TRUE (globals.save());
    }

    LoudnessGlobals reopened (nullptr);
    reopened.openSettings();
    EXPECT_EQ (reopened.exportPattern, juce::String ("%filename%-louder"));
    EXPECT_EQ (reopened.getExportDirectory(), juce::String ("/tmp/exports"));
}

TEST_F (LoudnessGlobalsSettings, UserOptionChangeIsSharedAndSavedByEitherInstance)
{
    LoudnessGlobals first (nullptr), second (nullptr);
    first.openSettings();
    second.openSettings();

    lockPluginUserOptions()->renderBPP = 10;

    // Both instances read the one record; the second's save writes what the first changed.
    ASSERT_TRUE (second.save());

    LoudnessGlobals third (nullptr);
    lockPluginUserOptions()->renderBPP = 8;
    third.openSettings();
    EXPECT_EQ (lockPluginUserOptions()->renderBPP, 10);
}

TEST_F (LoudnessGlobalsSettings, PresetSavedByOneInstanceSurvivesTheOthersLaterSave)
{
    LoudnessGlobals older (nullptr), newer (nullptr);
    older.openSettings();
    newer.openSettings();

    addPreset (newer, "Saved by the newer one");
    ASSERT_TRUE (newer.save());

    // The older instance never touched its presets: it closes and saves.
    ASSERT_TRUE (older.save());

    {
        LoudnessGlobals reader (nullptr);
        reader.openSettings();
        EXPECT_TRUE (presetNames (reader).contains ("Saved by the newer one"));
    }

    // Both add entries of their own; neither loses the other's.
    addPreset (older, "Older's own");
    addPreset (newer, "Newer's second");
    ASSERT_TRUE (newer.save());
    ASSERT_TRUE (older.save());

    LoudnessGlobals reader (nullptr);
    reader.openSettings();
    const auto names = presetNames (reader);
    EXPECT_EQ (names.size(), 16);
    EXPECT_TRUE (names.contains ("Saved by the newer one"));
    EXPECT_TRUE (names.contains ("Older's own"));
    EXPECT_TRUE (names.contains ("Newer's second"));
    EXPECT_TRUE (presetNames (older).contains ("Newer's second"));   // the older one sees it now too
}

TEST_F (LoudnessGlobalsSettings, PresetDeletedByOneInstanceIsNotRestoredByAnUntouchedOther)
{
    LoudnessGlobals first (nullptr);
    first.openSettings();
    addPreset (first, "Short-lived");
    ASSERT_TRUE (first.save());

    LoudnessGlobals second (nullptr);
    second.openSettings();
    ASSERT_TRUE (presetNames (second).contains ("Short-lived"));

    auto list = first.library.getPresetEntries();
    list.removeLast();
    first.library.setPresets (list);
    ASSERT_TRUE (first.save());
    ASSERT_TRUE (second.save());

    LoudnessGlobals reader (nullptr);
    reader.openSettings();
    EXPECT_FALSE (presetNames (reader).contains ("Short-lived"));
}

TEST_F (LoudnessGlobalsSettings, LegacyKeysTranslateThroughTheMigrationLists)
{
    LoudnessGlobals globals (nullptr);
    globals.openSettings();

    const struct { char kind; const char* key; bool translated; const char* result; } cases[] = {
        { 'f', "36", true, "attackLookaheadRatio" },
        { 'f', "103", false, "103" },
        { 'f', "-1", false, "-1" },
        { 'f', "86", true, "limiterLookaheadMomentary" },
        { 'f', "91", true, "limiterLookaheadMomentary" },
        { 'f', "", true, "blockSize" },   // atoi of nothing is 0
        { 'i', "8", true, "loudnessType" },
        { 'i', "25", false, "25" },
        { 'b', "6", true, "loadPresetVisuals" },
        { 'b', "35", true, "showParamContext" },
        { 'b', "36", false, "36" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.kind << " " << c.key);
        juce::String key (c.key);
        const bool translated = c.kind == 'f' ? globals.migrateFloatParamKey (key)
                              : c.kind == 'i' ? globals.migrateIntParamKey (key)
                                              : globals.migrateBoolParamKey (key);
        EXPECT_EQ (translated, c.translated);
        EXPECT_EQ (key, juce::String (c.result));
    }
}

TEST_F (LoudnessGlobalsSettings, DefaultPresetIsSavedAtOnceAndClearedAgain)
{
    LoudnessGlobals globals (nullptr);
    globals.openSettings();
    globals.setDefaultPreset (newUserPreset ("My default"));

    {
        LoudnessGlobals reader (nullptr);
        reader.openSettings();
        EXPECT_EQ (reader.library.getDefaultPreset()["name"].toString(), "My default");
    }

    globals.clearDefaultPreset();
    LoudnessGlobals reader (nullptr);
    reader.openSettings();
    EXPECT_TRUE (reader.library.getDefaultPreset().isVoid());
}

TEST_F (LoudnessGlobalsSettings, AnUnreadableSettingsFileGivesTheFactoryContentAndStaysAsItIs)
{
    ASSERT_TRUE (settingsPath().getParentDirectory().createDirectory());
    ASSERT_TRUE (settingsPath().replaceWithText ("<PROPERTIES><?x?>b</PROPERTIES>"));

    {
        LoudnessGlobals globals (nullptr);
        globals.openSettings();
        EXPECT_TRUE (globals.getSettingsProblem().contains ("processing instruction"));
        EXPECT_FALSE (presetNames (globals).isEmpty());
        EXPECT_EQ (globals.rangePresetLists[LoudnessGlobals::RANGE_PRESETS_VISUAL].list["visual"].size(), 6);
        EXPECT_EQ (globals.library.getLegacyNames()->floats.size(), 103);
        addPreset (globals, "Mine");
        EXPECT_FALSE (globals.save());
        EXPECT_FALSE (globals.saveOnClose());
    }

    EXPECT_EQ (settingsPath().loadFileAsString(), "<PROPERTIES><?x?>b</PROPERTIES>");
}

TEST_F (LoudnessGlobalsSettings, HostileJsonValuesFallBackToTheFactoryContent)
{
    const auto deep = juce::String (std::string (50000, '[') + std::string (50000, ']'));

    {
        LoudnessGlobals writer (nullptr);
        writer.openSettings();
        writer.settingsFile->setValue ("presets", "{\"presets\": " + deep + "}");
        writer.settingsFile->setValue ("visual", "{\"visual\": [88888888888888888888]}");
        writer.settingsFile->setValue ("paramsMigration", "{\"paramsMigration\": {\"parametersInt\": [1e-2147483649]}}");
        writer.settingsFile->setValue ("renderBPP", "-2147483648");
        writer.settingsFile->setValue ("scaleFactor", "1e99999999999%");
        ASSERT_TRUE (writer.settingsFile->saveIfNeeded());
    }

    LoudnessGlobals globals (nullptr);
    globals.openSettings();
    EXPECT_TRUE (globals.getSettingsProblem().isEmpty());
    LoudnessLibrary factory;
    factory.load (nullptr);
    EXPECT_EQ (globals.library.getPresetEntries().size(),
               factory.getPresetEntries().size());
    EXPECT_TRUE (globals.rangePresetLists[LoudnessGlobals::RANGE_PRESETS_VISUAL].list.isVoid());
    EXPECT_EQ (globals.library.getLegacyNames()->ints.size(), 25);
    EXPECT_EQ (lockPluginUserOptions()->renderBPP, std::numeric_limits<int32_t>::min());
    EXPECT_EQ (PluginUiScale::getScaleText(), juce::String ("100%"));
}

TEST_F (LoudnessGlobalsSettings, AStoredListThatDoesNotReadStaysOnDiskUntilItIsReplacedOnPurpose)
{
    // One entry nests a level deeper than a stored value may: the whole value does not read.
    const auto deep = juce::String (std::string (30, '[') + std::string (30, ']'));
    const auto damaged = "{\"presets\": [{\"name\": \"Mine\", \"user\": true}, {\"name\": \"Deep\", \"user\": true, \"x\": " + deep + "}]}";
    {
        LoudnessGlobals writer (nullptr);
        writer.openSettings();
        writer.settingsFile->setValue ("presets", damaged);
        ASSERT_TRUE (writer.settingsFile->saveIfNeeded());
    }

    LoudnessGlobals globals (nullptr);
    globals.openSettings();
    EXPECT_EQ (globals.library.getPresetEntries().size(), 13);
    const auto storedPresets = [this]
    {
        auto xml = juce::parseXML (settingsPath());
        return xml == nullptr ? juce::String() : xml->getChildByAttribute ("name", "presets")->getStringAttribute ("val");
    };

    // Saves of other values leave it alone.
    globals.setExportPattern ("%filename%-kept");
    ASSERT_TRUE (globals.storeAndRefresh());
    EXPECT_EQ (storedPresets(), damaged);

    // A change to the list itself is not saved over it, and says why.
    addPreset (globals, "New");
    EXPECT_FALSE (globals.storeAndRefresh());
    EXPECT_TRUE (globals.getStoreProblem().contains ("\"presets\" value cannot be read")) << globals.getStoreProblem();
    EXPECT_EQ (storedPresets(), damaged);
    {
        LoudnessGlobals reader (nullptr);
        reader.openSettings();
        EXPECT_EQ (reader.exportPattern, "%filename%-kept");
    }

    // Unless the user gives it up (a factory reset).
    globals.library.replaceUnreadable ("presets");
    addPreset (globals, "New");
    ASSERT_TRUE (globals.storeAndRefresh());
    EXPECT_TRUE (presetNames (globals).contains ("New"));
    EXPECT_NE (storedPresets(), damaged);
}

TEST_F (LoudnessGlobalsSettings, WhatThisInstanceDidToTheDefaultWinsEvenWhenItEqualsWhatItRead)
{
    const auto storedDefaultName = []
    {
        LoudnessGlobals reader (nullptr);
        reader.openSettings();
        return reader.library.getDefaultPreset()["name"].toString();
    };

    {
        // A read "no default"; B saves one; A's factory reset clears the default.
        LoudnessGlobals first (nullptr), second (nullptr);
        first.openSettings();
        second.openSettings();
        second.setDefaultPreset (newUserPreset ("B's"));
        first.clearDefaultPreset();
        EXPECT_EQ (storedDefaultName(), juce::String());
        ASSERT_TRUE (second.save());   // untouched since: it takes what is on disk
        EXPECT_EQ (storedDefaultName(), juce::String());
    }
    {
        // A read default X; B saves Y; A saves as default values equal to X.
        LoudnessGlobals writer (nullptr);
        writer.openSettings();
        writer.setDefaultPreset (newUserPreset ("X"));

        LoudnessGlobals first (nullptr), second (nullptr);
        first.openSettings();
        second.openSettings();
        second.setDefaultPreset (newUserPreset ("Y"));
        first.setDefaultPreset (newUserPreset ("X"));
        EXPECT_EQ (storedDefaultName(), "X");
    }
}

TEST_F (LoudnessGlobalsSettings, ValuesHoldingXmlAreKeptAsTheyAreAndSavesFinish)
{
    std::string deep;
    for (int i = 0; i < 30000; ++i)
        deep += "<a>";

    const std::string patterns[] = {
        "<?xml version=\"1.0\"?><a><?x?>b</a>",
        "<!DOCTYPE a [<!ENTITY e \"grows\">]><a>&e;&e;</a>",
        deep,
        "<a>&",
        "<a b=\"1\"/>",
    };

    for (const auto& pattern : patterns)
    {
        SCOPED_TRACE (pattern.substr (0, 40));
        std::string escaped;
        for (const auto c : pattern)
            escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '"' ? "&quot;" : std::string (1, c);
        settingsPath().getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsPath().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                                     "  <VALUE name=\"exportPattern\" val=\"" + juce::String (escaped) + "\"/>\n</PROPERTIES>\n"));

        {
            LoudnessGlobals globals (nullptr);
            globals.openSettings();
            EXPECT_EQ (globals.exportPattern, juce::String (pattern));
            EXPECT_TRUE (globals.save());
        }

        LoudnessGlobals reopened (nullptr);
        reopened.openSettings();
        EXPECT_TRUE (reopened.getSettingsProblem().isEmpty()) << reopened.getSettingsProblem();
        EXPECT_EQ (reopened.exportPattern, juce::String (pattern));
    }
}
