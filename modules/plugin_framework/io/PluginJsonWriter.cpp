/*
 * Writes a juce::var as JSON text into one std::string and turns that into a juce::String once at
 * the end. toString makes a fresh Writer for each call, and write is the single entry point that
 * dispatches on the value's type. Arrays and objects call back into write with the indent raised
 * by INDENT, and separator decides what follows each element. The cache of number texts lives only
 * as long as that one Writer.
 */
#include "io/PluginJsonWriter.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace
{
    constexpr int INDENT = 2;
    constexpr const char* HEX = "0123456789abcdef";

    class Writer
    {
    public:
        explicit Writer (bool allOnOneLineToUse) : allOnOneLine (allOnOneLineToUse) {}

        // The tests run in a fixed order and the first match wins; ints, int64s and any other kind
        // fall through to var's own text.
        void write (const juce::var& v, int indent)
        {
            if (v.isString())
            {
                out += '"';
                writeString (v.toString().getCharPointer());
                out += '"';
            }
            else if (v.isVoid())
                out += "null";
            else if (v.isUndefined())
                out += "undefined";
            else if (v.isBool())
                out += (bool) v ? "true" : "false";
            else if (v.isDouble())
                writeDouble (v);
            else if (const auto* array = v.getArray())
                writeArray (*array, indent);
            else if (v.isObject())
            {
                // An object that is not a DynamicObject writes nothing at all, not even null, so
                // its key or slot is followed straight by the separator.
                if (auto* object = v.getDynamicObject())
                    writeObject (*object, indent);
            }
            else
                out += v.toString().toRawUTF8();
        }

        std::string out;

    private:
        void newLine() { out.append ("\r\n", 2); }

        // The blanks are appended in whole runs of the 64-character literal; for example, a count
        // of 130 gives two runs of 64 and then one of 2.
        void spaces (int count)
        {
            // From a run of blanks: append (count, ' ') takes a general path for every line.
            static constexpr char blanks[] = "                                                                ";
            constexpr auto most = (int) sizeof (blanks) - 1;
            for (; count > most; count -= most)
                out.append (blanks, (size_t) most);
            out.append (blanks, (size_t) count);
        }

        void writeArray (const juce::Array<juce::var>& array, int indent)
        {
            out += '[';
            // An empty array comes out as "[]" on one line in either mode.
            if (! array.isEmpty())
            {
                if (! allOnOneLine)
                    newLine();
                for (int i = 0; i < array.size(); ++i)
                {
                    if (! allOnOneLine)
                        spaces (indent + INDENT);
                    write (array.getReference (i), indent + INDENT);
                    // Passing whether this is the last element lets the closing bracket start on a
                    // fresh line at the outer indent.
                    separator (i == array.size() - 1);
                }
                if (! allOnOneLine)
                    spaces (indent);
            }
            out += ']';
        }

        // Unlike an array, an empty object still gets a line break and the indent before its '}'
        // when not on one line.
        void writeObject (juce::DynamicObject& object, int indent)
        {
            const auto& properties = object.getProperties();
            out += '{';
            if (! allOnOneLine)
                newLine();
            for (int i = 0; i < properties.size(); ++i)
            {
                if (! allOnOneLine)
                    spaces (indent + INDENT);
                out += '"';
                writeString (properties.getName (i).getCharPointer());
                out += "\": ";
                write (*properties.getVarPointerAt (i), indent + INDENT);
                separator (i == properties.size() - 1);
            }
            if (! allOnOneLine)
                spaces (indent);
            out += '}';
        }

        // On one line, ", " goes between elements and nothing after the last. Otherwise ",\r\n"
        // goes between elements and a bare "\r\n" after the last.
        void separator (bool last)
        {
            if (! last)
            {
                if (allOnOneLine)
                    out += ", ";
                else
                {
                    out += ',';
                    newLine();
                }
            }
            else if (! allOnOneLine)
                newLine();
        }

        void writeDouble (const juce::var& v)
        {
            const auto d = (double) v;
            // NaN and infinities have no JSON form and are written as null.
            if (! juce::juce_isfinite (d))
            {
                out += "null";
                return;
            }
            // juce::var's own text, made once per value: the same numbers recur across presets.
            uint64_t bits;
            // The key is the raw bit pattern, so 0.0 and -0.0 are cached apart and keep their own
            // texts.
            std::memcpy (&bits, &d, sizeof (bits));
            auto [found, isNew] = doubleTexts.try_emplace (bits);
            if (isNew)
                found->second = v.toString().toStdString();
            out += found->second;
        }

        void escaped (uint32_t unit)
        {
            const char text[] = { '\\', 'u', HEX[(unit >> 12) & 15], HEX[(unit >> 8) & 15], HEX[(unit >> 4) & 15], HEX[unit & 15] };
            out.append (text, sizeof (text));
        }

        void writeString (juce::CharPointer_UTF8 text)
        {
            const auto* p = text.getAddress();
            for (;;)
            {
                // A run of characters written as they are.
                const auto* run = p;
                // The loop also stops at the terminating zero byte, which the switch then ends on.
                while ((uint8_t) *p >= 32 && (uint8_t) *p < 127 && *p != '"' && *p != '\\')
                    ++p;
                out.append (run, (size_t) (p - run));

                switch (*p)
                {
                    case 0:    return;
                    case '"':  out += "\\\""; break;
                    case '\\': out += "\\\\"; break;
                    case '\a': out += "\\a"; break;
                    case '\b': out += "\\b"; break;
                    case '\f': out += "\\f"; break;
                    case '\t': out += "\\t"; break;
                    case '\r': out += "\\r"; break;
                    case '\n': out += "\\n"; break;
                    default:
                    {
                        // A control character or one beyond ASCII: as UTF-16 units, as JUCE writes it.
                        juce::CharPointer_UTF8 at (p);
                        // getAndAdvance decodes the whole UTF-8 sequence. For U+1F600, c - 0x10000
                        // = 0xF600, which gives the units 0xd83d and 0xde00.
                        const auto c = (uint32_t) at.getAndAdvance();
                        if (c == 0)
                            return;
                        if (c >= 0x10000)
                        {
                            escaped (0xd800 + ((c - 0x10000) >> 10));
                            escaped (0xdc00 + ((c - 0x10000) & 0x3ff));
                        }
                        else
                            escaped (c);
                        // Resumes after the decoded sequence; continue skips the single-byte step
                        // below.
                        p = at.getAddress();
                        continue;
                    }
                }
                // Steps past the one ASCII byte that was just escaped.
                ++p;
            }
        }

        const bool allOnOneLine;
        // Maps a double's bits to its text, filled the first time each value is written.
        std::unordered_map<uint64_t, std::string> doubleTexts;
    };
} // namespace

juce::String PluginJsonWriter::toString (const juce::var& value, bool allOnOneLine, size_t expectedBytes)
{
    Writer writer (allOnOneLine);
    if (expectedBytes > 0)
        writer.out.reserve (expectedBytes + expectedBytes / 16 + 4096);
    writer.write (value, 0);
    return juce::String::fromUTF8 (writer.out.data(), (int) writer.out.size());
}
