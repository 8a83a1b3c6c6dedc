#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

class LoudnessShaderAttributes;

/** The vertices and indices of one draw call, kept on the CPU between draws. Vertices are 15
    floats: position (2, mapped to -1..1 by the batch size), colour (4), texture coordinate (2),
    the quad's rectangle (4: left, bottom, right, top; 1, 1, 1, 1 without one), texture row,
    bucket count and bucket offset. The vectors keep their capacity, so a steady frame does not
    allocate. OpenGL thread. */
class LoudnessVertexBatch
{
public:
    static constexpr int FLOATS_PER_VERTEX = 15;
    static constexpr int VERTEX_STRIDE_BYTES = FLOATS_PER_VERTEX * (int) sizeof (float);

    /** Byte offsets of the attributes in a vertex. */
    static constexpr int OFFSET_POSITION = 0;
    static constexpr int OFFSET_COLOUR = 8;
    static constexpr int OFFSET_TEXCOORD = 24;
    static constexpr int OFFSET_RECT = 32;
    static constexpr int OFFSET_TEXTURE_ROW = 48;
    static constexpr int OFFSET_BUCKET_COUNT = 52;
    static constexpr int OFFSET_BUCKET_OFFSET = 56;

    LoudnessVertexBatch();

    /** The size that pixel positions are mapped from (the target's size). */
    void setSize (int width, int height) noexcept { batchWidth = width; batchHeight = height; }
    int getWidth() const noexcept { return batchWidth; }
    int getHeight() const noexcept { return batchHeight; }

    /** Empties the batch; with fullScreen, then holds one quad over the whole target (opaque
        white, other attributes 0). */
    void reset (bool fullScreen);

    /** Appends one vertex at pixel position (x, y), y upward. */
    void addVertex (float x, float y, juce::Colour colour, float u, float v, const juce::Rectangle<float>* rect,
                    float textureRow, float bucketCount, float bucketOffset);

    /** Appends the quad over rect: vertices top-left (u, v = 1, 1), top-right (0, 1),
        bottom-right (0, 0), bottom-left (1, 0), all with the rectangle attribute, and two
        triangles. */
    void addQuad (juce::Rectangle<float> rect, juce::Colour colour, int textureRow, float bucketCount, float bucketOffset);

    /** Appends the part of the quad over whole that lies within left, bottom, right, top, with
        the texture coordinates the whole quad has there, and whole as its rectangle: the parts
        of a quad, drawn together, give its pixels as the whole quad would (up to rounding of the
        interpolated coordinates). */
    void addQuadPart (float left, float bottom, float right, float top, juce::Rectangle<float> whole, juce::Colour colour,
                      int textureRow, float bucketCount, float bucketOffset);

    bool isEmpty() const noexcept { return indices.empty(); }
    const std::vector<float>& getVertices() const noexcept { return vertices; }
    const std::vector<uint32_t>& getIndices() const noexcept { return indices; }

    /** Uploads the batch into the two buffers (growing one only when the data outgrows it,
        otherwise updating it in place), enables the attributes the program has and draws the
        triangles. Nothing when empty. Needs a current context with the vertex array bound. */
    void draw (uint32_t vertexBuffer, uint32_t indexBuffer, int& vertexBufferBytes, int& indexBufferBytes,
               LoudnessShaderAttributes* attributes) const;

private:
    int batchWidth = 1;
    int batchHeight = 1;
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
};
