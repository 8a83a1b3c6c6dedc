#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>
#include <vector>

/** The one road by which bytes from outside the program become XML elements, value trees or
    JSON values: host state blobs, state files, snapshot files, the global settings file, and
    the preset and theme exchange files, capture presets and update feed that read later.

    JUCE's XML and JSON readers trust their input: they follow processing instructions into
    endless loops, expand entities without bound, recurse once per nesting level, read past the
    end of broken UTF-8, overflow integers on long numbers and allocate base-64 values at the
    size they declare. So every text is checked first, in one pass over its bytes, and JUCE
    parses only text that passed. The check accepts the XML that JUCE itself writes and
    reasonable hand edits of it: strict UTF-8 (tab, line feed and carriage return the only
    control characters), an optional XML declaration, comments, CDATA, the five predefined
    entities and character references, ASCII names, each attribute once, "base64:" values
    whose size matches their text. It refuses document types, entity declarations, processing
    instructions, nesting deeper than the limit, and text larger than the limit. JSON must be
    strict JSON (plus the "\a" escape JUCE writes) with numbers JUCE reads without overflow.

    The limits follow from what the product writes, with margin, so that no text inside them
    costs more than about a second or 100 MB to read (JUCE's readers and value trees spend a
    few hundred bytes per element or value and search every name among its siblings: their
    cost grows with the square of the attributes of one element or members of one object).

    Every function returns an empty string on success, else a short reason ("elements nest
    deeper than 32 levels") that callers put into their own message; on failure the result is
    left empty. Nothing throws; any thread. */
struct PluginUntrustedInput
{
    /** Bounds of one kind of input, above anything the product writes. In JSON the elements are
        the values and the attributes the members of objects. */
    struct Limits
    {
        size_t maxBytes;                       // the whole text
        int maxDepth;                          // nesting of elements, or of JSON arrays and objects
        size_t maxBinaryBytes;                 // the declared size of one base-64 value
        int maxElements = 4096;                // elements (and runs of text) of the whole text
        int maxAttributesPerElement = 4096;    // attributes of one element
        int maxAttributes = 16384;             // attributes of the whole text
    };

    static const Limits STATE;           // host state blobs and state files
    static const Limits SNAPSHOT_FILE;   // snapshot files
    static const Limits SETTINGS_FILE;   // the global settings file and the standalone program's
    static const Limits EXCHANGE_FILE;   // preset and theme exchange files, capture presets
    static const Limits FEED;            // the update feed
    static const Limits JSON_VALUE;      // JSON text stored inside a state or the settings

    /** Reads a whole file, refusing one larger than limits.maxBytes. A regular file of several
        megabytes is read by a few threads at once (those of the worker group). */
    static juce::String readFile (const juce::File& file, const Limits& limits, juce::MemoryBlock& result);

    /** Checks UTF-8 XML text (a byte-order mark is allowed) and parses it. */
    static juce::String parseXml (const void* data, size_t size, const Limits& limits, std::unique_ptr<juce::XmlElement>& result);
    static juce::String parseXmlFile (const juce::File& file, const Limits& limits, std::unique_ptr<juce::XmlElement>& result);
    /** Checks a file that JUCE then reads itself (the standalone window's settings, through
        juce::PropertiesFile). */
    static juce::String checkXmlFile (const juce::File& file, const Limits& limits);

    /** Checks UTF-8 XML text in the form of JUCE's properties files (a "PROPERTIES" element of
        "VALUE" elements, each with a "name" and either a "val" attribute or a value held as
        XML inside it) and reads its values in file order, in one pass and without JUCE's
        reader: a value held as XML becomes the single-line text JUCE makes of it. A name given
        two different values is refused (JUCE's reader keeps the later one and drops the other
        unseen); the same value twice counts once. Values without a name are skipped. */
    static juce::String parseProperties (const void* data, size_t size, const Limits& limits, juce::StringPairArray& result);

    /** A value of a properties file whose check and decoding parseProperties left for later:
        the extent of its "val" attribute's text in the file (after its opening quote). */
    struct DeferredValue
    {
        juce::String key;
        size_t offset = 0, length = 0;
        /** Its place among the file's values, in file order (the values before it, read or
            deferred). */
        int position = 0;
    };

    /** Which values parseProperties may leave encoded: "val" texts of at least minBytes bytes
        under these keys. The values it left are noted in values, in file order, and are not in
        the result; readDeferredValue then checks and decodes each. A file where such a value is
        held in any other way (a key given twice, a value held as XML as well) is read whole. */
    struct Deferral
    {
        juce::StringArray keys;
        size_t minBytes = 0;
        std::vector<DeferredValue> values;
    };

    /** parseProperties, the file's structure and its other values checked and read, the large
        values of the deferral's keys left encoded: the file reads when parseProperties succeeds
        and every deferred value reads. */
    static juce::String parseProperties (const void* data, size_t size, const Limits& limits, juce::StringPairArray& result,
                                         Deferral& deferral);

    /** Checks and decodes a value parseProperties deferred, from the same bytes; the reason is
        what parseProperties would have given for the whole file. */
    static juce::String readDeferredValue (const void* data, size_t size, const DeferredValue& value, juce::String& result);

    /** parseXml, then JUCE's value-tree conversion. */
    static juce::String parseValueTree (const void* data, size_t size, const Limits& limits, juce::ValueTree& result);

    /** A processor state in JUCE's binary XML form ("VC2!", the text length, the text), read
        within the STATE limits. A length beyond the blob (a truncated blob) is refused. */
    static juce::String parseStateBlob (const void* data, size_t size, juce::ValueTree& result);

    /** Checks text in JUCE's base-64 form of a memory block (its byte count, '.', the data),
        whose size JUCE's decoder would otherwise allocate as declared. */
    static juce::String checkBase64 (const juce::String& text, const Limits& limits);

    /** About the size of the XML text JUCE writes for the tree, on the high side (binary values
        by their base-64 size, other values by their text): whether a file or state about to be
        written will read back within a limit. */
    static size_t xmlSizeOf (const juce::ValueTree& tree);

    /** Checks JSON text and parses it (PluginJsonReader: the values JUCE's reader makes); the
        top level must be an object or an array. */
    static juce::String parseJson (const juce::String& text, const Limits& limits, juce::var& result);
    /** Checks JSON text as parseJson does without making its values: whether it would parse
        (JUCE's reader takes every text that passes), at a fraction of the cost. */
    static juce::String checkJson (const juce::String& text, const Limits& limits);
    /** Checks bytes of UTF-8 JSON (a byte-order mark is allowed) and parses them as parseJson does. */
    static juce::String parseJson (const void* data, size_t size, const Limits& limits, juce::var& result);
};
