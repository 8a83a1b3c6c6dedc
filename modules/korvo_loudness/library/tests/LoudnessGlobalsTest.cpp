#include "library/LoudnessGlobals.h"

#include "engine/Loudness.h"
#include "io/PluginUntrustedInput.h"
#include "library/LoudnessPresetEntry.h"
#include "library/LoudnessListsLoad.h"
#include "params/PluginParamTables.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/PluginSettingsFile.h"
#include "settings/PluginUiScale.h"
#include "settings/PluginUserOptions.h"

#include "KorvoSanitizerBuild.h"
#include "KorvoTestHome.h"
#include "KorvoTestTime.h"

#include <juce_data_structures/juce_data_structures.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#if KORVO_SANITIZER_BUILD
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace
{
    /** Each test gets its own HOME and leaves the process-wide records as it found them (and no
        notice untold). */
    struct LoudnessGlobalsFixture : testing::Test
    {
        ~LoudnessGlobalsFixture() override
        {
            *lockPluginUserOptions() = PluginUserOptions {};
            PluginUiScale::setScaleText ("100%");
            PluginGlobals::claimSaveNotice();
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
    globals.library.replaceStored ("presets");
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

namespace
{
    juce::Array<juce::var> factoryPresets()
    {
        LoudnessLibrary factory;
        factory.load (nullptr);
        return factory.getPresetEntries();
    }

    /** What the preset manager's Factory Reset does. */
    void factoryReset (LoudnessGlobals& globals)
    {
        globals.clearDefaultPreset();
        globals.library.setPresets (factoryPresets());
        ASSERT_TRUE (globals.storeAndRefresh());
    }

    void removePreset (LoudnessGlobals& globals, const juce::String& name)
    {
        auto list = globals.library.getPresetEntries();
        for (int i = list.size(); --i >= 0;)
            if (list[i]["name"].toString() == name)
                list.remove (i);
        globals.library.setPresets (list);
    }
} // namespace

// Two instances on one settings file (two plug-in instances, or a plug-in beside the standalone
// program): one works with what it read a while ago while the other has changed the file.
TEST_F (LoudnessGlobalsSettings, AStaleInstanceBringsBackNothingTheOtherRemoved)
{
    {
        LoudnessGlobals writer (nullptr);
        writer.openSettings();
        addPreset (writer, "Mine A");
        addPreset (writer, "Mine B");
        writer.setDefaultPreset (newUserPreset ("Old default"));
        ASSERT_TRUE (writer.storeAndRefresh());
    }
    const auto stored = [this]
    {
        LoudnessGlobals reader (nullptr);
        reader.openSettings();
        return std::make_pair (presetNames (reader), reader.library.getDefaultPreset()["name"].toString());
    };

    {
        SCOPED_TRACE ("B deletes a preset, then A saves one");
        LoudnessGlobals a (nullptr), b (nullptr);
        a.openSettings();
        b.openSettings();
        removePreset (b, "Mine A");
        ASSERT_TRUE (b.storeAndRefresh());
        addPreset (a, "From A");
        ASSERT_TRUE (a.storeAndRefresh());

        const auto [names, defaultName] = stored();
        EXPECT_FALSE (names.contains ("Mine A"));
        EXPECT_TRUE (names.contains ("Mine B"));
        EXPECT_TRUE (names.contains ("From A"));
        EXPECT_FALSE (presetNames (a).contains ("Mine A"));   // A reads what it stored
    }
    {
        // Processors, as in the program: each applies the stored default when it starts.
        SCOPED_TRACE ("A saves a default, then B saves a preset");
        LoudnessAudioProcessor a ("KorvoTestbench"), b ("KorvoTestbench");
        a.getLoudness().setDefaultPreset (newUserPreset ("A's default"));
        ASSERT_TRUE (a.getLoudness().storeAndRefresh());
        addPreset (b.getLoudness(), "Before the reset");
        ASSERT_TRUE (b.getLoudness().storeAndRefresh());
        EXPECT_EQ (stored().second, "A's default");
    }
    {
        SCOPED_TRACE ("A resets to the factory presets, then B saves one");
        LoudnessAudioProcessor a ("KorvoTestbench"), b ("KorvoTestbench");
        factoryReset (a.getLoudness());
        addPreset (b.getLoudness(), "From B");
        ASSERT_TRUE (b.getLoudness().storeAndRefresh());

        const auto [names, defaultName] = stored();
        EXPECT_FALSE (names.contains ("Mine B"));
        EXPECT_FALSE (names.contains ("Before the reset"));
        EXPECT_TRUE (names.contains ("From B"));
        EXPECT_EQ (names.size(), factoryPresets().size() + 1);
        EXPECT_EQ (defaultName, juce::String());
    }
}

TEST_F (LoudnessGlobalsSettings, AnInstanceThatChangedNothingWritesNothingWhenItCloses)
{
    const auto fileText = [this] { return settingsPath().loadFileAsString(); };

    for (const bool reset : { false, true })
    {
        SCOPED_TRACE (reset ? "factory reset" : "save as default");
        {
            LoudnessGlobals writer (nullptr);
            writer.openSettings();
            addPreset (writer, "Mine");
            writer.setDefaultPreset (newUserPreset ("Old default"));
            ASSERT_TRUE (writer.storeAndRefresh());
        }

        auto a = std::make_unique<LoudnessAudioProcessor> ("KorvoTestbench");
        auto b = std::make_unique<LoudnessAudioProcessor> ("KorvoTestbench");
        if (reset)
            factoryReset (a->getLoudness());
        else
        {
            a->getLoudness().setDefaultPreset (newUserPreset ("New default"));
            ASSERT_TRUE (a->getLoudness().storeAndRefresh());
        }
        a.reset();

        const auto before = fileText();
        const auto modified = settingsPath().getLastModificationTime();
        juce::Thread::sleep (20);
        b.reset();   // its engine saves when it goes
        EXPECT_EQ (fileText(), before);
        EXPECT_EQ (settingsPath().getLastModificationTime(), modified);

        LoudnessGlobals reader (nullptr);
        reader.openSettings();
        EXPECT_EQ (reader.library.getDefaultPreset()["name"].toString(), reset ? juce::String() : juce::String ("New default"));
        EXPECT_EQ (presetNames (reader).contains ("Mine"), ! reset);
    }
}

TEST_F (LoudnessGlobalsSettings, AValueThisInstanceDidNotChangeTakesTheFilesValue)
{
    LoudnessGlobals a (nullptr), b (nullptr);
    a.openSettings();
    b.openSettings();

    a.setExportPattern ("%filename%-from-a");
    ASSERT_TRUE (a.save());
    {
        // Another process changes an option of its own.
        PluginSettingsFile other (settingsPath());
        ASSERT_EQ (other.reload(), juce::String());
        other.setValue ("renderBPP", 10);
        ASSERT_TRUE (other.save());
    }

    // B changed only its presets: the pattern and the option stay as the others left them.
    addPreset (b, "From B");
    ASSERT_TRUE (b.storeAndRefresh());

    PluginSettingsFile written (settingsPath());
    ASSERT_EQ (written.reload(), juce::String());
    EXPECT_EQ (written.getValue ("exportPattern"), "%filename%-from-a");
    EXPECT_EQ (written.getValue ("renderBPP"), "10");
    EXPECT_EQ (b.exportPattern, "%filename%-from-a");

    // What B changes itself is written.
    b.setExportPattern ("%filename%-from-b");
    ASSERT_TRUE (b.save());
    ASSERT_EQ (written.reload(), juce::String());
    EXPECT_EQ (written.getValue ("exportPattern"), "%filename%-from-b");
    EXPECT_EQ (written.getValue ("renderBPP"), "10");
}

// The UI scale and the user options are one value per process: an instance that never changed
// one must not take what a sibling of its process saved for a change of its own (a host with
// two instances of the plug-in, beside the standalone program).
TEST_F (LoudnessGlobalsSettings, AnInstanceThatNeverChangedAProcessValueLeavesAnotherProcesssChange)
{
    const struct { const char* key; std::function<void (const juce::String&)> set; } cases[] = {
        { "scaleFactor", [] (const juce::String& text) { PluginUiScale::setScaleText (text); } },
        { "scaleFactorAxis", [] (const juce::String& text) { lockPluginUserOptions()->scaleFactorAxis = text; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        LoudnessGlobals a (nullptr), b (nullptr);
        a.openSettings();
        b.openSettings();

        c.set ("150%");
        ASSERT_TRUE (a.save());
        {
            // Another process changes it.
            PluginSettingsFile other (settingsPath());
            ASSERT_EQ (other.reload(), juce::String());
            other.setValue (c.key, "200%");
            ASSERT_TRUE (other.save());
        }

        // B never touched it, and saves a change of its own.
        addPreset (b, juce::String ("From B ") + c.key);
        ASSERT_TRUE (b.storeAndRefresh());

        PluginSettingsFile written (settingsPath());
        ASSERT_EQ (written.reload(), juce::String());
        EXPECT_EQ (written.getValue (c.key), "200%");
        EXPECT_TRUE (presetNames (b).contains (juce::String ("From B ") + c.key));
        c.set ("100%");
    }
}

TEST_F (LoudnessGlobalsSettings, ReorderingHereAndAddingThereBothSurvive)
{
    {
        LoudnessGlobals writer (nullptr);
        writer.openSettings();
        for (const auto* name : { "One", "Two", "Three" })
            addPreset (writer, name);
        ASSERT_TRUE (writer.storeAndRefresh());
    }
    const auto userNames = [] (const LoudnessGlobals& globals)
    {
        juce::StringArray names;
        for (const auto& entry : globals.library.getPresetEntries())
            if ((bool) entry.getProperty ("user", false))
                names.add (entry["name"].toString());
        return names.joinIntoString (",");
    };
    const auto moveFirstUserPresetDown = [] (LoudnessGlobals& globals)
    {
        auto list = globals.library.getPresetEntries();
        const auto first = factoryPresets().size();
        list.swap (first, first + 1);
        globals.library.setPresets (list);
    };

    {
        SCOPED_TRACE ("A moves, B adds after Three");
        LoudnessGlobals a (nullptr), b (nullptr);
        a.openSettings();
        b.openSettings();
        moveFirstUserPresetDown (a);
        ASSERT_TRUE (a.storeAndRefresh());
        addPreset (b, "Four");
        ASSERT_TRUE (b.storeAndRefresh());
        EXPECT_EQ (userNames (b), "Two,One,Three,Four");
        LoudnessGlobals reader (nullptr);
        reader.openSettings();
        EXPECT_EQ (userNames (reader), "Two,One,Three,Four");
    }
    {
        SCOPED_TRACE ("A adds, B moves");
        LoudnessGlobals a (nullptr), b (nullptr);
        a.openSettings();
        b.openSettings();
        addPreset (a, "Five");
        ASSERT_TRUE (a.storeAndRefresh());
        moveFirstUserPresetDown (b);
        ASSERT_TRUE (b.storeAndRefresh());
        LoudnessGlobals reader (nullptr);
        reader.openSettings();
        EXPECT_EQ (userNames (reader), "One,Two,Three,Four,Five");
    }
}

namespace
{
    constexpr const char* SAVING_CHILD = "KORVO_SETTINGS_SAVING_CHILD";

    /** One process of the test below: two instances (a plug-in's two instances in one host)
        take turns adding a preset of their own, deleting one they added two turns before, and
        moving their own ones, each change stored at once. Every name it added is written to
        its report as kept or gone. */
    void runSavingChild (const juce::String& tag, int rounds, const juce::File& report)
    {
        LoudnessGlobals instances[2] { LoudnessGlobals (nullptr), LoudnessGlobals (nullptr) };
        for (auto& instance : instances)
            instance.openSettings();

        juce::StringArray kept, gone;
        const auto store = [] (LoudnessGlobals& instance)
        {
            // A save refused while the others hold the file is tried again.
            for (int attempt = 0; attempt < 20; ++attempt)
                if (instance.storeAndRefresh())
                    return;
            ADD_FAILURE() << instance.getStoreProblem();
        };

        for (int round = 0; round < rounds; ++round)
        {
            auto& instance = instances[round % 2];
            const auto name = tag + " " + juce::String (round);
            auto list = instance.library.getPresetEntries();
            list.add (juce::var (new juce::DynamicObject()));
            list.getReference (list.size() - 1).getDynamicObject()->setProperty ("name", name);
            list.getReference (list.size() - 1).getDynamicObject()->setProperty ("user", true);
            instance.library.setPresets (list);
            store (instance);
            kept.add (name);

            if (round % 3 == 2)
            {
                const auto old = tag + " " + juce::String (round - 2);
                auto entries = instance.library.getPresetEntries();
                for (int i = entries.size(); --i >= 0;)
                    if (entries[i]["name"].toString() == old)
                        entries.remove (i);
                instance.library.setPresets (entries);
                store (instance);
                kept.removeString (old);
                gone.add (old);
            }

            if (round % 4 == 3)
            {
                // Its own last two presets swap places.
                auto entries = instance.library.getPresetEntries();
                juce::Array<int> own;
                for (int i = 0; i < entries.size(); ++i)
                    if (entries[i]["name"].toString().startsWith (tag + " "))
                        own.add (i);
                if (own.size() >= 2)
                {
                    entries.swap (own[own.size() - 1], own[own.size() - 2]);
                    instance.library.setPresets (entries);
                    store (instance);
                }
            }
        }

        ASSERT_TRUE (report.replaceWithText ("kept\n" + kept.joinIntoString ("\n") + "\ngone\n" + gone.joinIntoString ("\n") + "\n"));
    }
} // namespace

TEST (LoudnessGlobalsProcesses, ProcessesSavingAtOnceKeepEveryEntryAndBringNoneBack)
{
    constexpr int children = 4, rounds = 75;

    if (const auto* child = std::getenv (SAVING_CHILD))
    {
        const auto arguments = juce::StringArray::fromTokens (child, ",", "");
        runSavingChild (arguments[0], arguments[1].getIntValue(), juce::File (arguments[2]));
        return;
    }

    KorvoTestHome home;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    std::vector<std::unique_ptr<juce::ChildProcess>> processes;
    for (int i = 0; i < children; ++i)
    {
        const auto report = home.getFolder().getChildFile ("child" + juce::String (i) + ".txt");
        ::setenv (SAVING_CHILD, ("Child" + juce::String (i) + "," + juce::String (rounds) + "," + report.getFullPathName()).toRawUTF8(), 1);
        processes.push_back (std::make_unique<juce::ChildProcess>());
        ASSERT_TRUE (processes.back()->start (juce::StringArray { self, "--gtest_filter=LoudnessGlobalsProcesses.*" }));
    }
    ::unsetenv (SAVING_CHILD);

    for (auto& process : processes)
    {
        const auto output = process->readAllProcessOutput();
        ASSERT_TRUE (process->waitForProcessToFinish (300000));
        EXPECT_EQ (process->getExitCode(), 0u) << output;
    }

    LoudnessGlobals reader (nullptr);
    reader.openSettings();
    juce::StringArray names;
    for (const auto& entry : reader.library.getPresetEntries())
        names.add (entry["name"].toString());

    const auto count = [&names] (const juce::String& name)
    {
        int found = 0;
        for (const auto& each : names)
            found += each == name ? 1 : 0;
        return found;
    };

    int checked = 0;
    for (int i = 0; i < children; ++i)
    {
        const auto lines = juce::StringArray::fromLines (home.getFolder().getChildFile ("child" + juce::String (i) + ".txt").loadFileAsString());
        const auto gone = lines.indexOf ("gone");
        ASSERT_GT (gone, 0);
        for (int line = 1; line < lines.size(); ++line)
            if (line != gone && lines[line].isNotEmpty())
            {
                EXPECT_EQ (count (lines[line]), line < gone ? 1 : 0) << lines[line] << (line < gone ? " was kept" : " was deleted");
                ++checked;
            }
    }
    EXPECT_EQ (checked, children * rounds);
}

// The reader refuses a settings file larger than its limit (every preset then hidden, saving
// blocked): no save may make one, and one that reads plus a save that fits must be taken.
TEST_F (LoudnessGlobalsSettings, SavesFillTheFileUpToTheReadersLimitAndNeverPastIt)
{
    const auto limit = (juce::int64) PluginUntrustedInput::SETTINGS_FILE.maxBytes;
    const char* ownKeys[] = { "scaleFactor", "exportDirectory", "exportPattern", "renderBPP", "velocitySensitiveKnobs",
                              "resetOnPresetLoad", "loadPresetVisuals", "loadPresetRanges", "scaleFactorAxis", "meterFilename",
                              "panelFilename", "sliderFilename", "backgroundFilename", "meterExternal", "panelExternal",
                              "sliderExternal", "backgroundExternal" };

    // A settings file of the given size whose padding is a user preset, as the library stores it.
    const auto makeFile = [&] (juce::int64 size, bool withOwnKeys)
    {
        settingsPath().deleteFile();
        {
            LoudnessGlobals writer (nullptr);
            writer.openSettings();
            ASSERT_TRUE (writer.save());
        }
        PluginSettingsFile file (settingsPath());
        ASSERT_EQ (file.reload(), juce::String());
        if (! withOwnKeys)
            for (const auto* key : ownKeys)
                file.removeValue (key);

        LoudnessLibrary library;
        library.load (&file);
        const auto entriesBefore = library.getPresetEntries();
        const auto store = [&] (int padding)
        {
            auto entries = entriesBefore;
            auto pad = newUserPreset ("Pad");
            pad.getDynamicObject()->setProperty ("pad", juce::String::repeatedString ("x", padding));
            entries.add (pad);
            library.setPresets (entries);
            library.saveEntry (&file, "presets", library.getPresets());
            ASSERT_TRUE (file.save());
        };
        store (1000);
        store (1000 + (int) (size - settingsPath().getSize()));
        ASSERT_EQ (settingsPath().getSize(), size);
    };
    const auto addSmallPreset = []
    {
        LoudnessGlobals globals (nullptr);
        globals.openSettings();
        EXPECT_EQ (globals.getSettingsProblem(), juce::String());
        addPreset (globals, "Small");
        const auto stored = globals.storeAndRefresh();
        return std::make_pair (stored, globals.getStoreProblem());
    };
    const auto readsBack = [this]
    {
        PluginSettingsFile file (settingsPath());
        return file.reload().isEmpty();
    };

    // What one more preset adds to the file.
    makeFile (limit / 2, true);
    ASSERT_TRUE (addSmallPreset().first);
    const auto growth = settingsPath().getSize() - limit / 2;
    ASSERT_GT (growth, 0);

    {
        SCOPED_TRACE ("a preset that fills the file to the limit");
        makeFile (limit - growth, true);
        const auto [stored, problem] = addSmallPreset();
        EXPECT_TRUE (stored) << problem;
        EXPECT_EQ (settingsPath().getSize(), limit);
        EXPECT_TRUE (readsBack());
    }
    {
        SCOPED_TRACE ("a preset one byte too large");
        makeFile (limit - growth + 1, true);
        const auto before = settingsPath().loadFileAsString();
        const auto [stored, problem] = addSmallPreset();
        EXPECT_FALSE (stored);
        EXPECT_TRUE (problem.contains ("more than the 24 MB")) << problem;
        EXPECT_EQ (settingsPath().loadFileAsString(), before);
    }
    {
        SCOPED_TRACE ("a file at the limit that lacks the option keys");
        makeFile (limit, false);
        const auto before = settingsPath().loadFileAsString();
        {
            LoudnessGlobals globals (nullptr);
            globals.openSettings();
            EXPECT_EQ (globals.getSettingsProblem(), juce::String());
            lockPluginUserOptions()->renderBPP = 10;
            EXPECT_FALSE (globals.save());
            EXPECT_FALSE (globals.saveOnClose());
        }
        EXPECT_EQ (settingsPath().loadFileAsString(), before);
        EXPECT_TRUE (readsBack());
    }
}

// A key stored twice (a hand edit, another program) would lose the first value at the first
// save: such a file is not read, and kept as it is, as every file that does not read.
TEST_F (LoudnessGlobalsSettings, AKeyStoredTwiceIsNotDroppedSilently)
{
    settingsPath().getParentDirectory().createDirectory();
    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
                              "  <VALUE name=\"presets\" val=\"{&quot;presets&quot;: [{&quot;name&quot;: &quot;First&quot;, &quot;user&quot;: true}]}\"/>\r\n"
                              "  <VALUE name=\"presets\" val=\"{&quot;presets&quot;: [{&quot;name&quot;: &quot;Second&quot;, &quot;user&quot;: true}]}\"/>\r\n"
                              "</PROPERTIES>\r\n";
    ASSERT_TRUE (settingsPath().replaceWithText (text, false, false, nullptr));

    {
        LoudnessGlobals globals (nullptr);
        globals.openSettings();
        EXPECT_TRUE (globals.getSettingsProblem().contains ("\"presets\"")) << globals.getSettingsProblem();
        addPreset (globals, "Third");
        EXPECT_FALSE (globals.storeAndRefresh());
        EXPECT_FALSE (globals.saveOnClose());
    }
    EXPECT_EQ (settingsPath().loadFileAsString(), text);
}

// Saves of several processes take turns on the file's lock: a save waits for another one to end,
// and gives up after a bounded wait, saying why.
TEST_F (LoudnessGlobalsSettings, ASaveWaitsForAnotherSaveAndGivesUpWithTheReason)
{
    LoudnessGlobals globals (nullptr);
    globals.openSettings();
    ASSERT_TRUE (globals.save());
    const auto storedNames = [this]
    {
        LoudnessGlobals reader (nullptr);
        reader.openSettings();
        return presetNames (reader);
    };

    {
        // Another process holds the lock for longer than this one waits.
        const PluginSettingsFile::SaveLock other (settingsPath(), 0);
        ASSERT_EQ (other.getProblem(), juce::String());
        globals.setLockTimeout (300);
        addPreset (globals, "Given up");
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_FALSE (globals.storeAndRefresh());
        EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 250.0);
        EXPECT_TRUE (globals.getStoreProblem().contains ("locked for more than")) << globals.getStoreProblem();
        EXPECT_FALSE (storedNames().contains ("Given up"));
    }

    // A lock let go within the wait: the save goes on.
    auto other = std::make_unique<PluginSettingsFile::SaveLock> (settingsPath(), 0);
    ASSERT_EQ (other->getProblem(), juce::String());
    std::thread release ([&other]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        other.reset();
    });
    globals.setLockTimeout (30000);
    addPreset (globals, "Waited for");
    EXPECT_TRUE (globals.storeAndRefresh()) << globals.getStoreProblem();
    release.join();
    EXPECT_TRUE (storedNames().contains ("Waited for"));
}

// flock needs only read access: a lock file another user left (a run with sudo) still keeps saves
// apart. Where no lock can be had at all (a file system without locks, a lock file this user may
// not read), saves go on with the merge all the same, and the user is told so once.
TEST_F (LoudnessGlobalsSettings, WhereNoLockCanBeHadSavesGoOnAndSaySoOnce)
{
    const auto ownedByAnother = [] (const juce::File& lockFile, mode_t mode)
    {
        EXPECT_TRUE (lockFile.create());
        if (::geteuid() == 0)
        {
            EXPECT_EQ (::chown (lockFile.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        }
        EXPECT_EQ (::chmod (lockFile.getFullPathName().toRawUTF8(), mode), 0);
    };
    const auto noLocks = [] (int, int)
    {
        errno = ENOLCK;
        return -1;
    };

    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> prepare;
        const char* told;   // null: the saves hold the lock, and nothing is told
    };
    std::vector<Case> cases {
        { "a read-only lock file of another user's", [&] (const juce::File& f) { ownedByAnother (f, 0444); }, nullptr },
        { "a file system without locks", [&] (const juce::File&) { PluginSettingsFile::SaveLock::setLockCallForTesting (noLocks); },
          "cannot be locked (No locks available)" },
    };
    // Root reads any file.
    if (::geteuid() != 0)
        cases.push_back ({ "a lock file this user may not read", [&] (const juce::File& f) { ownedByAnother (f, 0200); },
                           "cannot be opened (Permission denied)" });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        KorvoTestHome caseHome;
        const auto settings = PluginGlobals::getSettingsFile();
        ASSERT_TRUE (settings.getParentDirectory().createDirectory());
        c.prepare (PluginSettingsFile::SaveLock::lockFileOf (settings));
        const juce::ScopeGuard flockAgain { [] { PluginSettingsFile::SaveLock::setLockCallForTesting (nullptr); } };

        LoudnessGlobals globals (nullptr);
        globals.openSettings();
        juce::StringArray notices;
        for (const auto* name : { "First", "Second" })
        {
            addPreset (globals, name);
            EXPECT_TRUE (globals.storeAndRefresh()) << globals.getStoreProblem();
            if (const auto notice = PluginGlobals::claimSaveNotice(); notice.isNotEmpty())
                notices.add (notice);
        }

        LoudnessGlobals reader (nullptr);
        reader.openSettings();
        EXPECT_TRUE (presetNames (reader).contains ("First"));
        EXPECT_TRUE (presetNames (reader).contains ("Second"));
        if (c.told == nullptr)
        {
            EXPECT_TRUE (notices.isEmpty()) << notices.joinIntoString ("\n");
            continue;
        }
        ASSERT_EQ (notices.size(), 1) << notices.joinIntoString ("\n");
        EXPECT_TRUE (notices[0].contains (c.told)) << notices[0];
    }
}

namespace
{
    /** Settings with presetCount presets "User 1"... of the user's, "User 37" the default:
        presets whose empty maps every state matches, so the one named like the default applied
        at start is the current one. Long descriptions put the list over the size read in the
        background. */
    void writeManyPresets (int presetCount)
    {
        LoudnessGlobals writer (nullptr);
        writer.openSettings();
        auto list = writer.library.getPresetEntries();
        for (int i = 1; i <= presetCount; ++i)
        {
            auto entry = LoudnessGlobalsFixture::newUserPreset ("User " + juce::String (i));
            entry.getDynamicObject()->setProperty ("description", juce::String::repeatedString ("a", 12000));
            list.add (entry);
        }
        writer.library.setPresets (list);
        writer.setDefaultPreset (LoudnessGlobalsFixture::newUserPreset ("User 37"));
        ASSERT_TRUE (writer.storeAndRefresh());
        ASSERT_GT (writer.settingsFile->getFile().getSize(), (juce::int64) Loudness::BACKGROUND_LIST_BYTES);
    }
} // namespace

// A user's many presets are parsed while the start goes on: what the host and the next save get
// must be what they would get had the start waited for them.
TEST_F (LoudnessGlobalsSettings, ManyPresetsReadWhileTheStartGoesOnGiveWhatTheStartWouldHave)
{
    constexpr int presetCount = 60;
    const auto factoryCount = factoryPresets().size();
    writeManyPresets (presetCount);
    const auto current = factoryCount + 36;

    {
        SCOPED_TRACE ("the host asks at once");
        LoudnessAudioProcessor processor ("KorvoTestbench");
        EXPECT_EQ (processor.getNumPrograms(), factoryCount + presetCount);
        EXPECT_EQ (processor.getProgramName (current), "User 37");
        EXPECT_EQ (processor.getCurrentProgram(), current);
    }
    {
        SCOPED_TRACE ("the lists arrive while the message loop runs");
        LoudnessAudioProcessor processor ("KorvoTestbench");
        auto& applier = processor.getLoudness().getPresetApplier();
        ASSERT_TRUE (korvoWaitFor ([&] { return applier.isCurrentMatch(); }));
        EXPECT_EQ (applier.getCurrentIndex(), current);

        // A state saved now names that program.
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        LoudnessAudioProcessor restored ("KorvoTestbench");
        restored.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (restored.getCurrentProgram(), current);
    }
    {
        // Another instance deletes and adds after this one read the file, maybe before its lists
        // are in: the merge's base is what this one read, so the deleted preset stays deleted.
        SCOPED_TRACE ("a save of another instance right after the start");
        LoudnessAudioProcessor processor ("KorvoTestbench");
        {
            LoudnessGlobals other (nullptr);
            other.openSettings();
            removePreset (other, "User 1");
            addPreset (other, "From the other");
            ASSERT_TRUE (other.storeAndRefresh());
        }
        addPreset (processor.getLoudness(), "From this one");
        ASSERT_TRUE (processor.getLoudness().storeAndRefresh());

        LoudnessGlobals reader (nullptr);
        reader.openSettings();
        const auto names = presetNames (reader);
        EXPECT_FALSE (names.contains ("User 1"));
        EXPECT_TRUE (names.contains ("User 2"));
        EXPECT_TRUE (names.contains ("User 60"));
        EXPECT_TRUE (names.contains ("From the other"));
        EXPECT_TRUE (names.contains ("From this one"));
        EXPECT_EQ (names.size(), factoryCount + presetCount + 1);
    }
}

// The start leaves the stored preset list encoded in the settings, for the lists' thread: once it
// is in, the settings and the lists are what a start that read everything at once has, and a save
// right after the start (before the lists are in) loses nothing.
TEST_F (LoudnessGlobalsSettings, PresetsLeftEncodedByTheStartArriveWholeAndASaveAtOnceLosesNothing)
{
    constexpr int presetCount = 60;
    writeManyPresets (presetCount);

    // What a start that reads everything at once has.
    LoudnessGlobals atOnce (nullptr);
    atOnce.openSettings();
    ASSERT_FALSE (atOnce.settingsFile->hasDeferredValues());
    const auto expectedValues = atOnce.settingsFile->getAllProperties();
    const auto expectedNames = presetNames (atOnce);
    ASSERT_EQ (expectedNames.size(), factoryPresets().size() + presetCount);

    {
        SCOPED_TRACE ("the lists arrive while the message loop runs");
        LoudnessAudioProcessor processor ("KorvoTestbench");
        auto& engine = processor.getLoudness();
        ASSERT_TRUE (engine.settingsFile->hasDeferredValues());
        EXPECT_FALSE (engine.settingsFile->getAllProperties().containsKey ("presets"));

        ASSERT_TRUE (korvoWaitFor ([&] { return ! engine.settingsFile->hasDeferredValues(); }));
        EXPECT_EQ (engine.getSettingsProblem(), juce::String());
        EXPECT_EQ (engine.settingsFile->getAllProperties(), expectedValues);
        EXPECT_EQ (presetNames (engine), expectedNames);
    }

    // As the exit left them (the default applied at start may have been stored in its current form).
    PluginSettingsFile exited (settingsPath());
    ASSERT_EQ (exited.reload(), juce::String());
    const auto valuesBefore = exited.getAllProperties();

    {
        SCOPED_TRACE ("a save at once");
        LoudnessAudioProcessor processor ("KorvoTestbench");
        auto& engine = processor.getLoudness();
        ASSERT_TRUE (engine.settingsFile->hasDeferredValues());
        engine.setExportPattern ("saved at once");
        ASSERT_TRUE (engine.save()) << engine.getSaveProblem();
        EXPECT_FALSE (engine.settingsFile->hasDeferredValues());
        EXPECT_EQ (presetNames (engine), expectedNames);
    }

    // Every value as it was, in its place, but the pattern.
    auto expected = valuesBefore;
    expected.set ("exportPattern", "saved at once");
    PluginSettingsFile written (settingsPath());
    ASSERT_EQ (written.reload(), juce::String());
    EXPECT_EQ (written.getAllProperties().getAllKeys(), expected.getAllKeys());
    EXPECT_EQ (written.getAllProperties(), expected);
}

// A stored preset list that does not read, found only after the start: the library works with
// the factory list, the user is told once, and the file is kept byte for byte (no save, not even
// the exit's, writes over it).
TEST_F (LoudnessGlobalsSettings, APresetListFoundDamagedAfterTheStartIsToldAndTheFileKept)
{
    writeManyPresets (60);
    auto text = settingsPath().loadFileAsString();
    const auto at = text.lastIndexOf ("User 37");   // in the list, after the default
    ASSERT_GT (at, 0);
    text = text.substring (0, at) + "&bogus;" + text.substring (at);
    ASSERT_TRUE (settingsPath().replaceWithText (text, false, false, nullptr));
    const auto bytes = settingsPath().loadFileAsString();
    const auto factoryCount = factoryPresets().size();

    {
        LoudnessAudioProcessor processor ("KorvoTestbench");
        auto& engine = processor.getLoudness();
        ASSERT_TRUE (engine.settingsFile->hasDeferredValues());
        EXPECT_EQ (engine.getSettingsProblem(), juce::String());

        // The host asks before the message loop has run: the factory programs.
        EXPECT_EQ (processor.getNumPrograms(), factoryCount);

        ASSERT_TRUE (korvoWaitFor ([&] { return engine.getSettingsProblem().isNotEmpty(); }));
        const auto problem = engine.getSettingsProblem();
        EXPECT_TRUE (problem.contains ("unknown entity reference")) << problem;
        EXPECT_EQ (engine.claimStartupProblem(), problem);
        EXPECT_EQ (engine.claimStartupProblem(), juce::String());
        EXPECT_EQ (presetNames (engine).size(), factoryCount);

        addPreset (engine, "Not stored");
        EXPECT_FALSE (engine.storeAndRefresh());
        EXPECT_TRUE (engine.getStoreProblem().contains ("unknown entity reference")) << engine.getStoreProblem();
        EXPECT_EQ (settingsPath().loadFileAsString(), bytes);
    }
    EXPECT_EQ (settingsPath().loadFileAsString(), bytes);
}

namespace
{
    /** Holds the parse of lists read in the background until released, or until it goes. */
    struct ListsParseGate
    {
        ListsParseGate()
        {
            LoudnessListsLoad::setParseHookForTesting ([opened = opened] { opened.wait(); });
        }
        ~ListsParseGate()
        {
            release();
            LoudnessListsLoad::setParseHookForTesting ({});
        }
        void release()
        {
            std::call_once (released, [this] { promise.set_value(); });
        }

        std::promise<void> promise;
        std::shared_future<void> opened = promise.get_future().share();
        std::once_flag released;
    };

    /** Counts what a host hears of program changes. */
    struct ProgramChanges : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.programChanged)
                ++count;
        }
        std::atomic<int> count { 0 };
    };

    juce::File presetNamesFile (const juce::File& settings)
    {
        return settings.getSiblingFile (LoudnessGlobals::PRESET_NAMES_FILE_NAME);
    }

    /** A start whose list the gate holds, and what its host hears of program changes. */
    struct HeldStart
    {
        HeldStart()
        {
            processor = std::make_unique<LoudnessAudioProcessor> ("KorvoTestbench");
            processor->addListener (&changes);
        }
        ~HeldStart()
        {
            if (processor != nullptr)
                processor->removeListener (&changes);
        }

        std::unique_ptr<LoudnessAudioProcessor> processor;   // goes last, once the gate let its list go
        ListsParseGate gate;
        ProgramChanges changes;
    };

    /** What ask gives while the gate holds the list: it must not wait for the list. A call that
        waits fails the test (after a generous time), and the gate is released for it to end. */
    template <typename Ask>
    auto askWhileHeld (ListsParseGate& gate, Ask ask)
    {
        auto answer = std::async (std::launch::async, ask);
        const auto answered = answer.wait_for (std::chrono::seconds (10 * korvoTestTimeScale())) == std::future_status::ready;
        EXPECT_TRUE (answered) << "it waited for the list";
        if (! answered)
            gate.release();
        return answer.get();
    }
} // namespace

// A host asks for its programs as soon as it has made the processor. With the names a start
// before kept, it has them while the list is still being read, and the current program too when
// that start matched the same settings (else it hears of it once the list is in); a state
// restored meanwhile keeps the program it names.
TEST_F (LoudnessGlobalsSettings, AHostGetsItsProgramsFromTheKeptNamesWhileTheListIsRead)
{
    constexpr int presetCount = 60;
    const auto factoryCount = factoryPresets().size();
    writeManyPresets (presetCount);
    const auto current = factoryCount + 36;   // "User 37", the default
    const auto stated = factoryCount + 4;     // "User 5"

    juce::StringArray expected;
    juce::MemoryBlock state;
    {
        SCOPED_TRACE ("a start keeps the names");
        LoudnessAudioProcessor processor ("KorvoTestbench");
        ASSERT_TRUE (korvoWaitFor ([&] { return processor.getLoudness().getPresetApplier().isCurrentMatch(); }));
        for (int i = 0; i < processor.getNumPrograms(); ++i)
            expected.add (processor.getProgramName (i));

        // A state that names another program (a load would store the entry in its current
        // form, and the list the names were kept for would be another).
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        ASSERT_EQ (xml->getIntAttribute ("currentProgram"), current);
        xml->setAttribute ("currentProgram", stated);
        juce::AudioProcessor::copyXmlToBinary (*xml, state);
    }
    ASSERT_EQ (expected.size(), factoryCount + presetCount);
    ASSERT_EQ (expected[current], "User 37");
    // The file as a user's editor may leave it: another form of the same names is kept as it is.
    const auto file = presetNamesFile (settingsPath());
    juce::var kept;
    ASSERT_EQ (PluginUntrustedInput::parseJson (file.loadFileAsString(), PluginUntrustedInput::JSON_VALUE, kept), juce::String());
    ASSERT_EQ (kept["names"].getArray()->size(), expected.size());
    ASSERT_EQ (kept["match"]["index"], juce::var (current));
    const auto oneLine = juce::JSON::toString (kept, true);
    ASSERT_TRUE (file.replaceWithText (oneLine, false, false, nullptr));

    {
        SCOPED_TRACE ("the host asks at once");
        HeldStart start;
        auto& [processor, gate, changes] = start;
        const auto& library = processor->getLoudness().library;

        const auto [count, names, program] = askWhileHeld (gate, [&]
        {
            juce::StringArray given;
            for (int i = -1; i <= expected.size(); ++i)
                given.add (processor->getProgramName (i));
            return std::make_tuple (processor->getNumPrograms(), given, processor->getCurrentProgram());
        });
        EXPECT_EQ (count, expected.size());
        EXPECT_EQ (program, current);
        auto withOutside = expected;
        withOutside.insert (0, {});
        withOutside.add ({});
        EXPECT_EQ (names, withOutside);
        EXPECT_FALSE (library.listsReady());

        gate.release();
        ASSERT_TRUE (korvoWaitFor ([&] { return changes.count.load() > 0; }));
        EXPECT_EQ (processor->getCurrentProgram(), current);
        EXPECT_EQ (processor->getNumPrograms(), expected.size());
    }
    EXPECT_EQ (file.loadFileAsString(), oneLine);

    {
        // A match kept for other settings is not taken: the host hears of the program later.
        SCOPED_TRACE ("a match of other settings");
        auto* other = new juce::DynamicObject();
        other->setProperty ("input", "0123456789abcdef");
        other->setProperty ("index", stated);
        kept.getDynamicObject()->setProperty ("match", juce::var (other));
        ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (kept, true), false, false, nullptr));

        HeldStart start;
        auto& [processor, gate, changes] = start;
        EXPECT_NE (askWhileHeld (gate, [&] { return processor->getCurrentProgram(); }), stated);
        gate.release();
        ASSERT_TRUE (korvoWaitFor ([&] { return changes.count.load() > 0; }));
        EXPECT_EQ (processor->getCurrentProgram(), current);
    }

    {
        SCOPED_TRACE ("a state restored while the list is read");
        HeldStart start;
        auto& [processor, gate, changes] = start;
        EXPECT_EQ (askWhileHeld (gate, [&]
        {
            processor->setStateInformation (state.getData(), (int) state.getSize());
            return processor->getCurrentProgram();
        }), stated);
        EXPECT_FALSE (processor->getLoudness().library.listsReady());

        // The start's match of the default, which waited for the list, does not land over it.
        gate.release();
        ASSERT_TRUE (korvoWaitFor ([&] { return changes.count.load() > 0; }));
        EXPECT_EQ (processor->getCurrentProgram(), stated);
    }

    {
        // Another instance stores a list of its own: its save keeps the names of what it wrote.
        LoudnessGlobals other (nullptr);
        other.openSettings();
        addPreset (other, "Added");
        ASSERT_TRUE (other.storeAndRefresh());
    }
    {
        SCOPED_TRACE ("after a save of the list");
        HeldStart start;
        auto& [processor, gate, changes] = start;
        EXPECT_EQ (askWhileHeld (gate, [&] { return std::make_pair (processor->getNumPrograms(), processor->getProgramName (expected.size())); }),
                   std::make_pair (expected.size() + 1, juce::String ("Added")));
        EXPECT_FALSE (processor->getLoudness().library.listsReady());
    }
}

// A names file that is not of the stored list as it is now is passed over: the host waits for
// the list and gets its programs; the file is then made again, and what is not a file is left.
TEST_F (LoudnessGlobalsSettings, NamesNotKeptForTheStoredListArePassedOver)
{
    constexpr int presetCount = 60;
    const auto factoryCount = factoryPresets().size();
    writeManyPresets (presetCount);
    const auto file = presetNamesFile (settingsPath());
    {
        LoudnessAudioProcessor first ("KorvoTestbench");
        ASSERT_TRUE (korvoWaitFor ([&] { return first.getLoudness().library.listsReady(); }));
    }
    juce::var kept;
    ASSERT_EQ (PluginUntrustedInput::parseJson (file.loadFileAsString(), PluginUntrustedInput::JSON_VALUE, kept), juce::String());
    const auto digest = kept["digest"].toString();
    ASSERT_EQ (digest.length(), 16);

    // Each lies about the count, had it been taken.
    const auto namesText = [&] (const juce::String& digestText, const juce::String& names)
    { return "{\"digest\": \"" + digestText + "\", \"names\": [" + names + "]}"; };
    struct Case
    {
        const char* what;
        std::function<void()> make;
        bool rewritten;
    };
    const std::vector<Case> cases {
        { "another digest", [&] { file.replaceWithText (namesText ("0123456789abcdef", "\"A\", \"B\""), false, false, nullptr); }, true },
        { "a name that is not text", [&] { file.replaceWithText (namesText (digest, "\"A\", 2"), false, false, nullptr); }, true },
        { "no JSON", [&] { file.replaceWithText ("{\"digest\": \"" + digest + "\", \"names\": [\"A\"", false, false, nullptr); }, true },
        { "no digest", [&] { file.replaceWithText ("{\"names\": [\"A\"]}", false, false, nullptr); }, true },
        { "a folder", [&] { file.deleteFile(); file.createDirectory(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.make();
        std::unique_ptr<LoudnessAudioProcessor> processor;
        ListsParseGate gate;
        processor = std::make_unique<LoudnessAudioProcessor> ("KorvoTestbench");

        // Asked while the list is held: a file taken would answer at once, with its count.
        auto releaser = std::async (std::launch::async, [&gate]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            gate.release();
        });
        EXPECT_EQ (processor->getNumPrograms(), factoryCount + presetCount);
        EXPECT_EQ (processor->getProgramName (factoryCount), "User 1");
        releaser.get();
        processor.reset();

        if (c.rewritten)
        {
            juce::var made;
            ASSERT_EQ (PluginUntrustedInput::parseJson (file.loadFileAsString(), PluginUntrustedInput::JSON_VALUE, made), juce::String());
            EXPECT_EQ (made["digest"].toString(), digest);
            EXPECT_EQ (made["names"].getArray()->size(), factoryCount + presetCount);
        }
        else
        {
            EXPECT_TRUE (file.isDirectory());
            file.deleteRecursively();
        }
    }
}

// With the names a start before kept, a start parses the list only when something wants it: one
// that needs nothing of it (a host asking for its programs, a run that saves a state and quits)
// parses nothing and decodes nothing, also when it goes; a reader that waits has it parsed at
// once; and without any reader it comes in by itself a while after the start.
TEST_F (LoudnessGlobalsSettings, AStartThatFindsAllItNeedsInTheKeptNamesParsesNoList)
{
    constexpr int presetCount = 60;
    const auto factoryCount = factoryPresets().size();
    writeManyPresets (presetCount);
    {
        LoudnessAudioProcessor first ("KorvoTestbench");
        ASSERT_TRUE (korvoWaitFor ([&] { return first.getLoudness().getPresetApplier().isCurrentMatch(); }));
    }
    const auto file = presetNamesFile (settingsPath());
    ASSERT_TRUE (korvoWaitFor ([&] { return file.loadFileAsString().contains ("\"match\""); }));
    const auto settingsBytes = settingsPath().loadFileAsString();

    std::atomic<int> parses { 0 };
    LoudnessListsLoad::setParseHookForTesting ([&parses] { ++parses; });
    const juce::ScopeGuard restore { []
    {
        LoudnessListsLoad::setParseHookForTesting ({});
        LoudnessListsLoad::setParseDelayForTesting (std::chrono::milliseconds (1500));
    } };
    // Long enough that only a reader starts the parse.
    LoudnessListsLoad::setParseDelayForTesting (std::chrono::hours (1));

    {
        SCOPED_TRACE ("a start that needs none of it");
        LoudnessAudioProcessor processor ("KorvoTestbench");
        auto& engine = processor.getLoudness();
        EXPECT_EQ (processor.getNumPrograms(), factoryCount + presetCount);
        EXPECT_EQ (processor.getProgramName (factoryCount + 36), "User 37");
        EXPECT_EQ (processor.getCurrentProgram(), factoryCount + 36);
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        // Nothing changed: nothing to write, and the stored list stays encoded.
        EXPECT_TRUE (engine.save()) << engine.getSaveProblem();
        EXPECT_TRUE (engine.settingsFile->hasDeferredValues());
        EXPECT_FALSE (engine.library.listsReady());
    }
    EXPECT_EQ (parses.load(), 0);
    EXPECT_EQ (settingsPath().loadFileAsString(), settingsBytes);

    {
        SCOPED_TRACE ("a reader that waits");
        LoudnessAudioProcessor processor ("KorvoTestbench");
        EXPECT_EQ (presetNames (processor.getLoudness()).size(), factoryCount + presetCount);
        EXPECT_EQ (parses.load(), 1);
    }
    {
        SCOPED_TRACE ("a host whose settings no kept match is of");
        juce::var kept;
        ASSERT_EQ (PluginUntrustedInput::parseJson (file.loadFileAsString(), PluginUntrustedInput::JSON_VALUE, kept), juce::String());
        auto* other = new juce::DynamicObject();
        other->setProperty ("input", "0123456789abcdef");
        other->setProperty ("index", 3);
        kept.getDynamicObject()->setProperty ("match", juce::var (other));
        ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (kept, true), false, false, nullptr));

        LoudnessAudioProcessor processor ("KorvoTestbench");
        processor.getCurrentProgram();
        ASSERT_TRUE (korvoWaitFor ([&] { return processor.getLoudness().library.listsReady(); }));
        EXPECT_EQ (parses.load(), 2);
        EXPECT_EQ (processor.getCurrentProgram(), factoryCount + 36);
    }

    {
        // Made and gone unseen, as a run that saves a state file makes it: nothing wanted.
        SCOPED_TRACE ("an editor off screen, then on screen");
        LoudnessAudioProcessor processor ("KorvoTestbench");
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (editor, nullptr);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        EXPECT_EQ (parses.load(), 2);

        // Its preset and colour scheme choices want the lists once they are on screen.
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_TRUE (korvoWaitFor ([&] { return processor.getLoudness().library.listsReady(); }));
        EXPECT_EQ (parses.load(), 3);
        editor.reset();
    }

    LoudnessListsLoad::setParseDelayForTesting (std::chrono::milliseconds (50));
    {
        SCOPED_TRACE ("no reader at all");
        LoudnessAudioProcessor processor ("KorvoTestbench");
        ASSERT_TRUE (korvoWaitFor ([&] { return processor.getLoudness().library.listsReady(); }));
        EXPECT_EQ (parses.load(), 4);
    }
}

// A default stored by hand as something other than an entry (a list above all, which JUCE's
// values also count as an object) is no parameter set: a new instance starts from the
// parameters' defaults, "Full Reset" resets to them, and the file stays as it is.
TEST_F (LoudnessGlobalsSettings, AStoredDefaultThatIsNoEntryAppliesNothingAndStaysStored)
{
    {
        // Every key stored, so that an instance that changes nothing writes nothing.
        LoudnessGlobals writer (nullptr);
        writer.openSettings();
        ASSERT_TRUE (writer.storeAndRefresh());
    }
    const auto defaultBeta = pluginParamFloatInfo (PLUGIN_PARAM_FLOAT_KAISER_BETA).defaultValue;

    for (const auto* stored : { "[]", "[1, 2]", R"([{"name": "x", "parametersFloat": {"kaiserBeta": 7.5}}])", R"("x")", "5", "true" })
    {
        SCOPED_TRACE (stored);
        {
            PluginSettingsFile writer (settingsPath());
            ASSERT_EQ (writer.reload(), juce::String());
            writer.setValue ("defaultPreset", stored);
            ASSERT_TRUE (writer.save());
        }
        const auto bytes = settingsPath().loadFileAsString();

        {
            LoudnessAudioProcessor processor ("KorvoTestbench");
            EXPECT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), defaultBeta);
            processor.getParams().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 9.0f, 0);
            ASSERT_EQ (processor.getProgramName (0), LoudnessPresetEntry::FULL_RESET_NAME);
            processor.setCurrentProgram (0);
            EXPECT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), defaultBeta);
        }
        EXPECT_EQ (settingsPath().loadFileAsString(), bytes);
    }
}

namespace
{
    /** Opens a FIFO for writing and closes it again, over and over, once the time given has
        passed, until finish: each time, a reader that waits in the FIFO's opening or reading
        sees its end. So a test whose code waits on the FIFO ends (and fails) rather than hangs. */
    class FifoRelease
    {
    public:
        FifoRelease (const juce::File& fifo, std::chrono::milliseconds after)
            : releases (std::async (std::launch::async, [this, path = fifo.getFullPathName().toStdString(), after]
              {
                  const auto deadline = std::chrono::steady_clock::now() + after;
                  auto any = false;
                  while (! finished.load())
                  {
                      if (std::chrono::steady_clock::now() > deadline)
                          if (const auto fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                          {
                              ::close (fd);
                              any = true;
                          }
                      std::this_thread::sleep_for (std::chrono::milliseconds (10));
                  }
                  return any;
              }))
        {
        }

        ~FifoRelease() { finish(); }

        /** Whether a reader had to be released. */
        bool finish()
        {
            finished.store (true);
            if (releases.valid())
                released = releases.get();
            return released;
        }

    private:
        std::atomic<bool> finished { false };
        bool released = false;
        std::future<bool> releases;
    };
} // namespace

// Only a regular file is read for the names: a FIFO in its place, which nothing writes into,
// holds neither a host's call for its programs nor the instance's end, and is left as it is.
TEST_F (LoudnessGlobalsSettings, ANamesFileThatIsAFifoIsPassedOverWithoutWaiting)
{
    constexpr int presetCount = 60;
    const auto factoryCount = factoryPresets().size();
    writeManyPresets (presetCount);
    const auto file = presetNamesFile (settingsPath());
    file.deleteFile();
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);

    FifoRelease release (file, std::chrono::seconds (20 * korvoTestTimeScale()));
    {
        LoudnessAudioProcessor processor ("KorvoTestbench");
        EXPECT_EQ (processor.getNumPrograms(), factoryCount + presetCount);
        EXPECT_EQ (processor.getProgramName (factoryCount + 36), "User 37");
        EXPECT_EQ (processor.getCurrentProgram(), factoryCount + 36);
    }
    EXPECT_FALSE (release.finish()) << "it waited for the FIFO";

    struct stat status {};
    ASSERT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_TRUE (S_ISFIFO (status.st_mode));
}

// The names file is written again with the settings file's permissions, not with those of the
// file it replaces: one this program cannot read would never serve. (Made stale as well, as a
// program run by root reads it all the same.)
TEST_F (LoudnessGlobalsSettings, ANamesFileIsWrittenWithTheSettingsFilesPermissions)
{
    writeManyPresets (60);
    {
        // A start that applied the default (stored in its current form at its exit) and kept the names.
        LoudnessAudioProcessor first ("KorvoTestbench");
        ASSERT_TRUE (korvoWaitFor ([&] { return first.getLoudness().library.listsReady(); }));
    }
    const auto file = presetNamesFile (settingsPath());
    ASSERT_TRUE (file.replaceWithText ("{}"));
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);
    ASSERT_EQ (::chmod (settingsPath().getFullPathName().toRawUTF8(), 0640), 0);

    const auto modeOf = [] (const juce::File& f)
    {
        struct stat status {};
        return ::stat (f.getFullPathName().toRawUTF8(), &status) == 0 ? (int) (status.st_mode & 07777) : -1;
    };
    {
        LoudnessAudioProcessor processor ("KorvoTestbench");
        ASSERT_TRUE (korvoWaitFor ([&] { return file.loadFileAsString().contains ("\"names\""); }));
    }
    EXPECT_EQ (modeOf (file), 0640);
    EXPECT_EQ (modeOf (settingsPath()), 0640);
}

// A kept match stands for the start's match only until the list is in: the match then runs
// against the list, and the host hears of a program that differs. A kept index outside the list
// is never given, not even to a state saved before the list is in.
TEST_F (LoudnessGlobalsSettings, AKeptMatchIsCheckedAgainstTheListAndItsIndexAgainstItsSize)
{
    constexpr int presetCount = 60;
    const auto factoryCount = factoryPresets().size();
    writeManyPresets (presetCount);
    const auto current = factoryCount + 36;   // "User 37", the default
    const auto file = presetNamesFile (settingsPath());
    {
        LoudnessAudioProcessor first ("KorvoTestbench");
        ASSERT_TRUE (korvoWaitFor ([&] { return first.getLoudness().getPresetApplier().isCurrentMatch(); }));
    }
    ASSERT_TRUE (korvoWaitFor ([&] { return file.loadFileAsString().contains ("\"match\""); }));
    juce::var kept;
    ASSERT_EQ (PluginUntrustedInput::parseJson (file.loadFileAsString(), PluginUntrustedInput::JSON_VALUE, kept), juce::String());
    ASSERT_EQ (kept["match"]["index"], juce::var (current));
    const auto keepIndex = [&] (int index)
    {
        kept["match"].getDynamicObject()->setProperty ("index", index);
        return file.replaceWithText (juce::JSON::toString (kept, true), false, false, nullptr);
    };

    {
        SCOPED_TRACE ("a kept match the list contradicts");
        const auto other = factoryCount + 4;
        ASSERT_TRUE (keepIndex (other));
        HeldStart start;
        auto& [processor, gate, changes] = start;
        EXPECT_EQ (askWhileHeld (gate, [&] { return processor->getCurrentProgram(); }), other);
        gate.release();
        ASSERT_TRUE (korvoWaitFor ([&] { return changes.count.load() > 0; }));
        EXPECT_EQ (processor->getCurrentProgram(), current);
    }

    for (const auto index : { 9999, std::numeric_limits<int>::max(), -2 })
    {
        SCOPED_TRACE (index);
        ASSERT_TRUE (keepIndex (index));
        LoudnessAudioProcessor processor ("KorvoTestbench");
        const auto program = processor.getCurrentProgram();
        EXPECT_TRUE (program == 0 || program == current) << program;

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getIntAttribute ("currentProgram", -1), current);
    }
}

namespace
{
    /** The bytes of the process's heap in use: every arena's blocks and the large blocks mapped
        on their own (under a sanitizer, its allocator's count). */
    int64_t heapInUse()
    {
       #if KORVO_SANITIZER_BUILD
        return (int64_t) __sanitizer_get_current_allocated_bytes();
       #else
        const auto info = mallinfo2();
        return (int64_t) (info.uordblks + info.hblkhd);
       #endif
    }

    /** What the object that make gives holds once settle has returned: the heap in use with it,
        less the heap in use once it is gone. */
    template <typename Make, typename Settle>
    int64_t heldBy (Make make, Settle settle)
    {
        auto object = make();
        settle (*object);
        const auto with = heapInUse();
        object.reset();
        return with - heapInUse();
    }

    /** Settings with count presets of the user's holding every parameter, as the preset
        manager's Save writes them, and no default. */
    void writePresetsOfEveryParameter (int count)
    {
        LoudnessGlobals writer (nullptr);
        writer.openSettings();
        auto list = writer.library.getPresetEntries();
        for (int i = 0; i < count; ++i)
        {
            auto* floats = new juce::DynamicObject();
            for (uint32_t p = 0; p < (uint32_t) PLUGIN_PARAM_FLOAT_COUNT; ++p)
                floats->setProperty (pluginParamFloatInfo (p).id, pluginParamFloatInfo (p).defaultValue + 0.001 * i);
            auto* ints = new juce::DynamicObject();
            for (uint32_t p = 0; p < (uint32_t) PLUGIN_PARAM_INT_COUNT; ++p)
                ints->setProperty (pluginParamIntInfo (p).id, pluginParamIntInfo (p).defaultValue);
            auto* bools = new juce::DynamicObject();
            for (uint32_t p = 0; p < (uint32_t) PLUGIN_PARAM_BOOL_COUNT; ++p)
                bools->setProperty (pluginParamBoolInfo (p).id, (p + (uint32_t) i) % 2 == 0);
            auto entry = LoudnessGlobalsFixture::newUserPreset ("User preset " + juce::String (i + 1));
            entry.getDynamicObject()->setProperty ("parametersFloat", juce::var (floats));
            entry.getDynamicObject()->setProperty ("parametersInt", juce::var (ints));
            entry.getDynamicObject()->setProperty ("parametersBool", juce::var (bools));
            list.add (entry);
        }
        writer.library.setPresets (list);
        ASSERT_TRUE (writer.storeAndRefresh()) << writer.getStoreProblem();
    }
} // namespace

// Once a start with a user's 1,000 presets (a settings file of some 20 MB) has settled, the
// instance holds what one that read the file at once holds (the settings' values, the lists) and
// what its matching needs, but not the file's bytes besides: twenty instances in a host would
// hold them twenty times.
TEST_F (LoudnessGlobalsSettings, AnInstanceLetsGoOfTheSettingsFilesBytesOnceItsStartHasSettled)
{
    const auto startProcessor = [] { return std::make_unique<LoudnessAudioProcessor> ("KorvoTestbench"); };
    const auto settleStart = [] (LoudnessAudioProcessor& processor)
    {
        auto& engine = processor.getLoudness();
        processor.getCurrentProgram();
        EXPECT_FALSE (engine.library.getPresetEntries().isEmpty());
        processor.getCurrentProgram();
        // The timer puts the lists' texts into the settings once they are in.
        EXPECT_TRUE (korvoWaitFor ([&] { return ! engine.settingsFile->hasDeferredValues(); }));
        // The names and the match are kept by now; a while more for any thread still at work.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    };

    // What the engine itself holds, with no presets of the user's.
    const auto engineHolds = heldBy (startProcessor, [&] (LoudnessAudioProcessor& processor) { settleStart (processor); });

    writePresetsOfEveryParameter (1000);
    const auto fileBytes = settingsPath().getSize();
    ASSERT_GT (fileBytes, (juce::int64) 15 << 20);
    {
        // A first start: it keeps the names (as every start after the first finds them).
        LoudnessAudioProcessor first ("KorvoTestbench");
        settleStart (first);
    }

    const auto readAtOnceHolds = heldBy ([] {
        auto globals = std::make_unique<LoudnessGlobals> (nullptr);
        globals->openSettings();
        return globals;
    }, [] (LoudnessGlobals& globals) { EXPECT_FALSE (globals.settingsFile->hasDeferredValues()); });
    const auto startHolds = heldBy (startProcessor, settleStart);

    EXPECT_LT (startHolds - engineHolds, readAtOnceHolds + fileBytes / 4)
        << "a start holds " << startHolds << " bytes, of which the engine " << engineHolds
        << "; an instance that read the settings at once " << readAtOnceHolds << "; the file has " << fileBytes;
}
