/*
 * Exercises the Loudness engine: latency reporting and preparation events, the delay line across
 * host block sizes and rebuilds, parameter mirroring and reactions, listener bookkeeping, block
 * steps free of allocations and page faults, the spectrum history queues, snapshots and the theme.
 * The fixture records every listener callback as a named Event, and tests drain the record with
 * take or named to compare exact sequences. stream feeds the signalAt ramp through the float or
 * double path from position streamed, and expectDelayedBy checks channel 0 against that ramp
 * shifted by the latency. Tests call handlePendingRebuilds, acting as the message thread, to apply
 * what other threads asked for.
 */
#include "engine/Loudness.h"

#include "AllocationCounter.h"
#include "KorvoBareXServer.h"
#include "KorvoTestHome.h"
#include "dsp/PluginFft.h"
#include "gui/PluginTheme.h"
#include "KorvoSanitizerBuild.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <future>
#include <thread>

#include <sys/resource.h>

namespace
{
    // Peak readouts hold this value after a reset and before any block has been analysed.
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

    // One listener callback: its name and its arguments as doubles. Equality compares both, so
    // whole sequences can be compared with EXPECT_EQ, and operator<< below lets gtest print them
    // when they differ.
    struct Event
    {
        std::string name;
        std::vector<double> values;
        bool operator== (const Event& other) const { return name == other.name && values == other.values; }
    };

    std::ostream& operator<< (std::ostream& stream, const Event& event)
    {
        stream << event.name << "(";
        for (const auto v : event.values)
            stream << v << ",";
        return stream << ")";
    }

    // Logs each callback under a fixed name, turning bools into 0 or 1 and a layout into its
    // channel count (-1 for none), so expected events can be written as plain numbers. add, take
    // and named share the mutex, so a callback made on another thread is recorded whole.
    struct RecordingListener : LoudnessListener
    {
        void parametersResetting (bool all, bool blockSize, int source) override { add ("resetting", { (double) all, (double) blockSize, (double) source }); }
        void parametersReset (bool all, bool blockSize, int source) override { add ("reset", { (double) all, (double) blockSize, (double) source }); }
        void channelLayoutRequested (std::optional<juce::AudioChannelSet> layout) override { add ("layout", { layout ? (double) layout->size() : -1.0 }); }
        void latencyChanged (int samples) override { add ("latency", { (double) samples }); }
        void refreshRequested() override { add ("refresh", {}); }
        void fullRefreshRequested() override { add ("fullRefresh", {}); }
        void enginePrepared (int in, int out, double rate, bool forced) override { add ("prepared", { (double) in, (double) out, rate, (double) forced }); }
        void optimizationStateChanged (int oldState, int newState) override { add ("optimization", { (double) oldState, (double) newState }); }
        void playbackStateChanged (int oldState, int newState) override { add ("playback", { (double) oldState, (double) newState }); }

        void add (std::string name, std::vector<double> values)
        {
            const std::lock_guard lock (mutex);
            events.push_back ({ std::move (name), std::move (values) });
        }
        // Hands back everything recorded and empties the log, so the next check sees only what
        // happened after this call.
        std::vector<Event> take()
        {
            const std::lock_guard lock (mutex);
            return std::exchange (events, {});
        }
        // Drains the whole log, events of other names included, and keeps only those with the
        // given name; a later take will not see the others.
        std::vector<Event> named (const std::string& name)
        {
            std::vector<Event> result;
            for (auto& e : take())
                if (e.name == name)
                    result.push_back (e);
            return result;
        }

        std::mutex mutex;
        std::vector<Event> events;
    };

    // A ramp of 991 steps of 1/1024 that repeats: index 0 gives 1/1024, index 990 gives 991/1024,
    // and index 991 starts again; channel 1 is the ramp times -0.5. Every value is exact in float
    // and in double, so delayed output can be compared with ==. Because 991 divides none of the
    // power-of-two latencies used here, a delay that is off by one of them gives different
    // samples.
    float signalAt (int64_t index, int channel) { return (float) ((index % 991) + 1) / 1024.0f * (channel == 0 ? 1.0f : -0.5f); }

    class LoudnessEngine : public testing::Test
    {
    protected:
        // Units 0 with 2048 sets a fixed 2048-sample block, which the tests read back as the
        // latency when there is no budget. The writes use source 1, which later tests show sets
        // values without reactions, and the listener is added last, so none of this is recorded.
        void SetUp() override
        {
            engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, 1);
            engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 2048.0f, 1);
            engine.setEditorOpen (false);
            engine.addListener (&listener);
        }

        // Sets a float ('f') or int ('i') parameter to value, or toggles a bool ('b').
        void change (char kind, int index, double value, uint8_t source)
        {
            // A bool is toggled rather than set, so the change is always a real one; value goes
            // unused for bools.
            if (kind == 'f')
                engine.setFloat ((uint32_t) index, (float) value, source);
            else if (kind == 'i')
                engine.setInt ((uint32_t) index, (int32_t) value, source);
            else
                engine.setBool ((uint32_t) index, ! engine.getBool ((uint32_t) index), source);
        }

        // Units 0 puts the budget in samples; with source 1 nothing is reconfigured until the next
        // preparation.
        void setBudget (float samples)
        {
            engine.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 0, 1);
            engine.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET, samples, 1);
        }

        // Streams host blocks (sizes cycled) through the engine; returns output channel 0.
        template <typename SampleType>
        std::vector<SampleType> stream (const std::vector<int>& blockSizes, int total, int channels = 2)
        {
            std::vector<SampleType> out;
            // Runs until at least total samples have come out, so the last block can overshoot.
            // The same buffer serves as input, sidechain and output, and positions continue from
            // streamed, so a test resumes or restarts the stream by setting that field.
            for (size_t i = 0; (int) out.size() < total; ++i)
            {
                const auto n = blockSizes[i % blockSizes.size()];
                juce::AudioBuffer<SampleType> buffer (channels, n);
                for (int c = 0; c < channels; ++c)
                    for (int s = 0; s < n; ++s)
                        buffer.setSample (c, s, (SampleType) signalAt (streamed + s, c));

                if constexpr (std::is_same_v<SampleType, float>)
                    engine.processBlock (channels, channels, buffer, buffer, buffer, streamed);
                else
                    engine.processBlockDouble (channels, channels, buffer, buffer, buffer, streamed);

                for (int s = 0; s < n; ++s)
                    out.push_back (buffer.getSample (0, s));
                streamed += n;
            }
            return out;
        }

        // firstIndex is the stream position of out[0]; positions before 0 come before the stream
        // started and must be silence. ASSERT stops at the first wrong sample, so a wrong shift
        // reports only once.
        template <typename SampleType>
        static void expectDelayedBy (const std::vector<SampleType>& out, int delay, int64_t firstIndex = 0)
        {
            for (size_t i = 0; i < out.size(); ++i)
            {
                const auto index = firstIndex + (int64_t) i - delay;
                const auto expected = index < 0 ? SampleType (0) : (SampleType) signalAt (index, 0);
                ASSERT_EQ (out[i], expected) << "sample " << i;
            }
        }

        KorvoTestHome home;   // the engine opens and saves the global settings
        Loudness engine;
        RecordingListener listener;
        int64_t streamed = 0;
    };
} // namespace

// The reported latency is the 2048-sample block plus the budget rounded up to whole blocks. Budget
// 0 gives 2048; 1 or 100 give 2048 + 2048 = 4096; 2049 needs two blocks, giving 2048 + 4096 =
// 6144. Without delay compensation the engine reports 0.
TEST_F (LoudnessEngine, LatencyFollowsTheBudgetAndDelayCompensation)
{
    const struct { float budget; bool compensation; int reported; } cases[] = {
        { 0.0f, true, 2048 }, { 1.0f, true, 4096 }, { 100.0f, true, 4096 }, { 2049.0f, true, 6144 }, { 2049.0f, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "budget " << c.budget << ", compensation " << c.compensation);
        setBudget (c.budget);
        engine.setBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, c.compensation, 1);
        // Drops what earlier cases left, so only this preparation's events are compared.
        listener.take();
        engine.prepare (2, 2, true, 48000.0);

        // The latency comes before prepared, and the last value of prepared is the forced flag
        // passed to prepare.
        EXPECT_EQ (listener.take(), (std::vector<Event> { { "latency", { (double) c.reported } },
                                                          { "prepared", { 2, 2, 48000, 1 } } }));
        EXPECT_EQ (engine.getReportedLatency(), c.reported);
    }
}

TEST_F (LoudnessEngine, SecondPreparationWithoutChangeOnlyReportsPrepared)
{
    // A first prepareToPlay announces the latency and then prepared with forced 0; an identical
    // second call changes nothing and reports only prepared.
    engine.prepareToPlay (512, 2, 2, 48000.0);
    EXPECT_EQ (listener.take(), (std::vector<Event> { { "latency", { 2048 } }, { "prepared", { 2, 2, 48000, 0 } } }));
    engine.prepareToPlay (512, 2, 2, 48000.0);
    EXPECT_EQ (listener.take(), (std::vector<Event> { { "prepared", { 2, 2, 48000, 0 } } }));
}

// The transform measured after preparation is kept in the settings folder for the next run.
TEST_F (LoudnessEngine, MeasuredTransformPlansAreSavedInTheSettingsFolder)
{
    // The plan rigor is read and set through static calls, so it is put back right after the one
    // preparation that needs it. The wait lets plans still being measured finish before the saved
    // file is read.
    const auto rigor = PluginFft::getPlanRigor();
    PluginFft::setPlanRigor (PluginFft::PLAN_MEASURE);
    engine.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 0, 1);   // the smallest size: quick to measure
    engine.prepareToPlay (512, 2, 2, 48000.0);
    PluginFft::setPlanRigor (rigor);
    PluginFft::waitForPlansBeingMeasured();

    const auto saved = PluginGlobals::getSettingsFolder().getChildFile ("fft-plans.txt");
    EXPECT_TRUE (saved.loadFileAsString().startsWith ("(fftw-3")) << saved.getFullPathName();
}

// Both the float path and the double path first fill the delay line with signal, so stale samples
// would show if a preparation kept them.
TEST_F (LoudnessEngine, HostPreparationStartsTheDelayLineFromSilence)
{
    // A host that prepares again starts a new stream: nothing of the old one may be heard,
    // even when nothing was rebuilt.
    for (const float budget : { 0.0f, 300.0f })
    {
        SCOPED_TRACE (testing::Message() << "budget " << budget);
        setBudget (budget);
        engine.prepareToPlay (512, 2, 2, 48000.0);
        stream<float> ({ 512 }, 5000);
        stream<double> ({ 512 }, 5000);
        listener.take();

        engine.prepareToPlay (512, 2, 2, 48000.0);
        // An unchanged preparation sends no latency event, yet the output after it must still
        // start with a delay's worth of zeros.
        ASSERT_TRUE (listener.named ("latency").empty()) << "the same preparation rebuilds nothing";

        const auto delay = engine.getReportedLatency();
        // streamed goes back to 0 because the new host stream starts at position 0, and
        // expectDelayedBy counts from there.
        streamed = 0;
        expectDelayedBy (stream<float> ({ 512 }, 2 * delay + 512), delay);
        streamed = 0;
        // The engine is prepared again before the double path, which must start from silence in
        // the same way.
        engine.prepareToPlay (512, 2, 2, 48000.0);
        expectDelayedBy (stream<double> ({ 512 }, 2 * delay + 512), delay);
    }
}

// A rate of 0 is stored as 1, so a second preparation at 0 finds no change and sends no latency
// event; a NaN rate is likewise no change.
TEST_F (LoudnessEngine, SampleRateBelowOneIsKeptAsOneAndIsNoChangeTheSecondTime)
{
    engine.prepare (2, 2, false, 0.0);
    EXPECT_EQ (engine.getSampleRate(), 1.0f);
    listener.take();
    engine.prepare (2, 2, false, 0.0);
    EXPECT_TRUE (listener.named ("latency").empty());
    engine.prepare (2, 2, false, std::nan (""));
    EXPECT_TRUE (listener.named ("latency").empty());
}

// Every host block size from 1 to 4096 runs against the 2048-sample engine block, first without
// analysis and then with it. The latency stays 2048, and the second stream continues from first =
// streamed, so the check covers the switch itself.
TEST_F (LoudnessEngine, OutputIsDelayedByTheReportedLatencyWithEditorOpenOrClosed)
{
    for (const bool editorOpen : { false, true })
    {
        for (const int hostBlock : { 1, 64, 512, 4096 })
        {
            SCOPED_TRACE (testing::Message() << "editor " << editorOpen << ", host block " << hostBlock);
            engine.setEditorOpen (editorOpen);
            engine.setLiveMonitoring (false);
            engine.prepareToPlay (hostBlock, 2, 2, 48000.0);
            engine.prepare (2, 2, true, 48000.0);   // fresh queues
            streamed = 0;
            // Without live monitoring nothing is analysed, whether the editor is open or not.
            EXPECT_EQ (engine.shouldAnalyse(), false);

            const auto delay = engine.getReportedLatency();
            ASSERT_EQ (delay, 2048);
            expectDelayedBy (stream<float> ({ hostBlock }, 3 * delay + 1000), delay);

            // Analysis runs only when live monitoring is on and the editor is open; switching it
            // on mid-stream must not disturb the delayed audio.
            engine.setLiveMonitoring (true);
            EXPECT_EQ (engine.shouldAnalyse(), editorOpen);
            const auto first = streamed;
            expectDelayedBy (stream<float> ({ hostBlock }, 3 * delay + 1000), delay, first);
        }
    }
}

// After the block size changes from 2048 to 1024, the delay restarts empty: the first 1024 output
// samples are zero, and then the signal resumes from the position where this part of the stream
// began, with nothing of the old delay line played.
TEST_F (LoudnessEngine, ABlockSizeChangeRestartsTheDelayAtTheNewLatency)
{
    engine.prepareToPlay (512, 2, 2, 48000.0);
    stream<double> ({ 512 }, 8192);
    listener.take();

    engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 1024.0f, 0);   // message thread: reconfigures now
    EXPECT_EQ (listener.named ("latency"), (std::vector<Event> { { "latency", { 1024 } } }));

    const auto first = streamed;
    const auto out = stream<double> ({ 512 }, 8192);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto expected = i < 1024 ? 0.0 : (double) signalAt (first + (int64_t) i - 1024, 0);
        ASSERT_EQ (out[i], expected) << "sample " << i;
    }
}

// An audio thread processes constant 0.25 input while this thread alternates the block size
// between 512 and 1024 and the FFT window size index over 0..2, forty times. Any delayed sample is
// 0.25 and any sample not yet filled is 0, so any other value aborts the run.
TEST_F (LoudnessEngine, AudioKeepsFlowingWhileTheMessageThreadRebuilds)
{
    engine.setEditorOpen (true);
    engine.prepareToPlay (256, 2, 2, 48000.0);
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        for (int64_t position = 0; running.load(); position += 256)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 256);
            engine.processBlock (2, 2, buffer, buffer, buffer, position);
            // Whatever the engine is doing, a block is silence or the input, never anything else.
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < 256; ++s)
                    if (const auto v = buffer.getSample (c, s); v != 0.0f && v != 0.25f)
                        std::abort();
            ++blocks;
        }
    });

    // Each iteration releases due spectra under the history lock, as the render side consumes
    // frames between rebuilds.
    for (int i = 0; i < 40; ++i)
    {
        engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, i % 2 == 0 ? 512.0f : 1024.0f, 0);
        engine.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, i % 3, 0);
        const std::lock_guard lock (engine.getHistoryMutex());
        engine.getHistory().releaseDueSpectra (engine);
    }

    // At least 200 audio blocks must have run before the thread is told to stop.
    while (blocks.load() < 200)
        std::this_thread::yield();
    running = false;
    audio.join();

    // A new stream from the host: the delay line starts empty and delays by what is reported.
    streamed = 0;
    // The last iteration, i = 39, left 1024 as the block size, and that is now the latency.
    engine.prepareToPlay (256, 2, 2, 48000.0);
    EXPECT_EQ (engine.getReportedLatency(), 1024);
    expectDelayedBy (stream<float> ({ 256 }, 4096), 1024);
}

// setFloat with source 0 on another thread only queues the rebuild: no events are sent, the
// pending flag is set, and the latency stays 2048.
TEST_F (LoudnessEngine, RebuildsAskedForOffTheMessageThreadRunOnIt)
{
    engine.prepareToPlay (512, 2, 2, 48000.0);
    listener.take();

    std::thread other ([this] { engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 512.0f, 0); });
    other.join();

    EXPECT_TRUE (listener.take().empty()) << "nothing rebuilt on the other thread";
    EXPECT_TRUE (engine.hasPendingRebuilds());
    EXPECT_EQ (engine.getReportedLatency(), 2048);

    // Until the rebuild the step keeps the block length the queues were built for.
    expectDelayedBy (stream<float> ({ 300 }, 3 * 2048), 2048);
    // The double path also keeps running on the old queues until the rebuild.
    stream<double> ({ 300 }, 3 * 2048);

    // Applying the queued rebuild here announces the 512-sample latency and clears the pending
    // flag.
    engine.handlePendingRebuilds();
    EXPECT_EQ (listener.named ("latency"), (std::vector<Event> { { "latency", { 512 } } }));
    EXPECT_FALSE (engine.hasPendingRebuilds());
}

TEST_F (LoudnessEngine, ExtraOutputChannelsAreCleared)
{
    engine.prepareToPlay (256, 1, 3, 48000.0);
    juce::AudioBuffer<float> input (1, 256), output (3, 256);
    input.clear();

    for (int call = 0; call < 3; ++call)
    {
        for (int c = 0; c < 3; ++c)
            juce::FloatVectorOperations::fill (output.getWritePointer (c), 0.5f, 256);
        engine.processBlock (1, 3, input, input, output, -1);
        EXPECT_EQ (output.getMagnitude (1, 0, 256), 0.0f);
        EXPECT_EQ (output.getMagnitude (2, 0, 256), 0.0f);
    }
}

// Each older parameter written with source 0 is copied into its newer counterpart, converted where
// the last column differs: a ratio becomes a percentage (0.25 becomes 25), and some int codes map
// to other codes, such as history units 2 to 3 or timing mode 7 to 4. Switching the apply-gain
// bool off sets true gain mode V2 to 2. Writes with source 1 leave the counterpart alone.
TEST_F (LoudnessEngine, MirroredParametersFollowOnlyOrdinaryChanges)
{
    const struct { char kind; int from; double value; int to; double mirrored; } cases[] = {
        { 'f', PLUGIN_PARAM_FLOAT_INPUT_GAIN, 3.5, PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2, 3.5 },
        { 'f', PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO, 0.25, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, 25.0 },
        { 'f', PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_RATIO, 0.5, PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT, 50.0 },
        { 'f', PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_RATIO, 0.75, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT, 75.0 },
        { 'f', PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_RATIO, 0.125, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT, 12.5 },
        { 'f', PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, 7.0, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, 7.0 },
        { 'f', PLUGIN_PARAM_FLOAT_OUTPUT_GAIN, -2.0, PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, -2.0 },
        { 'f', PLUGIN_PARAM_FLOAT_TRUE_GAIN, 1.5, PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3, 1.5 },
        { 'f', PLUGIN_PARAM_FLOAT_TRUE_GAIN_V2, 2.5, PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3, 2.5 },
        { 'f', PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -14.0, PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V2, -14.0 },
        { 'i', PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 2, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 3 },
        { 'i', PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 1, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 1 },
        { 'i', PLUGIN_PARAM_INT_LOOKAHEAD_MODE, 2, PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, 2 },
        { 'i', PLUGIN_PARAM_INT_LOUDNESS_TYPE, 4, PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 4 },
        { 'i', PLUGIN_PARAM_INT_METER_TYPE, 1, PLUGIN_PARAM_INT_METER_TYPE_V2, 1 },
        { 'i', PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE, 1, PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2, 1 },
        { 'i', PLUGIN_PARAM_INT_TRUE_GAIN_MODE, 1, PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, 1 },
        { 'i', PLUGIN_PARAM_INT_SIDECHAIN_MODE, 1, PLUGIN_PARAM_INT_SIDECHAIN_MODE_V2, 1 },
        { 'i', PLUGIN_PARAM_INT_FFT_SCALE_TYPE, 2, PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2, 2 },
        { 'i', PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 1, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 2 },
        { 'i', PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V2, 2, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 3 },
        { 'i', PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE, 1, PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, 2 },
        { 'i', PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE, 3, PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, 4 },
        { 'i', PLUGIN_PARAM_INT_TIMING_MODE, 7, PLUGIN_PARAM_INT_TIMING_MODE_V3, 4 },
        { 'i', PLUGIN_PARAM_INT_TIMING_MODE_V2, 2, PLUGIN_PARAM_INT_TIMING_MODE_V3, 3 },
        { 'b', PLUGIN_PARAM_BOOL_APPLY_GAIN, 0, PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, 2 },
    };

    // Reads a float, or anything else as an int; a bool's counterpart is read through this int
    // path.
    auto read = [this] (char kind, int index) -> double
    {
        return kind == 'f' ? (double) engine.getFloat ((uint32_t) index) : (double) engine.getInt ((uint32_t) index);
    };

    for (const auto& c : cases)
    {
        for (const uint8_t source : { uint8_t (1), uint8_t (0) })
        {
            SCOPED_TRACE (testing::Message() << c.kind << " " << c.from << " = " << c.value << ", source " << (int) source);
            // Start from values that differ, set silently, so the change below is a real one.
            const auto targetKind = c.kind == 'b' ? 'i' : c.kind;
            // The source starts one away from the value (a bool starts at the opposite state), and
            // the target starts at -99, both set silently. The write below is then a real change,
            // and any mirrored write shows.
            if (c.kind == 'f')
                engine.setFloat ((uint32_t) c.from, (float) c.value + 1.0f, 1);
            else if (c.kind == 'i')
                engine.setInt ((uint32_t) c.from, (int32_t) c.value + 1, 1);
            else
                engine.setBool ((uint32_t) c.from, c.value == 0.0, 1);

            if (targetKind == 'f')
                engine.setFloat ((uint32_t) c.to, -99.0f, 1);
            else
                engine.setInt ((uint32_t) c.to, -99, 1);
            const auto before = read (targetKind, c.to);

            if (c.kind == 'f')
                engine.setFloat ((uint32_t) c.from, (float) c.value, source);
            else if (c.kind == 'i')
                engine.setInt ((uint32_t) c.from, (int32_t) c.value, source);
            else
                engine.setBool ((uint32_t) c.from, c.value != 0.0, source);

            // With source 1 the target must still read -99.
            EXPECT_EQ (read (targetKind, c.to), source == 0 ? c.mirrored : before);
        }
    }
}

TEST_F (LoudnessEngine, ParametersThatShapeTheBlocksReconfigure)
{
    // NONE means no prepared event; RECONFIGURE means a prepared event with forced 0; FORCED means
    // one with forced 1. Writes with source 1 never react.
    enum { NONE, RECONFIGURE, FORCED };
    const struct { char kind; int index; double value; int reaction; } cases[] = {
        { 'f', PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 1024, RECONFIGURE },
        { 'f', PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, 5, RECONFIGURE },
        { 'f', PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN, 8, RECONFIGURE },
        { 'f', PLUGIN_PARAM_FLOAT_ATTACK_BUDGET, 10, RECONFIGURE },
        { 'f', PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_BEATS_DEN, 8, RECONFIGURE },
        { 'f', PLUGIN_PARAM_FLOAT_HISTORY_LENGTH, 4096, NONE },
        { 'f', PLUGIN_PARAM_FLOAT_KAISER_BETA, 4, NONE },
        { 'i', PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1, RECONFIGURE },
        { 'i', PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 0, RECONFIGURE },
        { 'i', PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS, 0, RECONFIGURE },
        { 'i', PLUGIN_PARAM_INT_PHASE_MODE, 1, FORCED },
        { 'i', PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 3, RECONFIGURE },
        { 'i', PLUGIN_PARAM_INT_TIMING_MODE_V3, 3, RECONFIGURE },
        { 'i', PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 3, NONE },
        { 'b', PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, 0, FORCED },   // bools are toggled
        { 'b', PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION, 0, FORCED },
        { 'b', PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, 0, RECONFIGURE },
        { 'b', PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, 0, NONE },
    };

    for (const auto& c : cases)
    {
        for (const uint8_t source : { uint8_t (1), uint8_t (0) })
        {
            SCOPED_TRACE (testing::Message() << c.kind << " " << c.index << ", source " << (int) source);
            // The same starting point for every case.
            engine.resetParamsExcept (true, true, 1, nullptr);
            engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, 1);
            engine.prepareToPlay (512, 2, 2, 48000.0);
            // Drops the events of the preparation itself.
            listener.take();

            change (c.kind, c.index, c.value, source);

            const auto prepared = listener.named ("prepared");
            // The forced flag is the last value of the prepared event.
            const auto expected = source != 0 ? NONE : c.reaction;
            ASSERT_EQ (prepared.size(), expected == NONE ? 0u : 1u);
            if (expected != NONE)
            {
                EXPECT_EQ (prepared.front().values.back(), expected == FORCED ? 1.0 : 0.0);
            }
        }
    }
}

TEST_F (LoudnessEngine, ReadoutsShowOnlyTheirParameterRanges)
{
    // The engine ignores readouts in its first seconds (the initial restore is not a user change).
    std::this_thread::sleep_for (std::chrono::nanoseconds (LoudnessParams::CONTEXT_STARTUP_QUIET_NS + 100'000'000));

    // Each case steps one parameter and checks whether the engine then shows it as the readout
    // context. Most cases sit just inside or just outside an edge of the ranges that are shown,
    // and only writes with source 0 show.
    const struct { char kind; int index; bool shown; } cases[] = {
        { 'f', 28, false }, { 'f', 29, true }, { 'f', 37, true }, { 'f', 38, false }, { 'f', 84, false },
        { 'f', 85, true }, { 'f', 88, true }, { 'f', 89, false }, { 'f', 97, false }, { 'f', 98, true },
        { 'f', 99, true }, { 'f', 100, false }, { 'f', 106, false }, { 'f', 107, true }, { 'f', 110, true },
        { 'f', 111, false }, { 'f', 122, false }, { 'f', 123, true }, { 'f', 134, true }, { 'f', 151, false },
        { 'f', 152, true }, { 'f', 153, false }, { 'f', 154, true }, { 'f', 160, true }, { 'f', 161, false },
        { 'f', 162, false }, { 'f', 163, true }, { 'f', 190, true }, { 'f', 191, false },
        { 'i', 49, false }, { 'i', 50, true }, { 'i', 52, true }, { 'i', 53, false }, { 'i', 54, true },
        { 'i', 63, true }, { 'i', 64, false },
        { 'b', 67, false }, { 'b', 68, true }, { 'b', 81, true }, { 'b', 82, false },
    };

    for (const auto& c : cases)
    {
        for (const uint8_t source : { uint8_t (1), uint8_t (0) })
        {
            SCOPED_TRACE (testing::Message() << c.kind << " " << c.index << ", source " << (int) source);
            // Clears the readout, so a context left by the previous case cannot count.
            engine.showParamContext (LoudnessParams::CONTEXT_NONE, -1);
            const auto index = (uint32_t) c.index;

            if (c.kind == 'f')
            {
                const auto before = engine.getFloat (index);
                // Steps up, or down when the value is clamped at its top, so the write is a real
                // change.
                engine.setFloat (index, before + 1.0f, source);
                if (engine.getFloat (index) == before)
                    engine.setFloat (index, before - 1.0f, source);
                ASSERT_NE (engine.getFloat (index), before);
            }
            else if (c.kind == 'i')
            {
                const auto before = engine.getInt (index);
                engine.setInt (index, before + 1, source);
                if (engine.getInt (index) == before)
                    engine.setInt (index, before - 1, source);
                ASSERT_NE (engine.getInt (index), before);
            }
            else
            {
                engine.setBool (index, ! engine.getBool (index), source);
            }

            const auto kind = c.kind == 'f' ? LoudnessParams::CONTEXT_FLOAT : c.kind == 'i' ? LoudnessParams::CONTEXT_INT
                                                                                              : LoudnessParams::CONTEXT_BOOL;
            const auto shown = engine.getContextKind() == kind && engine.getContextIndex() == c.index;
            EXPECT_EQ (shown, c.shown && source == 0);
        }
    }
}

// Modes 4 to 7 set the low-latency switch and other modes clear it. The order alternates (3 off, 5
// on, 0 off, 4 on, 7 on, 8 off), so both directions are checked.
TEST_F (LoudnessEngine, TimingModeSetsLowLatencyForModesFourToSeven)
{
    for (const int mode : { 3, 5, 0, 4, 7, 8 })
    {
        SCOPED_TRACE (mode);
        engine.setInt (PLUGIN_PARAM_INT_TIMING_MODE, mode, 0);
        EXPECT_EQ (engine.getBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY), mode >= 4 && mode <= 7);
    }
}

// A listener added twice is held as two entries and called twice per notification, and a single
// removeListener removes both.
TEST_F (LoudnessEngine, ListenersHearEveryEntryAndOneRemovalDropsThemAll)
{
    RecordingListener twice;
    engine.addListener (&twice);
    engine.addListener (&twice);
    engine.notifyRefresh();
    EXPECT_EQ (twice.take().size(), 2u);
    EXPECT_EQ (listener.take().size(), 1u);

    engine.removeListener (&twice);
    engine.notifyFullRefresh();
    EXPECT_TRUE (twice.take().empty());
    EXPECT_EQ (listener.take(), (std::vector<Event> { { "fullRefresh", {} } }));
}

TEST_F (LoudnessEngine, PreferDarkAsksForAFullRefresh)
{
    listener.take();
    // Toggling the dark preference with source 0 asks for exactly one full refresh.
    engine.setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, ! engine.getBool (PLUGIN_PARAM_BOOL_PREFER_DARK), 0);
    EXPECT_EQ (listener.named ("fullRefresh").size(), 1u);
}

// Each event carries the old state and the new one; setting the current state again sends nothing,
// so the second setPlaybackState (2) stays silent.
TEST_F (LoudnessEngine, StateChangesReportTheReplacedValueOnce)
{
    engine.setPlaybackState (2);
    engine.setPlaybackState (2);
    engine.setPlaybackState (1);
    engine.setOptimizationState (2);
    EXPECT_EQ (listener.take(), (std::vector<Event> { { "playback", { 0, 2 } }, { "playback", { 2, 1 } },
                                                      { "optimization", { 0, 2 } } }));

    // Analysing ends in analysed, then idle with the timeline emptied.
    engine.resetOptimization();
    EXPECT_EQ (listener.take(), (std::vector<Event> { { "optimization", { 2, 3 } }, { "optimization", { 3, 0 } } }));
    engine.setOptimizationState (1);
    listener.take();
    // From state 1, resetOptimization leaves the state at 1.
    engine.resetOptimization();
    EXPECT_EQ (engine.getOptimizationState(), 1);
}

// A full reset clears every manual-range flag unless the exclusion keeps the auto-range bool; a
// partial reset leaves all the flags set.
TEST_F (LoudnessEngine, FullResetClearsTheManualRangeUnlessRangeAutoIsKept)
{
    const struct { bool all; bool keepRangeAuto; bool manualAfter; } cases[] = {
        { true, false, false }, { true, true, true }, { false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "all " << c.all << ", keep rangeAuto " << c.keepRangeAuto);
        engine.manualRange.fill (true);
        PluginParams::ResetExclusion excluded;
        if (c.keepRangeAuto)
            excluded = [] (int32_t kind, int32_t index) { return kind == PluginParams::PARAM_KIND_BOOL && index == PLUGIN_PARAM_BOOL_RANGE_AUTO; };
        engine.resetParameters (c.all, false, 0, excluded);
        for (const auto& flag : engine.manualRange)
            EXPECT_EQ (flag, c.manualAfter);
    }
}

// The library's entry for two channels mutes the second channel, which shows as false in the
// second field of its flags; the first channel keeps the defaults.
TEST_F (LoudnessEngine, ChannelDefaultsComeFromTheLibrary)
{
    engine.library.channelArrangementDefaults = juce::JSON::parse (R"({"counts": [{"channelCount": 2, "arrangement": {"channels": [{}, {"mute": true}]}}]})");
    engine.requestChannelLayout (juce::AudioChannelSet::stereo());
    EXPECT_EQ (engine.getChannelFlags(), (std::vector<LoudnessChannelArrangements::ChannelFlags> { { true, true }, { true, false } }));
}

// parametersResetting is called before any value changes (the output gain is still -6), and
// parametersReset is called after it (the gain is back to 0); the excluded input gain keeps its 6.
TEST_F (LoudnessEngine, ResetIsAnnouncedAroundTheValuesAndHonoursTheFilter)
{
    engine.setFloat (PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2, 6.0f, 1);
    engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, -6.0f, 1);

    struct OrderCheck : LoudnessListener
    {
        explicit OrderCheck (Loudness& e) : engine (e) {}
        void parametersResetting (bool, bool, int) override { gainBefore = engine.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2); }
        void parametersReset (bool, bool, int) override { gainAfter = engine.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2); }
        Loudness& engine;
        float gainBefore = 1, gainAfter = 1;
    } order (engine);
    engine.addListener (&order);
    listener.take();

    engine.resetParameters (true, false, 0, [] (int32_t kind, int32_t index)
                            { return kind == PluginParams::PARAM_KIND_FLOAT && index == PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2; });

    EXPECT_EQ (listener.named ("resetting").size() + 0, 1u);
    EXPECT_EQ (order.gainBefore, -6.0f);
    EXPECT_EQ (order.gainAfter, 0.0f);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2), 6.0f) << "excluded";

    // Both events carry the all, blockSize and source arguments passed to the reset, here 0, 1 and
    // 1.
    engine.resetParams (false, true, 1);
    EXPECT_EQ (listener.take(), (std::vector<Event> { { "resetting", { 0, 1, 1 } }, { "reset", { 0, 1, 1 } } }));
    engine.removeListener (&order);
}

// Distribution parameters are stored per channel and per loudness type (here type 2) in two forms:
// min/max, and centre/span, where span = max - min. -30..-10 gives centre -20 and span 20; range 8
// around loudness -16 gives -16 ± 4 = -20..-12.
TEST_F (LoudnessEngine, DistributionParametersWriteBothRangeForms)
{
    engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 2, 1);
    engine.prepareToPlay (512, 2, 2, 48000.0);
    // The arrays hold one entry per prepared channel.
    ASSERT_EQ (engine.minMaxRanges.size(), 2u);

    engine.setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, -30.0f, 0);
    engine.setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, -10.0f, 0);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (engine.minMaxRanges[(size_t) c][2], (LoudnessRangePair { -30.0f, -10.0f }));
        EXPECT_EQ (engine.centreSpanRanges[(size_t) c][2], (LoudnessRangePair { -20.0f, 20.0f }));
    }

    engine.setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, 8.0f, 0);
    engine.setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, -16.0f, 0);
    EXPECT_EQ (engine.minMaxRanges[1][2], (LoudnessRangePair { -20.0f, -12.0f }));
    EXPECT_EQ (engine.centreSpanRanges[1][2], (LoudnessRangePair { -16.0f, 8.0f }));
    EXPECT_EQ (engine.minMaxRanges[1][0], (LoudnessRangePair { 0.0f, 0.0f })) << "other types untouched";

    // Growing to three channels keeps the values of the channels that already existed.
    engine.prepareToPlay (512, 3, 3, 48000.0);
    ASSERT_EQ (engine.minMaxRanges.size(), 3u);
    EXPECT_EQ (engine.minMaxRanges[1][2], (LoudnessRangePair { -20.0f, -12.0f })) << "kept across a resize";
}

TEST_F (LoudnessEngine, LayoutRequestAppliesTheArrangementAndIsAnnounced)
{
    engine.prepareToPlay (512, 2, 2, 48000.0);
    // This override mutes the second channel; it takes effect when the layout is requested.
    engine.setOverrideFromVar (juce::JSON::parse (R"({"channels": [{}, {"mute": true}]})"));
    listener.take();

    engine.requestChannelLayout (juce::AudioChannelSet::stereo());
    EXPECT_EQ (listener.take(), (std::vector<Event> { { "layout", { 2 } } }));
    EXPECT_EQ (engine.getChannelTypes(), (std::vector<int32_t> { 1, 2 }));

    // The muted channel is silent in the output.
    juce::AudioBuffer<float> buffer (2, 4096);
    // Three 4096-sample blocks pass the 2048-sample delay, so the first channel's last sample
    // carries the input, while the muted channel stays silent throughout.
    for (int i = 0; i < 3; ++i)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 4096);
        engine.processBlock (2, 2, buffer, buffer, buffer, -1);
    }
    EXPECT_EQ (buffer.getSample (0, 4095), 0.5f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 4096), 0.0f);

    // Requesting no layout is announced with -1 and clears the current layout.
    engine.requestChannelLayout (std::nullopt);
    EXPECT_EQ (listener.take(), (std::vector<Event> { { "layout", { -1 } } }));
    EXPECT_FALSE (engine.getCurrentLayout().has_value());
}

// Runs without any preparation or processed block.
TEST_F (LoudnessEngine, ResetMeasurementsClearsTheMetersWithoutAudio)
{
    engine.setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, -3.0f, 1);
    engine.resetMeasurements();
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION), 0.0f);
    EXPECT_EQ (engine.getOutputPeakDb(), minusInfinity);
    EXPECT_EQ (engine.getOutputHoldDb(), minusInfinity);
    EXPECT_EQ (engine.getGainReductionDb(), 0.0f);
}

// The engine is in state 2 when destroyed, and its destruction announces the change to 3 to the
// only listener still registered. The short-lived listener left the engine when it went out of
// scope, so one entry remains.
TEST (LoudnessDestruction, NotifiesOnlyListenersStillRegistered)
{
    const KorvoTestHome home;
    RecordingListener survivor;
    auto engine = std::make_unique<Loudness>();
    engine->setOptimizationState (2);
    engine->addListener (&survivor);

    {
        RecordingListener shortLived;
        engine->addListener (&shortLived);
    }   // destroyed while registered: it leaves the engine

    EXPECT_EQ (engine->getNumListenerEntries(), 1);
    engine.reset();
    EXPECT_EQ (survivor.take(), (std::vector<Event> { { "optimization", { 2, 3 } } }));
}

TEST_F (LoudnessEngine, BlockStepAllocatesNothingAfterWarmUp)
{
    {
        // Proves the counter sees allocations made here: new of a vector of 100 ints makes two,
        // the vector and its storage. The volatile pointer keeps the compiler from dropping the
        // pair.
        const ScopedAllocationCounter counter;
        static std::vector<int>* volatile probe = nullptr;
        probe = new std::vector<int> (100);
        delete probe;
        ASSERT_EQ (counter.getCount(), 2) << "the counting operator new is in effect";
    }

    for (const bool editorOpen : { false, true })
    {
        SCOPED_TRACE (editorOpen ? "analysing" : "delay only");
        engine.setEditorOpen (editorOpen);
        setBudget (300.0f);
        // Each pass prepares anew with a 300-sample lookahead budget and warms both paths with 64
        // blocks before counting starts.
        engine.prepareToPlay (512, 2, 2, 48000.0);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::AudioBuffer<double> doubles (2, 512);
        buffer.clear();
        doubles.clear();

        for (int i = 0; i < 64; ++i)   // warm-up
        {
            engine.processBlock (2, 2, buffer, buffer, buffer, i * 512);
            engine.processBlockDouble (2, 2, doubles, doubles, doubles, i * 512);
        }

        // A sidechain bus of its own, switched on and off, and absent in some blocks.
        juce::AudioBuffer<float> sidechain (2, 512), noSidechain;
        juce::AudioBuffer<double> sidechainDoubles (1, 512);
        sidechain.clear();
        sidechainDoubles.clear();

        const ScopedAllocationCounter counter;
        for (int i = 64; i < 512; ++i)
        {
            // With source 1, the sidechain is switched on in two of every three blocks.
            engine.setBool (PLUGIN_PARAM_BOOL_SIDECHAIN, i % 3 != 0, 1);

            // Host blocks of varying size within the prepared maximum (and empty ones), and a position jump.
            const auto n = i % 50 == 0 ? 0 : 1 + (i * 97) % 512;
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
            juce::AudioBuffer<float> sideView (sidechain.getArrayOfWritePointers(), 2, n);
            engine.processBlock (2, 2, view, i % 4 == 0 ? noSidechain : sideView, view, i == 300 ? 1'000'000 : i * 512);
            engine.processBlockDouble (2, 2, doubles, sidechainDoubles, doubles, i * 512);
        }
        // None of the 448 counted iterations allocated anything.
        EXPECT_EQ (counter.getCount(), 0);
    }
}

// Counts the minor page faults this thread takes inside processBlock; each one is a page that the
// preparation left untouched.
TEST_F (LoudnessEngine, BlockStepTakesNoFirstTouchPageFaultsAfterPreparation)
{
   #if KORVO_SANITIZER_BUILD
    GTEST_SKIP() << "the sanitizer faults in shadow memory of its own on the block step";
   #endif

    // Streams host blocks of channels channels with the sidechain on, the level falling by fadeDb
    // from the first block to the last, releasing every queued frame after each block as the
    // render thread would; returns the page faults this thread took inside the steps.
    const auto streamCountingFaults = [] (Loudness& e, int channels, int blocks, float fadeDb = 0.0f)
    {
        // RUSAGE_THREAD counts only the calling thread's faults, so work on other threads does not
        // add to them.
        const auto faultsSoFar = []
        {
            rusage usage {};
            getrusage (RUSAGE_THREAD, &usage);
            return usage.ru_minflt;
        };

        juce::AudioBuffer<float> buffer (channels, 512), sidechain (channels, 512);
        long faults = 0;
        for (int i = 0; i < blocks; ++i)
        {
            // The gain falls from 0 dB toward -fadeDb over the blocks; with fadeDb at 0 it stays
            // at 1.
            const auto gain = juce::Decibels::decibelsToGain (-fadeDb * (float) i / (float) blocks);
            for (int c = 0; c < channels; ++c)
                for (int s = 0; s < 512; ++s)
                {
                    buffer.setSample (c, s, gain * signalAt (i * 512 + s, c));
                    sidechain.setSample (c, s, 0.25f * gain * signalAt (i * 512 + s + 77, c));
                }

            const auto before = faultsSoFar();
            e.processBlock (channels, channels, buffer, sidechain, buffer, i * 512);
            faults += faultsSoFar() - before;

            // Releasing every queued frame after each block keeps the queues from filling, as a
            // render thread consuming them would.
            const std::lock_guard lock (e.getHistoryMutex());
            e.getHistory().releaseDueSpectra (std::numeric_limits<double>::max());
        }
        return faults;
    };

    // Blocks of 1440 samples; histories over 10 s in minutes.
    const auto prepare = [] (Loudness& e, int fftSizeIndex, float historySeconds, int channels)
    {
        // A fixed block of 1440 samples. A history of 10 s or less is given in seconds with units
        // 1, and a longer one in minutes with units 2.
        e.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, 1);
        e.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 1440.0f, 1);
        e.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, fftSizeIndex, 1);
        if (historySeconds <= 10.0f)
        {
            e.setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 1, 1);
            e.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, historySeconds, 1);
        }
        else
        {
            e.setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 2, 1);
            e.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, historySeconds / 60.0f, 1);
        }
        e.setBool (PLUGIN_PARAM_BOOL_SIDECHAIN, true, 1);
        e.setEditorOpen (true);
        e.prepareToPlay (512, channels, channels, 48000.0);
    };

    // A small engine first brings every path of the step's code, and the stack it runs on, into
    // memory: what a host's audio thread has after its first blocks.
    {
        // This engine's faults are not checked; it only runs the step's code and stack first.
        Loudness small;
        prepare (small, 0, 0.2f, 2);
        streamCountingFaults (small, 2, 200);
    }

    // FFT 65536 (256 KiB frames) over a 5 s history: the pools' frames are all handed out for
    // the first time while the history fills.
    prepare (engine, 9, 5.0f, 2);
    // 6 × 48000 / 512 = 562 blocks, about 6 s, outlast the 5 s history.
    EXPECT_EQ (streamCountingFaults (engine, 2, 6 * 48000 / 512), 0);

    // Eight channels over two minutes (4000 blocks), the level falling 20 dB: no block is louder
    // than the ones before it, so the output-peak tracker keeps (nearly) every block of the
    // history and writes its ring, the one buffer of the step as long as the history, from end
    // to end. A ring the preparation left untouched costs a fault a page, some 50 here; a few
    // faults the system may cause on a loaded machine are tolerated.
    Loudness longHistory;
    prepare (longHistory, 0, 120.0f, 8);
    // 120 s at 48000 Hz in 1440-sample blocks gives 120 × 48000 / 1440 = 4000 history blocks.
    ASSERT_EQ (longHistory.getHistory().getHistoryBlocks(), 4000);
    // 123 × 48000 / 512 = 11531 host blocks, about 123 s, run past the whole two-minute history.
    EXPECT_LE (streamCountingFaults (longHistory, 8, 123 * 48000 / 512, 20.0f), 4);
}

// Only the host block grows, from 256 to 4096. The output vector is reserved beforehand so its own
// growth is not counted; eight 4096-sample blocks must then allocate nothing and keep the usual
// delay.
TEST_F (LoudnessEngine, ALargerHostBlockSizeIsPreparedForBeforeItArrives)
{
    engine.setEditorOpen (true);
    engine.prepareToPlay (256, 2, 2, 48000.0);
    stream<float> ({ 256 }, 4096);

    // Only the host block size grows: the queues must make room now, not on the audio thread.
    engine.prepareToPlay (4096, 2, 2, 48000.0);
    juce::AudioBuffer<float> buffer (2, 4096);
    std::vector<float> out;
    out.reserve (8 * 4096);

    const ScopedAllocationCounter counter;
    for (int64_t position = 0; position < 8 * 4096; position += buffer.getNumSamples())
    {
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 4096; ++s)
                buffer.setSample (c, s, signalAt (position + s, c));
        engine.processBlock (2, 2, buffer, buffer, buffer, position);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 4096);
    }
    EXPECT_EQ (counter.getCount(), 0);
    expectDelayedBy (out, engine.getReportedLatency());
}

//==============================================================================
namespace
{
    // Reads how many entries wait in one row's queue, holding the history lock as every reader of
    // the history does here.
    int pending (Loudness& engine, MeasurementType row)
    {
        const std::lock_guard lock (engine.getHistoryMutex());
        return engine.getHistory().getQueue (row)->getPendingCount();
    }

    // The rows in the order source, target, output.
    std::array<int, 3> pendingRows (Loudness& engine)
    {
        return { pending (engine, MEASUREMENT_SOURCE), pending (engine, MEASUREMENT_TARGET), pending (engine, MEASUREMENT_OUTPUT) };
    }

    // Releases every queued frame; the block spectra then summed in channel 0 of the Target row.
    float releasedTotal (Loudness& engine)
    {
        const std::lock_guard lock (engine.getHistoryMutex());
        engine.getHistory().releaseDueSpectra (std::numeric_limits<double>::max());
        // A total above 0 shows that the history holds frames; 0 shows that it was reset.
        return engine.getHistory().getFrameTotal (0, SpectrumRow::TARGET);
    }

    // One host block of a constant level on every channel, with the one buffer serving as input,
    // sidechain and output.
    void process (Loudness& engine, int samples, int64_t position, float level = 0.0f, int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, samples);
        engine.processBlock (channels, channels, buffer, buffer, buffer, position);
    }
} // namespace

// With the 2048-sample engine block, 512-sample host blocks complete a frame on every fourth call,
// 4096-sample blocks complete two per call, and empty blocks complete none. Each frame queues one
// entry per channel on all three rows.
TEST_F (LoudnessEngine, FramesFollowTheBlockSizeOnEveryRow)
{
    const struct { int hostBlock; std::vector<int> framesPerChannel; } cases[] = {
        { 512, { 0, 0, 0, 1, 0, 0, 0, 1 } },
        { 4096, { 2, 2 } },
        { 0, { 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "host block " << c.hostBlock);
        engine.setEditorOpen (true);
        // The empty-block case is prepared for 1 sample and then sends blocks of 0.
        engine.prepareToPlay (std::max (c.hostBlock, 1), 2, 2, 48000.0);
        // The forced preparation gives each case fresh queues.
        engine.prepare (2, 2, true, 48000.0);

        int64_t position = 0;
        for (const auto frames : c.framesPerChannel)
        {
            const auto before = pendingRows (engine);
            process (engine, c.hostBlock, position);
            position += c.hostBlock;
            const auto after = pendingRows (engine);
            for (size_t row = 0; row < 3; ++row)
                EXPECT_EQ (after[row] - before[row], 2 * frames) << "row " << row;
        }
    }
}

// One 4096-sample call makes two 2048-sample frames per channel, so four entries are pending.
// Releasing up to the first stamp frees the first frame of each channel, and the second frame is
// stamped 2048 later.
TEST_F (LoudnessEngine, FramesOfOneHostBlockAreStampedABlockApart)
{
    engine.setEditorOpen (true);
    engine.prepareToPlay (4096, 2, 2, 48000.0);
    process (engine, 4096, 0);

    const std::lock_guard lock (engine.getHistoryMutex());
    auto& history = engine.getHistory();
    auto* target = history.getQueue (MEASUREMENT_TARGET);
    ASSERT_EQ (target->getPendingCount(), 4);

    const auto first = target->front().time;
    history.releaseDueSpectra (first);
    EXPECT_EQ (target->getPendingCount(), 2);
    EXPECT_EQ (target->front().time, first + 2048.0);
    history.releaseDueSpectra (first + 2048.0);
    EXPECT_EQ (target->getPendingCount(), 0);
}

// Continuous calls keep all 8 entries. The jump to 1,000,000 drops them once at the start of the
// call, and the call's own 2 frames per channel remain, giving 4 on each row.
TEST_F (LoudnessEngine, APositionJumpResetsTheQueueClocksOncePerCall)
{
    engine.setEditorOpen (true);
    engine.prepareToPlay (4096, 2, 2, 48000.0);

    process (engine, 4096, 0);
    process (engine, 4096, 4096);
    EXPECT_EQ (pending (engine, MEASUREMENT_TARGET), 8) << "continuous: nothing discarded";

    // The jump discards the queued frames once; both blocks of this call stay queued.
    process (engine, 4096, 1'000'000);
    EXPECT_EQ (pending (engine, MEASUREMENT_TARGET), 4);
    EXPECT_EQ (pending (engine, MEASUREMENT_SOURCE), 4);
}

TEST_F (LoudnessEngine, PeakReadoutsFollowTheDelayedOutputWhileAnalysing)
{
    // Scaled output blocks, and unchanged ones (0 dB), whose peaks the analysis takes as it
    // copies them into its windows.
    for (const float gainDb : { -6.0f, 0.0f })
    {
        SCOPED_TRACE (testing::Message() << "output gain " << gainDb << " dB");
        engine.setEditorOpen (true);
        engine.setLiveMonitoring (true);
        engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, gainDb, 0);
        engine.prepareToPlay (2048, 2, 2, 48000.0);
        engine.resetMeasurements();

        // Peaks are in dB of the output blocks as they are made (0.5 and 0.25 times the gain),
        // one engine block before they are heard.
        const auto db = [gainDb] (double amplitude) { return 20.0 * std::log10 (amplitude) + gainDb; };
        process (engine, 2048, 0, 0.5f);
        // At -6 dB: 20 log10 0.5 - 6 ≈ -12.02; the 0.25 block then gives about -18.04.
        EXPECT_NEAR (engine.getOutputPeakDb(), db (0.5), 1e-4);
        process (engine, 2048, 2048, 0.25f);

        EXPECT_NEAR (engine.getOutputPeakDb(), db (0.25), 1e-4);
        // The hold keeps the louder first block, while the peak follows the latest one.
        EXPECT_NEAR (engine.getOutputHoldDb(), db (0.5), 1e-4);

        // Without analysis the readouts keep their values.
        engine.setEditorOpen (false);
        engine.setLiveMonitoring (false);
        // A full-scale block without analysis leaves the readout at the 0.25 value.
        process (engine, 2048, 4096, 1.0f);
        EXPECT_NEAR (engine.getOutputPeakDb(), db (0.25), 1e-4);

        engine.resetMeasurements();
        EXPECT_EQ (engine.getOutputPeakDb(), minusInfinity);
    }
}

// Changing the FFT window size from another thread changes the reported FFT size at once but
// leaves the queued frames in place until handlePendingRebuilds, which drops them and sizes the
// target pool to the new FFT size.
TEST_F (LoudnessEngine, HistoryRebuildsAskedForOffTheMessageThreadWaitForIt)
{
    engine.prepareToPlay (512, 2, 2, 48000.0);
    const auto fftSizeBefore = engine.getFftSize();
    engine.setEditorOpen (true);
    // One 2048-sample block completes one frame per channel, so 2 are pending.
    process (engine, 2048, 0);
    ASSERT_EQ (pending (engine, MEASUREMENT_TARGET), 2);

    std::thread other ([this] { engine.setInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 0, 0); });
    other.join();
    EXPECT_NE (engine.getFftSize(), fftSizeBefore);
    EXPECT_EQ (pending (engine, MEASUREMENT_TARGET), 2) << "not rebuilt on the other thread";

    engine.handlePendingRebuilds();
    EXPECT_EQ (pending (engine, MEASUREMENT_TARGET), 0);
    const std::lock_guard lock (engine.getHistoryMutex());
    EXPECT_EQ (engine.getHistory().getPool (MEASUREMENT_TARGET)->getSize(), engine.getFftSize());
}

// This thread holds the history lock, as a rebuild would, while another thread switches the peak
// display on; the switch must return within 10 s. If it does not, the test returns at once, the
// guard releases the lock, and the other thread can finish.
TEST_F (LoudnessEngine, SpectrumPeakSwitchOffTheMessageThreadNeverWaitsForTheHistory)
{
    engine.setEditorOpen (true);
    engine.setBool (PLUGIN_PARAM_BOOL_SHOW_SPECTRUM_PEAK, false, 0);
    engine.prepareToPlay (2048, 2, 2, 48000.0);

    // A rebuild on the message thread holds the history lock; a host switching the peak
    // display on the audio thread must not wait for it.
    std::future<void> switched;
    {
        const std::lock_guard rebuilding (engine.getHistoryMutex());
        switched = std::async (std::launch::async, [this] { engine.setBool (PLUGIN_PARAM_BOOL_SHOW_SPECTRUM_PEAK, true, 0); });
        const auto returned = switched.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
        EXPECT_TRUE (returned) << "the switch waited for the history lock";
        if (! returned)
            return;   // the lock is released on the way out; the thread then finishes
    }

    // The message thread applies it: a released spectrum raises the peak hold.
    engine.handlePendingRebuilds();
    process (engine, 2048, 0, 0.5f);
    const std::lock_guard lock (engine.getHistoryMutex());
    auto& history = engine.getHistory();
    history.releaseDueSpectra (std::numeric_limits<double>::max());
    // After one half-level block has been released, channel 0 of the source row has a peak array
    // whose first value is above minus infinity.
    const auto* peak = history.getRow (MEASUREMENT_SOURCE)->getPeak (0);
    ASSERT_NE (peak, nullptr);
    EXPECT_GT (peak[0], minusInfinity);
}

// Parameters that change the shape of the spectra reset the history, so the released total drops
// to 0; length and gain changes keep it. Only writes with source 0 react.
TEST_F (LoudnessEngine, HistoryReactionsResetOnlyWhereTheSpectraChangeShape)
{
    const struct { char kind; int index; double value; bool resets; } cases[] = {
        { 'f', PLUGIN_PARAM_FLOAT_KAISER_BETA, 3.0, true },
        { 'i', PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, 2, true },
        { 'b', PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, 0, true },   // bools are toggled
        { 'b', PLUGIN_PARAM_BOOL_CHANNEL_LINK, 0, true },
        { 'i', PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 3, true },
        { 'f', PLUGIN_PARAM_FLOAT_HISTORY_LENGTH, 20000, false },
        { 'i', PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 1, false },
        { 'f', PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, -3.0, false },
    };

    for (const auto& c : cases)
    {
        for (const uint8_t source : { uint8_t (1), uint8_t (0) })
        {
            SCOPED_TRACE (testing::Message() << c.kind << " " << c.index << ", source " << (int) source);
            engine.resetParamsExcept (true, true, 1, nullptr);
            engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, 1);
            engine.setEditorOpen (true);
            engine.prepare (2, 2, true, 48000.0);
            process (engine, 2048, 0);
            // The frames of one block are in the history before the change.
            const auto totalBefore = releasedTotal (engine);
            ASSERT_GT (totalBefore, 0.0f);

            change (c.kind, c.index, c.value, source);

            EXPECT_EQ (releasedTotal (engine), source == 0 && c.resets ? 0.0f : totalBefore);
        }
    }
}

// Enabling snapshots for the target arms both of its channels and no other slot; a channel-link
// toggle then disarms them.
TEST_F (LoudnessEngine, SnapshotSwitchesArmSlotsAndChannelLinkClearsThem)
{
    engine.prepareToPlay (512, 2, 2, 48000.0);
    engine.setSnapshotEnableFor (MEASUREMENT_TARGET, true);
    {
        const std::lock_guard lock (engine.getSnapshotsMutex());
        EXPECT_EQ (engine.getSnapshots().getSlot (MEASUREMENT_TARGET).armed, (std::vector<bool> { true, true }));
        EXPECT_EQ (engine.getSnapshots().getSlot (MEASUREMENT_SOURCE).armed, (std::vector<bool> { false, false }));
    }

    engine.setBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK, ! engine.getBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK), 0);
    const std::lock_guard lock (engine.getSnapshotsMutex());
    EXPECT_EQ (engine.getSnapshots().getSlot (MEASUREMENT_TARGET).armed, (std::vector<bool> { false, false }));
}

// Channel 1 of the source slot gets three bins and accum 4. Copying the source slot to the output
// slot enables that slot and copies channel 1's data and accum; channel 0 stays armed.
TEST_F (LoudnessEngine, CopySnapshotSwitchesTheTargetSlotOnFirst)
{
    engine.prepareToPlay (512, 2, 2, 48000.0);
    const float spectrum[] = { 1.0f, 2.0f, 3.0f };
    {
        const std::lock_guard lock (engine.getSnapshotsMutex());
        engine.getSnapshots().setChannel (MEASUREMENT_SOURCE, 1, 3, spectrum, 4.0f, true);
    }

    engine.copySnapshot (MEASUREMENT_SOURCE, MEASUREMENT_OUTPUT);
    EXPECT_TRUE (engine.getSnapshotEnableFor (MEASUREMENT_OUTPUT));
    {
        const std::lock_guard lock (engine.getSnapshotsMutex());
        const auto& slot = engine.getSnapshots().getSlot (MEASUREMENT_OUTPUT);
        EXPECT_EQ (slot.armed, (std::vector<bool> { true, false })) << "channel 0 still waits for a live spectrum";
        ASSERT_NE (slot.data[1], nullptr);
        EXPECT_EQ (slot.data[1][2], 3.0f);
        EXPECT_EQ (slot.accum[1], 4.0f);
    }

    engine.copySnapshot (MEASUREMENT_NORMAL, MEASUREMENT_TARGET);
    const std::lock_guard lock (engine.getSnapshotsMutex());
    EXPECT_EQ (engine.getSnapshots().getSlot (MEASUREMENT_TARGET).armed, (std::vector<bool> { true, true })) << "an empty source only arms";
}

// The alert needs a display, so the test uses a bare X server or is skipped. Exporting to "snap"
// writes snap.xml. Exporting to the same typed name again finds snap.xml and asks with a modal
// alert before writing: answer 0 keeps the first content, and answer 1 replaces it. A name typed
// with .xml skips the alert.
TEST_F (LoudnessEngine, AnExportedSnapshotGetsItsExtensionAndAReplacedFileIsAskedAbout)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";
    engine.prepareToPlay (512, 2, 2, 48000.0);
    const auto store = [this] (float value)
    {
        const float spectrum[] = { value, 2.0f, 3.0f };
        const std::lock_guard lock (engine.getSnapshotsMutex());
        engine.getSnapshots().setChannel (MEASUREMENT_SOURCE, 0, 3, spectrum, 1.0f, true);
    };
    // Runs the message loop for 30 ms, so the asynchronous alert and its callback get their turn.
    const auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); };
    const auto modalAlert = [] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()); };
    const auto typed = home.getFolder().getChildFile ("snap");
    const auto file = home.getFolder().getChildFile ("snap.xml");

    store (1.0f);
    engine.exportSnapshotTo (MEASUREMENT_SOURCE, typed, nullptr);
    EXPECT_FALSE (typed.exists());
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (juce::WildcardFileFilter ("*.xml", {}, {}).isFileSuitable (file));   // the import dialog lists it
    const auto first = file.loadFileAsString();

    store (5.0f);
    for (const int answer : { 0, 1 })
    {
        SCOPED_TRACE (answer);
        engine.exportSnapshotTo (MEASUREMENT_SOURCE, typed, nullptr);
        pump();
        auto* alert = modalAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Replace file?");
        EXPECT_EQ (file.loadFileAsString(), first);
        alert->exitModalState (answer);
        pump();
        EXPECT_EQ (modalAlert(), nullptr);
        EXPECT_EQ (file.loadFileAsString() != first, answer == 1);
    }

    // Typed with its extension: the dialog itself asked.
    file.replaceWithText ("");
    // The emptied file is overwritten without an alert, and the new content contains "Snapshots".
    engine.exportSnapshotTo (MEASUREMENT_SOURCE, file, nullptr);
    pump();
    EXPECT_EQ (modalAlert(), nullptr);
    EXPECT_TRUE (file.loadFileAsString().contains ("Snapshots"));
}

// A colour write with source 0 reaches the theme at once on this thread; a later write with source
// 1 leaves it as it was.
TEST_F (LoudnessEngine, ColourParametersReachTheTheme)
{
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, 17.0f, 0);
    EXPECT_EQ (engine.getTheme().getBaseColour (0).getRed(), 17);
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, 200.0f, 1);
    EXPECT_EQ (engine.getTheme().getBaseColour (0).getRed(), 17) << "restores (source 1) do not react";
}

// resetMeasurements, called on another thread while the history lock is held, must return within
// 10 s, allocate nothing, and still zero the readouts and the gain reduction. The history itself
// is reset only when handlePendingRebuilds runs.
TEST_F (LoudnessEngine, ResetMeasurementsOnTheAudioThreadLeavesTheHistoryToTheMessageThread)
{
    // The processor resets the measurements from its block processing when playback starts.
    engine.setEditorOpen (true);
    engine.prepareToPlay (2048, 2, 2, 48000.0);
    process (engine, 2048, 0, 0.5f);
    ASSERT_GT (releasedTotal (engine), 0.0f);
    ASSERT_GT (engine.getOutputPeakDb(), minusInfinity);
    engine.setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, -3.0f, 1);

    std::future<int64_t> allocations;
    {
        // The render thread (or a rebuild) holds the history lock meanwhile.
        const std::lock_guard rendering (engine.getHistoryMutex());
        allocations = std::async (std::launch::async, [this]
        {
            const ScopedAllocationCounter counter;
            engine.resetMeasurements();
            return counter.getCount();
        });
        const auto returned = allocations.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
        EXPECT_TRUE (returned) << "the reset waited for the history lock";
        if (! returned)
            return;
    }

    EXPECT_EQ (allocations.get(), 0);
    EXPECT_EQ (engine.getOutputPeakDb(), minusInfinity);
    EXPECT_EQ (engine.getOutputHoldDb(), minusInfinity);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION), 0.0f);

    engine.handlePendingRebuilds();
    EXPECT_EQ (releasedTotal (engine), 0.0f) << "the message thread reset the history";
}

// Colour and dark-mode writes from another thread leave the theme untouched until
// handlePendingRebuilds applies them; the same writes made on this thread change it at once.
TEST_F (LoudnessEngine, ThemeFollowsColourAndDarkModeChangesOnTheMessageThreadOnly)
{
    const auto sourceColour = [this] { return engine.getTheme().getBaseColour (PluginTheme::COLOUR_SOURCE); };
    const auto before = sourceColour();
    const bool darkBefore = engine.getPreferDark();

    // Host automation on another thread leaves the theme alone: no lock, no message post there.
    std::async (std::launch::async, [this, darkBefore]
    {
        engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, 250.0f, 0);
        engine.setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, ! darkBefore, 0);
    }).wait();
    // The future was waited on, so both writes are done before this check.
    EXPECT_EQ (sourceColour(), before);

    engine.handlePendingRebuilds();
    EXPECT_EQ (sourceColour().getRed(), 250);

    // On the message thread the theme follows at once.
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_G, 3.0f, 0);
    EXPECT_EQ (sourceColour().getGreen(), 3);
}
