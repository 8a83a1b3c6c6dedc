#pragma once

#include "capture/PluginCaptureVideoPipe.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct PluginCaptureOptions;

/** The kinds of capture frame: the editor as it is, and four derived formats. */
enum CaptureType : int32_t
{
    CAPTURE_TYPE_NORMAL = 0,
    CAPTURE_TYPE_720P = 1,
    CAPTURE_TYPE_RDA_LANDSCAPE = 2,
    CAPTURE_TYPE_RDA_SQUARE = 3,
    CAPTURE_TYPE_RDA_VERTICAL = 4,
    CAPTURE_TYPE_COUNT = 5
};

/** The file-name suffix of a capture type: "", "-720p", "-rda-landscape", "-rda-square",
    "-rda-vertical"; "-unknown" for any other value. */
const char* captureTypeSuffix (int32_t type) noexcept;

/** The frame size of a derived type: 1280 x 720, 1920 x 1080, 1080 x 1080, 1080 x 1920; empty
    for the normal type (the capture window's size) and other values. */
juce::Rectangle<int> captureTypeFrameSize (int32_t type) noexcept;

/** Where a derived type puts the centre of the tracked area, as a fraction of its box's height:
    0.5, 0.48, 0.46, 0.4; 0.5 for other values. */
float captureTypeAnchor (int32_t type) noexcept;

/** What a capture run renders, kept by the processor. The flags are set before the run and read
    by the editor's OpenGL thread while it composes a frame, so they are atomics; the pipes and
    the rest belong to the thread that runs the frame clock. */
struct PluginCaptureFrameSettings
{
    /** Index of the next frame to render. */
    std::atomic<uint32_t> frameCounter { 0 };
    /** Frames in the whole input: ceil (length / rate x 60). */
    int32_t totalFrameCount = 0;
    /** Frames are rendered. */
    std::atomic<bool> video { false };
    /** Rendered frames are handed on to the encoders. */
    std::atomic<bool> writeVideo { true };
    /** Enabled capture types 0..4. */
    std::array<std::atomic<bool>, CAPTURE_TYPE_COUNT> types {};
    /** Save the next rendered frame as a screenshot, then clear. */
    std::atomic<bool> screenshot { false };
    /** Whether a screenshot was asked for and whether it could not be written. */
    bool screenshotRequested = false;
    bool screenshotFailed = false;
    std::string backgroundDir;
    int32_t backgroundFrameCount = 0;
    /** One encoder per type, made by the processor. */
    std::array<std::unique_ptr<PluginCaptureVideoPipe>, CAPTURE_TYPE_COUNT> pipes;

    bool isTypeEnabled (int32_t type) const noexcept
    {
        return type >= 0 && type < CAPTURE_TYPE_COUNT && types[(size_t) type].load();
    }

    /** Takes the background frames, the video, write and screenshot switches and the five type
        flags from the options. */
    void assignFromOptions (const PluginCaptureOptions& options);
};

/** The frame clock of a capture run: frames at 60 per second of audio time. While frame n is
    due (frameCounter x rate / 60, truncated, is not above the processed-sample count) it calls
    render (which returns once the editor has composed the frame), then, when writeVideo or
    screenshot is set, takes the image of every enabled type in type order: writes it to the
    type's pipe (with video and writeVideo: a screenshot alone makes no video), saves the first one as the screenshot (then clears the
    switch), and hands it to deliver when one is given; then counts the frame.

    Returns at once when neither video nor screenshot is set, when the rate is not positive, or
    when render or image is missing; without video it stops once the screenshot is taken. */
void renderCaptureFrames (PluginCaptureFrameSettings& settings, double sampleRate, uint64_t processedSamples,
                          const std::function<void()>& render,
                          const std::function<juce::Image (int32_t type)>& image,
                          const std::function<void (int32_t type, const juce::Image& frame)>& deliver = nullptr);
