/*
 * Implements the framework's base JUCE processor: it passes no audio, keeps its parameters in
 * ownParams, and mirrors changes both ways between that store and the host-facing parameters.
 * State is saved as the value tree plus the editor size in JUCE's binary XML form and restored
 * through restoreParameters. Latency changes go through setHostLatency: once a VST3 component
 * handler is set, the latency field is written directly and a restart flag is raised, which
 * deliverPendingHostRestart consumes only on the thread that built the processor, so a change made
 * on another thread waits for a later call there.
 */
#include "processor/PluginAudioProcessor.h"

#include "util/PluginProduct.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace
{
    // JUCE's setLatencySamples tells every listener at once, and its VST3 wrapper answers with a
    // restart request from JUCE's message thread. Where that thread is not the host's, the
    // latency is written without telling the listeners and the request is made here on the
    // host's thread instead. An explicit instantiation may name a private member; the field is
    // JUCE 7.0.5's.
    static_assert (JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5,
                   "the latency field below is that of JUCE 7.0.5");

    // Declared here and defined only by the friend inside LatencyFieldAccess, so calling it yields
    // the pointer to the private latency member.
    int juce::AudioProcessor::* latencyField() noexcept;

    template <int juce::AudioProcessor::* Field>
    struct LatencyFieldAccess
    {
        friend int juce::AudioProcessor::* latencyField() noexcept { return Field; }
    };

    // This explicit instantiation is what brings the friend definition into being; access checks
    // do not apply to names written in an explicit instantiation.
    template struct LatencyFieldAccess<&juce::AudioProcessor::latencySamples>;
} // namespace

/** The VST3 host's component handler (one reference held) and the host's UI thread. */
struct PluginAudioProcessor::HostRestarter
{
    // Releases the single reference that setHostComponentHandler took through queryInterface.
    ~HostRestarter()
    {
        if (handler != nullptr)
            handler->release();
    }

    // Guards handler so it is never swapped or released while setHostLatency or a restart is using
    // it.
    std::mutex lock;
    Steinberg::Vst::IComponentHandler* handler = nullptr;
    // Fixed when the processor is built; deliverPendingHostRestart acts only on this thread.
    const juce::Thread::ThreadID hostThread = juce::Thread::getCurrentThreadId();
    // Set by setHostLatency and cleared by the one call that delivers, so several changes before
    // delivery give a single restart.
    std::atomic<bool> pending { false };
};

// Stereo in and out, plus a stereo sidechain input when asked for; every bus starts enabled.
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
    // Added after the reset and registration, so from here on each store change reaches
    // floatParamChanged and its siblings, which push it to the host parameter.
    ownParams.addListener (this);
    // The tree starts with every value, so that undoing a first change has a value to go back to.
    storeParameters();
}

PluginAudioProcessor::PluginAudioProcessor (const BusesProperties& buses, int numFloat, int numInt, int numBool)
    : juce::AudioProcessor (buses),
      PluginAudioParameterState (static_cast<juce::AudioProcessor&> (*this), numFloat, numInt, numBool),
      hostRestarter (std::make_unique<HostRestarter>())
{
    // Runs before the delegating constructor's body, so the state tree exists before parameters
    // are registered and stored into it.
    createState (getPluginProduct().stateId);
}

PluginAudioProcessor::~PluginAudioProcessor()
{
    // Pairs with the addListener in the default constructor.
    ownParams.removeListener (this);
}

//==============================================================================
void PluginAudioProcessor::setHostComponentHandler (Steinberg::FUnknown* handler)
{
    // Stays null when handler is null or lacks the interface, so passing null drops any old
    // handler.
    Steinberg::Vst::IComponentHandler* found = nullptr;
    if (handler != nullptr)
    {
        const Steinberg::TUID iid = INLINE_UID (0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);   // IComponentHandler
        // On success queryInterface adds a reference, which this object now owns until it is
        // replaced or destroyed.
        if (handler->queryInterface (iid, reinterpret_cast<void**> (&found)) != Steinberg::kResultOk)
            found = nullptr;
    }

    // The query runs outside the lock; only releasing the old reference and storing the new one
    // need it.
    const std::lock_guard lock (hostRestarter->lock);
    if (hostRestarter->handler != nullptr)
        hostRestarter->handler->release();
    hostRestarter->handler = found;
}

void PluginAudioProcessor::setHostLatency (int samples)
{
    {
        // Without a handler, JUCE's own path tells the listeners as usual.
        const std::lock_guard lock (hostRestarter->lock);
        if (hostRestarter->handler == nullptr)
        {
            setLatencySamples (samples);
            return;
        }
    }

    // The same value again writes nothing and asks for no restart.
    if (samples == getLatencySamples())
        return;

    // Written through the member pointer, bypassing setLatencySamples, so no listener is told and
    // JUCE makes no restart request of its own.
    this->*latencyField() = samples;
    hostRestarter->pending = true;
    // Delivers at once when called on the host thread; otherwise the flag waits for a later call
    // there.
    deliverPendingHostRestart();
}

void PluginAudioProcessor::deliverPendingHostRestart()
{
    // The thread check comes first so another thread never clears the flag; exchange lets only one
    // caller deliver a given pending restart.
    if (juce::Thread::getCurrentThreadId() != hostRestarter->hostThread || ! hostRestarter->pending.exchange (false))
        return;

    const std::lock_guard lock (hostRestarter->lock);
    // The handler may have been cleared since the flag was set, in which case the restart is
    // dropped.
    if (hostRestarter->handler != nullptr)
        hostRestarter->handler->restartComponent (Steinberg::Vst::kLatencyChanged);
}

//==============================================================================
const juce::String PluginAudioProcessor::getName() const { return getPluginProduct().stateId; }
void PluginAudioProcessor::prepareToPlay (double, int) {}
void PluginAudioProcessor::releaseResources() {}
// Both precisions leave the buffers as they came in.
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
    // Editor size and parameter values are written into the tree before it is copied, so the saved
    // blob reflects both as of this call.
    auto& tree = getStateTree();
    saveEditorSize (tree, this);
    storeParameters();

    // If createXml returns null, destination is left as it was.
    if (const auto xml = getValueTreeState().copyState().createXml())
        copyXmlToBinary (*xml, destination);
}

void PluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Parameters first; the editor size is then read from the state tree after the restore.
    restoreParameters (data, sizeInBytes);
    loadEditorSize (getStateTree());
}

//==============================================================================
void PluginAudioProcessor::applyHostValueToStore (PluginParams& params, int hostIndex, bool skipDeferred)
{
    const auto& deferred = params.getLatencyDeferredFlags();
    // A deferred parameter is skipped only when asked to and while no state is being applied, so a
    // state load still sets every value.
    const auto skip = [&] (size_t flagIndex) { return skipDeferred && ! isApplyingState() && deferred[flagIndex]; };
    const auto source = getSuppressFeedback();

    // Host indices are tried as float, then int, then bool; the flag array likewise holds floats
    // first, ints next, bools last.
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
            // The normalized host value is mapped back to its plain range and rounded to the
            // nearest integer, so a plain 2.6 stores 3.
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
    // Deferred flags are ignored here, so every host change reaches the store at once.
    applyHostValueToStore (ownParams, hostIndex, false);
}

void PluginAudioProcessor::hostParameterChanged (int, float) {}
bool PluginAudioProcessor::isTransientParameter (int, int) { return false; }

void PluginAudioProcessor::floatParamChanged (int32_t index, float, float newValue, uint8_t source)
{
    // The store-to-host direction: a store change updates the matching host parameter, carrying
    // the same source.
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
