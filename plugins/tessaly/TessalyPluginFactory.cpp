#include "processor/LoudnessAudioProcessor.h"
#include "vst3/TessalyVst3AudioProcessor.h"
#include "TessalyProduct.h"

/** The entry point every format wrapper calls to create a processor instance. The VST3 plug-in's
    processor also gives hosts its gain-reduction reading. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    installTessalyProduct();
    if (juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_VST3)
        return new TessalyVst3AudioProcessor (TessalyProduct::stateId);
    return new LoudnessAudioProcessor (TessalyProduct::stateId);
}
