/*
 * Tests of the LoudnessTest self-test fixture. Each test writes its inputs as WAV files into a
 * temporary working folder, feeds them to fixtures, and checks the measurements, the timeline
 * summary, the error text, or the order and results of the queued suites. ScopedWorkingFolder
 * makes relative file names such as STANDARD_INPUT resolve to that folder. ScopedApplicationTheme
 * publishes a theme so the fixtures' own themes can be told apart from it. Each test creates a
 * KorvoTestHome before anything else.
 */
#include "selftest/LoudnessTest.h"

#include "PluginTestsToyRunner.h"
#include "KorvoTestHome.h"
#include "gui/PluginTheme.h"
#include "meter/tests/LoudnessMeterReference.h"
#include "params/PluginParamTables.h"
#include "selftest/PluginUnitTestRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
/** A working folder of its own for the life of the object, removed afterwards. */
struct ScopedWorkingFolder
{
    // createTempFile only names a unique path in the system temp folder; the body turns that path
    // into a directory.
    ScopedWorkingFolder() : previous (juce::File::getCurrentWorkingDirectory()), folder (juce::File::createTempFile ("korvo-selftest-input"))
    {
        folder.createDirectory();
        // From here on, relative names such as "noise.wav" or STANDARD_INPUT resolve inside this
        // folder.
        folder.setAsCurrentWorkingDirectory();
    }

    ~ScopedWorkingFolder()
    {
        // The old directory is restored before the folder is deleted, so the process is never left
        // inside a removed directory.
        previous.setAsCurrentWorkingDirectory();
        folder.deleteRecursively();
    }

    // Members are initialised in declaration order, so the previous directory is captured before
    // the new folder is made.
    const juce::File previous;
    const juce::File folder;
};

/** Writes channels of samples as a 32-bit float WAV file (its folder made first). */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate)
{
    file.getParentDirectory().createDirectory();
    // A JUCE output stream on an existing file appends to it. The reference test reuses one file
    // name for every case, so the old file must go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream != nullptr ? wav.createWriterFor (stream.get(), rate, (unsigned int) samples.getNumChannels(), 32, {}, 0) : nullptr);
    if (writer == nullptr)
        return false;
    // Once createWriterFor succeeds, the writer owns the stream, so the unique_ptr gives it up to
    // avoid a double delete. On failure the unique_ptr still frees the stream.
    stream.release();
    // The writer flushes and closes the file when its unique_ptr is destroyed on return.
    return writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}

/** Seconds of stereo white noise at 44.1 kHz, about -20 dBFS, from a fixed seed. */
juce::AudioBuffer<float> noise (double seconds)
{
    // The fixed seed gives identical noise on every call, so the reference run and each option
    // case see the same samples. Uniform noise of amplitude 0.17 has an RMS of 0.17/√3 ≈ 0.098,
    // about -20.2 dBFS.
    juce::Random random (35);
    // For example, 2.0 seconds gives 88200 samples per channel.
    juce::AudioBuffer<float> samples (2, (int) (seconds * 44100.0));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples.getNumSamples(); ++i)
            samples.setSample (c, i, 0.17f * (2.0f * random.nextFloat() - 1.0f));
    return samples;
}

// Splits left/right pairs into two channels. A trailing odd value is dropped by the integer
// division; for example, 7 values give 3 frames.
juce::AudioBuffer<float> fromInterleaved (const std::vector<float>& interleaved)
{
    juce::AudioBuffer<float> samples (2, (int) interleaved.size() / 2);
    for (int i = 0; i < samples.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            samples.setSample (c, i, interleaved[(size_t) (2 * i + c)]);
    return samples;
}

/** Publishes a theme as the application's for the life of the object. */
struct ScopedApplicationTheme
{
    ScopedApplicationTheme() { Loudness::setApplicationTheme (&theme); }
    // Clears the published theme, so no pointer to this destroyed member remains published.
    ~ScopedApplicationTheme() { Loudness::setApplicationTheme (nullptr); }
    PluginTheme theme;
};
} // namespace

TEST (LoudnessTestFixture, FixturesKeepTheirOwnThemeAndRunTheirRebuildsWhereTheyLive)
{
    const KorvoTestHome home;
    ScopedApplicationTheme application;
    // The red value is taken before the fixtures run, so the final check proves their colour
    // change never reached the application's theme.
    const auto applicationRed = application.theme.getBaseColour (PluginTheme::COLOUR_SOURCE).getRed();

    Loudness outside;
    EXPECT_EQ (&outside.getTheme(), &application.theme) << "an engine outside the self-test shares the application's theme";

    // The same body runs twice, once per queueTest call. PLUGIN_CHECK_TEST failures land in the
    // runner's results, not in gtest directly.
    const auto body = [&application]
    {
        LoudnessTest fixture;
        PLUGIN_CHECK_TEST (&fixture.getTheme() != &application.theme);

        // A colour change asks for a theme rebuild; on the fixture's own thread it runs at once.
        fixture.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, 17.0f, 0);
        PLUGIN_CHECK_TEST (! fixture.hasPendingRebuilds());
        PLUGIN_CHECK_TEST (fixture.getTheme().getBaseColour (PluginTheme::COLOUR_SOURCE).getRed() == 17);
    };

    ToyReportFolder reports;
    ToyRunner runner (reports.options (2));
    runner.queueTest ("Fixture", "on a worker thread", body, false);
    runner.queueTest ("Fixture", "at once", body, true);
    runner.finish();

    // Results are keyed by test name within the "Fixture" suite: one entry for each queued body.
    const auto results = runner.getResults()["Fixture"];
    EXPECT_EQ (results.size(), 2u);
    for (const auto& [test, result] : results)
        EXPECT_TRUE (result.success) << test << ": " << result.message;
    EXPECT_EQ (application.theme.getBaseColour (PluginTheme::COLOUR_SOURCE).getRed(), applicationRed);
}

TEST (LoudnessTestFixture, AFileRunsThroughTheEngineUnchanged)
{
    const KorvoTestHome home;
    const ScopedWorkingFolder working;
    // Two seconds of noise under the fixture's standard input name, which readFileUnchanged()
    // reads when given no name.
    ASSERT_TRUE (writeWav (working.folder.getChildFile (LoudnessTest::STANDARD_INPUT), noise (2.0), 44100.0));

    LoudnessTest fixture;
    ASSERT_TRUE (fixture.readFileUnchanged()) << fixture.getLastError();
    EXPECT_TRUE (fixture.unchanged()) << fixture.getLastError();

    // Every block of the timeline: the output, delayed by the engine, read back in step.
    const auto blocks = (2 * 44100 + 1023) / 1024;
    // (88200 + 1023) / 1024 = 87 blocks, so 174 are expected here.
    const auto& summary = fixture.getTimelineSummary (LOUDNESS_WINDOW_MOMENTARY);
    EXPECT_EQ (summary.blocks, 2 * blocks);
    // Exactly zero: the output read back holds the input's values bit for bit.
    EXPECT_EQ (summary.largestDifference, 0.0f);
    EXPECT_TRUE (std::isfinite (fixture.getInputMeasurement (LOUDNESS_WINDOW_MOMENTARY, 1)));
    // A window that was not measured reads as negative infinity.
    EXPECT_EQ (fixture.getInputMeasurement (LOUDNESS_WINDOW_SHORT_TERM, 0), -std::numeric_limits<float>::infinity()) << "not measured";
    EXPECT_FALSE (fixture.isTailMarked());
}

TEST (LoudnessTestFixture, ReadOptionsLoopScaleAndAnalyseTheFeed)
{
    // A file of whole blocks: the last block of every run ends with the file's last sample, so
    // the momentary loudness there measures the same 400 ms of audio, scaled as the options say.
    const KorvoTestHome home;
    const ScopedWorkingFolder working;
    // 43 × 1024 = 44032 samples. setSize with true keeps the content and cuts the 44100 noise
    // samples down to whole blocks.
    constexpr int length = 43 * 1024;
    auto samples = noise (1.0);
    samples.setSize (2, length, true);
    ASSERT_TRUE (writeWav (working.folder.getChildFile ("noise.wav"), samples, 44100.0));

    const auto lastMomentary = [] (LoudnessTest& fixture, int channel)
    {
        // Cells are read under the fixture's timeline mutex.
        const std::lock_guard lock (fixture.getTimelineMutex());
        const auto& timeline = fixture.getTimeline();
        return timeline.getCells()[timeline.getIndex (timeline.getBlockCount() - 1, LOUDNESS_WINDOW_MOMENTARY, channel)]
            .values[MEASUREMENT_SOURCE];
    };

    LoudnessTest::ReadOptions plain;
    plain.path = "noise.wav";
    plain.prepareFromFile = true;

    // The plain run gives the baseline that every case is compared against, plus its offset in dB.
    LoudnessTest reference;
    ASSERT_TRUE (reference.readTestFile (plain)) << reference.getLastError();
    const float end[] = { lastMomentary (reference, 0), lastMomentary (reference, 1) };
    ASSERT_TRUE (std::isfinite (end[0]) && std::isfinite (end[1]));

    auto looped = plain, louder = plain, offline = plain, unscaled = plain;
    looped.loopCount = 3;
    looped.loopGainStep = -10.0f;
    // 20·log10(2) ≈ 6.0206 dB, which doubles the amplitude and matches that case's expected
    // offset.
    louder.feedGain = 20.0f * std::log10 (2.0f);
    offline.offline = true;
    // The case table expects this to read the same as the plain file, with an offset of 0.
    unscaled.feedGain = -std::numeric_limits<float>::infinity();

    // Three loops with a step of -10 dB leave the last run two steps down: -20 dB, over 3 × 44032
    // = 132096 samples.
    const struct { const char* name; const LoudnessTest::ReadOptions& options; int64_t samples; float offsetDb; } cases[] = {
        { "three loops, 10 dB quieter each", looped, 3 * length, -20.0f },
        { "6 dB more in the feed", louder, length, 6.0206f },
        { "the offline analysis", offline, length, 0.0f },
        { "a feed gain of minus infinity", unscaled, length, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessTest fixture;
        auto progressCalls = 0;
        auto lastFraction = -1.0f;
        auto options = c.options;
        // Progress must never fall back and never pass 1.
        options.progress = [&] (float fraction)
        {
            EXPECT_GE (fraction, lastFraction);
            EXPECT_LE (fraction, 1.0f);
            lastFraction = fraction;
            ++progressCalls;
        };

        ASSERT_TRUE (fixture.readTestFile (options)) << fixture.getLastError();
        EXPECT_TRUE (fixture.unchanged()) << fixture.getLastError();
        EXPECT_EQ (fixture.getLengthInSamples(), c.samples);
        // Offline runs are not required to report progress.
        if (! c.options.offline)
        {
            EXPECT_GT (progressCalls, 0) << "once per block";
        }
        // For the plain file, 2 × 44032 / 1024 = 86. For three loops it is 258.
        EXPECT_EQ (fixture.getTimelineSummary (LOUDNESS_WINDOW_MOMENTARY).blocks, 2 * c.samples / 1024);
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (lastMomentary (fixture, channel), end[channel] + c.offsetDb, 0.01f);
    }
}

TEST (LoudnessTestFixture, ReferenceSignalsReadTheirLoudnessThroughTheEngine)
{
    // The same reference as the meter's own tests: what the engine passes on reads the same.
    const KorvoTestHome home;
    const ScopedWorkingFolder working;

    for (const auto& c : LoudnessMeterReference::integratedCases())
    {
        // Only reference cases of 20 seconds or less are run.
        if (c.seconds > 20.0)
            continue;

        SCOPED_TRACE (c.name);
        const auto file = working.folder.getChildFile ("reference.wav");
        ASSERT_TRUE (writeWav (file, fromInterleaved (LoudnessMeterReference::stereoTone (c.segments)), LoudnessMeterReference::rate));

        LoudnessTest fixture;
        // The integrated type is set before reading, so the integrated window is measured during
        // the run.
        fixture.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_WINDOW_INTEGRATED, 0);
        ASSERT_TRUE (fixture.readFileUnchanged ("reference.wav")) << fixture.getLastError();

        for (int channel = 0; channel < 2; ++channel)
        {
            // The input and the output must both match the reference's loudness within that case's
            // own tolerance.
            EXPECT_NEAR (fixture.getInputMeasurement (LOUDNESS_WINDOW_INTEGRATED, channel), c.integratedLufs, c.toleranceLu);
            EXPECT_NEAR (fixture.getOutputMeasurement (LOUDNESS_WINDOW_INTEGRATED, channel), c.integratedLufs, c.toleranceLu);
        }
    }
}

TEST (LoudnessTestFixture, InputsWithNothingToMeasureFailClearly)
{
    const KorvoTestHome home;
    const ScopedWorkingFolder working;
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // One second of zeros, noise with one NaN in channel 1 at sample 3000, and a buffer with no
    // samples at all.
    juce::AudioBuffer<float> silent (2, 44100), poisoned = noise (1.0), empty (2, 0);
    silent.clear();
    poisoned.setSample (1, 3000, nan);
    ASSERT_TRUE (writeWav (working.folder.getChildFile ("silent.wav"), silent, 44100.0));
    ASSERT_TRUE (writeWav (working.folder.getChildFile ("poisoned.wav"), poisoned, 44100.0));
    ASSERT_TRUE (writeWav (working.folder.getChildFile ("empty.wav"), empty, 44100.0));
    // Text under a .wav name, so the reader cannot parse it as audio.
    ASSERT_TRUE (working.folder.getChildFile ("text.wav").replaceWithText ("not audio"));

    // Each error must name its file and contain this reason. "missing.wav" is never written.
    const struct { const char* file; const char* reason; } cases[] = {
        { "missing.wav", "cannot be read as audio" },
        { "text.wav", "cannot be read as audio" },
        { "empty.wav", "holds no usable audio" },
        { "silent.wav", "is silent" },
        { "poisoned.wav", "not finite" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        LoudnessTest fixture;
        EXPECT_FALSE (fixture.readFileUnchanged (c.file));
        EXPECT_TRUE (fixture.getLastError().contains (c.reason)) << fixture.getLastError();
        EXPECT_TRUE (fixture.getLastError().contains (c.file)) << fixture.getLastError();

        // Nothing measured: never a comparison that passes.
        EXPECT_FALSE (fixture.unchanged());
        // Even an infinite tolerance must not let a failed read compare as unchanged.
        EXPECT_FALSE (fixture.unchanged (std::numeric_limits<float>::infinity()));
    }
}

TEST (LoudnessTestFixture, EverySuiteIsQueuedInOrderAndPasses)
{
    const KorvoTestHome home;
    const ScopedWorkingFolder working;
    // Five seconds of noise under the standard input name, for the suites that read it.
    ASSERT_TRUE (writeWav (working.folder.getChildFile (LoudnessTest::STANDARD_INPUT), noise (5.0), 44100.0));

    ToyReportFolder reports;
    ToyRunner runner (reports.options (2));
    PluginUnitTestRegistry registry;
    // startAllTests calls each added starter with the runner, which queues the suites.
    registry.addStarter (LoudnessTest::queueAllTests);
    registry.startAllTests (&runner);
    ASSERT_TRUE (runner.runUntilFinished());

    using Names = std::vector<std::pair<std::string, std::string>>;
    const std::string common = PluginTest::COMMON_SUITE;
    // The queue must hold exactly these 16 suite/test pairs, in this order.
    EXPECT_EQ (runner.queued, (Names { { "Null test", "Null" },
                                       { "SQLite test", "SQLite" },
                                       { common, "Common parameter reset exclusions" },
                                       { common, "Common registered parameter reset coverage" },
                                       { common, "Common audio processor state" },
                                       { common, "Common running statistics" },
                                       { common, "Common plugin window pool" },
                                       { common, "Common ramp crossfade" },
                                       { common, "Common update feed parsing" },
                                       { "LoudnessTimeline", "LoudnessTimeline" },
                                       { "Blocksize test", "Blocksize-base" },
                                       { "Blocksize test (ms)", "Blocksize-ms" },
                                       { "Blocksize test (beats)", "Blocksize-beats" },
                                       { "Latency", "Latency" },
                                       { "Discontinuity", "Discontinuity" },
                                       { "AudioProcessorState", "AudioProcessorState" } }));

    for (const auto& [suite, tests] : runner.getResults())
        for (const auto& [test, result] : tests)
            EXPECT_TRUE (result.success) << suite << " :: " << test << ": " << result.message;

    // The tests that make audio processors run on the message thread: a processor's parameter
    // state is a JUCE timer, whose callback runs there, and destroying it elsewhere could free
    // it in the middle of that callback. The others take the pool.
    for (const auto* test : { "Common registered parameter reset coverage", "Common audio processor state", "AudioProcessorState" })
        EXPECT_EQ (runner.startedOnMessageThread (test), std::optional<bool> (true)) << test;
    // An engaged false: these tests were seen to start, and not on the message thread.
    for (const auto* test : { "Null", "Latency", "Blocksize-base", "Common parameter reset exclusions" })
        EXPECT_EQ (runner.startedOnMessageThread (test), std::optional<bool> (false)) << test;
}
