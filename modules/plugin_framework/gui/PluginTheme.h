#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class PluginLookAndFeel;
class PluginParams;
struct PluginUserOptions;

namespace juce
{
class OpenGLContext;
}

/** The one object through which the user interface gets its colours, look-and-feels, fonts and
    texture images.

    It keeps the four theme colours (0 source, 1 normal, 2 target, 3 output) twice: the base
    colours as set from the colour parameters and the effective colours after the dark-mode
    derivation. It owns one PluginLookAndFeel per style index (made on first request and kept
    for the theme's life), caches fonts by size, and holds four texture slots (0 background,
    1 panel, 2 meter, 3 slider) with a copy per OpenGL context.

    Threads: colours may be set from any thread (a host automation thread included); they are
    stored atomically and the look-and-feel palettes follow on the message thread (at once when
    the caller is the message thread, else by an asynchronous update, which posts one message per
    burst of changes: a short lock and a pipe write, so not for a real-time thread), and with them
    every open window drawn with the theme's look-and-feels. Look-and-feels and fonts may
    be requested from any thread. The texture slots are guarded by their own mutex. */
class PluginTheme
{
public:
    static constexpr int COLOUR_SOURCE = 0;
    static constexpr int COLOUR_NORMAL = 1;
    static constexpr int COLOUR_TARGET = 2;
    static constexpr int COLOUR_OUTPUT = 3;
    static constexpr int COLOUR_COUNT = 4;

    static constexpr int TEXTURE_BACKGROUND = 0;
    static constexpr int TEXTURE_PANEL = 1;
    static constexpr int TEXTURE_METER = 2;
    static constexpr int TEXTURE_SLIDER = 3;
    static constexpr int TEXTURE_COUNT = 4;
    /** A set of slots as bits (1 << slot); every slot. */
    static constexpr uint32_t ALL_TEXTURE_SLOTS = (1u << TEXTURE_COUNT) - 1;

    /** Shape codes of fillWithTexture; any other value is a rounded rectangle. */
    static constexpr int SHAPE_RECTANGLE = 0;
    static constexpr int SHAPE_ROUNDED_RECTANGLE = 1;
    static constexpr int SHAPE_ELLIPSE = 2;

    /** The name of a slot that matches no request, so that the next load reloads it. */
    static constexpr const char* FORCE_RELOAD_NAME = "<force>";

    PluginTheme();
    ~PluginTheme();

    PluginTheme (const PluginTheme&) = delete;
    PluginTheme& operator= (const PluginTheme&) = delete;
    PluginTheme (PluginTheme&&) = delete;
    PluginTheme& operator= (PluginTheme&&) = delete;

    //==============================================================================
    // Look-and-feels
    /** The look-and-feel of a style (0..3), made with its palette on the first request. Any thread. */
    PluginLookAndFeel& getLookAndFeel (int styleIndex);

    /** Gives the component the look-and-feel; when it already has it and has seen this change
        counter nothing happens, when only the counter differs it takes its colours again (as
        sendPaletteChange does for one component). Message thread. */
    void applyLookAndFeel (juce::Component* component, PluginLookAndFeel& lookAndFeel, int styleIndex, int changeCounter);

    /** Applies again the look-and-feel of the component's stored style ("lookAndFeelKey"). Message thread. */
    void reapplyLookAndFeel (juce::Component* component);

    /** Re-colours the text of every text editor in the component's tree with its own text colour. */
    static void refreshAlertWindowEditors (juce::Component* component);

    /** After a change of palette (the look-and-feels stay, their colours change): every component
        in the tree takes its colours again and repaints, as with sendLookAndFeelChange, but the
        text boxes of sliders and combo boxes are re-coloured where they stand instead of being
        made again (each new one would post a message of its own). Message thread. */
    static void sendPaletteChange (juce::Component* component);

    //==============================================================================
    // Colours
    /** Effective colour; any index other than 0, 2 and 3 means normal. Any thread. */
    juce::Colour getColour (int index) const;
    /** Base colour; any index other than 0, 2 and 3 means normal. Any thread. */
    juce::Colour getBaseColour (int index) const;
    /** The four effective colours in the order source, normal, target, output. Any thread. */
    std::array<juce::Colour, COLOUR_COUNT> getEffectiveColours() const;
    /** The window background: the effective normal colour, halfway to white when light. */
    juce::Colour getBackgroundColour() const;

    /** Base colours from the float parameters 50..61 (each channel truncated, modulo 256, alpha
        0xFF), then setDarkMode (dark). Any thread. */
    void setColoursFromParameters (const PluginParams& params, bool dark);
    /** Effective colours: the dark-mode colours with the flag, else the base colours; then the
        palettes of the existing look-and-feels follow (on the message thread). Any thread. */
    void setDarkMode (bool dark);
    /** The dark counterpart of base colour i: unchanged when the base normal colour is already
        dark, else the base source hue with a fixed saturation and lightness per colour. */
    juce::Colour getDarkModeColour (int index) const;
    /** Sets one effective colour (the colour editor's working copy); the palettes follow. */
    void setColour (int index, juce::Colour colour);
    /** Copies the effective colours into the base colours, updates the palettes and writes the
        colours into the float parameters 50..61. Message thread. */
    void commitColoursToParameters (PluginParams& params);

    //==============================================================================
    // Fonts (cached per size to a hundredth, kept for the theme's life; any thread)
    juce::Font getFont (float size = 13.0f);
    juce::Font getSecondaryFont (float size = 13.0f);
    /** getFont's face in bold. */
    juce::Font getBoldFont (float size = 13.0f);
    juce::Font getIconFont (float size = 13.0f);

    //==============================================================================
    // Textures
    /** Where a slot's image comes from: a file name (empty: the encoded data) and the height of
        the 1024 pixels wide image it is drawn into. */
    struct TextureSource
    {
        int slot = 0;
        juce::String name;
        int height = 0;
        const void* data = nullptr;
        size_t dataSize = 0;
    };

    /** (Re)loads a slot from a file name (empty: the embedded data) when its name differs or it
        has no image, and the current OpenGL context's copy when it is missing or stale. The image
        is decoded once, whatever number of threads ask for it at the same time (the later ones
        wait for the first's decoding); a context's copy is uploaded from it. Without contextCopy
        the copy is left as it is (fillWithTexture makes a missing one when it first needs it).
        True when anything was loaded. */
    bool loadTexture (int slot, const juce::String& name, int height, const void* data, size_t dataSize,
                      bool contextCopy = true);
    /** Decodes the sources' images on a thread of the theme's own, those of firstSlots (a mask
        of slots) first, so that the OpenGL thread, which loads them while it prepares its first
        frame, finds them decoded (or waits for the one being decoded) and only uploads its
        copies. Until the thread has done a slot, loadTexture without a context copy leaves the
        slot to it rather than waiting (takeTexturesDecodedAhead). Any thread; returns at once. A
        decoding still running when the theme is destroyed stops after the image in hand. */
    void decodeTexturesAhead (std::vector<TextureSource> sources, uint32_t firstSlots = 0);
    /** True once after the thread decoding ahead finished a slot that loadTexture left to it:
        what was drawn without that image may be drawn again. */
    bool takeTexturesDecodedAhead() noexcept;
    /** With a current OpenGL context, drops that context's copies; without one, marks every slot
        for reloading. */
    void invalidateTextures();
    /** With the flag, the current context's valid copy (else a null image); without it, the slot's
        software image. */
    juce::Image getTexture (int slot, bool fromCurrentContext);
    /** The slot's copy for that context when its version equals the slot's; else a null image. */
    juce::Image findContextTexture (int slot, const juce::OpenGLContext* context);
    /** While one lives on a thread, fillWithTexture there falls back to the software image
        without a current OpenGL context too: the OpenGL editor's widgets are painted so, on the
        message thread, and show the textures they showed when painted on the OpenGL thread. */
    class ScopedSoftwareTextures
    {
    public:
        ScopedSoftwareTextures() noexcept;
        ~ScopedSoftwareTextures();
        ScopedSoftwareTextures (const ScopedSoftwareTextures&) = delete;
        ScopedSoftwareTextures& operator= (const ScopedSoftwareTextures&) = delete;
    };

    /** Fills a shape over the area with a texture image; only in a dark theme. Message thread. */
    void fillWithTexture (juce::Graphics& g, juce::Rectangle<float> area, bool rotated, float opacity, int slot,
                          int shape, bool cover);

    /** The slot's source name ("" the embedded image, FORCE_RELOAD_NAME stale) and its version. */
    juce::String getTextureName (int slot);
    uint64_t getTextureVersion (int slot);

private:
    struct ThemeTextureCopy
    {
        juce::Image image;
        uint64_t version = 0;
    };

    struct ThemeTextureSlot
    {
        juce::Image image;      // software, RGB: the widgets' fills
        juce::Image decoded;    // software, ARGB, rows turned over (the bottom one first): what
                                // the contexts' copies are uploaded from, in one call
        std::map<const juce::OpenGLContext*, ThemeTextureCopy> copies;
        juce::String name { FORCE_RELOAD_NAME };
        uint64_t version = 0;
    };

    class PaletteUpdater;

    static int clampColourIndex (int index) noexcept;
    /** The slot's valid copy for the current context, made now from the decoded image when it is
        missing or stale; a null image without a context or a decoded image. */
    juce::Image contextTextureMadeOnDemand (int slot);
    juce::Font getCachedFont (std::map<int32_t, std::unique_ptr<juce::Font>>& cache, float size,
                              juce::Font (*create) (float));
    /** Runs updatePalette on every existing look-and-feel; on the message thread at once, from
        any other thread by an asynchronous update (none when there is no look-and-feel yet). */
    void updatePalettes();
    void updatePalettesNow();
    /** Message thread: the top-level windows drawn with one of this theme's look-and-feels
        get a look-and-feel change, so that they and their title bars show the new palette. */
    void refreshOpenWindows();

    std::array<std::atomic<uint32_t>, COLOUR_COUNT> effectiveColours {};
    std::array<std::atomic<uint32_t>, COLOUR_COUNT> baseColours {};
    std::mutex colourWriteLock;

    std::array<std::unique_ptr<PluginLookAndFeel>, COLOUR_COUNT> lookAndFeels;
    std::array<std::atomic<PluginLookAndFeel*>, COLOUR_COUNT> publishedLookAndFeels {};
    std::mutex lookAndFeelLock;

    std::mutex textureLock;
    std::array<ThemeTextureSlot, TEXTURE_COUNT> textureSlots;
    // Held per slot across its decoding (never textureLock, which painting takes meanwhile).
    std::array<std::mutex, TEXTURE_COUNT> decodeLocks;
    std::mutex aheadLock;
    std::thread aheadDecoder;
    std::atomic<bool> aheadStopping { false };
    std::atomic<uint32_t> aheadPending { 0 };   // slots the decoder ahead has yet to finish
    std::atomic<uint32_t> leftToAhead { 0 };    // of those, slots loadTexture left to it
    std::atomic<bool> decodedAheadUnseen { false };

    std::mutex fontLock;
    std::map<int32_t, std::unique_ptr<juce::Font>> secondaryFontCache;
    std::map<int32_t, std::unique_ptr<juce::Font>> fontCache;
    std::map<int32_t, std::unique_ptr<juce::Font>> boldFontCache;
    std::map<int32_t, std::unique_ptr<juce::Font>> iconFontCache;

    std::unique_ptr<PaletteUpdater> paletteUpdater;
};

/** Brings the four texture slots and the current OpenGL context's copies of the slots in
    contextSlots (bits, 1 << slot) up to date: for each slot the user's file when its switch is on,
    else the embedded default image. The other slots' copies are made when fillWithTexture first
    needs them on that context's thread, so that a frame which samples two of the images uploads
    only those before it can draw. The OpenGL thread calls it while preparing a frame; with
    unchanged options and valid copies it only compares names and versions. Returns false at once
    when no OpenGL context is current; else true when anything was reloaded. It takes no
    user-options lock: the caller passes the options it read under that lock (the lock is not
    recursive, and the caller may already hold it). */
bool updateThemeTextures (PluginTheme& theme, const PluginUserOptions& options,
                          uint32_t contextSlots = PluginTheme::ALL_TEXTURE_SLOTS);

/** Starts decoding the images updateThemeTextures loads for these options, on the theme's own
    thread (PluginTheme::decodeTexturesAhead), those of firstSlots first. Any thread. */
void decodeThemeTexturesAhead (PluginTheme& theme, const PluginUserOptions& options, uint32_t firstSlots = 0);
