/*
 * Tests the bridge between the framework processor's host parameters and its PluginParams store:
 * registration order and ranges, changes flowing each way, undo grouping by time, per-thread
 * markers, state restore and property application. The fixture hands the processor a clock lambda
 * that reads nowMs, so tests move time by hand. moveFloat drives a host parameter with a plain
 * value, as a host would. SourceRecorder listens on the store to count notifications and their
 * source tags. ScopedStandaloneProcess sets createInstance so that a processor built inside it
 * registers the standalone parameter set.
 */
#include "processor/PluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace
{
// Host order of the product's parameters, as published for hosts (plug-ins).
const char* const pluginHostOrder[] = {
    "blockSizeUnits", "historyLengthUnits", "historyLengthUnitsV2", "deltaFieldType", "layoutSourceMode",
    "layoutTargetMode", "layoutOutputMode", "rasterOrientation", "rasterType", "fftWindowSize", "fftWindowType",
    "fftScaleType", "fftScaleTypeV2", "channelMode", "channelIndex",
    "historyLength", "historyLengthSecs", "historyLengthMins", "historyLengthBeatsNum", "historyLengthBeatsDen",
    "sourceR", "sourceG", "sourceB", "normalR", "normalG", "normalB", "targetR", "targetG", "targetB",
    "outputR", "outputG", "outputB", "bucketSize", "deltaX", "deltaY", "deltaT",
    "shaderParam1", "shaderParam2", "shaderParam3", "panelParam1", "panelParam2", "panelParam3", "bpm",
    "blockSize", "blockSizeMs", "blockSizeBeatsNum", "blockSizeBeatsDen", "loudnessMin", "loudnessMax",
    "kaiserBeta", "inputGain", "inputGainV2",
    "deltaField", "barMode", "preferDark", "showAxis", "showAxisLines", "hostBPM", "showAltAxis",
    "showAltAxisLines", "showSpectrumPeak", "delayCompensation", "showPeakMeter", "snapshotEnableSrc",
    "snapshotEnableTrg", "snapshotEnableOut", "snapshotFillSrc", "snapshotFillTrg", "snapshotFillOut",
    "snapshotShowSrc", "snapshotShowTrg", "snapshotShowOut", "milkMode", "sidechain", "liveMonitoring",
    "resetOnPlay", "histogramHold", "rangeAuto", "rangePerPanel" };

// Collects each host parameter's ID in the order the processor lists them.
std::vector<juce::String> hostIdsOf (juce::AudioProcessor& processor)
{
    std::vector<juce::String> ids;
    // A reference dynamic_cast throws std::bad_cast for a parameter without an ID, so such a
    // parameter fails the test instead of being skipped.
    for (auto* parameter : processor.getParameters())
        ids.push_back (dynamic_cast<juce::AudioProcessorParameterWithID&> (*parameter).getParameterID());
    return ids;
}

// Only its address is used: ScopedStandaloneProcess stores it in createInstance, and the pointer
// being non-null is what marks the process.
juce::JUCEApplicationBase* noApplication() { return nullptr; }

/** Makes the process look like the standalone program for the scope's lifetime. */
struct ScopedStandaloneProcess
{
    ScopedStandaloneProcess() { juce::JUCEApplicationBase::createInstance = &noApplication; }
    // Setting nullptr on exit returns later tests to the plug-in parameter set.
    ~ScopedStandaloneProcess() { juce::JUCEApplicationBase::createInstance = nullptr; }
};

/** Counts store notifications by source. */
struct SourceRecorder : PluginParamsListener
{
    void floatParamChanged (int32_t index, float, float, uint8_t source) override { events.push_back ({ 1, index, source }); }
    void intParamChanged (int32_t index, int32_t, int32_t, uint8_t source) override { events.push_back ({ 0, index, source }); }
    void boolParamChanged (int32_t index, bool, bool, uint8_t source) override { events.push_back ({ 2, index, source }); }
    // kind uses the numbering of PluginParams::ParamKind (0 int, 1 float, 2 bool); old and new
    // values are dropped, since the tests only count events and check sources.
    struct Event { int kind; int32_t index; uint8_t source; };
    std::vector<Event> events;
};

/** The framework processor with a hand-driven undo clock. */
struct PluginAudioParameterStateBridge : testing::Test
{
    // The lambda reads nowMs on each call, so a test advancing nowMs moves the processor's undo
    // clock with no real waiting.
    PluginAudioParameterStateBridge() { processor.setClock ([this] { return nowMs; }); }

    // The plain value is normalised by the parameter's own range, so any clamping or snapping
    // happens in the host parameter, as it would for a host.
    void moveFloat (int index, float plainValue)
    {
        auto* parameter = processor.getFloatParameter (index);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    // Declared before processor, so it is initialised before the clock set in the constructor body
    // can ever read it.
    uint32_t nowMs = 1000;
    PluginAudioProcessor processor;
};
} // namespace

TEST (PluginAudioParameterState, PluginsRegisterTheirParametersInHostOrder)
{
    PluginAudioProcessor processor;
    const auto ids = hostIdsOf (processor);
    // Sizes are compared first and fatally, so the loop never indexes past the end of
    // pluginHostOrder.
    ASSERT_EQ (ids.size(), std::size (pluginHostOrder));
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ (ids[i], pluginHostOrder[i]) << "host index " << i;
}

TEST (PluginAudioParameterState, StandaloneLeavesOutThePluginOnlySwitches)
{
    // Opened before the processor is built, so the registration that runs during construction sees
    // the standalone state.
    const ScopedStandaloneProcess standalone;
    PluginAudioProcessor processor;

    // The expected list is the plug-in order with three plug-in-only switches taken out, the rest
    // keeping their relative order.
    std::vector<juce::String> expected;
    for (const auto* id : pluginHostOrder)
        if (juce::String (id) != "delayCompensation" && juce::String (id) != "sidechain" && juce::String (id) != "resetOnPlay")
            expected.push_back (id);

    EXPECT_EQ (hostIdsOf (processor), expected);
    EXPECT_FALSE (processor.hasBoolParameter (PLUGIN_PARAM_BOOL_SIDECHAIN));
    EXPECT_FALSE (processor.hasBoolParameter (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION));
    EXPECT_FALSE (processor.hasBoolParameter (PLUGIN_PARAM_BOOL_RESET_ON_PLAY));
    // The standalone default of hostBPM is off.
    EXPECT_FALSE (processor.getBoolParameter (PLUGIN_PARAM_BOOL_HOST_BPM)->get());
}

TEST (PluginAudioParameterState, HostParametersCarryTheirRangesAndFlags)
{
    PluginAudioProcessor processor;
    using Category = juce::AudioProcessorParameter::Category;

    // symmetric selects a symmetric skew of 0.5 around the range centre, as for input gain v2 over
    // -24..24 dB; every other row expects a linear skew of 1.
    const struct { int index; float start, end, interval, defaultValue; bool automatable, meta, symmetric; Category category; } floats[] = {
        { PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 32.0f, 2048.0f, 1.0f, 2048.0f, false, false, false, Category::genericParameter },
        { PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, 0.1f, 40.0f, 0.01f, 30.0f, false, false, false, Category::genericParameter },
        { PLUGIN_PARAM_FLOAT_BUCKET_SIZE, 1.0f, 64.0f, 0.01f, 4.0f, true, false, false, Category::genericParameter },
        { PLUGIN_PARAM_FLOAT_KAISER_BETA, 0.0f, 14.0f, 0.01f, 6.0f, true, false, false, Category::genericParameter },
        { PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2, -24.0f, 24.0f, 0.01f, 0.0f, true, false, true, Category::inputGain },
    };
    for (const auto& c : floats)
    {
        SCOPED_TRACE (testing::Message() << "float " << c.index);
        auto* parameter = processor.getFloatParameter (c.index);
        ASSERT_NE (parameter, nullptr);
        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, c.start);
        EXPECT_FLOAT_EQ (range.end, c.end);
        EXPECT_FLOAT_EQ (range.interval, c.interval);
        EXPECT_FLOAT_EQ (range.skew, c.symmetric ? 0.5f : 1.0f);
        EXPECT_EQ (range.symmetricSkew, c.symmetric);
        EXPECT_FLOAT_EQ (parameter->get(), c.defaultValue);
        EXPECT_EQ (parameter->isAutomatable(), c.automatable);
        EXPECT_EQ (parameter->isMetaParameter(), c.meta);
        EXPECT_EQ (parameter->getCategory(), c.category);
    }

    // The older input gain stays registered but as a meta parameter, next to input gain v2.
    EXPECT_TRUE (processor.getFloatParameter (PLUGIN_PARAM_FLOAT_INPUT_GAIN)->isMetaParameter());
    // Gain reduction is a store value with no host parameter.
    EXPECT_FALSE (processor.hasFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION));

    // A maximum or default of -1 means that value is not checked (see the two ifs below); the
    // range start is always expected to be 0.
    const struct { int index, maximum, defaultValue; bool automatable, meta; } ints[] = {
        { PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 2, 1, false, false },
        { PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, -1, -1, true, true },
        { PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 9, 6, true, false },
        { PLUGIN_PARAM_INT_FFT_SCALE_TYPE, -1, -1, true, true },
    };
    for (const auto& c : ints)
    {
        SCOPED_TRACE (testing::Message() << "int " << c.index);
        auto* parameter = processor.getIntParameter (c.index);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getRange().getStart(), 0);
        if (c.maximum >= 0)
        {
            EXPECT_EQ (parameter->getRange().getEnd(), c.maximum);
        }
        if (c.defaultValue >= 0)
        {
            EXPECT_EQ (parameter->get(), c.defaultValue);
        }
        EXPECT_EQ (parameter->isAutomatable(), c.automatable);
        EXPECT_EQ (parameter->isMetaParameter(), c.meta);
    }

    EXPECT_FALSE (processor.getBoolParameter (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION)->isAutomatable());
    EXPECT_TRUE (processor.getBoolParameter (PLUGIN_PARAM_BOOL_SIDECHAIN)->isAutomatable());
    EXPECT_TRUE (processor.getBoolParameter (PLUGIN_PARAM_BOOL_HOST_BPM)->get());
}

TEST (PluginAudioParameterState, HostsSeeIntValuesAsPlainNumbers)
{
    PluginAudioProcessor processor;
    const struct { int index, value; const char* text; } cases[] = {
        { PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, 1, "1" },
        { PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 9, "9" },
        { PLUGIN_PARAM_INT_CHANNEL_INDEX, 3, "3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto& parameter = static_cast<juce::AudioProcessorParameter&> (*processor.getIntParameter (c.index));
        // For FFT window size, whose range is 0..9, the value 9 normalises to 1.0; getText must
        // give "9" back and getValueForText must return the same 1.0.
        const auto normalised = processor.getIntParameter (c.index)->convertTo0to1 ((float) c.value);
        EXPECT_EQ (parameter.getText (normalised, 64), c.text);
        EXPECT_FLOAT_EQ (parameter.getValueForText (c.text), normalised);
    }
}

TEST (PluginAudioParameterState, RegistrationMirrorsTheRangeIntoTheStore)
{
    PluginAudioProcessor processor;
    auto& params = processor.getParams();

    // Kaiser beta's host range is 0..14, so the store clamps 100 to 14; likewise FFT window size
    // clamps 42 to its maximum of 9.
    params.setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 100.0f, 0);
    EXPECT_FLOAT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 14.0f);
    params.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 42, 0);
    EXPECT_EQ (params.getInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE), 9);
}

TEST_F (PluginAudioParameterStateBridge, HostChangesReachTheStoreAndStoreChangesReachTheHost)
{
    auto& params = processor.getParams();
    SourceRecorder recorder;
    params.addListener (&recorder);

    // 9.5 lies on Kaiser beta's 0.01 step, so it reaches the store unchanged.
    moveFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 9.5f);
    EXPECT_FLOAT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 9.5f);

    // Normalised 1.0 is the top of FFT window size's range, which is 9.
    processor.getIntParameter (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE)->setValueNotifyingHost (1.0f);
    EXPECT_EQ (params.getInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE), 9);

    processor.getBoolParameter (PLUGIN_PARAM_BOOL_MILK_MODE)->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (params.getBool (PLUGIN_PARAM_BOOL_MILK_MODE));

    // Each host change notifies the store exactly once: the echo back to the host changes nothing.
    ASSERT_EQ (recorder.events.size(), 3u);
    // Host-originated changes reach store listeners with the ordinary source 0.
    for (const auto& event : recorder.events)
        EXPECT_EQ (event.source, 0);

    recorder.events.clear();
    // Source 1 marks these as restore-style changes; the host parameters must still follow them.
    params.setFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE, 12.5f, 1);
    params.setInt (PLUGIN_PARAM_INT_CHANNEL_MODE, 1, 1);
    params.setBool (PLUGIN_PARAM_BOOL_SHOW_AXIS, false, 1);
    EXPECT_FLOAT_EQ (processor.getFloatParameter (PLUGIN_PARAM_FLOAT_BUCKET_SIZE)->get(), 12.5f);
    EXPECT_EQ (processor.getIntParameter (PLUGIN_PARAM_INT_CHANNEL_MODE)->get(), 1);
    EXPECT_FALSE (processor.getBoolParameter (PLUGIN_PARAM_BOOL_SHOW_AXIS)->get());
    // The host echo reaches the store with the setter's source and changes nothing more.
    EXPECT_EQ (recorder.events.size(), 3u);

    // Store changes with a non-zero source are not recorded; the tree keeps its older value.
    EXPECT_EQ (processor.getStateTree().getProperty ("bucketSize"), juce::var (4.0));
    // The recorder is a local while the processor lives on until the fixture ends, so it is
    // removed before it is destroyed.
    params.removeListener (&recorder);
}

TEST_F (PluginAudioParameterStateBridge, TheStoreKeepsItsExactValueWhileTheHostParameterFollows)
{
    auto& params = processor.getParams();

    // Values whose normalised host form does not convert back exactly, one of them off the step.
    const struct { int index; float value; } cases[] = {
        { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, 1.0f }, { PLUGIN_PARAM_FLOAT_DELTA_T, 4.0f },
        { PLUGIN_PARAM_FLOAT_SHADER_PARAM2, 0.75f }, { PLUGIN_PARAM_FLOAT_KAISER_BETA, 7.123f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (pluginParamFloatId ((uint32_t) c.index));
        // Setting 0.5 first guarantees that the next set is a real change that notifies and
        // reaches the host.
        params.setFloat ((uint32_t) c.index, 0.5f, 0);
        params.setFloat ((uint32_t) c.index, c.value, 0);
        EXPECT_EQ (params.getFloat ((uint32_t) c.index), c.value);
        // The store keeps the exact value even though the host parameter's normalised form does
        // not convert back to it exactly.
        EXPECT_TRUE (processor.floatParameterHolds (c.index, c.value));
        EXPECT_EQ (processor.getSavedFloatValue (c.index, c.value), c.value);
    }
    // The host parameter shows Kaiser beta snapped to its 0.01 step (7.12) while the store keeps
    // 7.123.
    EXPECT_NEAR (processor.getFloatParameter (PLUGIN_PARAM_FLOAT_KAISER_BETA)->get(), 7.12f, 1.0e-5f);

    // A host change to another value is the host's: the store takes it, and it is saved.
    moveFloat (PLUGIN_PARAM_FLOAT_DELTA_T, 2.5f);
    // After the host moves the value, the host's snapped value is what the store holds and what is
    // saved.
    const auto hostValue = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_DELTA_T)->get();
    EXPECT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_DELTA_T), hostValue);
    EXPECT_FALSE (processor.floatParameterHolds (PLUGIN_PARAM_FLOAT_DELTA_T, 4.0f));
    EXPECT_EQ (processor.getSavedFloatValue (PLUGIN_PARAM_FLOAT_DELTA_T, 4.0f), hostValue);
    // Gain reduction has no host parameter, so there is nothing that could hold the value.
    EXPECT_FALSE (processor.floatParameterHolds (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, 0.0f));
}

TEST_F (PluginAudioParameterStateBridge, ChangesWithinHalfASecondShareOneUndoStep)
{
    // Timeline: Kaiser 7 at 1000 ms, bucket 10 at 1300, Kaiser 8 at 1800 and bucket 20 at 2301.
    // Each gap is measured from the previous change, not from the first, so the 500 ms gap joins
    // the first step (1800 - 1000 = 800 would not) and the 501 ms gap opens a second one.
    processor.clearUndoHistory();
    moveFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 7.0f);
    nowMs += 300;
    moveFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE, 10.0f);
    nowMs += 500;  // exactly 500 ms: still the same step
    moveFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 8.0f);
    nowMs += 501;
    moveFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE, 20.0f);

    auto& undo = processor.getUndoManager();
    // The open transaction holds only the bucket-20 change of the second step.
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 1);
    EXPECT_EQ (processor.getStateTree().getProperty ("bucketSize"), juce::var (20.0));

    // Undoing the second step restores bucket 10 and leaves Kaiser at 8, the value set in the
    // first step.
    ASSERT_TRUE (processor.undo());
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE), 10.0f);
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 8.0f);
    // The remaining step is described by Kaiser beta, the parameter changed first in it.
    EXPECT_EQ (undo.getUndoDescription(), "Kaiser beta");

    // Undoing the first step returns both parameters to their registered defaults (bucket 4,
    // Kaiser 6).
    ASSERT_TRUE (processor.undo());
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE), 4.0f);
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 6.0f);
    // No third undo is possible, and the undos added no step of their own (canRedo still holds).
    EXPECT_FALSE (processor.undo());

    // The undo itself opens no step of its own.
    EXPECT_TRUE (processor.getUndoManager().canRedo());
}

TEST_F (PluginAudioParameterStateBridge, RedoReappliesTheRecordedValues)
{
    processor.clearUndoHistory();
    // Kaiser and milk mode change at the same clock time and share one step; window size follows
    // 1000 ms later and gets its own.
    moveFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 7.0f);
    processor.getBoolParameter (PLUGIN_PARAM_BOOL_MILK_MODE)->setValueNotifyingHost (1.0f);
    nowMs += 1000;
    processor.getIntParameter (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE)->setValueNotifyingHost (
        processor.getIntParameter (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE)->convertTo0to1 (3.0f));

    ASSERT_TRUE (processor.undo());
    ASSERT_TRUE (processor.undo());
    auto& params = processor.getParams();
    EXPECT_FLOAT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 6.0f);
    EXPECT_FALSE (params.getBool (PLUGIN_PARAM_BOOL_MILK_MODE));
    EXPECT_EQ (params.getInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE), 6);

    // The first redo reapplies only the first step; window size stays at its default of 6.
    ASSERT_TRUE (processor.redo());
    EXPECT_FLOAT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 7.0f);
    // The redone value reaches the host parameter too, not just the store.
    EXPECT_FLOAT_EQ (processor.getFloatParameter (PLUGIN_PARAM_FLOAT_KAISER_BETA)->get(), 7.0f);
    EXPECT_TRUE (params.getBool (PLUGIN_PARAM_BOOL_MILK_MODE));
    EXPECT_EQ (params.getInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE), 6);

    ASSERT_TRUE (processor.redo());
    EXPECT_EQ (params.getInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE), 3);
    // Both steps are now redone, so there is nothing left to redo.
    EXPECT_FALSE (processor.redo());

    // The re-applied values opened no new step: undo still walks back the same two.
    ASSERT_TRUE (processor.undo());
    // Undo walks back the window-size step, which shows the redos recorded nothing new.
    EXPECT_EQ (params.getInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE), 6);
}

TEST_F (PluginAudioParameterStateBridge, OnlyMessageThreadChangesWithSourceZeroAreRecorded)
{
    processor.clearUndoHistory();
    auto& params = processor.getParams();

    // Source 1 is never recorded for undo.
    params.setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 3.0f, 1);
    EXPECT_FALSE (processor.getUndoManager().canUndo());

    // A host change made on a thread other than the message thread updates the store but opens no
    // undo step.
    std::thread audio ([&] { moveFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE, 30.0f); });
    audio.join();
    EXPECT_FLOAT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE), 30.0f);
    EXPECT_FALSE (processor.getUndoManager().canUndo());

    // The test's own thread counts as the message thread, so a source 0 set here is both recorded
    // and written into the state tree.
    params.setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 5.0f, 0);
    EXPECT_TRUE (processor.getUndoManager().canUndo());
    EXPECT_EQ (processor.getStateTree().getProperty ("kaiserBeta"), juce::var (5.0));
}

TEST_F (PluginAudioParameterStateBridge, MarkersBelongToTheThreadThatSetThem)
{
    auto& params = processor.getParams();
    SourceRecorder recorder;
    params.addListener (&recorder);

    // While this thread restores (feedback suppressed with source 1 and a state operation
    // running), host automation on another thread keeps its own clear markers.
    const PluginAudioParameterState::ScopedMarker suppress (processor, PluginAudioParameterState::Marker::suppressFeedback, 1);
    // Both markers are set on this thread only, with source 1.
    const PluginAudioParameterState::ScopedMarker operation (processor, PluginAudioParameterState::Marker::stateOperation, 1);
    EXPECT_EQ (processor.getSuppressFeedback(), 1);

    // 255 is a value getSuppressFeedback is not expected to return, so the check below shows that
    // the thread actually ran.
    uint8_t seenOnAudioThread = 255;
    std::thread audio ([&] {
        seenOnAudioThread = processor.getSuppressFeedback();
        moveFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE, 33.0f);
    });
    audio.join();

    // The marker set on the test thread is invisible on the other thread.
    EXPECT_EQ (seenOnAudioThread, 0);
    // The other thread's change arrives exactly once, with the ordinary source 0, despite this
    // thread's suppression.
    ASSERT_EQ (recorder.events.size(), 1u);
    EXPECT_EQ (recorder.events[0].source, 0);
    EXPECT_FLOAT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE), 33.0f);
    params.removeListener (&recorder);
}

TEST_F (PluginAudioParameterStateBridge, RestoreAppliesAMatchingBlobAndIgnoresAForeignOne)
{
    moveFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 11.0f);
    juce::MemoryBlock saved;
    // The saved blob holds Kaiser beta at 11.
    processor.getStateInformation (saved);

    moveFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 2.0f);
    // The move to 2 opened an undo step, so the restore below can be shown to clear the history.
    ASSERT_TRUE (processor.getUndoManager().canUndo());
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 11.0f);
    // Restoring a state clears the undo history along with setting the values.
    EXPECT_FALSE (processor.getUndoManager().canUndo());

    // A well-formed blob with a foreign root tag is ignored even though it names kaiserBeta.
    juce::XmlElement foreign ("SomethingElse");
    foreign.setAttribute ("kaiserBeta", 1.0);
    juce::MemoryBlock foreignBlob;
    juce::AudioProcessor::copyXmlToBinary (foreign, foreignBlob);
    processor.setStateInformation (foreignBlob.getData(), (int) foreignBlob.getSize());
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 11.0f);

    const char garbage[] = "not a state";
    // Bytes that are not a binary state at all are ignored too; sizeof counts the terminating
    // zero.
    processor.setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 11.0f);
}

TEST_F (PluginAudioParameterStateBridge, StatePropertiesAreSnappedClampedAndSaturated)
{
    // Each row gives the value that must come out: 3.333 snaps to the 0.01 step (3.33), 1e30
    // clamps to 14, plus and minus 1e12 saturate to 9 and 0, the string "4" converts to 4, and an
    // unknown ID returns false.
    const struct { const char* id; juce::var value; double expected; bool known; } cases[] = {
        { "kaiserBeta", 3.333, 3.33, true },
        { "kaiserBeta", 1.0e30, 14.0, true },
        { "fftWindowSize", 1.0e12, 9.0, true },
        { "fftWindowSize", -1.0e12, 0.0, true },
        { "fftWindowSize", juce::var ("4"), 4.0, true },
        { "showAxis", false, 0.0, true },
        { "noSuchParameter", 1, 0.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (processor.applyStateProperty (c.id, c.value), c.known);
        if (! c.known)
            continue;
        // Finds the host parameter by ID and compares its plain value; the tolerance covers the
        // normalised round trip.
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged->getParameterID() == c.id)
            {
                EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getValue()), c.expected, 1.0e-4);
            }
    }
}

TEST (PluginAudioParameterState, TransientParametersStayOutOfTheTree)
{
    struct WithTransientKaiser : PluginAudioProcessor
    {
        // Only Kaiser beta is treated as transient, so the rest of the processor behaves normally.
        bool isTransientParameter (int kind, int index) override { return kind == KIND_FLOAT && index == PLUGIN_PARAM_FLOAT_KAISER_BETA; }
    } processor;
    processor.clearUndoHistory();
    auto* kaiser = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_KAISER_BETA);
    const auto stored = processor.getStateTree().getProperty ("kaiserBeta");

    // The host change reaches the store, but the tree keeps its earlier property and no undo step
    // opens.
    kaiser->setValueNotifyingHost (kaiser->convertTo0to1 (9.0f));
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 9.0f);
    EXPECT_EQ (processor.getStateTree().getProperty ("kaiserBeta"), stored);
    EXPECT_FALSE (processor.getUndoManager().canUndo());

    // The property is known, so the call returns true, yet the transient parameter keeps 9 instead
    // of taking 2.
    EXPECT_TRUE (processor.applyStateProperty ("kaiserBeta", 2.0));
    EXPECT_FLOAT_EQ (kaiser->get(), 9.0f);
}

TEST (PluginAudioParameterState, FloatDefaultComesFromTheHostParameter)
{
    PluginAudioProcessor processor;
    // The default must come from the host parameter's registration (6), not from the value now in
    // the store (9).
    processor.getParams().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 9.0f, 0);
    EXPECT_FLOAT_EQ (processor.getFloatParameterDefault (PLUGIN_PARAM_FLOAT_KAISER_BETA, -1.0f), 6.0f);

    // Defaults on the step come back exactly; one off the step comes back snapped.
    EXPECT_EQ (processor.getFloatParameterDefault (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, -1.0f), 0.4f);
    EXPECT_EQ (processor.getFloatParameterDefault (PLUGIN_PARAM_FLOAT_DELTA_X, -1.0f), 4.0f);
    // The store holds 0.123 before registration with an infinite default; the expected default
    // 0.12 is that value snapped to the 0.01 step.
    processor.getParams().setFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, 0.123f, 0);
    processor.addFloatParameter (processor.getParams(), PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, 0.0f, 1.0f, 0.01f, true,
                                 std::numeric_limits<float>::infinity(), false);
    EXPECT_NEAR (processor.getFloatParameterDefault (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, -1.0f), 0.12f, 1.0e-6f);

    // Without a host parameter, or for an index out of range such as -3, the fallback passed in is
    // returned.
    EXPECT_FLOAT_EQ (processor.getFloatParameterDefault (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, -1.0f), -1.0f);
    EXPECT_FLOAT_EQ (processor.getFloatParameterDefault (-3, -2.0f), -2.0f);
    // Setting a parameter with no host counterpart (gain reduction, or int index 500) reports
    // failure.
    EXPECT_FALSE (processor.setFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, 1.0f, 0));
    EXPECT_FALSE (processor.setIntParameter (500, 1, 0));
}

TEST (PluginAudioParameterState, MeterCategoriesAreTheSixMeters)
{
    using Category = juce::AudioProcessorParameter::Category;
    // The six meter categories must report true and the three non-meter ones false.
    const struct { Category category; bool meter; } cases[] = {
        { Category::genericParameter, false }, { Category::inputGain, false }, { Category::outputGain, false },
        { Category::inputMeter, true }, { Category::outputMeter, true }, { Category::compressorLimiterGainReductionMeter, true },
        { Category::expanderGateGainReductionMeter, true }, { Category::analysisMeter, true }, { Category::otherMeter, true } };
    for (const auto& c : cases)
        EXPECT_EQ (PluginAudioParameterState::isMeterCategory (c.category), c.meter) << (int) c.category;
}
