/*
 * Exercises PluginUntrustedInput, the checked readers for XML, JSON, saved-state blobs and files,
 * from both sides. Text that JUCE's own writers produce must read back equivalent. Malformed or
 * oversized input must return a non-empty error whose wording names the reason. Every parse in the
 * XML and JSON tests goes through parseXmlText or parseJsonText, which also check that a failure
 * leaves no partial result. Limits are built inline to test both sides of a bound, and a seeded
 * random editor mutates real documents over many rounds.
 */
#include "io/PluginUntrustedInput.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using Input = PluginUntrustedInput;

// Returns the parser's error, empty on success, and checks that the output element is set exactly
// when the error is empty. On a mismatch it prints the first 80 characters of the input. Uses the
// STATE limits unless others are given.
juce::String parseXmlText (const std::string& text, const Input::Limits& limits = Input::STATE)
{
    std::unique_ptr<juce::XmlElement> xml;
    const auto error = Input::parseXml (text.data(), text.size(), limits, xml);
    EXPECT_EQ (xml == nullptr, error.isNotEmpty()) << text.substr (0, 80);
    return error;
}

juce::String parseJsonText (const std::string& text, const Input::Limits& limits = Input::JSON_VALUE)
{
    juce::var value;
    const auto error = Input::parseJson (juce::String::fromUTF8 (text.data(), (int) text.size()), limits, value);
    // A failed parse must leave the value void, so no half-built JSON ever reaches a caller.
    if (error.isNotEmpty())
    {
        EXPECT_TRUE (value.isVoid());
    }
    return error;
}

// A count of zero or less gives an empty string; the tests use it to build nesting as deep as
// 30000 levels.
std::string repeated (const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

/** A tree with everything JUCE's writer escapes, binary data and nesting. */
juce::ValueTree awkwardTree()
{
    juce::ValueTree root ("KorvoTessaly");
    // The text mixes markup characters, quotes, whitespace controls, multi-byte UTF-8 and low
    // control bytes, each of which the XML writer has to escape or encode.
    root.setProperty ("text", juce::String::fromUTF8 ("a<b>&\"c'\n\t\r d \xc3\xa9 \xf0\x9f\x8e\xb5 \x01\x07"), nullptr);
    root.setProperty ("number", 1.0e-300, nullptr);
    const float spectrum[] = { 1.0f, -2.5f, 3.0e30f };
    juce::ValueTree child ("Snapshots");
    // Binary values go in as MemoryBlocks, which JUCE writes as base64 attributes; the empty block
    // covers a zero-length value.
    child.setProperty ("channel_0_spectrum", juce::var (juce::MemoryBlock (spectrum, sizeof (spectrum))), nullptr);
    child.setProperty ("empty", juce::var (juce::MemoryBlock()), nullptr);
    child.appendChild (juce::ValueTree ("Source"), nullptr);
    root.appendChild (child, nullptr);
    return root;
}

/** What a fuzzer does to a text, from a fixed seed: one to maxEdits edits, each a byte set at
    random, a cut of up to maxCut bytes, a repeat of up to maxRepeat bytes, or one of marks
    inserted. A text cut to nothing becomes refill. */
struct RandomEdits
{
    int maxEdits;
    size_t maxCut, maxRepeat;
    std::string_view marks;
    const char* refill = "";

    std::string operator() (std::string text, std::mt19937& random) const
    {
        // The edit count is 1 + random() % maxEdits, so a maxEdits of 4 gives one to four edits.
        for (int edits = 1 + (int) (random() % (unsigned) maxEdits); --edits >= 0;)
        {
            // The position is random() % text.size(), which needs a non-empty text; the refill
            // below keeps it so whenever refill is non-empty, as the "<" given in the test is.
            const auto at = random() % text.size();
            switch (random() % 4)
            {
                case 0: text[at] = (char) (random() % 256); break;
                // The cut length is random() % maxCut, so at most maxCut - 1 bytes, and erase
                // stops at the end of the text.
                case 1: text.erase (at, random() % maxCut); break;
                // Copies up to maxRepeat - 1 bytes from the position and inserts them just before
                // themselves, so that stretch appears twice.
                case 2: text.insert (at, text.substr (at, random() % maxRepeat)); break;
                default: text.insert (at, 1, marks[random() % marks.size()]); break;
            }
            if (text.empty())
                text = refill;
        }
        return text;
    }
};
} // namespace

TEST (PluginUntrustedInput, WhatJuceWritesReadsBackUnchanged)
{
    const auto tree = awkwardTree();
    const auto xml = tree.createXml();

    // Both the indented default format and a single-line one must read back, so line breaks
    // between elements cannot change the result.
    for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine() })
    {
        const auto text = xml->toString (format);
        juce::ValueTree read;
        ASSERT_EQ (Input::parseValueTree (text.toRawUTF8(), text.getNumBytesAsUTF8(), Input::STATE, read), juce::String());
        EXPECT_TRUE (read.isEquivalentTo (tree));
    }

    juce::MemoryBlock blob;
    // copyXmlToBinary produces the framed blob that parseStateBlob reads, so this covers the whole
    // saved-state path.
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);

    juce::ValueTree read;
    ASSERT_EQ (Input::parseStateBlob (blob.getData(), blob.getSize(), read), juce::String());
    EXPECT_TRUE (read.isEquivalentTo (tree));

    // A byte-order mark, a declaration, comments and CDATA are fine.
    EXPECT_EQ (parseXmlText ("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c --><a x='1'><![CDATA[<&>]]><!-- d -->t</a>\n<!-- e -->"), juce::String());
}

TEST (PluginUntrustedInput, HostileXmlIsRefusedWithAReason)
{
    // Each reason is a fragment to find in the error, not the full message. The first two cases
    // show a processing instruction is refused whatever the root is named. The base64 cases show
    // that the number before the dot is compared with the limit and with the decoded length.
    const struct { std::string text; const char* reason; } cases[] = {
        { "<KorvoTessaly><?x?>b</KorvoTessaly>", "processing instruction" },
        { "<PROPERTIES><?x?>b</PROPERTIES>", "processing instruction" },
        { "<?x?><a/>", "processing instruction" },
        { "<!DOCTYPE a [<!ENTITY e \"&e;&e;&e;&e;\">]><a>&e;</a>", "document type" },
        { "<a>&e;</a>", "unknown entity" },
        { "<a><!ELEMENT a ANY></a>", "markup declaration" },
        { "<a base64:x=\"-1.A\"/>", "malformed binary" },
        { "<a base64:a=\"200000000.A\"/>", "binary value larger" },
        { "<a base64:a=\"3.AAAAA\"/>", "does not match" },
        { "<a base64:a=\"1.A&amp;\"/>", "malformed binary" },
        { "<a base64:=\"0.\"/>", "malformed binary" },
        { "<?xml version=\"1.0\" encoding=\"\xFF\xFF\"?><a/>", "not UTF-8" },
        { "<a>\xE2\x82", "not UTF-8" },
        { "<a>\xED\xA0\x80</a>", "not UTF-8" },
        { "<a>\xC0\xAF</a>", "not UTF-8" },
        { std::string ("<a>\0</a>", 8), "not UTF-8" },
        { "<S>&<T>&#x;", "entity" },
        { "<a>&#x;</a>", "character reference" },
        { "<a>&#0;</a>", "character reference" },
        { "<a>&#x110000;</a>", "character reference" },
        { "<a>&#1234567890123;</a>", "character reference" },
        { "<a>&#12a;</a>", "character reference" },
        { "<a x=\"1\" x=\"2\"/>", "given twice" },
        { "<a x=\"1\"y=\"2\"/>", "malformed attribute" },
        { "<a x=1/>", "without quotes" },
        { "<a x=\"<\"/>", "'<' inside" },
        { "<a \xC3\xA9=\"1\"/>", "malformed attribute" },
        { "<a><b></a></b>", "does not match" },
        { "<a>", "never closed" },
        { "<a/><b/>", "after the root" },
        { "text<a/>", "before the root" },
        { "", "no root element" },
        { "<!-- never closed", "unterminated comment" },
        { "<a><![CDATA[x</a>", "unterminated CDATA" },
        { "< a/>", "malformed start tag" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_TRUE (parseXmlText (c.text).contains (c.reason)) << parseXmlText (c.text);
    }
}

TEST (PluginUntrustedInput, XmlBoundsHoldAtTheirEdges)
{
    const auto nested = [] (int depth) { return repeated ("<e>", depth) + repeated ("</e>", depth); };
    EXPECT_EQ (parseXmlText (nested (32)), juce::String());
    EXPECT_TRUE (parseXmlText (nested (33)).contains ("deeper than 32"));
    // A self-closing element counts toward depth. Here 31 open tags plus <e/> make depth 32 and
    // pass; 32 plus <e/> make 33 and are refused.
    EXPECT_TRUE (parseXmlText (repeated ("<e>", 31) + "<e/>" + repeated ("</e>", 31)).isEmpty());
    EXPECT_TRUE (parseXmlText (repeated ("<e>", 32) + "<e/>" + repeated ("</e>", 32)).contains ("deeper"));
    // Even 30000 levels must end with the depth message.
    EXPECT_TRUE (parseXmlText (nested (30000)).contains ("deeper"));

    // These cases read the three fields as total bytes, depth and binary bytes: a value declaring
    // 4 bytes passes, 5 is refused.
    const Input::Limits small { 64, 32, 4 };
    EXPECT_EQ (parseXmlText ("<a base64:v=\"4.AAAAAA\"/>", small), juce::String());
    EXPECT_TRUE (parseXmlText ("<a base64:v=\"5.AAAAAAA\"/>", small).contains ("binary value larger"));
    // "<a>", 57 x's and "</a>" are 3 + 57 + 4 = 64 bytes, exactly the limit; one more x makes 65
    // and is refused.
    EXPECT_EQ (parseXmlText ("<a>" + std::string (57, 'x') + "</a>", small), juce::String());
    EXPECT_TRUE (parseXmlText ("<a>" + std::string (58, 'x') + "</a>", small).contains ("larger than 64 bytes"));
}

TEST (PluginUntrustedInput, CountsBeyondTheLimitsAreRefused)
{
    // JUCE's readers spend hundreds of bytes per element and value, and search every attribute
    // or member among its siblings: a megabyte of 100,000 attributes took 50 s to restore.
    const Input::Limits small { 1 << 20, 32, 64, 5, 3, 6 };   // 5 elements or values, 3 names each, 6 in all

    // Whitespace-only text is not counted, but other text, an entity or a CDATA section each count
    // as a node. So a, t, b, t, b and &amp; make six. Attributes are limited to 3 per element and
    // 6 in all: two elements with three each pass, and a seventh on c fails.
    const struct { std::string text; const char* reason; } xmlCases[] = {
        { "<a><b/><b/><b/><b/></a>", "" },
        { "<a><b/><b/><b/><b/><b/></a>", "more than 5 elements" },
        { "<a> <b/>\n <b/>\t </a>", "" },
        { "<a>t<b/>t<b/>&amp;</a>", "more than 5 elements" },
        { "<a><![CDATA[x]]><![CDATA[y]]><b/><b/><b/></a>", "more than 5 elements" },
        { "<a x='' y='' z=''/>", "" },
        { "<a x='' y='' z='' w=''/>", "an element with more than 3 attributes" },
        { "<a x='' y='' z=''><b x='' y='' z=''/></a>", "" },
        { "<a x='' y='' z=''><b x='' y='' z=''/><c x=''/></a>", "more than 6 attributes" },
    };

    for (const auto& c : xmlCases)
    {
        SCOPED_TRACE (c.text);
        const auto error = parseXmlText (c.text, small);
        EXPECT_TRUE (*c.reason == 0 ? error.isEmpty() : error.contains (c.reason)) << error;
    }

    // Every array, object and scalar counts as a value. [1, 2, 3, 4] is five and passes; [1, 2, 3,
    // [4]] is six. The last case is seven: the outer array, two objects, two numbers and two empty
    // objects.
    const struct { std::string text; const char* reason; } jsonCases[] = {
        { "[1, 2, 3, 4]", "" },
        { "[1, 2, 3, [4]]", "more than 5 values" },
        { "{\"a\": 1, \"b\": 2, \"c\": 3}", "" },
        { "{\"a\": 1, \"b\": 2, \"c\": 3, \"d\": 4}", "an object with more than 3 members" },
        { "[{\"a\": 1, \"b\": 2}, {\"c\": {}, \"d\": {}}]", "more than 5 values" },
    };

    for (const auto& c : jsonCases)
    {
        SCOPED_TRACE (c.text);
        const auto error = parseJsonText (c.text, small);
        EXPECT_TRUE (*c.reason == 0 ? error.isEmpty() : error.contains (c.reason)) << error;
    }

    // With up to 100 values allowed, only the member total trips: two plus three is five, above
    // four, though each object keeps within 3.
    const Input::Limits fewMembers { 1 << 20, 32, 64, 100, 3, 4 };
    EXPECT_TRUE (parseJsonText ("[{\"a\": 1, \"b\": 2}, {\"c\": 3, \"d\": 4, \"e\": 5}]", fewMembers).contains ("more than 4 members"));
}

TEST (PluginUntrustedInput, StateBlobFramingIsChecked)
{
    const std::string xml = "<S a=\"1\"/>";
    // Lays out a four-byte magic number, then a four-byte declared text length, both in host byte
    // order, then the first textBytes of xml.
    const auto blobOf = [&] (uint32_t magic, uint32_t length, size_t textBytes)
    {
        juce::MemoryBlock blob;
        blob.append (&magic, 4);
        blob.append (&length, 4);
        blob.append (xml.data(), textBytes);
        return blob;
    };

    // A declared length past the data, 0xFFFFFFFF included, is "truncated"; zero is "no text". A
    // length of 4 gives the text "<S a", whose attribute name has no value. Four bytes alone lack
    // a full header.
    const struct { juce::MemoryBlock blob; const char* reason; } cases[] = {
        { blobOf (0x21324356, (uint32_t) xml.size(), xml.size()), "" },
        { blobOf (0x21324357, (uint32_t) xml.size(), xml.size()), "not a saved state" },
        { blobOf (0x21324356, (uint32_t) xml.size() + 1, xml.size()), "truncated" },
        { blobOf (0x21324356, 0xFFFFFFFFu, xml.size()), "truncated" },
        { blobOf (0x21324356, 0, xml.size()), "no text" },
        { blobOf (0x21324356, 4, 4), "without a value" },
        { juce::MemoryBlock ("VC2!", 4), "too short" },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree tree;
        const auto error = Input::parseStateBlob (c.blob.getData(), c.blob.getSize(), tree);
        EXPECT_TRUE (juce::String (c.reason).isEmpty() ? error.isEmpty() : error.contains (c.reason)) << error;
        // Every failure must leave the tree invalid and every success valid.
        EXPECT_EQ (tree.isValid(), error.isEmpty());
    }

    juce::ValueTree tree;
    EXPECT_FALSE (Input::parseStateBlob (nullptr, 0, tree).isEmpty());
}

TEST (PluginUntrustedInput, FilesAreReadWithinTheirLimit)
{
    const juce::TemporaryFile temporary (".xml");
    const auto& file = temporary.getFile();
    const Input::Limits small { 16, 32, 4 };

    // With a 16-byte limit, both the parsing and the checking reader must refuse this 17-byte file
    // by its size.
    ASSERT_TRUE (file.replaceWithText ("<a>0123456789</a>"));   // 17 bytes
    std::unique_ptr<juce::XmlElement> xml;
    EXPECT_TRUE (Input::parseXmlFile (file, small, xml).contains ("larger than 16 bytes"));
    EXPECT_TRUE (Input::checkXmlFile (file, small).contains ("larger than 16 bytes"));
    // The same file passes under SNAPSHOT_FILE, so that limit is above 17 bytes.
    EXPECT_EQ (Input::parseXmlFile (file, Input::SNAPSHOT_FILE, xml), juce::String());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getAllSubText(), "0123456789");

    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><?x?>b</PROPERTIES>"));
    // checkXmlFile applies the same content rules as parsing, here under SETTINGS_FILE.
    EXPECT_TRUE (Input::checkXmlFile (file, Input::SETTINGS_FILE).contains ("processing instruction"));
    EXPECT_TRUE (Input::parseXmlFile (file.getSiblingFile ("missing.xml"), small, xml).contains ("cannot be opened"));
}

// A file of megabytes is read by several threads at once: every byte lands where it belongs,
// and the limit holds as for a small file.
TEST (PluginUntrustedInput, LargeFilesReadWholeWithinTheirLimit)
{
    const juce::TemporaryFile temporary (".settings");
    const auto& file = temporary.getFile();

    // That is 9,449,529 bytes, an odd size, so no split into equal power-of-two chunks covers it
    // exactly.
    constexpr size_t size = 9 * 1024 * 1024 + 12345;
    juce::MemoryBlock written (size);
    auto* bytes = static_cast<uint8_t*> (written.getData());
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (uint8_t) ((i * 2654435761u) >> 13);
    ASSERT_TRUE (file.replaceWithData (written.getData(), written.getSize()));

    juce::MemoryBlock read;
    EXPECT_EQ (Input::readFile (file, Input::SETTINGS_FILE, read), juce::String());
    EXPECT_EQ (read.getSize(), size);
    EXPECT_TRUE (read == written);

    // A limit equal to the file size passes; one byte less is refused.
    const Input::Limits atTheSize { size, 32, 4 }, belowTheSize { size - 1, 32, 4 };
    EXPECT_EQ (Input::readFile (file, atTheSize, read), juce::String());
    EXPECT_TRUE (read == written);
    EXPECT_TRUE (Input::readFile (file, belowTheSize, read).contains ("larger than")) << Input::readFile (file, belowTheSize, read);
    // A refused read leaves the output empty, not holding what the previous read put there.
    EXPECT_EQ (read.getSize(), 0u);
}

TEST (PluginUntrustedInput, JsonThatJuceWritesReadsBack)
{
    auto* object = new juce::DynamicObject();
    // Holds every character JSON must escape, control bytes and multi-byte text.
    object->setProperty ("name", juce::String::fromUTF8 ("\"q\" \\ / \a\b\f\n\r\t \x01 \xc3\xa9 \xf0\x9f\x8e\xb5"));
    // The int64 extremes the reader accepts; the most negative int64 is absent because the hostile
    // test expects it refused.
    object->setProperty ("big", (juce::int64) 9223372036854775807LL);
    object->setProperty ("small", (juce::int64) -9223372036854775807LL);
    object->setProperty ("tiny", 1.0e-300);
    object->setProperty ("list", juce::Array<juce::var> { 1, 2.5, true, juce::var(), juce::Array<juce::var>() });
    const juce::var value (object);

    for (const auto oneLine : { false, true })
    {
        juce::var read;
        ASSERT_EQ (Input::parseJson (juce::JSON::toString (value, oneLine), Input::JSON_VALUE, read), juce::String());
        EXPECT_EQ (juce::JSON::toString (read, true), juce::JSON::toString (value, true));
    }
}

TEST (PluginUntrustedInput, HostileJsonIsRefusedWithAReason)
{
    // Depth fails at 33 whether built from arrays or objects. Integers must fit in int64, and a
    // fraction with too many integer digits is also "too large". In the byte-20 case, counting
    // from zero, the 0x01 byte follows [, \r, \n, \t, "text", ",", \r, \n, \t, a quote, "more" and
    // a space, landing at 20.
    const struct { std::string text; const char* reason; } cases[] = {
        { repeated ("[", 50000) + repeated ("]", 50000), "nest deeper than 32" },
        { repeated ("{\"a\":", 40) + "1" + repeated ("}", 40), "nest deeper than 32" },
        { "{\"channels\": [88888888888888888888]}", "too large" },
        { "[9223372036854775808]", "too large" },
        { "[-9223372036854775808]", "too large" },
        { "[88888888888888888888.5]", "too large" },
        { "[1e-2147483649]", "exponent" },
        { "[1e1234567]", "exponent" },
        { "[01]", "leading zero" },
        { "[1.]", "malformed number" },
        { "[-]", "malformed" },
        { "[- 1]", "malformed" },
        { "[1,]", "malformed value" },
        { "{\"a\":1,}", "quoted name" },
        { "{\"\": 1}", "empty name" },
        { "{\"a\" 1}", "':'" },
        { "[1 2]", "','" },
        { "{\"a\":1} x", "after the JSON" },
        { "[\"a\tb\"]", "control character" },
        { "[\"caf\xc3\xa9, a text long enough to be scanned by\tblocks\"]", "control character" },
        { "[\"caf\xc3\xa9, a text long enough to be scanned by blocks \\x\"]", "unknown escape" },
        { "[\"caf\xc3\xa9, a text long enough to be scanned by blocks", "unterminated string" },
        { "[\"\\u0000\"]", "\\u0000" },
        { "[\"\\u12G4\"]", "\\u escape" },
        { "[\"\\x\"]", "unknown escape" },
        { "[\"\xFF\"]", "not UTF-8" },
        { "[\r\n\t\"text\",\r\n\t\"more \x01 text\"\r\n]", "not UTF-8 text (byte 20)" },
        { "['a']", "malformed value" },
        { "[tru]", "malformed value" },
        { "[undefined]", "malformed value" },
        { "1", "not a JSON object or array" },
        { "", "not a JSON object or array" },
        { "[1", "unterminated" },
        { "[\"a", "unterminated string" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substr (0, 60));
        EXPECT_TRUE (parseJsonText (c.text).contains (c.reason)) << parseJsonText (c.text);
    }

    // Exactly 32 levels is the edge of the depth limit and passes.
    EXPECT_EQ (parseJsonText (repeated ("[", 32) + repeated ("]", 32)), juce::String());
    // Both in-range int64 extremes pass, and so does a tiny exponent like 1e-999999, unlike
    // 1e1234567 and 1e-2147483649 above.
    EXPECT_EQ (parseJsonText ("[9223372036854775807, -9223372036854775807, 1e-999999, 0.000001]"), juce::String());
}

TEST (PluginUntrustedInput, MutatedDocumentsEitherParseOrFailCleanly)
{
    // A fixed-seed stand-in for the fuzz targets: byte flips, cuts and repeats of a real
    // document never crash or hang; what passes the check parses.
    const auto text = awkwardTree().createXml()->toString();
    const std::string original (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const std::string json = juce::JSON::toString (juce::JSON::parse ("{\"a\": [1, 2.5e3, \"x\\u00e9\", {\"b\": null}]}")).toStdString();
    // A fixed seed of 18 makes every run apply the same edits, so a failure repeats.
    std::mt19937 random (18);
    // Allows one to four edits, cuts under 16 bytes and repeats under 32. Marks are drawn from XML
    // and JSON syntax characters, and an emptied text is refilled with "<".
    const RandomEdits edit { 4, 16, 32, "<>&;#\"'/?![]{}:,.e\\", "<" };

    for (int round = 0; round < 2000; ++round)
    {
        for (const auto* source : { &original, &json })
        {
            // Each round edits a fresh copy of its source, so edits never pile up across rounds.
            const auto mutated = edit (*source, random);

            if (source == &original)
                parseXmlText (mutated);
            else
                parseJsonText (mutated);
        }
    }
}
