#include "processor/LoudnessAudioProcessor.h"
#include "TessalyProduct.h"

/** The entry point every format wrapper calls to create a processor instance. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    installTessalyProduct();
    return new LoudnessAudioProcessor (TessalyProduct::stateId);
}
