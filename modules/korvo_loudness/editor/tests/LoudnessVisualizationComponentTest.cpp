#include "editor/LoudnessVisualizationComponent.h"

#include "KorvoTestGL.h"
#include "KorvoTestHome.h"
#include "KorvoTestMouse.h"
#include "LoudnessSpectrumPixels.h"
#include "PluginTestDisplay.h"
#include "editor/LoudnessGui.h"
#include "engine/Loudness.h"
#include "gui/PluginFonts.h"
#include "gui/PluginTheme.h"
#include "processor/LoudnessAudioProcessor.h"
#include "render/LoudnessOpenGLFrame.h"
#include "settings/PluginUiScale.h"
#include "visualization/LoudnessSpectrumBuckets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

using namespace juce::gl;

namespace
{
/** Plays a sine into the processor from a thread of its own, in real time, as a host does. */
class SineFeeder
{
public:
    SineFeeder (LoudnessAudioProcessor& p, double sampleRate, double frequency, float amplitude)
        : processor (p), rate (sampleRate), hz (frequency), gain (amplitude)
    {
        thread = std::thread ([this] { run(); });
    }

    ~SineFeeder()
    {
        running = false;
        thread.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        auto due = std::chrono::steady_clock::now();
        int64_t position = 0;
        while (running.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    block.setSample (c, i, gain * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) (position + i) / rate));
            position += 512;
            processor.processBlock (block, midi);
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (512.0 / rate));
            std::this_thread::sleep_until (due);
        }
    }

    LoudnessAudioProcessor& processor;
    const double rate, hz;
    const float gain;
    std::atomic<bool> running { true };
    std::thread thread;
};

/** The product's editor on screen, with its visualization. */
struct VisualizationOnScreen : testing::Test
{
    KorvoTestHome home;
    std::unique_ptr<LoudnessAudioProcessor> processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    LoudnessVisualizationComponent* visualization = nullptr;

    void SetUp() override
    {
        if (! prepareBareXServer())
            GTEST_SKIP() << "needs a display";
        processor = std::make_unique<LoudnessAudioProcessor> ("KorvoTestbench");
        processor->prepareToPlay (44100.0, 512);
        editor.reset (dynamic_cast<LoudnessAudioProcessorEditor*> (processor->createEditor()));
        editor->addToDesktop (0);
        editor->setVisible (true);
        visualization = editor->getGui()->getStandard()->getVisualization();
        ASSERT_NE (visualization, nullptr);
        ASSERT_TRUE (korvoWaitFor ([this] { return frame().isContextAlive(); }));
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    Loudness& engine() { return processor->getLoudness(); }
    LoudnessOpenGLFrame& frame() { return *editor->getFrame(); }

    /** Lets the message thread catch up, then renders one frame; false when none could be drawn. */
    bool render()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        return korvoRunOnGLThread (frame().getContext(), [this] { frame().renderFrameNow(); });
    }

    LoudnessVisualizationComponent::FrameReport renderAndReport()
    {
        EXPECT_TRUE (render());
        return visualization->getFrameReport();
    }

    /** Texel i of a row of the raster texture buffer, read back from the GPU. */
    std::array<float, 4> readTexel (int row, int i)
    {
        std::array<float, 4> texel {};
        korvoRunOnGLThread (frame().getContext(), [&]
        {
            glBindTexture (GL_TEXTURE_BUFFER, frame().getRasterTexture());
            GLint buffer = 0;
            glGetTexLevelParameteriv (GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING, &buffer);
            glBindTexture (GL_TEXTURE_BUFFER, 0);
            glBindBuffer (GL_TEXTURE_BUFFER, (GLuint) buffer);
            glGetBufferSubData (GL_TEXTURE_BUFFER, ((GLintptr) frame().getBufferWidth() * row + i) * 16, 16, texel.data());
            glBindBuffer (GL_TEXTURE_BUFFER, 0);
        });
        return texel;
    }

    void setLayout (int source, int target, int output)
    {
        engine().setInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE, source, 0);
        engine().setInt (PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE, target, 0);
        engine().setInt (PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE, output, 0);
    }
};
} // namespace

TEST_F (VisualizationOnScreen, PanelsShareThePlotInColumnsWithTheirOwnRowOnTop)
{
    // (modes) -> panels in order, and the rows drawn in each (live histograms only).
    const struct { int source, target, output; std::vector<int32_t> panels; std::vector<std::vector<int32_t>> rows; } cases[] = {
        { 1, 1, 1, { 0 }, { { 0 } } },
        { 3, 2, 0, { 0, 2 }, { { 2, 0 }, { 2 } } },
        { 2, 4, 3, { 0, 2, 3 }, { { 0 }, { 3, 2 }, { 0, 3 } } },
        { 0, 0, 0, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "modes " << c.source << ", " << c.target << ", " << c.output);
        setLayout (c.source, c.target, c.output);
        const auto report = renderAndReport();

        ASSERT_EQ (report.panels.size(), c.panels.size());
        if (c.panels.empty())
        {
            EXPECT_TRUE (report.histograms.empty());
            continue;
        }

        // Equal columns side by side, left to right, each less its own level strip.
        const auto scaleX = (float) frame().getBufferWidth() / (float) editor->getWidth();
        const auto hud = visualization->getHudRect() + visualization->getPosition().toFloat();
        const auto column = hud.getWidth() * scaleX / (float) c.panels.size();
        const auto strip = visualization->getLabelMetrics().labelWidth * scaleX;
        for (size_t k = 0; k < c.panels.size(); ++k)
        {
            const auto& [type, rect] = report.panels[k];
            EXPECT_EQ (type, c.panels[k]);
            EXPECT_NEAR (rect.getX(), hud.getX() * scaleX + column * (float) k, 0.01f);
            EXPECT_NEAR (rect.getWidth(), column - strip, 0.01f);

            std::vector<int32_t> rows;
            for (const auto& h : report.histograms)
                if (h.panel == type && ! h.snapshot && ! h.peak)
                    rows.push_back (h.row);
            EXPECT_EQ (rows, c.rows[k]) << "panel " << type;
        }
    }
}

TEST_F (VisualizationOnScreen, AHalfScaleSineAtFourHundredFortyHertzReadsMinusSixDecibelsAtA4)
{
    // 440 Hz falls on bin 128 of the 8192-point transform at 28160 Hz.
    const auto rate = 28160.0;
    processor->prepareToPlay (rate, 512);
    SineFeeder feeder (*processor, rate, 440.0, 0.5f);

    const auto first = renderAndReport();
    ASSERT_EQ (first.panels.size(), 1u);
    const auto rect = first.panels[0].second;
    ASSERT_FALSE (first.histograms.empty());
    const auto n = first.histograms.back().bucketCount;

    // Point at the middle of the bucket that holds 440 Hz.
    const auto span = LoudnessSpectrumBuckets::frequencySpan ((float) rate);
    const auto bucket = (int) std::floor (frequencyToNormalized (span, FREQUENCY_SCALE_LOG10, 440.0f) * (float) n);
    const auto scaleX = (float) frame().getBufferWidth() / (float) editor->getWidth();
    const auto scaleY = (float) frame().getBufferHeight() / (float) editor->getHeight();
    const juce::Point<float> pointer ((rect.getX() + ((float) bucket + 0.5f) * rect.getWidth() / (float) n) / scaleX,
                                      ((float) frame().getBufferHeight() - rect.getCentreY()) / scaleY);
    // Set before every frame: the real pointer of the X server may move it meanwhile.
    const auto pointAtTheBucket = [&] { visualization->mouseMove (korvoMouseEventAt (*visualization, pointer - visualization->getPosition().toFloat())); };

    const auto expectedLevel = 20.0f * std::log10 (0.5f);
    LoudnessVisualizationComponent::FrameReport report;
    const auto shown = korvoWaitFor ([&]
    {
        pointAtTheBucket();
        report = renderAndReport();
        return ! report.hover.empty() && report.hover[0].contains (" = -6.02 dB @ A4");
    }, 15000);
    ASSERT_TRUE (shown) << (report.hover.empty() ? juce::String ("no readout") : report.hover[0]);

    const auto low = normalizedToFrequency (span, FREQUENCY_SCALE_LOG10, (float) bucket / (float) n);
    const auto high = normalizedToFrequency (span, FREQUENCY_SCALE_LOG10, (float) (bucket + 1) / (float) n);
    EXPECT_EQ (report.hover[0], "source: " + LoudnessAudioProcessorEditor::formatFrequencyRange (low, high) + " = -6.02 dB @ A4");

    // The texel of that bucket: its height in the manual range -90 .. 20 dB padded to -101 .. 31.
    const auto live = std::find_if (report.histograms.begin(), report.histograms.end(), [] (const auto& h) { return h.row == 0 && ! h.snapshot && ! h.peak; });
    ASSERT_NE (live, report.histograms.end());
    const auto texel = readTexel (live->textureRow, bucket);
    EXPECT_NEAR (texel[1], (expectedLevel + 101.0f) / 132.0f, 2.0e-4f);
    EXPECT_EQ (texel[2], -1.0f);
    EXPECT_EQ (texel[3], 1.0f);

    // The highlight is the panel; the crosshair marks the bar's top.
    EXPECT_EQ (report.highlight, rect);
    EXPECT_NEAR (report.crosshair.y, rect.getY() + (expectedLevel + 101.0f) * rect.getHeight() / 132.0f, 0.05f);
    EXPECT_FALSE (std::isfinite (report.crosshair.x));

    // Once the pointer leaves, nothing is highlighted and nothing read out.
    visualization->mouseExit (korvoMouseEventAt (*visualization, {}));
    const auto after = renderAndReport();
    EXPECT_TRUE (after.hover.empty());
    EXPECT_TRUE (after.highlight.isEmpty());
}

TEST_F (VisualizationOnScreen, TheStaticLayerIsRedrawnOncePerChange)
{
    // Frames come from the test and from the editor's own timer alike: what counts is that a
    // change costs one redraw however many frames follow it. A loaded machine may still be
    // moving the display ranges into place when a round of frames ends, so a round ends once
    // three frames in a row have left the layer as it was.
    const auto settle = [this]
    {
        auto report = visualization->getFrameReport();
        for (int round = 0, steady = 0; round < 40 && steady < 3; ++round)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
            render();
            const auto next = visualization->getFrameReport();
            steady = next.staticRedraws == report.staticRedraws && round >= 2 ? steady + 1 : 0;
            report = next;
        }
        return report;
    };

    const auto settled = settle();
    EXPECT_EQ (settle().staticRedraws, settled.staticRedraws);   // identical frames

    // The axis switch reaches the layer at once, the layout it changes (the display area) when
    // the message thread has handled it: a frame of the editor's own timer in between draws the
    // layer once for each, never once per frame.
    engine().setShowAxis (false);
    const auto changed = settle();
    EXPECT_GE (changed.staticRedraws, settled.staticRedraws + 1);
    EXPECT_LE (changed.staticRedraws, settled.staticRedraws + 2);
    EXPECT_NE (changed.staticHash, settled.staticHash);
    EXPECT_EQ (settle().staticRedraws, changed.staticRedraws);

    // The grid alpha follows the dark mode: the layer is drawn anew for it.
    engine().setPreferDark (! engine().getPreferDark());
    const auto dark = settle();
    EXPECT_NE (dark.staticHash, changed.staticHash);
    EXPECT_GT (dark.staticRedraws, changed.staticRedraws);
}

TEST_F (VisualizationOnScreen, AxisStripsFollowTheLabelSwitchesAndMilkModeDropsThem)
{
    const auto metrics = visualization->getLabelMetrics();
    auto report = renderAndReport();

    // Vertical orientation, a range per panel: the frequencies along the bottom of the whole plot,
    // the levels along the right edge of the panel.
    ASSERT_EQ (report.axes.size(), 2u);
    EXPECT_TRUE (report.axes[0].horizontal);
    EXPECT_FALSE (report.axes[0].levelAxis);
    EXPECT_EQ (report.axes[0].panelType, 1);
    EXPECT_NEAR (report.axes[0].strip.getHeight(), metrics.twoLines, 0.01f);
    EXPECT_FALSE (report.axes[1].horizontal);
    EXPECT_TRUE (report.axes[1].levelAxis);
    EXPECT_EQ (report.axes[1].panelType, 0);
    EXPECT_NEAR (report.axes[1].strip.getWidth(), metrics.labelWidth, 0.01f);

    engine().setBool (PLUGIN_PARAM_BOOL_MILK_MODE, true, 0);
    report = renderAndReport();
    EXPECT_TRUE (report.axes.empty());
    const auto hud = visualization->getHudRect() + visualization->getPosition().toFloat();
    ASSERT_EQ (report.panels.size(), 1u);
    EXPECT_NEAR (report.panels[0].second.getWidth(), hud.getWidth() * (float) frame().getBufferWidth() / (float) editor->getWidth(), 0.01f);
}

TEST_F (VisualizationOnScreen, TheGridStepCountsTheLabelsAlongTheWholeBottomStrip)
{
    // Levels along the bottom: the labels that fit are floor (strip length / label size) of the
    // whole strip, however many panels share it.
    engine().setInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION, 1, 0);
    engine().setShowAxis (true);
    const auto metrics = visualization->getLabelMetrics();

    for (const auto panels : { 1, 3 })
    {
        SCOPED_TRACE (testing::Message() << panels << " panels");
        setLayout (2, panels == 3 ? 2 : 0, panels == 3 ? 2 : 0);
        render();
        const auto report = renderAndReport();
        ASSERT_EQ ((int) report.panels.size(), panels);

        const auto strip = std::find_if (report.axes.begin(), report.axes.end(), [] (const auto& a) { return a.levelAxis; });
        ASSERT_NE (strip, report.axes.end());
        ASSERT_TRUE (strip->horizontal);
        const auto fit = std::max (1, (int) std::floor (strip->strip.getWidth() / (1.5f * (metrics.gridLabelWidth + 6.0f))));
        EXPECT_EQ (report.gridStep, LoudnessAxes::chooseGridStep (report.panelRanges[MEASUREMENT_NORMAL], fit)) << fit << " labels fit";
    }
}

TEST_F (VisualizationOnScreen, AxisLabelsNeverRunIntoEachOther)
{
    // Three narrow panels on the mel scale offer more labels than fit along the bottom.
    setLayout (2, 2, 2);
    engine().setInt (PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2, FREQUENCY_SCALE_MEL, 0);
    render();
    const auto report = renderAndReport();
    ASSERT_EQ (report.panels.size(), 3u);

    int bottomLabels = 0;
    for (size_t i = 0; i < report.labels.size(); ++i)
    {
        for (size_t j = i + 1; j < report.labels.size(); ++j)
            EXPECT_FALSE (report.labels[i].intersects (report.labels[j])) << report.labels[i].toString() << " and " << report.labels[j].toString();
        if (report.labels[i].getY() > report.axes[0].strip.getY())
            ++bottomLabels;
    }
    EXPECT_GE (bottomLabels, 3 * 2);   // still a few under every panel
}

TEST_F (VisualizationOnScreen, AxisLabelsGrowWithTheUiScaleAsTheOtherTextDoes)
{
    // The UI scale is the desktop's scale: on the screen every text of the editor is drawn that
    // many times larger, the widgets' text and the axis labels alike, and the labels' strip
    // along the level axis grows as its labels do.
    const juce::ScopeGuard restore { [this]
    {
        PluginUiScale::setScaleText ("100%");
        editor->updateScaleAndSize (-1, -1);
    } };

    const float scales[] = { 1.0f, 1.2f, 1.5f };
    std::vector<float> strips, labels;
    for (const auto scale : scales)
    {
        SCOPED_TRACE (testing::Message() << "scale " << scale);
        PluginUiScale::setScaleText (juce::String (juce::roundToInt (scale * 100.0f)) + "%");
        editor->updateScaleAndSize (-1, -1);
        const auto toScreen = [this] { return (float) frame().getBufferWidth() / (float) editor->getWidth(); };
        ASSERT_TRUE (korvoWaitFor ([&] { return render() && std::abs (toScreen() - scale) < 0.01f; }, 10000));
        const auto report = renderAndReport();

        const auto levels = std::find_if (report.axes.begin(), report.axes.end(), [] (const auto& a) { return a.levelAxis && ! a.horizontal; });
        ASSERT_NE (levels, report.axes.end());
        strips.push_back (levels->strip.getWidth() * toScreen());
        float widest = 0.0f;
        for (const auto& label : report.labels)
            if (levels->strip.contains (label.getCentre()))
                widest = std::max (widest, label.getWidth() * toScreen());
        ASSERT_GT (widest, 0.0f);
        labels.push_back (widest);
    }

    for (size_t i = 1; i < std::size (scales); ++i)
    {
        EXPECT_NEAR (strips[i] / strips[0], scales[i], 0.02f) << strips[0] << " px at 100 %, " << strips[i] << " px at " << scales[i];
        EXPECT_NEAR (labels[i] / labels[0], scales[i], 0.02f) << labels[0] << " px at 100 %, " << labels[i] << " px at " << scales[i];
    }
}

TEST_F (VisualizationOnScreen, AxisLabelsLieWhollyInTheirStripsAtEveryHeight)
{
    // On the Visualization page with the Kaiser row above the plot, editors of many heights
    // bring a level tick close to the strip's top or bottom end: its label still shows whole.
    editor->getGui()->getStandard()->selectMainTab (1);
    engine().setInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, 4, 0);

    int labelsSeen = 0;
    for (int height = 576; height <= 760; height += 8)
    {
        SCOPED_TRACE (testing::Message() << "editor height " << height);
        editor->setSize (1024, height);
        render();
        const auto report = renderAndReport();
        const auto hud = visualization->getHudRect() + visualization->getPosition().toFloat();
        for (const auto& label : report.labels)
        {
            // Along its strip, the label lies wholly inside it (across a right strip, its
            // blank margin may reach into the plot).
            const auto strip = std::find_if (report.axes.begin(), report.axes.end(), [&label] (const auto& a) { return a.strip.contains (label.getCentre()); });
            ASSERT_NE (strip, report.axes.end()) << label.toString();
            ++labelsSeen;
            const auto along = strip->horizontal ? juce::Range<float> (strip->strip.getX(), strip->strip.getRight())
                                                 : juce::Range<float> (strip->strip.getY(), strip->strip.getBottom());
            EXPECT_TRUE (along.contains (strip->horizontal ? label.getHorizontalRange() : label.getVerticalRange()))
                << label.toString() << " beyond the ends of " << strip->strip.toString();
            EXPECT_TRUE (hud.contains (label)) << label.toString() << " outside " << hud.toString();
        }
    }
    EXPECT_GT (labelsSeen, 0);
}

TEST_F (VisualizationOnScreen, AxisLabelsAreDrawnInATypefaceNoOtherTextShares)
{
    // The OpenGL thread draws the labels, and a typeface loads its glyphs as text first needs
    // them, without a lock: the widgets' text, painted on the message thread meanwhile, must load
    // none into it.
    EXPECT_NE (visualization->getLabelMetrics().font.getTypefacePtr(), createTextFont (13.0f).getTypefacePtr());
}

TEST_F (VisualizationOnScreen, ThePlotAreaLosesTheStripsThatAreShown)
{
    const auto metrics = visualization->getLabelMetrics();
    const juce::Rectangle<float> area (10, 20, 600, 300);
    // (orientation, showAxis, showAltAxis) -> width and height lost.
    const struct { int orientation; bool axis, alt; float width, height; } cases[] = {
        { 0, true, true, metrics.labelWidth, metrics.twoLines }, { 0, true, false, metrics.labelWidth, 0 },
        { 0, false, true, 0, metrics.twoLines }, { 0, false, false, 0, 0 }, { 1, true, true, metrics.labelWidth, metrics.twoLines },
        { 1, true, false, 0, metrics.twoLines }, { 1, false, true, metrics.labelWidth, 0 },
    };
    for (const auto& c : cases)
    {
        engine().setInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION, c.orientation, 0);
        engine().setShowAxis (c.axis);
        engine().setShowAltAxis (c.alt);
        const auto plot = visualization->getPlotArea (area);
        EXPECT_EQ (plot.getPosition(), area.getPosition());
        EXPECT_FLOAT_EQ (plot.getWidth(), 600.0f - c.width) << c.orientation << c.axis << c.alt;
        EXPECT_FLOAT_EQ (plot.getHeight(), 300.0f - c.height) << c.orientation << c.axis << c.alt;
    }
    EXPECT_EQ (visualization->getPlotArea ({ 0, 0, 10, 10 }).getWidth(), 0.0f);   // never negative
}

TEST_F (VisualizationOnScreen, SnapshotsAndPeakHoldsAreDrawnInTheirShades)
{
    const auto source = engine().getTheme().getColour (PluginTheme::COLOUR_SOURCE);
    engine().setSnapshotEnableFor (MEASUREMENT_SOURCE, true);
    engine().setSnapshotShowFor (MEASUREMENT_SOURCE, true);
    engine().setSnapshotFillFor (MEASUREMENT_SOURCE, false);
    engine().setShowSpectrumPeak (true);
    {
        SineFeeder feeder (*processor, 44100.0, 1000.0, 0.25f);
        ASSERT_TRUE (korvoWaitFor ([&]
        {
            const auto report = renderAndReport();
            return std::any_of (report.histograms.begin(), report.histograms.end(), [] (const auto& h) { return h.snapshot; });
        }, 15000));
    }

    const auto report = renderAndReport();
    std::vector<LoudnessVisualizationComponent::HistogramDraw> draws (report.histograms.begin(), report.histograms.end());
    ASSERT_EQ (draws.size(), 3u);   // snapshot, live, peak hold: in that order
    EXPECT_TRUE (draws[0].snapshot);
    EXPECT_TRUE (draws[0].outlineOnly);
    EXPECT_EQ (draws[0].colour.getAlpha(), (juce::uint8) juce::roundToInt (0.8f * 255.0f));
    EXPECT_FALSE (draws[1].outlineOnly);
    EXPECT_EQ (draws[1].colour, source);
    EXPECT_TRUE (draws[2].peak);
    EXPECT_TRUE (draws[2].outlineOnly);
    EXPECT_EQ (draws[2].colour.getAlpha(), 242);
    EXPECT_EQ (draws[2].textureRow, draws[1].textureRow + 1);
}

TEST_F (VisualizationOnScreen, TextBubblesJoinTheStatusTexts)
{
    editor->showTextBubble ("Chorus");
    EXPECT_EQ (renderAndReport().status, (std::vector<juce::String> { "Chorus" }));
    editor->showTextBubble ("");
    EXPECT_TRUE (renderAndReport().status.empty());
}

TEST_F (VisualizationOnScreen, TheOverlayNeverTakesThePointer)
{
    EXPECT_FALSE (visualization->overlay.hitTest (20, 20));
    const auto centre = visualization->getHudRect().getCentre().toInt();
    EXPECT_EQ (visualization->getComponentAt (centre), visualization);
}

TEST_F (VisualizationOnScreen, ClosingTheEditorLeavesTheSnapshotStoreNoLiveView)
{
    {
        SineFeeder feeder (*processor, 44100.0, 1000.0, 0.25f);
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        renderAndReport();
    }
    {
        const std::lock_guard<std::mutex> lock (engine().getSnapshotsMutex());
        const auto live = engine().getSnapshots().getSlot (MEASUREMENT_SOURCE).live();
        ASSERT_GT (live.channelCount, 0);
        EXPECT_NE (live.data[0], nullptr);
    }

    editor.reset();
    const std::lock_guard<std::mutex> lock (engine().getSnapshotsMutex());
    for (const auto row : { MEASUREMENT_SOURCE, MEASUREMENT_TARGET, MEASUREMENT_OUTPUT })
    {
        const auto live = engine().getSnapshots().getSlot (row).live();
        for (int32_t c = 0; c < live.channelCount; ++c)
            EXPECT_EQ (live.data[c], nullptr) << "row " << row << ", channel " << c;
    }
}


// A host that prepares again at another rate while the editor is open (an audio device switched
// to 96 kHz): the display shows the new audio, at its frequencies, as soon as it comes.
TEST_F (VisualizationOnScreen, APreparationAtANewRateShowsTheNewAudioAtItsFrequencies)
{
    // The live Source histogram's level in dB at a frequency, as the display drew it.
    const auto levelAt = [this] (double rate, float hz)
    {
        const auto report = renderAndReport();
        const auto live = std::find_if (report.histograms.begin(), report.histograms.end(), [] (const auto& h) { return h.row == 0 && ! h.snapshot && ! h.peak; });
        if (live == report.histograms.end())
            return -200.0f;
        const auto span = LoudnessSpectrumBuckets::frequencySpan ((float) rate);
        const auto bucket = (int) std::floor (frequencyToNormalized (span, FREQUENCY_SCALE_LOG10, hz) * (float) live->bucketCount);
        return readTexel (live->textureRow, bucket)[1] * 132.0f - 101.0f;   // the manual range, padded
    };
    const auto halfScale = 20.0f * std::log10 (0.5f);

    // Tones on bins of the 8192-point transform: 1500 Hz at 48 kHz, 6000 Hz at 96 kHz.
    processor->prepareToPlay (48000.0, 512);
    {
        SineFeeder feeder (*processor, 48000.0, 1500.0, 0.5f);
        ASSERT_TRUE (korvoWaitFor ([&] { return std::abs (levelAt (48000.0, 1500.0f) - halfScale) < 0.1f; }, 15000));
    }

    processor->prepareToPlay (96000.0, 512);
    SineFeeder feeder (*processor, 96000.0, 6000.0, 0.5f);
    EXPECT_TRUE (korvoWaitFor ([&] { return std::abs (levelAt (96000.0, 6000.0f) - halfScale) < 0.1f; }, 5000))
        << levelAt (96000.0, 6000.0f) << " dB at 6 kHz";
    EXPECT_LT (levelAt (96000.0, 1500.0f), halfScale - 40.0f) << "the old tone is still shown";
}

// A host rendering in large blocks: the spectra of one block are presented across its length, and
// the frames go on until the last of them is shown, though no audio follows.
TEST_F (VisualizationOnScreen, TheLastHostBlocksSpectraAreAllShownWhenTheAudioStops)
{
    constexpr int hostBlock = 65536;   // about 1.5 s
    processor->prepareToPlay (44100.0, hostBlock);
    juce::AudioBuffer<float> block (2, hostBlock);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < hostBlock; ++i)
            block.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 44100.0));
    juce::MidiBuffer midi;
    processor->processBlock (block, midi);

    const auto pending = [this]
    {
        const std::lock_guard<std::mutex> lock (engine().getHistoryMutex());
        int count = 0;
        for (const auto row : { MEASUREMENT_SOURCE, MEASUREMENT_TARGET, MEASUREMENT_OUTPUT })
            count += engine().getHistory().getQueue (row)->getPendingCount();
        return count;
    };
    ASSERT_GT (pending(), 0);
    EXPECT_TRUE (korvoWaitFor ([&] { return pending() == 0; }, 6000)) << pending() << " spectra never shown";
}

TEST_F (VisualizationOnScreen, TheOverlayOperationCopiesThePanelTextureOverTheWholeBuffer)
{
    ASSERT_TRUE (render());
    const auto w = frame().getBufferWidth(), h = frame().getBufferHeight();
    ASSERT_GT (w, 8);
    ASSERT_GT (h, 8);

    std::vector<uint8_t> pixels ((size_t) w * (size_t) h * 4, 0);
    ASSERT_TRUE (korvoRunOnGLThread (frame().getContext(), [&]
    {
        // A one-texel source in every unit, and a target of the buffer's size cleared to black.
        const uint8_t texel[4] = { 200, 40, 10, 255 };
        GLuint source = 0, target = 0, framebuffer = 0;
        glGenTextures (1, &source);
        glBindTexture (GL_TEXTURE_2D, source);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        glGenTextures (1, &target);
        glBindTexture (GL_TEXTURE_2D, target);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers (1, &framebuffer);
        glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
        for (GLenum unit : { GL_TEXTURE0, GL_TEXTURE1, GL_TEXTURE2 })
        {
            glActiveTexture (unit);
            glBindTexture (GL_TEXTURE_2D, source);
        }
        glActiveTexture (GL_TEXTURE0);
        glDisable (GL_BLEND);

        visualization->drawOverlay();

        glReadPixels (0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        for (GLenum unit : { GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0 })
        {
            glActiveTexture (unit);
            glBindTexture (GL_TEXTURE_2D, 0);
        }
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers (1, &framebuffer);
        glDeleteTextures (1, &target);
        glDeleteTextures (1, &source);
    }));

    // Every corner and the middle: the quad spans the whole buffer.
    for (const auto& [x, y] : { std::pair { 0, 0 }, { w - 1, 0 }, { 0, h - 1 }, { w - 1, h - 1 }, { w / 2, h / 2 } })
    {
        const auto* p = pixels.data() + ((size_t) y * (size_t) w + (size_t) x) * 4;
        EXPECT_EQ (p[0], 200) << x << "," << y;
        EXPECT_EQ (p[1], 40) << x << "," << y;
        EXPECT_EQ (p[2], 10) << x << "," << y;
    }

    // The editor's own frames go on drawing afterwards.
    EXPECT_TRUE (render());
}

// Audio that changes nothing on screen draws nothing: silence on every page, and any audio on
// the pages that show no panel. What does change still draws at once: a page switch, a resize,
// the pointer, audio that is not silent.
TEST_F (VisualizationOnScreen, AnUnchangedPictureDrawsNoFramesWhileAChangeStillDraws)
{
    auto* standard = editor->getGui()->getStandard();
    auto& layer = frame().getComponentLayer();
    const auto frames = [this] { return frame().getStatistics().frames; };
    const auto run = [] (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); };
    // Frames that come after a change end once it is shown: a second without one (a resize's
    // last relayout can land a little later on a loaded machine).
    const auto settle = [&]
    {
        return korvoWaitFor ([&]
        {
            const auto before = frames();
            run (1000);
            return frames() == before;
        }, 10000);
    };
    // Frames and widget paints over a second of the page left alone: a count, not a time. A
    // stray one is allowed; a picture redrawn for nothing draws 20 to 40 a second.
    const auto expectIdle = [&] (const char* what)
    {
        EXPECT_TRUE (settle()) << what << ": the frames never stop";
        const auto framesBefore = frames();
        const auto paintsBefore = layer.getStatistics().paints;
        run (1000);
        EXPECT_LE (frames() - framesBefore, 4u) << what;
        EXPECT_LE (layer.getStatistics().paints - paintsBefore, 4u) << what;
    };
    const auto draws = [&] (const char* what, const std::function<void()>& change)
    {
        const auto before = frames();
        change();
        EXPECT_TRUE (korvoWaitFor ([&] { return frames() > before; }, 5000)) << what << " drew nothing";
    };

    {
        SineFeeder silence (*processor, 44100.0, 1000.0, 0.0f);
        for (int tab = 0; tab < LoudnessGuiTab::MAIN_TAB_COUNT; ++tab)
        {
            SCOPED_TRACE (testing::Message() << "tab " << tab);
            if (tab > 0)
                draws ("the page switch", [&] { standard->selectMainTab (tab); });
            expectIdle ("silence");
        }

        draws ("the page switch", [&] { standard->selectMainTab (LoudnessGuiTab::TAB_SPECTRUM); });
        expectIdle ("silence on the Spectrum page again");
        draws ("a resize", [&] { editor->setSize (editor->getWidth() + 40, editor->getHeight()); });
        expectIdle ("silence after the resize");
        draws ("the pointer", [&]
        {
            visualization->mouseMove (korvoMouseEventAt (*visualization, visualization->getLocalBounds().getCentre().toFloat()));
        });
        expectIdle ("silence under a still pointer");
    }

    // A tone keeps drawing while it comes in (frames on a loaded machine may take long).
    SineFeeder tone (*processor, 44100.0, 1000.0, 0.5f);
    draws ("a tone", [] {});
    const auto before = frames();
    EXPECT_TRUE (korvoWaitFor ([&] { return frames() >= before + 3; }, 10000)) << "a tone coming in is not shown as it comes";

    draws ("the page switch", [&] { standard->selectMainTab (LoudnessGuiTab::TAB_ABOUT); });
    expectIdle ("a tone on the About page");
}

// A loaded file's spectrum is built anew for every choice of the FFT menu: the choice rebuilds the
// history, and the file is analysed again with the new window or size, so the spectrum is drawn
// after the choice as it was before and the file stays loaded.
TEST_F (VisualizationOnScreen, ALoadedFilesSpectrumIsDrawnAfterEveryFftChoice)
{
    const auto file = home.getFolder().getChildFile ("tone.wav");
    {
        juce::AudioBuffer<float> tones (2, 9600);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < tones.getNumSamples(); ++i)
                tones.setSample (c, i, 0.25f * std::sin (0.05f * (float) (i * (c + 1))));
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (file.createOutputStream().release(), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tones, 0, tones.getNumSamples());
    }
    ASSERT_TRUE (processor->loadAudioFiles ({ file.getFullPathName() })) << processor->getAudioFile().getLastError();

    // Without the file the panel shows no Source colour at all; with it, thousands of pixels.
    const auto spectrumShown = [this] { return loudnessSourceSpectrumPixels (*editor, engine()) > 2000; };
    ASSERT_TRUE (korvoWaitFor (spectrumShown, 5000)) << loudnessSourceSpectrumPixels (*editor, engine());

    // Every item of both submenus, as the menu runs it, in the order the menu lists them.
    auto menu = editor->getGui()->getStandard()->buildFFTPopupMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.action == nullptr)
            continue;
        SCOPED_TRACE (item.text);
        item.action();
        EXPECT_TRUE (korvoWaitFor (spectrumShown, 5000)) << loudnessSourceSpectrumPixels (*editor, engine()) << " pixels";
        EXPECT_TRUE (processor->getAudioFile().isLoaded());
        if (testing::Test::HasFailure())
            break;
    }
}

TEST (VisualizationStatus, TheBufferLineShowsOnlyWhileTheDelayBufferFills)
{
    const struct { const char* what; int64_t total, filled; double rate; const char* text; } cases[] = {
        { "half full at 48 kHz", 96000, 48000, 48000.0, "buffer 50.00% ...\n" },
        { "less than 0.4 s in", 96000, 19199, 48000.0, "" },
        { "less than 0.4 s left", 96000, 76801, 48000.0, "" },
        { "no delay", 0, 512, 48000.0, "" },
        // An engine not yet prepared (a standalone program without an audio device) holds a
        // placeholder delay at a placeholder rate: nothing fills, nothing is shown.
        { "not prepared", 32, 32, 1.0, "" },
        { "more in than the delay", 32, 64, 1.0, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LoudnessVisualizationComponent::bufferFillingText (c.total, c.filled, c.rate), juce::String (c.text)) << c.what;
}

TEST (VisualizationInkScan, FindsWhereAnImageShowsInRectanglesThatAreOpaqueThroughoutOrNot)
{
    // Premultiplied ARGB, cleared: a box, a line, runs of one start and different ends in rows
    // one below the other, an opaque run meeting a translucent one, ink at the right edge.
    juce::Image image (juce::Image::ARGB, 40, 12, true, juce::SoftwareImageType());
    const auto opaqueColour = juce::Colour (0xff203040), faint = juce::Colour (0x40ffffff);
    const juce::Rectangle<int> box (5, 2, 10, 6), line (20, 0, 2, 12);
    {
        juce::Graphics g (image);
        g.setColour (opaqueColour);
        g.fillRect (box);
        g.fillRect (30, 10, 3, 1);
        g.setColour (faint);
        g.fillRect (line);
        g.fillRect (25, 3, 4, 1);
        g.fillRect (25, 4, 8, 1);
        g.fillRect (33, 10, 3, 1);
        g.fillRect (36, 0, 4, 2);
    }

    LoudnessVisualizationComponent::InkScan scan;
    juce::RectangleList<int> translucent, opaque;
    for (int pass = 0; pass < 2; ++pass)   // the scratch space kept from the first does not leak into the second
    {
        scan.find (image, translucent, opaque);
        SCOPED_TRACE (pass);

        // Every pixel that shows lies in exactly one rectangle, of the list its alpha says;
        // every other in none.
        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                int inTranslucent = 0, inOpaque = 0;
                for (const auto& r : translucent)
                    inTranslucent += r.contains (x, y) ? 1 : 0;
                for (const auto& r : opaque)
                    inOpaque += r.contains (x, y) ? 1 : 0;
                const auto pixel = image.getPixelAt (x, y);
                const auto expectedOpaque = pixel.getAlpha() == 0xff ? 1 : 0;
                const auto expectedTranslucent = pixel.getAlpha() != 0 && pixel.getAlpha() != 0xff ? 1 : 0;
                ASSERT_EQ (inOpaque, expectedOpaque) << x << ", " << y;
                ASSERT_EQ (inTranslucent, expectedTranslucent) << x << ", " << y;
            }
        }

        // Rows that repeat a run grow one rectangle.
        const auto holds = [] (const juce::RectangleList<int>& list, juce::Rectangle<int> r)
        {
            return std::any_of (list.begin(), list.end(), [r] (const juce::Rectangle<int>& each) { return each == r; });
        };
        EXPECT_TRUE (holds (opaque, box));
        EXPECT_TRUE (holds (translucent, line));
        EXPECT_EQ (opaque.getNumRectangles(), 2);
        EXPECT_EQ (translucent.getNumRectangles(), 5);
    }

    // Without an alpha channel the scan cannot tell: the whole image.
    const juce::Image rgb (juce::Image::RGB, 8, 4, true, juce::SoftwareImageType());
    scan.find (rgb, translucent, opaque);
    EXPECT_EQ (translucent.getBounds(), rgb.getBounds());
    EXPECT_TRUE (opaque.isEmpty());
}
