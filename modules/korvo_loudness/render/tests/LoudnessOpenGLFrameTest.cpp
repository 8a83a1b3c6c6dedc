#include "render/LoudnessOpenGLFrame.h"

#include "KorvoMappedLibraries.h"
#include "KorvoTestGL.h"
#include "KorvoTestHome.h"
#include "KorvoTestMouse.h"
#include "PluginTestDisplay.h"
#include "capture/PluginCaptureComposition.h"
#include "capture/PluginCaptureFrames.h"
#include "editor/LoudnessCaptureCompositor.h"
#include "editor/LoudnessAudioProcessorEditor.h"
#include "editor/LoudnessGui.h"
#include "editor/LoudnessGuiStandard.h"
#include "editor/LoudnessVisualizationComponent.h"
#include "engine/Loudness.h"
#include "gui/PluginTheme.h"
#include "processor/LoudnessAudioProcessor.h"
#include "render/LoudnessComponentLayer.h"
#include "settings/PluginUserOptions.h"
#include "KorvoSanitizerBuild.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

using namespace juce::gl;

namespace
{
/** Overrides the editor's process modes for the editors a test makes. */
struct ScopedModes
{
    explicit ScopedModes (LoudnessAudioProcessorEditor::Modes modes) { LoudnessAudioProcessorEditor::setModesForTesting (modes); }
    ~ScopedModes() { LoudnessAudioProcessorEditor::setModesForTesting (std::nullopt); }
};

struct ScopedRenderDepth
{
    explicit ScopedRenderDepth (int bitsPerChannel) { lockPluginUserOptions()->renderBPP = bitsPerChannel; }
    ~ScopedRenderDepth() { lockPluginUserOptions()->renderBPP = 8; }
};

/** The product's editor in a window of its own, rendering on its timer. */
struct EditorOnScreen
{
    KorvoTestHome home;
    LoudnessAudioProcessor processor { "KorvoTestbench" };
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;

    EditorOnScreen()
    {
        editor.reset (dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    ~EditorOnScreen() { editor.reset(); }

    LoudnessOpenGLFrame& frame() { return *editor->getFrame(); }

    /** Asks for frames (a still picture gets none of its own) until count more have come. */
    bool waitForFrames (uint64_t count)
    {
        const auto start = frame().getStatistics().frames;
        return korvoWaitFor ([&]
        {
            editor->triggerRepaint();
            return frame().getStatistics().frames >= start + count;
        });
    }

    bool waitForContext()
    {
        return korvoWaitFor ([&] { return frame().isContextAlive(); });
    }
};

/** Draws a given number of raster panels per frame. */
struct PanelRenderer : LoudnessAudioProcessorEditor::Renderer
{
    PanelRenderer (LoudnessAudioProcessorEditor& e, int panelsPerFrame, int buckets)
        : editor (e), panels (panelsPerFrame), texels ((size_t) buckets * 4, 0.5f)
    {
        editor.addRenderer (this);
    }
    ~PanelRenderer() override { editor.removeRenderer (this); }

    void drawRasterFX (uint32_t, uint32_t) override
    {
        ++rasterCalls;
        LoudnessRasterPanelRecord record;
        record.overscanRect = record.innerRect = { 10.0f, 10.0f, 200.0f, 100.0f };
        record.colour = juce::Colours::orange;
        record.bucketCount = (float) (texels.size() / 4);
        record.texels = texels.data();
        for (int i = 0; i < panels; ++i)
            editor.drawRasterPanel (record);
    }

    LoudnessAudioProcessorEditor& editor;
    const int panels;
    std::vector<float> texels;
    std::atomic<int> rasterCalls { 0 };
};

/** A plain widget of one colour. */
struct Swatch : juce::Component
{
    juce::Colour colour { 0xff12ab34 };
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
};

/** The captures the frame has composed so far; in a sanitizer build, after a first one made and
    waited for here. A capture waits CAPTURE_TIMEOUT_MS for its frame, which the first capture
    frame (it builds the programs it draws with) outlasts there on a loaded machine, while the
    next ones do not: the captures a test checks come after it. */
uint64_t capturesAfterTheFirst (LoudnessAudioProcessorEditor& editor)
{
    auto& frame = *editor.getFrame();
   #if KORVO_SANITIZER_BUILD
    editor.captureFrameAndWait();
    korvoWaitFor ([&] { return frame.getStatistics().captures > 0; });
   #endif
    return frame.getStatistics().captures;
}

juce::Colour pixelAt (const juce::Image& image, int x, int y)
{
    return image.isValid() ? image.getPixelAt (x, y) : juce::Colour();
}

/** On the OpenGL thread: the window's w x h pixels as RGBA rows, bottom row first. */
void readScreen (std::vector<uint8_t>& pixels, int w, int h)
{
    pixels.resize ((size_t) w * (size_t) h * 4);
    glBindFramebuffer (GL_READ_FRAMEBUFFER, 0);
    glReadPixels (0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
}

/** Runs a job on the OpenGL thread while the message thread waits holding its loop. The
    widgets' layer is painted and handed over by the message thread alone, at its own pace (a
    sanitizer build's paints lag the frames by seconds on a loaded machine), and taken by the next
    frame that comes: every frame the job draws shows the layer its first frame took. Drawings
    compared pixel for pixel are made within one such job. The OpenGL thread never waits for the
    message thread. */
bool runOnGLThreadWithWidgetsStill (juce::OpenGLContext& context, std::function<void()> function)
{
    return korvoRunOnGLThread (context, std::move (function), 20000, KorvoWaitMessages::held);
}

// Taken before main, when every library the program is linked to is mapped and no editor exists.
const bool openGLMappedAtStart = korvoLibraryIsMapped ("/libGL.so");
} // namespace

TEST (LoudnessOpenGLFrame, TheOpenGLLibraryIsOpenedWithTheFirstContextNotAtStart)
{
    // Linked, it and its own libraries cost every start of every program a third of its time
    // before main, editor or not.
    EXPECT_FALSE (openGLMappedAtStart);

    EditorOnScreen screen;
    ASSERT_TRUE (screen.waitForContext());
    EXPECT_TRUE (screen.waitForFrames (2));
    EXPECT_TRUE (korvoLibraryIsMapped ("/libGL.so"));
}

TEST (LoudnessOpenGLFrame, FramebuffersFollowTheRenderDepth)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    // The unsized GL_RGBA of 8 bits per channel (stored as the window's BGRA) reads back as
    // itself or as GL_RGBA8.
    const struct { int bpp; GLint internalFormat; int depth; bool composes; } cases[] = {
        { 8, GL_RGBA, 8, false }, { 16, GL_RGB16F, 16, true }, { 32, GL_RGB32F, 32, true }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpp << " bits per channel");
        EditorOnScreen screen;
        // After the engine has read the settings, which set the options anew.
        const ScopedRenderDepth depth (c.bpp);
        ASSERT_TRUE (screen.waitForFrames (3));
        EXPECT_TRUE (screen.frame().isUsable());
        EXPECT_EQ (screen.frame().getBufferWidth(), 1024);
        EXPECT_EQ (screen.frame().getBufferHeight(), 576);
        EXPECT_EQ (screen.frame().getBufferDepth(), c.depth);
        EXPECT_EQ (screen.frame().getStatistics().composedFrames > 0, c.composes);

        // Framebuffer 2 is made by the first frame composed off the screen.
        const auto made = c.composes ? 3 : 2;
        EXPECT_EQ (screen.frame().getColourTexture (2) != 0, c.composes);
        GLint formats[3] = {};
        ASSERT_TRUE (korvoRunOnGLThread (screen.frame().getContext(), [&]
        {
            for (int i = 0; i < made; ++i)
            {
                glBindTexture (GL_TEXTURE_2D, screen.frame().getColourTexture (i));
                glGetTexLevelParameteriv (GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &formats[i]);
            }
            glBindTexture (GL_TEXTURE_2D, 0);
        }));
        for (int i = 0; i < made; ++i)
            EXPECT_TRUE (formats[i] == c.internalFormat || (c.bpp == 8 && formats[i] == GL_RGBA8)) << formats[i];
    }
}

TEST (LoudnessOpenGLFrame, ARasterPassDrawsAtMostSixtyFourPanels)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    EditorOnScreen screen;
    // 65 panels a frame, each with more buckets than a row of the 1024-pixel buffer holds.
    PanelRenderer renderer (*screen.editor, 65, 3000);
    // A frame is counted as it starts: once the fourth has, the three before it are done.
    ASSERT_TRUE (screen.waitForFrames (4));
    ASSERT_GE (renderer.rasterCalls.load(), 3);

    const auto statistics = screen.frame().getStatistics();
    EXPECT_EQ (statistics.lastPanelsDrawn, 64);
    EXPECT_EQ (statistics.lastPanelsSkipped, 1);
}

TEST (LoudnessOpenGLFrame, AnOldVersionOnlyClearsToTheBackground)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    LoudnessOpenGLFrame::setVersionTextForTesting ("2.0 forced");
    const juce::ScopeGuard restore { [] { LoudnessOpenGLFrame::setVersionTextForTesting ({}); } };

    EditorOnScreen screen;
    PanelRenderer renderer (*screen.editor, 1, 16);
    ASSERT_TRUE (screen.waitForContext());
    EXPECT_FALSE (screen.frame().isUsable());
    EXPECT_EQ (screen.frame().getGLVersion(), 20.0f);

    // Where no widget paints (the widgets are still shown over the cleared frame).
    uint8_t pixel[4] = {};
    ASSERT_TRUE (korvoRunOnGLThread (screen.frame().getContext(), [&]
    {
        screen.frame().renderFrameNow();
        const auto widgets = screen.frame().getComponentLayer().readTextureForTesting();
        juce::Point<int> probe (20, 20);
        for (int i = 0; i < widgets.getWidth() * widgets.getHeight(); ++i)
            if (widgets.getPixelAt (i % widgets.getWidth(), i / widgets.getWidth()).getAlpha() == 0)
            {
                probe = { i % widgets.getWidth(), i / widgets.getWidth() };
                break;
            }
        glBindFramebuffer (GL_READ_FRAMEBUFFER, 0);
        glReadPixels (probe.x, screen.editor->getHeight() - 1 - probe.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    }));

    const auto background = screen.processor.getLoudness().getTheme().getBackgroundColour();
    EXPECT_EQ (pixel[0], background.getRed());
    EXPECT_EQ (pixel[1], background.getGreen());
    EXPECT_EQ (pixel[2], background.getBlue());
    EXPECT_EQ (renderer.rasterCalls.load(), 0);
    EXPECT_EQ (screen.frame().getStatistics().frames, 0u);
}

TEST (LoudnessOpenGLFrame, CaptureFramesFollowAudioTimeAndHoldTheComponents)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    const ScopedModes modes ({ false, true, false });
    EditorOnScreen screen;
    Swatch swatch;
    swatch.setBounds (100, 100, 60, 40);
    screen.editor->addAndMakeVisible (swatch);
    ASSERT_TRUE (screen.waitForContext());
    const auto capturesBefore = capturesAfterTheFirst (*screen.editor);

    auto& settings = screen.processor.getCaptureSettings();
    settings.video = true;
    settings.types[CAPTURE_TYPE_NORMAL] = true;

    int renders = 0;
    std::vector<juce::Image> delivered;
    const auto render = [&] { ++renders; screen.editor->captureFrameAndWait(); };
    const auto image = [&] (int32_t type) { return screen.editor->getCaptureImage (type); };
    const auto deliver = [&] (int32_t type, const juce::Image& frame) { EXPECT_EQ (type, 0); delivered.push_back (frame); };

    // At 48 kHz a frame is due every 800 samples: frame n once n x 800 samples are processed.
    const struct { uint64_t processed; int frames; } steps[] = {
        { 0, 1 }, { 300, 1 }, { 799, 1 }, { 800, 2 }, { 1600, 3 }, { 2000, 3 }, { 4000, 6 }
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (testing::Message() << step.processed << " samples");
        renderCaptureFrames (settings, 48000.0, step.processed, render, image, deliver);
        EXPECT_EQ (renders, step.frames);
        EXPECT_EQ ((int) settings.frameCounter.load(), step.frames);
    }

    EXPECT_EQ (screen.frame().getStatistics().captures, capturesBefore + (uint64_t) renders);
    ASSERT_EQ (delivered.size(), (size_t) renders);
    const auto& last = delivered.back();
    EXPECT_EQ (last.getWidth(), 1024);
    EXPECT_EQ (last.getHeight(), 576);
    EXPECT_EQ (pixelAt (last, 130, 120), swatch.colour);
    EXPECT_EQ (pixelAt (last, 101, 139), swatch.colour);
    // Beside the widget: the rendered frame, opaque.
    EXPECT_NE (pixelAt (last, 170, 120), swatch.colour);
    EXPECT_EQ (pixelAt (last, 170, 120).getAlpha(), 0xff);
}

/** The product's editor in a document window (title bar and border), composing capture frames of
    the normal and the 720p type. */
struct EditorInWindow
{
    KorvoTestHome home;
    ScopedModes modes { { false, true, false } };
    LoudnessAudioProcessor processor { "KorvoTestbench" };
    juce::DocumentWindow window { "Capture", juce::Colours::darkslategrey, juce::DocumentWindow::closeButton, true };
    LoudnessAudioProcessorEditor* editor = nullptr;
    Swatch swatch;

    EditorInWindow()
    {
        auto& settings = processor.getCaptureSettings();
        settings.video = true;
        settings.types[CAPTURE_TYPE_NORMAL] = true;
        settings.types[CAPTURE_TYPE_720P] = true;
        editor = dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor());
        swatch.setBounds (100, 100, 60, 40);
        editor->addAndMakeVisible (swatch);
        window.setContentOwned (editor, true);
        window.setVisible (true);
    }

    bool waitForContext() { return korvoWaitFor ([&] { return editor->getFrame()->isContextAlive(); }); }
    juce::Point<int> editorOffset() const { return window.getLocalPoint (editor, juce::Point<int>()); }
};

TEST (LoudnessOpenGLFrame, CaptureFramesShowTheWindowFrameAndTheDerivedFormats)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    EditorInWindow screen;
    ASSERT_TRUE (screen.waitForContext());
    capturesAfterTheFirst (*screen.editor);
    screen.editor->captureFrameAndWait();

    // The normal frame: the window, title bar and border included, with the editor's frame inside.
    const auto normal = screen.editor->getCaptureImage (CAPTURE_TYPE_NORMAL);
    ASSERT_EQ (normal.getWidth(), screen.window.getWidth());
    ASSERT_EQ (normal.getHeight(), screen.window.getHeight());
    const auto offset = screen.editorOffset();
    ASSERT_GT (offset.y, 10);
    EXPECT_EQ (pixelAt (normal, offset.x + 130, offset.y + 120), screen.swatch.colour);

    // (Away from the title, whose colour follows the window's activity.)
    const auto titleBar = screen.window.createComponentSnapshot ({ 0, 0, screen.window.getWidth(), offset.y }, true, 1.0f);
    for (const auto& point : { juce::Point<int> (20, offset.y / 2), juce::Point<int> (2, offset.y - 2),
                               juce::Point<int> (screen.window.getWidth() - offset.y / 2, offset.y / 2) })
        EXPECT_EQ (pixelAt (normal, point.x, point.y), pixelAt (titleBar, point.x, point.y)) << point.toString();

    // Every pixel: the window as it paints itself whole (no message ran since the capture, so it
    // paints as it did then), with the editor's frame copied over it.
    juce::Image expected (juce::Image::ARGB, normal.getWidth(), normal.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (expected);
        screen.window.paint (g);
        for (auto* child : screen.window.getChildren())
        {
            if (child == screen.editor || ! child->isVisible() || child->getY() >= offset.y)
                continue;
            g.saveState();
            g.setOrigin (child->getPosition());
            child->paintEntireComponent (g, true);
            g.restoreState();
        }
    }
    ASSERT_TRUE (screen.editor->getFrame()->copyCaptureImageInto (expected, offset.x, offset.y));
    std::optional<juce::Point<int>> firstDifference;
    int differences = 0;
    for (int y = 0; y < normal.getHeight(); ++y)
        for (int x = 0; x < normal.getWidth(); ++x)
            if (normal.getPixelAt (x, y) != expected.getPixelAt (x, y))
            {
                ++differences;
                if (! firstDifference)
                    firstDifference = juce::Point<int> (x, y);
            }
    EXPECT_EQ (differences, 0) << "first at " << firstDifference.value_or (juce::Point<int>()).toString();

    // The 720p frame shows the normal frame through the tracked area, anchored at half height.
    const auto derived = screen.editor->getCaptureImage (CAPTURE_TYPE_720P);
    ASSERT_EQ (derived.getBounds(), juce::Rectangle<int> (1280, 720));
    const auto area = screen.editor->getCaptureCompositor()->getRegions (CAPTURE_TYPE_720P).getCurrent().translated ((float) offset.x, (float) offset.y);
    const auto transform = PluginCaptureComposition::areaTransform (normal.getWidth(), normal.getHeight(), 1.0f, 1280, 720, area, 0.5f);
    const auto swatchCentre = juce::Point<float> ((float) offset.x + 130.0f, (float) offset.y + 120.0f).transformedBy (transform);
    EXPECT_EQ (pixelAt (derived, juce::roundToInt (swatchCentre.x), juce::roundToInt (swatchCentre.y)), screen.swatch.colour);

    // The read-back frame copied into a smaller image at an offset is clipped to it.
    juce::Image small (juce::Image::ARGB, 100, 50, true, juce::SoftwareImageType());
    const auto editorFrame = screen.editor->getFrame()->getCaptureImage (0);
    ASSERT_TRUE (screen.editor->getFrame()->copyCaptureImageInto (small, -110, -105));
    EXPECT_EQ (pixelAt (small, 20, 15), screen.swatch.colour);
    EXPECT_EQ (pixelAt (small, 99, 49), pixelAt (editorFrame, 209, 154));
    ASSERT_TRUE (screen.editor->getFrame()->copyCaptureImageInto (small, 90, 45));
    EXPECT_EQ (pixelAt (small, 95, 48), pixelAt (editorFrame, 5, 3));
}

TEST (LoudnessOpenGLFrame, NumberedBackgroundsReachTheDerivedFormats)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    const auto folder = juce::File::createTempFile ("capture-backgrounds");
    folder.createDirectory();
    const juce::ScopeGuard removeFolder { [&] { folder.deleteRecursively(); } };
    juce::Image red (juce::Image::RGB, 64, 36, false);
    red.clear (red.getBounds(), juce::Colours::red);
    {
        juce::FileOutputStream stream (folder.getChildFile ("000001.png"));
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (red, stream));
    }

    EditorInWindow screen;
    auto& settings = screen.processor.getCaptureSettings();
    settings.backgroundDir = folder.getFullPathName().toStdString();
    settings.backgroundFrameCount = 2;   // 000002.png is missing
    settings.totalFrameCount = 600;
    ASSERT_TRUE (screen.waitForContext());
    capturesAfterTheFirst (*screen.editor);

    const struct { uint32_t frame; bool redBackground; juce::Colour centre; } cases[] = {
        { 0, true, juce::Colours::red },     // the first file, the editor not faded in yet
        { 1, false, {} },                    // the missing second file: the default background
        { 300, true, {} },                   // the first file again, the editor shown over it
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frame);
        settings.frameCounter = c.frame;
        screen.editor->captureFrameAndWait();
        const auto derived = screen.editor->getCaptureImage (CAPTURE_TYPE_720P);
        EXPECT_EQ (pixelAt (derived, 3, 3) == juce::Colours::red, c.redBackground);
        EXPECT_EQ (pixelAt (derived, 1276, 716) == juce::Colours::red, c.redBackground);
        if (c.centre != juce::Colour())
        {
            EXPECT_EQ (pixelAt (derived, 640, 360), c.centre);
        }
    }
    EXPECT_NE (pixelAt (screen.editor->getCaptureImage (CAPTURE_TYPE_720P), 640, 360), juce::Colours::red);
}

TEST (LoudnessOpenGLFrame, CapturesRunNoMessageHandlerAndWorkFromAnyThread)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    const ScopedModes modes ({ false, true, false });
    EditorOnScreen screen;
    Swatch swatch;
    swatch.setBounds (300, 200, 50, 50);
    screen.editor->addAndMakeVisible (swatch);
    ASSERT_TRUE (screen.waitForContext());
    const auto capturesBefore = capturesAfterTheFirst (*screen.editor);

    // On the message thread: the capture waits without running any handler.
    bool handlerRan = false;
    juce::MessageManager::callAsync ([&] { handlerRan = true; });
    screen.editor->captureFrameAndWait();
    EXPECT_FALSE (handlerRan);
    EXPECT_EQ (screen.frame().getStatistics().captures, capturesBefore + 1);
    EXPECT_EQ (pixelAt (screen.editor->getCaptureImage (0), 320, 220), swatch.colour);
    korvoWaitFor ([&] { return handlerRan; });

    // From another thread, while the message thread runs its loop: the frame paints the
    // component layer itself, so a change of the widget shows.
    swatch.colour = juce::Colour (0xffd04080);
    swatch.repaint();
   #if KORVO_SANITIZER_BUILD
    // A capture waits CAPTURE_TIMEOUT_MS for the message thread to paint what changed, and a
    // sanitizer build's paints of the whole window take so long that the layer's pacing holds the
    // next one back for longer: there the change is painted before the capture is asked for.
    auto& layer = screen.frame().getComponentLayer();
    korvoWaitFor ([&, painted = layer.getStatistics().paints] { return layer.getStatistics().paints > painted; });
   #endif
    std::atomic<bool> done { false };
    std::thread capturer ([&] { screen.editor->captureFrameAndWait(); done = true; });
    EXPECT_TRUE (korvoWaitFor ([&] { return done.load(); }));
    capturer.join();
    EXPECT_EQ (screen.frame().getStatistics().captures, capturesBefore + 2);
    EXPECT_EQ (pixelAt (screen.editor->getCaptureImage (0), 320, 220), swatch.colour);
}

TEST (LoudnessOpenGLFrame, ACaptureHoldsWhatWasPaintedBeforeItWhileTheMessageThreadPaintsMore)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    /** A widget whose painting into the widgets' layer, while the test holds it, lasts until a
        frame has found the layer being handed over, or a second at most (a frame that waited for
        the paint could not say so). (The window's own painting paints it too, outside the layer.) */
    struct SlowWidget : juce::Component
    {
        std::function<bool()> frameFoundLayerBusy;
        bool holding = false, letGoByAFrame = false;
        std::atomic<bool> painting { false };
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::grey);
            if (! holding)
                return;
            painting = true;
            const auto until = juce::Time::getMillisecondCounterHiRes() + 1000.0 * korvoTestTimeScale();
            while (! frameFoundLayerBusy() && juce::Time::getMillisecondCounterHiRes() < until)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            letGoByAFrame = frameFoundLayerBusy();
        }
    };
    /** Holds the capture's frame in its threshold pass, before the widgets are laid over it,
        until the message thread paints the slow widget into the layer. */
    struct Hold : LoudnessAudioProcessorEditor::Renderer
    {
        Hold (LoudnessAudioProcessorEditor& e, SlowWidget& w) : editor (e), widget (w) { editor.addRenderer (this); }
        ~Hold() override { editor.removeRenderer (this); }
        void drawThresholds() override
        {
            if (! armed.load())
                return;
            reached = true;
            // On the OpenGL thread: no message loop to run here.
            const auto until = juce::Time::getMillisecondCounterHiRes() + 20000.0 * korvoTestTimeScale();
            while (! widget.painting.load() && juce::Time::getMillisecondCounterHiRes() < until)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        LoudnessAudioProcessorEditor& editor;
        SlowWidget& widget;
        std::atomic<bool> armed { false }, reached { false };
    };

    const ScopedModes modes ({ false, true, false });
    EditorOnScreen screen;
    Swatch swatch;
    swatch.setBounds (300, 200, 50, 50);
    SlowWidget slow;
    slow.setBounds (500, 200, 50, 50);
    screen.editor->addAndMakeVisible (swatch);
    screen.editor->addAndMakeVisible (slow);
    Hold hold (*screen.editor, slow);
    ASSERT_TRUE (screen.waitForContext());
    // A first capture builds the programs a capture draws with: the checked capture's frame then
    // goes on at once while the widget paints.
    screen.editor->captureFrameAndWait();
    ASSERT_TRUE (korvoWaitFor ([&] { return screen.frame().getStatistics().captures > 0; }));
    const auto capturesBefore = screen.frame().getStatistics().captures;

    // The swatch changes and is painted and handed over before the capture is asked for.
    auto& layer = screen.frame().getComponentLayer();
    swatch.colour = juce::Colour (0xffd04080);
    const auto paints = layer.getStatistics().paints;
    swatch.repaint();
    ASSERT_TRUE (korvoWaitFor ([&] { return layer.getStatistics().paints > paints; }));

    // A capture from another thread; while its frame is under way, another widget changes and the
    // message thread paints it into the layer. The frame that finds the swatch's hand-over still
    // held (the message thread painting again) must not keep the older layer in the capture.
    std::atomic<bool> done { false };
    const auto busyBefore = layer.getStatistics().busyUploads;
    slow.frameFoundLayerBusy = [&] { return layer.getStatistics().busyUploads > busyBefore; };
    hold.armed = true;
    std::thread capturer ([&] { screen.editor->captureFrameAndWait(); done = true; });
    EXPECT_TRUE (korvoWaitFor ([&] { return hold.reached.load(); }));
    slow.repaint();
    slow.holding = true;
    layer.paintInvalidatedNow();
    slow.holding = false;
    EXPECT_TRUE (korvoWaitFor ([&] { return done.load(); }));
    capturer.join();
    hold.armed = false;

    // (The frames may outlast the capture's own wait in a slow build: the capture stays asked for
    // and a later frame composes it all the same.)
    EXPECT_TRUE (slow.painting.load());
    // The capture's frame went on while the message thread painted: it never waits for a paint.
    EXPECT_TRUE (slow.letGoByAFrame);
    EXPECT_TRUE (korvoWaitFor ([&]
    {
        screen.editor->triggerRepaint();
        return screen.frame().getStatistics().captures > capturesBefore;
    }));
    EXPECT_EQ (pixelAt (screen.editor->getCaptureImage (0), 320, 220), swatch.colour);
}

TEST (LoudnessOpenGLFrame, BetweenCapturesTheScreenShowsTheCapturedFrame)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    // A translucent widget: laid over the captured frame once more, it would come out darker.
    const ScopedModes modes ({ false, true, false });
    EditorOnScreen screen;
    Swatch swatch;
    swatch.colour = juce::Colour (0x80d04080);
    swatch.setBounds (300, 200, 50, 50);
    screen.editor->addAndMakeVisible (swatch);
    ASSERT_TRUE (screen.waitForContext());
    capturesAfterTheFirst (*screen.editor);

    for (int capture = 0; capture < 2; ++capture)
    {
        SCOPED_TRACE (capture);
        screen.editor->captureFrameAndWait();
        const auto captured = screen.frame().getCaptureImage (0);
        ASSERT_TRUE (captured.isValid());

        // A frame between captures, as the editor's timer asks for.
        std::vector<uint8_t> pixels;
        const auto w = screen.frame().getBufferWidth(), h = screen.frame().getBufferHeight();
        ASSERT_EQ (captured.getBounds(), juce::Rectangle<int> (w, h));
        ASSERT_TRUE (korvoRunOnGLThread (screen.frame().getContext(), [&]
        {
            screen.frame().renderFrameNow();
            readScreen (pixels, w, h);
        }));

        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto* p = pixels.data() + ((size_t) (h - 1 - y) * (size_t) w + (size_t) x) * 4;
                differing += juce::Colour (p[0], p[1], p[2]) != captured.getPixelAt (x, y).withAlpha ((uint8_t) 255) ? 1 : 0;
            }
        EXPECT_EQ (differing, 0) << "of " << w * h << " pixels";
        EXPECT_NE (pixelAt (captured, 325, 225), juce::Colour (0xffd04080));
    }
}

TEST (LoudnessOpenGLFrame, ACaptureReturnsWhenTheContextGoesAway)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    const ScopedModes modes ({ false, true, false });
    EditorOnScreen screen;
    ASSERT_TRUE (screen.waitForContext());

    // The message thread is busy (it paints no widget for the capture) while the context goes
    // away: once it is gone, the capture must not wait for its time-out. (Detaching waits for a
    // frame under way, which a sanitizer build draws slowly.)
    std::atomic<bool> done { false };
    std::thread capturer ([&] { screen.editor->captureFrameAndWait(); done = true; });
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    screen.frame().detach();
    const auto detached = juce::Time::getMillisecondCounterHiRes();
    capturer.join();
    EXPECT_TRUE (done.load());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - detached, LoudnessOpenGLFrame::CAPTURE_TIMEOUT_MS / 2);

    // Without a context a capture returns at once, not after its time-out.
    const auto again = juce::Time::getMillisecondCounterHiRes();
    screen.editor->captureFrameAndWait();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - again, LoudnessOpenGLFrame::CAPTURE_TIMEOUT_MS / 2);
}

TEST (LoudnessOpenGLFrame, RenderersDrawTheTwoDimensionalLayerInEveryFrame)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    struct Graphics2D : LoudnessAudioProcessorEditor::Renderer
    {
        explicit Graphics2D (LoudnessAudioProcessorEditor& e) : editor (e) { editor.addRenderer (this); }
        ~Graphics2D() override { editor.removeRenderer (this); }
        void drawGraphics (juce::LowLevelGraphicsContext& context) override
        {
            juce::Graphics g (context);
            g.setColour (juce::Colour (0xff3050e0));
            g.fillRect (600, 300, 80, 60);
        }
        LoudnessAudioProcessorEditor& editor;
    };

    const ScopedModes modes ({ false, true, false });
    EditorOnScreen screen;
    Graphics2D renderer (*screen.editor);
    ASSERT_TRUE (screen.waitForContext());
    capturesAfterTheFirst (*screen.editor);

    // Captures asked for on the message thread and on another thread alike.
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (i);
        if (i % 2 == 0)
        {
            screen.editor->captureFrameAndWait();
        }
        else
        {
            std::atomic<bool> done { false };
            std::thread capturer ([&] { screen.editor->captureFrameAndWait(); done = true; });
            korvoWaitFor ([&] { return done.load(); });
            capturer.join();
        }
        const auto image = screen.editor->getCaptureImage (0);
        EXPECT_EQ (pixelAt (image, 640, 330), juce::Colour (0xff3050e0));
        EXPECT_NE (pixelAt (image, 560, 330), juce::Colour (0xff3050e0));
    }
}

namespace
{
/** Rows of texels as the visualization writes them: y the top, z the bottom, w > 0 with a lower
    line. A jagged spectrum with gaps and values the program must skip; steps with lower lines;
    a smooth curve of more buckets than its panel has pixels. */
std::vector<std::vector<float>> varietyRows()
{
    std::vector<std::vector<float>> rows (3);
    juce::Random random (17);
    const auto infinity = std::numeric_limits<float>::infinity();

    rows[0].resize (139 * 4);
    for (size_t i = 0; i < 139; ++i)
    {
        const auto gap = i % 37 >= 5 && i % 37 <= 7;
        auto* t = rows[0].data() + i * 4;
        t[1] = gap ? -infinity : 0.45f + 0.3f * std::sin ((float) i * 0.21f) + 0.3f * (random.nextFloat() - 0.5f);
        t[2] = -1.0f;
        t[3] = 0.0f;
    }
    rows[0][50 * 4 + 1] = std::numeric_limits<float>::quiet_NaN();
    rows[0][90 * 4 + 1] = 1.0e35f;

    rows[1].resize (61 * 4);
    for (size_t i = 0; i < 61; ++i)
    {
        auto* t = rows[1].data() + i * 4;
        t[1] = 0.2f + 0.6f * (float) ((i * 7) % 11) / 10.0f;
        t[2] = t[1] - 0.1f - 0.2f * (float) (i % 3) / 2.0f;
        t[3] = i % 4 == 0 ? 0.0f : 1.0f;
    }

    rows[2].resize (700 * 4);
    for (size_t i = 0; i < 700; ++i)
    {
        auto* t = rows[2].data() + i * 4;
        t[1] = 0.5f + 0.35f * std::sin ((float) i * 0.02f);
        t[2] = -1.0f;
        t[3] = 1.0f;
    }
    return rows;
}

/** A panel over one rectangle (quad, inner and outer alike) drawing the texels of a row. */
LoudnessRasterPanelRecord panelRecord (const std::vector<float>& texels, juce::Rectangle<float> rect, bool rotate, juce::Colour colour,
                                       bool flip = false)
{
    LoudnessRasterPanelRecord record;
    record.overscanRect = record.innerRect = record.outerRect = rect;
    record.colour = colour;
    record.bucketCount = (float) (texels.size() / 4);
    record.texels = texels.data();
    record.rotate = rotate;
    record.flip = flip;
    return record;
}

/** Draws the panels it is given (changed only on the OpenGL thread). */
struct RecordRenderer : LoudnessAudioProcessorEditor::Renderer
{
    explicit RecordRenderer (LoudnessAudioProcessorEditor& e) : editor (e) { editor.addRenderer (this); }
    ~RecordRenderer() override { editor.removeRenderer (this); }

    void drawRasterFX (uint32_t, uint32_t) override
    {
        for (const auto& record : records)
            editor.drawRasterPanel (record);
    }

    LoudnessAudioProcessorEditor& editor;
    std::vector<LoudnessRasterPanelRecord> records;
    /** Texels for records that stay between frames: freed only after the renderer has left the
        editor, so none of the editor's own frames still reads them. */
    std::vector<std::vector<float>> rows;
};

/** An editor on screen, its programs' fade-in over, whose raster panels are the records a test
    gives. */
class RecordedRasterPanels : public ::testing::Test
{
protected:
    struct OnScreen
    {
        EditorOnScreen screen;
        RecordRenderer renderer { *screen.editor };
    };

    void SetUp() override
    {
        if (! prepareBareXServer())
            GTEST_SKIP() << "needs a display";
        onScreen = std::make_unique<OnScreen>();
        // The fade-in after the start (a twentieth per frame) changes the raster programs'
        // uniforms from one frame to the next: frames compared with each other come after it.
        ASSERT_TRUE (onScreen->screen.waitForFrames (25));
    }

    std::unique_ptr<OnScreen> onScreen;
};

/** How two screens read back differ: the pixels whose colour differs, and by how much at most. */
struct ScreenDifference
{
    int differing = 0, largest = 0;
};

ScreenDifference differenceOf (const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    ScreenDifference result;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
    {
        int difference = 0;
        for (size_t k = 0; k < 3; ++k)
            difference = std::max (difference, std::abs ((int) a[i + k] - (int) b[i + k]));
        result.differing += difference > 0 ? 1 : 0;
        result.largest = std::max (result.largest, difference);
    }
    return result;
}
} // namespace

TEST_F (RecordedRasterPanels, PanelsDrawnInSpansLookAsTheirWholeQuads)
{
    auto& [screen, renderer] = *onScreen;
    auto& engine = screen.processor.getLoudness();
    const auto rows = varietyRows();

    const struct { bool dark, flip, bars, outline, dotted; float edgeScale; } cases[] = {
        { true, false, false, false, false, 1.0f }, { true, true, false, false, false, 1.0f },
        { true, false, true, false, false, 1.0f },  { true, true, true, true, false, 2.5f },
        { true, false, false, true, true, 1.0f },   { true, true, true, false, true, 1.0f },
        { false, false, false, false, false, 1.0f }, { false, true, false, false, false, 2.5f },
        { false, false, true, false, false, 1.0f }, { false, true, true, true, false, 1.0f },
        { false, false, false, true, true, 1.0f },  { false, true, true, false, true, 1.0f },
    };

    const auto w = screen.frame().getBufferWidth(), h = screen.frame().getBufferHeight();
    std::vector<uint8_t> empty, whole, split[2];

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "dark " << c.dark << ", flip " << c.flip << ", bars " << c.bars << ", outline "
                                         << c.outline << ", dotted " << c.dotted << ", edge scale " << c.edgeScale);
        engine.setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, c.dark, 0);
        engine.setBool (PLUGIN_PARAM_BOOL_BAR_MODE, c.bars, 0);
        ASSERT_TRUE (screen.waitForFrames (3));   // the theme's textures follow

        // Fractional edges, a scroll offset, and an inner extent narrower than the quad; two rows
        // over one rectangle, whose column rows are written together.
        const struct { juce::Rectangle<float> overscan, inner; size_t row; bool rotate; float offset; juce::Colour colour; } panels[] = {
            { { 10.3f, 20.6f, 330.4f, 260.2f }, { 10.3f, 20.6f, 330.4f, 260.2f }, 0, false, 0.0f, juce::Colour (0xffe08030) },
            { { 10.3f, 20.6f, 330.4f, 260.2f }, { 10.3f, 20.6f, 330.4f, 260.2f }, 2, false, 0.03f, juce::Colour (0x9930c0c0) },
            { { 350.5f, 15.25f, 300.0f, 500.0f }, { 350.5f, 15.25f, 300.0f, 500.0f }, 1, true, 0.05f, juce::Colour (0xcc40a0f0) },
            { { 660.0f, 300.0f, 350.7f, 250.0f }, { 681.5f, 300.0f, 310.0f, 250.0f }, 2, false, 0.0f, juce::Colour (0xff90e060) },
            { { 10.0f, 300.0f, 330.0f, 260.0f }, { 10.0f, 300.0f, 330.0f, 260.0f }, 0, true, -0.02f, juce::Colour (0xfff0f0f0) },
            // More rows than the column target is first made for: it grows within the pass.
            { { 700.2f, 20.0f, 300.0f, 120.0f }, { 700.2f, 20.0f, 300.0f, 120.0f }, 1, false, 0.0f, juce::Colour (0x80f0a0a0) },
            { { 700.2f, 20.0f, 300.0f, 120.0f }, { 700.2f, 20.0f, 300.0f, 120.0f }, 2, false, 0.01f, juce::Colour (0x80a0f0a0) },
            { { 700.2f, 150.5f, 300.0f, 120.0f }, { 700.2f, 150.5f, 300.0f, 120.0f }, 0, false, 0.0f, juce::Colour (0x80a0a0f0) },
            { { 700.2f, 150.5f, 300.0f, 120.0f }, { 700.2f, 150.5f, 300.0f, 120.0f }, 1, false, 0.02f, juce::Colour (0x80f0f0a0) },
        };

        // On the OpenGL thread, within the job below.
        struct Drawing
        {
            int panelsReadingLevels = 0;
            int64_t shadedPixels = 0;
            uint64_t widgetUploads = 0;
        };
        const auto draw = [&] (bool panelsShown, bool spans, std::vector<uint8_t>& pixels)
        {
            renderer.records.clear();
            for (size_t k = 0; k < (panelsShown ? std::size (panels) : 0); ++k)
            {
                const auto& p = panels[k];
                LoudnessRasterPanelRecord record;
                record.overscanRect = p.overscan;
                record.innerRect = record.outerRect = p.inner;
                record.colour = p.colour;
                record.bucketCount = (float) (rows[p.row].size() / 4);
                record.bucketOffset = p.offset;
                record.texels = rows[p.row].data();
                record.rotate = p.rotate;
                record.flip = c.flip;
                record.outlineOnly = c.outline;
                record.dotted = c.dotted;
                record.edgeScale = c.edgeScale;
                renderer.records.push_back (record);
            }
            screen.frame().setRasterCoverageEnabled (spans);
            // Every split drawing draws: none keeps the picture of the one before.
            screen.frame().setPassReuseEnabled (false);
            screen.frame().renderFrameNow();
            readScreen (pixels, w, h);
            const auto statistics = screen.frame().getStatistics();
            renderer.records.clear();
            return Drawing { statistics.lastPanelsReadingLevels, statistics.lastRasterTracePixels + statistics.lastRasterFillPixels,
                             screen.frame().getComponentLayer().getStatistics().uploads };
        };

        // The drawings compared are made in one job, over one widgets' layer. The split drawings
        // come twice: the second time their parts read the meter's levels written for their
        // quads, which came again.
        Drawing onEmpty, onWhole, onSplit[2];
        ASSERT_TRUE (runOnGLThreadWithWidgetsStill (screen.frame().getContext(), [&]
        {
            onEmpty = draw (false, true, empty);
            onWhole = draw (true, false, whole);
            for (size_t again = 0; again < 2; ++again)
                onSplit[again] = draw (true, true, split[again]);
        }));
        EXPECT_EQ (onSplit[1].widgetUploads, onEmpty.widgetUploads) << "the widgets' layer changed between the drawings";

        // Whole quads: every panel's quad within the buffer is shaded, none filled alone.
        int64_t quadPixels = 0;
        for (const auto& p : panels)
            quadPixels += (int64_t) std::llround ((double) p.overscan.getWidth() * p.overscan.getHeight());
        EXPECT_NEAR ((double) onWhole.shadedPixels, (double) quadPixels, 1.0);
        const auto drawn = differenceOf (whole, empty).differing;
        // Dotted traces keep only their dots.
        EXPECT_GT (drawn, c.dotted ? 800 : 5000);

        for (size_t again = 0; again < 2; ++again)
        {
            // The spans shade the drawn pixels at least, and fewer than the whole quads.
            EXPECT_GE (onSplit[again].shadedPixels, drawn);
            EXPECT_LT (onSplit[again].shadedPixels, quadPixels);
            if (again > 0)
            {
                EXPECT_GT (onSplit[again].panelsReadingLevels, 0);
            }
            const auto difference = differenceOf (whole, split[again]);
            EXPECT_LE (difference.largest, 1) << "drawn again " << again;
            EXPECT_LE (difference.differing, 20) << "of " << drawn << " pixels drawn, again " << again;
        }
    }
    screen.frame().setRasterCoverageEnabled (true);
    screen.frame().setPassReuseEnabled (true);
}

TEST_F (RecordedRasterPanels, MeterLevelsAreReadOnlyForQuadsThatCameAgainAndShareNoPixelWithOthers)
{
    auto& [screen, renderer] = *onScreen;
    auto& frame = screen.frame();
    const auto rows = varietyRows();
    const auto w = frame.getBufferWidth(), h = frame.getBufferHeight();

    const juce::Rectangle<float> shared { 40.3f, 30.6f, 330.4f, 260.2f }, side { 420.5f, 25.25f, 300.0f, 400.0f };
    const std::vector<LoudnessRasterPanelRecord> layout {
        panelRecord (rows[0], shared, false, juce::Colour (0xffe08030)), panelRecord (rows[2], shared, false, juce::Colour (0x9930c0c0)),
        panelRecord (rows[1], side, true, juce::Colour (0xcc40a0f0), true) };
    auto moved = layout;
    moved[2].overscanRect = moved[2].innerRect = moved[2].outerRect = side.translated (37.25f, 11.5f);
    // A quad of another variant over part of the first: one pixel cannot hold both their levels.
    auto overlapping = layout;
    overlapping[2].overscanRect = overlapping[2].innerRect = overlapping[2].outerRect = { 300.0f, 100.0f, 300.0f, 300.0f };
    // Side by side, as panels that divide an area are laid out: the second begins where the
    // first ends but for a rounding, and no pixel centre lies between.
    auto adjacent = layout;
    adjacent[2].overscanRect = adjacent[2].innerRect = adjacent[2].outerRect
        = side.withX (std::nextafter (shared.getRight(), 0.0f)).withWidth (300.0f);

    const struct { const char* name; const std::vector<LoudnessRasterPanelRecord>& records; bool readsLevels; int writes; } steps[] = {
        { "overlapping quads", overlapping, false, 0 },
        { "overlapping quads again", overlapping, false, 0 },
        { "quads apart", layout, false, 0 },
        { "quads apart again: written and read", layout, true, 1 },
        { "and again: read", layout, true, 0 },
        { "one quad moved", moved, false, 0 },
        { "moved quads again: written and read", moved, true, 1 },
        { "quads side by side", adjacent, false, 0 },
        { "quads side by side again: written and read", adjacent, true, 1 },
    };
    std::vector<uint8_t> split, whole;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        const auto before = frame.getStatistics().meterLevelWrites;
        int reading = -1;
        // Split and whole over one widgets' layer.
        ASSERT_TRUE (runOnGLThreadWithWidgetsStill (frame.getContext(), [&]
        {
            renderer.records = step.records;
            // Every drawing draws: none keeps the picture of the one before.
            frame.setPassReuseEnabled (false);
            frame.setRasterCoverageEnabled (true);
            frame.renderFrameNow();
            readScreen (split, w, h);
            reading = frame.getStatistics().lastPanelsReadingLevels;
            // The reference, which neither reads nor writes levels.
            frame.setRasterCoverageEnabled (false);
            frame.renderFrameNow();
            readScreen (whole, w, h);
            frame.setRasterCoverageEnabled (true);
            frame.setPassReuseEnabled (true);
            renderer.records.clear();
        }));
        EXPECT_EQ (reading > 0, step.readsLevels) << reading;
        EXPECT_EQ (frame.getStatistics().meterLevelWrites - before, (uint64_t) step.writes);
        const auto difference = differenceOf (whole, split);
        EXPECT_LE (difference.largest, 1);
        EXPECT_LE (difference.differing, 20);
    }
}

TEST_F (RecordedRasterPanels, RasterPicturesKeptBetweenFramesFollowEveryChangeOfTheirInputs)
{
    auto& [screen, renderer] = *onScreen;
    auto& engine = screen.processor.getLoudness();
    auto& frame = screen.frame();
    // The records stay set while the editor's timer draws frames of its own, to the end.
    auto& rows = renderer.rows;
    rows = varietyRows();

    // Two panels over the still picture, one of them split into spans, one on its side.
    const auto setPanels = [&]
    {
        renderer.records = { panelRecord (rows[0], { 120.3f, 140.6f, 330.4f, 260.2f }, false, juce::Colour (0xffe08030)),
                             panelRecord (rows[1], { 500.5f, 115.25f, 300.0f, 380.0f }, true, juce::Colour (0xcc40a0f0)) };
    };
    ASSERT_TRUE (korvoRunOnGLThread (frame.getContext(), setPanels));
    // Compared where the panels draw: the widgets beyond may be painted again meanwhile (a
    // parameter's switch shows the change), which is not the raster's to keep.
    juce::Rectangle<int> compared;
    for (const auto& record : renderer.records)
        compared = compared.getUnion (record.overscanRect.getSmallestIntegerContainer().expanded (4));
    // Without the panel frame the screen takes the framebuffer whole, which keeps its picture
    // between frames; with it, the panels are drawn onto the screen over the still picture, and
    // no framebuffer keeps them (see the second round below).
    const auto panelFrame = engine.getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM1);
    ASSERT_GT (panelFrame, 0.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM1, 0.0f, 0);
    // The programs' fade-in after the start (a twentieth per frame) is over.
    ASSERT_TRUE (screen.waitForFrames (25));

    // Each step changes one kind of input of the raster programs; on the OpenGL thread (the
    // panels, directly before the frames) or, where the message thread follows it (the theme's
    // textures), with frames between.
    struct Step
    {
        const char* name;
        std::function<void()> onGLThread;
        std::function<void()> onMessageThread;
        int copied = 1, kept = 1;   // pictures copied and kept in the three frames; -1 not counted
    };
    const Step steps[] = {
        { "as they were", [] {}, {}, 0, 3 },
        { "one texel lower", [&] { rows[0][40 * 4 + 1] -= 0.2f; }, {} },
        { "a texel that was a gap", [&] { rows[0][6 * 4 + 1] = 0.5f; }, {} },
        { "panel colour", [&] { renderer.records[0].colour = juce::Colour (0xff30e080); }, {} },
        { "panel moved by a fraction of a pixel", [&] { renderer.records[1].overscanRect.translate (0.25f, 0.0f);
                                                         renderer.records[1].innerRect = renderer.records[1].outerRect = renderer.records[1].overscanRect; }, {} },
        { "scroll offset", [&] { renderer.records[0].bucketOffset = 0.03f; }, {} },
        { "outline only", [&] { renderer.records[1].outlineOnly = true; }, {} },
        { "dotted", [&] { renderer.records[0].dotted = true; }, {} },
        { "edge scale", [&] { renderer.records[0].edgeScale = 2.5f; }, {} },
        { "a panel fewer", [&] { renderer.records.pop_back(); }, {} },
        { "both panels again, as at first", [&] { rows = varietyRows(); setPanels(); }, {} },
        { "bars", [&] { engine.setBool (PLUGIN_PARAM_BOOL_BAR_MODE, true, 0); }, {} },
        { "fill strength", [&] { engine.setFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM2, 0.3f, 0); }, {} },
        { "line width", [&] { engine.setFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM3, 0.9f, 0); }, {} },
        { "panels drawn as whole quads", [&] { frame.setRasterCoverageEnabled (false); }, {} },
        { "panels split again", [&] { frame.setRasterCoverageEnabled (true); }, {} },
        { "the delta field drawn over both framebuffers between", [&]
          {
              engine.setBool (PLUGIN_PARAM_BOOL_DELTA_FIELD, true, 0);
              frame.renderFrameNow();
              frame.renderFrameNow();
              engine.setBool (PLUGIN_PARAM_BOOL_DELTA_FIELD, false, 0);
          }, {} },
        { "two frames of milk mode between, drawing the panels over the frame before", [&]
          {
              engine.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, true, 0);
              frame.renderFrameNow();
              frame.renderFrameNow();
              engine.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, false, 0);
          }, {} },
        { "light theme", [] {}, [&] { engine.setPreferDark (false); }, -1, -1 },
    };

    const auto w = frame.getBufferWidth(), h = frame.getBufferHeight();
    std::array<std::vector<uint8_t>, 3> reused;
    std::vector<uint8_t> full ((size_t) w * (size_t) h * 4);
    for (auto& pixels : reused)
        pixels.resize (full.size());

    uint64_t drawnOnScreen = 0;
    for (const auto onScreenRound : { false, true })
    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (onScreenRound ? "panels on the screen: " : "panels in the framebuffer: ") + step.name);
        if (onScreenRound && &step == &steps[0])
        {
            engine.setFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM1, panelFrame, 0);
            ASSERT_TRUE (screen.waitForFrames (5));
        }
        if (step.onMessageThread)
        {
            step.onMessageThread();
            // What the change asked the engine to rebuild is done before the frames compared (a
            // slow build, such as a sanitizer's, can take longer than a few frames for it).
            ASSERT_TRUE (korvoWaitFor ([&] { return ! engine.hasRebuildsPendingOrRunning(); }));
            ASSERT_TRUE (screen.waitForFrames (5));
        }

        // Three frames reusing what they can (the first draws the changed picture, the second
        // copies it from the first's framebuffer, the third finds it in its own), then a frame
        // drawing every pass in full.
        LoudnessOpenGLFrame::Statistics before, after;
        ASSERT_TRUE (korvoRunOnGLThread (frame.getContext(), [&]
        {
            step.onGLThread();
            before = frame.getStatistics();
            for (auto& pixels : reused)
            {
                frame.renderFrameNow();
                readScreen (pixels, w, h);
            }
            after = frame.getStatistics();
            frame.setPassReuseEnabled (false);
            frame.renderFrameNow();
            readScreen (full, w, h);
            frame.setPassReuseEnabled (true);
        }));

        for (size_t k = 0; k < reused.size(); ++k)
        {
            int differing = 0;
            for (int y = compared.getY(); y < compared.getBottom(); ++y)
                for (int x = compared.getX(); x < compared.getRight(); ++x)
                {
                    const auto i = ((size_t) y * (size_t) w + (size_t) x) * 4;
                    differing += std::memcmp (&full[i], &reused[k][i], 3) != 0 ? 1 : 0;
                }
            EXPECT_EQ (differing, 0) << "frame " << k << " of " << compared.getWidth() * compared.getHeight() << " pixels";
        }
        if (onScreenRound)
        {
            // A framebuffer the screen's panels left alone still shows what it showed.
            EXPECT_EQ (after.rasterPicturesOnScreen + after.copiedRasterPictures + after.keptRasterPictures,
                       before.rasterPicturesOnScreen + before.copiedRasterPictures + before.keptRasterPictures + 3);
            drawnOnScreen += after.rasterPicturesOnScreen - before.rasterPicturesOnScreen;
        }
        else if (step.copied >= 0)
        {
            EXPECT_EQ (after.rasterPicturesOnScreen, before.rasterPicturesOnScreen);
            EXPECT_EQ (after.copiedRasterPictures, before.copiedRasterPictures + (uint64_t) step.copied);
            EXPECT_EQ (after.keptRasterPictures, before.keptRasterPictures + (uint64_t) step.kept);
        }
    }
    EXPECT_GE (drawnOnScreen, 3 * (std::size (steps) - 3));
}

namespace
{
/** Tones over noise at a level, fed to the processor as a host would. */
void feedTones (LoudnessAudioProcessor& processor, int blocks, float level)
{
    juce::AudioBuffer<float> block (processor.getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    juce::Random random (5);
    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < block.getNumChannels(); ++c)
            for (int i = 0; i < 512; ++i)
                block.setSample (c, i, level * std::sin (0.05f * (float) (b * 512 + i)) + 0.02f * (random.nextFloat() - 0.5f));
        processor.processBlock (block, midi);
    }
}

/** On the OpenGL thread: two frames drawing only what changed, the screen read back, then a
    frame drawing every pass in full, read back; the counters before and after the second frame.
    Expects every pixel the same. */
void expectReusedFrameAsFull (EditorOnScreen& screen, LoudnessOpenGLFrame::Statistics& before, LoudnessOpenGLFrame::Statistics& after)
{
    auto& frame = screen.frame();
    const auto w = frame.getBufferWidth(), h = frame.getBufferHeight();
    std::vector<uint8_t> reused ((size_t) w * (size_t) h * 4), full (reused.size());
    ASSERT_TRUE (korvoRunOnGLThread (frame.getContext(), [&]
    {
        frame.renderFrameNow();
        before = frame.getStatistics();
        frame.renderFrameNow();
        after = frame.getStatistics();
        readScreen (reused, w, h);
        frame.setPassReuseEnabled (false);
        frame.renderFrameNow();
        readScreen (full, w, h);
        frame.setPassReuseEnabled (true);
    }));

    int differing = 0;
    for (size_t i = 0; i < full.size(); i += 4)
        differing += std::memcmp (&full[i], &reused[i], 3) != 0 ? 1 : 0;
    EXPECT_EQ (differing, 0) << "of " << w * h << " pixels";
}
} // namespace

namespace
{
/** The pointer over a point of the spectrum (fractions of its display area), or away from it, told
    to the component itself: the X pointer is shared with the other programs on the display, whose
    windows may lie over ours. */
void pointAt (LoudnessVisualizationComponent& visualization, float x, float y)
{
    visualization.mouseMove (korvoMouseEventAt (visualization, visualization.getHudRect().getRelativePoint (x, y)));
}

void pointAway (LoudnessVisualizationComponent& visualization)
{
    visualization.mouseExit (korvoMouseEventAt (visualization, {}));
}

/** The 2-D layer the frame holds against the same graphics drawn afresh by JUCE's OpenGL renderer:
    both renderers fill the same edge tables, and differ only in how they round a blend (by at
    most 3 of 255 in a premultiplied channel, in some 3-4 % of the drawn pixels). */
void expectLayerAsTheOpenGLRendererDrawsIt (EditorOnScreen& screen)
{
    std::pair<juce::Image, juce::Image> layers;
    ASSERT_TRUE (korvoRunOnGLThread (screen.frame().getContext(), [&]
    {
        screen.frame().renderFrameNow();
        layers = screen.frame().drawLayerWithOpenGLForTesting();
    }));
    const auto& [held, drawn] = layers;
    ASSERT_TRUE (held.isValid() && drawn.isValid());
    ASSERT_EQ (held.getBounds(), drawn.getBounds());

    // Premultiplied, as the overlay blends them.
    const juce::Image::BitmapData heldData (held, juce::Image::BitmapData::readOnly), drawnData (drawn, juce::Image::BitmapData::readOnly);
    int inked = 0, differing = 0, largest = 0;
    for (int y = 0; y < held.getHeight(); ++y)
        for (int x = 0; x < held.getWidth(); ++x)
        {
            const auto* a = heldData.getPixelPointer (x, y);
            const auto* b = drawnData.getPixelPointer (x, y);
            inked += b[3] != 0 ? 1 : 0;
            int difference = 0;
            for (int c = 0; c < 4; ++c)
                difference = std::max (difference, std::abs ((int) a[c] - (int) b[c]));
            differing += difference > 0 ? 1 : 0;
            largest = std::max (largest, difference);
        }
    EXPECT_GT (inked, 10000);
    EXPECT_LE (largest, 3) << differing << " of " << inked << " drawn pixels differ";
    EXPECT_LE (differing, inked / 20) << "largest difference " << largest;
}

/** The pointer wanders over the spectrum (into its corners, where the readout is kept inside)
    while the level, and with it the readout, changes; the frames between draw the layer again
    where the highlight, crosshair and texts were and are. Then the reused frame must look as the
    frame drawn in full. */
void expectLayersDrawnAgainWhereTheyChangedAsInFull (EditorOnScreen& screen)
{
    auto& engine = screen.processor.getLoudness();
    auto* visualization = screen.editor->getGui()->getStandard()->getVisualization();

    const std::pair<float, float> path[] = { { 0.3f, 0.4f }, { 0.32f, 0.45f }, { 0.7f, 0.2f }, { 0.97f, 0.03f },
                                             { 0.02f, 0.97f }, { 0.5f, 0.5f }, { 0.55f, 0.52f } };
    struct Step
    {
        const char* name;
        std::function<void()> before;
        bool pointerLeaves;
    };
    const Step steps[] = {
        { "dark", [] {}, false },
        { "a text bubble", [&] { screen.editor->showTextBubble ("bubble text"); }, false },
        { "bubble gone", [&] { screen.editor->showTextBubble ({}); }, false },
        { "light", [&] { engine.setPreferDark (false); }, false },
        { "light, pointer leaving", [] {}, true },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.before();
        const auto partialBefore = screen.frame().getStatistics().partialLayers;
        int stop = 0;
        for (const auto& [x, y] : path)
        {
            pointAt (*visualization, x, y);
            feedTones (screen.processor, 8, 0.05f + 0.1f * (float) (stop++ % 4));
            ASSERT_TRUE (screen.waitForFrames (3));
        }
        if (step.pointerLeaves)
        {
            pointAway (*visualization);
            ASSERT_TRUE (screen.waitForFrames (3));
        }
        korvoWaitFor ([&] { return ! visualization->getFrameReport().rangesMoving; }, 5000);

        LoudnessOpenGLFrame::Statistics before, after;
        expectReusedFrameAsFull (screen, before, after);
        EXPECT_GT (after.partialLayers, partialBefore + 2);
    }
}
} // namespace

TEST (LoudnessOpenGLFrame, FramesDrawingOnlyWhatChangesLookAsFramesDrawnInFull)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    EditorOnScreen screen;
    auto& engine = screen.processor.getLoudness();
    auto* visualization = screen.editor->getGui()->getStandard()->getVisualization();
    ASSERT_TRUE (screen.waitForFrames (3));

    // Spectra of tones over noise, then silence from the host: the picture comes to rest.
    screen.processor.prepareToPlay (44100.0, 512);
    feedTones (screen.processor, 120, 0.3f);

    // Each step changes what the still picture or the 2-D layer depends on (the pointer's
    // highlight and readout, texts, colours, layout, theme, size, framebuffer format), or the
    // widgets kept with the still picture outside the display area.
    std::optional<ScopedRenderDepth> depth;
    Swatch swatch;
    const auto hudTop = screen.editor->getHudArea().getSmallestIntegerContainer().getPosition();
    const std::pair<const char*, std::function<void()>> steps[] = {
        { "dark, pointer away", [&] { pointAway (*visualization); } },
        { "pointer over the spectrum", [&] { pointAt (*visualization, 0.3f, 0.4f); } },
        { "pointer moved", [&] { pointAt (*visualization, 0.6f, 0.7f); } },
        { "a text bubble", [&] { screen.editor->showTextBubble ("bubble text"); } },
        { "bubble gone, pointer away", [&] { screen.editor->showTextBubble ({}); pointAway (*visualization); } },
        { "panel colours, pointer away", [&] { engine.setFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM3, 0.9f, 0); } },
        { "a widget across the display area's edge", [&] { swatch.setBounds (hudTop.x + 40, hudTop.y - 20, 60, 40);
                                                            screen.editor->addAndMakeVisible (swatch); } },
        { "widget recoloured", [&] { swatch.colour = juce::Colour (0xffd04080); swatch.repaint(); } },
        { "widget moved outside the display area", [&] { swatch.setBounds (hudTop.x + 140, hudTop.y - 50, 60, 40); } },
        { "widget hidden", [&] { swatch.setVisible (false); } },
        { "level axis hidden, pointer away", [&] { engine.setBool (PLUGIN_PARAM_BOOL_SHOW_AXIS, false, 0); } },
        { "light theme, pointer away", [&] { engine.setPreferDark (false); } },
        { "light, pointer over the spectrum", [&] { pointAt (*visualization, 0.45f, 0.5f); } },
        { "smaller editor", [&] { screen.editor->setSize (900, 500); } },
        { "16 bits per channel, composed", [&] { depth.emplace (16); } },
    };

    for (const auto& [name, apply] : steps)
    {
        SCOPED_TRACE (name);
        apply();
        ASSERT_TRUE (screen.waitForFrames (8));
        korvoWaitFor ([&] { return ! visualization->getFrameReport().rangesMoving; }, 5000);
        korvoWaitFor ([] { return false; }, 300);

        LoudnessOpenGLFrame::Statistics before, after;
        expectReusedFrameAsFull (screen, before, after);
        // The second frame copied the still picture and the panel frame over it, and kept the
        // 2-D layer; unless composed, it went to the screen as copied rectangles.
        EXPECT_EQ (after.stillCopies, before.stillCopies + 1);
        EXPECT_EQ (after.stillPanelCopies, before.stillPanelCopies + 1);
        EXPECT_EQ (after.keptLayers, before.keptLayers + 1);
        const auto composed = after.composedFrames > before.composedFrames;
        EXPECT_EQ (composed, depth.has_value());
        EXPECT_EQ (after.screenCopies, before.screenCopies + (composed ? 0 : 1));
        // ... with the widgets outside the display area in it.
        EXPECT_EQ (after.bakedWidgetFrames, before.bakedWidgetFrames + (composed ? 0 : 1));
        // The layer was laid over what its renderer drew, within the display area, in rectangles
        // that cost no more than one over the whole display area would (a grid's pieces and
        // a text's glyphs are drawn in fewer, larger ones).
        const auto hud = screen.editor->getHudArea();
        const auto hudPixels = (double) hud.getWidth() * hud.getHeight();
        EXPECT_GT (after.lastOverlayPixels, 0);
        EXPECT_LE ((double) after.lastOverlayPixels, hudPixels);
        const auto perRectangle = LoudnessLayerQuads::pixelsPerRectangle ((int64_t) screen.frame().getBufferWidth()
                                                                          * screen.frame().getBufferHeight());
        EXPECT_LE ((double) after.lastOverlayPixels + (double) (after.lastOverlayQuads - 1) * (double) perRectangle, hudPixels);
        EXPECT_LE (after.lastOverlayCopiedPixels, after.lastOverlayPixels);
        // Drawn in parts, its opaque ones (the axes' label boxes) were copied rather than blended.
        if (after.lastOverlayQuads > 1)
        {
            EXPECT_GT (after.lastOverlayCopiedPixels, 0);
        }
        expectLayerAsTheOpenGLRendererDrawsIt (screen);
    }
    EXPECT_EQ (screen.frame().getBufferDepth(), 16);

    // In the same test: no other may move the shared pointer meanwhile.
    expectLayersDrawnAgainWhereTheyChangedAsInFull (screen);
}

TEST (LoudnessOpenGLFrame, WidgetsThatKeepChangingOutsideTheDisplayAreaLookAsFramesDrawnInFull)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    EditorOnScreen screen;
    ASSERT_TRUE (screen.waitForFrames (3));
    const auto hudTop = screen.editor->getHudArea().getSmallestIntegerContainer().getPosition();
    auto& layer = screen.frame().getComponentLayer();
    // The frames count from the change's hand-over: the message thread paints the widgets at its
    // own pace (a paint of the whole window holds the next ones back a while), which frames asked
    // for meanwhile would outrun on a slow build.
    const auto paintedAndFrames = [&] (uint64_t paintsBefore, uint64_t frames)
    {
        return korvoWaitFor ([&] { return layer.getStatistics().paints > paintsBefore; }) && screen.waitForFrames (frames);
    };
    Swatch swatch;
    swatch.setBounds (hudTop.x + 140, hudTop.y - 50, 60, 40);
    auto paints = layer.getStatistics().paints;
    screen.editor->addAndMakeVisible (swatch);
    // Long enough after it was painted in that its next change is a change of its own.
    ASSERT_TRUE (paintedAndFrames (paints, 40));

    int recolourings = 0;
    const auto recolour = [&]
    {
        paints = layer.getStatistics().paints;
        swatch.colour = (++recolourings % 2) != 0 ? juce::Colour (0xffd04080) : juce::Colour (0xff3080e0);
        swatch.repaint();
    };
    // A widget recoloured in frame after frame is blended on the screen over a still picture
    // kept without it: each step must show it as it is now, and nothing of where it was. (A
    // single change counts as repeated when another repaint touched the place shortly before,
    // which a loaded machine's timing may bring: those steps check the picture alone.)
    enum OnScreen { NO, YES, EITHER };
    const struct
    {
        const char* name;
        std::function<void()> apply;
        int changes;         // recolourings, a few frames apart
        int restFrames;      // frames without a change after them
        OnScreen onScreen;
    } steps[] = {
        { "recoloured once", [] {}, 1, 0, EITHER },
        { "recoloured again and again", [] {}, 6, 0, YES },
        { "moved while it keeps changing", [&] { swatch.setBounds (hudTop.x + 260, hudTop.y - 50, 60, 40); }, 4, 0, YES },
        { "at rest", [] {}, 0, 150, NO },
        { "recoloured once after the rest", [] {}, 1, 0, EITHER },
        { "changing, then the light theme", [&] { screen.processor.getLoudness().setPreferDark (false); }, 6, 0, NO },
        { "changing again in the light theme", [] {}, 6, 0, YES },
        { "hidden while it keeps changing", [&] { swatch.setVisible (false); }, 0, 0, YES },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        for (int k = 0; k < step.changes; ++k)
        {
            recolour();
            ASSERT_TRUE (paintedAndFrames (paints, 3));
        }
        step.apply();
        ASSERT_TRUE (screen.waitForFrames ((uint64_t) (3 + step.restFrames)));
        korvoWaitFor ([] { return false; }, 200);

        LoudnessOpenGLFrame::Statistics before, after;
        expectReusedFrameAsFull (screen, before, after);
        EXPECT_EQ (after.screenCopies, before.screenCopies + 1);
        if (step.onScreen != EITHER)
        {
            EXPECT_EQ (after.lastWidgetAreasOnScreen > 0, step.onScreen == YES);
        }
    }
}

TEST (LoudnessOpenGLFrame, TheWidgetLayerHoldsWhatTheWidgetsPaintAndRepaintsWhatChanged)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    EditorOnScreen screen;
    auto& layer = screen.frame().getComponentLayer();
    Swatch swatch;
    swatch.setBounds (100, 300, 60, 40);
    screen.editor->addAndMakeVisible (swatch);
    ASSERT_TRUE (screen.waitForFrames (3));

    // Each step changes what the widgets paint, where they are, or the layer's size; the old place
    // of a moved or hidden widget must be painted again too.
    const std::pair<const char*, std::function<void()>> steps[] = {
        { "first frames", [] {} },
        { "widget recoloured", [&] { swatch.colour = juce::Colour (0xffd04080); swatch.repaint(); } },
        { "widget moved", [&] { swatch.setBounds (300, 320, 60, 40); } },
        { "widget hidden", [&] { swatch.setVisible (false); } },
        { "widget shown, light theme", [&] { swatch.setVisible (true); screen.processor.getLoudness().setPreferDark (false); } },
        { "smaller editor", [&] { screen.editor->setSize (900, 500); } },
        { "widget removed", [&] { screen.editor->removeChildComponent (&swatch); } },
    };

    for (const auto& [name, apply] : steps)
    {
        SCOPED_TRACE (name);
        const auto before = layer.getStatistics();
        apply();
        ASSERT_TRUE (screen.waitForFrames (4));
        korvoWaitFor ([] { return false; }, 200);
        const auto changed = layer.getStatistics();

        // What the OpenGL thread holds, against the widgets painted afresh in one go.
        layer.paintInvalidatedNow();
        juce::Image held;
        std::vector<uint8_t> screenPixels;
        const auto w = screen.frame().getBufferWidth(), h = screen.frame().getBufferHeight();
        ASSERT_TRUE (korvoRunOnGLThread (screen.frame().getContext(), [&]
        {
            screen.frame().renderFrameNow();
            held = layer.readTextureForTesting();
            readScreen (screenPixels, w, h);
        }));
        juce::Image fresh (juce::Image::ARGB, screen.editor->getWidth(), screen.editor->getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g (fresh);
            const PluginTheme::ScopedSoftwareTextures softwareTextures;
            screen.editor->paintEntireComponent (g, false);
        }

        ASSERT_EQ (held.getBounds(), fresh.getBounds());
        int differing = 0;
        for (int y = 0; y < fresh.getHeight(); ++y)
            for (int x = 0; x < fresh.getWidth(); ++x)
                differing += held.getPixelAt (x, y).getARGB() != fresh.getPixelAt (x, y).getARGB() ? 1 : 0;
        EXPECT_EQ (differing, 0) << "of " << fresh.getWidth() * fresh.getHeight() << " pixels";

        // The screen shows the widget where it is, and nothing of it where it was.
        const auto screenAt = [&] (int x, int y)
        {
            const auto* p = screenPixels.data() + ((size_t) (h - 1 - y) * (size_t) w + (size_t) x) * 4;
            return juce::Colour (p[0], p[1], p[2]);
        };
        const auto shown = swatch.isShowing();
        EXPECT_EQ (screenAt (swatch.getX() + 30, swatch.getY() + 20) == swatch.colour, shown);
        if (! (shown && swatch.getBounds().contains (130, 320)))
        {
            EXPECT_NE (screenAt (130, 320), swatch.colour);
        }

        // Only what changed was painted and uploaded again; the layer is blended where it shows.
        if (juce::String (name) == "widget recoloured")
        {
            EXPECT_LE (changed.paintedPixels - before.paintedPixels, 4u * 60u * 40u);
            EXPECT_LE (changed.uploadedPixels - before.uploadedPixels, 4u * 60u * 40u);
        }
        EXPECT_GT (layer.getStatistics().lastBlendedPixels, 0u);
        EXPECT_LT (layer.getStatistics().lastBlendedPixels, (uint64_t) w * (uint64_t) h);
    }
}

TEST (LoudnessOpenGLFrame, FramesGoOnWhileTheMessageThreadIsBusy)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    EditorOnScreen screen;
    ASSERT_TRUE (screen.waitForFrames (3));

    // Repaints asked for from another thread while the message thread runs no message at all:
    // a frame that needed the message-manager lock could not start.
    const auto before = screen.frame().getStatistics().frames;
    std::atomic<bool> stop { false };
    std::thread requester ([&]
    {
        while (! stop.load())
        {
            screen.editor->triggerRepaint();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });
    const auto framesCame = korvoWaitFor ([&] { return screen.frame().getStatistics().frames >= before + 3; }, 20000,
                                          KorvoWaitMessages::held);
    stop = true;
    requester.join();
    EXPECT_TRUE (framesCame) << screen.frame().getStatistics().frames - before << " frames";
}
