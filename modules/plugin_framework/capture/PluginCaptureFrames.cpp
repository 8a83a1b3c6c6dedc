/*
 * Maps capture types to file suffixes, derived frame sizes and vertical anchors, copies the
 * capture options into the shared settings, and runs the frame clock. renderCaptureFrames steps
 * frames along audio time. For each due frame it renders through a callback, then for each enabled
 * type fetches its image, writes it to that type's pipe, may save it as the screenshot, and hands
 * it to the optional deliver callback. The settings' atomics carry the switches and the frame
 * counter.
 */
#include "capture/PluginCaptureFrames.h"

#include "capture/PluginCaptureOptions.h"

#include <cmath>
#include <iostream>

const char* captureTypeSuffix (int32_t type) noexcept
{
    switch (type)
    {
        case CAPTURE_TYPE_NORMAL: return "";
        case CAPTURE_TYPE_720P: return "-720p";
        case CAPTURE_TYPE_RDA_LANDSCAPE: return "-rda-landscape";
        case CAPTURE_TYPE_RDA_SQUARE: return "-rda-square";
        case CAPTURE_TYPE_RDA_VERTICAL: return "-rda-vertical";
        default: return "-unknown";
    }
}

juce::Rectangle<int> captureTypeFrameSize (int32_t type) noexcept
{
    switch (type)
    {
        case CAPTURE_TYPE_720P: return { 1280, 720 };
        case CAPTURE_TYPE_RDA_LANDSCAPE: return { 1920, 1080 };
        case CAPTURE_TYPE_RDA_SQUARE: return { 1080, 1080 };
        case CAPTURE_TYPE_RDA_VERTICAL: return { 1080, 1920 };
        default: return {};
    }
}

float captureTypeAnchor (int32_t type) noexcept
{
    switch (type)
    {
        case CAPTURE_TYPE_RDA_LANDSCAPE: return 0.48f;
        case CAPTURE_TYPE_RDA_SQUARE: return 0.46f;
        case CAPTURE_TYPE_RDA_VERTICAL: return 0.4f;
        default: return 0.5f;
    }
}

void PluginCaptureFrameSettings::assignFromOptions (const PluginCaptureOptions& options)
{
    backgroundDir = options.backgroundDir;
    backgroundFrameCount = options.backgroundFrameCount;
    video = options.video;
    writeVideo = options.writeVideo;
    screenshot = options.screenshot;
    // screenshotRequested keeps the asked-for value after the screenshot switch is cleared by the
    // first saved frame.
    screenshotRequested = options.screenshot;
    // All five flags are copied type by type through the options' own isTypeEnabled.
    for (int32_t type = 0; type < CAPTURE_TYPE_COUNT; ++type)
        types[(size_t) type] = options.isTypeEnabled (type);
}

void renderCaptureFrames (PluginCaptureFrameSettings& settings, double sampleRate, uint64_t processedSamples,
                          const std::function<void()>& render,
                          const std::function<juce::Image (int32_t type)>& image,
                          const std::function<void (int32_t type, const juce::Image& frame)>& deliver)
{
    // The negated rate test also rejects NaN along with zero and negative rates.
    if (! (sampleRate > 0.0) || ! render || ! image)
        return;

    // Frame n starts at n × rate / 60 samples, truncated; at 48000 Hz, frame 3 starts at sample
    // 2400.
    const auto frameStart = [sampleRate] (uint32_t frame) { return (uint64_t) ((double) frame * sampleRate / 60.0); };

    // One call can render several frames when processing has run ahead. At 48000 Hz with 4000
    // samples processed and the counter at 0, frames 0 to 5 (starts 0 to 4000) are all due. With
    // only a screenshot, the loop ends once the switch is cleared.
    while ((settings.video.load() || settings.screenshot.load()) && frameStart (settings.frameCounter.load()) <= processedSamples)
    {
        render();

        // Without either switch, the frame is still rendered and counted, but no image is taken.
        if (settings.writeVideo.load() || settings.screenshot.load())
        {
            for (int32_t type = 0; type < CAPTURE_TYPE_COUNT; ++type)
            {
                if (! settings.isTypeEnabled (type))
                    continue;

                const auto frame = image (type);
                if (! frame.isValid())
                    continue;

                // Frames go to a pipe only when both switches are set and that type has a pipe.
                if (settings.video.load() && settings.writeVideo.load())
                    if (auto& pipe = settings.pipes[(size_t) type])
                        pipe->writeFrame (frame);

                // exchange clears the switch as it reads it, so only the first enabled type's
                // image in a frame becomes the screenshot, and saving is tried once.
                if (settings.screenshot.exchange (false) && ! saveCaptureScreenshot (frame))
                {
                    settings.screenshotFailed = true;
                    std::cerr << "The capture screenshot cannot be written to "
                              << juce::File::getCurrentWorkingDirectory().getChildFile ("agents").getFullPathName().toRawUTF8() << std::endl;
                }

                if (deliver)
                    deliver (type, frame);
            }
        }

        // The frame is counted once, after all types, whether or not their images were valid.
        settings.frameCounter.fetch_add (1);
    }
}
