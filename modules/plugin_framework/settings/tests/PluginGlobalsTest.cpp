/*
 * Tests PluginGlobals' settings file under a test home folder. The cases cover where the file
 * lives, that opening writes nothing, and that the UI scale and a subclass's own key survive a
 * save and reopen. They also cover how unreadable files, things at the path that are not regular
 * files, reloads and leftover temporary files are handled. CountingGlobals counts its load and
 * save hooks and writes its save count under "own", so each test can see whether the hooks ran and
 * whether a save reached the disk. The UI scale is process-wide, so tests that change it put it
 * back to "100%".
 */
#include "settings/PluginGlobals.h"
#include "settings/PluginUiScale.h"

#include "KorvoSpecialFiles.h"
#include "KorvoTestHome.h"
#include "KorvoTestTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    struct CountingGlobals : PluginGlobals
    {
        void loadSettings (PluginSettingsFile* settings) override { ++loads; lastSettings = settings; }
        // Each save stores the incremented count, so a saved "own" of "1" means exactly one save
        // reached the file.
        void saveSettings (PluginSettingsFile* settings) override { settings->setValue ("own", ++saves); }

        int loads = 0, saves = 0;
        PluginSettingsFile* lastSettings = nullptr;
    };
} // namespace

TEST (PluginGlobals, SettingsLiveInTheUserConfigFolder)
{
    KorvoTestHome home;
    CountingGlobals globals;
    globals.openSettings();

    // openSettings creates the settings object and calls loadSettings once with that same object.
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
        // The scale is set back to "100%" before reopening, so a reopened value of "120%" can only
        // have come from the file.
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
    // Without openSettings there is no settings object: save fails and reload calls neither hook.
    EXPECT_FALSE (globals.save());
    globals.reload();
    EXPECT_EQ (globals.loads, 0);
    EXPECT_EQ (globals.saves, 0);
}

TEST (PluginGlobals, AnUnreadableFileIsLeftAloneAndTheSettingsLiveInMemory)
{
    // Nests 30000 VALUE elements, far deeper than the limit its reason names.
    std::string deep = "<PROPERTIES>";
    for (int i = 0; i < 30000; ++i) deep += "<VALUE>";
    for (int i = 0; i < 30000; ++i) deep += "</VALUE>";
    deep += "</PROPERTIES>";

    // Each content is refused by the reader for the reason it names; the reported problem must
    // contain that reason and the file's path.
    const struct { std::string content; const char* reason; } cases[] = {
        { "<PROPERTIES><?x?>b</PROPERTIES>", "processing instruction" },
        { "<!DOCTYPE a [<!ENTITY e \"&e;&e;\">]><PROPERTIES>&e;</PROPERTIES>", "document type" },
        { deep, "deeper than 32" },
        { "<PROPERTIES><VALUE name=\"scaleFactor\" val=\"\xff\"/></PROPERTIES>", "not UTF-8" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        KorvoTestHome home;
        const auto file = PluginGlobals::getSettingsFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (c.content.data(), c.content.size()));
        const auto modified = file.getLastModificationTime();

        {
            CountingGlobals globals;
            globals.openSettings();
            ASSERT_NE (globals.settingsFile, nullptr);
            // Even when the file is refused, a settings object exists and loadSettings runs once
            // with the defaults, so the settings live in memory.
            EXPECT_EQ (globals.loads, 1);   // the defaults load
            EXPECT_TRUE (globals.getSettingsProblem().contains (c.reason)) << globals.getSettingsProblem();
            EXPECT_TRUE (globals.getSettingsProblem().contains (file.getFullPathName()));
            globals.settingsFile->setValue ("own", 5);
            // save and saveOnClose both refuse, even with a changed value to write, so the refused
            // file is never overwritten.
            EXPECT_FALSE (globals.save());
            EXPECT_FALSE (globals.saveOnClose());
        }

        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        // Unchanged bytes and an unchanged modification time show that nothing wrote to the file.
        EXPECT_EQ (after, juce::MemoryBlock (c.content.data(), c.content.size()));
        EXPECT_EQ (file.getLastModificationTime(), modified);
    }
}

// What stands at the settings path and is no regular file is told as a file that does not read,
// and left as it is; a FIFO, on which a read would wait for a writer, does not hold up the start.
TEST (PluginGlobals, WhatIsNoRegularFileAtTheSettingsPathIsToldAndLeftAsItIs)
{
    // Each row makes something that is not a regular file at the settings path, with the reason it
    // must be reported under and the file type it must still have afterwards. The link to
    // /dev/null is reported as a device and must remain a link.
    const struct { const char* reason; std::function<bool (const juce::File&)> make; mode_t type; } cases[] = {
        { "it is a FIFO, not a regular file", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; }, S_IFIFO },
        { "it is a folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); }, S_IFDIR },
        { "it is a device, not a regular file", [] (const juce::File& f) { return juce::File ("/dev/null").createSymbolicLink (f, true); }, S_IFLNK },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        KorvoTestHome home;
        const auto file = PluginGlobals::getSettingsFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (c.make (file));

        CountingGlobals globals;
        // Opening runs on another thread, so a read blocked on the FIFO shows up as a timeout
        // instead of hanging the test; the wait is stretched by the test time scale.
        auto opening = std::async (std::launch::async, [&globals] { globals.openSettings(); });
        if (opening.wait_for (std::chrono::seconds (10 * korvoTestTimeScale())) != std::future_status::ready)
        {
            ADD_FAILURE() << "the start waits for a writer of the FIFO";
            // Writers that come and go let the read end.
            while (opening.wait_for (std::chrono::milliseconds (50)) != std::future_status::ready)
                if (const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                    ::close (fd);
            continue;   // a save would wait on it too
        }

        // The problem names the quoted full path, then "cannot be read (", the reason and ")".
        EXPECT_TRUE (globals.getSettingsProblem().contains (file.getFullPathName().quoted() + " cannot be read (" + c.reason + ")"))
            << globals.getSettingsProblem();
        // The scale change gives the save something to write, so the test reaches the refusal
        // rather than a save with nothing to do.
        PluginUiScale::setScaleText ("120%");
        EXPECT_FALSE (globals.save());
        PluginUiScale::setScaleText ("100%");
        // Whatever stood at the path keeps its type.
        EXPECT_EQ (korvoFileType (file), c.type);
    }
}

TEST (PluginGlobals, ASettingsFileThatReadsAgainIsTakenBackOnReload)
{
    KorvoTestHome home;
    CountingGlobals globals;
    const auto file = PluginGlobals::getSettingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><?x?>b</PROPERTIES>"));

    // The processing instruction makes this first open record a problem.
    globals.openSettings();
    EXPECT_TRUE (globals.getSettingsProblem().isNotEmpty());

    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"own\" val=\"7\"/>\n</PROPERTIES>\n"));
    // reload reads the file again; once it parses, the problem clears and its values are taken.
    globals.reload();
    EXPECT_TRUE (globals.getSettingsProblem().isEmpty());
    EXPECT_EQ (globals.settingsFile->getValue ("own"), "7");
    EXPECT_TRUE (globals.save());

    // A file spoiled after opening is neither read nor overwritten by a save: one with nothing
    // to write does not look at it, one with a change finds it spoiled.
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><?x?>b</PROPERTIES>"));
    EXPECT_TRUE (globals.save());
    PluginUiScale::setScaleText ("110%");
    EXPECT_FALSE (globals.save());
    PluginUiScale::setScaleText ("100%");
    // The spoiled content is left in place, and the problem names it again.
    EXPECT_EQ (file.loadFileAsString(), "<PROPERTIES><?x?>b</PROPERTIES>");
    EXPECT_TRUE (globals.getSettingsProblem().contains ("processing instruction"));
}

TEST (PluginGlobals, AnEmptyFileHoldsNoSettingsAndSavesWork)
{
    KorvoTestHome home;
    const auto file = PluginGlobals::getSettingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // A zero-byte file counts as holding no settings, not as unreadable.
    ASSERT_TRUE (file.create());

    {
        CountingGlobals globals;
        globals.openSettings();
        EXPECT_TRUE (globals.getSettingsProblem().isEmpty()) << globals.getSettingsProblem();
        EXPECT_TRUE (globals.save());
    }

    CountingGlobals reopened;
    reopened.openSettings();
    // The reopened file holds the count from the first object's single save.
    EXPECT_EQ (reopened.settingsFile->getValue ("own"), "1");
}

TEST (PluginGlobals, StartAndSaveRemoveWhatInterruptedSavesLeft)
{
    KorvoTestHome home;
    const auto file = PluginGlobals::getSettingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    const auto leftBehind = [&file]
    {
        // The name a save's temporary file has, written to long ago.
        const auto left = file.getSiblingFile (file.getFileNameWithoutExtension() + "_temp5e0c11aa" + file.getFileExtension());
        EXPECT_TRUE (left.replaceWithText ("<PROPERTIES>"));
        // Dating it an hour back marks it as left behind rather than as a save still under way.
        EXPECT_TRUE (left.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
        return left;
    };

    auto left = leftBehind();
    CountingGlobals globals;
    globals.openSettings();
    // Opening alone removes the leftover file before any save.
    EXPECT_FALSE (left.exists());

    left = leftBehind();
    EXPECT_TRUE (globals.save());
    EXPECT_FALSE (left.exists());
    // The settings file and the lock file of its saves.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    // The save lock file sits beside the settings file and stays after the save.
    EXPECT_TRUE (PluginSettingsFile::SaveLock::lockFileOf (file).existsAsFile());
}

TEST (PluginGlobals, AStartRemovesWhatCacheWritesCutShortLeft)
{
    // A plug-in takes no signal to remove them: a host killed while the preset names or the FFT
    // plans were written leaves their temporary files, and the next start sweeps them.
    KorvoTestHome home;
    const auto folder = PluginGlobals::getSettingsFile().getParentDirectory();
    ASSERT_TRUE (folder.createDirectory());
    // Writes a file with the given name and dates its modification time back by age.
    const auto make = [&folder] (const char* name, juce::RelativeTime age)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText ("{"));
        EXPECT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - age));
        return file;
    };
    // Leftovers one hour and two minutes old are both swept, under either name pattern.
    const juce::File stale[] = { make (".preset-names_temp5e0c11aa.json", juce::RelativeTime::hours (1)),
                                 make (".fft-plans_temp3f.txt", juce::RelativeTime::minutes (2)) };
    // Another process writing them now keeps its own.
    const auto underWay = make (".preset-names_temp7a7a.json", juce::RelativeTime::seconds (1));

    CountingGlobals globals;
    globals.openSettings();
    for (const auto& file : stale)
        EXPECT_FALSE (file.exists()) << file.getFileName();
    // Only the stale files go; the one written a second ago stays.
    EXPECT_TRUE (underWay.existsAsFile());
}
