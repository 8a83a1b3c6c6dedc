/*
 * Tests the two steps of saving through PluginSaveFile. withPatternExtension adds a file pattern's
 * extension to a typed name that lacks it. complete works out the final target, asks before
 * overwriting a file the dialog itself did not ask about, and passes the target to a writer
 * callback.
 */
#include "gui/PluginSaveFile.h"

#include <gtest/gtest.h>

#include <optional>

TEST (PluginSaveFile, ANameWithoutThePatternsExtensionGetsIt)
{
    const auto folder = juce::File ("/home/user/Desktop");
    // Matching ignores case and looks at the last extension only, so mine.v2 and mine.preset.bak
    // both get .preset appended, and a trailing dot is not doubled. With several patterns,
    // separated by ; or a comma, a name matching any of them is kept; otherwise the first
    // pattern's extension is added. A bare wildcard or an empty pattern adds nothing.
    const struct { const char* typed; const char* patterns; const char* expected; } cases[] = {
        { "mine", "*.preset", "mine.preset" },
        { "mine.preset", "*.preset", "mine.preset" },
        { "mine.PRESET", "*.preset", "mine.PRESET" },
        { "mine.v2", "*.preset", "mine.v2.preset" },
        { "mine.", "*.theme", "mine.theme" },
        { "mine.preset.bak", "*.preset", "mine.preset.bak.preset" },
        { "snap", "*.xml", "snap.xml" },
        { "image.jpeg", "*.jpg;*.jpeg", "image.jpeg" },
        { "image", "*.jpg, *.jpeg", "image.jpg" },
        { "anything", "*", "anything" },
        { "anything", "*.*", "anything" },
        { "anything", "", "anything" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.typed << " / " << c.patterns);
        EXPECT_EQ (PluginSaveFile::withPatternExtension (folder.getChildFile (c.typed), c.patterns), folder.getChildFile (c.expected));
    }
    EXPECT_EQ (PluginSaveFile::withPatternExtension ({}, "*.preset"), juce::File());
}

TEST (PluginSaveFile, OnlyAFileTheDialogDidNotAskAboutIsAskedAbout)
{
    // The temporary file's path is used as a folder, created here to hold an existing old.preset.
    const juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("old.preset").replaceWithText ("old"));

    // typed name, answer to the question (none when no question comes), file written
    const struct { const char* typed; std::optional<bool> answer; const char* written; } cases[] = {
        { "new", std::nullopt, "new.preset" },
        { "old.preset", std::nullopt, "old.preset" },   // the dialog asked itself
        { "old", false, "" },
        { "old", true, "old.preset" },
        { "", std::nullopt, "" },                        // cancelled
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        std::optional<juce::File> asked;
        juce::File written;
        const auto chosen = juce::String (c.typed).isEmpty() ? juce::File() : folder.getChildFile (c.typed);
        PluginSaveFile::complete (
            chosen, "*.preset",
            [&] (const juce::File& existing, std::function<void (bool)> answer) {
                asked = existing;
                // The callback answers at once, with the case's answer or with no when none is
                // expected, so an unexpected question leaves nothing written and fails the written
                // check.
                answer (c.answer.value_or (false));
            },
            [&] (const juce::File& target) { written = target; });

        EXPECT_EQ (asked.has_value(), c.answer.has_value());
        if (asked.has_value())
        {
            EXPECT_EQ (*asked, folder.getChildFile ("old.preset"));
        }
        EXPECT_EQ (written, juce::String (c.written).isEmpty() ? juce::File() : folder.getChildFile (c.written));
    }

    // Without anyone to ask, an existing file is left alone.
    juce::File written;
    PluginSaveFile::complete (folder.getChildFile ("old"), "*.preset", {}, [&] (const juce::File& target) { written = target; });
    EXPECT_EQ (written, juce::File());
}
