/*
 * Turns a bracketed icon name into a one-character string holding that name's code point in the
 * icon font, using a fixed table built on the first call. Any text that is not an exact key comes
 * back as it was. Some names share a code point, such as <reset> and <restart>, so a glyph cannot
 * be mapped back to a single name.
 */
#include "gui/PluginIcons.h"

#include <string>
#include <unordered_map>

juce::String iconNameToGlyph (const juce::String& name)
{
    // Built once on first use (thread-safe static initialisation), read-only afterwards.
    static const std::unordered_map<std::string, juce::juce_wchar> glyphs {
        { "<edit>", 0xE3C9 },            { "<settings>", 0xE8B8 },
        { "<reset>", 0xF053 },           { "<open>", 0xEAF3 },
        { "<close>", 0xE5CD },           { "<play>", 0xE037 },
        { "<pause>", 0xE034 },           { "<stop>", 0xE047 },
        { "<back>", 0xE5C4 },            { "<next>", 0xE5C8 },
        { "<optimize>", 0xE5C8 },        { "<export>", 0xE2C4 },
        { "<link>", 0xE157 },            { "<link_off>", 0xE16F },
        { "<sync>", 0xE627 },            { "<sync_disabled>", 0xE628 },
        { "<check_box>", 0xE834 },       { "<check_box_outline_blank>", 0xE835 },
        { "<timer>", 0xE425 },           { "<last_page>", 0xE5DD },
        { "<restart>", 0xF053 },         { "<flash_on>", 0xE3E7 },
        { "<flash_off>", 0xE3E6 },       { "<layers>", 0xE53B },
        { "<layers_clear>", 0xE53C },    { "<tune>", 0xE429 },
        { "<graphic_eq>", 0xE1B8 },      { "<fullscreen>", 0xE5D0 },
        { "<fullscreen_exit>", 0xE5D1 }, { "<expand_less>", 0xE5CF },
        { "<expand_more>", 0xE5CE },     { "<lock>", 0xE897 },
        { "<lock_open>", 0xE898 },       { "<visibility>", 0xE8F4 },
        { "<search>", 0xE8B6 },
    };

    // Ordinary captions return here without being converted to std::string for the lookup.
    if (! name.startsWithChar ('<'))
        return name;

    // The key must match exactly, brackets and case included: "<Play>" and "<play " both miss and
    // are returned unchanged.
    const auto found = glyphs.find (name.toStdString());
    if (found == glyphs.end())
        return name;
    // For example, "<play>" becomes the single character 0xE037 from the table.
    return juce::String::charToString (found->second);
}
