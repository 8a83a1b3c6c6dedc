// The engine's self-test bodies. Each check's source text is its failure message.

#include "selftest/LoudnessTest.h"

#include "params/PluginAudioParameterState.h"
#include "params/PluginStateFile.h"
#include "processor/LoudnessAudioProcessor.h"
#include "selftest/PluginTests.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace
{
// The tolerance for comparing float parameters in the state test.
constexpr float LOUDNESS_INC = 0.001f;

constexpr auto LOUDNESS_TYPE_MOMENTARY = LOUDNESS_WINDOW_MOMENTARY;
constexpr auto LOUDNESS_TYPE_MOMENTARY_LINKED = LOUDNESS_WINDOW_MOMENTARY_LINKED;
constexpr auto SLOT_A = LoudnessStateSlots::SLOT_A;
constexpr auto SLOT_B = LoudnessStateSlots::SLOT_B;
constexpr auto SLOT_C = LoudnessStateSlots::SLOT_C;
// The mode value that section 5 writes and then expects to find again after a recall and after a
// reload.
constexpr int32_t GAIN_CHANGE_WRITE_MODE_COMPATIBILITY = 2;

/** A copy of the fixture's timeline with the block size it was measured in. */
struct MeasuredTimeline
{
    // Its own LoudnessTimeline object, so a later readTestFile on the fixture doesn't change what
    // was taken.
    LoudnessTimeline timeline;
    int64_t blockSize = 0;

    static MeasuredTimeline of (LoudnessTest& fixture)
    {
        // Taken under the fixture's timeline mutex, like the engine's own writes.
        const std::lock_guard lock (fixture.getTimelineMutex());
        return { fixture.getTimeline(), fixture.getBlocksize() };
    }

    const LoudnessTimeline::Cell& cell (int32_t block, int windowType, int channel) const
    {
        return timeline.getCells()[timeline.getIndex (block, windowType, channel)];
    }
};

// Builds the note for a failed cell comparison, with the cell's sample, type, channel, row and
// value.
std::string describeCell (const std::string& what, int64_t sample, int windowType, int channel, int measurementType, float value)
{
    return what + " at sample " + std::to_string (sample) + ", loudness type " + std::to_string (windowType) + ", channel "
         + std::to_string (channel) + ", row " + std::to_string (measurementType) + ": " + std::to_string (value);
}
} // namespace

//==============================================================================
void LoudnessTest::runBlocksizeTest()
{
    // Each body makes its own fixture, so the block sizes it sets don't reach other tests.
    LoudnessTest fixture;
    fixture.checkBlocksize();
}

void LoudnessTest::checkBlocksize()
{
    const juce::String pink_noise_5s (STANDARD_INPUT);
    // The first read uses the constructor's 1024-sample blocks.
    PLUGIN_CHECK_TEST_NOTE (readFileUnchanged(pink_noise_5s), getLastError().toStdString());
    PLUGIN_CHECK_TEST_NOTE (unchanged(), getLastError().toStdString());

    // Each pass doubles the block size and reads the file again. Timelines of different block
    // sizes have different block counts, so they are compared where both have a block end: at
    // every multiple of the larger block size, the cell of the block ending there holds the
    // measurement of the same stretch of audio (everything up to that sample) in both. The peak
    // types are left out: a block's peak is the peak of that block alone.
    for (int pass = 0; pass < 2; ++pass)
    {
        const auto previous = MeasuredTimeline::of (*this);
        // Doubling from 1024 gives 2048 and then 4096 over the two passes. The floor of 32 applies
        // only to smaller sizes.
        setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, (float) std::max (32, 2 * getBlocksize()), 0);
        PLUGIN_CHECK_TEST_NOTE (readFileUnchanged(pink_noise_5s), getLastError().toStdString());
        PLUGIN_CHECK_TEST_NOTE (unchanged(), getLastError().toStdString());
        const auto current = MeasuredTimeline::of (*this);

        // With doubled sizes the common grid is the larger size. For example, lcm (1024, 2048) is
        // 2048.
        const auto grid = std::lcm (previous.blockSize, current.blockSize);
        // The shorter of the two covered lengths, so every block index below stays inside both
        // timelines.
        const auto end = std::min (previous.timeline.getBlockCount() * previous.blockSize, current.timeline.getBlockCount() * current.blockSize);

        for (int type = 0; type < WINDOW_TYPES; ++type)
        {
            if (isPeakType (type))
                continue;

            const auto channelCountPrev = previous.timeline.getChannelCount (type);
            const auto channelCountCurr = current.timeline.getChannelCount (type);
            PLUGIN_CHECK_TEST (channelCountCurr == channelCountPrev);

            for (auto sample = grid; sample <= end; sample += grid)
                for (int c = 0; c < channelCountCurr; ++c)
                    for (int m = 0; m < MEASUREMENT_COUNT; ++m)
                    {
                        // sample / blockSize - 1 is the block that ends at that sample. At sample
                        // 4096, for example, that is block 3 with blocks of 1024 and block 1 with
                        // blocks of 2048.
                        const auto measurementPrev = previous.cell ((int32_t) (sample / previous.blockSize - 1), type, c).values[m];
                        const auto measurementCurr = current.cell ((int32_t) (sample / current.blockSize - 1), type, c).values[m];
                        // Exact equality is required for every row, including the normal and
                        // target rows.
                        PLUGIN_CHECK_TEST_NOTE (measurementCurr == measurementPrev,
                                                describeCell ("blocks of " + std::to_string (current.blockSize), sample, type, c, m, measurementCurr)
                                                    + "; blocks of " + std::to_string (previous.blockSize) + ": " + std::to_string (measurementPrev));
                    }
        }
    }
}

//==============================================================================
void LoudnessTest::runBlocksizeMsTest()
{
    LoudnessTest fixture;
    fixture.checkBlocksizeMs();
}

void LoudnessTest::checkBlocksizeMs()
{
    for (const auto rate : { 44100.0f, 22050.0f })
        for (const auto ms : { 5.0f, 10.0f, 100.0f })
        {
            // Unit 1 selects the millisecond block size read from the parameter below.
            setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1, 0);
            setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, ms, 0);
            setSampleRate (std::max (rate, 1.0f));
            // For example, 5 ms at 44100 Hz is 220.5, which rounds up to 221. At 22050 Hz it is
            // 110.25, which rounds up to 111.
            const auto expected = (int) std::ceil (rate / 1000.0f * ms);
            PLUGIN_CHECK_TEST (getBlocksize() == expected);
        }
}

//==============================================================================
void LoudnessTest::runBlocksizeBeatsTest()
{
    LoudnessTest fixture;
    fixture.checkBlocksizeBeats();
}

void LoudnessTest::checkBlocksizeBeats()
{
    for (const auto rate : { 44100.0f, 22050.0f })
        for (const auto tempo : { 128.0f, 128.5f, 256.0f })
            for (const auto numerator : { 1.0f, 2.5f, 16.0f })
                for (const auto denominator : { 1.0f, 2.5f, 16.0f })
                {
                    setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 2, 0);
                    setSampleRate (rate);
                    setBpm (tempo);
                    setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM, numerator, 0);
                    setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN, denominator, 0);

                    // At least one sample, and within the engine's block bounds.
                    const auto beats = std::ceil (60000.0f / tempo / denominator * numerator * rate / 1000.0f);
                    const auto expected = std::clamp (std::max (1, (int) beats), MIN_BLOCK_SIZE_SAMPLES, MAX_BLOCK_SIZE_SAMPLES);
                    PLUGIN_CHECK_TEST (getBlocksize() == expected);
                }
}

//==============================================================================
void LoudnessTest::runLoudnessTimelineTest()
{
    // Reads a value through a const reference, so the second pass checks the const read path.
    struct CellView
    {
        const LoudnessTimeline::Cell& cell;
        float getMeasurement (int measurementType) const { return cell.values[measurementType]; }
    };

    constexpr int32_t blockCount = 1024;
    constexpr int32_t channelCount = 4;

    LoudnessTimeline invalidTimeline;
    // initialize must refuse negative or zero channel counts with blocks, negative block counts,
    // and sizes too large to hold.
    PLUGIN_CHECK_TEST (!invalidTimeline.initialize(-1, 0));
    PLUGIN_CHECK_TEST (!invalidTimeline.initialize(0, blockCount));
    PLUGIN_CHECK_TEST (!invalidTimeline.initialize(channelCount, -1));
    PLUGIN_CHECK_TEST (!invalidTimeline.initialize(std::numeric_limits<int>::max(), 1));
    PLUGIN_CHECK_TEST (!invalidTimeline.initialize(channelCount, std::numeric_limits<int>::max()));

    LoudnessTimeline timelineMeasurements;
    // An empty timeline is accepted. Even then the linked types report one channel, and the stride
    // equals LOUDNESS_ALGORITHM_COUNT.
    PLUGIN_CHECK_TEST (timelineMeasurements.initialize(0, 0));
    PLUGIN_CHECK_TEST (timelineMeasurements.getChannelCount(LOUDNESS_TYPE_MOMENTARY) == 0);
    PLUGIN_CHECK_TEST (timelineMeasurements.getChannelCount(LOUDNESS_TYPE_MOMENTARY_LINKED) == 1);
    PLUGIN_CHECK_TEST (timelineMeasurements.getBlockCount() == 0);
    PLUGIN_CHECK_TEST (timelineMeasurements.getMeasurementCount() == 0);
    PLUGIN_CHECK_TEST (timelineMeasurements.getStride() == LOUDNESS_ALGORITHM_COUNT);

    // Every value of every cell, written in one pass and read back in the next.
    PLUGIN_CHECK_TEST (timelineMeasurements.initialize(channelCount, blockCount));
    // Both passes walk the cells in the same order and number the values alike. If getIndex mapped
    // two cells to one slot, a later write would overwrite an earlier value and its read-back
    // would fail.
    for (int pass = 0; pass < 2; ++pass)
    {
        int counter = 0;
        for (int32_t block = 0; block < blockCount; ++block)
            for (const auto type : UI_ORDER)
                for (int c = 0; c < timelineMeasurements.getChannelCount (type); ++c)
                {
                    auto& cell = timelineMeasurements.getCells()[timelineMeasurements.getIndex (block, type, c)];
                    for (int measurementType = 0; measurementType < MEASUREMENT_COUNT; ++measurementType)
                    {
                        const auto fCurrent = (float) counter++;
                        if (pass == 0)
                        {
                            cell.values[measurementType] = fCurrent;
                            continue;
                        }

                        const CellView measurement { cell };
                        PLUGIN_CHECK_TEST (measurement.getMeasurement(measurementType) == fCurrent);
                    }
                }
    }
}

//==============================================================================
void LoudnessTest::runLatencyTest()
{
    LoudnessTest fixture;
    fixture.checkLatency();
}

void LoudnessTest::checkLatency()
{
    // One channel with a single impulse at sample 0, which the engine must pass through unchanged.
    constexpr double rate = 44100.0;
    constexpr float impulse = 0.5f;

    // Engine block sizes and host chunk sizes that don't divide each other, so block boundaries
    // fall inside host chunks.
    for (const auto blockSize : { 65, 66, 71 })
        for (const auto chunk : { 1, 2, 7 })
        {
            setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, (float) blockSize, 0);
            // The chunk is given as the host block size, and prepare runs with the single channel.
            prepareToPlay (chunk, 1, 1, rate);
            prepare (1, 1, true, rate);
            const auto latencySamples = getProcessingDelay();

            const auto multiple = std::max (blockSize, chunk);
            // Two engine blocks plus two chunks, rounded up to a multiple of the larger. For
            // example, block 65 with chunk 7 gives 144, which rounds up to 195.
            const auto length = (2 * blockSize + 2 * chunk + multiple - 1) / multiple * multiple;
            juce::AudioBuffer<float> signal (1, length);
            signal.clear();
            signal.setSample (0, 0, impulse);

            auto detectedSample = -1;
            for (int position = 0; position < length; position += chunk)
            {
                // The block wraps the signal's own memory, so processing rewrites signal in place.
                // The last chunk may be shorter: 195 samples in chunks of 7 leave 6.
                float* channels[] = { signal.getWritePointer (0, position) };
                juce::AudioBuffer<float> block (channels, 1, std::min (chunk, length - position));
                processBlock (1, 1, block, block, block, position);

                for (int i = 0; i < block.getNumSamples() && detectedSample < 0; ++i)
                    if (block.getSample (0, i) == impulse)
                        detectedSample = position + i;
            }

            // The impulse must come out at exactly the reported delay. detectedSample stays -1 if
            // it never appears.
            PLUGIN_CHECK_TEST_NOTE (detectedSample == latencySamples,
                                    "blocks of " + std::to_string (blockSize) + ", host blocks of " + std::to_string (chunk) + ": the impulse came out at "
                                        + std::to_string (detectedSample) + ", the engine reports " + std::to_string (latencySamples));
        }
}

//==============================================================================
void LoudnessTest::runDiscontinuityTest()
{
    // Checks only the engine's static answers: it jumps on reset exactly when it has no analysis,
    // and on a discontinuity exactly when it is an optimizer.
    const auto hasAnalysis = Loudness::hasAnalysis();
    const auto isOptimizer = Loudness::isOptimizer();
    PLUGIN_CHECK_TEST (Loudness::jumpOnReset() == !hasAnalysis);
    PLUGIN_CHECK_TEST (Loudness::jumpOnDiscontinuity() == (isOptimizer));
}

//==============================================================================
void LoudnessTest::runAudioProcessorStateTest()
{
    struct ProbeValues
    {
        float floatValue = 0;
        int32_t intValue = 0;
        bool boolValue = false;
    };

    // One probe of each kind: float, int and bool.
    const auto probeFloatParam = (uint32_t) PLUGIN_PARAM_FLOAT_PANEL_PARAM1;
    const auto probeIntParam = (uint32_t) PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE;
    const auto probeBoolParam = (uint32_t) PLUGIN_PARAM_BOOL_BAR_MODE;
    const auto stateId = "KorvoTest";

    const auto hasProbeParameters = [&] (const LoudnessAudioProcessor& p)
    {
        return p.hasFloatParameter ((int) probeFloatParam) && p.hasIntParameter ((int) probeIntParam) && p.hasBoolParameter ((int) probeBoolParam);
    };

    // Writes the three probes and answers what the engine then holds.
    const auto setProbes = [&] (LoudnessAudioProcessor& p, ProbeValues values)
    {
        auto& engine = p.getLoudness();
        engine.setFloat (probeFloatParam, values.floatValue, 0);
        engine.setInt (probeIntParam, values.intValue, 0);
        engine.setBool (probeBoolParam, values.boolValue, 0);
        return ProbeValues { engine.getFloat (probeFloatParam), engine.getInt (probeIntParam), engine.getBool (probeBoolParam) };
    };

    const auto checkProbes = [&] (LoudnessAudioProcessor& p, const ProbeValues& expected)
    {
        const auto* currentLoudness = &p.getLoudness();
        PLUGIN_CHECK_TEST (std::abs(currentLoudness->getFloat(probeFloatParam) - expected.floatValue) < LOUDNESS_INC);
        PLUGIN_CHECK_TEST (currentLoudness->getInt(probeIntParam) == expected.intValue);
        PLUGIN_CHECK_TEST (currentLoudness->getBool(probeBoolParam) == expected.boolValue);
    };

    // 1. Whatever the sidechain mode, the main input keeps its channels.
    {
        // A fresh processor's main input has two channels, and modes 1 to 5 must each leave it at
        // two.
        LoudnessAudioProcessor first (stateId);
        const auto mainInputChannelCount = first.getChannelCountOfBus (true, 0);
        PLUGIN_CHECK_TEST (mainInputChannelCount == 2);

        for (int32_t mode = 1; mode <= 5; ++mode)
        {
            first.getLoudness().setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE_V2, mode, 0);
            const auto inputChannelCount = first.getChannelCountOfBus (true, 0);
            const auto text = "inputChannelCount == mainInputChannelCount (sidechainMode: " + std::string (sidechainModeName (mode))
                            + ", inputChannelCount: " + std::to_string (inputChannelCount)
                            + ", mainInputChannelCount: " + std::to_string (mainInputChannelCount) + ")";
            // checkTest is called directly so that the note can name the sidechain mode and both
            // counts.
            checkTest (inputChannelCount == mainInputChannelCount, text.c_str(), __FILE__, __LINE__, __func__);
        }
    }

    // 2. Three slots, in memory.
    LoudnessAudioProcessor processor (stateId);
    const auto hasProbe = hasProbeParameters (processor);
    PLUGIN_CHECK_TEST (hasProbe);

    // Three different probe sets go into the three slots, and slot C is left active before the
    // state is written.
    const auto a = setProbes (processor, { 0.15f, 1, false });
    processor.storeState (SLOT_A);
    const auto b = setProbes (processor, { 0.25f, 2, true });
    processor.storeState (SLOT_B);
    const auto c = setProbes (processor, { 0.75f, 3, false });
    processor.storeState (SLOT_C);
    processor.setActiveState (SLOT_C);

    juce::MemoryBlock persistedState;
    processor.getStateInformation (persistedState);

    // Each slot is recalled over values of another slot's kind.
    const auto checkSlots = [&] (LoudnessAudioProcessor& p, float firstOverwrite)
    {
        // Each overwrite differs from the slot's stored values. For example, slot A is overwritten
        // with int 4 and must read back 1, so a recall that does nothing fails.
        const struct { int32_t slot; ProbeValues overwrite; ProbeValues expected; } recalls[] = {
            { SLOT_A, { firstOverwrite, 4, true }, a },
            { SLOT_B, { firstOverwrite + 0.01f, 0, false }, b },
            { SLOT_C, { firstOverwrite + 0.02f, 1, true }, c } };

        for (const auto& recall : recalls)
        {
            setProbes (p, recall.overwrite);
            p.recallState (recall.slot);
            checkProbes (p, recall.expected);
        }
    };

    {
        LoudnessAudioProcessor reloadedProcessor (stateId);
        const auto hasReloadedProbe = hasProbeParameters (reloadedProcessor);
        PLUGIN_CHECK_TEST (hasReloadedProbe);
        // Loaded from the bytes written by the first processor. Slot C must come back as the
        // active slot.
        reloadedProcessor.setStateInformation (persistedState.getData(), (int) persistedState.getSize());
        PLUGIN_CHECK_TEST (reloadedProcessor.getActiveState() == SLOT_C);
        checkSlots (reloadedProcessor, 0.91f);
    }

    // 3. The same through a state file, removed also when a check fails.
    {
        const TemporaryFile temporary ("korvo-audioprocessor-state", ".preset");
        const auto& presetFile = temporary.getFile();
        PLUGIN_CHECK_TEST (PluginStateFile::saveProcessorState(processor, presetFile).wasOk());

        juce::MemoryBlock filePersistedState;
        const auto readPresetResult = PluginStateFile::readStateFile (presetFile, filePersistedState);
        PLUGIN_CHECK_TEST (readPresetResult.wasOk());
        // The state file must hold the same bytes as the in-memory state.
        PLUGIN_CHECK_TEST (filePersistedState == persistedState);

        LoudnessAudioProcessor fileReloadedProcessor (stateId);
        const auto hasFileReloadedProbeParams = hasProbeParameters (fileReloadedProcessor);
        PLUGIN_CHECK_TEST (hasFileReloadedProbeParams);
        PLUGIN_CHECK_TEST (PluginStateFile::loadProcessorState(fileReloadedProcessor, presetFile).wasOk());
        PLUGIN_CHECK_TEST (fileReloadedProcessor.getActiveState() == SLOT_C);
        // A different float base, so no values are shared with the in-memory reload.
        checkSlots (fileReloadedProcessor, 0.61f);
    }

    auto* currentLoudness = &processor.getLoudness();

    // 4. The meter output: not automatable, a meter, never in a slot or in the state.
    const auto transientMeterFloatParam = (uint32_t) PLUGIN_PARAM_FLOAT_GAIN_REDUCTION;
    // Runs only when the processor has this parameter.
    if (auto* meterParameter = processor.getFloatParameter ((int) transientMeterFloatParam))
    {
        const auto& transientMeterParameter = *meterParameter;
        PLUGIN_CHECK_TEST (!transientMeterParameter.isAutomatable());
        PLUGIN_CHECK_TEST (PluginAudioParameterState::isMeterCategory(transientMeterParameter.getCategory()));
        PLUGIN_CHECK_TEST (currentLoudness->isTransientParamFloat(transientMeterFloatParam));

        // 12 is stored and -9 is set before the recall. -9 must survive the recall, so the slot
        // does not carry this value.
        currentLoudness->setFloat (transientMeterFloatParam, 12.0f, 0);
        processor.storeState (SLOT_A);
        currentLoudness->setFloat (transientMeterFloatParam, -9.0f, 0);
        processor.recallState (SLOT_A);
        PLUGIN_CHECK_TEST (std::abs(currentLoudness->getFloat(transientMeterFloatParam) - (-9.0f)) < LOUDNESS_INC);

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        LoudnessAudioProcessor transientReloadedProcessor (stateId);
        PLUGIN_CHECK_TEST (transientReloadedProcessor.hasFloatParameter(transientMeterFloatParam));
        transientReloadedProcessor.setStateInformation (state.getData(), (int) state.getSize());
        // The reloaded processor must read about 0 instead of -9, so the state does not carry this
        // value either.
        PLUGIN_CHECK_TEST (std::abs(transientReloadedProcessor.getLoudness().getFloat(transientMeterFloatParam)) < LOUDNESS_INC);
    }

    // 5. The gain-change output: automatable, not a meter, never in a slot or in the state.
    const auto transientOutputFloatParam = (uint32_t) PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE;
    const auto transientOutputModeIntParam = (uint32_t) PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE;
    if (auto* outputParameter = processor.getFloatParameter ((int) transientOutputFloatParam))
    {
        const auto& transientOutputParameter = *outputParameter;
        PLUGIN_CHECK_TEST (transientOutputParameter.isAutomatable());
        PLUGIN_CHECK_TEST (!PluginAudioParameterState::isMeterCategory(transientOutputParameter.getCategory()));
        PLUGIN_CHECK_TEST (currentLoudness->isTransientParamFloat(transientOutputFloatParam));

        // The mode is set to 2 before the store and to 0 before the recall. Afterwards the mode
        // must read 2 again and the float must read about 0.
        currentLoudness->setInt (transientOutputModeIntParam, 2, 0);
        currentLoudness->setFloat (transientOutputFloatParam, 12.0f, 0);
        processor.storeState (SLOT_A);
        currentLoudness->setFloat (transientOutputFloatParam, -9.0f, 0);
        currentLoudness->setInt (transientOutputModeIntParam, 0, 0);
        processor.recallState (SLOT_A);
        PLUGIN_CHECK_TEST (std::abs(currentLoudness->getFloat(transientOutputFloatParam)) < LOUDNESS_INC);
        PLUGIN_CHECK_TEST (currentLoudness->getInt(transientOutputModeIntParam) == GAIN_CHANGE_WRITE_MODE_COMPATIBILITY);

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        LoudnessAudioProcessor transientReloadedProcessor (stateId);
        PLUGIN_CHECK_TEST (transientReloadedProcessor.hasFloatParameter(transientOutputFloatParam));
        PLUGIN_CHECK_TEST (transientReloadedProcessor.hasIntParameter(transientOutputModeIntParam));
        transientReloadedProcessor.setStateInformation (state.getData(), (int) state.getSize());
        PLUGIN_CHECK_TEST (std::abs(transientReloadedProcessor.getLoudness().getFloat(transientOutputFloatParam)) < LOUDNESS_INC);
        // After a reload the float must read about 0 and the mode must read 2.
        PLUGIN_CHECK_TEST (transientReloadedProcessor.getLoudness().getInt(transientOutputModeIntParam) == GAIN_CHANGE_WRITE_MODE_COMPATIBILITY);
    }

    // 6. Show companion: on by default, carried by the state, off for a state without it.
    if (processor.hasBoolParameter (PLUGIN_PARAM_BOOL_SHOW_COMPANION))
    {
        // Loads the state into a fresh processor and answers its show-companion setting.
        const auto reloadShowCompanion = [&] (const juce::MemoryBlock& state)
        {
            LoudnessAudioProcessor reloaded (stateId);
            reloaded.setStateInformation (state.getData(), (int) state.getSize());
            return reloaded.getLoudness().getShowCompanion();
        };
        const auto stateOf = [&]
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            return state;
        };

        // A fresh processor starts with show companion on.
        PLUGIN_CHECK_TEST (LoudnessAudioProcessor (stateId).getLoudness().getShowCompanion());
        currentLoudness->setShowCompanion (true);
        PLUGIN_CHECK_TEST (reloadShowCompanion (stateOf()));
        currentLoudness->setShowCompanion (false);
        PLUGIN_CHECK_TEST (! reloadShowCompanion (stateOf()));
        currentLoudness->setShowCompanion (true);

        const auto state = stateOf();
        // Decoded with getXmlFromBinary, so the state must be in that XML binary form for this
        // check to pass.
        const auto legacyXml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        PLUGIN_CHECK_TEST (legacyXml != nullptr);

        // Held in a std::function so the lambda can call itself on every child element.
        const std::function<void (juce::XmlElement&)> removeAttribute = [&removeAttribute] (juce::XmlElement& element)
        {
            element.removeAttribute ("showCompanion");
            for (auto* child : element.getChildIterator())
                removeAttribute (*child);
        };
        removeAttribute (*legacyXml);

        juce::MemoryBlock legacyState;
        juce::AudioProcessor::copyXmlToBinary (*legacyXml, legacyState);
        // Once the attribute is removed from every element, the reloaded processor must answer
        // false.
        PLUGIN_CHECK_TEST (!reloadShowCompanion(legacyState));
    }
}
