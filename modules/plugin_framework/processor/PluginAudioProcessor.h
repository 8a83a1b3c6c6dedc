#pragma once

#include "params/PluginAudioParameterState.h"
#include "settings/PluginEditorState.h"
#include "params/PluginParams.h"
#include "params/PluginParamsListener.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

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
    /** Makes samples the latency hosts read; any thread but the audio thread. Without a VST3
        host this is JUCE's setLatencySamples. A VST3 host hears of a change through a restart
        request, which it takes on its UI thread only, the thread that created this processor:
        the request is made at once there, and otherwise at the next host call on that thread
        (deliverPendingHostRestart). JUCE's own request would come from its message thread,
        which on Linux is a thread of the wrapper's own until the host attaches its run loop. */
    void setHostLatency (int samples);

    /** The VST3 host's component handler, which JUCE's VST3 wrapper hands to the processor's
        juce::VST3ClientExtensions::setIComponentHandler: a VST3 processor forwards it here. */
    void setHostComponentHandler (Steinberg::FUnknown* handler);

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

    /** Makes a restart request that setHostLatency could not make, when called on the host's
        UI thread; host entry points (prepare, release, state) call it. */
    void deliverPendingHostRestart();

    juce::AudioBuffer<float> scratchBuffer;
    bool wasPlaying = false;

private:
    struct HostRestarter;

    PluginParams ownParams;
    std::unique_ptr<HostRestarter> hostRestarter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginAudioProcessor)
};
