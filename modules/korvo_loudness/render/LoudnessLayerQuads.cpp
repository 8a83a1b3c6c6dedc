/*
 * Draws chosen rectangles of a premultiplied texture onto the bound target, one texel per pixel,
 * with a shader that only looks up the texel. It also rewrites rectangle lists so that fewer of
 * them are drawn. build makes the program on first use and remembers a failure until release. draw
 * packs copied and then blended rectangles into one vertex buffer and issues at most two draws:
 * copied ones without blending, then blended ones over them. join, helped by joinGroups, merges
 * rectangles into boxes and caches its last answer; cutIntoRuns splits ink into long rows and
 * column runs.
 */
#include "render/LoudnessLayerQuads.h"

#include <algorithm>

using namespace juce::gl;

LoudnessLayerQuads::LoudnessLayerQuads() = default;

LoudnessLayerQuads::~LoudnessLayerQuads() = default;

bool LoudnessLayerQuads::build (juce::OpenGLContext& context)
{
    // Once built, the program is reused. After a failed build this returns false without trying
    // again, until release clears programFailed.
    if (program != nullptr || programFailed)
        return program != nullptr;

    // Positions arrive in texels; a texel's centre lands on the pixel centre of the same index.
    program = std::make_unique<juce::OpenGLShaderProgram> (context);
    // Clip coordinates come from 2 * position / targetSize - 1: on an 800-pixel-wide target, x = 0
    // maps to -1, x = 400 to 0 and x = 800 to 1. rowsFromTop negates y so that row 0 sits at the
    // top.
    const auto built = program->addVertexShader (juce::OpenGLHelpers::translateVertexShaderToV3 (
                           "attribute " JUCE_HIGHP " vec2 position;"
                           "uniform " JUCE_HIGHP " vec2 targetSize;"
                           "uniform " JUCE_HIGHP " vec2 textureSize;"
                           "uniform " JUCE_HIGHP " float rowsFromTop;"
                           "varying " JUCE_HIGHP " vec2 texturePos;"
                           "void main()"
                           "{"
                           "  texturePos = position / textureSize;"
                           "  " JUCE_HIGHP " vec2 clip = 2.0 * position / targetSize - 1.0;"
                           "  gl_Position = vec4 (clip.x, rowsFromTop > 0.5 ? -clip.y : clip.y, 0.0, 1.0);"
                           "}"))
                       && program->addFragmentShader (juce::OpenGLHelpers::translateFragmentShaderToV3 (
                           "uniform sampler2D layer;"
                           "varying " JUCE_HIGHP " vec2 texturePos;"
                           "void main()"
                           "{"
                           "  gl_FragColor = texture2D (layer, texturePos);"
                           "}"))
                       && program->link();
    if (! built)
    {
        // With program null and programFailed set, every later call to build returns false at
        // once.
        program.reset();
        programFailed = true;
    }
    return built;
}

bool LoudnessLayerQuads::draw (juce::OpenGLContext& context, GLuint texture, int textureWidth, int textureHeight, int targetWidth,
                               int targetHeight, bool rowsFromTop, const std::vector<juce::Rectangle<int>>& blended,
                               const std::vector<juce::Rectangle<int>>& copied)
{
    // Cleared first so that every early return reports zero pixels drawn.
    lastBlended = lastCopied = 0;
    // Nothing to draw counts as success. A false return is kept for a program that cannot be
    // built.
    if (texture == 0 || textureWidth <= 0 || textureHeight <= 0 || targetWidth <= 0 || targetHeight <= 0)
        return true;
    if (! build (context))
        return false;

    // Rectangles are clipped to the corner both sizes share: a 1000x600 texture on an 800x700
    // target leaves 800x600.
    const auto area = juce::Rectangle<int> (juce::jmin (textureWidth, targetWidth), juce::jmin (textureHeight, targetHeight));
    vertices.clear();
    const auto add = [this, area] (const std::vector<juce::Rectangle<int>>& rects)
    {
        int64_t pixels = 0;
        for (auto r : rects)
        {
            r = r.getIntersection (area);
            if (r.isEmpty())
                continue;
            const auto x0 = (float) r.getX(), y0 = (float) r.getY(), x1 = (float) r.getRight(), y1 = (float) r.getBottom();
            // Two triangles per rectangle, (x0,y0)(x1,y0)(x0,y1) and (x1,y0)(x1,y1)(x0,y1), which
            // makes 12 floats and 6 vertices.
            for (const auto value : { x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1 })
                vertices.push_back (value);
            // Counted in 64 bits because a large target's pixel total can overflow an int.
            pixels += (int64_t) r.getWidth() * r.getHeight();
        }
        return pixels;
    };
    // Copied rectangles go first, so they fill vertices [0, copiedVertices) and the blended draw
    // starts at that offset. The opaque copies are therefore laid down before the blended pixels
    // go over them.
    const auto copiedPixels = add (copied);
    const auto copiedVertices = (GLsizei) (vertices.size() / 2);
    const auto blendedPixels = add (blended);
    const auto blendedVertices = (GLsizei) (vertices.size() / 2) - copiedVertices;
    // Where every rectangle was clipped away, no GL state is touched.
    if (vertices.empty())
        return true;

    // Made once and reused for every draw; the buffer's data is replaced each time. release
    // deletes both.
    if (vertexArray == 0)
    {
        glGenVertexArrays (1, &vertexArray);
        glGenBuffers (1, &vertexBuffer);
    }
    glBindVertexArray (vertexArray);
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (vertices.size() * sizeof (float)), vertices.data(), GL_STREAM_DRAW);

    program->use();
    program->setUniform ("targetSize", (GLfloat) targetWidth, (GLfloat) targetHeight);
    program->setUniform ("textureSize", (GLfloat) textureWidth, (GLfloat) textureHeight);
    program->setUniform ("rowsFromTop", rowsFromTop ? 1.0f : 0.0f);
    program->setUniform ("layer", (GLint) 0);
    // Without the attribute nothing is drawn and the counters stay zero, but draw still returns
    // true.
    const auto position = glGetAttribLocation (program->getProgramID(), "position");
    if (position >= 0)
    {
        glVertexAttribPointer ((GLuint) position, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray ((GLuint) position);

        glActiveTexture (GL_TEXTURE0);
        glBindTexture (GL_TEXTURE_2D, texture);
        // The texture's own filters are read here and written back after the draws. For these
        // draws they are set to nearest, so each pixel reads exactly its one texel.
        GLint minFilter = GL_NEAREST, magFilter = GL_NEAREST;
        glGetTexParameteriv (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glViewport (0, 0, targetWidth, targetHeight);
        // Scissoring is turned off so that an earlier scissor rectangle cannot cut the quads.
        // Blending stays off for the copied pass.
        glDisable (GL_SCISSOR_TEST);
        glDisable (GL_BLEND);
        if (copiedVertices > 0)
            glDrawArrays (GL_TRIANGLES, 0, copiedVertices);
        if (blendedVertices > 0)
        {
            glEnable (GL_BLEND);
            // Premultiplied "over": the result is src + dst * (1 - srcAlpha). A transparent texel
            // leaves the target unchanged and an opaque one replaces it.
            glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glDrawArrays (GL_TRIANGLES, copiedVertices, blendedVertices);
            glDisable (GL_BLEND);
        }
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
        glBindTexture (GL_TEXTURE_2D, 0);
        glDisableVertexAttribArray ((GLuint) position);
        lastBlended = blendedPixels;
        lastCopied = copiedPixels;
    }
    // These are unbound rather than restored to what was bound before.
    glUseProgram (0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindVertexArray (0);
    return true;
}

void LoudnessLayerQuads::join (std::vector<juce::Rectangle<int>>& blended, std::vector<juce::Rectangle<int>>& copied,
                               int64_t pixelsPerRectangle)
{
    // A layer mostly holds the same rectangles frame after frame: the last join is kept with what
    // it was given, and given again for the same.
    if (joinKept && pixelsPerRectangle == keptPixelsPerRectangle && blended == keptBlended && copied == keptCopied)
    {
        // The same input as last time, with the same cost, gives back the stored result without
        // redoing the work.
        blended.assign (joinedBlended.begin(), joinedBlended.end());
        copied.assign (joinedCopied.begin(), joinedCopied.end());
        return;
    }
    keptBlended.assign (blended.begin(), blended.end());
    keptCopied.assign (copied.begin(), copied.end());
    keptPixelsPerRectangle = pixelsPerRectangle;
    joinKept = false;

    // Small nearby blended rectangles are grouped into boxes first. The test below then looks at
    // what is left.
    joinGroups (blended, pixelsPerRectangle);

    // All of it in one box, where the rectangles cost more than the box's transparent pixels.
    juce::Rectangle<int> box;
    int64_t ink = 0, count = 0;
    for (const auto* list : { &blended, &copied })
    {
        for (const auto& r : *list)
        {
            if (r.isEmpty())
                continue;
            box = box.isEmpty() ? r : box.getUnion (r);
            ink += (int64_t) r.getWidth() * r.getHeight();
            ++count;
        }
    }
    // One box pays off when its transparent extra costs less than the rectangles it saves.
    // Example: 3 rectangles with 300 ink pixels in a 20x20 box give 100 extra pixels, and with
    // pixelsPerRectangle 100 the saving is (3-1)*100 = 200, so one box is used.
    if (count > 1 && (int64_t) box.getWidth() * box.getHeight() - ink < (count - 1) * pixelsPerRectangle)
    {
        // Copied rectangles are folded into the blended box. Blending an opaque texel gives the
        // same pixel as copying it.
        blended.assign (1, box);
        copied.clear();
    }
    joinedBlended.assign (blended.begin(), blended.end());
    joinedCopied.assign (copied.begin(), copied.end());
    joinKept = true;
}

void LoudnessLayerQuads::joinGroups (std::vector<juce::Rectangle<int>>& blended, int64_t pixelsPerRectangle)
{
    // Rectangles up to this size along both axes may be taken into a box (a glyph's run, a tick),
    // with others up to this far apart; longer ones (a grid line) stay as they are, and so does
    // any box that would reach one of them.
    constexpr int SMALL = 64, GAP = 4;
    parts.clear();
    joinedLarge.clear();
    for (const auto& r : blended)
    {
        if (r.isEmpty())
            continue;
        // Both sides must be at most 64: a 64x10 rectangle is small, a 65x2 line is large.
        if (r.getWidth() <= SMALL && r.getHeight() <= SMALL)
            parts.push_back ({ r, r, parts.size(), (int64_t) r.getWidth() * r.getHeight(), 1 });
        else
            joinedLarge.push_back (r);
    }
    // With fewer than two small rectangles nothing can be joined, and blended is left exactly as
    // given, empty ones included.
    if (parts.size() < 2)
        return;

    // Sorted by top, then left, so that the neighbour scan below can stop early.
    std::sort (parts.begin(), parts.end(), [] (const JoinedPart& a, const JoinedPart& b)
               { return a.rect.getY() != b.rect.getY() ? a.rect.getY() < b.rect.getY() : a.rect.getX() < b.rect.getX(); });
    // Roots are reset after the sort because the index stored when each part was pushed refers to
    // its place before sorting.
    for (size_t i = 0; i < parts.size(); ++i)
        parts[i].root = i;
    // Union-find lookup with path halving: each step points a part at its grandparent.
    const auto rootOf = [this] (size_t i)
    {
        while (parts[i].root != i)
        {
            parts[i].root = parts[parts[i].root].root;
            i = parts[i].root;
        }
        return i;
    };
    const auto unite = [this, &rootOf] (size_t a, size_t b)
    {
        a = rootOf (a);
        b = rootOf (b);
        if (a == b)
            return false;
        // The lower index always becomes the root, so the group's box, ink and count collect at
        // that one entry.
        if (b < a)
            std::swap (a, b);
        parts[b].root = a;
        parts[a].box = parts[a].box.getUnion (parts[b].box);
        parts[a].ink += parts[b].ink;
        parts[a].count += parts[b].count;
        return true;
    };

    // Neighbours: sorted by their tops, those below one start within the gap of its bottom.
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const auto near = parts[i].rect.expanded (GAP);
        // Because parts are sorted by top, no later part can meet near once a top reaches near's
        // bottom. A part spanning y 10..20 grows to 6..24, so parts with tops below 24 are tested.
        for (size_t j = i + 1; j < parts.size() && parts[j].rect.getY() < near.getBottom(); ++j)
            if (near.intersects (parts[j].rect))
                unite (i, j);
    }

    // Boxes that overlap each other become one, so that no box overlaps a rectangle of another.
    for (bool merged = true; merged;)
    {
        // The merging repeats until a full sweep changes nothing: a grown box can reach boxes it
        // missed before. roots[a] may stop being a root mid-sweep, so its root is looked up again
        // each time.
        merged = false;
        roots.clear();
        for (size_t i = 0; i < parts.size(); ++i)
            if (rootOf (i) == i)
                roots.push_back (i);
        for (size_t a = 0; a < roots.size(); ++a)
            for (size_t b = a + 1; b < roots.size(); ++b)
                if (parts[rootOf (roots[a])].box.intersects (parts[rootOf (roots[b])].box))
                    merged = unite (roots[a], roots[b]) || merged;
    }

    // A box is worth drawing where what it adds costs less than the rectangles it saves, and it
    // never reaches a rectangle left out of the groups.
    const auto boxed = [this, pixelsPerRectangle] (size_t root)
    {
        const auto& group = parts[root];
        const auto box = group.box;
        // Example: 4 rectangles with 200 ink pixels in a 30x10 box add 100 pixels; at 50 per
        // rectangle they save 150, so the box is kept.
        if (group.count < 2 || (int64_t) box.getWidth() * box.getHeight() - group.ink > (int64_t) (group.count - 1) * pixelsPerRectangle)
            return false;
        // A box touching a large rectangle would blend those shared pixels twice.
        return std::none_of (joinedLarge.begin(), joinedLarge.end(), [box] (const juce::Rectangle<int>& r) { return r.intersects (box); });
    };
    // Large rectangles come first. Then each part adds its own rectangle if its group is not
    // boxed; a boxed group adds its box once, at the root.
    joined.assign (joinedLarge.begin(), joinedLarge.end());
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const auto root = rootOf (i);
        if (! boxed (root))
            joined.push_back (parts[i].rect);
        else if (root == i)
            joined.push_back (parts[i].box);
    }
    // The swap leaves joined with the old storage, which is reused next call.
    blended.swap (joined);
}

void LoudnessLayerQuads::cutIntoRuns (const juce::RectangleList<int>& ink, std::vector<juce::Rectangle<int>>& rows,
                                      std::vector<juce::Rectangle<int>>& runs)
{
    // A row is at least this long and this many times as long as it is high; a run joins pieces
    // across gaps up to this high.
    constexpr int ROW_LENGTH = 64, ROW_SHAPE = 8, GAP = 8;
    rows.clear();
    runs.clear();
    cutParts.clear();
    for (const auto& r : ink)
    {
        if (r.isEmpty())
            continue;
        // A 100x10 rectangle is a row (100 >= 64 and 100 >= 8*10); a 100x13 one is not, since 8*13
        // = 104.
        if (r.getWidth() >= ROW_LENGTH && r.getWidth() >= ROW_SHAPE * r.getHeight())
            rows.push_back (r);
        else
            cutParts.push_back (r);
    }

    // The pieces by their tops, to find those that reach into a gap.
    cutByTop.assign (cutParts.begin(), cutParts.end());
    const auto byTop = [] (const juce::Rectangle<int>& a, const juce::Rectangle<int>& b)
    { return a.getY() < b.getY(); };
    std::sort (cutByTop.begin(), cutByTop.end(), byTop);
    // tallest limits how far above a gap a piece can start and still reach into it.
    int tallest = 0;
    for (const auto& r : cutByTop)
        tallest = std::max (tallest, r.getHeight());
    const auto holdsAPiece = [&] (const juce::Rectangle<int>& gap)
    {
        // A piece whose top lies above gap top minus tallest ends before the gap. lower_bound
        // therefore skips every piece that cannot intersect.
        const juce::Rectangle<int> from (0, gap.getY() - tallest, 0, 0);
        for (auto i = std::lower_bound (cutByTop.begin(), cutByTop.end(), from, byTop); i != cutByTop.end() && i->getY() < gap.getBottom(); ++i)
            if (i->intersects (gap))
                return true;
        return false;
    };

    // The pieces of one column (same left edge and width) from the top down.
    std::sort (cutParts.begin(), cutParts.end(), [] (const juce::Rectangle<int>& a, const juce::Rectangle<int>& b)
               {
                   if (a.getX() != b.getX())
                       return a.getX() < b.getX();
                   if (a.getWidth() != b.getWidth())
                       return a.getWidth() < b.getWidth();
                   return a.getY() < b.getY(); });
    // After the sort, the pieces of one column (same x and width) are consecutive and run top to
    // bottom.
    for (size_t i = 0; i < cutParts.size();)
    {
        auto run = cutParts[i];
        for (++i; i < cutParts.size() && cutParts[i].getX() == run.getX() && cutParts[i].getWidth() == run.getWidth(); ++i)
        {
            const auto& next = cutParts[i];
            const juce::Rectangle<int> gap (run.getX(), run.getBottom(), run.getWidth(), next.getY() - run.getBottom());
            // Example: a run ending at y 40 and a next piece starting at 46 leave a 6-pixel gap.
            // They are joined unless another piece lies within 40..46; touching pieces, with an
            // empty gap, always join.
            if (gap.getHeight() > GAP || (! gap.isEmpty() && holdsAPiece (gap)))
            {
                runs.push_back (run);
                run = next;
            }
            else
            {
                // The union also covers the gap's pixels.
                run = run.getUnion (next);
            }
        }
        // The column's last run is added once its pieces run out.
        runs.push_back (run);
    }
}

void LoudnessLayerQuads::release()
{
    if (vertexBuffer != 0)
        glDeleteBuffers (1, &vertexBuffer);
    if (vertexArray != 0)
        glDeleteVertexArrays (1, &vertexArray);
    vertexBuffer = vertexArray = 0;
    program.reset();
    // Clearing the flag lets a later build try again, for example on a new context.
    programFailed = false;
    vertices.clear();
}
