#include "io/PluginUntrustedInput.h"

#include "io/PluginByteScan.h"
#include "io/PluginJsonReader.h"
#include "io/PluginXmlEscape.h"
#include "util/PluginHeapWarmUp.h"
#include "util/PluginWorkerGroup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
constexpr size_t MEGABYTE = 1024 * 1024;
// Blocks from this size are mostly fresh memory: their pages are mapped in one call before they
// are filled (a start reading a settings file of many presets).
constexpr size_t FRESH_BLOCK_BYTES = MEGABYTE;

// Our own files nest fewer than ten levels.
constexpr int MAX_DEPTH = 32;

// The longest exponent and character reference JUCE's readers take without overflow.
constexpr int MAX_EXPONENT_DIGITS = 6;
constexpr int MAX_HEX_REFERENCE_DIGITS = 8;
constexpr int MAX_DECIMAL_REFERENCE_DIGITS = 12;
constexpr uint32_t MAX_CODE_POINT = 0x10FFFF;

juce::String sizeText (size_t bytes)
{
    return bytes >= MEGABYTE ? juce::String ((juce::int64) (bytes / MEGABYTE)) + " MB"
                             : juce::String ((juce::int64) bytes) + " bytes";
}

juce::String tooLarge (const PluginUntrustedInput::Limits& limits)
{
    return "it is larger than " + sizeText (limits.maxBytes);
}

/** The offset of the first byte that breaks strict UTF-8 (overlong forms, surrogates, code
    points beyond U+10FFFF, truncated sequences) or is a control character other than tab, line
    feed and carriage return; size when there is none. */
size_t findInvalidText (const uint8_t* data, size_t size) noexcept
{
    size_t i = 0;

    while (i < size)
    {
        // Runs of printable ASCII and line breaks in one sweep.
        i += PluginByteScan::findFirstNotPlainText (data + i, size - i);

        if (i == size)
            break;

        const auto lead = data[i];

        if (lead < 0x80)
        {
            if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r')
                return i;
            ++i;
            continue;
        }

        size_t length = 0;
        uint32_t codePoint = 0, smallest = 0;

        if ((lead & 0xE0) == 0xC0)      { length = 2; codePoint = lead & 0x1Fu; smallest = 0x80; }
        else if ((lead & 0xF0) == 0xE0) { length = 3; codePoint = lead & 0x0Fu; smallest = 0x800; }
        else if ((lead & 0xF8) == 0xF0) { length = 4; codePoint = lead & 0x07u; smallest = 0x10000; }
        else return i;

        if (size - i < length)
            return i;

        for (size_t k = 1; k < length; ++k)
        {
            const auto next = data[i + k];
            if ((next & 0xC0) != 0x80)
                return i;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }

        if (codePoint < smallest || codePoint > MAX_CODE_POINT || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return i;

        i += length;
    }

    return size;
}

/** Why the bytes from..to of data are not text (the bad byte named by its offset in data);
    empty when they are. */
juce::String utf8Problem (const uint8_t* data, size_t from, size_t to)
{
    if (const auto bad = findInvalidText (data + from, to - from); bad != to - from)
        return "it is not UTF-8 text (byte " + juce::String ((juce::int64) (from + bad)) + ")";
    return {};
}

juce::String checkText (const uint8_t* data, size_t size, const PluginUntrustedInput::Limits& limits)
{
    if (size > limits.maxBytes)
        return tooLarge (limits);
    return utf8Problem (data, 0, size);
}

bool isDigit (uint8_t c) noexcept { return c >= '0' && c <= '9'; }

/** JUCE's base-64 form: the byte count in decimal, '.', then one character of its own alphabet
    per six bits. JUCE allocates the declared count before decoding. */
juce::String base64Problem (const uint8_t* first, const uint8_t* last, size_t maxBytes)
{
    const auto* dot = std::find (first, last, '.');
    if (dot == first || dot == last || dot - first > 10)
        return "a malformed binary value";

    uint64_t bytes = 0;
    for (const auto* d = first; d < dot; ++d)
    {
        if (! isDigit (*d))
            return "a malformed binary value";
        bytes = bytes * 10 + (uint64_t) (*d - '0');
    }

    if (bytes > maxBytes || bytes > (uint64_t) std::numeric_limits<int>::max())
        return "a binary value larger than " + sizeText (maxBytes);

    if ((uint64_t) (last - dot - 1) != (bytes * 8 + 5) / 6)
        return "a binary value whose size does not match its text";

    for (const auto* c = dot + 1; c < last; ++c)
        if (! (isDigit (*c) || (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || *c == '.' || *c == '+'))
            return "a malformed binary value";

    return {};
}

/** The length of the predefined entity ("amp;", "lt;", "gt;", "quot;", "apos;") that the text
    starts with, and the character it stands for; 0 when it starts with none. */
size_t predefinedEntityLength (const uint8_t* p, const uint8_t* end, char* character = nullptr) noexcept
{
    const auto matches = [&] (std::string_view entity, char stands)
    {
        if ((size_t) (end - p) < entity.size() || std::memcmp (p, entity.data(), entity.size()) != 0)
            return false;
        if (character != nullptr)
            *character = stands;
        return true;
    };

    switch (p < end ? *p : 0)
    {
        case 'a': return matches ("amp;", '&') ? 4 : matches ("apos;", '\'') ? 5 : 0;
        case 'l': return matches ("lt;", '<') ? 3 : 0;
        case 'g': return matches ("gt;", '>') ? 3 : 0;
        case 'q': return matches ("quot;", '"') ? 5 : 0;
        default:  return 0;
    }
}

/** The first eight bytes of text as one word, the first byte lowest (as x86 loads them). */
constexpr uint64_t wordOf (std::string_view text) noexcept
{
    uint64_t word = 0;
    for (size_t i = 0; i < text.size() && i < 8; ++i)
        word |= (uint64_t) (uint8_t) text[i] << (8 * i);
    return word;
}

/** The references JSON held in a value is made of: its quotes and its line ends (CR LF). */
constexpr uint64_t QUOTE_WORD = wordOf ("&quot;"), QUOTE_MASK = 0xFFFFFFFFFFFFULL;
constexpr uint64_t LINE_END_WORD = wordOf ("&#13;&#1");   // then "0;"

/** The length of the reference at p when it is "&quot;" or the line end "&#13;&#10;" (two
    references read as one); 0 otherwise. p has at least eight bytes to its end. */
inline size_t commonReferenceLength (const uint8_t* p, const uint8_t* end) noexcept
{
    uint64_t word;
    std::memcpy (&word, p, sizeof (word));
    if ((word & QUOTE_MASK) == QUOTE_WORD)
        return 6;
    if (word == LINE_END_WORD && end - p >= 10 && p[8] == '0' && p[9] == ';')
        return 10;
    return 0;
}

int hexValue (uint8_t c) noexcept
{
    if (isDigit (c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

//==============================================================================
/** One pass over XML bytes that accepts exactly the documents JUCE's reader handles safely. */
class XmlChecker
{
public:
    /** Where a long attribute value starts (its offset after the quote) and the size of its
        text once its references are decoded: the properties reader makes each value's string
        at its size at once, without a pass of its own to count it. */
    struct DecodedSize
    {
        size_t offset;
        size_t bytes;
    };

    /** The shortest attribute value whose decoded size is noted. */
    static constexpr size_t NOTED_VALUE_BYTES = 4096;

    /** The text of an attribute value left unchecked (its offset after the quote, its size). */
    struct Extent
    {
        size_t offset;
        size_t length;
    };

    /** deferred: where "val" attribute values of at least deferBytes bytes are noted and left
        unchecked (checkDeferred checks them later). */
    XmlChecker (const uint8_t* data, size_t size, const PluginUntrustedInput::Limits& limitsToUse,
                std::vector<DecodedSize>* decodedSizesToNote = nullptr, size_t deferBytesToUse = 0,
                std::vector<Extent>* deferredToNote = nullptr)
        : start (data), p (data), end (data + size), limits (limitsToUse), decodedSizes (decodedSizesToNote),
          deferBytes (deferBytesToUse), deferred (deferredToNote)
    {
    }

    /** Checks the text of an attribute value that run left unchecked, as run checks every other
        one, and gives its size once decoded. */
    juce::String checkDeferred (const Extent& extent, size_t& decodedBytes)
    {
        p = start + extent.offset;
        const auto* const last = p + extent.length;
        size_t shrunk = 0;

        // The value's closing quote ends every reference that runs into it: it belongs to none.
        while ((p = PluginByteScan::findFirstOf (p, last, '<', '&', '&')) < last)
        {
            if (*p == '<')
                return failure ("a '<' inside an attribute value");
            if (const auto* problem = skipValueReference (last, shrunk))
                return failure (problem);
        }

        decodedBytes = extent.length - shrunk;
        return {};
    }

    juce::String run()
    {
        if (startsWith ("\xEF\xBB\xBF"))
            p += 3;

        skipSpace();

        if (startsWith ("<?xml") && (size_t) (end - p) > 5 && (isSpace (p[5]) || p[5] == '?'))
            if (auto error = skipDeclaration(); error.isNotEmpty())
                return error;

        if (auto error = skipMisc(); error.isNotEmpty())
            return error;

        if (p == end)
            return "it holds no root element";

        if (auto error = checkMarkup(); error.isNotEmpty())
            return error;

        if (*p != '<')
            return failure ("text before the root element");

        if (auto error = readElements(); error.isNotEmpty())
            return error;

        if (auto error = skipMisc(); error.isNotEmpty())
            return error;

        return p == end ? juce::String() : failure ("content after the root element");
    }

private:
    juce::String failure (const juce::String& what) const
    {
        return what + " (byte " + juce::String ((juce::int64) (p - start)) + ")";
    }

    bool startsWith (std::string_view text) const noexcept
    {
        return (size_t) (end - p) >= text.size() && std::memcmp (p, text.data(), text.size()) == 0;
    }

    static bool isSpace (uint8_t c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static bool isNameStart (uint8_t c) noexcept
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    }

    static bool isNameChar (uint8_t c) noexcept { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }

    void skipSpace() noexcept
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    /** Moves past the next occurrence of the terminator; false when there is none. */
    bool skipPast (std::string_view terminator) noexcept
    {
        const std::string_view rest ((const char*) p, (size_t) (end - p));
        const auto found = rest.find (terminator);
        if (found == std::string_view::npos)
            return false;
        p += found + terminator.size();
        return true;
    }

    bool readName (std::string_view& name) noexcept
    {
        if (p == end || ! isNameStart (*p))
            return false;
        const auto* first = p;
        while (p < end && isNameChar (*p))
            ++p;
        name = std::string_view ((const char*) first, (size_t) (p - first));
        return true;
    }

    juce::String skipDeclaration()
    {
        const auto* first = p;
        if (! skipPast ("?>"))
            return failure ("an unterminated XML declaration");
        if (std::find (first + 2, p - 2, '<') != p - 2)
            return failure ("a malformed XML declaration");
        return {};
    }

    /** Blanks and comments, before and after the root element. */
    juce::String skipMisc()
    {
        for (;;)
        {
            skipSpace();
            if (! startsWith ("<!--"))
                return {};
            if (auto error = skipComment(); error.isNotEmpty())
                return error;
        }
    }

    juce::String skipComment()
    {
        p += 4;
        return skipPast ("-->") ? juce::String() : failure ("an unterminated comment");
    }

    /** Refuses the markup JUCE mishandles, wherever it appears. */
    juce::String checkMarkup() const
    {
        if (startsWith ("<!DOCTYPE") || startsWith ("<!ENTITY"))
            return failure ("a document type or entity declaration");
        if (startsWith ("<!") && ! startsWith ("<!--") && ! startsWith ("<![CDATA["))
            return failure ("a markup declaration");
        if (startsWith ("<?"))
            return failure ("a processing instruction");
        return {};
    }

    juce::String readElements()
    {
        if (auto error = readStartTag(); error.isNotEmpty())
            return error;

        while (! openElements.empty())
        {
            if (p == end)
                return failure ("an element that is never closed");

            if (*p == '&')
            {
                if (auto error = countText(); error.isNotEmpty())
                    return error;
                size_t decodedBytes = 0;
                if (const auto* problem = readReference (decodedBytes))
                    return failure (problem);
                continue;
            }

            if (*p != '<')
            {
                for (; p < end && *p != '<' && *p != '&'; ++p)
                    if (! isSpace (*p))
                        if (auto error = countText(); error.isNotEmpty())
                            return error;
                continue;
            }

            textCounted = false;

            if (startsWith ("</"))
            {
                p += 2;
                std::string_view name;
                if (! readName (name))
                    return failure ("a malformed end tag");
                skipSpace();
                if (p == end || *p != '>')
                    return failure ("a malformed end tag");
                if (name != openElements.back())
                    return failure ("an end tag that does not match its element");
                ++p;
                openElements.pop_back();
            }
            else if (startsWith ("<!--"))
            {
                if (auto error = skipComment(); error.isNotEmpty())
                    return error;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (auto error = countElement(); error.isNotEmpty())
                    return error;
                p += 9;
                if (! skipPast ("]]>"))
                    return failure ("an unterminated CDATA section");
            }
            else
            {
                if (auto error = checkMarkup(); error.isNotEmpty())
                    return error;
                if (auto error = readStartTag(); error.isNotEmpty())
                    return error;
            }
        }

        return {};
    }

    /** Elements and text runs each become an object in JUCE's reader and its value trees. */
    juce::String countElement()
    {
        if (++elements > limits.maxElements)
            return failure ("more than " + juce::String (limits.maxElements) + " elements");
        return {};
    }

    /** Text becomes an element of its own unless it is only blanks. */
    juce::String countText()
    {
        if (textCounted)
            return {};
        textCounted = true;
        return countElement();
    }

    juce::String readStartTag()
    {
        // Each level is one more recursion in JUCE's reader and in the value-tree conversion.
        if ((int) openElements.size() >= limits.maxDepth)
            return failure ("elements nest deeper than " + juce::String (limits.maxDepth) + " levels");
        if (auto error = countElement(); error.isNotEmpty())
            return error;

        ++p;
        std::string_view name;
        if (! readName (name))
            return failure ("a malformed start tag");

        attributeNames.clear();

        for (;;)
        {
            const auto spaced = p < end && isSpace (*p);
            skipSpace();

            if (p == end)
                return failure ("an unterminated start tag");

            if (*p == '>')
            {
                ++p;
                openElements.push_back (name);
                break;
            }

            if (*p == '/')
            {
                if ((size_t) (end - p) < 2 || p[1] != '>')
                    return failure ("a malformed start tag");
                p += 2;
                break;
            }

            std::string_view attribute;
            if (! spaced || ! readName (attribute))
                return failure ("a malformed attribute");

            skipSpace();
            if (p == end || *p != '=')
                return failure ("an attribute without a value");
            ++p;
            skipSpace();

            if (auto error = readAttributeValue (attribute); error.isNotEmpty())
                return error;

            attributeNames.push_back (attribute);
            if ((int) attributeNames.size() > limits.maxAttributesPerElement)
                return failure ("an element with more than " + juce::String (limits.maxAttributesPerElement) + " attributes");
            if (++attributes > limits.maxAttributes)
                return failure ("more than " + juce::String (limits.maxAttributes) + " attributes");
        }

        if (attributeNames.size() > 1)
        {
            std::sort (attributeNames.begin(), attributeNames.end());
            if (std::adjacent_find (attributeNames.begin(), attributeNames.end()) != attributeNames.end())
                return failure ("an attribute given twice");
        }

        return {};
    }

    juce::String readAttributeValue (std::string_view attribute)
    {
        if (p == end || (*p != '"' && *p != '\''))
            return failure ("an attribute value without quotes");

        const auto quote = *p++;
        const auto* first = p;
        bool plain = true;

        // A large value the caller checks later: only its end is looked for now.
        if (deferred != nullptr && attribute == "val")
        {
            // Most of a large file: the C library's search reads wider registers than findByte
            // where the CPU has them (about twice as fast over megabytes).
            const auto* found = std::memchr (p, quote, (size_t) (end - p));
            const auto* closing = found != nullptr ? static_cast<const uint8_t*> (found) : end;
            if (closing != end && (size_t) (closing - first) >= deferBytes)
            {
                deferred->push_back ({ (size_t) (first - start), (size_t) (closing - first) });
                p = closing + 1;
                return {};
            }
        }
        // What the references take off the size of the text once decoded.
        size_t shrunk = 0;

        for (;;)
        {
            p = PluginByteScan::findFirstOf (p, end, quote, '<', '&');
            if (p == end)
                return failure ("an unterminated attribute value");
            if (*p == quote)
                break;
            if (*p == '<')
                return failure ("a '<' inside an attribute value");

            plain = false;
            if (const auto* problem = skipValueReference (end, shrunk))
                return failure (problem);
        }

        const auto* last = p++;

        if (decodedSizes != nullptr && (size_t) (last - first) >= NOTED_VALUE_BYTES)
            decodedSizes->push_back ({ (size_t) (first - start), (size_t) (last - first) - shrunk });

        if (attribute.substr (0, 7) == "base64:")
        {
            if (attribute.size() == 7 || ! plain)
                return failure ("a malformed binary value");
            return checkBase64 (first, last);
        }

        return {};
    }

    juce::String checkBase64 (const uint8_t* first, const uint8_t* last) const
    {
        const auto problem = base64Problem (first, last, limits.maxBinaryBytes);
        return problem.isEmpty() ? problem : failure (problem);
    }

    /** Past the reference at p inside an attribute value that ends at valueEnd, adding what its
        decoding takes off the value's size to shrunk; why it does not read, else null. */
    const char* skipValueReference (const uint8_t* valueEnd, size_t& shrunk) noexcept
    {
        if (valueEnd - p >= 8)
            if (const auto length = commonReferenceLength (p, valueEnd); length > 0)
            {
                p += length;
                shrunk += length == 6 ? 5 : 8;
                return nullptr;
            }
        const auto* reference = p;
        size_t decodedBytes = 0;
        if (const auto* problem = readReference (decodedBytes))
            return problem;
        shrunk += (size_t) (p - reference) - decodedBytes;
        return nullptr;
    }

    /** Moves past an entity or character reference (p is on its '&') and gives the size of
        the character it stands for in UTF-8; null on success, else what is wrong. */
    const char* readReference (size_t& decodedBytes) noexcept
    {
        ++p;
        decodedBytes = 1;

        // The quotes of JSON text held in a value: most of the references there are.
        if ((size_t) (end - p) >= 5 && std::memcmp (p, "quot;", 5) == 0)
        {
            p += 5;
            return nullptr;
        }

        if (const auto length = predefinedEntityLength (p, end); length > 0)
        {
            p += length;
            return nullptr;
        }

        if (p == end || *p != '#')
            return "an unknown entity reference";
        ++p;

        const auto hex = p < end && *p == 'x';
        if (hex)
            ++p;

        uint64_t codePoint = 0;
        int digits = 0;

        for (; p < end && *p != ';'; ++p, ++digits)
        {
            const auto value = hex ? hexValue (*p) : (isDigit (*p) ? *p - '0' : -1);
            if (value < 0 || digits >= (hex ? MAX_HEX_REFERENCE_DIGITS : MAX_DECIMAL_REFERENCE_DIGITS))
                return "a malformed character reference";
            codePoint = codePoint * (hex ? 16u : 10u) + (uint64_t) value;
        }

        if (p == end || digits == 0 || codePoint == 0 || codePoint > MAX_CODE_POINT)
            return "a malformed character reference";

        ++p;
        // Surrogates are read as U+FFFD.
        decodedBytes = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
        return nullptr;
    }

    const uint8_t* const start;
    const uint8_t* p;
    const uint8_t* const end;
    const PluginUntrustedInput::Limits& limits;
    std::vector<std::string_view> openElements;
    std::vector<std::string_view> attributeNames;
    std::vector<DecodedSize>* decodedSizes;
    const size_t deferBytes;
    std::vector<Extent>* deferred;
    int elements = 0, attributes = 0;
    bool textCounted = false;
};

//==============================================================================
/** Reads the values of a properties file that XmlChecker has passed, so it trusts the form:
    one pass, each value decoded straight into its own buffer. */
class PropertiesReader
{
public:
    /** decodedSizes: those the checker noted, in the order of the text. deferral: the values
        the checker left unchecked, in the order of the text, with the keys and where the values
        that stay encoded go. */
    PropertiesReader (const uint8_t* data, size_t size, const std::vector<XmlChecker::DecodedSize>& decodedSizesToUse,
                      const std::vector<XmlChecker::Extent>* uncheckedToUse = nullptr,
                      PluginUntrustedInput::Deferral* deferralToUse = nullptr)
        : start (data), p (data), end (data + size), decodedSizes (decodedSizesToUse), unchecked (uncheckedToUse),
          deferral (deferralToUse)
    {
    }

    /** After run: a value the checker left unchecked is held otherwise than as a deferred
        value (see PluginUntrustedInput::Deferral), so the file is to be read whole. */
    bool needsWholeRead() const noexcept
    {
        return wholeRead || (unchecked != nullptr && deferral != nullptr && deferral->values.size() != unchecked->size());
    }

    /** Decodes text the checker passed, whose decoded size is known, into a string made once
        at that size. */
    static void decodeInto (std::string_view text, size_t size, juce::String& out)
    {
        out = juce::String();
        if (size == 0)
            return;

        // A string's own buffer, as JUCE's string builders fill it: the decoded text is valid
        // UTF-8 without a null (the checker refused both), and the null ends it. The room past
        // it lets the decoding store whole blocks.
        out.preallocateBytes (size + DECODE_SLACK_BYTES);
        auto* target = out.getCharPointer().getAddress();
        if (size >= FRESH_BLOCK_BYTES)
            PluginHeapWarmUp::mapPages (target, size);
        decodeWithSlack (text, target);
        target[size] = 0;
    }

    juce::String run (juce::StringPairArray& result)
    {
        if (startsWith ("\xEF\xBB\xBF"))
            p += 3;

        skipMisc();

        std::string_view root;
        ++p;
        readName (root);
        if (! isTag (root, "PROPERTIES"))
            return "it is not a settings file (its root element is <" + juce::String::fromUTF8 (root.data(), (int) root.size()) + ">)";

        if (! skipAttributes())
            return {};

        for (;;)
        {
            skipText();

            if (p == end || startsWith ("</"))
                return {};

            if (startsWith ("<!--"))
                skipPast ("-->");
            else if (startsWith ("<![CDATA["))
                skipPast ("]]>");
            else
                readValue (result);

            if (duplicate.isNotEmpty())
                return "it holds two different values of " + duplicate.quoted();
        }
    }

private:
    static bool isSpace (uint8_t c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    /** JUCE's reader of properties matches tag names whatever their case. */
    static bool isTag (std::string_view name, std::string_view tag) noexcept
    {
        const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; };
        return name.size() == tag.size() && std::equal (name.begin(), name.end(), tag.begin(), [&] (char a, char b) { return lower (a) == lower (b); });
    }

    static bool isNameChar (uint8_t c) noexcept
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit (c) || c == '_' || c == ':' || c == '-' || c == '.';
    }

    bool startsWith (std::string_view text) const noexcept
    {
        return (size_t) (end - p) >= text.size() && std::memcmp (p, text.data(), text.size()) == 0;
    }

    void skipSpace() noexcept
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    void skipPast (std::string_view terminator) noexcept
    {
        const std::string_view rest ((const char*) p, (size_t) (end - p));
        const auto found = rest.find (terminator);
        p = found == std::string_view::npos ? end : p + found + terminator.size();
    }

    void readName (std::string_view& name) noexcept
    {
        const auto* first = p;
        while (p < end && isNameChar (*p))
            ++p;
        name = std::string_view ((const char*) first, (size_t) (p - first));
    }

    /** Blanks, comments and the declaration before the root element. */
    void skipMisc() noexcept
    {
        for (;;)
        {
            skipSpace();
            if (startsWith ("<?"))
                skipPast ("?>");
            else if (startsWith ("<!--"))
                skipPast ("-->");
            else
                return;
        }
    }

    /** Text between the root's children, which JUCE's reader of properties ignores. */
    void skipText() noexcept
    {
        while (p < end && *p != '<')
            ++p;
    }

    /** Moves past a quoted value (p is on its opening quote) and returns its text; the
        checker passed it, and no reference holds a quote, so its end is the next quote. */
    std::string_view readQuotedText() noexcept
    {
        const auto quote = *p++;
        const auto* first = p;
        auto* closing = static_cast<const uint8_t*> (std::memchr (p, quote, (size_t) (end - p)));
        p = closing != nullptr ? closing + 1 : end;
        return { (const char*) first, (size_t) ((closing != nullptr ? closing : end) - first) };
    }

    void skipQuoted() noexcept { readQuotedText(); }

    /** Moves past a value the checker left unchecked (p is on its opening quote): its closing
        quote is where the checker found it, so its megabytes are not searched again. */
    void skipUnchecked (const XmlChecker::Extent& value) noexcept
    {
        p = start + value.offset + value.length + 1;
    }

    /** Reads a quoted value into a string made once at its decoded size (the values are large:
        a second buffer would cost a copy and, in fresh memory, its page faults). */
    void readQuoted (juce::String& out)
    {
        const auto text = readQuotedText();
        decodeInto (text, decodedSizeOf (text), out);
    }

    /** The value the checker left unchecked whose text starts at p's next byte (p is on its
        opening quote); null when there is none. */
    const XmlChecker::Extent* uncheckedHere() noexcept
    {
        if (unchecked == nullptr)
            return nullptr;
        const auto offset = (size_t) (p + 1 - start);
        while (nextUnchecked < unchecked->size() && (*unchecked)[nextUnchecked].offset < offset)
            ++nextUnchecked;
        return nextUnchecked < unchecked->size() && (*unchecked)[nextUnchecked].offset == offset ? &(*unchecked)[nextUnchecked] : nullptr;
    }

    void readQuoted (std::string& out)
    {
        const auto text = readQuotedText();
        out.resize (decodedSizeOf (text));
        decode (text, out.data());
    }

    /** The size of the text once decoded: noted by the checker for a long text, else counted. */
    size_t decodedSizeOf (std::string_view text) noexcept
    {
        const auto offset = (size_t) ((const uint8_t*) text.data() - start);
        while (nextNoted < decodedSizes.size() && decodedSizes[nextNoted].offset < offset)
            ++nextNoted;
        if (nextNoted < decodedSizes.size() && decodedSizes[nextNoted].offset == offset)
            return decodedSizes[nextNoted].bytes;
        return decodedSize (text);
    }

    static size_t decodedSize (std::string_view text) noexcept
    {
        const auto* q = (const uint8_t*) text.data();
        const auto* const last = q + text.size();
        auto size = text.size();

        while ((q = PluginByteScan::findByte (q, last, '&')) < last)
        {
            const auto* reference = q;
            char decoded[4];
            const auto written = (size_t) (decodeReference (q, last, decoded) - decoded);
            size -= (size_t) (q - reference) - written;
        }
        return size;
    }

    /** How far decodeWithSlack may write past the decoded text. */
    static constexpr size_t DECODE_SLACK_BYTES = 16;

    /** decode, into a target with DECODE_SLACK_BYTES of room past the decoded text: sixteen
        bytes at a time are stored whole (a run between references is copied by the stores, not
        by a call per run), and what follows a reference is stored again over the bytes after
        it. JSON held in a value has a quote every eight bytes or so. */
    static void decodeWithSlack (std::string_view text, char* out) noexcept
    {
        const auto* q = (const uint8_t*) text.data();
        const auto* const last = q + text.size();

       #if PLUGIN_BYTE_SCAN_SSE2
        const auto amp = _mm_set1_epi8 ('&');
        while (last - q >= 16)
        {
            const auto block = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (q));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out), block);
            const auto mask = (unsigned) _mm_movemask_epi8 (_mm_cmpeq_epi8 (block, amp));
            if (mask == 0)
            {
                q += 16;
                out += 16;
                continue;
            }
            const auto run = __builtin_ctz (mask);
            q += run;
            out += run;
            if (const auto length = last - q >= 8 ? commonReferenceLength (q, last) : 0; length == 6)
            {
                *out++ = '"';
                q += 6;
            }
            else if (length == 10)
            {
                *out++ = '\r';
                *out++ = '\n';
                q += 10;
            }
            else
            {
                out = decodeReference (q, last, out);
            }
        }
       #endif

        decode (std::string_view ((const char*) q, (size_t) (last - q)), out);
    }

    static void decode (std::string_view text, char* out) noexcept
    {
        const auto* q = (const uint8_t*) text.data();
        const auto* const last = q + text.size();

        while (q < last)
        {
            const auto* run = q;
            q = PluginByteScan::findByte (q, last, '&');
            std::memcpy (out, run, (size_t) (q - run));
            out += q - run;

            if (q < last)
                out = decodeReference (q, last, out);
        }
    }

    /** Decodes the entity or character reference at q (on its '&'; the checker passed it) into
        out, which has room for four bytes; moves q past it and returns the end of what it
        wrote. */
    static char* decodeReference (const uint8_t*& q, const uint8_t* last, char* out) noexcept
    {
        ++q;

        // The quotes of JSON text held in a value: most of the references there are.
        if ((size_t) (last - q) >= 5 && std::memcmp (q, "quot;", 5) == 0)
        {
            q += 5;
            *out++ = '"';
            return out;
        }

        if (q < last && *q == '#')
        {
            ++q;
            uint32_t codePoint = 0;

            if (q < last && *q == 'x')
            {
                for (++q; q < last && *q != ';'; ++q)
                    codePoint = codePoint * 16u + (uint32_t) hexValue (*q);
            }
            else
            {
                for (; q < last && *q != ';'; ++q)
                    codePoint = codePoint * 10u + (uint32_t) (*q - '0');
            }

            if (q < last)
                ++q;
            return writeUtf8 (out, codePoint);
        }

        char character = 0;
        q += predefinedEntityLength (q, last, &character);
        *out++ = character;
        return out;
    }

    /** Decodes the reference at p into out. */
    void readReference (std::string& out)
    {
        char decoded[4];
        out.append (decoded, (size_t) (decodeReference (p, end, decoded) - decoded));
    }

    static char* writeUtf8 (char* out, uint32_t codePoint) noexcept
    {
        // A surrogate's reference would make the text invalid UTF-8.
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
            codePoint = 0xFFFD;

        if (codePoint < 0x80)
        {
            *out++ = (char) codePoint;
        }
        else if (codePoint < 0x800)
        {
            *out++ = (char) (0xC0 | (codePoint >> 6));
            *out++ = (char) (0x80 | (codePoint & 0x3F));
        }
        else if (codePoint < 0x10000)
        {
            *out++ = (char) (0xE0 | (codePoint >> 12));
            *out++ = (char) (0x80 | ((codePoint >> 6) & 0x3F));
            *out++ = (char) (0x80 | (codePoint & 0x3F));
        }
        else
        {
            *out++ = (char) (0xF0 | (codePoint >> 18));
            *out++ = (char) (0x80 | ((codePoint >> 12) & 0x3F));
            *out++ = (char) (0x80 | ((codePoint >> 6) & 0x3F));
            *out++ = (char) (0x80 | (codePoint & 0x3F));
        }
        return out;
    }

    /** Moves past the attributes of a start tag, and past its end; false for an empty element. */
    /** Reads the attributes of a tag up to its end, handing each name to readAttribute, which
        reads the quoted value after it (p is on its quote). True when the element has content
        to follow ('>'), false when it closes itself ("/>") or the text ends. */
    template <typename ReadAttribute>
    bool readAttributes (ReadAttribute&& readAttribute)
    {
        for (;;)
        {
            skipSpace();
            if (p == end)
                return false;
            if (*p == '>')
            {
                ++p;
                return true;
            }
            if (*p == '/')
            {
                p += 2;
                return false;
            }
            std::string_view name;
            readName (name);
            skipSpace();
            ++p;   // '='
            skipSpace();
            readAttribute (name);
        }
    }

    bool skipAttributes()
    {
        return readAttributes ([this] (std::string_view) { skipQuoted(); });
    }

    /** One child of the root; p is on its '<'. */
    void readValue (juce::StringPairArray& result)
    {
        ++p;
        std::string_view tag;
        readName (tag);

        if (! isTag (tag, "VALUE"))
        {
            if (skipAttributes())
                readContent (nullptr, false);
            return;
        }

        juce::String name, value;
        const XmlChecker::Extent* deferredValue = nullptr;
        const auto hasContent = readAttributes ([&] (std::string_view attribute)
        {
            if (attribute == "name")
                readQuoted (name);
            else if (attribute == "val" && (deferredValue = uncheckedHere()) != nullptr)
                skipUnchecked (*deferredValue);
            else if (attribute == "val")
                readQuoted (value);
            else
                skipQuoted();
        });

        // A value held as XML: JUCE's reader takes its first child, written on one line.
        bool heldAsXml = false;
        if (std::string xml; hasContent && readContent (&xml, true) > 0)
        {
            value = juce::String::fromUTF8 (xml.data(), (int) xml.size());
            heldAsXml = true;
        }

        if (deferral != nullptr)
        {
            const auto deferredBefore = std::any_of (deferral->values.begin(), deferral->values.end(),
                                                     [&] (const PluginUntrustedInput::DeferredValue& v) { return v.key == name; });
            if (deferredValue != nullptr)
            {
                // Only a value that would stand as it is may wait: the file is read whole otherwise.
                if (heldAsXml || name.isEmpty() || deferredBefore || ! deferral->keys.contains (name) || result.containsKey (name))
                {
                    wholeRead = true;
                    return;
                }
                deferral->values.push_back ({ name, deferredValue->offset, deferredValue->length,
                                              result.size() + (int) deferral->values.size() });
                return;
            }
            if (deferredBefore)
            {
                wholeRead = true;
                return;
            }
        }

        if (name.isEmpty())
            return;

        // A reader that kept one of two values would drop the other unseen, and the next save
        // would lose it for good.
        if (const auto index = result.getAllKeys().indexOf (name, result.getIgnoresCase()); index >= 0)
        {
            if (result.getAllValues()[index] != value)
                duplicate = name;
            return;
        }
        result.set (name, value);
    }

    /** Reads the content of an element up to and past its end tag, writing its child nodes
        (or only the first, with firstOnly) into out the way JUCE writes them on one line: blank
        text between elements is dropped, line ends in text become line feeds, and the text of
        a CDATA section is a node of its own. Returns the number of nodes. */
    int readContent (std::string* out, bool firstOnly)
    {
        int nodes = 0;
        const auto sink = [&]() { return out != nullptr && (! firstOnly || nodes == 0) ? out : nullptr; };

        for (;;)
        {
            const auto* beforeBlanks = p;
            for (;;)
            {
                skipSpace();
                if (! startsWith ("<!--"))
                    break;
                skipPast ("-->");
            }

            if (p == end)
                return nodes;

            if (*p == '<')
            {
                if (p + 1 < end && p[1] == '/')
                {
                    skipPast (">");
                    return nodes;
                }

                if (startsWith ("<![CDATA["))
                {
                    p += 9;
                    const auto* first = p;
                    skipPast ("]]>");
                    if (auto* target = sink())
                        appendEscapedXml (*target, std::string_view ((const char*) first, (size_t) (p - 3 - first)), false);
                }
                else
                {
                    readElement (sink());
                }

                ++nodes;
                continue;
            }

            p = beforeBlanks;
            std::string text;
            bool used = false;

            while (p < end)
            {
                if (*p == '<')
                {
                    if (! startsWith ("<!--"))
                        break;
                    skipPast ("-->");
                }
                else if (*p == '&')
                {
                    const auto before = text.size();
                    readReference (text);
                    for (auto i = before; i < text.size(); ++i)
                        used = used || ! isSpace ((uint8_t) text[i]);
                }
                else
                {
                    if (*p == '\r')
                    {
                        if (p + 1 < end && p[1] == '\n')
                        {
                            ++p;
                            continue;
                        }
                        text += '\n';
                    }
                    else
                    {
                        text += (char) *p;
                        used = used || ! isSpace (*p);
                    }
                    ++p;
                }
            }

            if (used)
            {
                if (auto* target = sink())
                    appendEscapedXml (*target, text, false);
                ++nodes;
            }
        }
    }

    /** An element inside a value; p is on its '<'. */
    void readElement (std::string* out)
    {
        ++p;
        std::string_view tag;
        readName (tag);

        if (out != nullptr)
            *out += '<' + std::string (tag);

        const auto hasContent = readAttributes ([&] (std::string_view attribute)
        {
            if (out == nullptr)
            {
                skipQuoted();
                return;
            }

            std::string value;
            readQuoted (value);
            *out += ' ' + std::string (attribute) + "=\"";
            appendEscapedXml (*out, value, true);
            *out += '"';
        });

        std::string inner;
        const auto nodes = hasContent ? readContent (out != nullptr ? &inner : nullptr, false) : 0;

        if (out == nullptr)
            return;

        if (nodes == 0)
        {
            *out += "/>";
            return;
        }

        *out += '>' + inner + "</" + std::string (tag) + '>';
    }

    const uint8_t* const start;
    const uint8_t* p;
    const uint8_t* const end;
    const std::vector<XmlChecker::DecodedSize>& decodedSizes;
    size_t nextNoted = 0;
    const std::vector<XmlChecker::Extent>* unchecked;
    size_t nextUnchecked = 0;
    PluginUntrustedInput::Deferral* deferral;
    bool wholeRead = false;
    juce::String duplicate;   // a name given two different values
};

//==============================================================================
/** Strict JSON, as JUCE's reader takes it without overflow. Recursion is bounded by the depth
    limit, checked before each level. */
class JsonChecker
{
public:
    JsonChecker (const uint8_t* data, size_t size, const PluginUntrustedInput::Limits& limitsToUse)
        : start (data), p (data), end (data + size), limits (limitsToUse)
    {
    }

    juce::String run()
    {
        skipSpace();
        if (p == end || (*p != '{' && *p != '['))
            return failure ("it is not a JSON object or array");

        if (! value (0))
            return error;

        skipSpace();
        return p == end ? juce::String() : failure ("content after the JSON value");
    }

private:
    juce::String failure (const juce::String& what) const
    {
        return what + " (byte " + juce::String ((juce::int64) (p - start)) + ")";
    }

    bool fail (const juce::String& what)
    {
        error = failure (what);
        return false;
    }

    void skipSpace() noexcept
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    bool literal (std::string_view word)
    {
        if ((size_t) (end - p) < word.size() || std::memcmp (p, word.data(), word.size()) != 0)
            return fail ("a malformed value");
        p += word.size();
        return true;
    }

    bool value (int depth)
    {
        skipSpace();
        if (p == end)
            return fail ("a value is missing");
        if (++values > limits.maxElements)
            return fail ("more than " + juce::String (limits.maxElements) + " values");

        switch (*p)
        {
            case '{': return container (depth, '}');
            case '[': return container (depth, ']');
            case '"': return string();
            case 't': return literal ("true");
            case 'f': return literal ("false");
            case 'n': return literal ("null");
            default:  return number();
        }
    }

    bool container (int depth, uint8_t closing)
    {
        if (depth + 1 > limits.maxDepth)
            return fail ("arrays and objects nest deeper than " + juce::String (limits.maxDepth) + " levels");

        ++p;
        skipSpace();
        if (p < end && *p == closing)
        {
            ++p;
            return true;
        }

        for (int count = 1;; ++count)
        {
            if (closing == '}')
            {
                if (count > limits.maxAttributesPerElement)
                    return fail ("an object with more than " + juce::String (limits.maxAttributesPerElement) + " members");
                if (++members > limits.maxAttributes)
                    return fail ("more than " + juce::String (limits.maxAttributes) + " members");
                skipSpace();
                if (p == end || *p != '"')
                    return fail ("an object member without a quoted name");
                // JUCE's reader refuses an empty name.
                if (end - p >= 2 && p[1] == '"')
                    return fail ("an object member with an empty name");
                if (! string())
                    return false;
                skipSpace();
                if (p == end || *p != ':')
                    return fail ("an object member without ':'");
                ++p;
            }

            if (! value (depth + 1))
                return false;

            skipSpace();
            if (p == end)
                return fail ("an unterminated array or object");
            if (*p == closing)
            {
                ++p;
                return true;
            }
            if (*p != ',')
                return fail ("a missing ','");
            ++p;
        }
    }

    bool string()
    {
        ++p;

        for (;;)
        {
            p = PluginByteScan::findStringStop (p, end);
            if (p == end)
                return fail ("an unterminated string");

            const auto c = *p++;
            if (c == '"')
                return true;
            if (c < 0x20)
                return fail ("a control character inside a string");
            if (c != '\\')
                continue;

            if (p == end)
                return fail ("an unterminated string");

            switch (*p++)
            {
                case '"': case '\\': case '/': case '\'':
                case 'a': case 'b': case 'f': case 'n': case 'r': case 't':
                    break;

                case 'u':
                {
                    uint32_t code = 0;
                    for (int i = 0; i < 4; ++i, ++p)
                    {
                        const auto digit = p < end ? hexValue (*p) : -1;
                        if (digit < 0)
                            return fail ("a malformed \\u escape");
                        code = code * 16 + (uint32_t) digit;
                    }
                    if (code == 0)
                        return fail ("a \\u0000 escape");
                    break;
                }

                default:
                    return fail ("an unknown escape");
            }
        }
    }

    bool number()
    {
        if (*p == '-')
            ++p;

        // JUCE accumulates the integer part in 64 bits before it looks for a fraction.
        const auto* digits = p;
        while (p < end && isDigit (*p))
            ++p;
        const std::string_view integer ((const char*) digits, (size_t) (p - digits));
        constexpr std::string_view largest = "9223372036854775807";

        if (integer.empty())
            return fail ("a malformed value");
        if (integer.size() > 1 && integer[0] == '0')
            return fail ("a number with a leading zero");
        if (integer.size() > largest.size() || (integer.size() == largest.size() && integer > largest))
            return fail ("a number too large to read");

        if (p < end && *p == '.')
        {
            ++p;
            if (p == end || ! isDigit (*p))
                return fail ("a malformed number");
            while (p < end && isDigit (*p))
                ++p;
        }

        if (p < end && (*p == 'e' || *p == 'E'))
        {
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            const auto* exponent = p;
            while (p < end && isDigit (*p))
                ++p;
            if (p == exponent)
                return fail ("a malformed number");
            if (p - exponent > MAX_EXPONENT_DIGITS)
                return fail ("a number with too long an exponent");
        }

        return true;
    }

    const uint8_t* const start;
    const uint8_t* p;
    const uint8_t* const end;
    const PluginUntrustedInput::Limits& limits;
    juce::String error;
    int values = 0, members = 0;
};

template <typename Function>
juce::String catchingFailures (Function&& function)
{
    try
    {
        return function();
    }
    catch (const std::bad_alloc&)
    {
        return "there is not enough memory to read it";
    }
    catch (const std::exception&)
    {
        return "it could not be read";
    }
}
} // namespace

//==============================================================================
// Measured on what the product writes: a fresh state is 7 KB, and snapshots add 0.7 MB per
// channel (four rows at the largest FFT), so 16 MB holds them for up to 22 channels (7.1.4 and
// third-order ambisonics included); a snapshot file holds one row, 175 KB per channel. The
// settings file holds the user's presets and themes (1,000 presets of every parameter make
// 20 MB) or, the standalone program's, a whole state in base 64. Their largest element is the
// snapshot row of 1,024 channels (2,049 attributes); states hold fewer than 20 elements, the
// settings files fewer than 100. The JSON texts hold up to 1,000 presets of 400 values each.
const PluginUntrustedInput::Limits PluginUntrustedInput::STATE         { 16 * MEGABYTE, MAX_DEPTH, 4 * MEGABYTE };
const PluginUntrustedInput::Limits PluginUntrustedInput::SNAPSHOT_FILE { 16 * MEGABYTE, MAX_DEPTH, 4 * MEGABYTE };
const PluginUntrustedInput::Limits PluginUntrustedInput::SETTINGS_FILE { 24 * MEGABYTE, MAX_DEPTH, 4 * MEGABYTE };
const PluginUntrustedInput::Limits PluginUntrustedInput::EXCHANGE_FILE { 16 * MEGABYTE, MAX_DEPTH, 4 * MEGABYTE, 1 << 20, 4096, 1 << 20 };
const PluginUntrustedInput::Limits PluginUntrustedInput::FEED          { 4 * MEGABYTE, MAX_DEPTH, MEGABYTE, 1 << 16, 4096, 1 << 16 };
const PluginUntrustedInput::Limits PluginUntrustedInput::JSON_VALUE    { 24 * MEGABYTE, MAX_DEPTH, 0, 1 << 20, 4096, 1 << 20 };

namespace
{
    /** Reads on into result, which holds size bytes and room for capacity, until the source ends
        or cap bytes are in (the block doubles as it fills, up to cap); then keeps what was read,
        and refuses it when it is more than the limit. readSome (destination, room) reads up to
        room bytes and returns how many, 0 at the source's end or -1 when it failed. */
    template <typename ReadSome>
    juce::String readOn (juce::MemoryBlock& result, size_t size, size_t capacity, const PluginUntrustedInput::Limits& limits,
                         ReadSome&& readSome)
    {
        const auto cap = limits.maxBytes + 1;
        for (;;)
        {
            if (size == capacity)
            {
                if (capacity == cap)
                    break;
                capacity = std::min (capacity * 2, cap);
                result.setSize (capacity);
            }

            const auto got = readSome (static_cast<char*> (result.getData()) + size, capacity - size);
            if (got < 0)
            {
                const auto reason = std::error_code (errno, std::generic_category()).message();
                result.reset();
                return "it cannot be read: " + juce::String (reason);
            }
            if (got == 0)
                break;
            size += (size_t) got;
        }

        result.setSize (size);
        if (size > limits.maxBytes)
        {
            result.reset();
            return tooLarge (limits);
        }
        return {};
    }
} // namespace

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
namespace
{
    /** pread, made again when a signal stopped it before it read anything. */
    ssize_t preadRetrying (int fd, char* destination, size_t room, off_t at) noexcept
    {
        for (;;)
            if (const auto got = ::pread (fd, destination, room, at); got >= 0 || errno != EINTR)
                return got;
    }

    constexpr size_t READ_PARTS = 4, READ_PART_MIN_BYTES = 2 * MEGABYTE;

    /** readFile for a regular file, through one descriptor: one of several megabytes (a user's
        many presets, which a host's start waits for) is read in a few parts at once, by the
        worker group's threads, then on to its end. Nothing when the file is not a regular one,
        or came short as its parts were read: the stream then reads it. */
    std::optional<juce::String> readRegularFile (const juce::File& file, const PluginUntrustedInput::Limits& limits,
                                                 juce::MemoryBlock& result)
    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        const juce::ScopeGuard closing { [fd] { ::close (fd); } };

        struct stat status {};
        if (::fstat (fd, &status) != 0 || ! S_ISREG (status.st_mode))
            return std::nullopt;
        const auto length = (size_t) std::max<off_t> (status.st_size, 0);
        if (length > limits.maxBytes)
            return tooLarge (limits);

        // Read into a block of the file's size, and one byte more: a file that grew meanwhile
        // shows it (never more than the limit and one byte is read).
        const auto capacity = std::min (length + 1, limits.maxBytes + 1);
        result.setSize (capacity);
        auto* const data = static_cast<char*> (result.getData());
        size_t done = 0;
        if (const auto parts = std::min (READ_PARTS, length / READ_PART_MIN_BYTES); parts >= 2)
        {
            // Each part straight into its place; from the page cache one thread copies a few
            // gigabytes a second, and maps the fresh pages it copies into one by one.
            std::atomic<bool> cameShort { false };
            const auto readPart = [&] (size_t index)
            {
                const auto from = length * index / parts, to = length * (index + 1) / parts;
                PluginHeapWarmUp::mapPages (data + from, to - from);
                for (auto at = from; at < to && ! cameShort.load (std::memory_order_relaxed);)
                {
                    const auto got = preadRetrying (fd, data + at, to - at, (off_t) at);
                    if (got > 0)
                        at += (size_t) got;
                    else
                        cameShort.store (true);
                }
            };
            {
                PluginWorkerGroup group;
                for (size_t part = 1; part < parts; ++part)
                    if (! group.start ([&readPart, part] { readPart (part); }))
                        readPart (part);
                readPart (0);
            }
            if (cameShort.load())
                return std::nullopt;
            done = length;
        }
        else if (capacity >= FRESH_BLOCK_BYTES)
            PluginHeapWarmUp::mapPages (result.getData(), capacity);

        auto at = (off_t) done;
        return readOn (result, done, capacity, limits, [fd, &at] (char* destination, size_t room)
        {
            const auto got = preadRetrying (fd, destination, room, at);
            if (got > 0)
                at += (off_t) got;
            return got < 0 ? (ssize_t) -1 : got;
        });
    }
} // namespace
#endif

juce::String PluginUntrustedInput::readFile (const juce::File& file, const Limits& limits, juce::MemoryBlock& result)
{
    result.reset();

    return catchingFailures ([&]() -> juce::String
    {
      #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
        if (auto read = readRegularFile (file, limits, result); read.has_value())
            return *read;
        result.reset();
      #endif

        // Elsewhere, and for what is not a regular file (a pipe, a device): the stream.
        juce::FileInputStream stream (file);
        if (! stream.openedOk())
            return "it cannot be opened: " + stream.getStatus().getErrorMessage();

        if (stream.getTotalLength() > (juce::int64) limits.maxBytes)
            return tooLarge (limits);

        // Read into a block of the file's size (a stream's own reading grows its block by a
        // megabyte at a time, copying it each time). The file may grow while it is read: never
        // read more than the limit and one byte.
        const auto capacity = std::min ((size_t) std::max<juce::int64> (stream.getTotalLength(), 0) + 1, limits.maxBytes + 1);
        result.setSize (capacity);
        if (capacity >= FRESH_BLOCK_BYTES)
            PluginHeapWarmUp::mapPages (result.getData(), capacity);

        // The stream tells a failure by its status, below.
        if (auto problem = readOn (result, 0, capacity, limits, [&stream] (char* destination, size_t room)
            {
                return std::max (stream.read (destination, (int) std::min<size_t> (room, 1 << 30)), 0);
            });
            problem.isNotEmpty())
            return problem;

        if (stream.getStatus().failed())
        {
            result.reset();
            return "it cannot be read: " + stream.getStatus().getErrorMessage();
        }

        return {};
    });
}

juce::String PluginUntrustedInput::parseXml (const void* data, size_t size, const Limits& limits, std::unique_ptr<juce::XmlElement>& result)
{
    result.reset();
    const auto* bytes = static_cast<const uint8_t*> (data);

    if (auto error = checkText (bytes, size, limits); error.isNotEmpty())
        return error;

    return catchingFailures ([&]() -> juce::String
    {
        if (auto error = XmlChecker (bytes, size, limits).run(); error.isNotEmpty())
            return error;

        // JUCE's reader takes the mark as a character: it goes before the text is handed over.
        const auto skip = size >= 3 && std::memcmp (bytes, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
        const auto text = juce::String::fromUTF8 ((const char*) bytes + skip, (int) (size - (size_t) skip));

        juce::XmlDocument document (text);
        result = document.getDocumentElement();
        return result != nullptr ? juce::String() : "it is not well-formed XML (" + document.getLastParseError() + ")";
    });
}

juce::String PluginUntrustedInput::parseXmlFile (const juce::File& file, const Limits& limits, std::unique_ptr<juce::XmlElement>& result)
{
    result.reset();
    juce::MemoryBlock block;
    if (auto error = readFile (file, limits, block); error.isNotEmpty())
        return error;
    return parseXml (block.getData(), block.getSize(), limits, result);
}

juce::String PluginUntrustedInput::checkXmlFile (const juce::File& file, const Limits& limits)
{
    juce::MemoryBlock block;
    if (auto error = readFile (file, limits, block); error.isNotEmpty())
        return error;

    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    if (auto error = checkText (bytes, block.getSize(), limits); error.isNotEmpty())
        return error;

    return catchingFailures ([&] { return XmlChecker (bytes, block.getSize(), limits).run(); });
}

juce::String PluginUntrustedInput::parseProperties (const void* data, size_t size, const Limits& limits, juce::StringPairArray& result)
{
    result.clear();
    const auto* bytes = static_cast<const uint8_t*> (data);

    if (auto error = checkText (bytes, size, limits); error.isNotEmpty())
        return error;

    return catchingFailures ([&]() -> juce::String
    {
        std::vector<XmlChecker::DecodedSize> decodedSizes;
        if (auto error = XmlChecker (bytes, size, limits, &decodedSizes).run(); error.isNotEmpty())
            return error;

        juce::StringPairArray values (result.getIgnoresCase());
        if (auto error = PropertiesReader (bytes, size, decodedSizes).run (values); error.isNotEmpty())
            return error;

        result = values;
        return {};
    });
}

juce::String PluginUntrustedInput::parseProperties (const void* data, size_t size, const Limits& limits, juce::StringPairArray& result,
                                                    Deferral& deferral)
{
    deferral.values.clear();
    if (deferral.keys.isEmpty() || deferral.minBytes == 0)
        return parseProperties (data, size, limits, result);

    result.clear();
    const auto* bytes = static_cast<const uint8_t*> (data);
    if (size > limits.maxBytes)
        return tooLarge (limits);

    bool wholeRead = false;
    const auto error = catchingFailures ([&]() -> juce::String
    {
        std::vector<XmlChecker::DecodedSize> decodedSizes;
        std::vector<XmlChecker::Extent> unchecked;
        if (auto problem = XmlChecker (bytes, size, limits, &decodedSizes, deferral.minBytes, &unchecked).run(); problem.isNotEmpty())
        {
            // What the check of the whole file reports first.
            if (auto textProblem = checkText (bytes, size, limits); textProblem.isNotEmpty())
                return textProblem;
            return problem;
        }

        // The text around the values left encoded (they start and end at a quote, so no
        // character is cut in two).
        size_t from = 0;
        for (const auto& extent : unchecked)
        {
            if (auto problem = utf8Problem (bytes, from, extent.offset); problem.isNotEmpty())
                return problem;
            from = extent.offset + extent.length;
        }
        if (auto problem = utf8Problem (bytes, from, size); problem.isNotEmpty())
            return problem;

        juce::StringPairArray values (result.getIgnoresCase());
        PropertiesReader reader (bytes, size, decodedSizes, &unchecked, &deferral);
        auto problem = reader.run (values);
        if (reader.needsWholeRead())
        {
            wholeRead = true;
            return {};
        }
        if (problem.isNotEmpty())
            return problem;

        result = values;
        return {};
    });

    if (error.isNotEmpty() || wholeRead)
    {
        deferral.values.clear();
        result.clear();
        if (wholeRead)
            return parseProperties (data, size, limits, result);
    }
    return error;
}

juce::String PluginUntrustedInput::readDeferredValue (const void* data, size_t size, const DeferredValue& value, juce::String& result)
{
    result = juce::String();
    const auto* bytes = static_cast<const uint8_t*> (data);
    jassert (value.offset + value.length <= size);
    if (value.offset + value.length > size)
        return "it could not be read";

    return catchingFailures ([&]() -> juce::String
    {
        // What a check of the whole file reports first: text that is not UTF-8, then a reference.
        if (auto problem = utf8Problem (bytes, value.offset, value.offset + value.length); problem.isNotEmpty())
            return problem;

        size_t decodedBytes = 0;
        if (auto problem = XmlChecker (bytes, size, SETTINGS_FILE).checkDeferred ({ value.offset, value.length }, decodedBytes); problem.isNotEmpty())
            return problem;

        PropertiesReader::decodeInto (std::string_view ((const char*) bytes + value.offset, value.length), decodedBytes, result);
        return {};
    });
}

juce::String PluginUntrustedInput::parseValueTree (const void* data, size_t size, const Limits& limits, juce::ValueTree& result)
{
    result = juce::ValueTree();
    std::unique_ptr<juce::XmlElement> xml;

    if (auto error = parseXml (data, size, limits, xml); error.isNotEmpty())
        return error;

    return catchingFailures ([&]() -> juce::String
    {
        result = juce::ValueTree::fromXml (*xml);
        return result.isValid() ? juce::String() : "it holds no value tree";
    });
}

juce::String PluginUntrustedInput::parseStateBlob (const void* data, size_t size, juce::ValueTree& result)
{
    result = juce::ValueTree();
    constexpr uint32_t magic = 0x21324356;   // "VC2!"

    if (data == nullptr || size < 8)
        return "it is too short to be a saved state";

    const auto* bytes = static_cast<const uint8_t*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return "it is not a saved state";

    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0)
        return "it holds no text";
    if (length > size - 8)
        return "it is truncated";

    return parseValueTree (bytes + 8, length, STATE, result);
}

juce::String PluginUntrustedInput::checkBase64 (const juce::String& text, const Limits& limits)
{
    const auto* bytes = reinterpret_cast<const uint8_t*> (text.toRawUTF8());
    return base64Problem (bytes, bytes + std::strlen (text.toRawUTF8()), limits.maxBinaryBytes);
}

size_t PluginUntrustedInput::xmlSizeOf (const juce::ValueTree& tree)
{
    // "<type", "/>" or "></type>" with a line's indentation, and per attribute ' name=""' with
    // room for a line break and indentation before it, and at most six bytes for each escaped
    // character (JUCE writes character references of up to six bytes).
    const auto type = (size_t) tree.getType().toString().getNumBytesAsUTF8();
    auto bytes = 2 * type + 5 + 32;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);
        bytes += (size_t) name.toString().getNumBytesAsUTF8() + 4 + 32;
        if (const auto* block = value.getBinaryData())
            bytes += 7 + 12 + (block->getSize() * 4 + 2) / 3;   // "base64:", the size and '.', the data
        else
            bytes += 6 * (size_t) value.toString().getNumBytesAsUTF8();
    }

    for (const auto& child : tree)
        bytes += xmlSizeOf (child);
    return bytes;
}

juce::String PluginUntrustedInput::parseJson (const juce::String& text, const Limits& limits, juce::var& result)
{
    result = juce::var();
    const auto* bytes = reinterpret_cast<const uint8_t*> (text.toRawUTF8());
    // By strlen: getNumBytesAsUTF8 decodes every character to count it.
    const auto size = std::strlen (text.toRawUTF8());

    if (auto error = checkText (bytes, size, limits); error.isNotEmpty())
        return error;

    return catchingFailures ([&]() -> juce::String
    {
        if (auto error = JsonChecker (bytes, size, limits).run(); error.isNotEmpty())
            return error;

        juce::var parsed;
        if (const auto error = PluginJsonReader::parse (text, parsed, limits.maxDepth); error.isNotEmpty())
            return "it is not valid JSON (" + error + ")";

        result = std::move (parsed);
        return {};
    });
}

juce::String PluginUntrustedInput::checkJson (const juce::String& text, const Limits& limits)
{
    const auto* bytes = reinterpret_cast<const uint8_t*> (text.toRawUTF8());
    const auto size = std::strlen (text.toRawUTF8());

    if (auto error = checkText (bytes, size, limits); error.isNotEmpty())
        return error;

    return catchingFailures ([&] { return JsonChecker (bytes, size, limits).run(); });
}

juce::String PluginUntrustedInput::parseJson (const void* data, size_t size, const Limits& limits, juce::var& result)
{
    result = juce::var();

    // The bytes are checked before they become a string: JUCE's UTF-8 decoding trusts them.
    const auto* bytes = static_cast<const uint8_t*> (data);
    if (auto error = checkText (bytes, size, limits); error.isNotEmpty())
        return error;

    const auto skip = size >= 3 && std::memcmp (bytes, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    return parseJson (juce::String::fromUTF8 ((const char*) bytes + skip, (int) (size - (size_t) skip)), limits, result);
}
