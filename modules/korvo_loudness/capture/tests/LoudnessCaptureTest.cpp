#include "capture/LoudnessCapture.h"

#include "KorvoTestHome.h"
#include "engine/Loudness.h"
#include "util/PluginProduct.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using View = LoudnessCapture::CaptureView;

juce::ArgumentList argumentsOf (juce::StringArray texts)
{
    return juce::ArgumentList ({}, texts);
}
} // namespace

TEST (LoudnessCapture, ViewNamesSelectPagesAndSubPages)
{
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
        SCOPED_TRACE (testing::Message() << "'" << c.name << "'" << (c.standalone ? " standalone" : " plug-in"));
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

    const struct { const char* name; const char* message; } cases[] = {
        { "visualization", "Capture view is unavailable: visualization\n" },
        { " Presets", "Capture view is unavailable:  Presets\n" },
        { "loudness", "Capture view is unavailable: loudness\n" },
        { "nowhere", "Unknown capture view: nowhere\n" },
    };
    for (const auto& c : cases)
    {
        testing::internal::CaptureStderr();
        EXPECT_FALSE (capture.setCaptureView (c.name));
        EXPECT_EQ (testing::internal::GetCapturedStderr(), c.message);
    }
}

TEST (LoudnessCapture, MeasurementsAreLinearLevelsOfEveryOptimizedBlock)
{
    KorvoTestHome home;
    const auto file = juce::File::createTempFile ("measurements.csv");
    const juce::ScopeGuard removeFile { [&] { file.deleteFile(); } };
    LoudnessCapture capture (argumentsOf ({ "--measurementsPath=" + file.getFullPathName() }));
    auto& engine = capture.getLoudness();

    // A loudness type measured per channel: only channel 0 is written.
    engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 0, 0);
    const auto type = engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    ASSERT_TRUE (LoudnessTimeline::isPerChannelType (type));
    const auto minusInfinity = -std::numeric_limits<float>::infinity();
    const float levels[3][MEASUREMENT_COUNT] = { { 0.0f, 6.0f, -20.0f, minusInfinity },
                                                 { -6.0206f, 0.0f, minusInfinity, -40.0f },
                                                 { minusInfinity, 0.0f, 0.0f, 20.0f } };
    {
        const std::lock_guard lock (engine.getTimelineMutex());
        auto& timeline = engine.getTimeline();
        ASSERT_TRUE (timeline.initialize (2, 3));
        for (int32_t block = 0; block < 3; ++block)
        {
            auto& cell = timeline.getCells()[timeline.getIndex (block, type, 0)];
            std::copy (std::begin (levels[block]), std::end (levels[block]), cell.values);
            timeline.getCells()[timeline.getIndex (block, type, 1)].values[MEASUREMENT_SOURCE] = 12.0f;
        }
    }

    // Not optimized: nothing to write.
    EXPECT_FALSE (capture.writeMeasurements());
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
    LoudnessCapture capture (argumentsOf ({ "--novideo", "--inputGainV2=-6,1,2", "--zoom=1", "--inputPath=x.wav" }));
    EXPECT_EQ (capture.getBusCount (true), 2);
    EXPECT_STRNE (LoudnessCapture::getCaptureStateId(), getPluginProduct().stateId);
    EXPECT_FALSE (capture.isOnDesktop());

    // The parameter's range and the special: the input path is no automation.
    const auto& ranges = capture.getAutomation().getRanges();
    ASSERT_EQ (ranges.size(), 2u);
    EXPECT_EQ (ranges[0].kind, PluginCaptureAutomation::KIND_FLOAT);
    EXPECT_EQ (ranges[0].index, PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2);
    EXPECT_EQ (ranges[1].kind, PluginCaptureAutomation::KIND_SPECIAL);
}
