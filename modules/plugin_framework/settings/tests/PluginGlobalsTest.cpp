#include "settings/PluginGlobals.h"
#include "settings/PluginUiScale.h"

#include "KorvoTestHome.h"

#include <gtest/gtest.h>

namespace
{
    struct CountingGlobals : PluginGlobals
    {
        void loadSettings (juce::PropertiesFile* settings) override { ++loads; lastSettings = settings; }
        void saveSettings (juce::PropertiesFile* settings) override { settings->setValue ("own", ++saves); }

        int loads = 0, saves = 0;
        juce::PropertiesFile* lastSettings = nullptr;
    };
} // namespace

TEST (PluginGlobals, SettingsLiveInTheUserConfigFolder)
{
    KorvoTestHome home;
    CountingGlobals globals;
    globals.openSettings();

    ASSERT_NE (globals.settingsFile, nullptr);
    EXPECT_EQ (globals.loads, 1);
    EXPECT_EQ (globals.lastSettings, globals.settingsFile);
    EXPECT_EQ (globals.settingsFile->getFile(),
               home.getFolder().getChildFile (".config/Korvo Testbench/Korvo Testbench.global.settings"));
    EXPECT_FALSE (globals.settingsFile->getFile().exists());   // opening writes nothing
}

TEST (PluginGlobals, SaveWritesTheScaleAndReopeningReadsIt)
{
    KorvoTestHome home;

    {
        CountingGlobals globals;
        globals.openSettings();
        PluginUiScale::setScaleText ("120%");
        EXPECT_TRUE (globals.save());
        EXPECT_EQ (globals.saves, 1);
    }

    PluginUiScale::setScaleText ("100%");
    CountingGlobals reopened;
    reopened.openSettings();
    EXPECT_EQ (PluginUiScale::getScaleText(), juce::String ("120%"));
    EXPECT_EQ (reopened.settingsFile->getValue ("own"), juce::String ("1"));
    PluginUiScale::setScaleText ("100%");
}

TEST (PluginGlobals, SaveWithoutOpenSettingsFails)
{
    CountingGlobals globals;
    EXPECT_FALSE (globals.save());
    globals.reload();
    EXPECT_EQ (globals.loads, 0);
    EXPECT_EQ (globals.saves, 0);
}
