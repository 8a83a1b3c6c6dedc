/*
 * Checks LoudnessVertexBatch, which collects screen-aligned quads as interleaved float vertices
 * plus a triangle index list. setSize gives the pixel size that positions are mapped from into the
 * -1..1 range. reset either clears the batch or fills it with one full-screen quad, and addQuad
 * appends four vertices and six indices. The tests read the raw vertex array back slot by slot,
 * using FLOATS_PER_VERTEX as the stride.
 */
#include "render/LoudnessVertexBatch.h"

#include <gtest/gtest.h>

TEST (LoudnessVertexBatch, QuadMapsPixelsAndCarriesItsAttributes)
{
    LoudnessVertexBatch batch;
    batch.setSize (200, 100);
    batch.reset (false);
    batch.addQuad ({ 50.0f, 25.0f, 100.0f, 50.0f }, juce::Colour (0x80ff0000), 7, 12.0f, 0.25f);
    batch.addQuad ({ 0.0f, 0.0f, 200.0f, 100.0f }, juce::Colours::white, 8, 1.0f, 0.0f);

    // Two quads give eight vertices. Each quad's two triangles, (0, 1, 2) and (0, 2, 3), are
    // offset by four per quad.
    ASSERT_EQ (batch.getVertices().size(), 8u * LoudnessVertexBatch::FLOATS_PER_VERTEX);
    EXPECT_EQ (batch.getIndices(), (std::vector<uint32_t> { 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7 }));

    // Corners in the order top-left, top-right, bottom-right, bottom-left (y upward), with
    // their texture coordinates; positions are pixels mapped to -1..1.
    const struct { float x, y, u, v; } corners[] = {
        { -0.5f, 0.5f, 1.0f, 1.0f }, { 0.5f, 0.5f, 0.0f, 1.0f }, { 0.5f, -0.5f, 0.0f, 0.0f }, { -0.5f, -0.5f, 1.0f, 0.0f }
    };
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        // Only the first quad is inspected. For its top-left corner, x = 50 / 200 * 2 - 1 = -0.5
        // and y = 1 - 25 / 100 * 2 = 0.5.
        const auto* v = batch.getVertices().data() + i * LoudnessVertexBatch::FLOATS_PER_VERTEX;
        EXPECT_FLOAT_EQ (v[0], corners[i].x);
        EXPECT_FLOAT_EQ (v[1], corners[i].y);
        EXPECT_FLOAT_EQ (v[2], 1.0f);                       // red
        EXPECT_FLOAT_EQ (v[3], 0.0f);
        EXPECT_NEAR (v[5], 128.0f / 255.0f, 1.0e-6);        // alpha
        EXPECT_FLOAT_EQ (v[6], corners[i].u);
        EXPECT_FLOAT_EQ (v[7], corners[i].v);
        // The slots after the texture coordinates hold the quad's own pixel edges, followed by the
        // integer tag 7 and the two float arguments exactly as passed.
        const float rect[] = { 50.0f, 25.0f, 150.0f, 75.0f };   // left, bottom, right, top
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ (v[8 + k], rect[k]);
        EXPECT_FLOAT_EQ (v[12], 7.0f);
        EXPECT_FLOAT_EQ (v[13], 12.0f);
        EXPECT_FLOAT_EQ (v[14], 0.25f);
    }
}

TEST (LoudnessVertexBatch, FullScreenResetHoldsOneWhiteQuadOverTheTarget)
{
    LoudnessVertexBatch batch;
    batch.setSize (0, 0);   // a size of zero still maps without dividing by it
    batch.addQuad ({ 1.0f, 1.0f, 2.0f, 2.0f }, juce::Colours::red, 0, 0.0f, 0.0f);
    // reset(true) drops the red quad added before it and leaves only the full-screen one.
    batch.reset (true);

    ASSERT_EQ (batch.getVertices().size(), 4u * LoudnessVertexBatch::FLOATS_PER_VERTEX);
    EXPECT_EQ (batch.getIndices(), (std::vector<uint32_t> { 0, 1, 2, 0, 2, 3 }));
    const float positions[][2] = { { -1.0f, 1.0f }, { 1.0f, 1.0f }, { 1.0f, -1.0f }, { -1.0f, -1.0f } };
    for (size_t i = 0; i < 4; ++i)
    {
        const auto* v = batch.getVertices().data() + i * LoudnessVertexBatch::FLOATS_PER_VERTEX;
        EXPECT_EQ (v[0], positions[i][0]);
        EXPECT_EQ (v[1], positions[i][1]);
        // The full-screen quad is opaque white, and every slot after the colour is zero.
        for (int k = 2; k < 6; ++k)
            EXPECT_EQ (v[k], 1.0f);
        for (int k = 6; k < LoudnessVertexBatch::FLOATS_PER_VERTEX; ++k)
            EXPECT_EQ (v[k], 0.0f);
    }

    // reset(false) leaves no quads at all.
    batch.reset (false);
    EXPECT_TRUE (batch.isEmpty());
}
