#pragma once

#include <cstddef>

/** The embedded files a product may carry: typefaces and default texture images. */
enum class PluginEmbeddedId
{
    TEXT_TYPEFACE,      // monospaced semibold text face (TrueType)
    ICON_TYPEFACE,      // icon font whose private-use code points carry the icons (TrueType)
    TITLE_TYPEFACE,     // display face of window title bars (TrueType)
    BOLD_TEXT_TYPEFACE, // the text face's bold weight (TrueType)
    BACKGROUND_TEXTURE, // JPEG 1024 x 1024
    PANEL_TEXTURE,      // JPEG 1024 x 576
    METER_TEXTURE,      // JPEG 1024 x 1024
    SLIDER_TEXTURE,     // JPEG 1024 x 1024
    TEXT_FALLBACK_TYPEFACE,     // the characters the text face lacks, same em and advance (TrueType)
    BOLD_TEXT_FALLBACK_TYPEFACE // the same for the bold text face (TrueType)
};

/** A read-only view of embedded bytes; valid for the whole process. */
struct PluginEmbeddedBlob
{
    const void* data = nullptr;
    size_t size = 0;
};

/** The bytes of one embedded file of the installed product (see PluginProduct); empty when it
    embeds none. Any thread. */
PluginEmbeddedBlob getPluginEmbeddedData (PluginEmbeddedId id) noexcept;
