#pragma once

#include "params/PluginAudioParameterState.h"
#include "settings/PluginEditorState.h"
#include "params/PluginParams.h"
#include "params/PluginParamsListener.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The framework's processor: stereo "Input" and "Output" buses, the saved editor size, the host
    parameter bridge over a store of its own, and neutral answers to every host question.
    The product's processor derives from it and answers getParams with its engine's store. */
class PluginAudioProcessor : public juce::AudioProcessor,
                             public PluginEditorState,
                             public PluginAudioParameterState,
                             public PluginParamsListener
{
public:
    /** A generic processor: own store reset to its defaults and registered with the host. */
    PluginAudioProcessor();
    ~PluginAudioProcessor() override;

    /** Stereo "Input" and "Output", and a stereo "Sidechain" input when asked; all active. */
    static BusesProperties makeBusesProperties (bool withSidechain);

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool supportsDoublePrecisionProcessing() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    /** The parameter store this processor works on. */
    virtual PluginParams& getParams();
    virtual const PluginParams& getParams() const;

    //==============================================================================
    void floatParamChanged (int32_t index, float oldValue, float newValue, uint8_t source) override;
    void intParamChanged (int32_t index, int32_t oldValue, int32_t newValue, uint8_t source) override;
    void boolParamChanged (int32_t index, bool oldValue, bool newValue, uint8_t source) override;
    void allParamsChanged() override;

protected:
    PluginAudioProcessor (const BusesProperties& buses, int numFloat, int numInt, int numBool);

    void applyHostParameter (int hostIndex, float newValue) override;
    void hostParameterChanged (int hostIndex, float newValue) override;
    bool isTransientParameter (int kind, int index) override;

    /** Host value to store: float, int (rounded, halves to even) or bool, with the calling
        thread's feedback marker as source. A float whose host parameter holds the store's value
        keeps the store's exact value. Skips latency-deferred parameters unless a state property
        is being applied, when skipDeferred is set. */
    void applyHostValueToStore (PluginParams& params, int hostIndex, bool skipDeferred);

    juce::AudioBuffer<float> scratchBuffer;
    bool wasPlaying = false;

private:
    PluginParams ownParams;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginAudioProcessor)
};
