#include "processor/PluginAudioProcessor.h"

#include "util/PluginProduct.h"

#include <cmath>

PluginAudioProcessor::BusesProperties PluginAudioProcessor::makeBusesProperties (bool withSidechain)
{
    auto buses = BusesProperties()
                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    if (withSidechain)
        buses = buses.withInput ("Sidechain", juce::AudioChannelSet::stereo(), true);
    return buses;
}

PluginAudioProcessor::PluginAudioProcessor()
    : PluginAudioProcessor (makeBusesProperties (false), PLUGIN_PARAM_FLOAT_COUNT, PLUGIN_PARAM_INT_COUNT, PLUGIN_PARAM_BOOL_COUNT)
{
    ownParams.resetParams (true, true, 1);
    registerParameters (ownParams);
    ownParams.addListener (this);
    // The tree starts with every value, so that undoing a first change has a value to go back to.
    storeParameters();
}

PluginAudioProcessor::PluginAudioProcessor (const BusesProperties& buses, int numFloat, int numInt, int numBool)
    : juce::AudioProcessor (buses),
      PluginAudioParameterState (static_cast<juce::AudioProcessor&> (*this), numFloat, numInt, numBool)
{
    createState (getPluginProduct().stateId);
}

PluginAudioProcessor::~PluginAudioProcessor()
{
    ownParams.removeListener (this);
}

//==============================================================================
const juce::String PluginAudioProcessor::getName() const { return getPluginProduct().stateId; }
void PluginAudioProcessor::prepareToPlay (double, int) {}
void PluginAudioProcessor::releaseResources() {}
void PluginAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
void PluginAudioProcessor::processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) {}
double PluginAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool PluginAudioProcessor::supportsDoublePrecisionProcessing() const { return true; }
bool PluginAudioProcessor::acceptsMidi() const { return false; }
bool PluginAudioProcessor::producesMidi() const { return false; }
juce::AudioProcessorEditor* PluginAudioProcessor::createEditor() { return nullptr; }
bool PluginAudioProcessor::hasEditor() const { return false; }
int PluginAudioProcessor::getNumPrograms() { return 1; }
int PluginAudioProcessor::getCurrentProgram() { return 0; }
void PluginAudioProcessor::setCurrentProgram (int) {}
const juce::String PluginAudioProcessor::getProgramName (int) { return "Default"; }
void PluginAudioProcessor::changeProgramName (int, const juce::String&) {}
bool PluginAudioProcessor::isBusesLayoutSupported (const BusesLayout&) const { return true; }

PluginParams& PluginAudioProcessor::getParams() { return ownParams; }
const PluginParams& PluginAudioProcessor::getParams() const { return ownParams; }

void PluginAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    auto& tree = getStateTree();
    saveEditorSize (tree, this);
    storeParameters();

    if (const auto xml = getValueTreeState().copyState().createXml())
        copyXmlToBinary (*xml, destination);
}

void PluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreParameters (data, sizeInBytes);
    loadEditorSize (getStateTree());
}

//==============================================================================
void PluginAudioProcessor::applyHostValueToStore (PluginParams& params, int hostIndex, bool skipDeferred)
{
    const auto& deferred = params.getLatencyDeferredFlags();
    const auto skip = [&] (size_t flagIndex) { return skipDeferred && ! isApplyingState() && deferred[flagIndex]; };
    const auto source = getSuppressFeedback();

    if (const auto index = floatIndexOfHostIndex (hostIndex); index >= 0)
    {
        // A host parameter that holds the store's value (the echo of a store change, or a host
        // change to the value the store has) leaves the store's exact value alone.
        if (auto* parameter = getFloatParameter (index);
            parameter != nullptr && ! skip ((size_t) index) && ! floatParameterHolds (index, params.getFloat ((uint32_t) index)))
            params.setFloat ((uint32_t) index, parameter->get(), source);
    }
    else if (const auto intIndex = intIndexOfHostIndex (hostIndex); intIndex >= 0)
    {
        if (auto* parameter = getIntParameter (intIndex); parameter != nullptr && ! skip ((size_t) (PLUGIN_PARAM_FLOAT_COUNT + intIndex)))
        {
            const auto plain = parameter->convertFrom0to1 (static_cast<const juce::AudioProcessorParameter&> (*parameter).getValue());
            params.setInt ((uint32_t) intIndex, (int32_t) std::nearbyint (plain), source);
        }
    }
    else if (const auto boolIndex = boolIndexOfHostIndex (hostIndex); boolIndex >= 0)
    {
        if (auto* parameter = getBoolParameter (boolIndex);
            parameter != nullptr && ! skip ((size_t) (PLUGIN_PARAM_FLOAT_COUNT + PLUGIN_PARAM_INT_COUNT + boolIndex)))
            params.setBool ((uint32_t) boolIndex, parameter->get(), source);
    }
}

void PluginAudioProcessor::applyHostParameter (int hostIndex, float)
{
    applyHostValueToStore (ownParams, hostIndex, false);
}

void PluginAudioProcessor::hostParameterChanged (int, float) {}
bool PluginAudioProcessor::isTransientParameter (int, int) { return false; }

void PluginAudioProcessor::floatParamChanged (int32_t index, float, float newValue, uint8_t source)
{
    setFloatParameter (index, newValue, source);
}

void PluginAudioProcessor::intParamChanged (int32_t index, int32_t, int32_t newValue, uint8_t source)
{
    setIntParameter (index, newValue, source);
}

void PluginAudioProcessor::boolParamChanged (int32_t index, bool, bool newValue, uint8_t source)
{
    setBoolParameter (index, newValue, source);
}

void PluginAudioProcessor::allParamsChanged() {}
