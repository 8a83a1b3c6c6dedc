/*
 * Checks how the three standalone options are read and how the preset load and save actions
 * behave. It covers their error texts for missing input, that a state of another product is
 * refused without changing the processor, and that the program's own saved state restores its
 * value.
 */
#include "standalone/PluginStandaloneOptions.h"
#include "processor/PluginAudioProcessor.h"

#include <gtest/gtest.h>

TEST (PluginStandaloneOptions, OptionsAreReadFromTheArgumentList)
{
    // The rows cover the edge cases: a value after "--help" still counts, a space-separated or
    // empty value reads as empty, and a lower-cased option name is not recognised.
    const struct { juce::StringArray arguments; bool help; const char* load; const char* save; } cases[] = {
        { {}, false, "", "" },
        { { "--help", "--loadPreset=x" }, true, "x", "" },
        { { "--help=yes" }, true, "", "" },
        { { "--loadPreset=with space/a.state", "--savePreset=b.state" }, false, "with space/a.state", "b.state" },
        { { "--loadPreset", "a.state" }, false, "", "" },
        { { "--savePreset=" }, false, "", "" },
        { { "--loadpreset=a.state" }, false, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" ").toStdString());
        const auto options = PluginStandaloneOptions::fromArguments (juce::ArgumentList ({}, c.arguments));
        EXPECT_EQ (options.help, c.help);
        EXPECT_EQ (options.loadPreset, juce::String (c.load));
        EXPECT_EQ (options.savePreset, juce::String (c.save));
    }
}

// The path and the processor are checked before any file is opened, so these calls need no file.
TEST (PluginStandaloneOptions, StateOptionsNeedAPathAndAProcessor)
{
    PluginAudioProcessor processor;
    EXPECT_EQ (loadPresetOption ({}, &processor), "Missing value for --loadPreset.\n");
    EXPECT_EQ (savePresetOption ({}, &processor), "Missing value for --savePreset.\n");
    EXPECT_EQ (loadPresetOption ("a.state", nullptr), "Failed to access the standalone processor.\n");
    EXPECT_EQ (savePresetOption ("a.state", nullptr), "Failed to access the standalone processor.\n");
}

TEST (PluginStandaloneOptions, AStateOfAnotherKindLeavesTheProcessorAlone)
{
    const auto folder = juce::File::createTempFile ("options");
    ASSERT_TRUE (folder.createDirectory());

    PluginAudioProcessor processor;
    processor.getParams().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 9.0f, 0);
    const auto saved = folder.getChildFile ("saved.state");
    EXPECT_EQ (savePresetOption (saved.getFullPathName(), &processor), "");

    // A well-formed state blob with a different root tag passes parsing and fails only the tag
    // comparison, which gives the incompatibility error.
    juce::XmlElement other ("SomeOtherProduct");
    other.setAttribute ("kaiserBeta", 2.0);
    juce::MemoryBlock otherBlob;
    juce::AudioProcessor::copyXmlToBinary (other, otherBlob);
    const auto otherFile = folder.getChildFile ("other.state");
    ASSERT_TRUE (otherFile.replaceWithData (otherBlob.getData(), otherBlob.getSize()));

    // Moving the value from 9 to 4 makes any wrongful load visible as a change away from 4.
    processor.getParams().setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, 4.0f, 0);
    EXPECT_EQ (loadPresetOption (otherFile.getFullPathName(), &processor),
               "Preset file is not compatible with this standalone app: " + otherFile.getFullPathName() + "\n");
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 4.0f);

    // Loading the program's own file brings back the 9 it was saved with.
    EXPECT_EQ (loadPresetOption (saved.getFullPathName(), &processor), "");
    EXPECT_FLOAT_EQ (processor.getParams().getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA), 9.0f);
    folder.deleteRecursively();
}
