/*
 * Tests drive LoudnessBuffers through whole runs of host calls and check each result against
 * values worked out in the test itself. The stream helper feeds a known signal with continuous
 * positions in cycled host block sizes and collects output channel 0, which expectDelayedBy
 * compares with the input shifted by the reported latency. Recorders implementing
 * LoudnessBuffers::Analysis count or copy what each callback receives, so the analysis block
 * cadence, the jump reports and the target and output windows can be checked per call. Other tests
 * read the peak tracker and meter atomics, count heap allocations over long runs, and compare a
 * run that keeps output in the input queue with one that copies it.
 */
#include "engine/LoudnessBuffers.h"
#include "dsp/PluginRunningExtremum.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
    // Expected peak of a muted channel: its output block is silent, so its level in dB reads minus
    // infinity.
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

    // Exactly representable, distinct enough to catch any misplaced sample.
    float signalAt (int64_t index, int channel) { return (float) ((index % 997) + 1) / 1024.0f * (channel == 0 ? 1.0f : -1.0f); }

    // Counts the callbacks LoudnessBuffers makes and remembers the last target block's length and
    // whether it came as null, which is how the buffers hand over a target window of zeros when
    // the sidechain is off.
    struct RecordingAnalysis : LoudnessBuffers::Analysis
    {
        void positionJumped() override { ++jumps; }
        void targetBlock (int, const float* samples, int count) override
        {
            ++targetBlocks;
            lastTargetWasNull = samples == nullptr;
            lastCount = count;
        }
        void outputBlock (int, const float*, const float* output, int) override { lastOutputFirst = output[0]; }
        // outputBlocks counts finished output blocks, one per analysis frame; the frame tests
        // compare its growth with what process returns.
        void outputBlockDone (int) override { ++outputBlocks; }

        int jumps = 0, targetBlocks = 0, outputBlocks = 0, lastCount = 0;
        bool lastTargetWasNull = false;
        float lastOutputFirst = 0.0f;
    };

    // Streams `total` samples through the buffers in host blocks of the given sizes (cycled) and
    // returns channel `channel` of the output.
    template <typename SampleType>
    std::vector<SampleType> stream (LoudnessBuffers& buffers, const std::vector<int>& blockSizes, int total,
                                    LoudnessBuffers::StepSettings settings, int channels = 2)
    {
        // Output grows by whole host blocks, so it may end past `total`; callers only compare what
        // it holds with the delayed input.
        std::vector<SampleType> out;
        int64_t position = 0;

        // i cycles through blockSizes; a size of 0 makes a call with an empty buffer, which adds
        // nothing to out and leaves the position where it is.
        for (size_t i = 0; (int) out.size() < total; ++i)
        {
            const auto n = blockSizes[i % blockSizes.size()];
            // A fresh buffer per call, so the host block length can change from one call to the
            // next.
            juce::AudioBuffer<SampleType> buffer (channels, n);
            for (int c = 0; c < channels; ++c)
                for (int s = 0; s < n; ++s)
                    buffer.setSample (c, s, (SampleType) signalAt (position + s, c));

            // The timeline position is the count of samples fed so far, so the stream stays
            // continuous and gives no jump.
            settings.position = position;
            // One buffer serves as input, sidechain and output, so the expected delayed output
            // only holds if the input is taken before the output overwrites it.
            buffers.process<SampleType> (channels, channels, buffer, buffer, buffer, settings);
            for (int s = 0; s < n; ++s)
                out.push_back (buffer.getSample (0, s));
            position += n;
        }
        return out;
    }

    template <typename SampleType>
    void expectDelayedBy (const std::vector<SampleType>& out, int delay)
    {
        for (size_t i = 0; i < out.size(); ++i)
        {
            // Before the delay has passed the output is the silence the delay line was primed
            // with; after it, sample i is channel 0's input sample i minus delay. E.g. with delay
            // 2048, out[2048] must be signalAt (0, 0) = 1/1024.
            const auto expected = (int) i < delay ? SampleType (0) : (SampleType) signalAt ((int64_t) i - delay, 0);
            // ASSERT stops at the first wrong sample, so a shifted stream reports one index rather
            // than thousands.
            ASSERT_EQ (out[i], expected) << "sample " << i;
        }
    }
} // namespace

TEST (LoudnessBuffers, LatencyRoundsTheBudgetUpToWholeBlocksPlusOne)
{
    // A zero budget gives no latency but still one block of output delay; any positive budget
    // rounds up to whole blocks and adds one, e.g. 2049 with block 2048 is two blocks plus one,
    // 6144. The last budget would overflow int32, so it saturates at 2147481600, the largest
    // multiple of 2048 that fits.
    const struct { int64_t budget; int32_t block, latency, outputDelay; } cases[] = {
        { 0, 2048, 0, 2048 },
        { 1, 2048, 4096, 4096 },
        { 100, 2048, 4096, 4096 },
        { 2048, 2048, 4096, 4096 },
        { 2049, 2048, 6144, 6144 },
        { 1, 32, 64, 64 },
        { int64_t (1) << 40, 2048, 2147481600, 2147481600 },   // saturated, still a block multiple
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "budget " << c.budget << ", block " << c.block);
        const auto figures = LoudnessBuffers::latencyFor (c.budget, c.block);
        EXPECT_EQ (figures.latency, c.latency);
        EXPECT_EQ (figures.outputDelay, c.outputDelay);
    }

    LoudnessBuffers buffers;
    buffers.configure (2, 2, 2048, 100, 512);
    // Budget 100 with block 2048 rounds up to one block plus one, 4096; passing false reports 0.
    EXPECT_EQ (buffers.getReportedLatency (true), 4096);
    EXPECT_EQ (buffers.getReportedLatency (false), 0);
}

TEST (LoudnessBuffers, OutputIsTheInputDelayedByExactlyTheReportedLatency)
{
    // Host patterns are cycled and include single samples, blocks longer than the analysis block,
    // and a 0-sample call among odd lengths.
    const struct { int32_t block; int64_t budget; std::vector<int> hostBlocks; } cases[] = {
        { 2048, 0, { 1 } }, { 2048, 0, { 64 } }, { 2048, 0, { 512 } }, { 2048, 0, { 4096 } },
        { 512, 1, { 512 } }, { 512, 2049, { 64, 4096, 1, 300 } }, { 1024, 0, { 4096, 0, 17, 2048, 512 } },
    };

    for (const auto& c : cases)
    {
        // Run both with and without an analysis attached, so the delay must not depend on whether
        // analysis blocks are taken.
        for (const bool analysed : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "block " << c.block << ", budget " << c.budget << ", first host block "
                                             << c.hostBlocks.front() << (analysed ? ", analysed" : ", not analysed"));
            LoudnessBuffers buffers;
            buffers.configure (2, 2, c.block, c.budget, 4096);
            RecordingAnalysis analysis;
            LoudnessBuffers::StepSettings settings;
            settings.analysis = analysed ? &analysis : nullptr;

            const auto delay = buffers.getReportedLatency (true);
            // The double run reuses the buffers after the float run and must also begin with
            // `delay` samples of silence; 3 × delay + 5000 samples cover the priming and several
            // whole delays.
            expectDelayedBy (stream<float> (buffers, c.hostBlocks, 3 * delay + 5000, settings), delay);
            expectDelayedBy (stream<double> (buffers, c.hostBlocks, 3 * delay + 5000, settings), delay);
        }
    }
}

TEST (LoudnessBuffers, ReconfiguringWithANewBlockSizeRestartsWithTheNewDelay)
{
    LoudnessBuffers buffers;
    buffers.configure (2, 2, 512, 0, 512);
    // Runs long enough at block 512 for the queues to hold samples before reconfiguring.
    stream<float> (buffers, { 512 }, 4096, {});

    // Reconfiguring to block 2048 must drop what was queued at 512: the next stream expects pure
    // silence for its first 2048 samples, one block of delay with a zero budget.
    buffers.configure (2, 2, 2048, 0, 512);
    EXPECT_EQ (buffers.getHop(), 2048);
    expectDelayedBy (stream<float> (buffers, { 512 }, 8192, {}), 2048);
}

TEST (LoudnessBuffers, FramesFollowTheBlockSizeWhateverTheHostBlock)
{
    // With block 2048, 512-sample calls finish a frame every fourth call and 4096 gives two per
    // call; 3072 alternates, since after 3072 samples one frame is out with 1024 left, and the
    // next 3072 bring 4096, two frames.
    const struct { int hostBlock; std::vector<int> framesPerCall; } cases[] = {
        { 512, { 0, 0, 0, 1, 0, 0, 0, 1 } },
        { 4096, { 2, 2, 2 } },
        { 3072, { 1, 2, 1, 2 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "host block " << c.hostBlock);
        LoudnessBuffers buffers;
        buffers.configure (2, 2, 2048, 0, c.hostBlock);
        RecordingAnalysis analysis;
        LoudnessBuffers::StepSettings settings;
        settings.analysis = &analysis;

        for (const auto expected : c.framesPerCall)
        {
            const auto before = analysis.outputBlocks;
            const auto targetsBefore = analysis.targetBlocks;
            juce::AudioBuffer<float> buffer (2, c.hostBlock);
            buffer.clear();
            EXPECT_EQ (buffers.process<float> (2, 2, buffer, buffer, buffer, settings), expected);
            EXPECT_EQ (analysis.outputBlocks - before, expected);
            // Each frame gives one target block per channel, two channels here.
            EXPECT_EQ (analysis.targetBlocks - targetsBefore, 2 * expected) << "one target block per channel";
        }
        // Target blocks always span a full analysis block, whatever the host block length.
        EXPECT_EQ (analysis.lastCount, 2048);
        EXPECT_TRUE (analysis.lastTargetWasNull) << "sidechain off: the target window takes zeros";
    }
}

TEST (LoudnessBuffers, ZeroSampleCallQueuesAndDeliversNothing)
{
    LoudnessBuffers buffers;
    buffers.configure (2, 2, 512, 0, 512);
    RecordingAnalysis analysis;
    LoudnessBuffers::StepSettings settings;
    settings.analysis = &analysis;

    juce::AudioBuffer<float> empty (2, 0);
    // An empty call returns 0 frames and makes no analysis callbacks.
    EXPECT_EQ (buffers.process<float> (2, 2, empty, empty, empty, settings), 0);
    EXPECT_EQ (analysis.targetBlocks, 0);
    // With block 512 and no budget, the output queue holds one block of silence after configure;
    // an empty call leaves it at exactly 512.
    EXPECT_EQ (buffers.outputQueue->getNumWaiting (0), 512) << "the primed delay is untouched";
}

TEST (LoudnessBuffers, PositionJumpIsReportedOncePerCall)
{
    LoudnessBuffers buffers;
    buffers.configure (2, 2, 256, 0, 4096);
    RecordingAnalysis analysis;
    LoudnessBuffers::StepSettings settings;
    settings.analysis = &analysis;
    juce::AudioBuffer<float> buffer (2, 1024);
    buffer.clear();

    // With 1024-sample calls, 0, 1024 and 2048 continue the timeline; 100000 jumps from the
    // expected 3072 and 101024 continues from it; going from a known position to -1 (unknown) is
    // reported once, a second -1 is not, and 0 after unknown is reported again. The first call at
    // 0 reports nothing.
    const struct { int64_t position; int jumps; } calls[] = {
        { 0, 0 }, { 1024, 0 }, { 2048, 0 }, { 100000, 1 }, { 101024, 0 }, { -1, 1 }, { -1, 0 }, { 0, 1 },
    };

    for (const auto& call : calls)
    {
        SCOPED_TRACE (testing::Message() << "position " << call.position);
        const auto before = analysis.jumps;
        settings.position = call.position;
        buffers.process<float> (2, 2, buffer, buffer, buffer, settings);
        // Counting across one call shows at most one report per call.
        EXPECT_EQ (analysis.jumps - before, call.jumps);
    }
}

TEST (LoudnessBuffers, ChannelFlagsAndOutputGainShapeTheOutput)
{
    // Channel 0 active: output gain. Channel 1 inactive: no gain. Channel 2 muted: silence.
    const std::vector<LoudnessChannelArrangements::ChannelFlags> flags { { true, true }, { false, true }, { true, false } };
    LoudnessBuffers buffers;
    // Three channels, block 64 and host block 64: the second call outputs the first call's input,
    // one block later.
    buffers.configure (3, 3, 64, 0, 64);
    PluginRunningExtremum peaks;
    peaks.configureMax (4, 3);
    PluginRelaxedAtomic<float> peakDb { 0.0f }, holdDb { 0.0f };

    LoudnessBuffers::StepSettings settings;
    settings.outputGain = 0.5f;
    settings.inputGain = 2.0f;
    settings.channelFlags = &flags;
    settings.peakTracker = &peaks;
    settings.outputPeakDb = &peakDb;
    settings.outputHoldDb = &holdDb;

    juce::AudioBuffer<float> buffer (3, 64);
    // Two identical calls, so the second one's output is the first call's input shaped by the
    // gains and flags.
    for (int call = 0; call < 2; ++call)
    {
        for (int c = 0; c < 3; ++c)
            for (int s = 0; s < 64; ++s)
                buffer.setSample (c, s, s == 10 ? 0.25f : 0.125f);
        buffers.process<float> (3, 3, buffer, buffer, buffer, settings);
    }

    EXPECT_EQ (buffer.getSample (0, 10), 0.25f);   // 0.25 x 2 x 0.5
    EXPECT_EQ (buffer.getSample (1, 10), 0.5f);    // 0.25 x 2
    EXPECT_EQ (buffer.getSample (2, 10), 0.0f);
    // A neighbouring 0.125 on the inactive channel becomes 0.25: the input gain of 2 applies to it
    // but the output gain does not.
    EXPECT_EQ (buffer.getSample (1, 11), 0.25f);

    // Per-channel output peaks in dB: 0.25 gives about -12.04 dB on channel 0, and 0.5 about -6.02
    // dB on the inactive channel 1.
    EXPECT_NEAR (peaks.getNewest (0), 20.0 * std::log10 (0.25), 1e-5);
    EXPECT_NEAR (peaks.getNewest (1), 20.0 * std::log10 (0.5), 1e-5);
    EXPECT_EQ (peaks.getNewest (2), minusInfinity) << "a muted channel peaks at -inf";
    // The overall peak and hold take the loudest channel, the inactive one at 0.5.
    EXPECT_NEAR (peakDb.load(), 20.0 * std::log10 (0.5), 1e-5);
    EXPECT_NEAR (holdDb.load(), 20.0 * std::log10 (0.5), 1e-5);
}

TEST (LoudnessBuffers, HoldKeepsTheLoudestBlockOfTheWindow)
{
    LoudnessBuffers buffers;
    buffers.configure (1, 1, 64, 0, 64);
    // Going by the expected values below, configureMax (3, 1) makes the hold span the newest three
    // blocks of one channel.
    PluginRunningExtremum peaks;
    peaks.configureMax (3, 1);
    PluginRelaxedAtomic<float> peakDb, holdDb;
    LoudnessBuffers::StepSettings settings;
    settings.peakTracker = &peaks;
    settings.outputPeakDb = &peakDb;
    settings.outputHoldDb = &holdDb;

    // Block k is delivered at call k + 1 (one block of delay); its peak is known from call k.
    const float levels[] = { 1.0f, 0.5f, 0.25f, 0.25f, 0.25f };
    // Trace: calls 0 to 2 still hold the 1.0 block (0 dB); at call 3 the window holds 0.5, 0.25,
    // 0.25, so -6.02 dB; at call 4 only 0.25 blocks remain, -12.04 dB.
    const float expectedHold[] = { 0.0f, 0.0f, 0.0f, -6.0206f, -12.0412f };
    juce::AudioBuffer<float> buffer (1, 64);

    for (int call = 0; call < 5; ++call)
    {
        buffer.clear();
        buffer.setSample (0, 3, levels[call]);
        buffers.process<float> (1, 1, buffer, buffer, buffer, settings);
        EXPECT_NEAR (holdDb.load(), expectedHold[call], 1e-3) << "call " << call;
        // The peak readout follows the newest input block at once rather than the delayed output:
        // at call k it is the level written in call k.
        EXPECT_NEAR (peakDb.load(), 20.0f * std::log10 (levels[call]), 1e-3) << "call " << call;
    }
}

TEST (LoudnessBuffers, OutputChannelsWithoutInputAreClearedOnEveryPath)
{
    for (const bool analysed : { false, true })
    {
        for (const bool configured : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "analysed " << analysed << ", configured " << configured);
            LoudnessBuffers buffers;
            // Unconfigured buffers are driven too, so process must clear outputs even before
            // configure.
            if (configured)
                buffers.configure (1, 3, 64, 0, 64);
            RecordingAnalysis analysis;
            LoudnessBuffers::StepSettings settings;
            settings.analysis = analysed ? &analysis : nullptr;

            // One input channel and three outputs; each output is filled with 0.75 before every
            // call so a channel left untouched would show it.
            juce::AudioBuffer<float> input (1, 64), output (3, 64);
            input.clear();
            for (int call = 0; call < 3; ++call)
            {
                for (int c = 0; c < 3; ++c)
                    juce::FloatVectorOperations::fill (output.getWritePointer (c), 0.75f, 64);
                buffers.process<float> (1, 3, input, input, output, settings);
                // When configured, output 0 carries the delayed input and is not checked; outputs
                // 1 and 2 have no input and must be silent. Unconfigured, all three must be
                // cleared.
                for (int c = configured ? 1 : 0; c < 3; ++c)
                    EXPECT_EQ (output.getMagnitude (c, 0, 64), 0.0f) << "channel " << c;
            }
        }
    }
}

namespace
{
    // Keeps every target block of channels 0 and 1 (empty: the block came as null).
    struct TargetRecorder : LoudnessBuffers::Analysis
    {
        void positionJumped() override { ++jumps; }
        void targetBlock (int channel, const float* samples, int count) override
        {
            // A null target block is stored as an empty vector, telling a window of zeros apart
            // from a real one of hop samples.
            blocks[channel].push_back (samples == nullptr ? std::vector<float>() : std::vector<float> (samples, samples + count));
        }
        void outputBlock (int, const float*, const float*, int) override {}
        void outputBlockDone (int) override {}

        int jumps = 0;
        // Blocks per channel in arrival order, so the test can index them by analysis block
        // number.
        std::vector<std::vector<float>> blocks[2];
    };
} // namespace

TEST (LoudnessBuffers, SidechainSwitchedOnAgainReadsZerosForTheSamplesFromWhileItWasOff)
{
    constexpr int hop = 256, calls = 24;
    const int hostBlocks[] = { 100, 37, 300 };
    // The sidechain is on for calls 0 to 5, off for 6 to 13 and on again from 14.
    const auto sidechainOnAt = [] (int call) { return call < 6 || call >= 14; };
    // The sidechain signal is the main pattern shifted by 5000 samples, so the two cannot be
    // mistaken for each other.
    const auto sideAt = [] (int64_t index, int channel) { return signalAt (index + 5000, channel); };

    // Returns the recorder and, per call, the analysis blocks it took and the jumps it reported.
    const auto run = [&] (bool toggled, std::vector<int>& callStarts, std::vector<std::pair<int, int>>& timing)
    {
        LoudnessBuffers buffers;
        // Block 256 with host blocks cycling 100, 37 and 300, so analysis blocks straddle calls
        // and the switches fall inside blocks.
        buffers.configure (2, 2, hop, 0, 300);
        TargetRecorder recorder;
        LoudnessBuffers::StepSettings settings;
        settings.analysis = &recorder;
        // As the expected values below show, the input gain of 0.5 applies to the sidechain's
        // target samples too.
        settings.inputGain = 0.5f;
        int64_t index = 0, position = 0;

        for (int call = 0; call < calls; ++call)
        {
            const auto n = hostBlocks[call % 3];
            juce::AudioBuffer<float> buffer (2, n), sidechain (2, n);
            buffer.clear();
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < n; ++s)
                    sidechain.setSample (c, s, sideAt (index + s, c));

            // A jump made while the sidechain is off must still be reported as in the reference
            // run.
            if (call == 10)
                position += 100000;   // the transport jumps while the sidechain is off
            settings.position = position;
            // In the reference run the sidechain stays on throughout.
            settings.sidechainOn = ! toggled || sidechainOnAt (call);
            // Call start indices let callOf map any sample back to the call that delivered it.
            callStarts.push_back ((int) index);
            const auto jumpsBefore = recorder.jumps;
            const auto blocks = buffers.process<float> (2, 2, buffer, sidechain, buffer, settings);
            timing.push_back ({ blocks, recorder.jumps - jumpsBefore });
            index += n;
            position += n;
        }
        return recorder;
    };

    std::vector<int> callStarts, referenceStarts;
    std::vector<std::pair<int, int>> timing, referenceTiming;
    const auto recorder = run (true, callStarts, timing);
    run (false, referenceStarts, referenceTiming);
    // Switching the sidechain must change neither how many blocks each call produces nor when
    // jumps are reported.
    EXPECT_EQ (timing, referenceTiming) << "blocks and jumps per call as with the sidechain on throughout";

    // upper_bound finds the first call starting after the index, and the one before it delivered
    // the sample; e.g. with starts 0, 100, 137, index 120 gives 2 − 1, call 1.
    const auto callOf = [&] (int64_t index) { return (int) (std::upper_bound (callStarts.begin(), callStarts.end(), index) - callStarts.begin()) - 1; };
    int block = 0, zeros = 0;

    for (int call = 0; call < calls; ++call)
    {
        // block runs on across calls; each call's blocks are checked against that call's sidechain
        // state.
        for (int k = 0; k < timing[(size_t) call].first; ++k, ++block)
        {
            for (int c = 0; c < 2; ++c)
            {
                SCOPED_TRACE (testing::Message() << "call " << call << ", block " << block << ", channel " << c);
                const auto& samples = recorder.blocks[c][(size_t) block];

                // Blocks delivered while the sidechain is off come as null.
                if (! sidechainOnAt (call))
                {
                    EXPECT_TRUE (samples.empty()) << "off: the target window takes zeros";
                    continue;
                }

                ASSERT_EQ (samples.size(), (size_t) hop);
                for (int s = 0; s < hop; ++s)
                {
                    // With no budget, analysis block b spans stream samples b × hop up to b × hop
                    // + hop − 1.
                    const auto index = (int64_t) block * hop + s;
                    // Once the sidechain is back on, a sample reads 0.5 times the sidechain if it
                    // arrived while on, and 0 if it arrived while off.
                    const auto expected = sidechainOnAt (callOf (index)) ? 0.5f * sideAt (index, c) : 0.0f;
                    ASSERT_EQ (samples[(size_t) s], expected) << "sample " << s;
                    zeros += expected == 0.0f ? 1 : 0;
                }
            }
        }
    }
    // Makes sure the run did leave off-period samples queued at the switch-on, so the zero case
    // was exercised.
    EXPECT_GT (zeros, 0) << "some samples from the off period were still waiting when it came on";
}

TEST (LoudnessBuffers, LongRunsWithOddHostBlocksStayExactlyDelayedWithoutAllocating)
{
    // Blocks include one that is not a power of two (1440), and budgets reach many blocks (20000
    // with block 64).
    const struct { int32_t block; int64_t budget; int hostMax; } cases[] = {
        { 2048, 0, 512 }, { 1440, 0, 4096 }, { 512, 3000, 512 }, { 64, 20000, 1024 },
    };
    // Host lengths cycle through these, clamped to hostMax; a 0 makes an empty call.
    const int hostBlocks[] = { 1, 511, 97, 0, 512, 300, 257, 4096, 1023 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "block " << c.block << ", budget " << c.budget << ", host blocks up to " << c.hostMax);
        LoudnessBuffers buffers;
        buffers.configure (2, 2, c.block, c.budget, c.hostMax);
        RecordingAnalysis analysis;
        LoudnessBuffers::StepSettings settings;
        settings.analysis = &analysis;
        const auto delay = buffers.getReportedLatency (true);

        // Storage is allocated before the counter starts and reused through views of its channel
        // pointers, so the loop has no reason to allocate.
        juce::AudioBuffer<float> storage (2, c.hostMax), sidechainStorage (2, c.hostMax);
        sidechainStorage.clear();
        int64_t index = 0, mismatches = 0, firstMismatch = -1;

        // From here the heap allocation count must stay 0 for the whole run, the buffers' queues
        // included.
        const ScopedAllocationCounter counter;
        for (int call = 0; index < 400000; ++call)
        {
            const auto n = std::min (hostBlocks[call % 9], c.hostMax);
            // A view over the first n samples of each preallocated channel.
            juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), 2, n);
            juce::AudioBuffer<float> sidechain (sidechainStorage.getArrayOfWritePointers(), 2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < n; ++s)
                    buffer.setSample (ch, s, signalAt (index + s, ch));

            settings.position = index;
            // The sidechain is on for three calls of every seven, so both paths run under the
            // allocation check.
            settings.sidechainOn = call % 7 < 3;
            buffers.process<float> (2, 2, buffer, sidechain, buffer, settings);

            for (int ch = 0; ch < 2; ++ch)
            {
                for (int s = 0; s < n; ++s)
                {
                    const auto source = index + s - delay;
                    // Output sample index + s must equal the input from `delay` samples earlier,
                    // or 0 before the stream began; only the first mismatch's index is kept.
                    if (buffer.getSample (ch, s) != (source < 0 ? 0.0f : signalAt (source, ch)) && mismatches++ == 0)
                        firstMismatch = index + s;
                }
            }
            index += n;
        }

        EXPECT_EQ (counter.getCount(), 0);
        EXPECT_EQ (mismatches, 0) << "first at output sample " << firstMismatch;
        // Analysis must keep pace: over 400000 samples, at least the whole blocks minus those
        // still in the delay, with a margin of two.
        EXPECT_GT (analysis.outputBlocks, 400000 / c.block - 2 - delay / c.block);
    }
}

namespace
{
    struct BlockRecorder : LoudnessBuffers::Analysis
    {
        void positionJumped() override {}
        void targetBlock (int, const float*, int) override {}
        void outputBlock (int, const float* source, const float* output, int count) override
        {
            sources.emplace_back (source, source + count);
            outputs.emplace_back (output, output + count);
        }
        void outputBlockDone (int) override {}

        std::vector<std::vector<float>> sources, outputs;
    };

    // Streams blocks of `hop` samples (one NaN among them) through one channel; checks the blocks
    // the analysis takes and the peak of each output block against values worked out here.
    template <typename SampleType>
    void expectBlocksAndPeaks (int hop, float outputGain, int nanAt)
    {
        LoudnessBuffers buffers;
        // Host block equal to hop and budget 0, so each call completes exactly one analysis block.
        buffers.configure (1, 1, hop, 0, hop);
        BlockRecorder recorder;
        PluginRunningExtremum peaks;
        peaks.configureMax (1, 1);
        LoudnessBuffers::StepSettings settings;
        settings.analysis = &recorder;
        settings.peakTracker = &peaks;
        settings.inputGain = 2.0f;
        settings.outputGain = outputGain;

        // The block's loudest sample comes 32 samples before the NaN: in the same lane of the same
        // running maximum for every vector loop's stride (up to two maxima of 16 lanes).
        const int loudestAt = nanAt - 32;
        // A NaN at nanAt, 1.5 at loudestAt, otherwise signalAt of index × 7 with the sign
        // following index parity; all are multiples of 1/1024, so doubling or halving stays exact.
        const auto inputAt = [&] (int64_t index)
        {
            return index == nanAt ? std::numeric_limits<float>::quiet_NaN()
                                  : index == loudestAt ? 1.5f : signalAt (index * 7, (int) index % 2);
        };

        juce::AudioBuffer<SampleType> buffer (1, hop);
        // Six calls of hop samples: the NaN at 250 or 266 only falls inside the streamed range for
        // hop 100 and 1440 (600 and 8640 samples); smaller hops run without it.
        for (int call = 0; call < 6; ++call)
        {
            for (int s = 0; s < hop; ++s)
                buffer.setSample (0, s, (SampleType) inputAt ((int64_t) call * hop + s));
            settings.position = (int64_t) call * hop;
            buffers.process<SampleType> (1, 1, buffer, buffer, buffer, settings);

            // The first call already produces a block, and each later call one more.
            ASSERT_EQ (recorder.outputs.size(), (size_t) call + 1) << "one block per call";
            float peak = 0.0f;
            for (int s = 0; s < hop; ++s)
            {
                SCOPED_TRACE (testing::Message() << "call " << call << ", sample " << s);
                const auto in = inputAt ((int64_t) call * hop + s);
                // The analysis gets this call's own input at the input gain of 2 in the same call;
                // only the host output is delayed.
                const auto source = recorder.sources.back()[(size_t) s];
                const auto output = recorder.outputs.back()[(size_t) s];

                if (std::isnan (in))
                {
                    EXPECT_TRUE (std::isnan (source) && std::isnan (output));
                    continue;
                }
                EXPECT_EQ (source, 2.0f * in);   // powers of two: exact in either precision
                EXPECT_EQ (output, 2.0f * outputGain * in);
                peak = std::max (peak, std::abs (2.0f * outputGain * in));
            }
            // The peak in dB must match the maximum worked out above, which skips the NaN instead
            // of letting it spoil the result.
            EXPECT_NEAR (peaks.getNewest (0), 20.0 * std::log10 ((double) peak), 1e-4) << "call " << call << ": a NaN is passed over";
        }
    }
} // namespace

TEST (LoudnessBuffers, AnalysisBlocksAndPeaksMatchTheOutputInBothPrecisions)
{
    // Block lengths below, at and past the vector loops' strides, with their tails.
    for (const int hop : { 3, 16, 100, 1440 })
    {
        // Output gains 1 and 0.5 keep every value exact, which lets samples be compared with ==.
        for (const float gain : { 1.0f, 0.5f })
        {
            // Half a stride apart: the NaN and the loudest sample before it in either running maximum.
            for (const int nanAt : { 250, 266 })
            {
                SCOPED_TRACE (testing::Message() << "hop " << hop << ", output gain " << gain << ", NaN at " << nanAt);
                expectBlocksAndPeaks<float> (hop, gain, nanAt);
                expectBlocksAndPeaks<double> (hop, gain, nanAt);
            }
        }
    }
}

namespace
{
    /** Everything a run of block steps gives: the host buffers after each call, the blocks the
        analysis took, each call's peak readouts, and whether any output block was kept in place. */
    template <typename SampleType>
    struct StepRun
    {
        std::vector<SampleType> output;
        BlockRecorder blocks;
        std::vector<float> peaks;
        bool keptInPlace = false;
    };

    /** Streams the same signal through two channels with settings that change from call to call:
        the output gain switches between 1 and 0.5, channel 1 goes inactive (passing its input
        unchanged whatever the gain) or muted, the host drops channel 1 for a while, and one call
        restarts the delay line. */
    template <typename SampleType>
    StepRun<SampleType> runSwitchingSteps (int32_t hop, int64_t budget, int hostMax, const std::vector<int>& hostBlocks,
                                           bool inPlace)
    {
        LoudnessBuffers buffers;
        // longestDelayInPlace of 0 stops output being kept in the input queue, giving the copying
        // run that serves as reference.
        if (! inPlace)
            buffers.longestDelayInPlace = 0;
        buffers.configure (2, 2, hop, budget, hostMax);

        StepRun<SampleType> run;
        PluginRunningExtremum peaks;
        peaks.configureMax (3, 2);
        PluginRelaxedAtomic<float> peakDb, holdDb;
        std::vector<LoudnessChannelArrangements::ChannelFlags> flags (2, { true, true });
        LoudnessBuffers::StepSettings settings;
        settings.analysis = &run.blocks;
        settings.peakTracker = &peaks;
        settings.channelFlags = &flags;
        settings.outputPeakDb = &peakDb;
        settings.outputHoldDb = &holdDb;

        int64_t index = 0;
        juce::AudioBuffer<SampleType> buffer (2, hostMax);
        for (int call = 0; call < 400; ++call)
        {
            const auto n = hostBlocks[(size_t) call % hostBlocks.size()];
            // Output gain 0.5 on two calls of every five, 1 otherwise.
            settings.outputGain = call % 5 < 2 ? 0.5f : 1.0f;
            // Channel 1 goes inactive when call % 7 is 3 and muted when call % 13 is 5, with the
            // fields ordered active then unmuted as in the flags test above.
            flags[1] = { call % 7 != 3, call % 13 != 5 };
            // The restart falls at the same call in both runs, so their outputs stay comparable
            // across it.
            if (call == 250)
                buffers.restart();

            // avoidReallocating lets the buffer shrink to n without new memory; the content is
            // rewritten just below.
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < n; ++s)
                    buffer.setSample (c, s, (SampleType) signalAt (index + s, c));

            settings.position = index;
            // Four calls of every seventeen give one output channel, dropping channel 1.
            const auto outs = call % 17 < 4 ? 1 : 2;
            buffers.process<SampleType> (2, outs, buffer, buffer, buffer, settings);

            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < n; ++s)
                    run.output.push_back (buffer.getSample (c, s));
            run.peaks.push_back (peakDb.load());
            run.peaks.push_back (holdDb.load());
            // A run counts as kept in place if either precision's input queue still stores
            // consumed samples after any call.
            for (int c = 0; c < 2; ++c)
                run.keptInPlace = run.keptInPlace || buffers.inputQueue->getNumKept (c) > 0
                                  || buffers.inputQueueDouble->getNumKept (c) > 0;
            index += n;
        }
        return run;
    }

    template <typename SampleType>
    void expectSameRunInPlaceAsCopied (int32_t hop, int64_t budget, int hostMax, const std::vector<int>& hostBlocks,
                                       bool delayFitsInPlace)
    {
        const auto copied = runSwitchingSteps<SampleType> (hop, budget, hostMax, hostBlocks, false);
        const auto inPlace = runSwitchingSteps<SampleType> (hop, budget, hostMax, hostBlocks, true);

        EXPECT_FALSE (copied.keptInPlace);
        // The copying run never keeps samples; the in-place run keeps them exactly when the delay
        // fits.
        EXPECT_EQ (inPlace.keptInPlace, delayFitsInPlace);
        ASSERT_EQ (inPlace.output.size(), copied.output.size());
        // Outputs, analysis blocks and meter readouts must be bit-identical between the two paths.
        for (size_t i = 0; i < copied.output.size(); ++i)
            ASSERT_EQ (inPlace.output[i], copied.output[i]) << "output value " << i;
        EXPECT_EQ (inPlace.blocks.sources, copied.blocks.sources);
        EXPECT_EQ (inPlace.blocks.outputs, copied.blocks.outputs);
        EXPECT_EQ (inPlace.peaks, copied.peaks);
    }
} // namespace

TEST (LoudnessBuffers, UnchangedOutputKeptInTheInputQueueGivesTheCopiedOutputExactly)
{
    // Host blocks of whole analysis blocks (the switches fall on block edges), odd ones that
    // split blocks, and a delay too long to keep in place.
    const struct { int32_t hop; int64_t budget; int hostMax; std::vector<int> hostBlocks; bool fits; } cases[] = {
        { 64, 0, 128, { 64, 128, 64, 0 }, true },
        { 64, 0, 256, { 1, 63, 200, 0, 129, 256 }, true },
        { 100, 250, 96, { 96, 5, 33, 70 }, true },
        { 64, 70000, 512, { 512, 17, 300 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "block " << c.hop << ", budget " << c.budget << ", host blocks up to " << c.hostMax);
        expectSameRunInPlaceAsCopied<float> (c.hop, c.budget, c.hostMax, c.hostBlocks, c.fits);
        expectSameRunInPlaceAsCopied<double> (c.hop, c.budget, c.hostMax, c.hostBlocks, c.fits);
    }
}
