#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

/** XML text written through a buffer of fixed size that hands each full chunk to a sink (a
    file, a string), so that a large document is never held whole and each byte is copied
    once.

    appendEscaped escapes UTF-8 text as JUCE's XML writer escapes it: letters, digits, blanks
    and the punctuation it leaves alone stay as they are; '&', '"', '<' and '>' become the
    predefined entities; every other character, all beyond ASCII included, becomes a decimal
    character reference ("&#233;"). Line feeds and carriage returns stay raw unless
    escapeLineBreaks (as in attribute values). The text must be valid UTF-8; the result is
    ASCII. */
class PluginXmlOutput
{
public:
    /** Takes the next chunk of the output; false when it could not, which fails the output. */
    using Sink = std::function<bool (const char* data, size_t size)>;

    explicit PluginXmlOutput (Sink sinkToUse, size_t bufferBytes = 256 * 1024);

    void append (std::string_view text)
    {
        if (text.size() <= (size_t) (limit - next))
        {
            std::memcpy (next, text.data(), text.size());
            next += text.size();
            return;
        }
        appendLong (text);
    }

    void appendEscaped (std::string_view utf8, bool escapeLineBreaks);

    /** The bytes appended so far. */
    size_t getPosition() const noexcept { return handedOver + (size_t) (next - buffer.data()); }

    /** Hands what is buffered to the sink; false once the sink has failed. */
    bool flush();

private:
    void appendLong (std::string_view text);
    /** Makes room for at least the given number of bytes. */
    void makeRoom (size_t bytes)
    {
        if ((size_t) (limit - next) < bytes)
            flush();
    }

    Sink sink;
    std::vector<char> buffer;
    char* next;
    char* limit;
    size_t handedOver = 0;
    bool failed = false;
};

/** Appends UTF-8 text to a string, escaped as PluginXmlOutput::appendEscaped escapes it. */
void appendEscapedXml (std::string& out, std::string_view utf8, bool escapeLineBreaks);
