#include "io/PluginJsonReader.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
    constexpr uint64_t SAFE_MANTISSA = (uint64_t) 1 << 53;
    constexpr int MAX_EXACT_POWER = 22;   // 10^22 is the largest power of ten a double holds exactly
    constexpr int MAX_PLAIN_DIGITS = 18;  // JUCE's number reader keeps 18 significant digits
    constexpr int MAX_PLAIN_EXPONENT_DIGITS = 4;
    constexpr int MAX_EXPONENT_DIGITS = 9;        // JUCE reads the exponent into an int

    const double powersOfTen[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };

    bool isDigit (uint8_t c) noexcept { return c >= '0' && c <= '9'; }

    // juce::NamedValueSet adds a member only after searching those it holds (set): a scan per
    // member, the square of an object's size, which for objects of hundreds of parameters
    // costs more than all the rest of the reading. A member whose name the object surely does not
    // hold yet is appended to the set's array itself, reached through an explicit
    // instantiation (where the language lets a private member be named). The set then holds
    // just what set would have made of it.
    using Members = juce::Array<juce::NamedValueSet::NamedValue>;
    Members& membersOf (juce::NamedValueSet& set);

    template <Members juce::NamedValueSet::* member>
    struct NamedValueSetAccess
    {
        friend Members& membersOf (juce::NamedValueSet& set) { return set.*member; }
    };
    template struct NamedValueSetAccess<&juce::NamedValueSet::values>;

    /** The identifiers of short keys met by any reader of the process, for the readers of
        every thread: a text's keys are otherwise looked up in JUCE's identifier pool, under the
        pool's one lock, which the message thread takes for every colour and property a GUI
        being built sets (a start's editor waited on it for the lists being read beside).
        Bounded; other keys go to the pool each time. */
    class SharedKeys
    {
    public:
        static SharedKeys& get()
        {
            // The pool is made first, so that it outlives the identifiers held here.
            juce::StringPool::getGlobalPool();
            static SharedKeys keys;
            return keys;
        }

        juce::Identifier find (std::string_view key)
        {
            if (key.size() > MAX_KEY_BYTES)
                return juce::Identifier (juce::String::fromUTF8 (key.data(), (int) key.size()));

            const std::string text (key);
            {
                const std::shared_lock reading (lock);
                if (const auto found = ids.find (text); found != ids.end())
                    return found->second;
            }

            juce::Identifier id (juce::String::fromUTF8 (key.data(), (int) key.size()));
            const std::unique_lock writing (lock);
            if (ids.size() < MAX_KEYS)
                ids.emplace (text, id);
            return id;
        }

    private:
        static constexpr size_t MAX_KEYS = 4096, MAX_KEY_BYTES = 64;
        std::shared_mutex lock;
        std::unordered_map<std::string, juce::Identifier> ids;   // lock
    };

    /** The identifiers of the keys met in one text: a key's text is looked up in the shared
        keys (and the pool) once, however often it recurs. */
    class KeyCache
    {
    public:
        KeyCache() : slots (256) {}

        /** The identifier of a key, and whether an object may hold it already: each key keeps
            the number of the last object it was added to. Objects are numbered as they open,
            and while one is open only it and the objects nested in it (opened later, numbered
            higher) add keys, so a key whose last number is below the open object's is new in
            it. */
        juce::Identifier get (std::string_view key, uint64_t object, bool& mayBeHeld)
        {
            const auto hash = hashOf (key);
            for (auto index = hash & (slots.size() - 1);; index = (index + 1) & (slots.size() - 1))
            {
                auto& slot = slots[index];
                if (slot.id.isNull())
                {
                    slot = { hash, object, std::string (key), SharedKeys::get().find (key) };
                    auto id = slot.id;
                    mayBeHeld = false;
                    if (++used * 2 > slots.size())
                        grow();
                    return id;
                }
                if (slot.hash == hash && slot.key == key)
                {
                    mayBeHeld = slot.lastObject >= object;
                    slot.lastObject = object;
                    return slot.id;
                }
            }
        }

    private:
        struct Slot
        {
            uint64_t hash = 0, lastObject = 0;
            std::string key;
            juce::Identifier id;
        };

        static uint64_t hashOf (std::string_view key) noexcept
        {
            uint64_t hash = 0xcbf29ce484222325ull;
            for (const auto c : key)
                hash = (hash ^ (uint8_t) c) * 0x100000001b3ull;
            return hash;
        }

        void grow()
        {
            std::vector<Slot> old (slots.size() * 2);
            old.swap (slots);
            for (auto& slot : old)
                if (! slot.id.isNull())
                    for (auto index = slot.hash & (slots.size() - 1);; index = (index + 1) & (slots.size() - 1))
                        if (slots[index].id.isNull())
                        {
                            slots[index] = std::move (slot);
                            break;
                        }
        }

        std::vector<Slot> slots;
        size_t used = 0;
    };

    /** Follows juce::JSONParser step by step (the comments name its steps), reading bytes where
        it decodes characters: the text is UTF-8, and every byte below 0x80 is one character.
        Beyond ASCII it calls JUCE's own character functions, so that even broken UTF-8 reads
        as JUCE reads it. */
    class Reader
    {
    public:
        Reader (const char* text, int maxDepthToUse) : start (text), p (text), maxDepth (maxDepthToUse)
        {
            // JUCE asks the C library (and so the locale) what is whitespace.
            for (int c = 0; c < 128; ++c)
                space[c] = juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) c);
        }

        // JSON::parse: parseObjectOrArray.
        bool run (juce::var& result)
        {
            skipSpace();
            if (*p == '{' || *p == '[')
                return value (0, result);
            if (*p != 0)
                return fail ("the text does not start with '{' or '['");
            return true;
        }

        juce::String error;

    private:
        bool fail (const char* what)
        {
            error = juce::String (what) + " (byte " + juce::String ((juce::int64) (p - start)) + ")";
            return false;
        }

        void skipSpace()
        {
            for (;;)
            {
                const auto c = (uint8_t) *p;
                if (c < 0x80)
                {
                    if (! space[c])
                        return;
                    ++p;
                    continue;
                }

                juce::CharPointer_UTF8 at (p);
                if (! juce::CharacterFunctions::isWhitespace (*at))
                    return;
                ++at;
                p = at.getAddress();
            }
        }

        bool literal (const char* rest)
        {
            const auto length = std::strlen (rest);
            if (std::strncmp (p + 1, rest, length) != 0)
                return fail ("a syntax error");
            p += 1 + length;
            return true;
        }

        // parseAny.
        bool value (int depth, juce::var& result)
        {
            skipSpace();
            switch (*p)
            {
                case '{':
                case '[':
                    if (depth + 1 > maxDepth)
                        return fail (("arrays and objects nest deeper than " + juce::String (maxDepth) + " levels").toRawUTF8());
                    return *p++ == '{' ? object (depth, result) : array (depth, result);

                case '"':
                case '\'':
                {
                    const auto quote = *p++;
                    juce::String text;
                    if (! string (quote, text))
                        return false;
                    result = std::move (text);
                    return true;
                }

                case '-':
                    ++p;
                    skipSpace();
                    if (! isDigit ((uint8_t) *p))
                        return fail ("a '-' without a number after it");
                    return number (true, result);

                case '0': case '1': case '2': case '3': case '4':
                case '5': case '6': case '7': case '8': case '9':
                    return number (false, result);

                case 't': result = true;  return literal ("rue");
                case 'f': result = false; return literal ("alse");
                case 'n': result = juce::var(); return literal ("ull");

                case 0:  return fail ("a value is missing at the end of the text");
                default: return fail ("a syntax error");
            }
        }

        // parseNumber: digits, then either the end of an integer or JUCE's number reader.
        bool number (bool negative, juce::var& result)
        {
            const auto* digits = p;
            while (isDigit ((uint8_t) *p))
                ++p;

            if (*p == '.' || *p == 'e' || *p == 'E')
            {
                double parsed = 0.0;
                if (! readDouble (digits, parsed))
                    return fail ("a number with too long an exponent");
                result = negative ? -parsed : parsed;
                return true;
            }

            if (! endsInteger())
                return fail ("a syntax error in a number");

            const std::string_view integer (digits, (size_t) (p - digits));
            const auto significant = integer.find_first_not_of ('0');
            constexpr std::string_view largest = "9223372036854775807";
            if (significant != std::string_view::npos)
            {
                const auto rest = integer.substr (significant);
                if (rest.size() > largest.size() || (rest.size() == largest.size() && rest > largest))
                    return fail ("an integer too large to read");
            }

            juce::int64 magnitude = 0;
            for (const auto c : integer)
                magnitude = magnitude * 10 + (c - '0');

            const auto signedValue = negative ? -magnitude : magnitude;
            if ((magnitude >> 31) != 0)
                result = signedValue;
            else
                result = (int) signedValue;
            return true;
        }

        /** Whether the character after an integer's digits ends it as JUCE's reader requires. */
        bool endsInteger() const
        {
            const auto c = (uint8_t) *p;
            if (c == ',' || c == '}' || c == ']' || c == 0)
                return true;
            if (c < 0x80)
                return space[c];
            return juce::CharacterFunctions::isWhitespace (juce::CharPointer_UTF8 (p).operator*());
        }

        /** JUCE's CharacterFunctions::readDoubleValue from digits on, made exactly where that is
            cheap: at most 18 digits in all (JUCE drops none) whose value fits 53 bits, scaled by a
            power of ten a double holds exactly, is one correctly rounded operation, the result
            that the C library's strtod gives JUCE. Anything else goes to JUCE's reader itself,
            except an exponent of more than 9 digits past its leading zeros, which overflows
            JUCE's int: false. */
        bool readDouble (const char* digits, double& result)
        {
            uint64_t mantissa = 0;
            int count = 0, fraction = 0;
            const auto* q = digits;

            for (; isDigit ((uint8_t) *q); ++q, ++count)
                mantissa = mantissa * 10 + (uint64_t) (*q - '0');

            if (*q == '.')
                for (++q; isDigit ((uint8_t) *q); ++q, ++count, ++fraction)
                    mantissa = mantissa * 10 + (uint64_t) (*q - '0');

            int exponent = 0;
            bool plain = count <= MAX_PLAIN_DIGITS;

            if (plain && (*q == 'e' || *q == 'E'))
            {
                ++q;
                const bool negativeExponent = *q == '-';
                if (*q == '-' || *q == '+')
                    ++q;
                const auto* exponentDigits = q;
                for (; isDigit ((uint8_t) *q); ++q)
                    if (q - exponentDigits < MAX_PLAIN_EXPONENT_DIGITS)
                        exponent = exponent * 10 + (*q - '0');
                plain = q != exponentDigits && q - exponentDigits <= MAX_PLAIN_EXPONENT_DIGITS;
                if (negativeExponent)
                    exponent = -exponent;
            }

            const auto scale = exponent - fraction;
            // JUCE gives infinity for an exponent past the range of doubles, even of zero.
            if (plain && mantissa == 0 && exponent <= std::numeric_limits<double>::max_exponent10)
            {
                p = q;
                result = 0.0;
                return true;
            }

            if (plain && mantissa < SAFE_MANTISSA && scale >= -MAX_EXACT_POWER && scale <= MAX_EXACT_POWER)
            {
                p = q;
                result = scale >= 0 ? (double) mantissa * powersOfTen[scale] : (double) mantissa / powersOfTen[-scale];
                return true;
            }

            if (! exponentFitsInt (digits))
                return false;

            juce::CharPointer_UTF8 text (digits);
            result = juce::CharacterFunctions::readDoubleValue (text);
            p = text.getAddress();
            return true;
        }

        /** Whether the exponent (if any) of the number whose digits start at from has at most 9
            digits past its leading zeros. */
        static bool exponentFitsInt (const char* from)
        {
            while (isDigit ((uint8_t) *from))
                ++from;
            if (*from == '.')
                for (++from; isDigit ((uint8_t) *from);)
                    ++from;
            if (*from != 'e' && *from != 'E')
                return true;
            ++from;
            if (*from == '-' || *from == '+')
                ++from;
            while (*from == '0')
                ++from;
            int count = 0;
            for (; isDigit ((uint8_t) *from); ++from)
                ++count;
            return count <= MAX_EXPONENT_DIGITS;
        }

        // parseString, the quote read. The string is made once, from the text itself when it
        // holds no escape and nothing beyond ASCII.
        bool string (char quote, juce::String& result)
        {
            const auto* run = p;
            while (*p != quote && *p != '\\' && *p != 0 && (uint8_t) *p < 0x80)
                ++p;

            if (*p == quote)
            {
                if (p != run)
                    result = juce::String (juce::CharPointer_UTF8 (run), juce::CharPointer_UTF8 (p));
                ++p;
                return true;
            }

            scratch.assign (run, (size_t) (p - run));
            if (! decodeRest (quote))
                return false;

            result = juce::String (juce::CharPointer_UTF8 (scratch.data()), juce::CharPointer_UTF8 (scratch.data() + scratch.size()));
            return true;
        }

        /** The rest of a string into scratch, a character at a time as JUCE reads it. */
        bool decodeRest (char quote)
        {
            for (;;)
            {
                const auto* run = p;
                while (*p != quote && *p != '\\' && *p != 0 && (uint8_t) *p < 0x80)
                    ++p;
                scratch.append (run, (size_t) (p - run));

                if (*p == quote)
                {
                    ++p;
                    return true;
                }
                if (*p == 0)
                    return fail ("a string is not closed");

                juce::juce_wchar c;
                if (*p == '\\')
                {
                    ++p;
                    const auto* escape = p;
                    c = next();

                    switch (c)
                    {
                        case 'a': c = '\a'; break;
                        case 'b': c = '\b'; break;
                        case 'f': c = '\f'; break;
                        case 'n': c = '\n'; break;
                        case 'r': c = '\r'; break;
                        case 't': c = '\t'; break;

                        case 'u':
                        {
                            c = 0;
                            for (int i = 0; i < 4; ++i)
                            {
                                const auto digit = juce::CharacterFunctions::getHexDigitValue (next());
                                if (digit < 0)
                                {
                                    p = escape;
                                    return fail ("a malformed \\u escape in a string");
                                }
                                c = (juce::juce_wchar) ((c << 4) + (juce::juce_wchar) digit);
                            }
                            break;
                        }

                        // Any other escaped character stands for itself, as in JUCE.
                        default: break;
                    }
                }
                else
                {
                    c = next();
                }

                if (c == 0)
                    return fail ("a string holds a null character or is not closed");

                char encoded[8];
                juce::CharPointer_UTF8 end (encoded);
                end.write (c);
                scratch.append (encoded, (size_t) (end.getAddress() - encoded));
            }
        }

        /** The next character as JUCE decodes it; the end of the text is not passed. */
        juce::juce_wchar next()
        {
            if (*p == 0)
                return 0;
            juce::CharPointer_UTF8 at (p);
            const auto c = at.getAndAdvance();
            p = at.getAddress();
            return c;
        }

        // parseObject, the '{' read.
        bool object (int depth, juce::var& result)
        {
            auto* made = new juce::DynamicObject();
            result = juce::var (made);
            auto& properties = made->getProperties();
            const auto number = ++objects;

            for (;;)
            {
                skipSpace();
                if (*p == '}')
                {
                    ++p;
                    return true;
                }
                if (*p == 0)
                    return fail ("an object is not closed");
                if (*p != '"')
                    return fail ("an object member without a name in double quotes");
                ++p;

                juce::Identifier name;
                bool mayBeHeld = true;
                if (! key (number, name, mayBeHeld))
                    return false;

                skipSpace();
                if (*p != ':')
                    return fail ("an object member without ':'");
                ++p;

                juce::var member;
                if (! value (depth + 1, member))
                    return false;
                // A repeated name goes through set, as in JUCE: it keeps its place, and takes the
                // new value unless that equals the old one with the same type.
                if (mayBeHeld)
                {
                    if (const auto* old = properties.getVarPointer (name); old != nullptr && comparesLongDigitRun (*old, member))
                        return fail ("a repeated name whose values JUCE would compare by reading a text of ten digits or more as a number");
                    properties.set (name, std::move (member));
                }
                else
                    membersOf (properties).add ({ std::move (name), std::move (member) });

                skipSpace();
                if (*p == ',')
                {
                    ++p;
                    continue;
                }
                if (*p == '}')
                {
                    ++p;
                    return true;
                }
                return fail ("a missing ',' or '}' in an object");
            }
        }

        /** Whether JUCE's comparison of two values of a repeated name reads a run of ten digits
            or more in a text as a number. The values are compared only when they have the same
            type; in arrays of the same size, element by element whatever their types, and a
            double or a bool beside a text reads the text as a number: JUCE's reader of an
            exponent overflows an int past nine digits, and its reader of an int negates one
            (undefined behaviour both). */
        static bool comparesLongDigitRun (const juce::var& a, const juce::var& b)
        {
            const auto* first = a.getArray();
            const auto* second = b.getArray();
            if (first == nullptr || second == nullptr || first->size() != second->size())
                return false;

            const auto readsAsNumber = [] (const juce::var& value, const juce::var& text)
            {
                if (! (value.isDouble() || value.isBool()) || ! text.isString())
                    return false;
                int run = 0;
                for (const auto* c = text.toString().toRawUTF8(); *c != 0; ++c)
                    if ((run = isDigit ((uint8_t) *c) ? run + 1 : 0) >= 10)
                        return true;
                return false;
            };

            for (int i = 0; i < first->size(); ++i)
            {
                const auto& x = first->getReference (i);
                const auto& y = second->getReference (i);
                if (comparesLongDigitRun (x, y) || readsAsNumber (x, y) || readsAsNumber (y, x))
                    return true;
            }
            return false;
        }

        bool key (uint64_t object, juce::Identifier& name, bool& mayBeHeld)
        {
            const auto* run = p;
            while (*p != '"' && *p != '\\' && *p != 0 && (uint8_t) *p < 0x80)
                ++p;

            std::string_view text;
            if (*p == '"')
                text = std::string_view (run, (size_t) (p++ - run));
            else
            {
                scratch.assign (run, (size_t) (p - run));
                if (! decodeRest ('"'))
                    return false;
                text = scratch;
            }

            if (text.empty())
            {
                --p;
                return fail ("an object member with an empty name");
            }
            name = keys.get (text, object, mayBeHeld);
            return true;
        }

        // parseArray, the '[' read.
        bool array (int depth, juce::var& result)
        {
            result = juce::var (juce::Array<juce::var>());
            auto& elements = *result.getArray();

            for (;;)
            {
                skipSpace();
                if (*p == ']')
                {
                    ++p;
                    return true;
                }
                if (*p == 0)
                    return fail ("an array is not closed");

                elements.add (juce::var());
                if (! value (depth + 1, elements.getReference (elements.size() - 1)))
                    return false;

                skipSpace();
                if (*p == ',')
                {
                    ++p;
                    continue;
                }
                if (*p == ']')
                {
                    ++p;
                    return true;
                }
                return fail ("a missing ',' or ']' in an array");
            }
        }

        const char* const start;
        const char* p;
        const int maxDepth;
        bool space[128];
        std::string scratch;
        KeyCache keys;
        uint64_t objects = 0;
    };
} // namespace

juce::String PluginJsonReader::parse (const juce::String& text, juce::var& result, int maxDepth)
{
    result = juce::var();

    try
    {
        Reader reader (text.toRawUTF8(), maxDepth);
        juce::var parsed;
        if (! reader.run (parsed))
            return reader.error;
        result = std::move (parsed);
        return {};
    }
    catch (const std::bad_alloc&)
    {
        return "there is not enough memory to read it";
    }
}
