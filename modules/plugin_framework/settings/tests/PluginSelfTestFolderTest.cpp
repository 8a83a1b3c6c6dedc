#include "settings/PluginSelfTestFolder.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr uid_t OTHER_USER = 65534;   // "nobody"

/** The id of a process that has ended. */
pid_t endedProcessId()
{
    const auto child = ::fork();
    if (child == 0)
        ::_exit (0);
    int status = 0;
    ::waitpid (child, &status, 0);
    return child;
}

std::string pidNamespace()
{
    char target[256] {};
    const auto length = ::readlink ("/proc/self/ns/pid", target, sizeof (target) - 1);
    return length > 0 ? std::string (target, (size_t) length) : std::string ("-");
}

/** A temporary folder for the test, standing in for TMPDIR. */
struct TemporaryFolder
{
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }
    juce::File folder = juce::File::createTempFile ("korvo-stale");
};

/** A folder as a killed run leaves it: its owner record names a process that has ended, and it
    holds settings. The suffix has six characters, as mkdtemp's. */
juce::File killedRunFolder (const juce::File& parent, const char* suffix, mode_t mode = 0700)
{
    const auto folder = parent.getChildFile (juce::String ("korvo-self-test-") + suffix);
    EXPECT_TRUE (folder.createDirectory());
    folder.getChildFile (PluginSelfTestFolder::OWNER_FILE)
        .replaceWithText (juce::String ((int) endedProcessId()) + " 1 " + juce::String (pidNamespace()) + "\n");
    EXPECT_TRUE (folder.getChildFile ("Korvo/Korvo.settings").create().wasOk());
    EXPECT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), mode), 0);
    return folder;
}

bool chownTree (const juce::File& file, uid_t user)
{
    auto ok = ::lchown (file.getFullPathName().toRawUTF8(), user, (gid_t) -1) == 0;
    if (file.isDirectory() && ! file.isSymbolicLink())
        for (const auto& child : file.findChildFiles (juce::File::findFilesAndDirectories, false))
            ok = chownTree (child, user) && ok;
    return ok;
}
} // namespace

TEST (PluginSelfTestFolder, OnlyAFolderOfTheRunsModeIsRemovedAndNoLinkIsFollowed)
{
    TemporaryFolder temp;
    const auto removable = killedRunFolder (temp.folder, "stale1");
    const auto open = killedRunFolder (temp.folder, "open77", 0777);
    const auto shared = killedRunFolder (temp.folder, "group5", 0750);

    // A link named like a run's folder, to a folder that looks like one; and, inside a folder
    // that goes, a link out of it.
    const auto elsewhere = killedRunFolder (temp.folder.getChildFile ("elsewhere"), "target");
    const auto link = temp.folder.getChildFile ("korvo-self-test-linked");
    ASSERT_TRUE (elsewhere.createSymbolicLink (link, true));
    const auto outside = temp.folder.getChildFile ("outside");
    ASSERT_TRUE (outside.getChildFile ("keep.txt").create().wasOk());
    ASSERT_TRUE (outside.createSymbolicLink (removable.getChildFile ("out"), true));

    EXPECT_EQ (PluginSelfTestFolder::removeStaleFolders (temp.folder.getFullPathName().toStdString()), 1);

    EXPECT_FALSE (removable.exists());
    for (const auto& kept : { open, shared, elsewhere })
    {
        SCOPED_TRACE (kept.getFullPathName());
        EXPECT_TRUE (kept.getChildFile ("Korvo/Korvo.settings").existsAsFile());
    }
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (outside.getChildFile ("keep.txt").existsAsFile());
}

TEST (PluginSelfTestFolder, WhatAnotherUserOwnsIsLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "Only root can give a folder to another user: not run as root, the folders of another user cannot be made here.";

    TemporaryFolder temp;
    const auto others = killedRunFolder (temp.folder, "other1");
    ASSERT_TRUE (chownTree (others, OTHER_USER));

    // A folder of this user's run, into which root put a file of another user: what the run made
    // goes, that file and the folder that holds it stay.
    const auto mixed = killedRunFolder (temp.folder, "mixed1");
    const auto foreign = mixed.getChildFile ("Korvo/theirs.txt");
    ASSERT_TRUE (foreign.create().wasOk());
    ASSERT_TRUE (chownTree (foreign, OTHER_USER));

    EXPECT_EQ (PluginSelfTestFolder::removeStaleFolders (temp.folder.getFullPathName().toStdString()), 0);

    EXPECT_TRUE (others.getChildFile ("Korvo/Korvo.settings").existsAsFile());
    EXPECT_TRUE (others.getChildFile (PluginSelfTestFolder::OWNER_FILE).existsAsFile());
    EXPECT_TRUE (foreign.existsAsFile());
    EXPECT_FALSE (mixed.getChildFile ("Korvo/Korvo.settings").exists());
}
