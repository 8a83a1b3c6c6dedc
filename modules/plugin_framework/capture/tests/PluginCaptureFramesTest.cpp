/*
 * Checks video capture: per-type file suffixes, frame sizes and anchors, frame timing taken from
 * the audio sample clock, the one-shot screenshot, the editor fade and area placement used for
 * derived frames, and command-line options. renderCaptureFrames gets the settings, a sample rate,
 * a count of processed samples, a render callback, a per-type image callback and an optional
 * delivery callback. The frameCounter in the settings persists between calls, so each call renders
 * only the frames that fell due since the last one.
 */
#include "capture/PluginCaptureComposition.h"
#include "capture/PluginCaptureFrames.h"
#include "capture/PluginCaptureOptions.h"
#include "util/PluginProduct.h"

#include <gtest/gtest.h>

#include <vector>

TEST (PluginCaptureFrames, TypeSuffixes)
{
    // Types 0 to 4 are known; anything else, negative values included, gets "-unknown", and type 0
    // gets no suffix at all.
    const struct { int32_t type; const char* suffix; } cases[] = {
        { 0, "" }, { 1, "-720p" }, { 2, "-rda-landscape" }, { 3, "-rda-square" }, { 4, "-rda-vertical" }, { 5, "-unknown" }, { -1, "-unknown" }
    };
    for (const auto& c : cases)
        EXPECT_STREQ (captureTypeSuffix (c.type), c.suffix) << c.type;
}

TEST (PluginCaptureFrames, FrameSizesAndAnchors)
{
    // An unknown type such as 7 shares type 0's empty size and centred anchor of 0.5.
    const struct { int32_t type; int w, h; float anchor; } cases[] = {
        { 0, 0, 0, 0.5f }, { 1, 1280, 720, 0.5f }, { 2, 1920, 1080, 0.48f }, { 3, 1080, 1080, 0.46f }, { 4, 1080, 1920, 0.4f }, { 7, 0, 0, 0.5f }
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (captureTypeFrameSize (c.type), juce::Rectangle<int> (c.w, c.h)) << c.type;
        EXPECT_FLOAT_EQ (captureTypeAnchor (c.type), c.anchor) << c.type;
    }
}

TEST (PluginCaptureFrames, AFrameIsDueEvery735SamplesAt44100Hz)
{
    // 735 samples per frame at 44100 Hz is 60 frames a second. Frame 0 is due at sample 0, so a
    // call renders processed / 735 + 1 frames: 2205 gives 3 + 1 = 4, and 441000 gives 600 + 1 =
    // 601.
    const struct { uint64_t processed; uint32_t frames; } cases[] = { { 0, 1 }, { 734, 1 }, { 735, 2 }, { 2205, 4 }, { 441000, 601 } };
    for (const auto& c : cases)
    {
        PluginCaptureFrameSettings settings;
        settings.video = true;
        uint32_t renders = 0;
        renderCaptureFrames (settings, 44100.0, c.processed, [&] { ++renders; }, [] (int32_t) { return juce::Image(); });
        EXPECT_EQ (renders, c.frames) << c.processed;
        EXPECT_EQ (settings.frameCounter.load(), c.frames);
    }
}

TEST (PluginCaptureFrames, WithoutVideoFramesStopOnceTheScreenshotIsTaken)
{
    // The screenshot is written relative to the working directory, so the test moves into a
    // temporary folder; the guard moves back and deletes the folder even if an expectation fails.
    const auto folder = juce::File::createTempFile ("capture-screenshot");
    folder.createDirectory();
    const auto previous = juce::File::getCurrentWorkingDirectory();
    folder.setAsCurrentWorkingDirectory();
    const juce::ScopeGuard restore { [&] { previous.setAsCurrentWorkingDirectory(); folder.deleteRecursively(); } };

    PluginCaptureOptions options;
    // --novideo turns video off, but --screenshot still asks for one image. Two types are enabled:
    // normal (0) and rda-square (3).
    options.parse (juce::ArgumentList ({}, juce::StringArray { "--novideo", "--screenshot", "--rda-square", "--normal" }));
    PluginCaptureFrameSettings settings;
    settings.assignFromOptions (options);

    int renders = 0;
    std::vector<int32_t> delivered;
    const auto image = [] (int32_t type) { return juce::Image (juce::Image::ARGB, type == 0 ? 20 : 10, 10, true); };
    // Without video, 48000 samples at 48000 Hz would be due many frames, yet only one is rendered,
    // because the screenshot flag is cleared once the image is saved.
    renderCaptureFrames (settings, 48000.0, 48000, [&] { ++renders; }, image,
                         [&] (int32_t type, const juce::Image&) { delivered.push_back (type); });

    EXPECT_EQ (renders, 1);
    EXPECT_FALSE (settings.screenshot.load());
    EXPECT_FALSE (settings.screenshotFailed);
    // The first enabled type is the screenshot.
    const auto shot = juce::ImageFileFormat::loadFrom (folder.getChildFile ("agents").getChildFile (juce::String (getPluginProduct().shortName) + ".png"));
    EXPECT_EQ (shot.getWidth(), 20);
    // The saved image is 20 pixels wide, so it is type 0's image, while the single frame is still
    // handed on for both enabled types.
    EXPECT_EQ (delivered, (std::vector<int32_t> { 0, 3 }));
}

TEST (PluginCaptureFrames, FramesFollowTheSampleClockAndHandOnEveryEnabledType)
{
    PluginCaptureFrameSettings settings;
    settings.video = true;
    settings.types[0] = true;
    settings.types[3] = true;

    int renders = 0;
    std::vector<int32_t> delivered;
    const auto render = [&] { ++renders; };
    const auto image = [] (int32_t type) { return type == 0 || type == 3 ? juce::Image (juce::Image::ARGB, 4, 4, true) : juce::Image(); };
    const auto deliver = [&] (int32_t type, const juce::Image&) { delivered.push_back (type); };

    // 44100 Hz: frame n is due at n x 735 samples.
    renderCaptureFrames (settings, 44100.0, 734, render, image, deliver);
    EXPECT_EQ (renders, 1);
    // Samples up to 7350 make frames 1 to 10 due after the first, for 11 renders in total.
    renderCaptureFrames (settings, 44100.0, 735 * 10, render, image, deliver);
    EXPECT_EQ (renders, 11);
    EXPECT_EQ (settings.frameCounter.load(), 11u);
    // Each of the 11 frames is handed on once per enabled type, 0 then 3: 11 × 2 = 22.
    ASSERT_EQ (delivered.size(), 22u);
    EXPECT_EQ (delivered[0], 0);
    EXPECT_EQ (delivered[1], 3);

    // Without writing, frames are rendered but not handed on.
    settings.writeVideo = false;
    // 12 × 735 samples makes two more frames due (11 and 12), so there are 13 renders but still 22
    // deliveries.
    renderCaptureFrames (settings, 44100.0, 735 * 12, render, image, deliver);
    EXPECT_EQ (renders, 13);
    EXPECT_EQ (delivered.size(), 22u);
}

TEST (PluginCaptureFrames, NothingIsRenderedWithoutVideoARateOrCallbacks)
{
    int renders = 0;
    const std::function<void()> render = [&] { ++renders; };
    const std::function<juce::Image (int32_t)> image = [] (int32_t) { return juce::Image(); };

    PluginCaptureFrameSettings idle;
    // Neither video nor a screenshot is requested, so nothing renders.
    renderCaptureFrames (idle, 48000.0, 100000, render, image, {});

    PluginCaptureFrameSettings video;
    video.video = true;
    // A rate of zero or below, a missing render callback or a missing image callback each suppress
    // rendering, and the frame counter stays at 0.
    renderCaptureFrames (video, 0.0, 100000, render, image, {});
    renderCaptureFrames (video, -48000.0, 100000, render, image, {});
    renderCaptureFrames (video, 48000.0, 100000, {}, image, {});
    renderCaptureFrames (video, 48000.0, 100000, render, {}, {});

    EXPECT_EQ (renders, 0);
    EXPECT_EQ (video.frameCounter.load(), 0u);

    // A screenshot alone renders frames too.
    PluginCaptureFrameSettings screenshot;
    screenshot.screenshot = true;
    renderCaptureFrames (screenshot, 48000.0, 0, render, image, {});
    EXPECT_EQ (renders, 1);
}

TEST (PluginCaptureComposition, TheEditorFadesOnlyOverNumberedBackgrounds)
{
    const int64_t total = 600;
    // With no numbered backgrounds the editor always stays opaque. With 5 over 600 frames it is
    // hidden until 180, rises along a smoothstep to full at 240 (195 gives t = 0.25 and so
    // 0.15625; 210 gives 0.5), holds until 480, and falls to 0 by 540.
    const struct { int64_t frame; int32_t backgrounds; float opacity; } cases[] = {
        { 0, 0, 1.0f }, { 100, 0, 1.0f }, { 599, 0, 1.0f }, { 900, 0, 1.0f },
        { 0, 5, 0.0f }, { 179, 5, 0.0f }, { 180, 5, 0.0f }, { 195, 5, 0.15625f }, { 210, 5, 0.5f }, { 240, 5, 1.0f },
        { 479, 5, 1.0f }, { 480, 5, 1.0f }, { 510, 5, 0.5f }, { 540, 5, 0.0f }, { 599, 5, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (PluginCaptureComposition::editorOpacity (c.frame, total, c.backgrounds), c.opacity, 1.0e-6f)
            << "frame " << c.frame << " with " << c.backgrounds << " backgrounds";
}

TEST (PluginCaptureComposition, ADerivedFramePlacesTheAreaCentreAtTheAnchor)
{
    // A normal frame of 200 x 100 (red, with a green mark at its centre) into 400 x 400: the box
    // is 200 x 100 at (100, 150); the whole frame fits it, centred across and at 0.4 of its
    // height, so it spans (100, 140) to (300, 240).
    juce::Image normal (juce::Image::ARGB, 200, 100, false, juce::SoftwareImageType());
    normal.clear (normal.getBounds(), juce::Colours::red);
    normal.clear ({ 96, 46, 8, 8 }, juce::Colours::lime);
    // The target starts transparent, so every pixel the test checks was painted by
    // composeDerivedFrame.
    juce::Image frame (juce::Image::ARGB, 400, 400, true, juce::SoftwareImageType());

    // Scale 1 with an empty area places the whole 200 × 100 frame in a box at (100, 150). With the
    // anchor at 0.4 of the 400 height, the frame's centre y is 160 + 30 = 190, so the frame spans
    // 140 to 240 and its centre (100, 50) maps to (200, 190).
    const auto transform = PluginCaptureComposition::areaTransform (200, 100, 1.0f, 400, 400, {}, 0.4f);
    EXPECT_EQ (juce::Point<float> (100.0f, 50.0f).transformedBy (transform), juce::Point<float> (200.0f, 190.0f));

    // Opacity 1 with a blue background. The last float is the editor opacity, which the faded case
    // below sets to 0.
    PluginCaptureComposition::composeDerivedFrame (frame, normal, {}, {}, 0.4f, 1.0f, 1.0f, juce::Colours::blue);
    EXPECT_EQ (frame.getPixelAt (200, 190), juce::Colours::lime);
    EXPECT_EQ (frame.getPixelAt (120, 150), juce::Colours::red);
    // (120, 120) lies above the frame's top at 140, and (320, 190) lies right of its edge at 300,
    // so both show the background.
    EXPECT_EQ (frame.getPixelAt (120, 120), juce::Colours::blue);
    EXPECT_EQ (frame.getPixelAt (320, 190), juce::Colours::blue);

    // Zoomed on the right half at twice the scale: the box is 100 x 50 at (150, 175), the area
    // (right half, 100 x 100 pixels) shows its centre at (200, 195) and fills the box's height.
    const juce::Rectangle<float> rightHalf { 100.0f, 0.0f, 100.0f, 100.0f };
    // At scale 2 the box is 100 × 50 at (150, 175). The 100 × 100 area is fitted to the box's
    // height, scaling by 0.5. Its centre (150, 50) lands at 175 + 0.4 × 50 = 195, and its top, 25
    // above the centre, at 170.
    const auto zoomed = PluginCaptureComposition::areaTransform (200, 100, 2.0f, 400, 400, rightHalf, 0.4f);
    EXPECT_EQ (juce::Point<float> (150.0f, 50.0f).transformedBy (zoomed), juce::Point<float> (200.0f, 195.0f));
    EXPECT_EQ (juce::Point<float> (150.0f, 0.0f).transformedBy (zoomed), juce::Point<float> (200.0f, 170.0f));

    // Faded out: only the background.
    PluginCaptureComposition::composeDerivedFrame (frame, normal, {}, {}, 0.4f, 1.0f, 0.0f, juce::Colours::blue);
    EXPECT_EQ (frame.getPixelAt (200, 190), juce::Colours::blue);
}

TEST (PluginCaptureOptions, TypesAndSwitchesFromTheCommandLine)
{
    // With no type option only normal is on. --normal adds normal next to the other types rather
    // than replacing them.
    const struct { std::initializer_list<const char*> arguments; bool normal, hd720, landscape, square, vertical; } cases[] = {
        { {}, true, false, false, false, false },
        { { "--720p" }, false, true, false, false, false },
        { { "--720p", "--normal" }, true, true, false, false, false },
        { { "--rda-landscape", "--rda-square", "--rda-vertical" }, false, false, true, true, true },
        { { "--normal" }, true, false, false, false, false },
    };
    for (const auto& c : cases)
    {
        juce::StringArray texts;
        for (const auto* text : c.arguments)
            texts.add (text);
        SCOPED_TRACE (texts.joinIntoString (" "));
        PluginCaptureOptions options;
        options.parse (juce::ArgumentList ({}, texts));
        EXPECT_EQ (options.normal, c.normal);
        EXPECT_EQ (options.hd720, c.hd720);
        EXPECT_EQ (options.rdaLandscape, c.landscape);
        EXPECT_EQ (options.rdaSquare, c.square);
        EXPECT_EQ (options.rdaVertical, c.vertical);
    }

    PluginCaptureOptions options;
    // The path keeps its inner space. "--outputPath" without "=" sets nothing, and
    // "--novideo-write" keeps video on but turns off writing.
    options.parse (juce::ArgumentList ({}, juce::StringArray { "--inputPath=in put.wav", "--outputPath", "--novideo-write",
                                                                "--backgroundFrameCount=12", "--screenshot" }));
    EXPECT_EQ (options.inputPath, "in put.wav");
    EXPECT_EQ (options.outputPath, "");   // a value only counts after "="
    EXPECT_TRUE (options.video);
    EXPECT_FALSE (options.writeVideo);
    EXPECT_TRUE (options.screenshot);
    EXPECT_EQ (options.backgroundFrameCount, 12);
    EXPECT_TRUE (options.refusals.isEmpty());

    // A count that is no whole number from 0 on is refused, not read as its leading digits.
    for (const auto* count : { "none", "-3", "12abc", "2147483648", "1.5" })
    {
        SCOPED_TRACE (count);
        // 2147483648 is one past the largest int32, and "12abc" and "1.5" must not be read as 12
        // or 1.
        options.parse (juce::ArgumentList ({}, juce::StringArray { juce::String ("--backgroundFrameCount=") + count }));
        // Each refused count leaves 0, and each parse call is expected to hold only its own
        // refusal, not the earlier ones.
        EXPECT_EQ (options.backgroundFrameCount, 0);
        EXPECT_EQ (options.refusals, juce::StringArray (juce::String ("Invalid value for --backgroundFrameCount: ") + count
                                                        + " (a whole number from 0 to 2147483647)"));
    }

    // Only a whole option name is known, with or without a "=value" part: "--output" and
    // "--novideos" are not, nor is "novideo" without its dashes.
    const struct { const char* argument; bool known; } arguments[] = {
        { "--captureName=x", true }, { "--novideo", true }, { "--720p", true }, { "--outputPath=a.wav", true },
        { "--output", false }, { "--novideos", false }, { "novideo", false },
    };
    for (const auto& c : arguments)
        EXPECT_EQ (PluginCaptureOptions::isOption ({ c.argument }), c.known) << c.argument;
}
