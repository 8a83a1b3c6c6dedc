/*
 * Turns the standalone program's command line into options and carries out the preset load and
 * save they name. Each action returns an empty string on success, and otherwise an error text
 * ending in a line break.
 */
#include "standalone/PluginStandaloneOptions.h"

#include "io/PluginUntrustedInput.h"
#include "params/PluginStateFile.h"
#include "settings/PluginCommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

PluginStandaloneOptions PluginStandaloneOptions::fromArguments (const juce::ArgumentList& args)
{
    PluginStandaloneOptions options;
    // Matches the option with or without a value, so "--help=yes" counts too. Option names are
    // case-sensitive.
    options.help = args.containsOption ("--help");
    // Only the "--loadPreset=<path>" form yields a value. "--loadPreset a.state" and
    // "--loadPreset=" both give an empty string.
    options.loadPreset = args.getValueForOption ("--loadPreset");
    options.savePreset = args.getValueForOption ("--savePreset");
    return options;
}

juce::String loadPresetOption (const juce::String& path, juce::AudioProcessor* processor)
{
    if (path.isEmpty())
        return "Missing value for --loadPreset.\n";
    if (processor == nullptr)
        return "Failed to access the standalone processor.\n";

    const auto file = PluginCommandLine::resolvePath (path);
    juce::MemoryBlock data;
    if (const auto read = PluginStateFile::readStateFile (file, data); read.failed())
        return read.getErrorMessage() + "\n";

    // The file is outside input: it reads through the checked road or not at all.
    juce::ValueTree state;
    // A non-empty return is the parser's error text, and the processor has not been touched yet.
    if (PluginUntrustedInput::parseStateBlob (data.getData(), data.getSize(), state).isNotEmpty())
        return "Preset file is not a valid standalone state file: " + path + "\n";

    juce::MemoryBlock current;
    processor->getStateInformation (current);
    // Compares the root tag of the processor's current state with the file's type. When the
    // current state is not XML, this check is skipped.
    if (const auto currentXml = juce::AudioProcessor::getXmlFromBinary (current.getData(), (int) current.getSize());
        currentXml != nullptr && currentXml->getTagName() != state.getType().toString())
        return "Preset file is not compatible with this standalone app: " + path + "\n";

    // The state is applied only after every check has passed, and the file is read a second time
    // here.
    if (const auto loaded = PluginStateFile::loadProcessorState (*processor, file); loaded.failed())
        return loaded.getErrorMessage() + "\n";

    return {};
}

juce::String savePresetOption (const juce::String& path, juce::AudioProcessor* processor)
{
    if (path.isEmpty())
        return "Missing value for --savePreset.\n";
    if (processor == nullptr)
        return "Failed to access the standalone processor.\n";

    if (const auto saved = PluginStateFile::saveProcessorState (*processor, PluginCommandLine::resolvePath (path)); saved.failed())
        return saved.getErrorMessage() + "\n";

    return {};
}
