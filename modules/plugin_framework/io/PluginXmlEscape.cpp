/*
 * Escapes UTF-8 text for XML and passes the result to a sink through a buffer of fixed size.
 * PluginXmlOutput gathers bytes in its buffer and hands them to the sink on flush. appendEscaped
 * copies runs that need no escape in one piece, and writes each other character as a predefined
 * entity or a numeric reference. The last buffered bytes reach the sink only when flush runs,
 * which appendEscapedXml does itself.
 */
#include "io/PluginXmlEscape.h"

#include "io/PluginByteScan.h"

#include <algorithm>
#include <cstdint>

namespace
{
// The longest escape of one character: "&#1114111;".
constexpr size_t MAX_ESCAPE_BYTES = 10;

/** Writes "&#<code point>;" at out and returns its end. */
char* writeReference (char* out, uint32_t codePoint) noexcept
{
    // Digits are gathered least significant first and written back in reverse, so 233 becomes
    // "&#233;"; twelve places hold any 32-bit value.
    char digits[12];
    int count = 0;
    do
    {
        digits[count++] = (char) ('0' + codePoint % 10);
        codePoint /= 10;
    } while (codePoint != 0);

    *out++ = '&';
    *out++ = '#';
    while (count > 0)
        *out++ = digits[--count];
    *out++ = ';';
    return out;
}

template <size_t size>
char* writeEntity (char* out, const char (&entity)[size]) noexcept
{
    // size - 1 leaves out the literal's terminating zero.
    std::memcpy (out, entity, size - 1);
    return out + size - 1;
}
} // namespace

// The buffer is at least 64 bytes, so it always holds one escape of MAX_ESCAPE_BYTES.
PluginXmlOutput::PluginXmlOutput (Sink sinkToUse, size_t bufferBytes)
    : sink (std::move (sinkToUse)),
      buffer (std::max<size_t> (bufferBytes, 64)),
      next (buffer.data()),
      limit (buffer.data() + buffer.size())
{
}

bool PluginXmlOutput::flush()
{
    const auto size = (size_t) (next - buffer.data());
    // After the sink fails once, later flushes drop their bytes but still count them in handedOver
    // and empty the buffer.
    if (size > 0 && ! failed)
        failed = ! sink (buffer.data(), size);
    handedOver += size;
    next = buffer.data();
    return ! failed;
}

void PluginXmlOutput::appendLong (std::string_view text)
{
    while (! text.empty())
    {
        makeRoom (1);
        // Each round copies as much as fits between next and limit.
        const auto part = std::min (text.size(), (size_t) (limit - next));
        std::memcpy (next, text.data(), part);
        next += part;
        text.remove_prefix (part);
    }
}

void PluginXmlOutput::appendEscaped (std::string_view utf8, bool escapeLineBreaks)
{
    const auto* p = reinterpret_cast<const uint8_t*> (utf8.data());
    const auto* const end = p + utf8.size();

    while (p < end)
    {
        // Runs of characters that stay as they are go over in one piece.
        const auto* run = p;
        p = PluginByteScan::findFirstToEscape (p, end);
        append (std::string_view (reinterpret_cast<const char*> (run), (size_t) (p - run)));

        if (p == end)
            break;

        // Room for the longest escape is reserved, so the escape can be written straight at next.
        makeRoom (MAX_ESCAPE_BYTES);
        const auto lead = *p;

        if (lead < 128)
        {
            switch (lead)
            {
                case '&': next = writeEntity (next, "&amp;"); break;
                case '"': next = writeEntity (next, "&quot;"); break;
                case '>': next = writeEntity (next, "&gt;"); break;
                case '<': next = writeEntity (next, "&lt;"); break;
                // A line break becomes "&#10;" only when escapeLineBreaks is set; otherwise it is
                // copied as it is.
                case '\n':
                    if (escapeLineBreaks)
                        next = writeEntity (next, "&#10;");
                    else
                        *next++ = (char) lead;
                    break;
                case '\r':
                    if (escapeLineBreaks)
                        next = writeEntity (next, "&#13;");
                    else
                        *next++ = (char) lead;
                    break;
                // Any other ASCII byte the scan stopped at becomes a reference, such as tab as
                // "&#9;".
                default:
                    next = writeReference (next, lead);
                    break;
            }
            ++p;
            continue;
        }

        size_t length = 1;
        uint32_t codePoint = 0;
        // The lead byte gives the sequence length and the top bits of the code point. For example,
        // C3 A9 gives (0x03 << 6) | 0x29 = 233. A stray or invalid lead byte writes U+FFFD and
        // consumes one byte.
        if ((lead & 0xE0) == 0xC0)      { length = 2; codePoint = lead & 0x1Fu; }
        else if ((lead & 0xF0) == 0xE0) { length = 3; codePoint = lead & 0x0Fu; }
        else if ((lead & 0xF8) == 0xF0) { length = 4; codePoint = lead & 0x07u; }
        else                            { codePoint = 0xFFFD; }

        // A sequence cut off by the end of the text is shortened, and its code point is built from
        // the bytes present.
        if ((size_t) (end - p) < length)
            length = (size_t) (end - p);

        for (size_t k = 1; k < length; ++k)
            codePoint = (codePoint << 6) | (p[k] & 0x3Fu);

        next = writeReference (next, codePoint);
        p += length;
    }
}

void appendEscapedXml (std::string& out, std::string_view utf8, bool escapeLineBreaks)
{
    PluginXmlOutput output ([&out] (const char* data, size_t size)
    {
        out.append (data, size);
        return true;
    }, std::min<size_t> (utf8.size() + 64, 64 * 1024));
    output.appendEscaped (utf8, escapeLineBreaks);
    output.flush();
}
