#include "capture/PluginCaptureFrames.h"

#include <cmath>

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

void renderCaptureFrames (PluginCaptureFrameSettings& settings, double sampleRate, uint64_t processedSamples,
                          const std::function<void()>& render,
                          const std::function<juce::Image (int32_t type)>& image,
                          const std::function<void (int32_t type, const juce::Image& frame)>& deliver)
{
    if ((! settings.video.load() && ! settings.screenshot.load()) || ! (sampleRate > 0.0) || ! render || ! image)
        return;

    const auto frameStart = [sampleRate] (uint32_t frame) { return (uint64_t) ((double) frame * sampleRate / 60.0); };

    while (frameStart (settings.frameCounter.load()) <= processedSamples)
    {
        render();

        if (settings.writeVideo.load() || settings.screenshot.load())
        {
            for (int32_t type = 0; type < CAPTURE_TYPE_COUNT; ++type)
            {
                if (! settings.isTypeEnabled (type))
                    continue;
                if (const auto frame = image (type); frame.isValid() && deliver)
                    deliver (type, frame);
            }
        }

        settings.frameCounter.fetch_add (1);
    }
}
