/*
 * Builds one draw call's vertices and indices on the CPU and sends them to OpenGL. reset empties
 * the batch, or seeds it with a quad already in clip space. addQuad and addQuadPart append four
 * vertices through addVertex, which maps pixel positions by the batch size, plus six indices that
 * name those vertices by their place in the array. draw uploads both arrays and makes one
 * glDrawElements call. setSize has to come before the adds, because addVertex reads the size as it
 * writes each vertex.
 */
#include "render/LoudnessVertexBatch.h"

#include "render/LoudnessShaderLibrary.h"

using namespace juce::gl;

// Room for 64 quads: four vertices and six indices each.
LoudnessVertexBatch::LoudnessVertexBatch()
{
    // Room for a full screen of quads without growing in a frame.
    vertices.reserve (64 * 4 * FLOATS_PER_VERTEX);
    indices.reserve (64 * 6);
}

void LoudnessVertexBatch::reset (bool fullScreen)
{
    vertices.clear();
    indices.clear();

    if (! fullScreen)
        return;

    // These corners are already in clip space, so they skip addVertex's mapping. The nine floats
    // after the colour are zero-initialised in each vertex.
    const float corners[4][2] = { { -1.0f, 1.0f }, { 1.0f, 1.0f }, { 1.0f, -1.0f }, { -1.0f, -1.0f } };
    for (const auto& corner : corners)
    {
        const float vertex[FLOATS_PER_VERTEX] = { corner[0], corner[1], 1.0f, 1.0f, 1.0f, 1.0f };
        vertices.insert (vertices.end(), std::begin (vertex), std::end (vertex));
    }
    // Two triangles that share the diagonal from the first corner to the third.
    for (const uint32_t index : { 0u, 1u, 2u, 0u, 2u, 3u })
        indices.push_back (index);
}

void LoudnessVertexBatch::addVertex (float x, float y, juce::Colour colour, float u, float v, const juce::Rectangle<float>* rect,
                                     float textureRow, float bucketCount, float bucketOffset)
{
    // An unset or zero size counts as 1, so the mapping never divides by zero.
    const auto w = (float) juce::jmax (1, batchWidth);
    const auto h = (float) juce::jmax (1, batchHeight);

    // x runs from 0..w to -1..1: with w = 800, x = 200 maps to -0.5. Without a rectangle, all four
    // rectangle floats are 1.
    const float vertex[FLOATS_PER_VERTEX] = {
        x / w * 2.0f - 1.0f, y / h * 2.0f - 1.0f,
        colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), colour.getFloatAlpha(),
        u, v,
        rect != nullptr ? rect->getX() : 1.0f, rect != nullptr ? rect->getY() : 1.0f,
        rect != nullptr ? rect->getRight() : 1.0f, rect != nullptr ? rect->getBottom() : 1.0f,
        textureRow, bucketCount, bucketOffset
    };
    vertices.insert (vertices.end(), std::begin (vertex), std::end (vertex));
}

void LoudnessVertexBatch::addQuad (juce::Rectangle<float> rect, juce::Colour colour, int textureRow, float bucketCount, float bucketOffset)
{
    // n counts vertices, not floats: it is the index of the first vertex appended below, so the
    // indices point at these four vertices.
    const auto n = (uint32_t) (vertices.size() / FLOATS_PER_VERTEX);
    // Positions run y upward, so the rectangle's larger y, getBottom, is its top edge.
    const auto x = rect.getX(), y = rect.getY(), right = rect.getRight(), top = rect.getBottom();
    const auto row = (float) textureRow;

    // The corner order matches reset's quad, so the same index pattern forms the two triangles. u
    // falls from 1 on the left to 0 on the right.
    addVertex (x, top, colour, 1.0f, 1.0f, &rect, row, bucketCount, bucketOffset);
    addVertex (right, top, colour, 0.0f, 1.0f, &rect, row, bucketCount, bucketOffset);
    addVertex (right, y, colour, 0.0f, 0.0f, &rect, row, bucketCount, bucketOffset);
    addVertex (x, y, colour, 1.0f, 0.0f, &rect, row, bucketCount, bucketOffset);

    for (const uint32_t index : { n, n + 1, n + 2, n, n + 2, n + 3 })
        indices.push_back (index);
}

void LoudnessVertexBatch::addQuadPart (float left, float bottom, float right, float top, juce::Rectangle<float> whole,
                                       juce::Colour colour, int textureRow, float bucketCount, float bucketOffset)
{
    const auto n = (uint32_t) (vertices.size() / FLOATS_PER_VERTEX);
    const auto row = (float) textureRow;

    // The whole quad's u runs from 1 at its left edge to 0 at its right, v from 0 at its bottom
    // to 1 at its top; its own edges keep their exact values.
    const auto u = [&whole] (float x)
    {
        // Edges of the whole quad get exact values so that adjacent parts agree there. Inside,
        // with whole x = 100 and width 200, x = 150 gives 0.75.
        return x == whole.getX() ? 1.0f : x == whole.getRight() ? 0.0f : 1.0f - (x - whole.getX()) / whole.getWidth();
    };
    const auto v = [&whole] (float y)
    {
        // With whole y = 100 and height 200, y = 150 gives v = 0.25.
        return y == whole.getY() ? 0.0f : y == whole.getBottom() ? 1.0f : (y - whole.getY()) / whole.getHeight();
    };

    // Each part carries the whole rectangle, not its own, so the programs see the same rectangle
    // in every part.
    addVertex (left, top, colour, u (left), v (top), &whole, row, bucketCount, bucketOffset);
    addVertex (right, top, colour, u (right), v (top), &whole, row, bucketCount, bucketOffset);
    addVertex (right, bottom, colour, u (right), v (bottom), &whole, row, bucketCount, bucketOffset);
    addVertex (left, bottom, colour, u (left), v (bottom), &whole, row, bucketCount, bucketOffset);

    for (const uint32_t index : { n, n + 1, n + 2, n, n + 2, n + 3 })
        indices.push_back (index);
}

void LoudnessVertexBatch::draw (uint32_t vertexBuffer, uint32_t indexBuffer, int& vertexBufferBytes, int& indexBufferBytes,
                                LoudnessShaderAttributes* attributes) const
{
    // An empty batch makes no GL call and leaves both buffers as they were.
    if (indices.empty())
        return;

    const auto upload = [] (GLenum target, GLuint buffer, const void* data, int bytes, int& storedBytes)
    {
        glBindBuffer (target, buffer);
        // storedBytes travels with the buffer across frames. It must read 0 for a newly created
        // buffer, or the first upload would update storage that does not exist.
        if (storedBytes < bytes)
        {
            glBufferData (target, bytes, data, GL_DYNAMIC_DRAW);
            storedBytes = bytes;
        }
        else
        {
            glBufferSubData (target, 0, bytes, data);
        }
    };

    // The element array binding is kept by the bound vertex array, and glDrawElements reads its
    // indices from it at offset 0.
    upload (GL_ARRAY_BUFFER, vertexBuffer, vertices.data(), (int) (vertices.size() * sizeof (float)), vertexBufferBytes);
    upload (GL_ELEMENT_ARRAY_BUFFER, indexBuffer, indices.data(), (int) (indices.size() * sizeof (uint32_t)), indexBufferBytes);

    // Enabling comes after the upload because enable points the attributes at the array buffer
    // bound at that moment. Without attributes, the draw uses whatever attribute state is already
    // set.
    if (attributes != nullptr)
        attributes->enable();
    glDrawElements (GL_TRIANGLES, (GLsizei) indices.size(), GL_UNSIGNED_INT, nullptr);
    if (attributes != nullptr)
        attributes->disable();
}
