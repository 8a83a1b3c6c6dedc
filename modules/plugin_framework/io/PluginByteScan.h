#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined (__SSE2__) && (defined (__GNUC__) || defined (__clang__))
 #include <emmintrin.h>
 #define PLUGIN_BYTE_SCAN_SSE2 1
#else
 #define PLUGIN_BYTE_SCAN_SSE2 0
#endif

/** Searches of byte runs for the few bytes that end them, sixteen bytes at a time where the
    processor has SSE2 (every x86-64 one; GCC and Clang), for the readers and writers of text files. In the
    text they serve (JSON held in XML attributes) a stop comes every eight bytes or so, so each
    search costs a load, a few compares and a count of trailing zeros, with no byte loop. */
struct PluginByteScan
{
    /** The first byte in [p, end) equal to a, b or c; end when there is none. */
    static const uint8_t* findFirstOf (const uint8_t* p, const uint8_t* end, uint8_t a, uint8_t b, uint8_t c) noexcept
    {
       #if PLUGIN_BYTE_SCAN_SSE2
        const auto va = _mm_set1_epi8 ((char) a), vb = _mm_set1_epi8 ((char) b), vc = _mm_set1_epi8 ((char) c);
        while (end - p >= 16)
        {
            const auto x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p));
            const auto hits = _mm_or_si128 (_mm_or_si128 (_mm_cmpeq_epi8 (x, va), _mm_cmpeq_epi8 (x, vb)), _mm_cmpeq_epi8 (x, vc));
            if (const auto mask = (unsigned) _mm_movemask_epi8 (hits); mask != 0)
                return p + __builtin_ctz (mask);
            p += 16;
        }
       #endif

        while (p < end && *p != a && *p != b && *p != c)
            ++p;
        return p;
    }

    /** The first byte in [p, end) equal to a; end when there is none. */
    static const uint8_t* findByte (const uint8_t* p, const uint8_t* end, uint8_t a) noexcept
    {
       #if PLUGIN_BYTE_SCAN_SSE2
        const auto va = _mm_set1_epi8 ((char) a);
        while (end - p >= 16)
        {
            const auto x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p));
            if (const auto mask = (unsigned) _mm_movemask_epi8 (_mm_cmpeq_epi8 (x, va)); mask != 0)
                return p + __builtin_ctz (mask);
            p += 16;
        }
       #endif

        while (p < end && *p != a)
            ++p;
        return p;
    }

    /** The first byte in [p, end) that is a control character (below 0x20), DEL or beyond
        ASCII, or one of the six printable characters '"', '&', '<', '>', '^' and '`'; end when
        there is none. These are the bytes that an XML writer in JUCE's manner escapes (it
        keeps the other printable ASCII characters as they are). */
    static const uint8_t* findFirstToEscape (const uint8_t* p, const uint8_t* end) noexcept
    {
       #if PLUGIN_BYTE_SCAN_SSE2
        const auto spaceChar = _mm_set1_epi8 (0x20), del = _mm_set1_epi8 (0x7F);
        const auto quote = _mm_set1_epi8 ('"'), amp = _mm_set1_epi8 ('&'), less = _mm_set1_epi8 ('<'),
                   greater = _mm_set1_epi8 ('>'), caret = _mm_set1_epi8 ('^'), grave = _mm_set1_epi8 ('`');
        while (end - p >= 16)
        {
            const auto x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p));
            // A signed compare: the bytes beyond ASCII are negative, so below 0x20 too.
            auto hits = _mm_or_si128 (_mm_cmplt_epi8 (x, spaceChar), _mm_cmpeq_epi8 (x, del));
            hits = _mm_or_si128 (hits, _mm_or_si128 (_mm_cmpeq_epi8 (x, quote), _mm_cmpeq_epi8 (x, amp)));
            hits = _mm_or_si128 (hits, _mm_or_si128 (_mm_cmpeq_epi8 (x, less), _mm_cmpeq_epi8 (x, greater)));
            hits = _mm_or_si128 (hits, _mm_or_si128 (_mm_cmpeq_epi8 (x, caret), _mm_cmpeq_epi8 (x, grave)));
            if (const auto mask = (unsigned) _mm_movemask_epi8 (hits); mask != 0)
                return p + __builtin_ctz (mask);
            p += 16;
        }
       #endif

        while (p < end && ! needsEscape (*p))
            ++p;
        return p;
    }

    /** The first byte in [p, end) that ends a run of plain characters inside a JSON string: a
        quote, a backslash or a control character (below 0x20); end when there is none. */
    static const uint8_t* findStringStop (const uint8_t* p, const uint8_t* end) noexcept
    {
       #if PLUGIN_BYTE_SCAN_SSE2
        const auto quote = _mm_set1_epi8 ('"'), backslash = _mm_set1_epi8 ('\\'), lastControl = _mm_set1_epi8 (0x1F);
        while (end - p >= 16)
        {
            const auto x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p));
            // An unsigned compare: the bytes beyond ASCII are text here.
            auto hits = _mm_cmpeq_epi8 (_mm_min_epu8 (x, lastControl), x);
            hits = _mm_or_si128 (hits, _mm_or_si128 (_mm_cmpeq_epi8 (x, quote), _mm_cmpeq_epi8 (x, backslash)));
            if (const auto mask = (unsigned) _mm_movemask_epi8 (hits); mask != 0)
                return p + __builtin_ctz (mask);
            p += 16;
        }
       #endif

        while (p < end && *p != '"' && *p != '\\' && *p >= 0x20)
            ++p;
        return p;
    }

    static constexpr bool needsEscape (uint8_t c) noexcept
    {
        return c < 0x20 || c >= 0x7F || c == '"' || c == '&' || c == '<' || c == '>' || c == '^' || c == '`';
    }

    /** The offset of the first byte in [data, data + size) that is beyond ASCII or a control
        character other than a tab, a line feed or a carriage return (below 0x20); size when
        there is none. */
    static size_t findFirstNotPlainText (const uint8_t* data, size_t size) noexcept
    {
        size_t i = 0;
       #if PLUGIN_BYTE_SCAN_SSE2
        const auto spaceChar = _mm_set1_epi8 (0x20), tab = _mm_set1_epi8 ('\t'), lineFeed = _mm_set1_epi8 ('\n'),
                   carriageReturn = _mm_set1_epi8 ('\r');
        while (size - i >= 16)
        {
            const auto x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (data + i));
            // A signed compare: the bytes beyond ASCII are negative, so below 0x20 too.
            const auto breaks = _mm_or_si128 (_mm_cmpeq_epi8 (x, tab), _mm_or_si128 (_mm_cmpeq_epi8 (x, lineFeed), _mm_cmpeq_epi8 (x, carriageReturn)));
            const auto hits = _mm_andnot_si128 (breaks, _mm_cmplt_epi8 (x, spaceChar));
            if (const auto mask = (unsigned) _mm_movemask_epi8 (hits); mask != 0)
                return i + (size_t) __builtin_ctz (mask);
            i += 16;
        }
       #endif

        while (i < size && ((data[i] >= 0x20 && data[i] < 0x80) || data[i] == '\t' || data[i] == '\n' || data[i] == '\r'))
            ++i;
        return i;
    }
};
