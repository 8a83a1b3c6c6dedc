#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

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

/** What a capture run renders, kept by the processor. The flags are set before the run and read
    by the editor's OpenGL thread while it composes a frame, so they are atomics. */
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
    std::string backgroundDir;
    int32_t backgroundFrameCount = 0;

    bool isTypeEnabled (int32_t type) const noexcept
    {
        return type >= 0 && type < CAPTURE_TYPE_COUNT && types[(size_t) type].load();
    }
};

/** The frame clock of a capture run: frames at 60 per second of audio time. While frame n is
    due (frameCounter x rate / 60, truncated, is not above the processed-sample count) it calls
    render (which returns once the editor has composed the frame), then, when writeVideo or
    screenshot is set, hands the image of every enabled type to deliver (type, image) in type
    order, and counts the frame. Returns at once when neither video nor screenshot is set, when
    the rate is not positive, or when render or image is missing; deliver may be empty. */
void renderCaptureFrames (PluginCaptureFrameSettings& settings, double sampleRate, uint64_t processedSamples,
                          const std::function<void()>& render,
                          const std::function<juce::Image (int32_t type)>& image,
                          const std::function<void (int32_t type, const juce::Image& frame)>& deliver);
