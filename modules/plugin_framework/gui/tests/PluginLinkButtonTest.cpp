/*
 * Tests that PluginLinkButton launches a program named xdg-open, looked up through PATH, with the
 * address as its argument. FakeOpener puts such a script in a temporary folder at the front of
 * PATH and restores PATH when destroyed. The script records its first argument to a file, and
 * waitForOpened polls for that file while running the message loop. One test checks that an
 * allowed address full of shell syntax arrives unchanged and is never evaluated. The other checks
 * that addresses refused by openAddress never reach the opener.
 */
#include "gui/PluginLinkButton.h"

#include "io/PluginHttpGet.h"
#include "KorvoTestTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
/** A stand-in "xdg-open" first on PATH that writes the address it was given to a file. */
struct FakeOpener
{
    FakeOpener()
    {
        folder.createDirectory();
        const auto script = folder.getChildFile ("xdg-open");
        // The script writes to a ".part" file and then renames it, so waitForOpened never reads a
        // half-written result. The quoted "$1" records the argument as a single word.
        script.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > \"" + opened().getFullPathName() + ".part\"\n"
                                "mv \"" + opened().getFullPathName() + ".part\" \"" + opened().getFullPathName() + "\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        // getenv returns null when PATH is unset; an empty string is saved then.
        oldPath = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";
        // Prepending makes this folder's xdg-open win over any installed one. The final 1 tells
        // setenv to overwrite the current value.
        setenv ("PATH", (folder.getFullPathName().toStdString() + ":" + oldPath).c_str(), 1);
    }

    ~FakeOpener()
    {
        setenv ("PATH", oldPath.c_str(), 1);
        folder.deleteRecursively();
    }

    juce::File opened() const { return folder.getChildFile ("opened"); }

    /** What the opener was given, once it has run; empty when it did not run within the time. */
    juce::String waitForOpened (int timeoutMs) const
    {
        // Loops against a millisecond-counter deadline. runDispatchLoopUntil lets asynchronous
        // work posted to the message thread run, and the file's contents are returned as soon as
        // it appears.
        for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs; juce::Time::getMillisecondCounter() < end;)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            if (opened().existsAsFile())
                return opened().loadFileAsString();
        }
        return {};
    }

    // createTempFile only picks an unused path; the constructor makes it a directory.
    juce::File folder { juce::File::createTempFile ("korvo-opener") };
    std::string oldPath;
};
} // namespace

TEST (PluginLinkButton, ClickHandsTheAddressToTheOpenerAsOneArgumentNeverToAShell)
{
    FakeOpener opener;
    // This marker could only be created if some shell evaluated the command substitutions embedded
    // in the address.
    const auto marker = opener.folder.getChildFile ("ran");
    // Shell syntax that JUCE's own hyperlink would run: "$(...)" and backquotes inside the quotes.
    const auto address = "https://korvo-audio.example/t.zip?$(touch${IFS}" + marker.getFullPathName() + ")&`touch${IFS}"
                         + marker.getFullPathName() + "`\"';x";
    // The address must pass the allow check, so the click takes the opening path rather than being
    // refused.
    ASSERT_TRUE (PluginHttpGet::isAllowedAddress (address));

    PluginLinkButton link;
    link.setAddress (address);
    EXPECT_EQ (link.getButtonText(), address);
    link.triggerClick();

    // Exact equality shows the whole address, quotes and backquotes included, reached the script
    // as one argument.
    EXPECT_EQ (opener.waitForOpened (5000 * korvoTestTimeScale()), address);
    EXPECT_FALSE (marker.exists());
}

TEST (PluginLinkButton, AddressThatIsNotAllowedIsNeverOpened)
{
    FakeOpener opener;
    // A script scheme, a local file and plain http: all three must be refused.
    for (const auto* address : { "javascript:alert(1)", "file:///etc/passwd", "http://korvo-audio.example/t.zip" })
    {
        SCOPED_TRACE (address);
        EXPECT_FALSE (PluginLinkButton::openAddress (address));

        PluginLinkButton link;
        link.setAddress (address);
        link.triggerClick();
        // The short wait only shows that nothing was recorded within 300 ms.
        EXPECT_EQ (opener.waitForOpened (300), "");
    }
}
