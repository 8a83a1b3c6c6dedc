/*
 * Composes the capture frames after each read-back of the editor's OpenGL frame.
 * renderCaptureFrame sizes the images, paints the window around the editor into the normal frame,
 * and copies the editor's pixels over that painting. It then advances the region trackers and
 * composes each enabled derived format from the normal frame over its background. Only the
 * trackers are shared across threads, and every access to them takes regionsLock; the images,
 * backgrounds and cached background source stay with the composing thread.
 */
#include "editor/LoudnessCaptureCompositor.h"

#include "capture/PluginCaptureComposition.h"
#include "render/LoudnessOpenGLFrame.h"
#include "settings/PluginCommandLine.h"
#include "util/PluginEmbeddedData.h"

#include <optional>

namespace
{
// Each composed frame advances the trackers by this fixed step, whatever real time passed between
// calls.
constexpr double FRAME_SECONDS = 1.0 / 60.0;

// Tries the working folder's file first. A file that fails to load falls through to the embedded
// texture, and with neither an invalid image is returned.
juce::Image loadBackgroundSource()
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("images/capture-background.png");
    if (file.existsAsFile())
        if (auto image = juce::ImageFileFormat::loadFrom (file); image.isValid())
            return image;

    const auto embedded = getPluginEmbeddedData (PluginEmbeddedId::BACKGROUND_TEXTURE);
    if (embedded.data != nullptr && embedded.size > 0)
        return juce::ImageFileFormat::loadFrom (embedded.data, embedded.size);
    return {};
}

// Builds an opaque image of the given size: the colour is laid down at full alpha first, then the
// source is drawn to fill the bounds.
juce::Image filled (const juce::Image& source, juce::Rectangle<int> size, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, size.getWidth(), size.getHeight(), false, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (colour.withAlpha (1.0f));
    PluginCaptureComposition::drawFilling (g, source, image.getBounds());
    return image;
}
} // namespace

LoudnessCaptureCompositor::LoudnessCaptureCompositor (PluginCaptureFrameSettings& captureSettings)
    : settings (captureSettings)
{
}

LoudnessCaptureCompositor::~LoudnessCaptureCompositor() = default;

// The same area goes to the tracker of every enabled type, the normal frame's included. A null
// name is passed on as an empty one.
void LoudnessCaptureCompositor::reportRegion (const char* name, juce::Rectangle<float> area)
{
    const std::lock_guard<std::mutex> lock (regionsLock);
    for (int32_t type = 0; type < CAPTURE_TYPE_COUNT; ++type)
        if (settings.isTypeEnabled (type))
            regions[(size_t) type].update (name != nullptr ? name : "", area.getX(), area.getY(), area.getWidth(), area.getHeight());
}

// Only the derived formats' trackers are switched; the normal frame's tracker is left as it is.
void LoudnessCaptureCompositor::setAutoPanZoom (bool enabled)
{
    const std::lock_guard<std::mutex> lock (regionsLock);
    for (int32_t type = CAPTURE_TYPE_720P; type < CAPTURE_TYPE_COUNT; ++type)
        if (settings.isTypeEnabled (type))
            regions[(size_t) type].enabled = enabled;
}

juce::Image LoudnessCaptureCompositor::getFrameImage (int32_t type) const
{
    if (type < 0 || type >= CAPTURE_TYPE_COUNT || ! settings.isTypeEnabled (type))
        return {};
    return frames[(size_t) type];
}

// The normal frame is reallocated, cleared, only when the scaled size changes. A derived type gets
// its frame and background only while its frame is invalid. Its background takes backgroundColour
// as it is at that moment, so later colour changes reach it only through numbered backgrounds,
// which are refilled every frame. The background source is loaded lazily, and loaded again only
// while it stays invalid.
void LoudnessCaptureCompositor::prepareImages (int normalWidth, int normalHeight)
{
    auto& normal = frames[CAPTURE_TYPE_NORMAL];
    if (normal.getWidth() != normalWidth || normal.getHeight() != normalHeight)
        normal = juce::Image (juce::Image::ARGB, normalWidth, normalHeight, true, juce::SoftwareImageType());

    for (int32_t type = CAPTURE_TYPE_720P; type < CAPTURE_TYPE_COUNT; ++type)
    {
        if (! settings.isTypeEnabled (type) || frames[(size_t) type].isValid())
            continue;

        if (! backgroundSource.isValid())
            backgroundSource = loadBackgroundSource();

        const auto size = captureTypeFrameSize (type);
        frames[(size_t) type] = juce::Image (juce::Image::ARGB, size.getWidth(), size.getHeight(), true, juce::SoftwareImageType());
        backgrounds[(size_t) type] = filled (backgroundSource, size, backgroundColour);
    }
}

void LoudnessCaptureCompositor::paintWindowFrame (juce::Component& window, juce::Component& editor, float scale,
                                                  juce::Rectangle<int> covered)
{
    // The window and its title-bar buttons are components: paint them with the message thread's
    // lock when this is another thread.
    std::optional<juce::MessageManagerLock> messageLock;
    if (! juce::MessageManager::existsAndIsCurrentThread())
        messageLock.emplace();

    // The editor's top edge in window coordinates; children above it are painted, and the others
    // belong to the content.
    const auto contentTop = window.getLocalPoint (&editor, juce::Point<int>()).y;
    juce::Graphics g (frames[CAPTURE_TYPE_NORMAL]);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // In frame pixels, before the scale: the window's background is otherwise a fill of the whole frame.
    if (! covered.isEmpty())
        g.excludeClipRegion (covered);
    g.addTransform (juce::AffineTransform::scale (scale));
    window.paint (g);

    for (auto* child : window.getChildren())
    {
        if (child == &editor || ! child->isVisible() || child->getY() >= contentTop)
            continue;
        g.saveState();
        g.setOrigin (child->getPosition());
        child->paintEntireComponent (g, true);
        g.restoreState();
    }
}

// Cycles through the numbered files by frame. With counter 250 and count 240, 250 % 240 + 1 = 11
// gives "000011.png". An empty background folder falls back to the working folder, and a missing
// file gives an invalid image.
juce::Image LoudnessCaptureCompositor::loadNumberedBackground() const
{
    const auto count = settings.backgroundFrameCount;
    if (count <= 0)
        return {};

    char name[32] = {};
    std::snprintf (name, sizeof (name), "%0*d.png", 6, (int) (settings.frameCounter.load() % (uint32_t) count) + 1);
    const auto folder = PluginCommandLine::resolvePath (juce::String::fromUTF8 (settings.backgroundDir.c_str()));
    const auto file = (folder == juce::File() ? juce::File::getCurrentWorkingDirectory() : folder).getChildFile (name);
    return file.existsAsFile() ? juce::ImageFileFormat::loadFrom (file) : juce::Image();
}

void LoudnessCaptureCompositor::renderCaptureFrame (juce::Component& editor, LoudnessOpenGLFrame& frame, float renderScale,
                                                    juce::Colour background)
{
    auto* window = editor.getTopLevelComponent();
    if (window == nullptr || editor.getWidth() < 1 || editor.getHeight() < 1)
        return;

    // A non-positive scale counts as 1. For example, an 800x600 window at scale 1.5 gives a
    // 1200x900 normal frame, and an editor at (0, 30) lands at frame pixel (0, 45).
    const auto scale = renderScale > 0.0f ? renderScale : 1.0f;
    const auto offset = window->getLocalPoint (&editor, juce::Point<int>());
    const auto normalWidth = juce::roundToInt ((float) window->getWidth() * scale);
    const auto normalHeight = juce::roundToInt ((float) window->getHeight() * scale);
    if (normalWidth < 1 || normalHeight < 1)
        return;

    // Set before prepareImages so that backgrounds filled during this call use this frame's
    // colour.
    backgroundColour = background;
    prepareImages (normalWidth, normalHeight);
    auto& normal = frames[CAPTURE_TYPE_NORMAL];

    // The editor's frame is copied over the window's painting, clipped to the image: the window
    // leaves those pixels alone, since the copy replaces each of them (all opaque) anyway.
    const auto frameX = juce::roundToInt ((float) offset.x * scale), frameY = juce::roundToInt ((float) offset.y * scale);
    // When the editor is itself the top-level component there is no window to paint, and the copy
    // alone makes up the normal frame.
    if (window != &editor)
        paintWindowFrame (*window, editor, scale, frame.getCaptureImageBounds().translated (frameX, frameY).getIntersection (normal.getBounds()));
    frame.copyCaptureImageInto (normal, frameX, frameY);

    // The trackers advance in editor coordinates with the normal frame's aspect, under the lock,
    // because reports may arrive from other threads.
    std::array<juce::Rectangle<float>, CAPTURE_TYPE_COUNT> areas;
    {
        const std::lock_guard<std::mutex> lock (regionsLock);
        const auto aspect = (float) normalWidth / (float) normalHeight;
        for (int32_t type = 0; type < CAPTURE_TYPE_COUNT; ++type)
            if (settings.isTypeEnabled (type))
                areas[(size_t) type] = regions[(size_t) type].advance (FRAME_SECONDS, 0.0f, 0.0f, (float) editor.getWidth(),
                                                                      (float) editor.getHeight(), aspect);
    }

    // With no derived format enabled the normal frame is the whole result, so the numbered
    // background is never loaded.
    bool anyDerived = false;
    for (int32_t type = CAPTURE_TYPE_720P; type < CAPTURE_TYPE_COUNT; ++type)
        anyDerived = anyDerived || settings.isTypeEnabled (type);
    if (! anyDerived)
        return;

    // Numbered backgrounds replace the derived formats' backgrounds frame by frame; one that does
    // not load leaves the default background.
    juce::Image numbered;
    if (settings.backgroundFrameCount > 0)
        numbered = loadNumberedBackground();

    // The editor's opacity over the background, taken from the frame counter together with the
    // total and background frame counts.
    const auto opacity = PluginCaptureComposition::editorOpacity (settings.frameCounter.load(), settings.totalFrameCount,
                                                                  settings.backgroundFrameCount);

    for (int32_t type = CAPTURE_TYPE_720P; type < CAPTURE_TYPE_COUNT; ++type)
    {
        if (! settings.isTypeEnabled (type))
            continue;

        auto& target = frames[(size_t) type];
        if (settings.backgroundFrameCount > 0)
            backgrounds[(size_t) type] = filled (numbered.isValid() ? numbered : backgroundSource, target.getBounds(), backgroundColour);

        // Converts editor coordinates to normal-frame pixels. For example, (100, 50, 200, 100)
        // with offset (0, 30) and scale 1.5 becomes (150, 120, 300, 150).
        const auto area = areas[(size_t) type].translated ((float) offset.x, (float) offset.y) * scale;
        PluginCaptureComposition::composeDerivedFrame (target, normal, backgrounds[(size_t) type], area, captureTypeAnchor (type),
                                                       scale, opacity, backgroundColour);
    }
}
