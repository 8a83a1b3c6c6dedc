#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <memory>

/** Loads the built bundle through JUCE's VST3 hosting; a failure of the test when it cannot. */
inline std::unique_ptr<juce::AudioPluginInstance> loadTessalyVst3 (double rate, int maxBlockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, KORVO_TESSALY_VST3_BUNDLE);
    if (types.isEmpty())
    {
        ADD_FAILURE() << "no plug-in found in " << KORVO_TESSALY_VST3_BUNDLE;
        return {};
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], rate, maxBlockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

/** The hosted parameter of that name, or nullptr. */
inline juce::AudioProcessorParameter* hostedParameterNamed (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;
    return nullptr;
}
