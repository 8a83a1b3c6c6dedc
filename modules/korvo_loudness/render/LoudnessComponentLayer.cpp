/*
 * Paints an owner component's children in software into an image at the window's physical pixel
 * size, and feeds the changed parts into an OpenGL texture that a frame blends over its picture. A
 * Tap cached image on each child sends that child's repaints to addInvalid, which gathers them in
 * owner coordinates. A paced async update then repaints only those areas into canvas. Under
 * handoverLock the paint also marks which tiles hold a visible pixel and queues the rectangles to
 * upload. On the OpenGL thread, upload only tries that lock, copies the queued rectangles into the
 * texture, and draw blends only the covered tiles. The counter pairs
 * invalidations/paintedInvalidations and handedOver/takenOver let other threads wait for a paint,
 * and let the timer ask for a frame when no frame took a hand-over.
 */
#include "render/LoudnessComponentLayer.h"

#include "gui/PluginTheme.h"

#include <chrono>
#include <thread>

using namespace juce::gl;

namespace
{
/** The physical pixels the context shows the component in, as JUCE's context computes them. */
juce::Rectangle<int> physicalArea (juce::Component& component)
{
    // Without a peer the component is not on screen, so its logical bounds are used at scale 1.
    const auto local = component.getLocalBounds();
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return local;
    // The display is found from the top-level window's screen bounds, with scale 1 when none
    // matches; a 400×300 editor on a display of scale 2 gives 800×600.
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (component.getTopLevelComponent()->getScreenBounds());
    const auto displayScale = display != nullptr ? display->scale : 1.0;
    return peer->getComponent().getLocalArea (&component, local).withZeroOrigin() * displayScale;
}

/** What the layer needs of OpenGL (a context too old for the frame may still have it). */
bool hasEntryPoints()
{
    // When one is missing, upload does nothing and returns true, so frames never count the layer
    // as lagging.
    return glGenVertexArrays != nullptr && glBindVertexArray != nullptr && glDeleteVertexArrays != nullptr && glGenBuffers != nullptr
           && glBindBuffer != nullptr && glBufferData != nullptr && glDeleteBuffers != nullptr && glVertexAttribPointer != nullptr
           && glEnableVertexAttribArray != nullptr && glDisableVertexAttribArray != nullptr && glGetAttribLocation != nullptr
           && glActiveTexture != nullptr && glUseProgram != nullptr;
}

// A zero 32-bit word is a fully transparent premultiplied pixel, so one nonzero word is enough to
// return true; area must lie inside the bitmap.
bool anyPixelShows (const juce::Image::BitmapData& data, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        // Each row is addressed on its own because the bitmap's line stride may be wider than the
        // area.
        const auto* row = reinterpret_cast<const uint32_t*> (data.getPixelPointer (area.getX(), y));
        for (int x = 0; x < area.getWidth(); ++x)
            if (row[x] != 0)
                return true;
    }
    return false;
}

} // namespace

//==============================================================================
/** Installed on each child of the owner: hands the child's invalidations to the layer, which
    repaints them itself, and paints the child as it would paint without a cached image. */
class LoudnessComponentLayer::Tap final : public juce::CachedComponentImage
{
public:
    Tap (LoudnessComponentLayer& l, juce::Component& c) noexcept : layer (l), component (c) {}

    // false for ignoreAlphaLevel keeps the child's own alpha applied, as JUCE's normal painting
    // does.
    void paint (juce::Graphics& g) override { component.paintEntireComponent (g, false); }
    bool invalidateAll() override { return invalidate (component.getLocalBounds()); }

    // Returning false stops JUCE from passing the repaint on towards the peer, so the window never
    // repaints the child itself; only the layer does.
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        // A child without a parent has nowhere to report to, and its area is dropped.
        if (auto* parent = component.getParentComponent())
            layer.addInvalid (parent->getLocalArea (&component, area));
        return false;
    }

    void releaseResources() override {}

    LoudnessComponentLayer& layer;
    juce::Component& component;
};

//==============================================================================
LoudnessComponentLayer::LoudnessComponentLayer (std::function<void()> frameRequest) : requestFrame (std::move (frameRequest)) {}

LoudnessComponentLayer::~LoudnessComponentLayer()
{
    // Restores the children's cached images and stops listening before the layer goes away.
    detach();
}

void LoudnessComponentLayer::attachTo (juce::Component& component)
{
    // Untaps the previous owner's children, so a layer follows one owner at a time.
    detach();
    owner = &component;
    component.addComponentListener (this);
    retap();
}

void LoudnessComponentLayer::detach()
{
    // Nothing is left to paint for a capture to wait for.
    cancelPendingUpdate();
    stopTimer();
    // Marking every invalidation as painted releases any thread blocked in waitUntilPainted.
    paintedInvalidations.store (invalidations.load());
    for (auto& child : tapped)
        if (child != nullptr)
            untap (*child);
    tapped.clear();
    if (owner != nullptr)
        owner->removeComponentListener (this);
    owner = nullptr;
}

void LoudnessComponentLayer::retap()
{
    // Entries whose child was deleted are dropped, and so are entries whose child moved to another
    // parent; the moved ones are untapped first.
    tapped.erase (std::remove_if (tapped.begin(), tapped.end(), [this] (juce::Component::SafePointer<juce::Component>& child)
    {
        if (child == nullptr)
            return true;
        if (child->getParentComponent() == owner.getComponent())
            return false;
        untap (*child);
        return true;
    }), tapped.end());

    if (owner != nullptr)
    {
        for (auto* child : owner->getChildren())
        {
            // The check keeps a child from being tapped twice when retap runs again.
            const auto known = std::any_of (tapped.begin(), tapped.end(), [child] (const auto& c) { return c.getComponent() == child; });
            // A child with a cached image of its own keeps it (none of the editor's has one).
            if (known || child->getCachedComponentImage() != nullptr)
                continue;
            // The component takes ownership of the cached image and deletes it when it is replaced
            // or cleared.
            child->setCachedComponentImage (new Tap (*this, *child));
            child->addComponentListener (this);
            tapped.emplace_back (child);
        }
    }
    // Added, removed or reordered children change the picture, so everything is painted again.
    invalidateAll();
}

void LoudnessComponentLayer::untap (juce::Component& child)
{
    child.removeComponentListener (this);
    // Only this layer's own Tap is cleared, so a cached image installed since then by other code
    // stays.
    if (auto* tap = dynamic_cast<Tap*> (child.getCachedComponentImage()); tap != nullptr && &tap->layer == this)
        child.setCachedComponentImage (nullptr);
}

void LoudnessComponentLayer::invalidateAll()
{
    allInvalid = true;
    // The counter lets waitUntilPainted see a pending paint; repeated triggers merge into one
    // async update.
    invalidations.fetch_add (1);
    triggerAsyncUpdate();
}

void LoudnessComponentLayer::addInvalid (juce::Rectangle<int> ownerArea)
{
    // An empty area adds no work and no count, so waiters are not held up.
    if (ownerArea.isEmpty())
        return;
    invalid.add (ownerArea);
    invalidations.fetch_add (1);
    triggerAsyncUpdate();
}

void LoudnessComponentLayer::paintInvalidatedNow()
{
    // Cancelling the queued update and the pacer keeps the same paint from running again later;
    // this path skips the pacer's budget.
    cancelPendingUpdate();
    pacer.stopTimer();
    paintInvalid();
}

void LoudnessComponentLayer::handleAsyncUpdate()
{
    // Widgets that change without pause (a host loading programs on a thread of its own) have
    // their paints take at most a quarter of the message thread. A paint held back waits on a
    // timer, which then posts it again: JUCE's loop returns only once its queue is empty, so a
    // paint must run in a message of its own, never in the timer thread's message, which that
    // thread posts again while a slow one still runs.
    if (paintPacer.runIfAllowed ([this] { paintInvalid(); }))
        pacer.stopTimer();
    else if (! pacer.isTimerRunning())
        pacer.startTimer (juce::jmax (1, (int) std::ceil (paintPacer.msUntilAllowed (PluginWorkPacer::clockMs()))));
}

void LoudnessComponentLayer::componentChildrenChanged (juce::Component& component)
{
    // Only the owner's list of children matters; a child's own children are painted through that
    // child.
    if (&component == owner.getComponent())
        retap();
}

void LoudnessComponentLayer::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // A child's old place is the owner's to repaint, which the layer does not hear of.
    if (&component != owner.getComponent() || wasResized)
        invalidateAll();
}

void LoudnessComponentLayer::componentVisibilityChanged (juce::Component&)
{
    invalidateAll();
}

void LoudnessComponentLayer::componentBeingDeleted (juce::Component& component)
{
    // A deleted child only loses the listener; its SafePointer turns null and the next retap drops
    // it.
    if (&component == owner.getComponent())
        detach();
    else
        component.removeComponentListener (this);
}

//==============================================================================
void LoudnessComponentLayer::paintInvalid()
{
    // Taken before painting, so invalidations that arrive during the paint get a higher number and
    // stay pending for waiters.
    const auto target = invalidations.load();
    const auto done = [this, target] { paintedInvalidations.store (target); };
    // A zero-sized owner paints nothing, yet its invalidations still count as done.
    if (owner == nullptr || owner->getWidth() <= 0 || owner->getHeight() <= 0)
    {
        done();
        return;
    }

    // Painted as JUCE's context painted its components: the invalid area in physical pixels,
    // the components scaled into them.
    const auto local = owner->getLocalBounds();
    const auto area = physicalArea (*owner);
    const auto w = juce::jmax (1, area.getWidth()), h = juce::jmax (1, area.getHeight());
    // Maps owner coordinates to canvas pixels; with 400×300 logical and 800×600 physical, both
    // axes scale by 2.
    const auto transform = juce::AffineTransform::scale ((float) w / (float) local.getWidth(), (float) h / (float) local.getHeight());

    juce::RectangleList<int> region;
    {
        // While the lock is held, handingOver tells waitWhileHandingOver that a hand-over is under
        // way; the ScopeGuard clears it even if painting throws.
        const std::lock_guard<std::mutex> lock (handoverLock);
        handingOver.store (true);
        const juce::ScopeGuard lockLetGo { [this] { handingOver.store (false); } };
        if (canvas.getWidth() != w || canvas.getHeight() != h)
        {
            canvas = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
            // Ceiling division covers a partial last tile: a width of 810 gives 51 tiles across.
            // The new canvas must be uploaded whole and painted whole.
            tilesX = (w + TILE_SIZE - 1) / TILE_SIZE;
            tilesY = (h + TILE_SIZE - 1) / TILE_SIZE;
            tileCovered.assign ((size_t) tilesX * (size_t) tilesY, 0);
            coverage.clear();
            pendingUpload.clear();
            pendingWhole = true;
            allInvalid = true;
        }

        if (allInvalid)
            region.add (canvas.getBounds());
        else
            for (const auto& r : invalid)
                region.add (r.toFloat().transformedBy (transform).getSmallestIntegerContainer().getIntersection (canvas.getBounds()));
        invalid.clear();
        allInvalid = false;

        if (! region.isEmpty())
        {
            // Cleared to transparent first, because painting composites over what the canvas
            // already holds.
            for (const auto& r : region)
                canvas.clear (r);
            {
                juce::Graphics g (canvas);
                g.reduceClipRegion (region);
                g.addTransform (transform);
                const PluginTheme::ScopedSoftwareTextures softwareTextures;
                // The owner paints its children too; their Taps paint each of them directly,
                // clipped to region.
                owner->paintEntireComponent (g, false);
            }
            updateCoverage (region);
            // After a size change the whole canvas is uploaded anyway, so the rectangles are not
            // queued.
            if (! pendingWhole)
                pendingUpload.add (region);
            ++handovers;
            // The atomic copy lets upload and timerCallback compare counts without taking the
            // lock.
            handedOver.store (handovers);

            uint64_t pixels = 0;
            for (const auto& r : region)
                pixels += (uint64_t) r.getWidth() * (uint64_t) r.getHeight();
            paintCount.fetch_add (1);
            paintedPixelCount.fetch_add (pixels);
            layerWidth.store (w);
            layerHeight.store (h);
        }
        // Runs for an empty region too, so waiters are released even when nothing needed painting.
        done();
    }

    // The timer first gives a frame that comes anyway the chance to take the hand-over.
    if (! region.isEmpty() && ! isTimerRunning())
        startTimer (FRAME_WAIT_MS);
}

void LoudnessComponentLayer::timerCallback()
{
    stopTimer();
    // takenOver stays behind handedOver only while no upload has taken the latest paint.
    if (takenOver.load() < handedOver.load() && requestFrame)
        requestFrame();
}

void LoudnessComponentLayer::updateCoverage (const juce::RectangleList<int>& region)
{
    // Only tiles touched by region are examined again; the others keep their flags.
    const juce::Image::BitmapData data (canvas, juce::Image::BitmapData::readOnly);
    for (const auto& r : region)
    {
        // The last tile index comes from bottom-1, so x from 20 up to 48 spans tiles 1 and 2 at
        // TILE_SIZE 16, and a rectangle ending on a tile edge adds no extra tile.
        for (int ty = r.getY() / TILE_SIZE; ty <= (r.getBottom() - 1) / TILE_SIZE && ty < tilesY; ++ty)
        {
            for (int tx = r.getX() / TILE_SIZE; tx <= (r.getRight() - 1) / TILE_SIZE && tx < tilesX; ++tx)
            {
                // Edge tiles are clipped to the canvas, so anyPixelShows never reads past it.
                const auto tile = juce::Rectangle<int> (tx * TILE_SIZE, ty * TILE_SIZE, TILE_SIZE, TILE_SIZE).getIntersection (canvas.getBounds());
                tileCovered[(size_t) (ty * tilesX + tx)] = anyPixelShows (data, tile) ? 1 : 0;
            }
        }
    }

    // Runs of covered tiles per row; a run exactly below one of the row above extends it.
    coverage.clear();
    // Covered tiles 2 to 4 in rows 0 and 1 merge into one tile rectangle (2, 0, 3, 2).
    std::vector<std::pair<int, size_t>> above, here;   // run start, index into coverage
    for (int ty = 0; ty < tilesY; ++ty)
    {
        here.clear();
        for (int tx = 0; tx < tilesX;)
        {
            if (tileCovered[(size_t) (ty * tilesX + tx)] == 0)
            {
                ++tx;
                continue;
            }
            const auto start = tx;
            while (tx < tilesX && tileCovered[(size_t) (ty * tilesX + tx)] != 0)
                ++tx;
            const auto run = juce::Rectangle<int> (start, ty, tx - start, 1);
            // Only runs of the row just above can be extended, and only by a run with the same x
            // and width, so the rectangles never overlap.
            const auto match = std::find_if (above.begin(), above.end(), [&] (const auto& a)
            {
                const auto& r = coverage[a.second];
                return r.getX() == run.getX() && r.getWidth() == run.getWidth();
            });
            if (match != above.end())
            {
                coverage[match->second].setHeight (coverage[match->second].getHeight() + 1);
                here.emplace_back (start, match->second);
            }
            else
            {
                coverage.push_back (run);
                here.emplace_back (start, coverage.size() - 1);
            }
        }
        std::swap (above, here);
    }

    // Tile units become pixels, clipped at the right and bottom: tile rectangle (50, 0, 1, 1) at
    // width 810 becomes x 800 to 810.
    for (auto& r : coverage)
        r = juce::Rectangle<int> (r.getX() * TILE_SIZE, r.getY() * TILE_SIZE, r.getWidth() * TILE_SIZE, r.getHeight() * TILE_SIZE)
                .getIntersection (canvas.getBounds());
}

bool LoudnessComponentLayer::waitUntilPainted (const std::function<bool()>& keepWaiting) const
{
    const auto target = invalidations.load();
    // Polls every millisecond; keepWaiting lets the caller give up.
    while (paintedInvalidations.load() < target && keepWaiting())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // Read again, so a paint that finishes as keepWaiting turns false still counts.
    return paintedInvalidations.load() >= target;
}

bool LoudnessComponentLayer::waitWhileHandingOver (const std::function<bool()>& keepWaiting) const
{
    while (handingOver.load() && keepWaiting())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return ! handingOver.load();
}

//==============================================================================
bool LoudnessComponentLayer::upload (int frameWidth, int frameHeight)
{
    if (! hasEntryPoints())
        return true;

    // Posting the paint request does not wait for the message thread.
    const juce::Point<int> frameSize (frameWidth, frameHeight);
    // A texture whose size differs from the frame's asks for one repaint per new frame size;
    // askedForSize keeps every frame of the same size from asking again.
    if (texture != 0 && frameSize != juce::Point<int> (textureWidth, textureHeight) && frameSize != askedForSize)
    {
        askedForSize = frameSize;
        triggerAsyncUpdate();
    }

    // Only tried, so the OpenGL thread never blocks on a paint.
    std::unique_lock<std::mutex> lock (handoverLock, std::try_to_lock);
    if (! lock.owns_lock())
    {
        busyUploadCount.fetch_add (1);
        // The count moves only once a paint is done, so the paint under way is not in it: what
        // it paints may come after the caller's request, what the count holds came before.
        if (handedOver.load() <= uploadedHandovers)
            return true;
        laggingUploadCount.fetch_add (1);
        return false;
    }
    // Nothing has been handed over since the last upload, or nothing has been painted yet.
    if (handovers == uploadedHandovers || ! canvas.isValid())
        return true;

    const juce::Image::BitmapData data (canvas, juce::Image::BitmapData::readOnly);
    const auto w = canvas.getWidth(), h = canvas.getHeight();
    uint64_t pixels = 0;

    if (texture == 0)
        glGenTextures (1, &texture);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, texture);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    // A row length in pixels lets a sub-rectangle be read straight from canvas rows whose stride
    // exceeds its width.
    glPixelStorei (GL_UNPACK_ROW_LENGTH, data.lineStride / data.pixelStride);

    // A first upload or a size change needs new storage, so the whole canvas goes up.
    if (pendingWhole || textureWidth != w || textureHeight != h)
    {
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Unsized, the texture keeps the BGRA order it is handed (as JUCE's own images do), which
        // software OpenGL blends onto the window row by row rather than pixel by pixel.
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, data.data);
        pixels = (uint64_t) w * (uint64_t) h;
        wholeChangedSinceTaken = true;
        textureWidth = w;
        textureHeight = h;
    }
    else
    {
        for (const auto& r : pendingUpload)
        {
            // Each queued rectangle is read from its own top-left pixel in the canvas.
            glTexSubImage2D (GL_TEXTURE_2D, 0, r.getX(), r.getY(), r.getWidth(), r.getHeight(), GL_BGRA, GL_UNSIGNED_BYTE,
                             data.getPixelPointer (r.getX(), r.getY()));
            pixels += (uint64_t) r.getWidth() * (uint64_t) r.getHeight();
            changesSinceTaken.add (r);
        }
    }

    // Resets the unpack row length so later uploads by other code read packed rows.
    glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture (GL_TEXTURE_2D, 0);

    // Copied under the lock, so draw's coverage matches the texture just uploaded.
    drawnCoverage = coverage;
    pendingUpload.clear();
    pendingWhole = false;
    uploadedHandovers = handovers;
    takenOver.store (handovers);
    uploadCount.fetch_add (1);
    uploadedPixelCount.fetch_add (pixels);
    return true;
}

void LoudnessComponentLayer::draw (juce::OpenGLContext& context, int targetWidth, int targetHeight, bool wholeLayer)
{
    // Cleared first, so a draw that blends nothing reports 0.
    lastBlended.store (0);
    if (texture == 0)
        return;

    // Pixels outside the tiles that hold a visible pixel are transparent: blending them
    // would change nothing.
    if (wholeLayer)
        wholeLayerArea.assign (1, { textureWidth, textureHeight });
    if (quads.draw (context, texture, textureWidth, textureHeight, targetWidth, targetHeight, true, wholeLayer ? wholeLayerArea : drawnCoverage))
        lastBlended.store ((uint64_t) quads.getLastBlendedPixels());
}

void LoudnessComponentLayer::drawWithin (juce::OpenGLContext& context, int targetWidth, int targetHeight,
                                         const std::vector<juce::Rectangle<int>>& within)
{
    lastBlended.store (0);
    if (texture == 0)
        return;

    // Neither list overlaps itself, so neither do the parts.
    coverageWithin.clear();
    // Covered (0, 0, 64, 32) and within (48, 16, 100, 100) give the part (48, 16, 16, 16).
    for (const auto& covered : drawnCoverage)
        for (const auto& area : within)
            if (const auto part = covered.getIntersection (area); ! part.isEmpty())
                coverageWithin.push_back (part);
    if (quads.draw (context, texture, textureWidth, textureHeight, targetWidth, targetHeight, true, coverageWithin))
        lastBlended.store ((uint64_t) quads.getLastBlendedPixels());
}

bool LoudnessComponentLayer::takeChanges (juce::RectangleList<int>& changed)
{
    const auto whole = wholeChangedSinceTaken;
    changed.clear();
    // After a whole change the rectangle list means nothing, so it is dropped and changed stays
    // empty.
    if (! whole)
        changed.swapWith (changesSinceTaken);
    changesSinceTaken.clear();
    wholeChangedSinceTaken = false;
    return whole;
}

void LoudnessComponentLayer::release()
{
    if (texture != 0)
        glDeleteTextures (1, &texture);
    texture = 0;
    textureWidth = textureHeight = 0;
    quads.release();
    drawnCoverage.clear();
    changesSinceTaken.clear();
    // The next upload finds texture 0 and a width of 0, so it uploads the whole canvas, and
    // takeChanges reports a whole change.
    wholeChangedSinceTaken = true;
    uploadedHandovers = 0;
    takenOver.store (0);
    // Cleared so that a size mismatch after the context returns asks for a repaint again.
    askedForSize = {};
}

juce::Image LoudnessComponentLayer::readTextureForTesting() const
{
    if (texture == 0)
        return {};
    juce::Image image (juce::Image::ARGB, textureWidth, textureHeight, false, juce::SoftwareImageType());
    std::vector<uint8_t> pixels ((size_t) textureWidth * (size_t) textureHeight * 4);
    glBindTexture (GL_TEXTURE_2D, texture);
    glPixelStorei (GL_PACK_ALIGNMENT, 4);
    glGetTexImage (GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture (GL_TEXTURE_2D, 0);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < textureHeight; ++y)
        std::memcpy (data.getLinePointer (y), pixels.data() + (size_t) y * (size_t) textureWidth * 4, (size_t) textureWidth * 4);
    return image;
}

LoudnessComponentLayer::Statistics LoudnessComponentLayer::getStatistics() const
{
    Statistics s;
    // Each counter is read on its own, so the values can come from slightly different moments.
    s.paints = paintCount.load();
    s.paintedPixels = paintedPixelCount.load();
    s.uploads = uploadCount.load();
    s.uploadedPixels = uploadedPixelCount.load();
    s.busyUploads = busyUploadCount.load();
    s.laggingUploads = laggingUploadCount.load();
    s.lastBlendedPixels = lastBlended.load();
    s.width = layerWidth.load();
    s.height = layerHeight.load();
    return s;
}
