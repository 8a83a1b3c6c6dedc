#pragma once

#include <juce_opengl/juce_opengl.h>

#include <cstdint>
#include <memory>
#include <vector>

/** Blends a premultiplied layer texture over the bound framebuffer (GL_ONE,
    GL_ONE_MINUS_SRC_ALPHA), one texel per pixel, in rectangles: where the layer holds ink, since
    blending its transparent rest would change nothing. The program does nothing but the lookup,
    the cheapest a software rasteriser can shade (a software rasteriser pays per pixel shaded and
    per rectangle); the frame's overlay and the widgets' layer share it.

    OpenGL thread, with the context current; one object per context, released before it closes. */
class LoudnessLayerQuads
{
public:
    LoudnessLayerQuads();
    ~LoudnessLayerQuads();

    /** The texture's texel (x, y) lands on the target pixel (x, y), rows of both counted from the
        top (rowsFromTop) or from the bottom; the texture is read at texel centres without
        filtering. Rectangles are in texels, clipped to the texture and the target, and must not
        overlap (a pixel would be blended twice). Leaves blending off, the program, the vertex
        array and the texture unbound. False, touching nothing, when the program cannot be built
        here (it is not tried again). */
    bool draw (juce::OpenGLContext& context, GLuint texture, int textureWidth, int textureHeight, int targetWidth, int targetHeight,
               bool rowsFromTop, const std::vector<juce::Rectangle<int>>& rects);

    /** Pixels the last draw blended. */
    int64_t getLastBlendedPixels() const noexcept { return lastBlended; }

    void release();

private:
    bool build (juce::OpenGLContext& context);

    std::unique_ptr<juce::OpenGLShaderProgram> program;
    bool programFailed = false;
    GLuint vertexArray = 0, vertexBuffer = 0;
    std::vector<float> vertices;
    int64_t lastBlended = 0;

    JUCE_DECLARE_NON_COPYABLE (LoudnessLayerQuads)
};
