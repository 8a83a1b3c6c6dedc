/*
 * Death tests for PluginSignalCleanup. A child process arms paths, raises a signal and must die by
 * it, and the parent then checks that the armed files and folder trees are gone and that released
 * paths remain. A SIGTERM handler the program set before installHandlers keeps the process alive
 * and the file in place. A Writing scope held by another thread must not leave the armed folder
 * behind. The last test fills every slot and shows that over-long, empty and surplus paths are not
 * armed, and that a released slot serves again.
 */
#include "util/PluginSignalCleanup.h"

#include "KorvoSanitizerBuild.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace
{
/** A folder of the test's own. A death test's child runs the test again from its start and
    finds its parent's folder by the environment variable. */
struct Folder
{
    // Under the threadsafe style the child re-runs the whole test, so it would otherwise make a
    // folder of its own. Here it finds the variable the parent set and works in the same folder.
    explicit Folder (const char* variableName) : variable (variableName)
    {
        if (const char* existing = std::getenv (variable))
        {
            folder = juce::File (existing);
            return;
        }
        folder = juce::File::createTempFile ("signal-cleanup");
        folder.createDirectory();
        setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
    }
    // Only the parent gets here. Each child's statement ends in std::_Exit or a fatal signal, so
    // the folder is never deleted while the parent still needs it.
    ~Folder()
    {
        unsetenv (variable);
        folder.deleteRecursively();
    }
    juce::File operator/ (const char* name) const { return folder.getChildFile (name); }

    const char* variable;
    juce::File folder;
};

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// Written from a signal handler, hence volatile sig_atomic_t.
volatile std::sig_atomic_t quitRequested = 0;
} // namespace

TEST (PluginSignalCleanupDeathTest, ArmedPathsGoWithAProcessThatASignalEnds)
{
    // The threadsafe style re-executes the test binary for the child instead of forking mid-test.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    Folder folder ("KORVO_SIGNAL_CLEANUP_ENDED");
    const auto file = folder / "armed.tmp", tree = folder / "tree", released = folder / "released.tmp";

    // Covers both requests to end the process and crash signals.
    for (const auto signal : { SIGTERM, SIGHUP, SIGSEGV, SIGABRT })
    {
        SCOPED_TRACE (signal);
        // Exit code 3 marks an arming or release failure, and 0 means the signal did not end the
        // process. Both fail the predicate, which accepts only death by this same signal, so the
        // handlers must remove the paths and still end the process with it.
        EXPECT_EXIT (
            {
                PluginSignalCleanup::installHandlers();
                file.replaceWithText ("temporary");
                tree.getChildFile ("inner/deeper").createDirectory();
                tree.getChildFile ("inner/deeper/file").replaceWithText ("temporary");
                released.replaceWithText ("kept");
                const PluginSignalCleanup armedFile (pathOf (file));
                const PluginSignalCleanup armedTree (pathOf (tree));
                PluginSignalCleanup disarmed (pathOf (released));
                if (! armedFile.isArmed() || ! armedTree.isArmed() || ! disarmed.release())
                    std::_Exit (3);
                std::raise (signal);
                std::_Exit (0);
            },
            [signal] (int status) { return korvoEndedBySignal (status, signal); }, "");

        EXPECT_FALSE (file.exists());
        EXPECT_FALSE (tree.exists());
        // This one was released before the signal, so its text survives.
        EXPECT_EQ (released.loadFileAsString(), "kept");
    }
}

TEST (PluginSignalCleanupDeathTest, AQuitTheProgramTakesLeavesThePathToTheProgram)
{
    // The program ends normally then, and may still need what the path holds.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    Folder folder ("KORVO_SIGNAL_CLEANUP_QUIT");
    const auto file = folder / "armed.tmp";

    // The program's own handler only sets the flag. The child must live past raise, find the file
    // still there and release it, and then exit with 0.
    EXPECT_EXIT (
        {
            std::signal (SIGTERM, [] (int) { quitRequested = 1; });
            PluginSignalCleanup::installHandlers();
            file.replaceWithText ("saved");
            PluginSignalCleanup armed (pathOf (file));
            std::raise (SIGTERM);
            std::_Exit (quitRequested == 1 && file.existsAsFile() && armed.release() ? 0 : 3);
        },
        testing::ExitedWithCode (0), "");
    EXPECT_EQ (file.loadFileAsString(), "saved");
}

TEST (PluginSignalCleanupDeathTest, WritesUnderWayEndBeforeTheFolderGoes)
{
    // A thread saving into the armed folder as the signal comes (a cache written in the
    // background) would make the folder again while it is removed, and leave it behind.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    Folder folder ("KORVO_SIGNAL_CLEANUP_WRITING");
    const auto run = folder / "run";

    EXPECT_EXIT (
        {
            PluginSignalCleanup::installHandlers();
            run.createDirectory();
            const PluginSignalCleanup armed (pathOf (run));
            std::atomic<bool> writing { false };
            std::thread writer ([&]
            {
                // A scope that is not allowed makes the child exit with 3, which fails the
                // predicate.
                const PluginSignalCleanup::Writing scope;
                if (! scope.isAllowed())
                    std::_Exit (3);
                writing.store (true);
                // The writer keeps recreating a file under the folder for 300 ms, so the signal
                // lands while writes are under way.
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (300);
                while (std::chrono::steady_clock::now() < end)
                    run.getChildFile ("settings/cache.txt").create();
            });
            while (! writing.load())
                std::this_thread::yield();
            std::raise (SIGTERM);
            writer.join();
            std::_Exit (0);
        },
        [] (int status) { return korvoEndedBySignal (status, SIGTERM); }, "");
    // The folder must be gone, even though the writer kept making entries in it.
    EXPECT_FALSE (run.exists());
}

TEST (PluginSignalCleanup, PathsBeyondTheSlotsAreNotWatched)
{
    std::vector<PluginSignalCleanup> armed;
    // Paths that do not exist still take a slot, which shows arming does not look at the file
    // system.
    for (int i = 0; i < PluginSignalCleanup::MAX_PATHS; ++i)
        armed.emplace_back ("/nonexistent/korvo-signal-cleanup-" + std::to_string (i));
    for (const auto& entry : armed)
        EXPECT_TRUE (entry.isArmed());

    // With all MAX_PATHS slots taken, one more is refused. A path of exactly MAX_PATH_BYTES bytes
    // is refused too, and so is an empty path.
    EXPECT_FALSE (PluginSignalCleanup ("/nonexistent/one-too-many").isArmed());
    EXPECT_FALSE (PluginSignalCleanup (std::string (PluginSignalCleanup::MAX_PATH_BYTES, 'x')).isArmed());
    EXPECT_FALSE (PluginSignalCleanup ("").isArmed());

    // A slot given back serves again.
    EXPECT_TRUE (armed.back().release());
    EXPECT_FALSE (armed.back().isArmed());
    // release freed the last slot, so a new path can be armed again.
    EXPECT_TRUE (PluginSignalCleanup ("/nonexistent/again").isArmed());
}
