/*
 * Builds a loudness engine with a fixed parameter set, queues the engine's self-tests, and runs
 * audio files through the engine to compare what goes in with what comes out. A read goes in this
 * order. readTestFile clears the earlier results. loadFile reads and checks the file, looping it
 * if asked, into fileSamples. processFeed pads that to whole blocks and either runs the offline
 * spectrum analysis or feeds it block by block into processedSamples. Then, under the timeline
 * mutex, measure fills the engine timeline from two meters and summarise reduces each type's
 * cells. unchanged compares the per-channel totals, and lastError holds the reason for every false
 * answer.
 */
#include "selftest/LoudnessTest.h"

#include "analysis/LoudnessSpectrumAnalysis.h"
#include "meter/LoudnessMeter.h"
#include "selftest/PluginTests.h"
#include "settings/PluginCommandLine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The "not measured" value. The getters return it, and measure writes it into rows that have no
// meter of their own.
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

// A test input longer than this (per channel, all loops) or with more channels is refused: it
// is not one of ours, and reading it would take the memory of the whole run.
constexpr int64_t MAX_INPUT_SAMPLES = (int64_t) 1 << 26;
constexpr int MAX_INPUT_CHANNELS = 64;

// Rounds up to the next multiple. multiple must be positive. For example, roundUp (1000, 1024) is
// 1024, and roundUp (2048, 1024) stays 2048.
int64_t roundUp (int64_t value, int64_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}
} // namespace

//==============================================================================
LoudnessTest::LoudnessTest()
{
    // Without registered formats, createReaderFor in loadFile would find no reader for any file.
    formats.registerBasicFormats();

    setInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE, 0, 0);
    setInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, 0);
    // Set before the attack and release times below, which are written as one sample at this rate.
    setSampleRate (44100.0f);
    setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 0, 0);

    // The range of every loudness type: the peak types read the dBFS pair, the others the LUFS
    // pair. This engine keeps one value per id, so each is written once.
    for (const auto index : { PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS,
                              PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS, PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS })
        setFloat (index, -160.0f, 0);
    for (const auto index : { PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS,
                              PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS })
        setFloat (index, 40.0f, 0);

    setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, -160.0f, 0);
    setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, 40.0f, 0);

    setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 1024.0f, 0);
    setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, 0);

    for (const auto index : { PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY, PLUGIN_PARAM_BOOL_ENABLE_SHORT_TERM, PLUGIN_PARAM_BOOL_ENABLE_RMS,
                              PLUGIN_PARAM_BOOL_ENABLE_TRUE_PEAK, PLUGIN_PARAM_BOOL_ENABLE_PEAK, PLUGIN_PARAM_BOOL_ENABLE_INTEGRATED })
        setBool (index, false, 0);

    setInt (PLUGIN_PARAM_INT_ATTACK_UNITS, 0, 0);
    setFloat (PLUGIN_PARAM_FLOAT_ATTACK, 1.0f, 0);
    // 1000 / 44100 ms is the length of one sample at 44100 Hz, about 0.0227 ms.
    setFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS, 1000.0f / 44100.0f, 0);
    setInt (PLUGIN_PARAM_INT_RELEASE_UNITS, 0, 0);
    setFloat (PLUGIN_PARAM_FLOAT_RELEASE, 1.0f, 0);
    setFloat (PLUGIN_PARAM_FLOAT_RELEASE_MS, 1000.0f / 44100.0f, 0);

    setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, 0.0f, 0);
    setInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, 1, 0);

    // Every fixture starts out playing, so the tests need no transport setup of their own.
    setPlaybackState (PLAYBACK_PLAYING);

    setInt (PLUGIN_PARAM_INT_METER_TYPE_V2, 7, 0);
    setBool (PLUGIN_PARAM_BOOL_LEARN_SOURCE, false, 0);
    setBool (PLUGIN_PARAM_BOOL_LEARN_TARGET, false, 0);
    setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 0, 0);

    setFloat (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, 300.0f, 0);
    setFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS, 400.0f, 0);
    setFloat (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS, 3000.0f, 0);

    setInt (PLUGIN_PARAM_INT_TIMING_MODE_V3, 1, 0);
    setInt (PLUGIN_PARAM_INT_GUARD_MODE, 0, 0);
    setInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, 0, 0);
}

LoudnessTest::~LoudnessTest() = default;

//==============================================================================
void LoudnessTest::queueAllTests (PluginTests* runner)
{
    // A null runner queues nothing.
    if (runner == nullptr)
        return;

    // Static, so the command line is read once per process and later calls reuse the first answer.
    static const bool nullTestsOnly = hasCommandLineArgument ("--null-unit-tests");

    // Queued before the early return, so the null test runs even when only null tests are asked
    // for.
    startNullTests (runner);
    if (nullTestsOnly)
        return;

    queueCommonTests (runner);
    startLoudnessTimelineTests (runner);
    startBlocksizeTests (runner);
    startBlocksizeMsTests (runner);
    startBlocksizeBeatsTests (runner);
    startLatencyTests (runner);
    startDiscontinuityTests (runner);
    startAudioProcessorStateTests (runner);
}

void LoudnessTest::startNullTests (PluginTests* runner)
{
    // The body only constructs and destroys a fixture, which exercises the whole parameter setup
    // in the constructor.
    runner->queueTest ("Null test", "Null", [] { const LoudnessTest fixture; }, false);
}

void LoudnessTest::startLoudnessTimelineTests (PluginTests* runner)
{
    runner->queueTest ("LoudnessTimeline", "LoudnessTimeline", [] { runLoudnessTimelineTest(); }, false);
}

void LoudnessTest::startBlocksizeTests (PluginTests* runner)
{
    runner->queueTest ("Blocksize test", "Blocksize-base", [] { runBlocksizeTest(); }, false);
}

void LoudnessTest::startBlocksizeMsTests (PluginTests* runner)
{
    runner->queueTest ("Blocksize test (ms)", "Blocksize-ms", [] { runBlocksizeMsTest(); }, false);
}

void LoudnessTest::startBlocksizeBeatsTests (PluginTests* runner)
{
    runner->queueTest ("Blocksize test (beats)", "Blocksize-beats", [] { runBlocksizeBeatsTest(); }, false);
}

void LoudnessTest::startLatencyTests (PluginTests* runner)
{
    runner->queueTest ("Latency", "Latency", [] { runLatencyTest(); }, false);
}

void LoudnessTest::startDiscontinuityTests (PluginTests* runner)
{
    runner->queueTest ("Discontinuity", "Discontinuity", [] { runDiscontinuityTest(); }, false);
}

void LoudnessTest::startAudioProcessorStateTests (PluginTests* runner)
{
    // Queued through queueMessageThreadTest, unlike every other suite here, because its body
    // creates and reloads whole processors.
    runner->queueMessageThreadTest ("AudioProcessorState", "AudioProcessorState", [] { runAudioProcessorStateTest(); });
}

//==============================================================================
bool LoudnessTest::fail (const juce::String& reason)
{
    // Returns false so that callers can write "return fail (...)" and keep the reason for
    // getLastError.
    lastError = reason;
    return false;
}

bool LoudnessTest::readFileUnchanged (const juce::String& path)
{
    ReadOptions options;
    options.path = path;
    options.loopCount = 1;
    options.prepareFromFile = true;
    options.markTail = true;
    return readTestFile (options);
}

bool LoudnessTest::loadFile (const ReadOptions& args)
{
    // Emptied first, so a failed open leaves reader null rather than pointing at the previous
    // file.
    reader.reset();
    // A relative path resolves against the working folder. getChildFile returns an absolute path
    // as it stands.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args.path);
    reader.reset (formats.createReaderFor (file));
    if (reader == nullptr)
        return fail ("the test input " + args.path + " cannot be read as audio (looked for " + file.getFullPathName() + ")");

    const auto channels = (int) reader->numChannels;
    // A loop count below 1 reads the file once.
    const auto loops = std::max (1, args.loopCount);
    const auto fileLength = reader->lengthInSamples;
    // The length limit is tested as fileLength > MAX / loops so that the product can't overflow.
    // With 4 loops, for example, the file may hold at most 16,777,216 samples. Sample rates
    // outside 1 Hz to 1 MHz, and NaN rates, are refused.
    if (channels < 1 || channels > MAX_INPUT_CHANNELS || fileLength < 1 || fileLength > MAX_INPUT_SAMPLES / loops
        || ! (reader->sampleRate >= 1.0 && reader->sampleRate <= 1.0e6))
        return fail ("the test input " + args.path + " holds no usable audio (" + juce::String (channels) + " channels, "
                     + juce::String (fileLength) + " samples at " + juce::String (reader->sampleRate) + " Hz)");

    feedLength = fileLength * loops;
    fileSamples.setSize (channels, (int) feedLength);
    for (int loop = 0; loop < loops; ++loop)
    {
        // Each loop reads the file from its start into the next stretch of fileSamples. Loop k
        // lands at offset k * fileLength.
        if (! reader->read (&fileSamples, (int) (loop * fileLength), (int) fileLength, 0, true, true))
            return fail ("the test input " + args.path + " could not be read to its end");
        // Loop k is scaled by 10^(k * step / 20), so loop 0 keeps its level. With a 6 dB step,
        // loop 2 is scaled by 10^(12 / 20), about 3.98.
        if (args.loopGainStep != 0.0f)
            fileSamples.applyGain ((int) (loop * fileLength), (int) fileLength, std::pow (10.0f, (float) loop * args.loopGainStep / 20.0f));
    }

    // Silence or samples that are not numbers would make every comparison empty: equal
    // measurements of nothing, or NaN.
    auto anySound = false;
    for (int c = 0; c < channels; ++c)
    {
        const auto* samples = fileSamples.getReadPointer (c);
        for (int64_t i = 0; i < feedLength; ++i)
        {
            if (! std::isfinite (samples[i]))
                return fail ("the test input " + args.path + " holds samples that are not finite");
            anySound = anySound || samples[i] != 0.0f;
        }
    }
    if (! anySound)
        return fail ("the test input " + args.path + " is silent: there is nothing to measure");

    return true;
}

bool LoudnessTest::readTestFile (const ReadOptions& args)
{
    // Earlier results are cleared before anything can fail. After a failed read the getters answer
    // minus infinity and the summaries are zero.
    lastError.clear();
    for (int t = 0; t < WINDOW_TYPES; ++t)
    {
        inputMeasurements[(size_t) t].clear();
        outputMeasurements[(size_t) t].clear();
        timelineSummaries[(size_t) t] = {};
    }

    if (! loadFile (args))
        return false;

    const auto channels = fileSamples.getNumChannels();
    const auto rate = reader->sampleRate;

    // Samples to milliseconds. For example, 441 samples at 44100 Hz gives 441 / 44.1 = 10 ms. The
    // same value goes to the budget and to the lookahead.
    const auto lookaheadMs = (float) args.lookahead / (float) (rate / 1000.0);
    setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, lookaheadMs, 0);
    setInt (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 1, 0);
    setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, lookaheadMs, 0);

    // Prepares the engine with the file's channel count and rate. Without this flag the engine
    // keeps whatever preparation it had before.
    if (args.prepareFromFile)
    {
        requestChannelLayout (juce::AudioChannelSet::canonicalChannelSet (channels));
        setSampleRate ((float) rate);
        prepareToPlay (getBlockSizeSamples(), channels, channels, rate);
        prepare (channels, channels, false, rate);
    }

    // The optimization state is reset and set to analyzing before the feed, so the engine analyzes
    // this file from its start.
    if (args.analyzeAll)
    {
        resetOptimization();
        setOptimizationState (OPTIMIZATION_ANALYZING);
    }

    // Offline analysis has no delay. Otherwise the engine's processing delay both lengthens the
    // feed and shifts where measure reads the output.
    const auto startOffset = args.offline ? 0 : getProcessingDelay();
    processFeed (args, startOffset);

    // Held through measure and summarise, which write and read the engine's timeline cells.
    const std::lock_guard lock (getTimelineMutex());
    const auto blockSize = (int64_t) getBlockSizeSamples();
    // processFeed has already padded fileSamples to whole blocks, so this division is exact. For
    // example, 220500 samples in blocks of 1024 pad to 221184, which is 216 blocks.
    const auto blockCount = (int64_t) (fileSamples.getNumSamples() / blockSize);
    auto& engineTimeline = getTimeline();
    if (! engineTimeline.initialize (channels, (int32_t) blockCount))
        return fail ("the timeline cannot hold " + juce::String (blockCount) + " blocks of " + juce::String (channels) + " channels");

    const auto lengthInSamples = reader->lengthInSamples;
    // The block count must equal the looped file length rounded up to whole blocks.
    PLUGIN_CHECK_TEST (blockCount == roundUp(lengthInSamples * args.loopCount, blockSize) / blockSize);

    // Every type is measured only when the options ask for it and the engine also answers
    // getAnalyzeAll. Otherwise only the configured loudness type is measured.
    if (args.analyzeAll && getAnalyzeAll())
    {
        for (const auto type : UI_ORDER)
            measure (type, startOffset);
    }
    else
    {
        measure (getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), startOffset);
    }

    // Types that were not measured still get an empty summary, because their input vectors stay
    // empty.
    for (int t = 0; t < WINDOW_TYPES; ++t)
        summarise (t);
    return true;
}

void LoudnessTest::processFeed (const ReadOptions& args, int startOffset)
{
    const auto channels = fileSamples.getNumChannels();
    const auto blockSize = getBlockSizeSamples();

    // Whole blocks: the file's length rounded up, the padding silent.
    const auto rounded = (int) roundUp (feedLength, blockSize);
    // Keeps the existing audio and clears the extra space, so the padding is silent.
    fileSamples.setSize (channels, rounded, true, true);

    // Minus infinity means unscaled. Any other value is a dB gain, so the default 0 dB gives 1 and
    // skips applyGain. The gain goes into fileSamples, so the input meter measures the scaled
    // audio too.
    const auto feedGain = std::isinf (args.feedGain) && args.feedGain < 0.0f ? 1.0f : std::pow (10.0f, args.feedGain / 20.0f);
    if (feedGain != 1.0f)
        fileSamples.applyGain (feedGain);

    if (args.offline)
    {
        std::vector<const float*> pointers;
        for (int c = 0; c < channels; ++c)
            pointers.push_back (fileSamples.getReadPointer (c));
        // The progress callback always answers true, so the analysis is never cut short.
        analyzeSpectrum ({ pointers.data(), channels, (int64_t) rounded }, [&args] (float fraction)
        {
            if (args.progress)
                args.progress (fraction);
            return true;
        });

        // The analysis leaves the audio as it is.
        processedSamples.makeCopyOf (fileSamples);
        return;
    }

    // The engine's output lags by startOffset samples: the feed goes on with silence until the
    // output has caught up with the file's end.
    const auto total = (int) roundUp ((int64_t) rounded + startOffset, blockSize);
    // Not kept and cleared, so nothing from an earlier read survives in the output.
    processedSamples.setSize (channels, total, false, true);
    workSamples.setSize (channels, blockSize, false, true);

    for (int position = 0; position < total; position += blockSize)
    {
        for (int c = 0; c < channels; ++c)
        {
            // The file samples left in this block, clamped to 0..blockSize. Blocks past the padded
            // end stay silent and only flush the delayed output.
            const auto available = juce::jlimit (0, blockSize, rounded - position);
            workSamples.clear (c, 0, blockSize);
            if (available > 0)
                workSamples.copyFrom (c, 0, fileSamples, c, position, available);
        }

        // A block counts as tail only when it starts at or after the file's end. The block that
        // holds the last file samples is not marked.
        if (args.markTail)
            tailMarked.store (position >= feedLength);
        if (args.progress)
            args.progress ((float) position / (float) total);

        // Processed in place. The block's sample position is passed along so the engine sees a
        // continuous timeline.
        processBlock (channels, channels, workSamples, workSamples, workSamples, position);

        for (int c = 0; c < channels; ++c)
            processedSamples.copyFrom (c, position, workSamples, c, 0, blockSize);
    }

    // Cleared after the feed, so isTailMarked answers false outside processing.
    tailMarked.store (false);
}

void LoudnessTest::measure (int windowType, int startOffset)
{
    if (windowType < 0 || windowType >= WINDOW_TYPES)
        return;

    const auto channels = fileSamples.getNumChannels();
    const auto rate = reader->sampleRate;
    const auto blockSize = getBlockSizeSamples();
    // The engine's layout is used only when its size matches the file. Otherwise the meters use
    // the canonical set for that channel count.
    const auto layout = getCurrentLayout().has_value() && getCurrentLayout()->size() == channels
                            ? *getCurrentLayout()
                            : juce::AudioChannelSet::canonicalChannelSet (channels);

    // The two meters are configured alike. input reads fileSamples and output reads
    // processedSamples, so any difference between them comes from the engine.
    LoudnessMeter input, output;
    for (auto* meter : { &input, &output })
    {
        // No maximum block: every value is summed from the buffered samples.
        meter->configure (rate, channels, (LoudnessWindowType) windowType, 0, getEnableGainCorrection(), layout);
        // Milliseconds to samples. At 44100 Hz, 300 ms gives 13230, 400 ms gives 17640 and 3000 ms
        // gives 132300. updateWindows follows each assignment.
        meter->rmsWindow = (int32_t) (getFloat (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS) * rate / 1000.0);
        meter->updateWindows();
        meter->momentaryWindow = (int32_t) (getFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS) * rate / 1000.0);
        meter->updateWindows();
        meter->shortTermWindow = (int32_t) (getFloat (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS) * rate / 1000.0);
        meter->updateWindows();
    }

    auto& engineTimeline = getTimeline();
    auto* cells = engineTimeline.getCells();
    const auto typeChannels = engineTimeline.getChannelCount (windowType);

    // Output block k is read startOffset samples later than input block k, which lines it up with
    // the same audio. processedSamples holds at least rounded + startOffset samples, so these
    // reads stay in range.
    for (int32_t block = 0; block < engineTimeline.getBlockCount(); ++block)
    {
        const auto position = block * blockSize;
        for (int c = 0; c < channels; ++c)
        {
            input.process (c, fileSamples.getReadPointer (c, position), blockSize);
            output.process (c, processedSamples.getReadPointer (c, startOffset + position), blockSize);
        }

        // typeChannels can differ from the file's channel count: the linked types have a single
        // channel. The normal and target rows get minus infinity because no engine gain is
        // computed here.
        for (int c = 0; c < typeChannels; ++c)
        {
            auto& cell = cells[engineTimeline.getIndex (block, windowType, c)];
            cell.values[MEASUREMENT_SOURCE] = input.getMeasurement (c, (LoudnessWindowType) windowType, false);
            cell.values[MEASUREMENT_NORMAL] = minusInfinity;
            cell.values[MEASUREMENT_TARGET] = minusInfinity;
            cell.values[MEASUREMENT_OUTPUT] = output.getMeasurement (c, (LoudnessWindowType) windowType, false);
        }
    }

    auto& in = inputMeasurements[(size_t) windowType];
    auto& out = outputMeasurements[(size_t) windowType];
    in.assign ((size_t) typeChannels, minusInfinity);
    out.assign ((size_t) typeChannels, minusInfinity);
    // The integrated types measure the whole file in their last value; the others are taken
    // over the blocks (the peak types their maximum, the rest their mean).
    const auto accumulated = windowType != LOUDNESS_WINDOW_INTEGRATED && windowType != LOUDNESS_WINDOW_INTEGRATED_LINKED;
    for (int c = 0; c < typeChannels; ++c)
    {
        in[(size_t) c] = input.getMeasurement (c, (LoudnessWindowType) windowType, accumulated);
        out[(size_t) c] = output.getMeasurement (c, (LoudnessWindowType) windowType, accumulated);
    }
}

void LoudnessTest::summarise (int windowType)
{
    auto& summary = timelineSummaries[(size_t) windowType];
    summary = {};
    // An empty input vector means the type was not measured, and its summary stays all zero.
    if (inputMeasurements[(size_t) windowType].empty())
        return;

    const auto& engineTimeline = getTimeline();
    const auto* cells = engineTimeline.getCells();
    for (int32_t block = 0; block < engineTimeline.getBlockCount(); ++block)
        for (int c = 0; c < engineTimeline.getChannelCount (windowType); ++c)
        {
            const auto& values = cells[engineTimeline.getIndex (block, windowType, c)].values;
            const auto in = values[MEASUREMENT_SOURCE], out = values[MEASUREMENT_OUTPUT];
            // Blocks where either side is not finite are skipped entirely, so they count in no
            // field.
            if (! (std::isfinite (in) && std::isfinite (out)))
                continue;

            // The first counted block seeds the minimum and maximum. Their zero defaults never
            // enter the comparison.
            summary.minimum = summary.blocks == 0 ? in : std::min (summary.minimum, in);
            summary.maximum = summary.blocks == 0 ? in : std::max (summary.maximum, in);
            summary.largestDifference = std::max (summary.largestDifference, std::abs (out - in));
            ++summary.blocks;
        }
}

bool LoudnessTest::unchanged (float tolerance, float offset)
{
    // Only the type in the loudness type parameter is compared, even after a read that measured
    // every type.
    const auto type = getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    if (type < 0 || type >= WINDOW_TYPES || inputMeasurements[(size_t) type].empty())
        return fail ("loudness type " + juce::String (type) + " was not measured");

    const auto& in = inputMeasurements[(size_t) type];
    const auto& out = outputMeasurements[(size_t) type];
    for (size_t c = 0; c < in.size(); ++c)
    {
        // A measurement of nothing (-infinity) or a NaN would compare as unchanged or never:
        // either way the comparison would say nothing about the engine.
        if (! (std::isfinite (in[c]) && std::isfinite (out[c])))
            return fail ("channel " + juce::String ((int) c) + " has no finite measurement (input " + juce::String (in[c])
                         + ", output " + juce::String (out[c]) + ")");
        // For example, an input of -23.0 and an output of -20.0 pass with offset 3 and tolerance
        // 0.01.
        if (! (std::abs (out[c] - in[c] - offset) <= tolerance))
            return fail ("channel " + juce::String ((int) c) + " measures " + juce::String (in[c], 6) + " at the input and "
                         + juce::String (out[c], 6) + " at the output");
    }

    // Success clears the reason, so getLastError is empty after a true answer.
    lastError.clear();
    return true;
}

float LoudnessTest::getInputMeasurement (int windowType, int channel) const
{
    // Also answers minus infinity for a type that was not measured, because its vector is empty.
    if (windowType < 0 || windowType >= WINDOW_TYPES || channel < 0 || (size_t) channel >= inputMeasurements[(size_t) windowType].size())
        return minusInfinity;
    return inputMeasurements[(size_t) windowType][(size_t) channel];
}

float LoudnessTest::getOutputMeasurement (int windowType, int channel) const
{
    if (windowType < 0 || windowType >= WINDOW_TYPES || channel < 0 || (size_t) channel >= outputMeasurements[(size_t) windowType].size())
        return minusInfinity;
    return outputMeasurements[(size_t) windowType][(size_t) channel];
}

const LoudnessTest::TimelineSummary& LoudnessTest::getTimelineSummary (int windowType) const
{
    // An all-zero summary for types out of range, so callers always get a reference.
    static const TimelineSummary none;
    return windowType >= 0 && windowType < WINDOW_TYPES ? timelineSummaries[(size_t) windowType] : none;
}
