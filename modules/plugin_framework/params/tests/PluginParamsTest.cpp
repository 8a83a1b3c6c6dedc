/*
 * Exercises the live parameter store: setters that drop out-of-range indexes, clamping to mirrored
 * host ranges, change notification, comparison with a second store, group resets in a fixed write
 * order, conversion of the block size to samples, the sample-rate and tempo setters, theme colours
 * and copying into a plain state. A Recorder listener logs each callback as a Change row, so tests
 * can assert what was heard, in what order and with which source tag. The PluginParamsNotification
 * fixture attaches one for each test. Helpers move every value off its default so that resets
 * become audible, and expand a compact write-order string into (kind, index) pairs.
 */
#include "params/PluginParams.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
    // Infinite and NaN inputs probe the clamping, change detection and block-size paths below.
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

    /** One heard change: kind 'f', 'i', 'b' or 'a' (all), index, old, new, source. */
    struct Change
    {
        char kind;
        int32_t index;
        // A double holds every float, int32_t and bool value exactly, so one record type serves
        // all three kinds of callback.
        double oldValue, newValue;
        uint8_t source;
    };

    // Appends one Change per callback, in call order. A Recorder registered twice therefore gets
    // two entries for each notification.
    class Recorder : public PluginParamsListener
    {
    public:
        void floatParamChanged (int32_t i, float o, float n, uint8_t s) override { changes.push_back ({ 'f', i, o, n, s }); }
        void intParamChanged (int32_t i, int32_t o, int32_t n, uint8_t s) override { changes.push_back ({ 'i', i, (double) o, (double) n, s }); }
        void boolParamChanged (int32_t i, bool o, bool n, uint8_t s) override { changes.push_back ({ 'b', i, (double) o, (double) n, s }); }
        // An all-changed callback carries no index or values, so it is recorded with index -1 and
        // zeros.
        void allParamsChanged() override { changes.push_back ({ 'a', -1, 0, 0, 0 }); }

        std::vector<Change> changes;
    };

    /** A store with a recorder attached. */
    struct PluginParamsNotification : public testing::Test
    {
        // The listener is attached in the constructor, so each test hears from its first write. It
        // is removed in the destructor body, which runs before recorder is destroyed; recorder is
        // declared after params, so it goes first.
        PluginParamsNotification() { params.addListener (&recorder); }
        ~PluginParamsNotification() override { params.removeListener (&recorder); }

        PluginParams params;
        Recorder recorder;
    };

    // Returns the position of the first change of that kind and index, or -1 if none was heard.
    // Tests compare two positions to check that writes sit next to each other.
    int positionOf (const std::vector<Change>& changes, char kind, int32_t index)
    {
        for (size_t i = 0; i < changes.size(); ++i)
            if (changes[i].kind == kind && changes[i].index == index)
                return (int) i;
        return -1;
    }

    /** Moves every parameter away from its default, so that a reset is heard writing each one. */
    void moveEveryParameterOffItsDefault (PluginParams& params)
    {
        for (uint32_t i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i) params.setFloat (i, 12345.0f, 0);
        for (uint32_t i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i) params.setInt (i, 77, 0);
        // Each bool is flipped from its own default rather than set to true, since some defaults
        // are already true and would then stay unchanged.
        for (uint32_t i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i) params.setBool (i, ! PluginParams::getBoolDefault (i), 0);
    }

    /** Expands a written write order such as "f 17-22 42-45; i 4" into (kind, index) pairs. */
    std::vector<std::pair<char, int32_t>> expandOrder (const std::string& text)
    {
        // Splits the text into groups at each ';'. The first token of a group is the kind letter,
        // and every later token is one index or an inclusive a-b range. So "f 17-22 42-45; i 4"
        // gives f17 to f22, then f42 to f45, then i4.
        std::vector<std::pair<char, int32_t>> order;
        std::istringstream groups (text);
        std::string group;

        while (std::getline (groups, group, ';'))
        {
            std::istringstream items (group);
            char kind = 0;
            std::string item;
            // Reading a char with >> skips leading whitespace, so the space after a ';' does not
            // become the kind.
            items >> kind;

            while (items >> item)
            {
                const auto dash = item.find ('-');
                const auto first = std::stoi (item.substr (0, dash));
                // A token without a dash is a single index, with first and last equal.
                const auto last = dash == std::string::npos ? first : std::stoi (item.substr (dash + 1));

                for (auto index = first; index <= last; ++index)
                    order.emplace_back (kind, index);
            }
        }

        return order;
    }

    /** Makes the process look like the standalone program while it lives. */
    struct StandaloneScope
    {
        // JUCE reports a standalone app when createInstance is non-null, so only the presence of
        // the lambda matters. Setting it back to nullptr in the destructor returns later tests to
        // the plug-in case.
        StandaloneScope() { juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; }; }
        ~StandaloneScope() { juce::JUCEApplicationBase::createInstance = nullptr; }
    };
} // namespace

//==============================================================================
TEST_F (PluginParamsNotification, SettersIgnoreIndexesBeyondTheirTables)
{
    // Each index equals its table's count, one past the last entry. Unlike the text lookups, which
    // fall back to entry 0, the setters drop these writes and notify nobody.
    params.setFloat (207, 1.0f, 0);
    params.setInt (74, 1, 0);
    params.setBool (87, true, 0);
    EXPECT_TRUE (recorder.changes.empty());
}

TEST_F (PluginParamsNotification, MirroredFloatRangeClampsFiniteValuesOnly)
{
    // With 2048 and 32 passed in that order, the range reads back with start 32. The negative
    // interval reads back as 0.
    params.mirrorFloatRange (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 2048.0f, 32.0f, -1.0f);
    EXPECT_EQ (params.getFloatRange (PLUGIN_PARAM_FLOAT_BLOCK_SIZE).start, 32.0f);
    EXPECT_EQ (params.getFloatRange (PLUGIN_PARAM_FLOAT_BLOCK_SIZE).interval, 0.0f);

    // Finite values are clamped into 32..2048: 10 becomes 32, 5000 becomes 2048 and 100 is kept.
    // Both infinities are stored unchanged.
    const struct { float in, stored; } cases[] = { { 10, 32 }, { 5000, 2048 }, { 100, 100 }, { inf, inf }, { -inf, -inf } };
    for (const auto& c : cases)
    {
        params.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, c.in, 0);
        EXPECT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), c.stored) << c.in;
    }

    params.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, notANumber, 0);
    EXPECT_TRUE (std::isnan (params.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE)));

    // An unregistered parameter takes anything.
    params.setFloat (PLUGIN_PARAM_FLOAT_ATTACK, -1.0e30f, 0);
    EXPECT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_ATTACK), -1.0e30f);
}

TEST_F (PluginParamsNotification, DegenerateRangesForceTheirStart)
{
    // A range whose start equals its end allows only one value, so writing 100 yields 3.
    params.mirrorFloatRange (PLUGIN_PARAM_FLOAT_KNEE, 3.0f, 3.0f, 0.0f);
    params.setFloat (PLUGIN_PARAM_FLOAT_KNEE, 100.0f, 0);
    EXPECT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_KNEE), 3.0f);

    // mirrorIntRange takes only a maximum, and the range starts at 0. With maximum 0 every write
    // becomes 0, and with maximum 9 the writes 12 and -4 clamp to 9 and 0.
    params.mirrorIntRange (PLUGIN_PARAM_INT_CHANNEL_MODE, 0);
    params.setInt (PLUGIN_PARAM_INT_CHANNEL_MODE, 5, 0);
    EXPECT_EQ (params.getInt (PLUGIN_PARAM_INT_CHANNEL_MODE), 0);

    params.mirrorIntRange (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 9);
    params.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 12, 0);
    EXPECT_EQ (params.getInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE), 9);
    params.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, -4, 0);
    EXPECT_EQ (params.getInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE), 0);

    // Registered bools span false..true and are never forced.
    params.mirrorBoolRange (PLUGIN_PARAM_BOOL_BAR_MODE);
    params.setBool (PLUGIN_PARAM_BOOL_BAR_MODE, true, 0);
    EXPECT_TRUE (params.getBool (PLUGIN_PARAM_BOOL_BAR_MODE));
}

TEST_F (PluginParamsNotification, OnlyRealChangesNotifyWithOldValueAndSource)
{
    // The first BPM write reports old value 0, so a fresh store holds 0 until a reset applies the
    // defaults (128 for BPM, below). The repeated BPM and bypass writes are silent, which leaves
    // three notifications from five writes. The source passed in, 7 here, is reported unchanged.
    params.setFloat (PLUGIN_PARAM_FLOAT_BPM, 120.0f, 7);
    params.setFloat (PLUGIN_PARAM_FLOAT_BPM, 120.0f, 7);
    params.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 1, 1);
    params.setBool (PLUGIN_PARAM_BOOL_BYPASS, true, 0);
    params.setBool (PLUGIN_PARAM_BOOL_BYPASS, true, 0);

    ASSERT_EQ (recorder.changes.size(), 3u);
    EXPECT_EQ (recorder.changes[0].kind, 'f');
    EXPECT_EQ (recorder.changes[0].oldValue, 0.0);
    EXPECT_EQ (recorder.changes[0].newValue, 120.0);
    EXPECT_EQ (recorder.changes[0].source, 7);
    EXPECT_EQ (recorder.changes[1].kind, 'i');
    EXPECT_EQ (recorder.changes[1].source, 1);
    EXPECT_EQ (recorder.changes[2].kind, 'b');
}

TEST_F (PluginParamsNotification, NaNCountsAsAChangeEveryTime)
{
    // NaN never compares equal to itself, so every NaN write counts as a change, even over a
    // stored NaN.
    params.setFloat (PLUGIN_PARAM_FLOAT_KNEE, notANumber, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_KNEE, notANumber, 0);
    EXPECT_EQ (recorder.changes.size(), 2u);
}

TEST_F (PluginParamsNotification, ListenersAreCalledInOrderWithDuplicatesAndRemovedTogether)
{
    Recorder second;
    // recorder is now registered twice, once by the fixture and once after second, so one change
    // reaches it twice and reaches second once. A single removeListener then drops both of its
    // entries.
    params.addListener (&second);
    params.addListener (&recorder);
    params.setBool (PLUGIN_PARAM_BOOL_BREATH, true, 0);
    EXPECT_EQ (recorder.changes.size(), 2u);
    EXPECT_EQ (second.changes.size(), 1u);

    params.removeListener (&recorder);
    params.notifyAllChanged();
    EXPECT_EQ (recorder.changes.size(), 2u);
    ASSERT_EQ (second.changes.size(), 2u);
    EXPECT_EQ (second.changes[1].kind, 'a');
    params.removeListener (&second);
}

TEST_F (PluginParamsNotification, ListeningIsKeptOnceInItsPlaceOrNotAtAll)
{
    Recorder second;
    // setListening with true adds a listener only when it is absent, and with false removes it if
    // present, so repeating either call changes nothing. recorder keeps its single place from the
    // fixture.
    params.setListening (&second, true);
    params.setListening (&recorder, true);   // already there: kept once
    params.setListening (&second, true);
    params.setBool (PLUGIN_PARAM_BOOL_BREATH, true, 0);
    ASSERT_EQ (recorder.changes.size(), 1u);
    ASSERT_EQ (second.changes.size(), 1u);

    params.setListening (&second, false);
    params.setListening (&second, false);
    params.notifyAllChanged();
    EXPECT_EQ (recorder.changes.size(), 2u);
    EXPECT_EQ (second.changes.size(), 1u);
}

TEST_F (PluginParamsNotification, NotifyDifferencesReportsLatencyParametersFirst)
{
    // Two fresh stores hold equal values, so comparing them reports nothing.
    PluginParams other;
    params.notifyDifferences (&other, 0);
    EXPECT_TRUE (recorder.changes.empty());

    params.setFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM3, 0.5f, 0);   // equal in both stores: not heard
    params.setFloat (100, 3.0f, 0);
    params.setFloat (5, 9.0f, 0);
    other.setFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM3, 0.5f, 0);
    other.setFloat (100, 1.0f, 0);
    other.setFloat (5, 2.0f, 0);
    recorder.changes.clear();

    // Each reported difference has this store's value as the new value and the other store's as
    // the old one, tagged with the given source 4. Float 5 is one of the latency floats 0-7 and is
    // reported before float 100.
    params.notifyDifferences (&other, 4);

    ASSERT_EQ (recorder.changes.size(), 2u);
    EXPECT_EQ (recorder.changes[0].index, 5);
    EXPECT_EQ (recorder.changes[0].oldValue, 2.0);
    EXPECT_EQ (recorder.changes[0].newValue, 9.0);
    EXPECT_EQ (recorder.changes[1].index, 100);
    EXPECT_EQ (recorder.changes[1].oldValue, 1.0);
    EXPECT_EQ (recorder.changes[1].source, 4);
    EXPECT_EQ (other.getFloat (5), 2.0f);   // the comparison store is never written
}

TEST_F (PluginParamsNotification, ResetWritesExactlyTheResettableParametersInGroupOrder)
{
    // Every value starts off its default, so every write the reset makes is a real change and is
    // heard.
    moveEveryParameterOffItsDefault (params);
    recorder.changes.clear();

    // The arguments enable both groups, set source 1 and skip one parameter through the predicate.
    // Kind 1 names the float table here, which float 17 keeping its value confirms.
    params.resetParamsExcept (true, true, 1, [] (int32_t kind, int32_t index) { return kind == 1 && index == 17; });

    EXPECT_EQ (params.getFloat (17), 12345.0f);
    EXPECT_EQ (positionOf (recorder.changes, 'f', 17), -1);

    for (uint32_t i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (i != 17)
        {
            // A parameter is heard exactly when its reset kind is not never. Float 17 is left out
            // because the predicate excludes it.
            EXPECT_EQ (positionOf (recorder.changes, 'f', (int32_t) i) >= 0, pluginParamFloatInfo (i).reset != PLUGIN_RESET_NEVER) << "float " << i;
        }
    for (uint32_t i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        EXPECT_EQ (positionOf (recorder.changes, 'i', (int32_t) i) >= 0, pluginParamIntInfo (i).reset != PLUGIN_RESET_NEVER) << "int " << i;
    for (uint32_t i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        EXPECT_EQ (positionOf (recorder.changes, 'b', (int32_t) i) >= 0, pluginParamBoolInfo (i).reset != PLUGIN_RESET_NEVER) << "bool " << i;

    // The order of the groups and a few fixed neighbours.
    ASSERT_FALSE (recorder.changes.empty());
    // Float 18 comes first because the order written in the next test begins at float 17.
    EXPECT_EQ (recorder.changes.front().kind, 'f');
    EXPECT_EQ (recorder.changes.front().index, 18);   // float 17 is excluded
    // Float 42 follows float 22 within the first part of the all group. Float 0 follows int 40
    // where the blockSize group begins, and float 12 follows int 0 where the second part of the
    // all group begins.
    EXPECT_EQ (positionOf (recorder.changes, 'f', 42), positionOf (recorder.changes, 'f', 22) + 1);
    EXPECT_EQ (positionOf (recorder.changes, 'f', 0), positionOf (recorder.changes, 'i', 40) + 1);
    EXPECT_EQ (positionOf (recorder.changes, 'f', 12), positionOf (recorder.changes, 'i', 0) + 1);
    EXPECT_EQ (positionOf (recorder.changes, 'i', 35), positionOf (recorder.changes, 'i', 34) + 1);
    EXPECT_EQ (positionOf (recorder.changes, 'i', 2), positionOf (recorder.changes, 'i', 35) + 1);
    EXPECT_EQ (positionOf (recorder.changes, 'b', 33), positionOf (recorder.changes, 'b', 6) + 1);
    EXPECT_EQ (recorder.changes.back().kind, 'b');
    EXPECT_EQ (recorder.changes.back().index, 64);

    for (const auto& change : recorder.changes)
    {
        // The snapshot switches, bools 22 to 30, report source 0 whatever source the reset was
        // given. Every other write carries the reset's source 1.
        const bool snapshotSwitch = change.kind == 'b' && change.index >= 22 && change.index <= 30;
        EXPECT_EQ (change.source, snapshotSwitch ? 0 : 1) << change.kind << change.index;
    }
}

TEST (PluginParams, ResetWritesInTheDocumentedOrder)
{
    // The documented write order: first part of the "all" group, the "blockSize" group, the
    // second part of the "all" group.
    const auto expected = expandOrder (
        "f 17-22 42-45; i 4; f 23-28 46-49; i 5; f 139-142; i 29 30; f 148-150 197-200 151-154 191-195;"
        "i 47-49 64-68 70 71 31 32 69 33 37 41-46; b 31 32 86; f 29 30 33 34 40 41; i 6 21-23 25 24; f 97; i 12;"
        "f 4-7; i 1 28 14 15; f 135-138 37-39; i 7 8 26; f 9-11 8 98-100; i 11;"
        "b 1 9 10 12 82 19 83-85 13 39 11 14 15 17 16 18 20 21 68-70 22-30 35 36 42-53 40 41 54-59 63;"
        "f 31 32 35 36; i 9 10 38-40;"
        "f 0-3; i 0;"
        "f 12-16; i 34 35 2 3 13 36 72 73;"
        "f 50-61 77-79 74 75 72 73 76 101 196 84 155-161 104 143 144 147 145 146 105 106 62-68 90 89 69-71 91-96 205 206;"
        "b 0 2-6 33 7 8 34 67 37 38 60-62 65 66 64");

    // Each combination of groups runs on a fresh store, and the full expected order is filtered to
    // match that combination.
    const struct { bool all, blockSize; } groups[] = { { true, true }, { true, false }, { false, true } };

    for (const auto& g : groups)
    {
        SCOPED_TRACE (testing::Message() << "all " << g.all << ", blockSize " << g.blockSize);
        PluginParams store;
        moveEveryParameterOffItsDefault (store);
        Recorder heard;
        store.addListener (&heard);

        // An excluded parameter of each table drops out of the order and keeps its value.
        store.resetParamsExcept (g.all, g.blockSize, 1, [] (int32_t kind, int32_t index)
        {
            return (kind == PluginParams::PARAM_KIND_FLOAT && index == 23) || (kind == PluginParams::PARAM_KIND_INT && index == 0)
                || (kind == PluginParams::PARAM_KIND_BOOL && index == 33);
        });
        store.removeListener (&heard);

        // The blockSize group is floats 0-3 and int 0, and every other entry in the order belongs
        // to the all group.
        const auto blockSizeGroup = [] (char kind, int32_t index) { return (kind == 'f' && index <= 3) || (kind == 'i' && index == 0); };
        std::vector<std::pair<char, int32_t>> wanted;
        for (const auto& write : expected)
        {
            const bool excluded = write == std::make_pair ('f', 23) || write == std::make_pair ('i', 0) || write == std::make_pair ('b', 33);
            // A write is expected when it is not excluded and its group is enabled. With all on
            // and blockSize off, for example, floats 0-3 and int 0 drop out.
            if (! excluded && (blockSizeGroup (write.first, write.second) ? g.blockSize : g.all))
                wanted.push_back (write);
        }

        std::vector<std::pair<char, int32_t>> order;
        for (const auto& change : heard.changes)
            order.emplace_back (change.kind, change.index);

        EXPECT_EQ (order, wanted);
        // The excluded float 23 and int 0 keep their off-default values 12345 and 77 in every
        // combination, even when their group runs.
        EXPECT_EQ (store.getFloat (23), 12345.0f);
        EXPECT_EQ (store.getInt (0), 77);
    }
}

TEST_F (PluginParamsNotification, ResetGroupsCanRunAlone)
{
    params.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 64.0f, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_BPM, 64.0f, 0);

    // resetParams takes the all flag, the blockSize flag and a source. The blockSize group alone
    // sets the block size to 2048 and the units to 1 while BPM keeps 64. The all group alone then
    // sets BPM to its default of 128.
    params.resetParams (false, true, 0);
    EXPECT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), 2048.0f);
    EXPECT_EQ (params.getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS), 1);
    EXPECT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_BPM), 64.0f);

    params.resetParams (true, false, 0);
    EXPECT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_BPM), 128.0f);
}

TEST (PluginParams, HostBpmDefaultDependsOnTheProcessKind)
{
    {
        PluginParams params;
        // In a test process with no standalone app the host-BPM default is true. Under
        // StandaloneScope the same reset sets it to false.
        params.resetParams (true, true, 1);
        EXPECT_TRUE (params.getBool (PLUGIN_PARAM_BOOL_HOST_BPM));
    }
    {
        const StandaloneScope standalone;
        PluginParams params;
        params.setBool (PLUGIN_PARAM_BOOL_HOST_BPM, true, 0);
        params.resetParams (true, true, 1);
        EXPECT_FALSE (params.getBool (PLUGIN_PARAM_BOOL_HOST_BPM));
    }
}

TEST (PluginParams, BlockSizeInSamplesFollowsUnitsAndRateAndStaysBounded)
{
    // Expected values at 48 kHz. Units 1 is milliseconds (30 × 48 = 1440). Units 2 is num/den of a
    // beat at the tempo, so 1/64 at 120 BPM gives 60000 / 120 / 64 × 48 = 375. Units 0, and the
    // unlisted units 7, take the block size in samples, rounded (1000.5 gives 1001). Results stay
    // between 32 and MAX_BLOCK_SIZE_SAMPLES, and NaN or negative infinity give 32.
    const struct { int units; float blockSize, ms, num, den, lookaheadMs, bpm; int32_t expected; } cases[] = {
        { 1, 0, 30, 1, 64, 0, 120, 1440 },
        { 2, 0, 0, 1, 64, 0, -inf, 352 },         // 60000 / 128 / 64 * 48 = 351.5625
        { 2, 0, 0, 1, 64, 0, 120, 375 },
        { 2, 0, 0, 1, 64, 0, 0, 352 },            // tempo 0, below 0 or NaN stands for 128
        { 2, 0, 0, 1, 64, 0, -30, 352 },
        { 2, 0, 0, 1, 64, 0, notANumber, 352 },
        { 2, 0, 0, 1, 0, 0, 120, PluginParams::MAX_BLOCK_SIZE_SAMPLES },   // division by a zero denominator
        { 2, 0, 0, 0, 0, 0, 120, 32 },            // 0 / 0
        { 3, 50, 0, 0, 0, 100, 120, 2400 },
        { 3, -50, 0, 0, 0, 100, 120, 2400 },
        { 0, 10, 0, 0, 0, 0, 120, 32 },
        { 0, 1000.5f, 0, 0, 0, 0, 120, 1001 },
        { 7, 4096, 0, 0, 0, 0, 120, 4096 },
        { 0, notANumber, 0, 0, 0, 0, 120, 32 },
        { 0, inf, 0, 0, 0, 0, 120, PluginParams::MAX_BLOCK_SIZE_SAMPLES },
        { 0, 3.0e30f, 0, 0, 0, 0, 120, PluginParams::MAX_BLOCK_SIZE_SAMPLES },
        { 0, -inf, 0, 0, 0, 0, 120, 32 },
        { 1, 0, 1.0e38f, 0, 0, 0, 120, PluginParams::MAX_BLOCK_SIZE_SAMPLES },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "units " << c.units << ", blockSize " << c.blockSize << ", bpm " << c.bpm);
        PluginParams params;
        params.setSampleRate (48000.0f);
        params.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, c.units, 0);
        params.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, c.blockSize, 0);
        params.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, c.ms, 0);
        params.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM, c.num, 0);
        params.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN, c.den, 0);
        params.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, c.lookaheadMs, 0);
        // The beats formula uses the tempo set through setBpm; the next test shows that setting
        // the host tempo alone leaves getBpm unchanged.
        params.setBpm (c.bpm);
        EXPECT_EQ (params.getBlockSizeSamples(), c.expected);

        // The same asked for at 48 kHz while another rate is in force (a file's, before the
        // engine runs at it).
        params.setSampleRate (22050.0f);
        // blockSizeSamplesAt uses the rate it is given instead of the stored 22050, so each result
        // matches the 48 kHz expectation.
        EXPECT_EQ (params.blockSizeSamplesAt (48000.0f), c.expected);
    }
}

TEST (PluginParams, SampleRateAndTempoSetters)
{
    PluginParams params;
    // A fresh store reports rate 1 and tempo -inf. In the beats formula -inf is one of the tempos
    // treated as 128.
    EXPECT_EQ (params.getSampleRate(), 1.0f);
    EXPECT_EQ (params.getBpm(), -inf);

    // Zero, 0.5, negative and NaN rates are all refused, and the rate stays at 1.
    for (const float bad : { 0.0f, 0.5f, -48000.0f, notANumber })
    {
        params.setSampleRate (bad);
        EXPECT_EQ (params.getSampleRate(), 1.0f) << bad;
    }

    // setHostBpm changes only the host tempo, while setBpm writes both the host tempo and the
    // tempo.
    params.setHostBpm (90.0f);
    EXPECT_EQ (params.getHostBpm(), 90.0f);
    EXPECT_EQ (params.getBpm(), -inf);
    params.setBpm (140.0f);
    EXPECT_EQ (params.getHostBpm(), 140.0f);
    EXPECT_EQ (params.getBpm(), 140.0f);
}

TEST_F (PluginParamsNotification, ThemeColoursFillTheColourParameters)
{
    // Each colour is read as 0xAARRGGBB with the alpha dropped: 0x80102030 gives 16, 32, 48 and
    // 0x00aabbcc gives 170, 187, 204. The four colours fill the source, normal, target and output
    // RGB floats in that order.
    params.setThemeColours ({ 0xff010203u, 0x80102030u, 0x00aabbccu, 0xfffefdfcu });
    const float expected[] = { 1, 2, 3, 16, 32, 48, 170, 187, 204, 254, 253, 252 };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (params.getFloat ((uint32_t) (PLUGIN_PARAM_FLOAT_SOURCE_R + i)), expected[i]) << i;
    for (const auto& change : recorder.changes)
        EXPECT_EQ (change.source, 0);
}

TEST (PluginParameterState, CopiesHoldTheValues)
{
    PluginParams params;
    params.setFloat (PLUGIN_PARAM_FLOAT_KNEE, 2.5f, 0);
    params.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 1, 0);
    params.setBool (PLUGIN_PARAM_BOOL_BAR_MODE, true, 0);

    // Initialising a PluginParameterState from the store gives arrays of atomics whose loaded
    // values match the store's values at that moment.
    const PluginParameterState copy = params;
    EXPECT_EQ (copy.floatValues[PLUGIN_PARAM_FLOAT_KNEE].load(), 2.5f);
    EXPECT_EQ (copy.intValues[PLUGIN_PARAM_INT_RASTER_TYPE].load(), 1);
    EXPECT_TRUE (copy.boolValues[PLUGIN_PARAM_BOOL_BAR_MODE].load());
}
