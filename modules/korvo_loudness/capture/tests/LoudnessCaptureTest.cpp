/*
 * Google Test cases for LoudnessCapture and the capture input path. The first two check how a view
 * name resolves to a kind and to main, leveler and loudness-type tab indices, in the standalone
 * program and in the plug-in, and the standard-error messages for refused names. The third seeds
 * the engine's timeline and checks the measurements CSV that is written only once the engine is
 * optimized. The fourth checks the capture processor's buses, state id and automation ranges. The
 * last feeds broken or unsupported files to the window's loader and to PluginCaptureAudioFile::run
 * and checks for the same reason, no processing, limited peak-memory growth and no files left
 * behind.
 */
#include "capture/LoudnessCapture.h"

#include "KorvoAudioFiles.h"
#include "KorvoTestHome.h"
#include "KorvoTestMode.h"
#include "engine/Loudness.h"
#include "util/PluginProduct.h"

#include <gtest/gtest.h>

#include <cmath>

#include <sys/resource.h>

namespace
{
using View = LoudnessCapture::CaptureView;

// Wraps the option strings in an ArgumentList with an empty executable name, so a LoudnessCapture
// can be built from options alone.
juce::ArgumentList argumentsOf (juce::StringArray texts)
{
    return juce::ArgumentList ({}, texts);
}
} // namespace

TEST (LoudnessCapture, ViewNamesSelectPagesAndSubPages)
{
    // Each row gives a name, whether the standalone program is asked, and the expected kind and
    // tab indices; -1 means no tab is chosen. The rows show that names are trimmed and
    // case-insensitive, that the plug-in's sidechain page takes leveler tab 3 and moves low-level
    // to 4, and that only the "visualization" spelling resolves.
    const struct { const char* name; bool standalone; View::Kind kind; int mainTab, levelerTab, loudnessTypeTab; } cases[] = {
        { "dynamics", true, View::PAGE, 0, -1, -1 },
        { "limiter", false, View::PAGE, 0, -1, -1 },
        { " Visualization\n", true, View::PAGE, 1, -1, -1 },
        { "THEME", true, View::PAGE, 2, -1, -1 },
        { "settings", true, View::PAGE, 3, -1, -1 },
        { "update", true, View::PAGE, 4, -1, -1 },
        { "presets", true, View::PRESETS, -1, -1, -1 },
        { "loudness", true, View::UNAVAILABLE, -1, -1, -1 },
        { "limiting.compensation", true, View::PAGE, 0, -1, -1 },
        // Leveler pages: the standalone program has no sidechain page.
        { "leveling.target", true, View::PAGE, 0, 0, -1 },
        { "leveling.look-ahead", true, View::PAGE, 0, 2, -1 },
        { "leveling.low-level", true, View::PAGE, 0, 3, -1 },
        { "leveling.lowlevel", false, View::PAGE, 0, 4, -1 },
        { "leveling.sidechain", false, View::PAGE, 0, 3, -1 },
        { "leveling.sidechain", true, View::UNAVAILABLE, -1, -1, -1 },
        { "leveling.gain", true, View::UNKNOWN, -1, -1, -1 },
        // Loudness types in their tab order: integrated, short-term, momentary, RMS, peak, true peak.
        { "limiter.integrated", true, View::PAGE, 0, -1, 0 },
        { "limiter.short-term", true, View::PAGE, 0, -1, 1 },
        { "limiter.momentary", true, View::PAGE, 0, -1, 2 },
        { "limiter.rms", true, View::PAGE, 0, -1, 3 },
        { "limiter.peak", true, View::PAGE, 0, -1, 4 },
        { "limiter.truepeak", true, View::PAGE, 0, -1, 5 },
        { "limiter.loud", true, View::UNKNOWN, -1, -1, -1 },
        { "visualisation", true, View::UNKNOWN, -1, -1, -1 },
        { "", true, View::UNKNOWN, -1, -1, -1 },
    };
    for (const auto& c : cases)
    {
        // Labels any failure with the quoted name and the mode, so a failing row can be found
        // among the others.
        SCOPED_TRACE (testing::Message() << "'" << c.name << "'" << (c.standalone ? " standalone" : " plug-in"));
        // resolveCaptureView is static, so no capture object is needed for this table.
        const auto view = LoudnessCapture::resolveCaptureView (c.name, c.standalone);
        EXPECT_EQ (view.kind, c.kind);
        EXPECT_EQ (view.mainTab, c.mainTab);
        EXPECT_EQ (view.levelerTab, c.levelerTab);
        EXPECT_EQ (view.loudnessTypeTab, c.loudnessTypeTab);
    }
}

TEST (LoudnessCapture, AViewWithoutItsPageIsRefusedWithItsName)
{
    KorvoTestHome home;
    LoudnessCapture capture (argumentsOf ({}));

    // The name is echoed exactly as given, leading space included. Unavailable and unknown names
    // get different messages, each ending in a newline.
    const struct { const char* name; const char* message; } cases[] = {
        { "visualization", "Capture view is unavailable: visualization\n" },
        { " Presets", "Capture view is unavailable:  Presets\n" },
        { "loudness", "Capture view is unavailable: loudness\n" },
        { "nowhere", "Unknown capture view: nowhere\n" },
    };
    for (const auto& c : cases)
    {
        // Capture is started before each call and ended by GetCapturedStderr, so each row sees
        // only its own output.
        testing::internal::CaptureStderr();
        EXPECT_FALSE (capture.setCaptureView (c.name));
        EXPECT_EQ (testing::internal::GetCapturedStderr(), c.message);
    }
}

TEST (LoudnessCapture, MeasurementsAreLinearLevelsOfEveryOptimizedBlock)
{
    KorvoTestHome home;
    const auto file = juce::File::createTempFile ("measurements.csv");
    // The guard deletes the file on every exit, including an ASSERT that returns early.
    const juce::ScopeGuard removeFile { [&] { file.deleteFile(); } };
    LoudnessCapture capture (argumentsOf ({ "--measurementsPath=" + file.getFullPathName() }));
    auto& engine = capture.getLoudness();

    // A loudness type measured per channel: only channel 0 is written.
    engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 0, 0);
    // The type is read back rather than assumed to be 0, so the per-channel check below tests the
    // value the engine actually holds.
    const auto type = engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    ASSERT_TRUE (LoudnessTimeline::isPerChannelType (type));
    const auto minusInfinity = -std::numeric_limits<float>::infinity();
    // Levels are in dB, and the Source, Target and Output columns get their linear amplitude. For
    // example, 0 dB gives 1, -6.0206 dB gives 0.5, -20 dB gives 0.1, -40 dB gives 0.01, 20 dB
    // gives 10 and -infinity gives 0. The second value of each row never reaches the file.
    const float levels[3][MEASUREMENT_COUNT] = { { 0.0f, 6.0f, -20.0f, minusInfinity },
                                                 { -6.0206f, 0.0f, minusInfinity, -40.0f },
                                                 { minusInfinity, 0.0f, 0.0f, 20.0f } };
    {
        // The timeline is written under its own mutex, the same one the engine takes.
        const std::lock_guard lock (engine.getTimelineMutex());
        auto& timeline = engine.getTimeline();
        // Sized so that blocks 0 to 2 and channels 0 and 1, as used below, are in range.
        ASSERT_TRUE (timeline.initialize (2, 3));
        for (int32_t block = 0; block < 3; ++block)
        {
            auto& cell = timeline.getCells()[timeline.getIndex (block, type, 0)];
            std::copy (std::begin (levels[block]), std::end (levels[block]), cell.values);
            // Channel 1 gets a Source of 12 dB (about 3.98 linear), which must not show in the
            // file because only channel 0 is written.
            timeline.getCells()[timeline.getIndex (block, type, 1)].values[MEASUREMENT_SOURCE] = 12.0f;
        }
    }

    // Not optimized: nothing to write.
    EXPECT_FALSE (capture.writeMeasurements());
    // A refused write creates no file at all.
    EXPECT_FALSE (file.existsAsFile());

    engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_OPTIMIZED);
    ASSERT_TRUE (capture.writeMeasurements());
    // Columns: index, Source, Target, Output, 0, 0 (the Normal value is not written).
    EXPECT_EQ (file.loadFileAsString(), "0,1.000000,0.100000,0.000000,0.000000,0.000000\n"
                                        "1,0.500000,0.000000,0.010000,0.000000,0.000000\n"
                                        "2,0.000000,1.000000,10.000000,0.000000,0.000000\n");
}

TEST (LoudnessCapture, TheCaptureProcessorHasASidechainAndItsOwnStateId)
{
    KorvoTestHome home;
    // The input-gain option yields the float range checked below, and the input path yields the
    // special one.
    LoudnessCapture capture (argumentsOf ({ "--novideo", "--inputGainV2=-6,1,2", "--zoom=1", "--inputPath=x.wav" }));
    // Two input buses: the main input and the sidechain.
    EXPECT_EQ (capture.getBusCount (true), 2);
    EXPECT_STRNE (LoudnessCapture::getCaptureStateId(), getPluginProduct().stateId);
    EXPECT_FALSE (capture.isOnDesktop());

    // The parameter's range and the special: the input path is no automation.
    const auto& ranges = capture.getAutomation().getRanges();
    // Exactly two ranges: the input gain first, then the input path as a special entry.
    ASSERT_EQ (ranges.size(), 2u);
    EXPECT_EQ (ranges[0].kind, PluginCaptureAutomation::KIND_FLOAT);
    EXPECT_EQ (ranges[0].index, PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2);
    EXPECT_EQ (ranges[1].kind, PluginCaptureAutomation::KIND_SPECIAL);
}

TEST (LoudnessCapture, AnInputTheWindowRefusesIsRefusedForTheSameReasonWithoutAllocatingItsClaim)
{
    // Capture used to read its inputs outside the window's road: a few hundred bytes of FLAC
    // claiming 2^28 samples took gigabytes, a truncated one was captured padded with silence and
    // 256 channels crashed the writing of the output.
    KORVO_RUN_IN_TEST_MODE();
    KorvoTestHome home;
    const auto folder = home.getFolder().getChildFile ("audio");
    ASSERT_TRUE (folder.createDirectory());
    // Uses EXPECT rather than ASSERT, because a lambda returning a file cannot return early from
    // the test.
    const auto save = [&] (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    };

    juce::FlacAudioFormat flac;
    // 1500 frames are a short stereo file. 441000 frames at 44100 Hz are ten seconds.
    ASSERT_TRUE (KorvoAudioFiles::write (flac, folder.getChildFile ("short.flac"), KorvoAudioFiles::testSignal (2, 44100.0, 1500), 44100.0, 16));
    ASSERT_TRUE (KorvoAudioFiles::write (flac, folder.getChildFile ("ten-seconds.flac"), KorvoAudioFiles::testSignal (2, 44100.0, 441000), 44100.0, 16));
    juce::MemoryBlock shortFlac, tenSeconds;
    folder.getChildFile ("short.flac").loadFileAsData (shortFlac);
    folder.getChildFile ("ten-seconds.flac").loadFileAsData (tenSeconds);
    // These bounds keep the fixture meaningful. Under 2000 bytes, the length claims of 2^28 and
    // 10^8 samples are far beyond the data. Over 40000 bytes, a cut to 20000 leaves the ten-second
    // file truncated.
    ASSERT_LT (shortFlac.getSize(), 2000u);
    ASSERT_GT (tenSeconds.getSize(), 40000u);
    auto claiming28 = shortFlac, claiming1e8 = shortFlac;
    KorvoAudioFiles::announceFlacLength (claiming28, 1ull << 28);
    KorvoAudioFiles::announceFlacLength (claiming1e8, 100'000'000ull);

    const auto truncated = "Error: The file is truncated: it holds less audio than its header announces.";
    // Each row pairs a file with the exact error the window's loader gives for it. Capture must
    // report the same reason.
    const struct { const char* name; juce::File file; juce::String reason; } cases[] = {
        { "FLAC claiming 2^28 samples", save ("claiming-2-28.flac", claiming28), truncated },
        { "FLAC claiming 10^8 samples", save ("claiming-1e8.flac", claiming1e8), truncated },
        { "FLAC cut to 20 kB", save ("cut.flac", juce::MemoryBlock (tenSeconds.getData(), 20000)), truncated },
        { "WAV of 256 channels", save ("wide.wav", KorvoAudioFiles::wav (256, 44100, 16, 4410)),
          "Error: The file has 256 channels; at most 64 are supported." },
        { "WAV at 4 kHz", save ("slow.wav", KorvoAudioFiles::wav (1, 4000, 16, 4000)),
          "Error: The file's sample rate of 4000 Hz is not supported (8000 to 768000 Hz)." },
        { "not audio", save ("notes.wav", juce::MemoryBlock ("no audio here", 13)), "Error: Failed to read file (unsupported file type?)" },
        { "missing", folder.getChildFile ("missing.mp3"), "Error: File not found: " + folder.getChildFile ("missing.mp3").getFullPathName() },
    };
    // A valid main input for the sidechain pass. It is made before the file count, so it is
    // counted.
    ASSERT_TRUE (KorvoAudioFiles::write (flac, folder.getChildFile ("main.flac"), KorvoAudioFiles::testSignal (2, 44100.0, 4410), 44100.0, 16));
    const auto earlier = folder.getChildFile ("earlier.wav");
    // Stands as the output path with earlier content, which a refused input must leave unchanged.
    earlier.replaceWithText ("an earlier capture");
    // Counted after every fixture file exists, so any partial output or temporary file left by a
    // run raises the count.
    const auto filesBefore = folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);

    LoudnessAudioProcessor window ("KorvoTessaly");
    const auto peakMegabytes = []
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        // ru_maxrss is the peak resident size, in kilobytes on Linux, so dividing by 1024 gives
        // megabytes. The peak never falls, so the difference measures growth during the loop.
        return usage.ru_maxrss / 1024;
    };
    const auto peakBefore = peakMegabytes();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = c.file.getFullPathName();
        EXPECT_FALSE (window.loadAudioFiles ({ path }));
        EXPECT_EQ (window.getAudioFile().getLastError(), c.reason);

        // As the main input, and as the sidechain of a good one.
        for (const auto asSidechain : { false, true })
        {
            PluginCaptureOptions options;
            options.inputPath = (asSidechain ? folder.getChildFile ("main.flac").getFullPathName() : path).toStdString();
            options.sidechainPath = asSidechain ? path.toStdString() : std::string();
            options.outputPath = earlier.getFullPathName().toStdString();

            PluginCaptureAudioFile audio;
            bool processed = false;
            const auto answer = [&] (const PluginCaptureAudioFile::InputInfo&)
            {
                // The callback would run once the inputs are read, so a flag still false after the
                // call proves the refusal came first.
                processed = true;
                return std::optional<PluginCaptureAudioFile::ProcessingInfo> ({ 0, 512 });
            };
            EXPECT_FALSE (audio.run (options, 1, window, answer, nullptr, nullptr, nullptr));
            // The capture prefixes the path to the window's own reason text.
            EXPECT_EQ (audio.getError(), "The capture cannot read " + path + ": " + c.reason);
            EXPECT_FALSE (processed);
        }
    }

    // If allocated as two channels of 32-bit floats, a claim of 2^28 samples would need 2 GiB, far
    // above this 64 MB bound.
    EXPECT_LT (peakMegabytes() - peakBefore, 64) << "MB more at the peak";
    EXPECT_EQ (earlier.loadFileAsString(), "an earlier capture");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), filesBefore) << "files left behind";
}
