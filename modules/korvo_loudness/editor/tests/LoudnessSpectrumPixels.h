#pragma once

#include "KorvoTestGL.h"
#include "editor/LoudnessAudioProcessorEditor.h"
#include "editor/LoudnessGui.h"
#include "editor/LoudnessGuiStandard.h"
#include "editor/LoudnessVisualizationComponent.h"
#include "engine/Loudness.h"
#include "gui/PluginTheme.h"
#include "render/LoudnessOpenGLFrame.h"

#include <cmath>
#include <vector>

/** Renders one frame of an editor on screen, reads it back from the window and counts the pixels
    inside its spectrum panels that show the Source spectrum: the Source colour's hue, saturated
    and bright enough (the curve and the fill under it). -1 when no frame could be rendered. */
inline int loudnessSourceSpectrumPixels (LoudnessAudioProcessorEditor& editor, Loudness& engine)
{
    using namespace juce::gl;

    auto* frame = editor.getFrame();
    auto* visualization = editor.getGui()->getStandard()->getVisualization();
    if (frame == nullptr || visualization == nullptr || ! frame->isContextAlive())
        return -1;

    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    const auto rendered = korvoRunOnGLThread (frame->getContext(), [&]
    {
        frame->renderFrameNow();
        w = frame->getBufferWidth();
        h = frame->getBufferHeight();
        pixels.assign ((size_t) std::max (0, w) * (size_t) std::max (0, h) * 4, 0);
        glBindFramebuffer (GL_READ_FRAMEBUFFER, 0);
        glPixelStorei (GL_PACK_ALIGNMENT, 4);
        glReadPixels (0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    });
    if (! rendered || w <= 0 || h <= 0)
        return -1;

    const auto source = engine.getTheme().getColour (PluginTheme::COLOUR_SOURCE);
    int count = 0;
    // Panels are in framebuffer pixels, y upward, as read back.
    for (const auto& [row, panel] : visualization->getFrameReport().panels)
    {
        const auto area = panel.getSmallestIntegerContainer().getIntersection ({ 0, 0, w, h });
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto* p = pixels.data() + ((size_t) y * (size_t) w + (size_t) x) * 4;
                const juce::Colour c (p[0], p[1], p[2]);
                auto hueDistance = std::abs (c.getHue() - source.getHue());
                hueDistance = std::min (hueDistance, 1.0f - hueDistance);
                if (hueDistance < 0.06f && c.getSaturation() > 0.35f && c.getBrightness() > 0.25f)
                    ++count;
            }
    }
    return count;
}
