/*
 * Holds the colour slots, the per-style look-and-feels, the font caches and the texture slots that
 * the GUI draws with. Colour setters store atomics under colourWriteLock and then call
 * updatePalettes. That refreshes every look-and-feel's palette and every top-level window drawn
 * with one, either directly on the message thread or posted there through PaletteUpdater. Textures
 * are decoded per slot into a software image plus a row-flipped copy, from which
 * per-OpenGL-context images are made on demand and kept fresh by a per-slot version. A background
 * thread can decode slots ahead; loadTexture and that thread coordinate through the aheadPending
 * and leftToAhead bit masks.
 */
#include "gui/PluginTheme.h"

#include "gui/PluginFonts.h"
#include "gui/PluginImages.h"
#include "gui/PluginLookAndFeel.h"
#include "util/PluginEmbeddedData.h"
#include "params/PluginParams.h"
#include "settings/PluginUserOptions.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Component property keys: the style index a component was given, and the look-and-feel change
// counter whose palette it last took.
constexpr const char* LOOK_AND_FEEL_KEY = "lookAndFeelKey";
constexpr const char* LOOK_AND_FEEL_CHANGE_COUNTER = "lookAndFeelChangeCounter";

/** HSL lightness, (max + min) / 2 over R, G and B, in 0..1. */
float hslLightness (juce::Colour c)
{
    const auto hi = std::max ({ c.getRed(), c.getGreen(), c.getBlue() });
    const auto lo = std::min ({ c.getRed(), c.getGreen(), c.getBlue() });
    // Example: (255, 128, 0) gives (255 + 0) / 2 / 255 = 0.5.
    return ((float) hi + (float) lo) / 2.0f / 255.0f;
}

/** The standard HSL to RGB conversion, channels rounded to the nearest integer. */
juce::Colour colourFromHsl (float h, float s, float l, juce::uint8 alpha)
{
    // Each channel comes from the hue shifted by +1/3, 0 or -1/3, each wrapped back into 0..1 by
    // the lambda.
    const auto q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    const auto p = 2.0f * l - q;
    const auto channel = [p, q] (float t)
    {
        if (t < 0.0f) t += 1.0f;
        if (t > 1.0f) t -= 1.0f;
        float v = p;
        if (t < 1.0f / 6.0f)      v = p + (q - p) * 6.0f * t;
        else if (t < 0.5f)        v = q;
        else if (t < 2.0f / 3.0f) v = p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
        return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v * 255.0f));
    };
    return juce::Colour (channel (h + 1.0f / 3.0f), channel (h), channel (h - 1.0f / 3.0f), alpha);
}

/** A colour parameter value as a channel: truncated, then wrapped into 0..255. */
uint32_t channelFromParameter (float value)
{
    // Non-finite values give 0. The clamp keeps the cast to int64 defined. The mask wraps the
    // result: 256.7 truncates to 256 and gives 0, and -1 gives 255.
    if (! std::isfinite (value))
        return 0;
    const auto truncated = (int64_t) std::clamp (value, -1.0e9f, 1.0e9f);
    return (uint32_t) (truncated & 0xff);
}

juce::Image decodeSlotImage (int height, const juce::String& name, const void* data, size_t dataSize)
{
    // A cleared ARGB image of fixed width 1024 and the slot's height, which loadImageInto fills
    // from the data.
    juce::Image image (juce::Image::ARGB, 1024, height, true, juce::SoftwareImageType());
    loadImageInto (image, data, dataSize, name);
    return image;
}

/** A decoded image with its rows turned over, the bottom row first, as JUCE keeps an image's
    texture: made where the image is decoded, so that a context's copy is one upload. */
juce::Image turnedRows (const juce::Image& decoded)
{
    // Example: with height 576, source row 0 is written to row 575 and row 575 to row 0.
    juce::Image turned (juce::Image::ARGB, decoded.getWidth(), decoded.getHeight(), false, juce::SoftwareImageType());
    const juce::Image::BitmapData from (decoded, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (turned, juce::Image::BitmapData::writeOnly);
    const auto rowBytes = (size_t) from.width * (size_t) from.pixelStride;
    for (int y = 0; y < from.height; ++y)
        std::memcpy (to.getLinePointer (from.height - 1 - y), from.getLinePointer (y), rowBytes);
    return turned;
}

/** The current OpenGL context's copy of a decoded image, from its turned rows (turnedRows): the
    pixels uploaded into the texture as they stand, in one call (no drawing, which would make the
    context build JUCE's renderer's programs). */
juce::Image makeContextCopy (const juce::Image& turned)
{
    using namespace juce::gl;
    const auto w = turned.getWidth(), h = turned.getHeight();
    // Without a frame buffer behind the image, the blank copy is returned as it is.
    juce::Image copy (juce::Image::ARGB, w, h, true, juce::OpenGLImageType());
    auto* frameBuffer = juce::OpenGLImageType::getFrameBufferFrom (copy);
    if (frameBuffer == nullptr)
        return copy;

    const juce::Image::BitmapData pixels (turned, juce::Image::BitmapData::readOnly);

    // The previously bound texture is saved and rebound afterwards, so that the renderer's own
    // binding is not disturbed.
    GLint bound = 0;
    glGetIntegerv (GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture (GL_TEXTURE_2D, frameBuffer->getTextureID());
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    // The row length is given in pixels from the line stride, so padded rows are read correctly.
    // It is reset to 0 afterwards, because it is global unpack state.
    glPixelStorei (GL_UNPACK_ROW_LENGTH, pixels.lineStride / pixels.pixelStride);
    glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels.getLinePointer (0));
    glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture (GL_TEXTURE_2D, (GLuint) bound);
    return copy;
}

std::vector<PluginTheme::TextureSource> textureSources (const PluginUserOptions& options)
{
    // Each slot's source carries its file name only when the slot is marked external, else an
    // empty String. The embedded blob is passed either way.
    const struct { int slot; bool external; const juce::String& fileName; int height; PluginEmbeddedId image; } slots[] = {
        { PluginTheme::TEXTURE_BACKGROUND, options.backgroundExternal, options.backgroundFilename, 1024, PluginEmbeddedId::BACKGROUND_TEXTURE },
        { PluginTheme::TEXTURE_PANEL, options.panelExternal, options.panelFilename, 576, PluginEmbeddedId::PANEL_TEXTURE },
        { PluginTheme::TEXTURE_METER, options.meterExternal, options.meterFilename, 1024, PluginEmbeddedId::METER_TEXTURE },
        { PluginTheme::TEXTURE_SLIDER, options.sliderExternal, options.sliderFilename, 1024, PluginEmbeddedId::SLIDER_TEXTURE },
    };

    std::vector<PluginTheme::TextureSource> sources;
    for (const auto& s : slots)
    {
        const auto blob = getPluginEmbeddedData (s.image);
        sources.push_back ({ s.slot, s.external ? s.fileName : juce::String(), s.height, blob.data, blob.size });
    }
    return sources;
}

/** The text box (a label) among a slider's or combo box's children, or null. */
juce::Label* findTextBox (juce::Component& owner)
{
    // Returns the first Label child only.
    for (auto* child : owner.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

/** The colours a slider gives its text box when its look-and-feel makes one. */
void recolourSliderTextBox (juce::Slider& slider, juce::Label& box)
{
    // For bar styles the label background is transparent and the editor background is at 70%
    // alpha. Under the V4 grey scheme, the text is black at 70%.
    const auto bar = slider.getSliderStyle() == juce::Slider::LinearBar || slider.getSliderStyle() == juce::Slider::LinearBarVertical;
    auto& lookAndFeel = slider.getLookAndFeel();
    auto text = slider.findColour (juce::Slider::textBoxTextColourId);
    if (auto* v4 = dynamic_cast<juce::LookAndFeel_V4*> (&lookAndFeel);
        bar && v4 != nullptr && v4->getCurrentColourScheme() == juce::LookAndFeel_V4::getGreyColourScheme())
        text = juce::Colours::black.withAlpha (0.7f);
    box.setColour (juce::Label::textColourId, text);
    box.setColour (juce::Label::backgroundColourId, bar ? juce::Colours::transparentBlack : slider.findColour (juce::Slider::textBoxBackgroundColourId));
    box.setColour (juce::Label::outlineColourId, slider.findColour (juce::Slider::textBoxOutlineColourId));
    box.setColour (juce::TextEditor::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    box.setColour (juce::TextEditor::backgroundColourId, slider.findColour (juce::Slider::textBoxBackgroundColourId).withAlpha (bar ? 0.7f : 1.0f));
    box.setColour (juce::TextEditor::outlineColourId, slider.findColour (juce::Slider::textBoxOutlineColourId));
    box.setColour (juce::TextEditor::highlightColourId, slider.findColour (juce::Slider::textBoxHighlightColourId));
    // Under this framework's look-and-feel, the selection colours come from the look-and-feel
    // rather than from the slider.
    if (dynamic_cast<PluginLookAndFeel*> (&lookAndFeel) != nullptr)
    {
        box.setColour (juce::TextEditor::highlightColourId, lookAndFeel.findColour (juce::TextEditor::highlightColourId));
        box.setColour (juce::TextEditor::highlightedTextColourId, lookAndFeel.findColour (juce::TextEditor::highlightedTextColourId));
    }
}

/** The colours a combo box gives its text box when its look-and-feel makes one. */
void recolourComboBoxTextBox (juce::ComboBox& comboBox, juce::Label& box)
{
    box.setColour (juce::Label::textColourId, comboBox.findColour (juce::ComboBox::textColourId));
    box.setColour (juce::TextEditor::textColourId, comboBox.findColour (juce::ComboBox::textColourId));
    box.setColour (juce::TextEditor::highlightColourId, comboBox.findColour (juce::TextEditor::highlightColourId));
}

/** One component takes the colours of its look-and-feel again (and, with lookAndFeelChanged,
    hears of it as of a new look-and-feel); false once it is gone. */
bool takePalette (juce::Component& component, bool lookAndFeelChanged)
{
    // Repaint and the callbacks below may delete the component; the SafePointer tells when that
    // happened.
    const juce::Component::SafePointer<juce::Component> safe (&component);
    component.repaint();
    // Sliders and combo boxes make their text boxes again at any look-and-feel or colour change.
    if (auto* slider = dynamic_cast<juce::Slider*> (&component))
    {
        if (auto* box = findTextBox (*slider))
            recolourSliderTextBox (*slider, *box);
        // A slider or combo box stops here, after recolouring its text box, without
        // lookAndFeelChanged or colourChanged.
        return true;
    }
    if (auto* comboBox = dynamic_cast<juce::ComboBox*> (&component))
    {
        if (auto* box = findTextBox (*comboBox))
            recolourComboBoxTextBox (*comboBox, *box);
        return true;
    }

    if (lookAndFeelChanged)
    {
        // Any component that is not a slider or combo box is told of a new look-and-feel first,
        // then of a colour change, each time checking it still exists.
        component.lookAndFeelChanged();
        if (safe == nullptr)
            return false;
    }
    component.colourChanged();
    return safe != nullptr;
}

/** ScopedSoftwareTextures alive on this thread. */
thread_local int softwareTexturesDepth = 0;
} // namespace

//==============================================================================
/** Brings the palettes up to date on the message thread after a colour change elsewhere. */
class PluginTheme::PaletteUpdater : public juce::AsyncUpdater
{
public:
    // Runs updatePalettesNow on the message thread when the async update fires.
    explicit PaletteUpdater (PluginTheme& t) : theme (t) {}
    void handleAsyncUpdate() override { theme.updatePalettesNow(); }

private:
    PluginTheme& theme;
};

PluginTheme::PluginTheme()
    : paletteUpdater (std::make_unique<PaletteUpdater> (*this))
{
}

PluginTheme::~PluginTheme()
{
    // The stop flag is set before the join, so the decoder skips its remaining slots; a slot
    // already being decoded still finishes. Joining under aheadLock keeps decodeTexturesAhead from
    // starting a new thread meanwhile.
    aheadStopping.store (true);
    {
        const std::lock_guard<std::mutex> lock (aheadLock);
        if (aheadDecoder.joinable())
            aheadDecoder.join();
    }
    // A pending update would otherwise call updatePalettesNow on a destroyed theme.
    paletteUpdater->cancelPendingUpdate();

    // Asking for the default look-and-feel may make one: ask only when there is one of ours.
    const auto ours = [this] (const juce::LookAndFeel& candidate)
    {
        return std::any_of (lookAndFeels.begin(), lookAndFeels.end(), [&] (const auto& l) { return l.get() == &candidate; });
    };
    // The default is reset only when it is one of this theme's look-and-feels. That leaves another
    // default alone and stops the query from creating one.
    if (std::any_of (lookAndFeels.begin(), lookAndFeels.end(), [] (const auto& l) { return l != nullptr; })
        && ours (juce::LookAndFeel::getDefaultLookAndFeel()))
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

//==============================================================================
PluginLookAndFeel& PluginTheme::getLookAndFeel (int styleIndex)
{
    // Out-of-range styles are clamped. The acquire load pairs with the release store below, so a
    // thread that sees the pointer also sees the finished palette.
    const auto index = (size_t) juce::jlimit (0, COLOUR_COUNT - 1, styleIndex);
    if (auto* existing = publishedLookAndFeels[index].load (std::memory_order_acquire))
        return *existing;

    // Made and given its palette under the lock, published only when complete, so that two
    // threads never make two and a palette update never misses one.
    const std::lock_guard<std::mutex> lock (lookAndFeelLock);
    // Checked again under the lock, since another thread may have made it between the fast check
    // and the lock.
    if (lookAndFeels[index] == nullptr)
    {
        auto made = std::make_unique<PluginLookAndFeel> (*this, (int) index);
        made->updatePalette();
        lookAndFeels[index] = std::move (made);
        publishedLookAndFeels[index].store (lookAndFeels[index].get(), std::memory_order_release);
    }
    return *lookAndFeels[index];
}

void PluginTheme::applyLookAndFeel (juce::Component* component, PluginLookAndFeel& lookAndFeel, int styleIndex, int changeCounter)
{
    if (component == nullptr)
        return;

    auto& properties = component->getProperties();
    // Example: a component stored counter 3 and the look-and-feel is at 4, so the counter is
    // updated and the palette taken again. A component on another look-and-feel gets the key, the
    // counter and then setLookAndFeel.
    if (&component->getLookAndFeel() == &lookAndFeel)
    {
        if ((int) properties[LOOK_AND_FEEL_CHANGE_COUNTER] != changeCounter)
        {
            properties.set (LOOK_AND_FEEL_CHANGE_COUNTER, changeCounter);
            // Stops when takePalette reports the component deleted.
            if (! takePalette (*component, false))
                return;
        }
    }
    else
    {
        properties.set (LOOK_AND_FEEL_KEY, styleIndex);
        properties.set (LOOK_AND_FEEL_CHANGE_COUNTER, changeCounter);
        component->setLookAndFeel (&lookAndFeel);
    }

    // Alert windows' text editors get their existing text recoloured as well.
    if (dynamic_cast<juce::AlertWindow*> (component) != nullptr)
        refreshAlertWindowEditors (component);
}

void PluginTheme::reapplyLookAndFeel (juce::Component* component)
{
    if (component == nullptr)
        return;

    auto& properties = component->getProperties();
    // A component with no key reads as style 0.
    const int styleIndex = properties[LOOK_AND_FEEL_KEY];
    auto& lookAndFeel = getLookAndFeel (styleIndex);
    properties.set (LOOK_AND_FEEL_KEY, styleIndex);
    properties.set (LOOK_AND_FEEL_CHANGE_COUNTER, lookAndFeel.changeCounter);

    const juce::Component::SafePointer<juce::Component> safe (component);
    // The same look-and-feel gets a recursive palette change. A different one is set, and JUCE
    // then notifies the component and its children itself.
    if (&component->getLookAndFeel() == &lookAndFeel)
        sendPaletteChange (component);
    else
        component->setLookAndFeel (&lookAndFeel);

    if (safe != nullptr && dynamic_cast<juce::AlertWindow*> (component) != nullptr)
        refreshAlertWindowEditors (component);
}

void PluginTheme::sendPaletteChange (juce::Component* component)
{
    if (component == nullptr)
        return;

    if (! takePalette (*component, true))
        return;
    const juce::Component::SafePointer<juce::Component> safe (component);
    // Children are walked from the end. After each one, the index is clamped to the current child
    // count, because a child's callbacks may remove siblings. Example: with 5 children, if
    // visiting index 4 leaves 3, then i becomes 3 and the loop goes on at 2.
    for (int i = component->getNumChildComponents(); --i >= 0;)
    {
        sendPaletteChange (component->getChildComponent (i));
        if (safe == nullptr)
            return;
        i = std::min (i, component->getNumChildComponents());
    }
}

void PluginTheme::refreshAlertWindowEditors (juce::Component* component)
{
    if (component == nullptr)
        return;

    if (auto* editor = dynamic_cast<juce::TextEditor*> (component))
    {
        // Passing false recolours text already typed without fixing the colour on the editor, so
        // later look-and-feel colours still apply.
        editor->applyColourToAllText (editor->findColour (juce::TextEditor::textColourId), false);
        editor->repaint();
    }

    for (auto* child : component->getChildren())
        refreshAlertWindowEditors (child);
}

//==============================================================================
int PluginTheme::clampColourIndex (int index) noexcept
{
    // Any index other than SOURCE, TARGET or OUTPUT maps to NORMAL.
    return (index == COLOUR_SOURCE || index == COLOUR_TARGET || index == COLOUR_OUTPUT) ? index : COLOUR_NORMAL;
}

juce::Colour PluginTheme::getColour (int index) const
{
    return juce::Colour (effectiveColours[(size_t) clampColourIndex (index)].load());
}

juce::Colour PluginTheme::getBaseColour (int index) const
{
    return juce::Colour (baseColours[(size_t) clampColourIndex (index)].load());
}

std::array<juce::Colour, PluginTheme::COLOUR_COUNT> PluginTheme::getEffectiveColours() const
{
    // Each colour is loaded separately, so a concurrent writer can change some of them between
    // reads.
    return { getColour (0), getColour (1), getColour (2), getColour (3) };
}

juce::Colour PluginTheme::getBackgroundColour() const
{
    // A dark normal colour is returned as it is. A light one moves each channel halfway to white:
    // 200 gives 255 - 55 * 0.5 = 227.5, cast to 227.
    const auto normal = getColour (COLOUR_NORMAL);
    if (normal.getBrightness() < 0.5f)
        return normal;

    const auto halfway = [] (juce::uint8 v) { return (juce::uint8) (255.0 - (255.0 - v) * 0.5); };
    return juce::Colour (halfway (normal.getRed()), halfway (normal.getGreen()), halfway (normal.getBlue()), normal.getAlpha());
}

void PluginTheme::setColoursFromParameters (const PluginParams& params, bool dark)
{
    {
        const std::lock_guard<std::mutex> lock (colourWriteLock);
        for (size_t colour = 0; colour < (size_t) COLOUR_COUNT; ++colour)
        {
            // Each colour takes three consecutive float parameters from SOURCE_R on: colour i
            // reads first = SOURCE_R + 3i, then +1 and +2 for red, green and blue. Alpha is always
            // opaque.
            const auto first = (uint32_t) PLUGIN_PARAM_FLOAT_SOURCE_R + (uint32_t) colour * 3;
            baseColours[colour].store (0xFF000000u
                                       | channelFromParameter (params.getFloat (first)) << 16
                                       | channelFromParameter (params.getFloat (first + 1)) << 8
                                       | channelFromParameter (params.getFloat (first + 2)));
        }
    }
    // The effective colours are derived again from the new base colours.
    setDarkMode (dark);
}

void PluginTheme::setDarkMode (bool dark)
{
    {
        const std::lock_guard<std::mutex> lock (colourWriteLock);
        // Effective colours are either the base colours or their dark-mode variants. Base colours
        // are never changed here.
        for (int i = 0; i < COLOUR_COUNT; ++i)
            effectiveColours[(size_t) i].store ((dark ? getDarkModeColour (i) : getBaseColour (i)).getARGB());
    }
    updatePalettes();
}

juce::Colour PluginTheme::getDarkModeColour (int index) const
{
    const auto base = getBaseColour (index);
    // When the base normal colour is already dark (HSL lightness below 0.5), every slot keeps its
    // base colour. Otherwise each slot gets the source colour's hue with that slot's fixed
    // saturation and lightness, keeping its own alpha.
    if (hslLightness (getBaseColour (COLOUR_NORMAL)) < 0.5f)
        return base;

    static constexpr float saturation[] = { 0.6872038f, 0.01748276f, 0.21290323f, 0.10810811f };
    static constexpr float lightness[] = { 0.54f, 0.105f, 0.64f, 0.68f };
    const auto i = (size_t) clampColourIndex (index);
    return colourFromHsl (getBaseColour (COLOUR_SOURCE).getHue(), saturation[i], lightness[i], base.getAlpha());
}

void PluginTheme::setColour (int index, juce::Colour colour)
{
    {
        const std::lock_guard<std::mutex> lock (colourWriteLock);
        // Only the effective colour changes; the base colour stays as it was until
        // commitColoursToParameters.
        effectiveColours[(size_t) clampColourIndex (index)].store (colour.getARGB());
    }
    updatePalettes();
}

void PluginTheme::commitColoursToParameters (PluginParams& params)
{
    std::array<uint32_t, COLOUR_COUNT> argb {};
    {
        const std::lock_guard<std::mutex> lock (colourWriteLock);
        for (size_t i = 0; i < argb.size(); ++i)
        {
            // The effective colours become the base colours and are handed to the parameters in
            // the same order.
            argb[i] = effectiveColours[i].load();
            baseColours[i].store (argb[i]);
        }
    }
    updatePalettes();
    params.setThemeColours (argb);
}

void PluginTheme::updatePalettes()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    // Without a MessageManager, or on the message thread, the palettes are updated synchronously.
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        updatePalettesNow();
        return;
    }

    // Only a look-and-feel (and the windows drawn with it) needs the message thread. A theme
    // that has none, such as one that lives and dies on a worker thread with its engine, posts
    // nothing: the message thread would otherwise call into it while the worker destroys it.
    // Checked under the lock: a look-and-feel made after this takes the colours already stored.
    {
        const std::lock_guard<std::mutex> lock (lookAndFeelLock);
        if (std::none_of (lookAndFeels.begin(), lookAndFeels.end(), [] (const auto& l) { return l != nullptr; }))
            return;
    }
    paletteUpdater->triggerAsyncUpdate();
}

void PluginTheme::updatePalettesNow()
{
    {
        const std::lock_guard<std::mutex> lock (lookAndFeelLock);
        // lookAndFeelLock is held while palettes update, so that getLookAndFeel cannot add one
        // half-way through.
        for (const auto& lookAndFeel : lookAndFeels)
            if (lookAndFeel != nullptr)
                lookAndFeel->updatePalette();
    }

    // Outside the lock: the windows' components may ask for look-and-feels while they follow.
    refreshOpenWindows();
}

void PluginTheme::refreshOpenWindows()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || ! messageManager->isThisTheMessageThread())
        return;

    // Compares against the published atomics, so no lock is taken here.
    const auto ours = [this] (const juce::LookAndFeel& lookAndFeel)
    {
        for (const auto& published : publishedLookAndFeels)
            if (published.load (std::memory_order_acquire) == &lookAndFeel)
                return true;
        return false;
    };

    // Every window drawn with this theme (the standalone window with its title bar, dialogs,
    // alert and progress windows) takes the new palette now: what caches colours (combo box
    // texts, text editors) takes them again, and everything repaints. The top-level windows are
    // asked, not the desktop, which a program without windows (a host scanning plug-ins, a
    // test) would otherwise have made for nothing.
    juce::Array<juce::Component::SafePointer<juce::Component>> windows;
    // The windows are collected as SafePointers before any change is sent, because palette
    // callbacks may close windows.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i); window != nullptr && ours (window->getLookAndFeel()))
            windows.add (window);

    for (auto& window : windows)
    {
        if (window == nullptr)
            continue;
        sendPaletteChange (window);
        if (window != nullptr)
            refreshAlertWindowEditors (window);
    }
}

//==============================================================================
juce::Font PluginTheme::getCachedFont (std::map<int32_t, std::unique_ptr<juce::Font>>& cache, float size,
                                       juce::Font (*create) (float))
{
    // Sizes share a cache entry by hundredths, truncated: 13.0 and 13.004 both give key 1300. A
    // copy of the cached font is returned.
    const auto key = (int32_t) (size * 100.0f);
    const std::lock_guard<std::mutex> lock (fontLock);
    auto& font = cache[key];
    if (font == nullptr)
        font = std::make_unique<juce::Font> (create (size));
    return *font;
}

juce::Font PluginTheme::getFont (float size)
{
    return getCachedFont (fontCache, size, createTextFont);
}

juce::Font PluginTheme::getSecondaryFont (float size)
{
    // Uses the same creator as getFont, but keeps its own cache.
    return getCachedFont (secondaryFontCache, size, createTextFont);
}

juce::Font PluginTheme::getBoldFont (float size)
{
    return getCachedFont (boldFontCache, size, createBoldTextFont);
}

juce::Font PluginTheme::getIconFont (float size)
{
    return getCachedFont (iconFontCache, size, createIconFont);
}

//==============================================================================
bool PluginTheme::loadTexture (int slot, const juce::String& name, int height, const void* data, size_t dataSize,
                               bool contextCopy)
{
    // Returns true when a slot image was decoded or a context copy was made; false for a bad slot,
    // a slot left to the ahead decoder, or nothing new to do.
    if (slot < 0 || slot >= TEXTURE_COUNT)
        return false;

    auto& s = textureSlots[(size_t) slot];
    const auto bit = 1u << (unsigned) slot;
    if (! contextCopy)
    {
        // A slot the decoder ahead has yet to finish is left to it rather than waited for (or
        // decoded here too): takeTexturesDecodedAhead tells when it is done. Marked before the
        // look, so that the decoder, which clears its pending mark before it reads this one,
        // sees the mark or leaves the slot done for the look.
        leftToAhead.fetch_or (bit);
        if ((aheadPending.load() & bit) != 0)
            return false;
        leftToAhead.fetch_and (~bit);
    }
    bool loaded = false;
    {
        const std::lock_guard<std::mutex> decoding (decodeLocks[(size_t) slot]);
        bool due = false;
        {
            const std::lock_guard<std::mutex> lock (textureLock);
            // A slot is due when its name differs or either image is missing. A second caller for
            // the same slot waits on the decode lock and then finds it not due.
            due = s.name != name || ! s.image.isValid() || ! s.decoded.isValid();
        }
        if (due)
        {
            // Decoding runs outside textureLock but under the slot's decode lock, so readers of
            // any slot are not blocked for the whole decode.
            auto decoded = decodeSlotImage (height, name, data, dataSize);
            // Where the decoded image is transparent, the widgets' image shows black.
            auto image = decoded.convertedToFormat (juce::Image::RGB);
            const std::lock_guard<std::mutex> lock (textureLock);
            // The row-flipped copy keeps the decoded alpha. The widget image is the RGB
            // conversion.
            s.decoded = turnedRows (decoded);
            s.image = std::move (image);
            s.name = name;
            // Bumping the version makes every context copy of this slot stale.
            ++s.version;
            loaded = true;
        }
    }

    // Context copies are made only when asked for and a context is current. An existing copy is
    // remade only when the slot's version moved on.
    if (auto* context = juce::OpenGLContext::getCurrentContext(); context != nullptr && contextCopy)
    {
        const std::lock_guard<std::mutex> lock (textureLock);
        auto found = s.copies.find (context);
        if (found == s.copies.end() || found->second.version != s.version)
        {
            s.copies[context] = { makeContextCopy (s.decoded), s.version };
            loaded = true;
        }
    }
    return loaded;
}

void PluginTheme::decodeTexturesAhead (std::vector<TextureSource> sources, uint32_t firstSlots)
{
    // Only one ahead decoder exists at a time; a previous one is joined before a new one starts.
    const std::lock_guard<std::mutex> lock (aheadLock);
    if (aheadDecoder.joinable())
        aheadDecoder.join();
    // The slots asked for first go first.
    const auto asked = [firstSlots] (const TextureSource& source)
    { return source.slot >= 0 && source.slot < TEXTURE_COUNT && (firstSlots & (1u << (unsigned) source.slot)) != 0; };
    // Stable, so each group keeps its given order.
    std::stable_partition (sources.begin(), sources.end(), asked);
    uint32_t pending = 0;
    for (const auto& source : sources)
        if (source.slot >= 0 && source.slot < TEXTURE_COUNT)
            pending |= 1u << (unsigned) source.slot;
    // All pending bits are set before the thread starts, so a loadTexture call right after this
    // already leaves those slots to it.
    aheadPending.fetch_or (pending);
    aheadDecoder = std::thread ([this, sources = std::move (sources)]
    {
        for (const auto& source : sources)
        {
            // With a context copy asked for (none is made: no context is current here), so that
            // the slot is never left to this thread itself.
            if (! aheadStopping.load())
                loadTexture (source.slot, source.name, source.height, source.data, source.dataSize, true);
            // Out-of-range slots have no bit to clear.
            if (source.slot < 0 || source.slot >= TEXTURE_COUNT)
                continue;
            const auto bit = 1u << (unsigned) source.slot;
            aheadPending.fetch_and (~bit);
            // Clearing leftToAhead reports the slot only when the message-thread side had left it
            // to this thread; takeTexturesDecodedAhead then returns true once.
            if ((leftToAhead.fetch_and (~bit) & bit) != 0)
                decodedAheadUnseen.store (true);
        }
    });
}

bool PluginTheme::takeTexturesDecodedAhead() noexcept
{
    // The exchange clears the flag, so each batch of ahead-decoded slots is reported once.
    return decodedAheadUnseen.exchange (false);
}

void PluginTheme::invalidateTextures()
{
    const std::lock_guard<std::mutex> lock (textureLock);
    // With a context current, only that context's copies are dropped. Otherwise every slot's name
    // becomes FORCE_RELOAD_NAME and its version rises, so the next loadTexture decodes again and
    // all context copies go stale.
    if (auto* context = juce::OpenGLContext::getCurrentContext())
    {
        for (auto& s : textureSlots)
            s.copies.erase (context);
        return;
    }

    for (auto& s : textureSlots)
    {
        s.name = FORCE_RELOAD_NAME;
        ++s.version;
    }
}

PluginTheme::ScopedSoftwareTextures::ScopedSoftwareTextures() noexcept
{
    // The per-thread count lets fillWithTexture fall back to the software image while at least one
    // scope is alive.
    ++softwareTexturesDepth;
}

PluginTheme::ScopedSoftwareTextures::~ScopedSoftwareTextures()
{
    --softwareTexturesDepth;
}

juce::Image PluginTheme::getTexture (int slot, bool fromCurrentContext)
{
    if (fromCurrentContext)
        return findContextTexture (slot, juce::OpenGLContext::getCurrentContext());

    // Out-of-range slots return a null image here, whereas the name and version getters clamp the
    // slot instead.
    if (slot < 0 || slot >= TEXTURE_COUNT)
        return {};
    const std::lock_guard<std::mutex> lock (textureLock);
    return textureSlots[(size_t) slot].image;
}

juce::Image PluginTheme::findContextTexture (int slot, const juce::OpenGLContext* context)
{
    if (context == nullptr || slot < 0 || slot >= TEXTURE_COUNT)
        return {};

    const std::lock_guard<std::mutex> lock (textureLock);
    const auto& s = textureSlots[(size_t) slot];
    const auto found = s.copies.find (context);
    // A copy from an older version counts as absent.
    if (found == s.copies.end() || found->second.version != s.version)
        return {};
    return found->second.image;
}

juce::Image PluginTheme::contextTextureMadeOnDemand (int slot)
{
    auto* context = juce::OpenGLContext::getCurrentContext();
    if (context == nullptr || slot < 0 || slot >= TEXTURE_COUNT)
        return {};

    const std::lock_guard<std::mutex> lock (textureLock);
    auto& s = textureSlots[(size_t) slot];
    // Nothing can be copied before the slot was decoded at least once.
    if (! s.decoded.isValid())
        return {};
    auto& copy = s.copies[context];
    if (copy.version != s.version || ! copy.image.isValid())
        copy = { makeContextCopy (s.decoded), s.version };
    return copy.image;
}

juce::String PluginTheme::getTextureName (int slot)
{
    const std::lock_guard<std::mutex> lock (textureLock);
    // The slot index is clamped, so out-of-range slots read the first or last slot.
    return textureSlots[(size_t) juce::jlimit (0, TEXTURE_COUNT - 1, slot)].name;
}

uint64_t PluginTheme::getTextureVersion (int slot)
{
    const std::lock_guard<std::mutex> lock (textureLock);
    return textureSlots[(size_t) juce::jlimit (0, TEXTURE_COUNT - 1, slot)].version;
}

void PluginTheme::fillWithTexture (juce::Graphics& g, juce::Rectangle<float> area, bool rotated, float opacity, int slot,
                                   int shape, bool cover)
{
    // The lookups go in this order: this context's copy, then one made on demand. The software
    // image is used only with a context current or inside ScopedSoftwareTextures.
    auto image = getTexture (slot, true);
    if (image.isNull())
        image = contextTextureMadeOnDemand (slot);
    if (image.isNull() && (juce::OpenGLContext::getCurrentContext() != nullptr || softwareTexturesDepth > 0))
        image = getTexture (slot, false);
    if (image.isNull())
        return;

    // Textures belong to the dark theme only.
    if (getColour (COLOUR_NORMAL).getBrightness() >= 0.5f)
        return;

    const auto iw = (float) image.getWidth(), ih = (float) image.getHeight();
    juce::AffineTransform transform;
    if (cover)
    {
        // Cover scales the image to fill the area, centred and cropped. Example: a 200x100 area
        // and a 1024x576 image give k = max(0.195, 0.174) = 0.195, so the image is 200x112.5
        // placed at ty = -6.25. Rotated, scale(-k) plus the translation turns it by 180 degrees.
        const auto k = std::max (area.getWidth() / iw, area.getHeight() / ih);
        const auto tx = area.getX() + (area.getWidth() - k * iw) / 2;
        const auto ty = area.getY() + (area.getHeight() - k * ih) / 2;
        transform = rotated ? juce::AffineTransform::scale (-k).translated (tx + k * iw, ty + k * ih)
                            : juce::AffineTransform::scale (k).translated (tx, ty);
    }
    else
    {
        // Without cover, the image keeps its size and starts at the area's origin, turned about
        // its own centre when rotated.
        transform = rotated ? juce::AffineTransform::rotation (juce::MathConstants<float>::pi, iw / 2, ih / 2)
                            : juce::AffineTransform();
        transform = transform.translated (area.getX(), area.getY());
    }

    // An image fill carries opaque black as its colour.
    g.setFillType (juce::FillType (image, transform));
    g.setOpacity (opacity);

    // Any other shape value draws a rounded rectangle of radius 5.
    if (shape == SHAPE_RECTANGLE)
        g.fillRect (area);
    else if (shape == SHAPE_ELLIPSE)
        g.fillEllipse (area);
    else
        g.fillRoundedRectangle (area, 5.0f);
}

//==============================================================================
bool updateThemeTextures (PluginTheme& theme, const PluginUserOptions& options, uint32_t contextSlots)
{
    // Returns false without loading anything when no OpenGL context is current on this thread.
    if (juce::OpenGLContext::getCurrentContext() == nullptr)
        return false;

    bool loaded = false;
    // loadTexture is written before || so that every slot is loaded even after one returned true.
    // A slot gets a context copy when its bit is set in contextSlots.
    for (const auto& source : textureSources (options))
        loaded = theme.loadTexture (source.slot, source.name, source.height, source.data, source.dataSize,
                                    (contextSlots & (1u << source.slot)) != 0)
                 || loaded;
    return loaded;
}

void decodeThemeTexturesAhead (PluginTheme& theme, const PluginUserOptions& options, uint32_t firstSlots)
{
    // Reads the same four sources as updateThemeTextures, with firstSlots deciding which are
    // decoded first.
    theme.decodeTexturesAhead (textureSources (options), firstSlots);
}
