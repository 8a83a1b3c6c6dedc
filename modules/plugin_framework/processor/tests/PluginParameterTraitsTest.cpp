/*
 * Tests dumpParameterTraits and toTraitsJsonNumber against the test product's registered
 * parameters. The fixture makes a fresh temporary folder the working folder, so default and
 * relative paths land inside it, then restores the previous working folder and deletes the
 * temporary one. The tests check the order of root and record keys, sample values from the
 * product's tables, non-finite store values, default and nested paths, failure messages, and
 * writing to a FIFO and to a full device.
 */
#include "processor/PluginParameterTraits.h"
#include "processor/PluginAudioProcessor.h"

#include "KorvoSpecialFiles.h"
#include "KorvoTestProduct.h"

#include <gtest/gtest.h>

#include <limits>
#include <regex>

namespace
{
/** A temporary folder that is also the working folder for the fixture's lifetime. */
struct PluginParameterTraitsTest : testing::Test
{
    PluginParameterTraitsTest()
    {
        // createTempFile only names an unused file, so the constructor creates that name as a
        // folder before switching into it.
        folder.createDirectory();
        folder.setAsCurrentWorkingDirectory();
    }

    ~PluginParameterTraitsTest() override
    {
        // The previous working folder is restored before this one is deleted, so the process is
        // never left in a removed folder.
        previous.setAsCurrentWorkingDirectory();
        folder.deleteRecursively();
    }

    /** Dumps with the processor's own store and parses what was written. */
    juce::var dumpAndRead (const juce::String& path, const juce::File& expectedFile)
    {
        juce::String message;
        EXPECT_TRUE (dumpParameterTraits (processor.getParams(), processor, path, &message));
        // The success message names the full resolved path, which also checks where a relative or
        // empty path ended up.
        EXPECT_EQ (message, "Wrote parameter traits to file: " + expectedFile.getFullPathName());
        return juce::JSON::parse (expectedFile);
    }

    static juce::StringArray keysOf (const juce::var& object)
    {
        juce::StringArray keys;
        // The parsed object keeps the file's key order, which lets the tests compare key lists as
        // ordered arrays.
        for (const auto& property : object.getDynamicObject()->getProperties())
            keys.add (property.name.toString());
        return keys;
    }

    juce::File previous { juce::File::getCurrentWorkingDirectory() };
    juce::File folder { juce::File::createTempFile ("traits") };
    PluginAudioProcessor processor;
};
} // namespace

TEST (PluginParameterTraits, NumbersThatJsonCannotHoldBecomeTexts)
{
    const struct { double value; juce::var expected; } cases[] = {
        { 2048.0, 2048.0 }, { -0.5, -0.5 }, { 0.0, 0.0 },
        { std::numeric_limits<double>::quiet_NaN(), "nan" },
        { std::numeric_limits<double>::infinity(), "inf" },
        { -std::numeric_limits<double>::infinity(), "-inf" },
    };
    for (const auto& c : cases)
    {
        const auto number = toTraitsJsonNumber (c.value);
        // Whether each result is a string is checked separately, because var equality may convert
        // between numbers and texts.
        EXPECT_TRUE (number.isString() == c.expected.isString()) << c.value;
        EXPECT_EQ (number, c.expected) << c.value;
    }
}

TEST_F (PluginParameterTraitsTest, PluginFileDescribesEveryParameterInItsKeyOrder)
{
    const auto file = folder.getChildFile ("traits.json");
    const auto root = dumpAndRead ("traits.json", file);
    ASSERT_TRUE (root.isObject());

    EXPECT_EQ (keysOf (root), juce::StringArray ({ "version", "pluginName", "pluginShortName", "generatedAtUtc",
                                                   "floatEnumCount", "floatSupportedCount", "floatParams",
                                                   "intEnumCount", "intSupportedCount", "intParams",
                                                   "boolEnumCount", "boolSupportedCount", "boolParams" }));
    EXPECT_EQ (root["version"], juce::var (1));
    EXPECT_EQ (root["pluginName"], juce::var (KorvoTestProduct::name));
    EXPECT_EQ (root["pluginShortName"], juce::var (KorvoTestProduct::stateId));
    EXPECT_TRUE (std::regex_match (root["generatedAtUtc"].toString().toStdString(),
                                   std::regex (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))")))
        << root["generatedAtUtc"].toString();

    // The plug-ins' registration: 37 floats, 15 ints and all 27 bools.
    EXPECT_EQ (root["floatEnumCount"], juce::var (207));
    EXPECT_EQ (root["floatSupportedCount"], juce::var (37));
    EXPECT_EQ (root["intEnumCount"], juce::var (74));
    EXPECT_EQ (root["intSupportedCount"], juce::var (15));
    EXPECT_EQ (root["boolEnumCount"], juce::var (87));
    EXPECT_EQ (root["boolSupportedCount"], juce::var (27));
    // Each array has one record per table index, whether or not that index is registered.
    ASSERT_EQ (root["floatParams"].size(), 207);
    ASSERT_EQ (root["intParams"].size(), 74);
    ASSERT_EQ (root["boolParams"].size(), 87);

    // Index 0 is a registered float, so its record shows every float key in order.
    const auto blockSize = root["floatParams"][0];
    EXPECT_EQ (keysOf (blockSize), juce::StringArray ({ "index", "supported", "latency", "latencyDeferred", "cachedValue",
                                                        "id", "name", "label", "description", "defaultValue", "currentValue",
                                                        "parameterMin", "parameterMax", "parameterInterval", "parameterSkew",
                                                        "parameterSymmetricSkew", "parameterAutomatable", "parameterMeta",
                                                        "parameterCategory", "parameterCategoryName", "parameterMeterCategory" }));
    const struct { const char* key; juce::var expected; } blockSizeValues[] = {
        { "index", 0 }, { "supported", true }, { "latency", true }, { "latencyDeferred", true }, { "cachedValue", 2048.0 },
        { "id", "blockSize" }, { "name", "Blocksize (samples)" }, { "label", "Blocksize" },
        { "description", "Blocksize in samples. Determines frequency of loudness evaluation. Lower values result in higher resolution gain envelope at the expense of more CPU usage." },
        { "defaultValue", 2048.0 }, { "currentValue", 2048.0 }, { "parameterMin", 32.0 }, { "parameterMax", 2048.0 },
        { "parameterInterval", 1.0 }, { "parameterSkew", 1.0 }, { "parameterSymmetricSkew", false },
        { "parameterAutomatable", false }, { "parameterMeta", false }, { "parameterCategory", 0 },
        { "parameterCategoryName", "genericParameter" }, { "parameterMeterCategory", false },
    };
    for (const auto& c : blockSizeValues)
        EXPECT_EQ (blockSize[c.key], c.expected) << c.key;

    // Index 73 covers a symmetric skew and a category other than generic; 65536 is the value of
    // JUCE's inputGain category.
    const auto inputGain = root["floatParams"][73];
    EXPECT_EQ (inputGain["id"], juce::var ("inputGainV2"));
    EXPECT_EQ (inputGain["description"], juce::var ("Input gain. Determines the input gain applied to the audio signal."));
    EXPECT_EQ (inputGain["parameterMin"], juce::var (-24.0));
    EXPECT_EQ (inputGain["parameterMax"], juce::var (24.0));
    EXPECT_EQ (inputGain["parameterSkew"], juce::var (0.5));
    EXPECT_EQ (inputGain["parameterSymmetricSkew"], juce::var (true));
    EXPECT_EQ (inputGain["parameterCategory"], juce::var (65536));
    EXPECT_EQ (inputGain["parameterCategoryName"], juce::var ("inputGain"));
    EXPECT_EQ (inputGain["latency"], juce::var (false));

    // Records of unregistered parameters stop after the store's value; ints and bools have their own keys.
    EXPECT_EQ (keysOf (root["floatParams"][101]), juce::StringArray ({ "index", "supported", "latency", "latencyDeferred", "cachedValue" }));
    EXPECT_EQ (keysOf (root["intParams"][31]), juce::StringArray ({ "index", "supported", "latency", "latencyDeferred", "cachedValue",
                                                                    "id", "name", "description", "defaultValue", "currentValue",
                                                                    "parameterMin", "parameterMax", "parameterAutomatable", "parameterMeta" }));
    // The maximum comes from the int range's truncated end, raised to at least its start.
    EXPECT_EQ (root["intParams"][31]["parameterMax"], juce::var (9));
    EXPECT_EQ (keysOf (root["boolParams"][0]), juce::StringArray ({ "index", "supported", "latency", "latencyDeferred", "cachedValue",
                                                                    "id", "name", "label", "description", "defaultValue", "currentValue",
                                                                    "parameterAutomatable", "parameterMeta" }));
    EXPECT_EQ (root["boolParams"][0]["description"], juce::var ("Sidechain enable/disable"));
    EXPECT_EQ (root["boolParams"][2]["latency"], juce::var (true));

    // One line, CR LF, UTF-8 without a byte-order mark.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    // 0xef would be the first byte of a UTF-8 byte-order mark.
    EXPECT_NE ((uint8_t) bytes[0], 0xef);
    EXPECT_TRUE (text.endsWith ("}\r\n"));
    // The only line feed is the final one, so the whole object sits on one line.
    EXPECT_EQ (text.indexOfChar ('\n'), text.length() - 1);
    // A non-ASCII label shows that texts pass through as UTF-8 in both directions.
    EXPECT_EQ (root["floatParams"][143]["label"], juce::var (juce::String::fromUTF8 ("Kaiser \xce\xb2")));
}

TEST_F (PluginParameterTraitsTest, NonFiniteValuesKeepTheFileValid)
{
    auto& params = processor.getParams();
    // These values go straight into the store, bypassing the host parameters. cachedValue reports
    // the store, so it shows them as texts.
    params.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS, std::numeric_limits<float>::infinity(), 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_RELEASE_MS, -std::numeric_limits<float>::infinity(), 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_KNEE, std::numeric_limits<float>::quiet_NaN(), 0);

    const auto file = folder.getChildFile ("traits.json");
    // This time an absolute path is given, naming the same file.
    const auto root = dumpAndRead (file.getFullPathName(), file);
    ASSERT_TRUE (root.isObject());
    EXPECT_EQ (root["floatParams"][PLUGIN_PARAM_FLOAT_ATTACK_MS]["cachedValue"], juce::var ("inf"));
    EXPECT_EQ (root["floatParams"][PLUGIN_PARAM_FLOAT_RELEASE_MS]["cachedValue"], juce::var ("-inf"));
    EXPECT_EQ (root["floatParams"][PLUGIN_PARAM_FLOAT_KNEE]["cachedValue"], juce::var ("nan"));
}

TEST_F (PluginParameterTraitsTest, PathsDefaultToTheWorkingFolderAndCreateMissingFolders)
{
    const auto defaultFile = folder.getChildFile (juce::String (KorvoTestProduct::stateId) + "-param-traits.json");
    // An empty path picks the default name in the working folder, which here is the fixture's
    // folder.
    EXPECT_TRUE (dumpAndRead ({}, defaultFile).isObject());

    const auto nested = folder.getChildFile ("a/b/c/traits.json");
    // None of a, b or c exist yet, so all three levels must be created.
    EXPECT_TRUE (dumpAndRead ("a/b/c/traits.json", nested).isObject());
}

TEST_F (PluginParameterTraitsTest, FailuresAreReportedAndReturnFalse)
{
    // A plain file used as a parent makes folder creation fail, and an existing non-empty folder
    // used as the target makes the write fail.
    const auto blocker = folder.getChildFile ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto folderAsTarget = folder.getChildFile ("existing-folder");
    ASSERT_TRUE (folderAsTarget.createDirectory());
    ASSERT_TRUE (folderAsTarget.getChildFile ("inside").replaceWithText ("y"));

    const struct { juce::File target; juce::String expectedStart; } cases[] = {
        { blocker.getChildFile ("traits.json"), "Failed to create parameter trait output directory: " + blocker.getFullPathName() },
        { folderAsTarget, "Failed to write parameter traits to file: " + folderAsTarget.getFullPathName() },
    };
    for (const auto& c : cases)
    {
        juce::String message;
        EXPECT_FALSE (dumpParameterTraits (processor.getParams(), processor, c.target.getFullPathName(), &message));
        EXPECT_TRUE (message.startsWith (c.expectedStart)) << message;
        // Both failure messages must stay on a single line even with the error text appended.
        EXPECT_FALSE (message.containsChar ('\n')) << message;
    }
    // The blocking file keeps its contents, because the failed dump never wrote to it.
    EXPECT_EQ (blocker.loadFileAsString(), "x");
}

TEST_F (PluginParameterTraitsTest, AFifoOrDeviceGetsTheTraitsAsItIsAndStays)
{
    const auto fifo = folder.getChildFile ("to-a-program");
    KorvoFifoReader reader (fifo);
    // The reader must already be reading, since writing into a FIFO needs a reader on its other
    // end.
    ASSERT_TRUE (reader.isReading());
    juce::String message;
    EXPECT_TRUE (dumpParameterTraits (processor.getParams(), processor, fifo.getFullPathName(), &message));
    const auto text = reader.finish();
    EXPECT_TRUE (juce::JSON::parse (juce::String (text)).isObject()) << text.substr (0, 80);
    EXPECT_EQ (text.substr (text.size() - 2), "\r\n");
    // The FIFO is still a FIFO afterwards: it was written in place rather than replaced by a
    // regular file.
    EXPECT_EQ (korvoFileType (fifo), (mode_t) S_IFIFO);

    // A device that fails every write for lack of space. The system's error text must appear in
    // parentheses after the failure line.
    const auto full = korvoFullDevice (folder);
    EXPECT_FALSE (dumpParameterTraits (processor.getParams(), processor, full.getFullPathName(), &message));
    EXPECT_EQ (message, "Failed to write parameter traits to file: " + full.getFullPathName() + " (No space left on device)");
    // The device stays a character device, so a failed write did not replace it.
    EXPECT_EQ (korvoFileType (full), (mode_t) S_IFCHR);
}
