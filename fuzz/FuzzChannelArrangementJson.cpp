// Channel-arrangement JSON, as a restored state's "channelArrangementOverride" brings it; our
// JSON reader beside JUCE's: both must take or refuse the same texts and make the same values.
#include "KorvoFuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "engine/LoudnessChannelArrangements.h"
#include "io/PluginJsonReader.h"
#include "io/PluginUntrustedInput.h"

namespace
{
    /** Strict UTF-8 (no overlong forms, nothing past U+10FFFF), as the checked road lets through. */
    bool isStrictUtf8 (const uint8_t* data, size_t size)
    {
        for (size_t i = 0; i < size;)
        {
            const auto c = data[i];
            const size_t extra = c < 0x80 ? 0 : c >= 0xc2 && c <= 0xdf ? 1 : c >= 0xe0 && c <= 0xef ? 2 : c >= 0xf0 && c <= 0xf4 ? 3 : 9;
            if (extra == 9 || i + extra >= size)
                return false;
            uint32_t code = extra == 0 ? c : c & (0x3f >> extra);
            for (size_t k = 1; k <= extra; ++k)
            {
                if ((data[i + k] & 0xc0) != 0x80)
                    return false;
                code = (code << 6) | (data[i + k] & 0x3f);
            }
            if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10ffff)))
                return false;
            i += extra + 1;
        }
        return true;
    }

    /** Whether a and b are the same value: kinds, doubles bit for bit, strings byte for byte,
        members in order. */
    bool sameValue (const juce::var& a, const juce::var& b)
    {
        if (a.isVoid() != b.isVoid() || a.isBool() != b.isBool() || a.isInt() != b.isInt() || a.isInt64() != b.isInt64()
            || a.isDouble() != b.isDouble() || a.isString() != b.isString() || a.isArray() != b.isArray() || a.isObject() != b.isObject())
            return false;
        if (a.isDouble())
        {
            const double x = a, y = b;
            return std::memcmp (&x, &y, sizeof (x)) == 0;
        }
        if (a.isString())
            return std::strcmp (a.toString().toRawUTF8(), b.toString().toRawUTF8()) == 0;
        if (const auto* array = a.getArray())
        {
            if (array->size() != b.getArray()->size())
                return false;
            for (int i = 0; i < array->size(); ++i)
                if (! sameValue (array->getReference (i), b.getArray()->getReference (i)))
                    return false;
            return true;
        }
        if (a.isObject())
        {
            const auto& x = a.getDynamicObject()->getProperties();
            const auto& y = b.getDynamicObject()->getProperties();
            if (x.size() != y.size())
                return false;
            for (int i = 0; i < x.size(); ++i)
                if (x.getName (i) != y.getName (i) || ! sameValue (*x.getVarPointerAt (i), *y.getVarPointerAt (i)))
                    return false;
            return true;
        }
        return a.equalsWithSameType (b);
    }

    void compareWithJuce (const juce::String& text)
    {
        juce::var ours;
        const auto error = PluginJsonReader::parse (text, ours, 32);

        // Texts JUCE itself reads wrongly (past the end of the text, a wrapped integer, its
        // stack, a comparison of a repeated name's values that overflows) are refused by ours
        // and not given to JUCE.
        if (error.contains ("'-' without a number") || error.contains ("integer too large") || error.contains ("too long an exponent")
            || error.contains ("nest deeper") || error.contains ("repeated name"))
            return;

        // JUCE adds up every run of digits in a 64-bit integer first, also those of a fraction's
        // whole part and of a number it then refuses: 19 digits overflow it.
        int digits = 0;
        for (auto c = text.getCharPointer(); ! c.isEmpty(); ++c)
            if ((digits = juce::CharacterFunctions::isDigit (*c) ? digits + 1 : 0) >= 19)
                return;

        juce::var juces;
        const auto result = juce::JSON::parse (text, juces);
        if (result.failed() != error.isNotEmpty() || (result.wasOk() && ! sameValue (juces, ours)))
        {
            std::fprintf (stderr, "JSON readers differ: JUCE %s, ours %s\n", result.failed() ? result.getErrorMessage().toRawUTF8() : "read",
                          error.isEmpty() ? "read" : error.toRawUTF8());
            std::abort();
        }
    }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KorvoFuzz::start();

    if (juce::File folder; KorvoFuzz::seedFolderRequested (folder))
    {
        const auto text = juce::JSON::toString (arrangementToVar ({ { 1, true, false, true }, { 2, false, true, false } }));
        KorvoFuzz::writeSeed (folder, "override.json", text.toRawUTF8(), text.getNumBytesAsUTF8());

        // For the comparison of the JSON readers: numbers at their borders, escapes, repeated
        // keys, JUCE's leniencies.
        const char* const texts[] = {
            "{\"presets\": [{\"name\": \"A \\\"b\\\" \\u00e9\\ud83c\\udfb5\", \"user\": true, \"parametersFloat\": {\"gain\": 0.37, \"q\": -1.5e-3}}]}",
            "[0, -0, -0.0, 2147483647, 2147483648, -2147483648, 9223372036854775807, 1e22, 1e23, 4.9e-324, 1e309, 0.30000000000000004]",
            "{\"a\": 1, \"b\": {\"a\": 2}, \"a\": 1.0, \"a\": 1e-20, \"a\": 2e-20,}",
            "['single', \"\\x\\a\\/\", - 5, 007, 1., 1.e3, [1,], {}] trailing",
            "{\r\n    \"presets\": [\r\n        {\"a\": [{\"b\": 1},\r\n        {\"c\": \"},\\r\\n{\"}]},\r\n        {\"d\": 2},\r\n"
            "        {\"e\": [3]}\r\n    ],\r\n    \"after\": {}\r\n}",
        };
        for (int i = 0; i < (int) std::size (texts); ++i)
            KorvoFuzz::writeSeed (folder, "reader-" + juce::String (i) + ".json", texts[i], std::strlen (texts[i]));
        std::exit (0);
    }
    return 0;
}

KORVO_FUZZ_TARGET
{
    if (isStrictUtf8 (data, size) && std::memchr (data, 0, size) == nullptr)
        compareWithJuce (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size));

    // Attribute text reaches here only as checked UTF-8.
    if (! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size))
        return 0;

    juce::var parsed;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    const auto error = PluginUntrustedInput::parseJson (text, PluginUntrustedInput::JSON_VALUE, parsed);

    if (error.isEmpty())
    {
        LoudnessChannelArrangements arrangements;
        arrangements.setCurrentLayout (juce::AudioChannelSet::create5point1());
        arrangements.setOverrideFromVar (parsed);
        arrangements.setDefaults (parsed);
        (void) arrangements.getDefaultArrangement (6);
        (void) juce::JSON::toString (arrangementToVar (arrangements.getResolved()));
    }
    return 0;
}
