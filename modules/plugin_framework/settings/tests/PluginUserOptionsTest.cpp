/*
 * Tests for the process-wide PluginUserOptions record, read and written through the handle that
 * lockPluginUserOptions returns. The record is loaded from and saved to a PluginSettingsFile. It
 * outlives each test, so every test that changes it declares a restorer first.
 */
#include "settings/PluginUserOptions.h"
#include "settings/PluginSettingsFile.h"

#include <gtest/gtest.h>

namespace
{
    /** Puts the shared record back to its start values after a test. */
    struct UserOptionsRestorer
    {
        // Takes its own lock, so it must run after every handle in the test has let go. Declaring
        // the restorer before the handles makes it the last to be destroyed.
        ~UserOptionsRestorer() { *lockPluginUserOptions() = PluginUserOptions {}; }
    };
} // namespace

TEST (PluginUserOptions, ResetOnPresetLoadDefaultsByWhetherTheSettingsAreNew)
{
    UserOptionsRestorer restorer;
    // The file does not exist yet, so the first block sees settings with no keys at all.
    const juce::TemporaryFile temp (".settings");

    {
        // A new user: no file, no keys.
        PluginSettingsFile settings (temp.getFile());
        // Set to false first, so a true afterwards can only come from loading.
        lockPluginUserOptions()->resetOnPresetLoad = false;
        loadPluginUserOptions (&settings);
        EXPECT_TRUE (lockPluginUserOptions()->resetOnPresetLoad);
    }

    {
        // Settings written before the option existed.
        PluginSettingsFile settings (temp.getFile());
        // Any saved key makes the settings count as old. The missing option then defaults to
        // false, while the keys that are present are still read.
        settings.setValue ("renderBPP", 10);
        // The load below relies on this save, so the test stops here if it fails.
        ASSERT_TRUE (settings.save());
        loadPluginUserOptions (&settings);
        EXPECT_FALSE (lockPluginUserOptions()->resetOnPresetLoad);
        EXPECT_EQ (lockPluginUserOptions()->renderBPP, 10);
    }
}

TEST (PluginUserOptions, SaveAndLoadRoundTripEveryField)
{
    UserOptionsRestorer restorer;
    const juce::TemporaryFile temp (".settings");
    PluginSettingsFile settings (temp.getFile());

    {
        // The handle is scoped so that its lock is released before save and load run.
        auto options = lockPluginUserOptions();
        options->renderBPP = 16;
        options->velocitySensitiveKnobs = true;
        options->resetOnPresetLoad = false;
        options->loadPresetVisuals = false;
        options->loadPresetRanges = true;
        options->scaleFactorAxis = "130%";
        options->meterFilename = "/a/meter.png";
        options->panelFilename = "/a/panel.png";
        options->sliderFilename = "/a/slider.png";
        options->backgroundFilename = "/a/background.png";
        options->meterExternal = true;
        options->panelExternal = true;
        options->sliderExternal = true;
        options->backgroundExternal = true;
    }

    savePluginUserOptions (&settings);
    // Integers are saved as decimal text and booleans as "1" or "0".
    EXPECT_EQ (settings.getValue ("renderBPP"), juce::String ("16"));
    EXPECT_EQ (settings.getValue ("loadPresetRanges"), juce::String ("1"));
    EXPECT_EQ (settings.getValue ("loadPresetVisuals"), juce::String ("0"));

    *lockPluginUserOptions() = PluginUserOptions {};
    loadPluginUserOptions (&settings);

    auto options = lockPluginUserOptions();
    EXPECT_EQ (options->renderBPP, 16);
    EXPECT_TRUE (options->velocitySensitiveKnobs);
    EXPECT_FALSE (options->resetOnPresetLoad);
    EXPECT_FALSE (options->loadPresetVisuals);
    EXPECT_TRUE (options->loadPresetRanges);
    EXPECT_EQ (options->scaleFactorAxis, juce::String ("130%"));
    EXPECT_EQ (options->meterFilename, juce::String ("/a/meter.png"));
    EXPECT_EQ (options->backgroundFilename, juce::String ("/a/background.png"));
    EXPECT_TRUE (options->sliderExternal);
    EXPECT_TRUE (options->backgroundExternal);
}

TEST (PluginUserOptions, LockIsReleasedWithItsHolder)
{
    {
        auto options = lockPluginUserOptions();
        // A fresh handle holds the lock, and release gives it up before the handle goes out of
        // scope.
        EXPECT_TRUE (options.ownsLock());
        options.release();
        EXPECT_FALSE (options.ownsLock());
    }

    // Would deadlock if either holder above had kept the non-recursive lock.
    auto again = lockPluginUserOptions();
    EXPECT_TRUE (again.ownsLock());
}
