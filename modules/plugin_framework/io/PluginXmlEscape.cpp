#include "io/PluginXmlEscape.h"

#include <array>
#include <cstdint>

namespace
{
constexpr bool isKeptAsItIs (unsigned c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || c == ' ' || c == '.' || c == ',' || c == ';' || c == ':' || c == '-' || c == '('
           || c == ')' || c == '_' || c == '+' || c == '=' || c == '?' || c == '!' || c == '$'
           || c == '#' || c == '@' || c == '[' || c == ']' || c == '/' || c == '|' || c == '*'
           || c == '%' || c == '~' || c == '{' || c == '}' || c == '\'' || c == '\\';
}

constexpr auto KEPT = []
{
    std::array<bool, 128> table {};
    for (unsigned c = 0; c < 128; ++c)
        table[c] = isKeptAsItIs (c);
    return table;
}();

void appendReference (std::string& out, uint32_t codePoint)
{
    char digits[12];
    int count = 0;
    do
    {
        digits[count++] = (char) ('0' + codePoint % 10);
        codePoint /= 10;
    } while (codePoint != 0);

    out += "&#";
    while (count > 0)
        out += digits[--count];
    out += ';';
}
} // namespace

void appendEscapedXml (std::string& out, std::string_view utf8, bool escapeLineBreaks)
{
    const auto* p = reinterpret_cast<const uint8_t*> (utf8.data());
    const auto* const end = p + utf8.size();

    while (p < end)
    {
        // Runs of characters that stay as they are go over in one piece.
        const auto* run = p;
        while (p < end && *p < 128 && KEPT[*p])
            ++p;
        out.append (reinterpret_cast<const char*> (run), (size_t) (p - run));

        if (p == end)
            break;

        const auto lead = *p;

        if (lead < 128)
        {
            switch (lead)
            {
                case '&': out += "&amp;"; break;
                case '"': out += "&quot;"; break;
                case '>': out += "&gt;"; break;
                case '<': out += "&lt;"; break;
                case '\n':
                case '\r':
                    if (! escapeLineBreaks)
                    {
                        out += (char) lead;
                        break;
                    }
                    appendReference (out, lead);
                    break;
                default:
                    appendReference (out, lead);
                    break;
            }
            ++p;
            continue;
        }

        size_t length = 1;
        uint32_t codePoint = 0;
        if ((lead & 0xE0) == 0xC0)      { length = 2; codePoint = lead & 0x1Fu; }
        else if ((lead & 0xF0) == 0xE0) { length = 3; codePoint = lead & 0x0Fu; }
        else if ((lead & 0xF8) == 0xF0) { length = 4; codePoint = lead & 0x07u; }
        else                            { codePoint = 0xFFFD; }

        if ((size_t) (end - p) < length)
            length = (size_t) (end - p);

        for (size_t k = 1; k < length; ++k)
            codePoint = (codePoint << 6) | (p[k] & 0x3Fu);

        appendReference (out, codePoint);
        p += length;
    }
}
