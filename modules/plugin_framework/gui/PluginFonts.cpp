#include "gui/PluginFonts.h"

#include "gui/PluginFallbackTypeface.h"
#include "gui/PluginFontTables.h"
#include "gui/PluginIcons.h"

#include "util/PluginEmbeddedData.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
/** Every typeface made from embedded data, with the thread that made it.

    Typefaces are made on the message thread and on every editor's OpenGL thread (two editors
    drawing text at once). The font library is not safe against faces made and freed on several
    threads at once, and a typeface loads its glyphs lazily without a lock. So faces are made,
    and freed, only under one process-wide lock: the registry keeps a reference to each, and a
    face nobody else holds any more is freed here, under the lock, the next time a font is made.
    Each thread reuses the faces it made itself, so glyphs of one face are loaded by one thread;
    a face made for text another thread draws is reused by none. */
struct EmbeddedTypefaces
{
    struct Entry
    {
        std::thread::id thread;
        const void* data;
        juce::Typeface::Ptr typeface;
    };

    std::mutex lock;
    std::vector<Entry> entries;
};

EmbeddedTypefaces& embeddedTypefaces()
{
    static auto* typefaces = new EmbeddedTypefaces(); // never freed: fonts may outlive static destruction
    return *typefaces;
}

/** The face that draws what a text face lacks; the other faces have none. */
PluginEmbeddedBlob fallbackOf (PluginEmbeddedId id) noexcept
{
    if (id == PluginEmbeddedId::TEXT_TYPEFACE)
        return getPluginEmbeddedData (PluginEmbeddedId::TEXT_FALLBACK_TYPEFACE);
    if (id == PluginEmbeddedId::BOLD_TEXT_TYPEFACE)
        return getPluginEmbeddedData (PluginEmbeddedId::BOLD_TEXT_FALLBACK_TYPEFACE);
    return {};
}

juce::Typeface::Ptr makeTypeface (PluginEmbeddedBlob blob, PluginEmbeddedBlob fallback)
{
    if (blob.data == nullptr || fallback.data == nullptr)
        return juce::Typeface::createSystemTypefaceFor (blob.data, blob.size);
    return new PluginFallbackTypeface (blob.data, blob.size, fallback.data, fallback.size);
}

/** shared: the calling thread's own face of the file, made on its first call; otherwise a face
    no call shares (kept under no thread). */
juce::Font createEmbeddedFont (PluginEmbeddedId id, float pointHeight, bool shared = true)
{
    const auto blob = getPluginEmbeddedData (id);
    const auto thread = shared ? std::this_thread::get_id() : std::thread::id();
    auto& typefaces = embeddedTypefaces();
    const std::lock_guard<std::mutex> lock (typefaces.lock);

    auto& entries = typefaces.entries;
    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [] (const auto& e) { return e.typeface->getReferenceCount() <= 1; }),
                   entries.end());

    if (shared)
        for (const auto& e : entries)
            if (e.thread == thread && e.data == blob.data)
                return juce::Font (e.typeface).withPointHeight (pointHeight);

    auto typeface = makeTypeface (blob, fallbackOf (id));
    if (typeface != nullptr)
        entries.push_back ({ thread, blob.data, typeface });
    return juce::Font (typeface).withPointHeight (pointHeight);
}

/** The 13-point fonts the width helpers measure with, made once per process. */
const juce::Font& measuringTextFont()
{
    static const juce::Font font = createTextFont (13.0f);
    return font;
}

const juce::Font& measuringIconFont()
{
    static const juce::Font font = createIconFont (13.0f);
    return font;
}

int ceilWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}
} // namespace

juce::Font createTextFont (float size)
{
    return createEmbeddedFont (PluginEmbeddedId::TEXT_TYPEFACE, size - 2.0f);
}

juce::Font createUnsharedTextFont (float size)
{
    return createEmbeddedFont (PluginEmbeddedId::TEXT_TYPEFACE, size - 2.0f, false);
}

juce::Font createBoldTextFont (float size)
{
    if (getPluginEmbeddedData (PluginEmbeddedId::BOLD_TEXT_TYPEFACE).data == nullptr)
        return createTextFont (size).boldened();
    return createEmbeddedFont (PluginEmbeddedId::BOLD_TEXT_TYPEFACE, size - 2.0f);
}

juce::Font createIconFont (float size)
{
    return createEmbeddedFont (PluginEmbeddedId::ICON_TYPEFACE, size + 2.0f);
}

juce::Font createTitleFont (float size)
{
    return createEmbeddedFont (PluginEmbeddedId::TITLE_TYPEFACE, size);
}

bool embeddedFaceHasGlyph (PluginEmbeddedId face, juce::juce_wchar character)
{
    struct Faces
    {
        std::mutex lock;
        std::map<const void*, std::pair<PluginFontTables, PluginFontTables>> tables;
    };
    static auto* faces = new Faces(); // never freed, as the typefaces

    const auto blob = getPluginEmbeddedData (face);
    const std::lock_guard<std::mutex> lock (faces->lock);
    auto found = faces->tables.find (blob.data);
    if (found == faces->tables.end())
    {
        const auto fallback = fallbackOf (face);
        found = faces->tables.emplace (blob.data, std::make_pair (PluginFontTables (blob.data, blob.size),
                                                                  PluginFontTables (fallback.data, fallback.size))).first;
    }
    const auto c = (uint32_t) character;
    return found->second.first.hasGlyph (c) || found->second.second.hasGlyph (c);
}

int getButtonIdealWidth (const juce::Button& button)
{
    const bool symbolic = button.getProperties()["symbolic"];
    return symbolic ? ceilWidth (measuringIconFont(), iconNameToGlyph (button.getButtonText())) + 24
                    : ceilWidth (measuringTextFont(), button.getButtonText()) + 24;
}

int getTextButtonIdealWidth (const juce::Button& button)
{
    return ceilWidth (measuringTextFont(), button.getButtonText()) + 36;
}

int getComboBoxIdealWidth (const juce::ComboBox& comboBox)
{
    const auto text = comboBox.getSelectedItemIndex() >= 0 ? comboBox.getItemText (comboBox.getSelectedItemIndex())
                                                           : comboBox.getTextWhenNothingSelected();
    return ceilWidth (measuringTextFont(), text) + 30;
}
