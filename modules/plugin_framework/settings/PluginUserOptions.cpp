#include "settings/PluginUserOptions.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
    std::mutex& userOptionsMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    PluginUserOptions& userOptionsRecord()
    {
        static PluginUserOptions options;
        return options;
    }
} // namespace

PluginUserOptionsLock lockPluginUserOptions()
{
    return { userOptionsRecord(), std::unique_lock<std::mutex> (userOptionsMutex()) };
}

void loadPluginUserOptions (juce::PropertiesFile* settings)
{
    if (settings == nullptr)
        return;

    auto options = lockPluginUserOptions();

    const auto& file = settings->getFile();
    const bool fileExists = file != juce::File() && file.existsAsFile();
    const bool resetDefault = ! fileExists
                              && ! settings->containsKey ("loadPresetVisuals")
                              && ! settings->containsKey ("loadPresetRanges");

    options->renderBPP = settings->getIntValue ("renderBPP", 8);
    options->velocitySensitiveKnobs = settings->getBoolValue ("velocitySensitiveKnobs", false);
    options->resetOnPresetLoad = settings->getBoolValue ("resetOnPresetLoad", resetDefault);
    options->loadPresetVisuals = settings->getBoolValue ("loadPresetVisuals", true);
    options->loadPresetRanges = settings->getBoolValue ("loadPresetRanges", false);
    options->scaleFactorAxis = settings->getValue ("scaleFactorAxis", "100%");
    options->meterFilename = settings->getValue ("meterFilename");
    options->panelFilename = settings->getValue ("panelFilename");
    options->sliderFilename = settings->getValue ("sliderFilename");
    options->backgroundFilename = settings->getValue ("backgroundFilename");
    options->meterExternal = settings->getBoolValue ("meterExternal", false);
    options->panelExternal = settings->getBoolValue ("panelExternal", false);
    options->sliderExternal = settings->getBoolValue ("sliderExternal", false);
    options->backgroundExternal = settings->getBoolValue ("backgroundExternal", false);
}

void savePluginUserOptions (juce::PropertiesFile* settings)
{
    if (settings == nullptr)
        return;

    auto options = lockPluginUserOptions();

    settings->setValue ("renderBPP", options->renderBPP);
    settings->setValue ("velocitySensitiveKnobs", options->velocitySensitiveKnobs);
    settings->setValue ("resetOnPresetLoad", options->resetOnPresetLoad);
    settings->setValue ("loadPresetVisuals", options->loadPresetVisuals);
    settings->setValue ("loadPresetRanges", options->loadPresetRanges);
    settings->setValue ("scaleFactorAxis", options->scaleFactorAxis);
    settings->setValue ("meterFilename", options->meterFilename);
    settings->setValue ("panelFilename", options->panelFilename);
    settings->setValue ("sliderFilename", options->sliderFilename);
    settings->setValue ("backgroundFilename", options->backgroundFilename);
    settings->setValue ("meterExternal", options->meterExternal);
    settings->setValue ("panelExternal", options->panelExternal);
    settings->setValue ("sliderExternal", options->sliderExternal);
    settings->setValue ("backgroundExternal", options->backgroundExternal);
}
