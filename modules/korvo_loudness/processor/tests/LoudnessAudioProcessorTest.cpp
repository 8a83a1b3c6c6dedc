/*
 * A Google Test suite that drives LoudnessAudioProcessor the way hosts, editors and the standalone
 * program do: bus layouts, saving and restoring state blobs, program changes, the A/B/C state
 * slots, editor command posting, latency and transport handling. Each test gets a fresh fixture
 * whose processor uses the state id "KorvoTessaly", with helpers that turn a processor's state
 * into a JUCE binary blob or an XML tree and back. Many tests edit that XML by hand and restore it
 * to check how the processor reads damaged, legacy or hostile input. The threading tests start a
 * second thread that holds a processor or engine lock and spins on atomics. They then check that
 * the call under test either finishes without waiting or waits until the lock is released.
 */
#include "processor/LoudnessAudioProcessor.h"
#include "interfaces/LoudnessEditorServices.h"
#include "settings/PluginUserOptions.h"
#include "gui/PluginTheme.h"

#include "KorvoTestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <thread>

#if defined (__SSE__)
 #include <xmmintrin.h>
#endif

namespace
{
/** Records posted commands in place of a real editor. */
struct EditorDouble : LoudnessEditorServices
{
    // Appends every command in arrival order, so tests can compare the whole sequence and count
    // repeats to see which commands are coalesced and which are always posted.
    void postEditorCommand (int32_t command) override { commands.push_back (command); }
    // With no capture context attached, the capture methods below have nothing to do and return an
    // empty image.
    bool isCaptureContextAttached() const override { return false; }
    void captureFrameAndWait() override {}
    juce::Image getCaptureImage (int32_t) const override { return {}; }
    std::vector<int32_t> commands;
};

struct LoudnessAudioProcessorTest : testing::Test
{
    // Members are built in declaration order, so home exists before the processor's constructor
    // runs and is destroyed after the processor.
    KorvoTestHome home;
    // The id passed here becomes the root tag of every saved state, as the layout tests check.
    LoudnessAudioProcessor processor { "KorvoTessaly" };

    // Returns the processor's current state exactly as a host would receive it from
    // getStateInformation.
    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    // Gives null when the block is not a JUCE binary XML blob, so callers assert on the result
    // before using it.
    static std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
    {
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    // Wraps a hand-built or edited tree in the same binary format the processor writes, so it can
    // be restored as if a host had sent it.
    static juce::MemoryBlock blobOf (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    // The size is narrowed to int because setStateInformation takes an int length.
    void restore (const juce::MemoryBlock& block) { processor.setStateInformation (block.getData(), (int) block.getSize()); }

    // The parameter store the engine reads, which is kept apart from the host's parameter objects;
    // several tests compare the two to see which path a value took.
    PluginParams& params() { return processor.getParams(); }
};

/** Makes the process look like the standalone program for the scope's lifetime. */
struct ScopedStandaloneProcess
{
    static juce::JUCEApplicationBase* noApplication() { return nullptr; }
    // While the scope lasts the factory hook is non-null, and processors built then behave as the
    // standalone program: one input bus and no reset on transport start, as later tests expect.
    // The destructor sets the hook back to nullptr.
    ScopedStandaloneProcess() { juce::JUCEApplicationBase::createInstance = &noApplication; }
    ~ScopedStandaloneProcess() { juce::JUCEApplicationBase::createInstance = nullptr; }
};

/** A play head whose transport the test sets. */
struct TransportHead : juce::AudioPlayHead
{
    // Reports only the playing flag and a sample time of 0, so the processor sees a transport with
    // a position but no tempo.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (0);
        return info;
    }
    // Set by the test before each block and read when the processor queries the play head during
    // processBlock.
    bool playing = false;
};

/** The SSE control register, or 0 where there is none. */
intptr_t floatingPointMode()
{
#if defined (__SSE__)
    // The whole MXCSR value is returned, so a test can check individual flag bits and also that
    // the full register is unchanged after a call.
    return (intptr_t) _mm_getcsr();
#else
    return 0;
#endif
}

// A deterministic sine of amplitude 0.5 whose frequency scales with channel + 1 (0.013 rad per
// sample on channel 0, 0.026 on channel 1). A swapped or shifted channel therefore shows up.
// Because n is the absolute sample index, any block split yields the same stream.
template <typename T>
T signalAt (int64_t n, int channel) { return (T) (0.5 * std::sin (0.013 * (double) n * (channel + 1))); }
} // namespace

TEST_F (LoudnessAudioProcessorTest, PluginBusesAndLayoutRule)
{
    // Two inputs, main and sidechain, and a single output bus.
    ASSERT_EQ (processor.getBusCount (true), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");

    using Set = juce::AudioChannelSet;
    // Supported layouts need an enabled main input whose set equals the main output; the sidechain
    // may be mono, stereo or disabled. Stereo in with mono out, and a disabled main pair, are
    // rejected.
    const struct { Set in, out, side; bool supported; } cases[] = {
        { Set::mono(), Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), Set::disabled(), true },
        { Set::stereo(), Set::mono(), Set::stereo(), false },
        { Set::disabled(), Set::disabled(), Set::stereo(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = { c.in, c.side };
        layout.outputBuses = { c.out };
        // The descriptions are streamed so that a failure names the failing layout pair.
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.supported) << c.in.getDescription() << " / " << c.out.getDescription();
    }
}

TEST_F (LoudnessAudioProcessorTest, EngineLayoutRequestsReachTheMainBuses)
{
    // An empty request leaves the main input at its stereo default.
    processor.channelLayoutRequested (std::nullopt);
    EXPECT_EQ (processor.getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());

    // A mono request changes both main buses, while the sidechain keeps its stereo layout.
    processor.channelLayoutRequested (juce::AudioChannelSet::mono());
    EXPECT_EQ (processor.getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::mono());
    EXPECT_EQ (processor.getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::mono());
    EXPECT_EQ (processor.getChannelLayoutOfBus (true, 1), juce::AudioChannelSet::stereo());
}

TEST_F (LoudnessAudioProcessorTest, FreshStateHoldsParametersSizeExtrasAndThreeSlots)
{
    const auto xml = xmlOf (save());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KorvoTessaly");

    // A fresh processor saves the default editor size of 1024 by 576.
    EXPECT_EQ (xml->getIntAttribute ("editorWidth"), 1024);
    EXPECT_EQ (xml->getIntAttribute ("editorHeight"), 576);
    EXPECT_TRUE (xml->hasAttribute ("presetMatchHint"));
    EXPECT_TRUE (xml->hasAttribute ("loadedPresetForcesLoadPresetRanges"));
    // The arrangement override is written only when one is set; a fresh processor has none.
    EXPECT_FALSE (xml->hasAttribute ("channelArrangementOverride"));
    // The gain-reduction and gain-change outputs are never saved, although other float parameters
    // are.
    EXPECT_FALSE (xml->hasAttribute ("gainReduction"));
    EXPECT_FALSE (xml->hasAttribute ("gainChangeWrite"));
    EXPECT_TRUE (xml->hasAttribute ("kaiserBeta"));
    EXPECT_TRUE (xml->hasAttribute ("sidechain"));
    EXPECT_FALSE (xml->hasAttribute ("attackMs"));   // not a host parameter
    // The snapshots child appears only once snapshots hold data, as SnapshotsTravelWithTheState
    // shows.
    EXPECT_EQ (xml->getChildByName ("Snapshots"), nullptr);

    // The parameters come first, then the editor size, then the extras and the program index.
    EXPECT_EQ (xml->getAttributeName (0), "blockSize");
    // The five trailing attributes are editorWidth, editorHeight, presetMatchHint,
    // loadedPresetForcesLoadPresetRanges and currentProgram, so editorWidth sits five from the
    // end.
    EXPECT_EQ (xml->getAttributeName (xml->getNumAttributes() - 5), "editorWidth");
    EXPECT_EQ (xml->getAttributeName (xml->getNumAttributes() - 2), "loadedPresetForcesLoadPresetRanges");
    EXPECT_EQ (xml->getAttributeName (xml->getNumAttributes() - 1), "currentProgram");
    // The 79 parameters are the 37 float, 15 int and 27 bool host parameters listed in
    // FreshBlobHasTheExactLayout; the 5 are the trailing attributes.
    EXPECT_EQ (xml->getNumAttributes(), 79 + 5);

    const auto* slots = xml->getChildByName ("ABSlotsStringIDs");
    ASSERT_NE (slots, nullptr);
    // Slot A, index 0, is active on a fresh processor.
    EXPECT_EQ (slots->getIntAttribute ("activeSlot", -1), 0);
    ASSERT_EQ (slots->getNumChildElements(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const auto* slot = slots->getChildElement (i);
        EXPECT_EQ (slot->getTagName(), "ABSlot");
        EXPECT_EQ (slot->getIntAttribute ("slot", -1), i);
        // Every slot starts filled with the defaults, so each holds the default Kaiser beta of 6.
        EXPECT_TRUE (slot->getBoolAttribute ("hasState"));
        EXPECT_DOUBLE_EQ (slot->getDoubleAttribute ("f_kaiserBeta"), 6.0);
        EXPECT_FALSE (slot->hasAttribute ("f_gainReduction"));
        EXPECT_FALSE (slot->hasAttribute ("f_gainChangeWrite"));
    }
}

TEST_F (LoudnessAudioProcessorTest, FreshBlobHasTheExactLayout)
{
    // The host parameters of the plug-ins by table index (floats, ints, bools).
    const int floats[] = { 0, 1, 2, 3, 12, 13, 14, 15, 16, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,
                           69, 70, 71, 72, 73, 89, 90, 91, 92, 93, 94, 95, 96, 143 };
    // Indexes into the int parameter table, in saved order.
    const int ints[] = { 0, 2, 3, 12, 13, 21, 22, 23, 31, 32, 33, 34, 35, 36, 69 };
    // Indexes into the bool parameter table, in saved order.
    const int bools[] = { 0, 2, 3, 4, 5, 6, 7, 15, 16, 17, 18, 19, 22, 23, 24, 25, 26, 27, 28, 29, 30, 33, 34, 37, 38, 67, 84 };

    const auto blob = save();
    const auto* bytes = static_cast<const uint8_t*> (blob.getData());
    ASSERT_GT (blob.getSize(), 9u);
    // The blob starts with JUCE's copyXmlToBinary magic text.
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The layout is 4 magic bytes, a 4-byte little-endian text length, the text, and a trailing
    // zero. The length therefore equals the total size minus 9 (4 + 4 + 1), and the text itself
    // excludes the terminator.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);
    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) blob.getSize() - 9);
    // The XML is written on a single line, so the text holds no newline.
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = xmlOf (blob);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KorvoTessaly");

    // Root attributes: every host parameter with its default, then the size and the extras.
    juce::StringArray expectedNames;
    // Float parameters come first in table order, each saved at its registered default.
    for (const auto i : floats)
    {
        expectedNames.add (pluginParamFloatId ((uint32_t) i));
        EXPECT_DOUBLE_EQ (xml->getDoubleAttribute (expectedNames[expectedNames.size() - 1]),
                          (double) pluginParamFloatInfo ((uint32_t) i).defaultValue) << expectedNames[expectedNames.size() - 1];
    }
    // Int parameters follow the floats, each at its table default.
    for (const auto i : ints)
    {
        expectedNames.add (pluginParamIntId ((uint32_t) i));
        EXPECT_EQ (xml->getIntAttribute (expectedNames[expectedNames.size() - 1]), pluginParamIntInfo ((uint32_t) i).defaultValue)
            << expectedNames[expectedNames.size() - 1];
    }
    // Bool parameters come last among the parameters, each saved at its defaultPlugin value.
    for (const auto i : bools)
    {
        expectedNames.add (pluginParamBoolId ((uint32_t) i));
        EXPECT_EQ (xml->getBoolAttribute (expectedNames[expectedNames.size() - 1]), pluginParamBoolInfo ((uint32_t) i).defaultPlugin)
            << expectedNames[expectedNames.size() - 1];
    }
    expectedNames.addArray ({ "editorWidth", "editorHeight", "presetMatchHint", "loadedPresetForcesLoadPresetRanges", "currentProgram" });

    juce::StringArray names;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.add (xml->getAttributeName (i));
    // StringArray equality compares both count and order, so an extra, missing or reordered
    // attribute fails this check.
    EXPECT_EQ (names, expectedNames);

    // One child, the slots; each slot holds the same parameters under prefixed names.
    ASSERT_EQ (xml->getNumChildElements(), 1);
    const auto* slots = xml->getChildByName ("ABSlotsStringIDs");
    ASSERT_NE (slots, nullptr);
    // The slots container carries only activeSlot; all slot data lives in its children.
    EXPECT_EQ (slots->getNumAttributes(), 1);
    EXPECT_EQ (slots->getIntAttribute ("activeSlot", -1), 0);

    // Each slot holds its index and hasState, then every root parameter in the same order with f_,
    // i_ or b_ prefixed, giving 2 + 79 attributes.
    juce::StringArray expectedSlotNames { "slot", "hasState" };
    for (const auto i : floats)
        expectedSlotNames.add (juce::String ("f_") + pluginParamFloatId ((uint32_t) i));
    for (const auto i : ints)
        expectedSlotNames.add (juce::String ("i_") + pluginParamIntId ((uint32_t) i));
    for (const auto i : bools)
        expectedSlotNames.add (juce::String ("b_") + pluginParamBoolId ((uint32_t) i));

    ASSERT_EQ (slots->getNumChildElements(), 3);
    for (int slot = 0; slot < 3; ++slot)
    {
        const auto* child = slots->getChildElement (slot);
        juce::StringArray slotNames;
        for (int i = 0; i < child->getNumAttributes(); ++i)
            slotNames.add (child->getAttributeName (i));
        EXPECT_EQ (slotNames, expectedSlotNames) << "slot " << slot;
        EXPECT_EQ (child->getIntAttribute ("slot", -1), slot);
        // On a fresh processor each slot's values equal the root's live values.
        EXPECT_DOUBLE_EQ (child->getDoubleAttribute ("f_blockSize"), xml->getDoubleAttribute ("blockSize"));
        EXPECT_EQ (child->getIntAttribute ("i_fftWindowSize"), xml->getIntAttribute ("fftWindowSize"));
    }
}

TEST_F (LoudnessAudioProcessorTest, StateRoundTripsIntoASecondProcessor)
{
    params().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 9.25f, 0);
    params().setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 3, 0);
    params().setBool (PLUGIN_PARAM_BOOL_MILK_MODE, true, 0);
    // The editor size is saved with the state and must come back on the second processor.
    processor.setEditorSize (800, 500);
    // Captures the live values, including Kaiser beta 9.25, into slot C.
    processor.storeState (LoudnessStateSlots::SLOT_C);
    // Changed after the store, so the live value (4) and slot C's value (9.25) differ and a mix-up
    // between them would show.
    params().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 4.0f, 0);
    // Marks slot B active without touching slot C's contents.
    processor.setActiveState (LoudnessStateSlots::SLOT_B);
    const auto blob = save();

    LoudnessAudioProcessor second ("KorvoTessaly");
    // The second processor has never seen these values, so everything it reports must come from
    // the blob.
    second.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (second.getParams().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 4.0f);
    // Both the store and the host parameter must carry the restored value.
    EXPECT_FLOAT_EQ (second.getFloatParameter (PLUGIN_PARAM_FLOAT_KAISER_BETA)->get(), 4.0f);
    EXPECT_EQ (second.getParams().getInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE), 3);
    EXPECT_TRUE (second.getParams().getBool (PLUGIN_PARAM_BOOL_MILK_MODE));
    EXPECT_EQ (second.editorWidth.load(), 800);
    EXPECT_EQ (second.editorHeight.load(), 500);
    EXPECT_EQ (second.getActiveState(), LoudnessStateSlots::SLOT_B);
    EXPECT_FLOAT_EQ (second.getStateSlots().getSlot (LoudnessStateSlots::SLOT_C).floats[PLUGIN_PARAM_FLOAT_KAISER_BETA], 9.25f);
    // Restoring state leaves nothing for the undo manager to undo.
    EXPECT_FALSE (second.getUndoManager().canUndo());

    // Recalling copies slot C into the live values but leaves the active slot at B.
    second.recallState (LoudnessStateSlots::SLOT_C);
    EXPECT_FLOAT_EQ (second.getParams().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 9.25f);
    EXPECT_EQ (second.getActiveState(), LoudnessStateSlots::SLOT_B);
}

TEST_F (LoudnessAudioProcessorTest, RestoreKeepsEveryValueExactlyAndSavesTheSameBytesAgain)
{
    // Values whose normalised host form does not convert back to the same float: the first six
    // are defaults, the others lie on their parameters' steps.
    const struct { int index; float value; } cases[] = {
        { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, 1.0f }, { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, 0.4f },
        { PLUGIN_PARAM_FLOAT_DELTA_X, 4.0f }, { PLUGIN_PARAM_FLOAT_DELTA_Y, 4.0f }, { PLUGIN_PARAM_FLOAT_DELTA_T, 4.0f },
        { PLUGIN_PARAM_FLOAT_SHADER_PARAM2, 0.75f }, { PLUGIN_PARAM_FLOAT_KAISER_BETA, 7.3f },
        { PLUGIN_PARAM_FLOAT_BUCKET_SIZE, 12.34f }, { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, 3.3f },
    };

    // The first pass saves untouched defaults; the second saves the listed values, so both kinds
    // must survive a restore.
    for (const auto changed : { false, true })
    {
        SCOPED_TRACE (changed ? "changed values" : "defaults");
        // HISTORY_LENGTH_SECS is listed twice, so in the changed pass 3.3 overwrites 0.4 and both
        // checks compare the same live value.
        if (changed)
            for (const auto& c : cases)
                params().setFloat ((uint32_t) c.index, c.value, 0);

        const auto saved = save();
        LoudnessAudioProcessor second ("KorvoTessaly");
        second.setStateInformation (saved.getData(), (int) saved.getSize());

        for (const auto& c : cases)
            if (changed || c.index != PLUGIN_PARAM_FLOAT_KAISER_BETA)
            {
                // Exact float equality, not FLOAT_EQ, so drift of even one unit in the last place
                // through the normalised host form fails.
                EXPECT_EQ (second.getParams().getFloat ((uint32_t) c.index), params().getFloat ((uint32_t) c.index)) << pluginParamFloatId ((uint32_t) c.index);
            }

        juce::MemoryBlock again;
        second.getStateInformation (again);
        // Restoring and saving again must reproduce the original blob byte for byte.
        EXPECT_EQ (again, saved);
    }

    // The host default is the registered default itself, not its normalised round trip.
    for (const auto index : { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, PLUGIN_PARAM_FLOAT_DELTA_T,
                              PLUGIN_PARAM_FLOAT_SHADER_PARAM2 })
        EXPECT_EQ (processor.getFloatParameterDefault (index, -1.0f), pluginParamFloatInfo ((uint32_t) index).defaultValue) << index;
}

TEST_F (LoudnessAudioProcessorTest, ABlobThatIsNotOursChangesNothing)
{
    // The host-side parameter for Kaiser beta, used both to automate it and to read back what the
    // host sees.
    auto* kaiser = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_KAISER_BETA);
    // Values away from their defaults, so that any partial restore of a bad blob would show.
    params().setBool (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION, true, 0);
    params().setFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE, 9.0f, 0);
    processor.setActiveState (LoudnessStateSlots::SLOT_C);

    const auto valid = save();
    juce::MemoryBlock random (256);
    // A fixed seed gives the same 256 bytes on every run.
    juce::Random generator (1234);
    for (size_t i = 0; i < random.getSize(); ++i)
        random[i] = (char) generator.nextInt (256);
    // Well-formed XML whose root tag differs from the state id.
    juce::XmlElement otherProduct ("KorvoTest");
    otherProduct.setAttribute ("kaiserBeta", 2.0);

    const struct { const char* name; juce::MemoryBlock blob; } cases[] = {
        { "empty", {} },
        { "random bytes", random },
        { "truncated", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) },
        { "another product", blobOf (otherProduct) },
    };

    // Host automation arrives off the message thread, so the state tree never records it.
    std::thread ([kaiser] { kaiser->setValueNotifyingHost (kaiser->convertTo0to1 (11.0f)); }).join();
    // The store's value after the round trip through the normalised host form, which is only near
    // 11; the checks below compare against this value exactly.
    const auto automated = params().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA);
    ASSERT_NEAR (automated, 11.0f, 1.0e-4f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each bad blob is handed over the way a host would pass it.
        processor.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        EXPECT_EQ (params().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), automated);
        EXPECT_EQ (kaiser->get(), automated);
        EXPECT_TRUE (params().getBool (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION));
        EXPECT_EQ (params().getFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE), 9.0f);
        // The active slot must also survive the rejected blob.
        EXPECT_EQ (processor.getActiveState(), LoudnessStateSlots::SLOT_C);
    }

    // A blob that parses follows the rule for absent properties: gain correction off.
    juce::XmlElement ours ("KorvoTessaly");
    // A root with the right tag and no attributes parses and is applied, and the missing
    // gain-correction property is read as off.
    restore (blobOf (ours));
    EXPECT_FALSE (params().getBool (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION));
}

TEST_F (LoudnessAudioProcessorTest, ProgramChangeAppliesThePresetWithItsTheme)
{
    // Thirteen programs, with index 0 being the reset entry.
    EXPECT_EQ (processor.getNumPrograms(), 13);
    EXPECT_EQ (processor.getProgramName (0), "Full Reset");
    EXPECT_EQ (processor.getProgramName (2), "Live Monitoring - Deep Range");

    processor.setCurrentProgram (2);

    // "Korvo Red", the preset's theme, and the preset's own range.
    const float colours[] = { 130, 61, 61, 241, 241, 241, 151, 114, 114, 84, 74, 74 };
    // The twelve consecutive float parameters starting at SOURCE_R hold the preset's theme
    // colours.
    for (int channel = 0; channel < 12; ++channel)
        EXPECT_EQ (params().getFloat ((uint32_t) (PLUGIN_PARAM_FLOAT_SOURCE_R + channel)), colours[channel]) << channel;
    EXPECT_EQ (params().getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN), -120.0f);
    EXPECT_EQ (params().getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX), 20.0f);
    EXPECT_TRUE (params().getBool (PLUGIN_PARAM_BOOL_LIVE_MONITORING));
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    // The saved hint names the preset whose values are live.
    EXPECT_EQ (xmlOf (save())->getStringAttribute ("presetMatchHint"), "Live Monitoring - Deep Range");

    // Once the values match no preset, hosts see program 0 and the state names no preset.
    params().setFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, -100.0f, 0);
    // Asks the applier to match the live values against the presets again, so the test does not
    // depend on setFloat triggering that itself.
    processor.getLoudness().getPresetApplier().updateCurrentIndex();
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // The fallback "absent" shows that the hint is written as an empty string rather than left
    // out.
    EXPECT_EQ (xmlOf (save())->getStringAttribute ("presetMatchHint", "absent"), "");
}

TEST_F (LoudnessAudioProcessorTest, AProgramChangeOnAHostThreadTakesNoLockOfTheAudioThread)
{
    // A block in progress holds the state lock and the engine's processing, timeline and history
    // locks; a host thread loading a program meanwhile finishes without waiting for any of them.
    processor.prepareToPlay (48000.0, 512);
    // This thread takes the state lock and the engine's processing, timeline and history mutexes
    // and keeps them until the test returns.
    auto& engine = processor.getLoudness();
    const juce::ScopedLock stateLock (processor.getStateLock());
    const std::lock_guard processing (engine.getProcessingMutex());
    const std::lock_guard timeline (engine.getTimelineMutex());
    const std::lock_guard history (engine.getHistoryMutex());

    // The program change runs on another thread; if it needed any of those locks it would block
    // there.
    auto loaded = std::async (std::launch::async, [this] { processor.setCurrentProgram (6); });
    // The ten-second bound turns a deadlock into a failure instead of a hang.
    const auto finished = loaded.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    EXPECT_TRUE (finished);
    if (! finished)
        return;   // the locks go, the load finishes, the future's destructor waits for it

    // The load completed fully while every lock was held elsewhere: the program index changed and
    // the preset's values are live.
    EXPECT_EQ (processor.getCurrentProgram(), 6);
    EXPECT_TRUE (params().getBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD));
}

// A program change writes many of the history's settings (the reset before the load, then the
// preset's own), and a host may change programs on the message thread or on a thread of its own.
// However many of them change, the history is configured once, and with the settings left.
TEST_F (LoudnessAudioProcessorTest, AProgramChangeConfiguresTheHistoryOnceWhateverTheThread)
{
    // Prepared, so the engine has a history to configure.
    processor.prepareToPlay (48000.0, 512);
    auto& engine = processor.getLoudness();

    // The same change is checked on the message thread and on a separate thread.
    for (const auto onHostThread : { false, true })
    {
        SCOPED_TRACE (onHostThread ? "host thread" : "message thread");
        // Settings away from the defaults, which the reset before the load brings back.
        params().setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 8, 0);
        params().setInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, 2, 0);
        params().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 9.0f, 0);
        params().setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, 2.0f, 0);
        params().setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, 20.0f, 0);
        // Applies the rebuilds queued by the settings above, so the baseline generation excludes
        // them.
        engine.handlePendingRebuilds();
        const auto before = engine.getHistoryGeneration();

        if (onHostThread)
            std::thread ([this] { processor.setCurrentProgram (6); }).join();
        else
            processor.setCurrentProgram (6);
        // The queued rebuild is applied here, once, whatever thread made the change.
        engine.handlePendingRebuilds();

        // A difference of exactly 1: the reset and the preset write many history settings, yet the
        // history is configured once.
        EXPECT_EQ (engine.getHistoryGeneration() - before, 1u);
        EXPECT_TRUE (params().getBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD));
        const std::lock_guard lock (engine.getHistoryMutex());
        // The source row was built with the FFT size the engine now uses, so it reflects the
        // settings left after the load and not an earlier one.
        EXPECT_EQ (engine.getHistory().getRow (MEASUREMENT_SOURCE)->getFftSize(), engine.getFftSize());
        // The history length in blocks is derived from the final settings divided by the engine's
        // block size in samples.
        EXPECT_EQ (engine.getHistory().getHistoryBlocks(),
                   LoudnessHistory::Settings::fromParams (engine, 2).historySamples / engine.getBlockSizeSamples());
    }
}

// A render holding the history, or a long history being rebuilt, keeps a host's program change
// or history setting on the message thread waiting for nothing: the rebuild waits instead.
TEST_F (LoudnessAudioProcessorTest, HostChangesOnTheMessageThreadNeverWaitForTheHistory)
{
    processor.prepareToPlay (48000.0, 512);
    auto& engine = processor.getLoudness();
    // The host-side FFT window size parameter, automated below on this thread.
    auto* fftSize = processor.getIntParameter (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE);
    ASSERT_NE (fftSize, nullptr);

    std::mutex mutex;
    std::condition_variable released;
    bool release = false, timedOut = false;
    std::atomic<bool> holding { false };
    // Stands in for a render: it holds the history mutex until released or until 30 seconds pass,
    // and timedOut records which happened.
    std::thread render ([&]
    {
        const std::lock_guard history (engine.getHistoryMutex());
        holding = true;
        std::unique_lock lock (mutex);
        // The predicate form returns false only if the 30 seconds run out with release still
        // false.
        timedOut = ! released.wait_for (lock, std::chrono::seconds (30), [&] { return release; });
    });
    // Spins until the render thread holds the history, so the changes below are sure to meet the
    // held lock.
    while (! holding)
        std::this_thread::yield();

    // Both changes run on this thread while the history is held; if either waited for it, release
    // would never be set and the render thread would time out.
    processor.setCurrentProgram (6);
    fftSize->setValueNotifyingHost (fftSize->convertTo0to1 (8.0f));
    {
        const std::lock_guard lock (mutex);
        release = true;
    }
    released.notify_all();
    render.join();
    EXPECT_FALSE (timedOut) << "a change on the message thread waited for the history";

    // The rebuild deferred by the held history is applied now that the lock is free.
    engine.handlePendingRebuilds();
    // Setting the window size parameter to 8 is expected to give an engine FFT size of 32768, and
    // the history row must match it.
    EXPECT_EQ (engine.getFftSize(), 32768);
    const std::lock_guard lock (engine.getHistoryMutex());
    EXPECT_EQ (engine.getHistory().getRow (MEASUREMENT_SOURCE)->getFftSize(), 32768);
}

TEST_F (LoudnessAudioProcessorTest, ANewInstanceStartsFromTheStoredDefault)
{
    // A preset entry with a name and two float values; every other parameter stays at its
    // registered default.
    auto entry = juce::JSON::parse (R"({ "name": "default", "parametersFloat": { "kaiserBeta": 7.5, "sourceR": 12 } })");
    // Stores the entry as the default preset, so a processor constructed afterwards starts from
    // it.
    processor.getLoudness().setDefaultPreset (entry);

    LoudnessAudioProcessor second ("KorvoTessaly");
    EXPECT_EQ (second.getParams().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 7.5f);
    EXPECT_EQ (second.getParams().getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R), 12.0f);
    // The applier remembers the default preset's name as the last one loaded.
    EXPECT_EQ (second.getLoudness().getPresetApplier().getLastName(), "default");

    // The host's parameters and the saved state start from it too.
    EXPECT_FLOAT_EQ (second.getFloatParameter (PLUGIN_PARAM_FLOAT_KAISER_BETA)->get(), 7.5f);
    juce::MemoryBlock block;
    second.getStateInformation (block);
    // The saved state of the new instance already carries the default preset's value.
    EXPECT_DOUBLE_EQ (xmlOf (block)->getDoubleAttribute ("kaiserBeta"), 7.5);
}

TEST_F (LoudnessAudioProcessorTest, ProgramIndexComesBackWithTheStateWithoutBeingApplied)
{
    const auto count = processor.getNumPrograms();
    // The test needs at least three programs because it uses indexes 1 and 2.
    ASSERT_GE (count, 3) << "the factory library has presets";

    processor.setCurrentProgram (2);
    // Edits a value after loading the preset, so the saved values differ from preset 2's.
    params().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 7.5f, 0);
    const auto saved = save();
    EXPECT_EQ (xmlOf (saved)->getIntAttribute ("currentProgram", -1), 2);

    // Moves to another program, so the restore below has to bring index 2 back.
    processor.setCurrentProgram (1);
    params().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 6.0f, 0);
    restore (saved);
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    // The restored value is the edited 7.5 and not preset 2's, which shows the saved index is set
    // without the preset being applied.
    EXPECT_EQ (params().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 7.5f);

    // A state without the index, or with one the list does not have, gets the program its
    // values match.
    for (const auto index : { -1, count, 1 << 30 })
    {
        // A fresh copy per case: -1 removes the attribute, while count and 1 << 30 are indexes
        // past the end of the list.
        auto xml = xmlOf (saved);
        if (index < 0)
            xml->removeAttribute ("currentProgram");
        else
            xml->setAttribute ("currentProgram", index);
        // Reset to 1 first, so a result of 2 can only come from the restore.
        processor.setCurrentProgram (1);
        restore (blobOf (*xml));
        EXPECT_EQ (processor.getCurrentProgram(), 2) << index;
    }
}

TEST_F (LoudnessAudioProcessorTest, RootTagDecidesWhetherTheTreeIsReplaced)
{
    const struct { const char* tag; bool accepted; } cases[] = {
        { "KorvoTessaly", true }, { "korvotessaly", true }, { "KorvoTest", false }, { "Other", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tag);
        // Reset before each case, so a refused blob is seen to leave 6 in place.
        params().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 6.0f, 0);
        juce::XmlElement xml (c.tag);
        xml.setAttribute ("kaiserBeta", 12.5);
        restore (blobOf (xml));
        EXPECT_FLOAT_EQ (params().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), c.accepted ? 12.5f : 6.0f);
        // The saved root tag stays the state id, whatever case the restored blob used.
        EXPECT_EQ (xmlOf (save())->getTagName(), "KorvoTessaly");
    }

    // Garbage leaves everything as it was.
    params().setFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE, 7.0f, 0);
    // The magic header followed by a length field claiming far more text than the 9-byte block
    // holds; sizeof counts the literal's terminator.
    const char garbage[] = "VC2!\xff\xff\xff\x7f";
    processor.setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_FLOAT_EQ (params().getFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE), 7.0f);
}

TEST_F (LoudnessAudioProcessorTest, SlotsReadBackDefensively)
{
    auto xml = xmlOf (save());
    auto* slots = xml->getChildByName ("ABSlotsStringIDs");
    // An activeSlot beyond the three slots.
    slots->setAttribute ("activeSlot", 7);
    // The slots are rebuilt by hand: C with only blockSize, one child with slot index 5, and B
    // without hasState.
    slots->deleteAllChildElements();
    auto* slotC = slots->createNewChildElement ("ABSlot");
    slotC->setAttribute ("slot", 2);
    slotC->setAttribute ("hasState", true);
    slotC->setAttribute ("f_blockSize", 512.0);
    auto* outside = slots->createNewChildElement ("ABSlot");
    outside->setAttribute ("slot", 5);
    outside->setAttribute ("hasState", true);
    auto* noState = slots->createNewChildElement ("ABSlot");
    noState->setAttribute ("slot", 1);
    noState->setAttribute ("f_kaiserBeta", 3.0);

    restore (blobOf (*xml));
    // The out-of-range active index falls back to slot A.
    EXPECT_EQ (processor.getActiveState(), LoudnessStateSlots::SLOT_A);
    const auto& state = processor.getStateSlots();
    // Slot A has no child at all, so it ends up empty.
    EXPECT_FALSE (state.getSlot (LoudnessStateSlots::SLOT_A).hasState);
    // Slot B's child lacks hasState, so its Kaiser value is ignored and the slot stays empty.
    EXPECT_FALSE (state.getSlot (LoudnessStateSlots::SLOT_B).hasState);
    const auto& c = state.getSlot (LoudnessStateSlots::SLOT_C);
    ASSERT_TRUE (c.hasState);
    EXPECT_FLOAT_EQ (c.floats[PLUGIN_PARAM_FLOAT_BLOCK_SIZE], 512.0f);
    // Attributes missing from an accepted slot are read as zero, not as the parameters' defaults.
    EXPECT_FLOAT_EQ (c.floats[PLUGIN_PARAM_FLOAT_KAISER_BETA], 0.0f);
    EXPECT_EQ (c.ints[PLUGIN_PARAM_INT_FFT_WINDOW_SIZE], 0);

    const auto kaiser = params().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA);
    // Recalling an empty slot leaves the live values unchanged.
    processor.recallState (LoudnessStateSlots::SLOT_B);
    EXPECT_FLOAT_EQ (params().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), kaiser);
}

TEST_F (LoudnessAudioProcessorTest, OverflowingNumbersInABlobSaturate)
{
    auto xml = xmlOf (save());
    // Numbers that overflow an int are written as text, for an int parameter, the editor width and
    // the active slot.
    xml->setAttribute ("fftWindowSize", "1e300");
    xml->setAttribute ("editorWidth", "1e300");
    xml->getChildByName ("ABSlotsStringIDs")->setAttribute ("activeSlot", "-1e300");
    restore (blobOf (*xml));
    // The FFT window size saturates at 9, the value this expectation takes as its top.
    EXPECT_EQ (params().getInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE), 9);
    // A huge negative active slot falls back to slot A.
    EXPECT_EQ (processor.getActiveState(), LoudnessStateSlots::SLOT_A);
    // An overflowing width still leaves the editor with a positive width.
    EXPECT_GT (processor.editorWidth.load(), 0);
}

TEST_F (LoudnessAudioProcessorTest, LegacyStateIsMigratedOnRestore)
{
    auto xml = xmlOf (save());
    // Replaces the current attributes with their legacy names and values, as an older state would
    // hold them.
    xml->removeAttribute ("historyLengthUnitsV2");
    xml->setAttribute ("historyLengthUnits", 2);
    xml->removeAttribute ("bucketSize");
    xml->setAttribute ("bucketCount", 24);
    xml->setAttribute ("gainCorrection", true);
    restore (blobOf (*xml));
    // The legacy units value 2 is expected to be taken as 3 in the V2 parameter.
    EXPECT_EQ (params().getInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2), 3);
    // The legacy bucket count of 24 is expected to become a bucket size of 25.
    EXPECT_FLOAT_EQ (params().getFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE), 25.0f);
    // The legacy gainCorrection attribute sets the gain-correction switch.
    EXPECT_TRUE (params().getBool (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION));

    // The next save writes the values as accepted, not the legacy ones.
    const auto again = xmlOf (save());
    // After migration, the save writes only the V2 name with the converted value.
    EXPECT_EQ (again->getIntAttribute ("historyLengthUnitsV2"), 3);
}

TEST_F (LoudnessAudioProcessorTest, NonFiniteNumbersInABlobLeaveTheirParametersAlone)
{
    // Prepared, so the restore also reaches a prepared engine with these values.
    processor.prepareToPlay (48000.0, 512);
    params().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 7.0f, 0);
    auto xml = xmlOf (save());
    // NaN and both infinities are written as attribute text, at the root and in slot A.
    xml->setAttribute ("kaiserBeta", "nan");
    xml->setAttribute ("blockSize", "inf");
    xml->setAttribute ("bucketSize", "-inf");
    auto* slotA = xml->getChildByName ("ABSlotsStringIDs")->getChildElement (0);
    slotA->setAttribute ("f_kaiserBeta", "nan");
    restore (blobOf (*xml));

    // Each parameter keeps the value it held before the restore: 7 as set above, and the defaults
    // 2048 and 4.
    EXPECT_FLOAT_EQ (params().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 7.0f);
    EXPECT_FLOAT_EQ (params().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), 2048.0f);
    EXPECT_FLOAT_EQ (params().getFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE), 4.0f);

    processor.recallState (LoudnessStateSlots::SLOT_A);
    // Slot A's NaN was refused too, so recalling A cannot make the live value non-finite.
    EXPECT_TRUE (std::isfinite (params().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA)));
}

TEST_F (LoudnessAudioProcessorTest, OutputValuesInAnOldBlobAreNotSavedAgain)
{
    auto xml = xmlOf (save());
    xml->setAttribute ("gainReduction", 7.5);
    xml->setAttribute ("gainChangeWrite", 1.0);
    // An older blob that still carries the two output values is accepted.
    restore (blobOf (*xml));

    const auto again = xmlOf (save());
    EXPECT_FALSE (again->hasAttribute ("gainReduction"));
    EXPECT_FALSE (again->hasAttribute ("gainChangeWrite"));
}

TEST_F (LoudnessAudioProcessorTest, RestoreBeforePrepareLeavesTheEngineUnprepared)
{
    // A sample rate of 0 means prepareToPlay has never run.
    ASSERT_EQ (processor.getSampleRate(), 0.0);
    restore (save());
    // Restoring must not prepare the engine on its own; channel count and host block size stay at
    // zero.
    EXPECT_EQ (processor.getLoudness().getInputChannelCount(), 0);
    EXPECT_EQ (processor.getLoudness().getHostMaxBlockSize(), 0);
}

TEST_F (LoudnessAudioProcessorTest, RestoreBeforePrepareShowsTheRestoredDarkModeAndColours)
{
    // A standalone program without an audio device is never prepared: the editor's theme must
    // follow the restored state all the same, in both directions.
    ASSERT_EQ (processor.getSampleRate(), 0.0);
    auto& theme = processor.getLoudness().getTheme();
    // Light, dark, then light again, so both directions of the switch are checked.
    for (const auto dark : { false, true, false })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        const auto xml = xmlOf (save());
        ASSERT_NE (xml, nullptr);
        // The dark flag is written as 0 or 1, and the source red channel differs per pass so the
        // colours change too.
        xml->setAttribute (pluginParamBoolId (PLUGIN_PARAM_BOOL_PREFER_DARK), dark ? 1 : 0);
        xml->setAttribute (pluginParamFloatId (PLUGIN_PARAM_FLOAT_SOURCE_R), dark ? 40.0 : 200.0);
        restore (blobOf (*xml));
        ASSERT_EQ (params().getPreferDark(), dark);

        // The expected theme is built separately from the same restored parameters and compared
        // with the engine's theme.
        PluginTheme expected;
        expected.setColoursFromParameters (params(), dark);
        EXPECT_EQ (theme.getBaseColour (PluginTheme::COLOUR_SOURCE), expected.getBaseColour (PluginTheme::COLOUR_SOURCE));
        EXPECT_EQ (theme.getEffectiveColours(), expected.getEffectiveColours());
    }
}

TEST_F (LoudnessAudioProcessorTest, TransientAndDeferredParameters)
{
    // The processor keeps a valid state tree from construction onward.
    EXPECT_TRUE (processor.getStateTree().isValid());
    // Gain reduction is an output and has no host parameter.
    EXPECT_FALSE (processor.hasFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION));

    // Host automation of the deferred block size leaves the engine alone...
    auto* blockSize = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_BLOCK_SIZE);
    // The host moves the block size to 1024 while the store keeps its 2048 default.
    blockSize->setValueNotifyingHost (blockSize->convertTo0to1 (1024.0f));
    EXPECT_FLOAT_EQ (params().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), 2048.0f);
    // ...and a save keeps the host's value the store has not taken yet.
    EXPECT_DOUBLE_EQ (xmlOf (save())->getDoubleAttribute ("blockSize"), 1024.0);
    auto* delay = processor.getBoolParameter (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION);
    const auto delayOn = params().getBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION);
    // Flips delay compensation from the host side; the store keeps its old value, as with block
    // size.
    delay->setValueNotifyingHost (delayOn ? 0.0f : 1.0f);
    EXPECT_EQ (params().getBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION), delayOn);

    // ...while the same value arriving with a restored tree reaches it.
    EXPECT_TRUE (processor.applyStateProperty ("blockSize", 512.0));
    EXPECT_FLOAT_EQ (params().getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), 512.0f);
}

TEST_F (LoudnessAudioProcessorTest, EditorCommandsAreCoalescedAndSlotChangesAlwaysPosted)
{
    EditorDouble first, second;
    processor.addEditor (&first);
    processor.addEditor (&second);
    // The engine counts as having an editor open as soon as any editor is added.
    EXPECT_TRUE (processor.getLoudness().isEditorOpen());

    processor.refreshRequested();
    processor.refreshRequested();
    // Two refresh requests reach the first editor as a single command 0.
    EXPECT_EQ (first.commands, std::vector<int32_t> ({ 0 }));

    // Clears the first editor's pending refresh so its next refresh posts again, while the second
    // editor's refresh stays pending.
    first.takePendingRefresh();
    first.commands.clear();
    processor.fullRefreshRequested();
    processor.fullRefreshRequested();
    // The first editor gets the full refresh (1) and a new refresh (0); the second gets only its
    // full refresh after its still-pending 0, and each full refresh is posted once for the two
    // calls.
    EXPECT_EQ (first.commands, std::vector<int32_t> ({ 1, 0 }));
    EXPECT_EQ (second.commands, std::vector<int32_t> ({ 0, 1 }));

    first.commands.clear();
    processor.getLoudness().resetParameters (true, true, 0);
    processor.getLoudness().resetParameters (true, true, 0);
    // Command 3 arrives once per reset, with no coalescing.
    EXPECT_EQ (std::count (first.commands.begin(), first.commands.end(), 3), 2);

    processor.removeEditor (&first);
    first.commands.clear();
    processor.getLoudness().resetParameters (true, true, 0);
    // A removed editor receives nothing more.
    EXPECT_TRUE (first.commands.empty());
    // The engine stays marked open while the second editor remains, and only the last removal
    // closes it.
    EXPECT_TRUE (processor.getLoudness().isEditorOpen());
    processor.removeEditor (&second);
    EXPECT_FALSE (processor.getLoudness().isEditorOpen());
}

TEST_F (LoudnessAudioProcessorTest, ParameterResetFillsEverySlotAndActivatesA)
{
    params().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 2.0f, 0);
    processor.setActiveState (LoudnessStateSlots::SLOT_C);
    // A reset overwrites every slot with the defaults and makes slot A active, even though C was
    // active and the live value was 2.
    processor.getLoudness().resetParameters (true, true, 0);
    EXPECT_EQ (processor.getActiveState(), LoudnessStateSlots::SLOT_A);
    for (const auto slot : { 0, 1, 2 })
    {
        EXPECT_TRUE (processor.getStateSlots().getSlot (slot).hasState);
        EXPECT_FLOAT_EQ (processor.getStateSlots().getSlot (slot).floats[PLUGIN_PARAM_FLOAT_KAISER_BETA], 6.0f);
    }
}

TEST_F (LoudnessAudioProcessorTest, ProgramIndexOutsideThePresetsIsIgnored)
{
    const auto count = processor.getNumPrograms();
    ASSERT_GE (count, 1);
    processor.setCurrentProgram (2);
    // One before the first index, one past the last, and one far past the end.
    for (const auto index : { -1, count, count + 100 })
    {
        processor.setCurrentProgram (index);
        // Out-of-range indexes leave the current program at 2.
        EXPECT_EQ (processor.getCurrentProgram(), 2);
        EXPECT_EQ (processor.getProgramName (index), "");
        // Renaming an out-of-range program must return quietly; nothing is checked afterwards.
        processor.changeProgramName (index, "x");
    }
}

TEST_F (LoudnessAudioProcessorTest, LatencyChangeTellsTheHostOnlyWhenItDiffers)
{
    struct Counter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        // Counts only the change notifications flagged as latency changes.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { latencyChanges += details.latencyChanged ? 1 : 0; }
        int latencyChanges = 0;
    } counter;
    processor.addListener (&counter);
    processor.latencyChanged (300);
    // Reporting the same latency a second time must not notify the host again.
    processor.latencyChanged (300);
    EXPECT_EQ (processor.getLatencySamples(), 300);
    EXPECT_EQ (counter.latencyChanges, 1);
    processor.removeListener (&counter);
}

TEST_F (LoudnessAudioProcessorTest, TransientParametersAreFloats101And196Only)
{
    // A subclass that makes the protected isTransientParameter callable from the test.
    struct Probe : LoudnessAudioProcessor
    {
        using LoudnessAudioProcessor::LoudnessAudioProcessor;
        using LoudnessAudioProcessor::isTransientParameter;
    } probe ("KorvoTessaly");
    const struct { int kind, index; bool transient; } cases[] = {
        { 1, 101, true }, { 1, 196, true }, { 0, 101, false }, { 2, 101, false }, { 1, 100, false } };
    for (const auto& c : cases)
        EXPECT_EQ (probe.isTransientParameter (c.kind, c.index), c.transient) << c.kind << "/" << c.index;
}

TEST_F (LoudnessAudioProcessorTest, BlocksComeOutDelayedByTheReportedLatency)
{
    processor.prepareToPlay (48000.0, 512);
    const auto latency = processor.getLatencySamples();
    // The latency reported to the host equals the engine's.
    ASSERT_EQ (latency, processor.getLoudness().getReportedLatency());

    juce::MidiBuffer midi;
    int64_t position = 0;
    // Uneven block sizes, including a single sample and 333, mean the delay must hold across any
    // block boundaries.
    for (const auto blockSize : { 512, 1, 64, 333, 512, 512, 512, 512, 512, 512 })
    {
        // Four channels, main pair then sidechain pair; only the first two are checked as output.
        juce::AudioBuffer<float> buffer (4, blockSize);
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, signalAt<float> (position + i, ch));
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                // Output sample position + i should be input sample n. With latency L, the first L
                // output samples are silent and output sample L equals input sample 0.
                const auto n = position + i - latency;
                ASSERT_NEAR (buffer.getSample (ch, i), n < 0 ? 0.0f : signalAt<float> (n, ch), 1.0e-6f)
                    << "channel " << ch << " sample " << position + i << " latency " << latency;
            }
        position += blockSize;
    }
}

TEST_F (LoudnessAudioProcessorTest, BlocksRunWithDenormalsFlushedAndRestoreTheCallersMode)
{
    constexpr intptr_t flushToZeroAndDenormalsAreZero = 0x8040;

    struct ModeProbe : LoudnessListener
    {
        void playbackStateChanged (int, int) override { seen = floatingPointMode(); }
        intptr_t seen = 0;
    } probe;

    TransportHead playHead;
    playHead.playing = true;

    // A 64-sample block size, used by every entry point below.
    processor.prepareToPlay (48000.0, 64);
    processor.getLoudness().addListener (&probe);
    juce::MidiBuffer midi;

    // Each entry point: the engine hears the state change inside the block, in flush-to-zero mode.
    const std::function<void()> entryPoints[] = {
        [&] { juce::AudioBuffer<float> b (4, 64); b.clear(); processor.processBlock (b, midi); },
        [&] { juce::AudioBuffer<float> b (4, 64); b.clear(); processor.processBlockBypassed (b, midi); },
        [&] { juce::AudioBuffer<double> b (4, 64); b.clear(); processor.processBlock (b, midi); },
        [&] { juce::AudioBuffer<double> b (4, 64); b.clear(); processor.processBlockBypassed (b, midi); } };

#if ! defined (__SSE__)
    // GTEST_SKIP returns from the test, so the register checks below run only where MXCSR exists.
    GTEST_SKIP() << "no SSE control register";
#endif
    const auto callersMode = floatingPointMode();
    // Precondition: the caller runs with both flags clear, so a flag left set after a block would
    // show.
    ASSERT_EQ (callersMode & flushToZeroAndDenormalsAreZero, 0);
    for (size_t i = 0; i < std::size (entryPoints); ++i)
    {
        SCOPED_TRACE (i);
        // The first call, without a play head, leaves the transport stopped; the second, with a
        // playing head, makes the engine call playbackStateChanged inside the block.
        processor.setPlayHead (nullptr);
        entryPoints[i]();
        processor.setPlayHead (&playHead);
        // Cleared so the check sees only what the second call recorded.
        probe.seen = 0;
        entryPoints[i]();
        // Both flags were set while the engine ran its callback.
        EXPECT_EQ (probe.seen & flushToZeroAndDenormalsAreZero, flushToZeroAndDenormalsAreZero);
        // The caller's whole register is restored after the block.
        EXPECT_EQ (floatingPointMode(), callersMode);
    }

    processor.getLoudness().removeListener (&probe);
    processor.setPlayHead (nullptr);
}

TEST_F (LoudnessAudioProcessorTest, SidechainSwitchWithoutASidechainBusGivesTheEngineNoTarget)
{
    const ScopedStandaloneProcess standalone;

    LoudnessAudioProcessor program ("KorvoTessaly");
    // In the standalone program the processor has only the main input bus.
    ASSERT_EQ (program.getBusCount (true), 1);
    auto& engine = program.getLoudness();
    // Sidechain measurement is switched on although no sidechain bus exists.
    engine.setBool (PLUGIN_PARAM_BOOL_SIDECHAIN, true, 0);
    engine.setEditorOpen (true);
    program.prepareToPlay (48000.0, 4096);

    juce::AudioBuffer<float> buffer (2, 4096);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            buffer.setSample (ch, i, signalAt<float> (i, ch));
    juce::MidiBuffer midi;
    // The main input carries a non-silent signal, so any leak into the target would show as
    // non-zero samples.
    program.processBlock (buffer, midi);

    // The main input must not stand in for the missing sidechain: every target frame is silent.
    const std::lock_guard lock (engine.getHistoryMutex());
    auto* target = engine.getHistory().getQueue (MEASUREMENT_TARGET);
    // The block produced at least one target frame to inspect.
    ASSERT_GT (target->getPendingCount(), 0);
    const auto window = target->front().window;
    // A frame marked with the pool's silent window is an accepted outcome, and the test passes
    // there.
    if (window == PluginWindowPool::SILENT_WINDOW)
        return;
    const float* older = nullptr;
    const float* newer = nullptr;
    int32_t olderCount = 0;
    // A window may span the pool's wrap point, so it comes back as an older span of olderCount
    // samples followed by a newer span.
    ASSERT_TRUE (engine.getHistory().getPool (MEASUREMENT_TARGET)->readWindow (0, window, older, olderCount, newer));
    // Sample i is read from the older span while i < olderCount, and from the newer span after
    // that.
    for (int i = 0; i < engine.getFftSize(); ++i)
        ASSERT_EQ (i < olderCount ? older[i] : newer[i - olderCount], 0.0f) << "sample " << i;
}

TEST_F (LoudnessAudioProcessorTest, TransportStartResetsTheMeasurementsOnceInPluginsOnly)
{
    // A measurement reset puts the gain-reduction readout back to 0.
    const auto blockResets = [] (LoudnessAudioProcessor& p, TransportHead& head, bool playing)
    {
        head.playing = playing;
        p.getLoudness().setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, 5.0f, 0);
        juce::AudioBuffer<float> buffer (p.getTotalNumInputChannels(), 64);
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        return p.getLoudness().getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION) == 0.0f;
    };

    // A reset happens only on a stopped-to-playing edge while resetting on play is on: steps 1 and
    // 4 reset, staying in play (2) does not, and with the option off (6) the edge does nothing.
    const struct { bool playing, resetOnPlay, reset; } steps[] = {
        { false, true, false }, { true, true, true }, { true, true, false }, { false, true, false },
        { true, true, true }, { false, false, false }, { true, false, false } };

    TransportHead head;
    processor.prepareToPlay (48000.0, 64);
    processor.setPlayHead (&head);
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        params().setBool (PLUGIN_PARAM_BOOL_RESET_ON_PLAY, steps[i].resetOnPlay, 0);
        // The option is set before each block, so each step sees its own setting.
        EXPECT_EQ (blockResets (processor, head, steps[i].playing), steps[i].reset) << "plug-in step " << i;
    }
    processor.setPlayHead (nullptr);

    const ScopedStandaloneProcess standalone;
    LoudnessAudioProcessor program ("KorvoTessaly");
    program.prepareToPlay (48000.0, 64);
    program.getLoudness().setBool (PLUGIN_PARAM_BOOL_RESET_ON_PLAY, true, 0);
    program.setPlayHead (&head);
    // With the hook set, the standalone program never resets on a transport start, even on a
    // stopped-to-playing edge with the option on.
    EXPECT_FALSE (blockResets (program, head, false));
    EXPECT_FALSE (blockResets (program, head, true)) << "standalone";
    program.setPlayHead (nullptr);
}

TEST_F (LoudnessAudioProcessorTest, BusyStateLockSilencesTheBlock)
{
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<double> buffer (4, 64);
    juce::MidiBuffer midi;
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (ch, i, 0.5);

    std::atomic<bool> held { false }, release { false };
    // Another thread holds the state lock until released, so the block below cannot take it.
    std::thread other ([&] {
        const juce::ScopedLock lock (processor.getStateLock());
        held = true;
        while (! release)
            std::this_thread::yield();
    });
    while (! held)
        std::this_thread::yield();
    // The bypassed block meets the held lock and must not wait for it.
    processor.processBlockBypassed (buffer, midi);
    release = true;
    other.join();

    // Every channel that held 0.5 is silenced while the lock was busy.
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ (buffer.getMagnitude (ch, 0, 64), 0.0) << ch;
}

TEST_F (LoudnessAudioProcessorTest, EditorChangesSkipTheTreeWhileAnotherThreadSavesState)
{
    // A host saving state on a thread of its own owns the state tree meanwhile: an editor change
    // reaches the store and the host but is not recorded into the tree or the undo history.
    auto* parameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_KAISER_BETA);
    ASSERT_NE (parameter, nullptr);
    // The tree property is looked up by the host parameter's id.
    const juce::Identifier id (parameter->getParameterID());
    const auto treeBefore = processor.getStateTree().getProperty (id);

    std::atomic<bool> held { false }, release { false };
    // Takes the state lock and then the tree lock, as a host thread saving state would.
    std::thread host ([&] {
        const juce::ScopedLock lock (processor.getStateLock());
        const juce::ScopedLock treeLock (processor.getStateTreeLock());
        held = true;
        while (! release)
            std::this_thread::yield();
    });
    while (! held)
        std::this_thread::yield();
    // An editor change made while the save holds both locks.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (9.25f));
    // Sampled before release, so these reflect only what happened while the save held the tree.
    const auto recordedWhileSaving = processor.getUndoManager().canUndo();
    const auto treeWhileSaving = processor.getStateTree().getProperty (id);
    release = true;
    host.join();

    EXPECT_FALSE (recordedWhileSaving);
    EXPECT_EQ (treeWhileSaving, treeBefore);
    // The store still took the new value, although the tree and the undo history did not.
    EXPECT_FLOAT_EQ (params().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 9.25f);

    // Once the save is over, the same kind of change is recorded in both again.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (4.0f));
    EXPECT_TRUE (processor.getUndoManager().canUndo()) << "recorded again once the save is over";
    // The tree holds a var; it is read as a double, then narrowed to float for comparison.
    EXPECT_FLOAT_EQ ((float) (double) processor.getStateTree().getProperty (id), 4.0f);
}

TEST_F (LoudnessAudioProcessorTest, EditorChangesAreRecordedWhileTheAudioThreadProcesses)
{
    // The audio thread holds the state lock for every block it processes; editor changes made
    // meanwhile still reach the tree and the undo history.
    auto* parameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_KAISER_BETA);
    ASSERT_NE (parameter, nullptr);
    const juce::Identifier id (parameter->getParameterID());

    std::atomic<bool> held { false }, release { false };
    std::thread audio ([&] {
        // Takes the state lock only if it is free, as the audio thread does per block; held
        // records whether it succeeded.
        const juce::ScopedTryLock lock (processor.getStateLock());
        held = lock.isLocked();
        while (! release)
            std::this_thread::yield();
    });
    // The main thread proceeds only once the other thread really holds the state lock.
    while (! held)
        std::this_thread::yield();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (7.5f));
    const auto recorded = processor.getUndoManager().canUndo();
    const auto treeValue = (float) (double) processor.getStateTree().getProperty (id);
    release = true;
    audio.join();

    // The state lock alone does not stop recording; the tree and undo history still take the
    // change.
    EXPECT_TRUE (recorded);
    EXPECT_FLOAT_EQ (treeValue, 7.5f);
}

namespace
{
/** Lets a reset pass the processor's own parametersResetting, then holds it until released. */
struct ResetGate : LoudnessListener
{
    void parametersResetting (bool, bool, int) override
    {
        // Signals first, so the test knows the reset has reached this listener, then blocks the
        // resetting thread until open is set.
        passed = true;
        while (! open)
            std::this_thread::yield();
    }
    std::atomic<bool> passed { false }, open { false };
};
} // namespace

TEST_F (LoudnessAudioProcessorTest, SlotChangesWaitWhileAStateSaveHoldsTheSlots)
{
    // A host saving state on a thread of its own holds the slots' lock while it reads and writes
    // them; slot changes from the editor or a parameter reset wait for it.
    // Slot B holds the default Kaiser beta (6), the live value is 9.25.
    struct Case
    {
        const char* name;
        std::function<void (LoudnessAudioProcessor&)> change;
        // Chooses when the slots lock is taken: before the change starts, or after a reset has
        // passed the processor's parametersResetting.
        bool throughReset;
        float liveAfter, slotBAfter;
    };
    // Store writes the live 9.25 into B; recall copies B's 6 to the live value; reset brings the
    // live value back to the default 6 and refills B with it.
    const Case cases[] = {
        { "store", [] (LoudnessAudioProcessor& p) { p.storeState (LoudnessStateSlots::SLOT_B); }, false, 9.25f, 9.25f },
        { "recall", [] (LoudnessAudioProcessor& p) { p.recallState (LoudnessStateSlots::SLOT_B); }, false, 6.0f, 6.0f },
        { "reset", [] (LoudnessAudioProcessor& p) { p.getLoudness().resetParameters (true, false, 0); }, true, 6.0f, 6.0f },
    };

    for (const auto& c : cases)
    {
        // A fresh processor per case, so no case inherits another's slots.
        LoudnessAudioProcessor subject ("KorvoTessaly");
        // Slot B takes the defaults before the live value moves to 9.25.
        subject.storeState (LoudnessStateSlots::SLOT_B);
        subject.getParams().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 9.25f, 0);
        ResetGate gate;
        subject.getLoudness().addListener (&gate);

        std::atomic<bool> done { false };
        std::unique_ptr<juce::ScopedLock> hostSaving;
        // For store and recall, the lock is held before the other thread starts, so the change
        // meets it at once.
        if (! c.throughReset)
            hostSaving = std::make_unique<juce::ScopedLock> (subject.getSlotsLock());

        // done is set only after the change returns, so it shows whether the change got past the
        // lock.
        std::thread other ([&] { c.change (subject); done = true; });
        if (c.throughReset)
        {
            // The processor's parametersResetting has passed: the reset is between the two events.
            while (! gate.passed)
                std::this_thread::yield();
            // Taken while the reset is held at the gate; opening the gate then lets the reset run
            // into the locked slots.
            hostSaving = std::make_unique<juce::ScopedLock> (subject.getSlotsLock());
            gate.open = true;
        }

        // 50 ms is long enough for a change that did not wait to finish and set done.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_FALSE (done.load()) << c.name;
        hostSaving.reset();
        // Also set for store and recall, whose calls never reach the gate, so no thread can remain
        // stuck in the listener.
        gate.open = true;
        other.join();
        // Removed before gate goes out of scope at the end of the iteration.
        subject.getLoudness().removeListener (&gate);

        EXPECT_FLOAT_EQ (subject.getParams().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), c.liveAfter) << c.name;
        EXPECT_FLOAT_EQ (subject.getStateSlots().getSlot (LoudnessStateSlots::SLOT_B).floats[PLUGIN_PARAM_FLOAT_KAISER_BETA], c.slotBAfter) << c.name;
    }
}

TEST_F (LoudnessAudioProcessorTest, EditorsComeAndGoWhileAnotherThreadRequestsRefreshes)
{
    std::atomic<bool> stop { false };
    // Floods refresh requests from another thread while editors are added and removed.
    std::thread events ([&] {
        while (! stop)
        {
            processor.refreshRequested();
            processor.fullRefreshRequested();
        }
    });

    // 500 add and remove cycles give the race many chances to show.
    for (int i = 0; i < 500; ++i)
    {
        auto openEditor = std::make_unique<EditorDouble>();
        processor.addEditor (openEditor.get());
        std::this_thread::yield();
        processor.removeEditor (openEditor.get());
        // Once removed, nothing may reach it: destroying it now must be safe.
        const auto posted = openEditor->commands.size();
        std::this_thread::yield();
        EXPECT_EQ (openEditor->commands.size(), posted);
    }

    stop = true;
    events.join();
    // Every added editor was removed.
    EXPECT_EQ (processor.getNumEditors(), 0);
}

TEST_F (LoudnessAudioProcessorTest, RestoreOnOneHostThreadWhileTheHostPreparesOnAnother)
{
    // Hosts prepare on one thread and restore state on another, in either order. Whichever comes
    // first, the engine ends up prepared for the host's channels with the restored block size
    // (1024 samples; a fresh processor's is 30 ms).
    params().setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, 1);
    // A block size of 1024 samples, differing from a fresh processor's 30 ms, so the check can
    // tell whether the restore took effect.
    params().setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 1024.0f, 1);
    const auto state = save();

    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE (testing::Message() << "round " << round);
        // A fresh processor per round, so each round starts unprepared.
        LoudnessAudioProcessor subject ("KorvoTessaly");

        std::atomic<bool> go { false };
        std::thread host ([&]
        {
            while (! go)
                std::this_thread::yield();
            // As JUCE's wrappers prepare: the rate first, then the processor.
            subject.setRateAndBufferSizeDetails (48000.0, 256);
            // The preparation is released together with the restore below, so the two race.
            subject.prepareToPlay (48000.0, 256);
        });
        go = true;
        // Odd rounds delay the restore by 2 ms, so it tends to land after preparation; even rounds
        // start both together.
        if (round % 2 != 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        subject.setStateInformation (state.getData(), (int) state.getSize());
        host.join();

        const auto& buffers = subject.getLoudness().getBuffers();
        // Whichever came first, the hop is the restored 1024 samples and the channels and rate are
        // the host's.
        EXPECT_EQ (buffers.getHop(), 1024);
        EXPECT_EQ (buffers.inChannels, 2);
        EXPECT_EQ (subject.getLoudness().getSampleRate(), 48000.0f);
    }
}

TEST_F (LoudnessAudioProcessorTest, SnapshotsTravelWithTheState)
{
    processor.prepareToPlay (48000.0, 512);
    const float spectrum[] = { 1.0f, 2.0f, 3.0f, 4.0f };
    {
        // Snapshots are changed only while their mutex is held.
        const std::lock_guard lock (processor.getLoudness().getSnapshotsMutex());
        auto& snapshots = processor.getLoudness().getSnapshots();
        snapshots.resize (2);
        // Fills channel 1 of the target snapshot with four bins and an accumulated value of 2.
        snapshots.setChannel (MEASUREMENT_TARGET, 1, 4, spectrum, 2.0f, true);
    }
    const auto blob = save();
    // With data present, the save writes the Snapshots child.
    ASSERT_NE (xmlOf (blob)->getChildByName ("Snapshots"), nullptr);

    LoudnessAudioProcessor second ("KorvoTessaly");
    // The second processor is prepared before the restore, as a host would do.
    second.prepareToPlay (48000.0, 512);
    second.setStateInformation (blob.getData(), (int) blob.getSize());

    const std::lock_guard lock (second.getLoudness().getSnapshotsMutex());
    const auto stored = second.getLoudness().getSnapshots().getSlot (MEASUREMENT_TARGET).stored();
    ASSERT_EQ (stored.binCount, 4);
    // At least two channels, so index 1 exists.
    ASSERT_GE (stored.channelCount, 2);
    ASSERT_NE (stored.data[1], nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (stored.data[1][i], spectrum[i]);
    EXPECT_FLOAT_EQ (stored.accum[1], 2.0f);
}

TEST_F (LoudnessAudioProcessorTest, ArrangementOverrideAndOldPresetOptionsRestore)
{
    // Two override entries, so the saved attribute is non-trivial.
    processor.getLoudness().setOverride ({ { 1, true, false, true }, { 2, false, true, false } });
    const auto withOverride = save();
    ASSERT_TRUE (xmlOf (withOverride)->hasAttribute ("channelArrangementOverride"));

    // Cleared before the restore, so any override present afterwards came from the blob.
    processor.getLoudness().clearOverride();
    restore (withOverride);
    ASSERT_TRUE (processor.getLoudness().getOverride().has_value());
    EXPECT_EQ (processor.getLoudness().getOverride()->size(), 2u);
    // The first entry's mute flag came back set.
    EXPECT_TRUE ((*processor.getLoudness().getOverride())[0].mute);

    auto xml = xmlOf (withOverride);
    xml->removeAttribute ("channelArrangementOverride");
    // An option from older presets, restored into the shared user options rather than the
    // processor.
    xml->setAttribute ("loadPresetVisuals", false);
    restore (blobOf (*xml));
    // A state without the attribute clears the override.
    EXPECT_FALSE (processor.getLoudness().getOverride().has_value());
    // The restore wrote the option into the shared user options, and the next save does not write
    // it back.
    EXPECT_FALSE (lockPluginUserOptions()->loadPresetVisuals);
    EXPECT_FALSE (xmlOf (save())->hasAttribute ("loadPresetVisuals"));
    // Set back so the shared options do not leak into later tests.
    lockPluginUserOptions()->loadPresetVisuals = true;

    xml->removeAttribute ("loadPresetVisuals");
    xml->setAttribute ("loadPresetRanges", true);
    lockPluginUserOptions()->loadPresetRanges = false;
    restore (blobOf (*xml));
    EXPECT_TRUE (lockPluginUserOptions()->loadPresetRanges);
    // Restored into the user options like loadPresetVisuals, and likewise not saved again.
    EXPECT_FALSE (xmlOf (save())->hasAttribute ("loadPresetRanges"));
    lockPluginUserOptions()->loadPresetRanges = false;
    xml->removeAttribute ("loadPresetRanges");

    xml->setAttribute ("channelArrangementOverride", "{not json");
    // An override set just before the restore, so keeping it would show.
    processor.getLoudness().setOverride ({ { 1, true, false, false } });
    restore (blobOf (*xml));
    // Malformed JSON clears the override instead of keeping the previous one.
    EXPECT_FALSE (processor.getLoudness().getOverride().has_value());
}

TEST_F (LoudnessAudioProcessorTest, TransportAndTempoReachTheEngine)
{
    struct PlayHead : juce::AudioPlayHead
    {
        // Returns whatever the case set; an empty Optional stands for a host that gives no
        // position.
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        juce::Optional<PositionInfo> info;
    } playHead;

    // Builds a position whose time and tempo are present only when given.
    const auto positionWith = [] (bool playing, std::optional<int64_t> time, std::optional<double> bpm)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setIsPlaying (playing);
        if (time)
            info.setTimeInSamples (*time);
        if (bpm)
            info.setBpm (*bpm);
        return juce::Optional<juce::AudioPlayHead::PositionInfo> (info);
    };

    // Playback state 2 needs the transport playing with a sample time; playing without time, or
    // stopped, gives 1, and offline rendering gives 3. The host's tempo replaces the 120 parameter
    // only when host tempo is on and the host gives one, even while stopped.
    const struct { const char* name; bool hasPlayHead, playing; std::optional<int64_t> time; std::optional<double> bpm; bool hostBpm, offline; int state; float tempo; } cases[] = {
        { "no play head", false, false, {}, {}, true, false, 1, 120.0f },
        { "playing with time and tempo", true, true, 4800, 90.0, true, false, 2, 90.0f },
        { "host tempo switched off", true, true, 4800, 90.0, false, false, 2, 120.0f },
        { "playing without tempo", true, true, 4800, {}, true, false, 2, 120.0f },
        { "stopped with time", true, false, 4800, 100.0, true, false, 1, 100.0f },
        { "playing without time", true, true, {}, 100.0, true, false, 1, 100.0f },
        { "offline rendering", true, true, 0, 100.0, true, true, 3, 100.0f },
    };

    processor.prepareToPlay (48000.0, 64);
    // The tempo parameter, which is expected whenever the host tempo is off or missing.
    params().setFloat (PLUGIN_PARAM_FLOAT_BPM, 120.0f, 0);
    juce::AudioBuffer<float> buffer (4, 64);
    juce::MidiBuffer midi;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        playHead.info = c.hasPlayHead ? positionWith (c.playing, c.time, c.bpm) : juce::Optional<juce::AudioPlayHead::PositionInfo>();
        processor.setPlayHead (c.hasPlayHead ? &playHead : nullptr);
        // Offline rendering is switched per case and back off after the loop.
        processor.setNonRealtime (c.offline);
        params().setBool (PLUGIN_PARAM_BOOL_HOST_BPM, c.hostBpm, 0);
        buffer.clear();
        processor.processBlock (buffer, midi);
        EXPECT_EQ (processor.getLoudness().getPlaybackState(), c.state);
        EXPECT_FLOAT_EQ (processor.getLoudness().getHostBpm(), c.tempo);
    }
    // Cleared so the processor does not keep a pointer to this local play head after the test.
    processor.setPlayHead (nullptr);
    processor.setNonRealtime (false);
}
