#pragma once

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

/** Lays a premultiplied layer texture over the bound framebuffer, one texel per pixel, in
    rectangles where the layer holds ink (blending its transparent rest would change nothing):
    blended (GL_ONE, GL_ONE_MINUS_SRC_ALPHA), or copied where the layer is opaque, which is the
    same (an opaque premultiplied pixel hides what lies beneath) without reading the target. The
    program does nothing but the lookup, the cheapest a software rasteriser can shade (it pays per
    pixel shaded and per rectangle); the frame's overlay, its copy onto the screen and the widgets'
    layer share it.

    OpenGL thread, with the context current; one object per context, released before it closes. */
class LoudnessLayerQuads
{
public:
    LoudnessLayerQuads();
    ~LoudnessLayerQuads();

    /** The texture's texel (x, y) lands on the target pixel (x, y), rows of both counted from the
        top (rowsFromTop) or from the bottom; the texture is read at texel centres without
        filtering. Rectangles are in texels, clipped to the texture and the target; blended ones must
        not overlap each other (a pixel would be blended twice), copied ones must lie where the
        layer is opaque (and may overlap anything). Leaves blending off, the program, the vertex
        array and the texture unbound, and the texture's filters as they were. False, touching
        nothing, when the program cannot be built here (it is not tried again). */
    bool draw (juce::OpenGLContext& context, GLuint texture, int textureWidth, int textureHeight, int targetWidth, int targetHeight,
               bool rowsFromTop, const std::vector<juce::Rectangle<int>>& blended,
               const std::vector<juce::Rectangle<int>>& copied = {});

    /** Builds the program now; false when it cannot be built here (draw would return false). */
    bool prepare (juce::OpenGLContext& context) { return build (context); }

    /** What software OpenGL pays for every rectangle drawn into a target of that many pixels, in
        pixels shaded. Measured on llvmpipe: a rectangle costs more the larger the target (a
        maximised window's thousand-odd parts of a grid cost more than two million pixels in one
        box, a default window's few hundred less than its display area's box). */
    static int64_t pixelsPerRectangle (int64_t targetPixels) noexcept { return std::max<int64_t> (1, targetPixels / 1024); }

    /** Draws the same picture in fewer rectangles where that costs less: small rectangles of
        blended that lie close together (the runs of a text's glyphs) become their bounding boxes,
        and where even then the rectangles cost more than the transparent pixels of the bounding
        box of them all, that box alone is blended (copied ones included). Blending a transparent
        premultiplied texel leaves the target as it was, and blending an opaque one copies it: the
        result covers every pixel blended and copied covered, and no two of its blended rectangles
        overlap (given none of blended did). Keeps its working room between calls, and its last
        result, given again for the same rectangles without working it out. */
    void join (std::vector<juce::Rectangle<int>>& blended, std::vector<juce::Rectangle<int>>& copied, int64_t pixelsPerRectangle);

    /** Cuts a layer's translucent ink (rectangles that do not overlap) into few long runs, as a
        grid's lines are: long flat rectangles (rows) stay as they are, and the others are joined
        with those of the same columns below them across short gaps that hold no other of them
        (where a row crosses a column, or nothing was drawn). A run then covers the pixels of the
        rows it crosses, so runs must be drawn from a copy of the layer in which the rows are
        transparent, and rows from the layer itself: every pixel of ink is then blended once
        (transparent texels change nothing, and opaque ones give the same pixel again). Runs may
        overlap each other only where that copy is transparent or opaque. Software OpenGL pays
        for each rectangle far more than for the pixels of a thin line: a maximised window's grid
        comes in some 1,300 pieces, and in some 75 runs. Keeps its working room between calls. */
    void cutIntoRuns (const juce::RectangleList<int>& ink, std::vector<juce::Rectangle<int>>& rows,
                      std::vector<juce::Rectangle<int>>& runs);

    /** Pixels the last draw blended and copied. */
    int64_t getLastBlendedPixels() const noexcept { return lastBlended; }
    int64_t getLastCopiedPixels() const noexcept { return lastCopied; }

    void release();

private:
    bool build (juce::OpenGLContext& context);
    void joinGroups (std::vector<juce::Rectangle<int>>& blended, int64_t pixelsPerRectangle);

    std::unique_ptr<juce::OpenGLShaderProgram> program;
    bool programFailed = false;
    GLuint vertexArray = 0, vertexBuffer = 0;
    std::vector<float> vertices;
    struct JoinedPart
    {
        juce::Rectangle<int> rect, box;   // box: its group's bounding box, kept at the group's root
        size_t root = 0;
        int64_t ink = 0;                  // the group's pixels (at the root)
        int count = 0;                    // the group's rectangles (at the root)
    };
    std::vector<JoinedPart> parts;
    std::vector<size_t> roots;
    std::vector<juce::Rectangle<int>> joined, joinedLarge, cutParts, cutByTop;
    // The last join: what it was given and what it gave.
    std::vector<juce::Rectangle<int>> keptBlended, keptCopied, joinedBlended, joinedCopied;
    int64_t keptPixelsPerRectangle = 0;
    bool joinKept = false;
    int64_t lastBlended = 0, lastCopied = 0;

    JUCE_DECLARE_NON_COPYABLE (LoudnessLayerQuads)
};
