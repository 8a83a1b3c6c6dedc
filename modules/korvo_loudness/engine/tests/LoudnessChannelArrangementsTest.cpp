/*
 * Tests how LoudnessChannelArrangements turns an override, a layout or the owner's input count
 * into per-channel types and flags. It also covers how defaults are picked per channel count, and
 * that flags copied on another thread are whole snapshots. The last checks cover the JSON round
 * trip of an arrangement and defaults whose counts are out of range. A small subclass supplies the
 * input count the base asks for and counts the change notifications it receives.
 */
#include "engine/LoudnessChannelArrangements.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    // Lets cases be written as JSON literals and handed to the parsing entry points as juce::var.
    juce::var json (const char* text) { return juce::JSON::parse (juce::String (text)); }

    // Stands in for the owner: inputs is what the base sees as the input channel count when no
    // layout is set, and changes counts every channelArrangementChanged call.
    class Arrangements : public LoudnessChannelArrangements
    {
    public:
        int getArrangementInputChannelCount() const override { return inputs; }
        void channelArrangementChanged() override { ++changes; }
        int inputs = 0;
        int changes = 0;
    };

    using Flags = LoudnessChannelArrangements::ChannelFlags;
} // namespace

TEST (LoudnessChannelArrangements, OverridesResolveToActiveAndAudibleFlags)
{
    // Each Flags pair reads, per the test's name, as active then audible. A solo leaves other
    // channels neither active nor audible, while a disabled channel stays audible. A text type
    // such as " 3x" is read as 3, and a non-numeric type keeps the layout's type. A non-object
    // entry holds no place, so {"mute": true} lands on channel 0 and channel 1, with no entry,
    // comes out inactive but audible.
    const struct
    {
        const char* name;
        const char* overrideJson;   // nullptr: no override
        std::vector<int32_t> types;
        std::vector<Flags> flags;
        bool anySolo;
    } cases[] = {
        { "no override", nullptr, { 1, 2 }, { { true, true }, { true, true } }, false },
        { "solo first", R"({"channels": [{"type": 1, "solo": true}]})", { 1, 2 }, { { true, true }, { false, false } }, true },
        { "mute second", R"({"channels": [{}, {"mute": true}]})", { 1, 2 }, { { true, true }, { true, false } }, false },
        { "disable first", R"({"channels": [{"enabled": false}, {}]})", { 1, 2 }, { { false, true }, { true, true } }, false },
        { "text type", R"({"channels": [{"type": " 3x"}, {"type": true}]})", { 3, 2 }, { { true, true }, { true, true } }, false },
        { "empty list clears", R"({"channels": []})", { 1, 2 }, { { true, true }, { true, true } }, false },
        { "not an object clears", R"([1, 2])", { 1, 2 }, { { true, true }, { true, true } }, false },
        { "non-objects skipped", R"({"channels": [5, {"mute": true}]})", { 1, 2 }, { { true, false }, { false, true } }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Arrangements arrangements;
        arrangements.setCurrentLayout (juce::AudioChannelSet::stereo());
        // Seeds an override so that each case also shows the old override is gone.
        arrangements.setOverride ({ { 0, false, true, true } });   // something to clear

        if (c.overrideJson != nullptr)
            arrangements.setOverrideFromVar (json (c.overrideJson));
        else
            arrangements.clearOverride();

        EXPECT_EQ (arrangements.getChannelTypes(), c.types);
        EXPECT_EQ (arrangements.getChannelFlags(), c.flags);
        EXPECT_EQ (arrangements.hasAnySolo(), c.anySolo);
        // The calls in each case announce exactly two changes, whether the JSON sets an override
        // or clears it.
        EXPECT_EQ (arrangements.changes, 2);
    }
}

TEST (LoudnessChannelArrangements, DefaultsPickTheFirstValidEntryForTheChannelCount)
{
    Arrangements arrangements;
    arrangements.setDefaults (json (R"({"counts": [
        {"channelCount": 2, "arrangement": {"channels": "bad"}},
        {"channelCount": 3, "arrangement": {"channels": [{"mute": true}]}},
        {"channelCount": 2, "arrangement": {"channels": [{"solo": true}]}}],
        "all": {"channels": [{"enabled": false}]}})"));

    // The first count-2 entry has channels that are not a list and is skipped, so the later
    // count-2 entry answers: one channel, type 0, enabled and soloed.
    const auto two = arrangements.getDefaultArrangement (2);
    ASSERT_TRUE (two.has_value());
    EXPECT_EQ (*two, (LoudnessChannelSettings { { 0, true, true, false } }));

    // No entry has count 5, so the "all" arrangement answers.
    const auto five = arrangements.getDefaultArrangement (5);
    ASSERT_TRUE (five.has_value());
    EXPECT_EQ (*five, (LoudnessChannelSettings { { 0, false, false, false } }));

    // Zero channels get no default, not even "all".
    EXPECT_FALSE (arrangements.getDefaultArrangement (0).has_value());

    arrangements.setDefaults (LoudnessChannelArrangements::factoryDefaults());
    // The factory defaults hold no entry for two channels.
    EXPECT_FALSE (arrangements.getDefaultArrangement (2).has_value());
}

TEST (LoudnessChannelArrangements, WithoutLayoutTheOwnersInputChannelsCount)
{
    Arrangements arrangements;
    arrangements.inputs = 3;
    // With no layout, three inputs resolve to three default channels of type 0, and this apply
    // announces no change.
    arrangements.apply (false);

    EXPECT_EQ (arrangements.getResolved(), LoudnessChannelSettings (3));
    EXPECT_EQ (arrangements.getChannelTypes(), (std::vector<int32_t> { 0, 0, 0 }));
    EXPECT_EQ (arrangements.changes, 0);

    arrangements.inputs = 0;
    // With no layout and no inputs, the override resolves as it stands, channel count included.
    arrangements.setOverride ({ { 5, true, false, true } });
    EXPECT_EQ (arrangements.getResolved(), (LoudnessChannelSettings { { 5, true, false, true } })) << "the override itself";
}

TEST (LoudnessChannelArrangements, FlagsCopiedOnAnotherThreadAreNeverTorn)
{
    // A host restores an arrangement on its own thread while the engine copies the flags.
    const LoudnessChannelSettings oneMuted { { 0, true, false, true } };
    LoudnessChannelSettings sixWithThirdSolo (6);
    sixWithThirdSolo[2].solo = true;
    const std::vector<Flags> oneMutedFlags { { true, false } };
    // With channel 2 soloed, every other channel is neither active nor audible.
    std::vector<Flags> sixWithThirdSoloFlags (6, { false, false });
    sixWithThirdSoloFlags[2] = { true, true };

    Arrangements arrangements;
    arrangements.setOverride (oneMuted);

    std::atomic<bool> stop { false };
    std::thread host ([&] {
        for (int i = 0; i < 4000; ++i)
            arrangements.setOverride (i % 2 == 0 ? sixWithThirdSolo : oneMuted);
        stop = true;
    });

    std::vector<Flags> copy;
    int torn = 0;
    while (! stop)
    {
        arrangements.copyChannelFlags (copy);
        // A copy equal to neither expected vector would mix the two arrangements.
        torn += copy != oneMutedFlags && copy != sixWithThirdSoloFlags ? 1 : 0;
    }
    host.join();
    EXPECT_EQ (torn, 0);
}

TEST (LoudnessChannelArrangements, ArrangementRoundTripsThroughJsonText)
{
    // Each channel is written with all four fields, in the order type, enabled, solo, mute.
    EXPECT_EQ (juce::JSON::toString (arrangementToVar (LoudnessChannelSettings (2)), true),
               R"({"channels": [{"type": 0, "enabled": true, "solo": false, "mute": false}, )"
               R"({"type": 0, "enabled": true, "solo": false, "mute": false}]})");

    const LoudnessChannelSettings settings { { 1, false, true, false }, { 2, true, false, true } };
    // Goes through text rather than the var itself, so the parser sees what a saved state would
    // hold.
    const auto parsed = parseArrangement (json (juce::JSON::toString (arrangementToVar (settings)).toRawUTF8()));
    ASSERT_TRUE (parsed.has_value());
    EXPECT_EQ (*parsed, settings);
}

TEST (LoudnessChannelArrangements, DefaultsWithOutOfRangeCountsAreSkipped)
{
    LoudnessChannelArrangements arrangements;
    juce::var defaults;
    // Parses with the overload that reports a Result, so a malformed literal fails the test
    // instead of yielding a void var.
    ASSERT_TRUE (juce::JSON::parse (R"({"counts": [
        {"channelCount": 1e300, "arrangement": {"channels": [{"type": 1, "mute": true}]}},
        {"channelCount": "-2147483648", "arrangement": {"channels": [{"type": 1, "mute": true}]}},
        {"channelCount": 2, "arrangement": {"channels": [{"type": 1, "solo": "1e99999999999"}]}}]})", defaults).wasOk());
    arrangements.setDefaults (defaults);

    const auto list = arrangements.getDefaultArrangement (2);
    ASSERT_TRUE (list.has_value());
    // Only the count-2 entry is kept, so its unmuted channel answers; the two mutes come from the
    // skipped entries.
    EXPECT_FALSE ((*list)[0].mute);
    // A solo given as numeric text reads as true.
    EXPECT_TRUE ((*list)[0].solo);
}
