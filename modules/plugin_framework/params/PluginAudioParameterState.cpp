/*
 * Bridges a plugin's own indexed float, int and bool parameters to JUCE host parameters and to an
 * AudioProcessorValueTreeState tree with an undo manager. registerParameters creates the host
 * parameters in a fixed order and records, per kind, which table index sits at each host index. A
 * host change goes through parameterValueChanged and is written to the tree inside a time-grouped
 * undo transaction, unless a thread-local marker shows it came from a set method, a state load or
 * a state apply. Undo, redo and restoreParameters push tree properties back onto the host
 * parameters through applyStateProperty. storeParameters copies current values into the tree for
 * saving.
 */
#include "params/PluginAudioParameterState.h"
#include "io/PluginUntrustedInput.h"
#include "util/PluginUtilities.h"

#include "params/PluginParams.h"
#include "util/PluginProcessKind.h"

#include <cmath>
#include <limits>

namespace
{
// Innermost marker scope of the calling thread; scopes live on the stack, so nothing allocates.
thread_local PluginAudioParameterState::ScopedMarker* markerTop = nullptr;

// Host order of the registered parameters.
constexpr int hostOrderInts[] = { 0, 2, 3, 13, 21, 22, 23, 36, 12, 31, 32, 69, 33, 34, 35 };
// addParameter appends, so the order here decides host indices: moving one entry shifts the host
// index of it and every entry after it.
constexpr int hostOrderFloats[] = { 12, 13, 14, 15, 16, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61,
                                    90, 69, 70, 71, 91, 92, 93, 94, 95, 96, 89, 0, 1, 2, 3, 62, 63, 143, 72, 73 };
constexpr int hostOrderBools[] = { 3, 67, 7, 15, 16, 33, 17, 18, 84, 2, 19, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                                   34, 0, 37, 38, 4, 5, 6 };

// Any category without a host counterpart, GENERIC included, maps to genericParameter.
juce::AudioProcessorParameter::Category hostCategoryOf (PluginParamCategory category) noexcept
{
    switch (category)
    {
        case PLUGIN_PARAM_CATEGORY_INPUT_GAIN:           return juce::AudioProcessorParameter::inputGain;
        case PLUGIN_PARAM_CATEGORY_OUTPUT_GAIN:          return juce::AudioProcessorParameter::outputGain;
        case PLUGIN_PARAM_CATEGORY_GAIN_REDUCTION_METER: return juce::AudioProcessorParameter::compressorLimiterGainReductionMeter;
        case PLUGIN_PARAM_CATEGORY_GENERIC:
        default:                                         return juce::AudioProcessorParameter::genericParameter;
    }
}

int lookUp (const std::vector<int32_t>& sequence, int hostIndex) noexcept
{
    // Out-of-range host indices give -1, as do the gaps addToHostIndex fills with -1.
    if (hostIndex < 0 || (size_t) hostIndex >= sequence.size())
        return -1;
    return sequence[(size_t) hostIndex];
}

template <typename T>
T* entryOf (const std::vector<T*>& sequence, int index) noexcept
{
    return index >= 0 && (size_t) index < sequence.size() ? sequence[(size_t) index] : nullptr;
}

/** A copy of the tree's properties, in order. */
juce::NamedValueSet propertiesOf (const juce::ValueTree& tree)
{
    juce::NamedValueSet properties;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        properties.set (name, tree.getProperty (name));
    }
    return properties;
}
} // namespace

//==============================================================================
PluginAudioParameterState::ScopedMarker::ScopedMarker (const PluginAudioParameterState& ownerIn, Marker markerIn, uint8_t valueIn) noexcept
    : owner (&ownerIn), marker (markerIn), value (valueIn), previous (markerTop)
{
    markerTop = this;
}

PluginAudioParameterState::ScopedMarker::~ScopedMarker()
{
    markerTop = previous;
}

uint8_t PluginAudioParameterState::readMarker (Marker marker) const noexcept
{
    // Searches innermost first, so a nested scope for the same owner and marker overrides an outer
    // one. Markers of other states on the same thread are skipped, and 0 means none is set.
    for (auto* scope = markerTop; scope != nullptr; scope = scope->previous)
        if (scope->owner == this && scope->marker == marker)
            return scope->value;
    return 0;
}

uint8_t PluginAudioParameterState::getSuppressFeedback() const noexcept { return readMarker (Marker::suppressFeedback); }
bool PluginAudioParameterState::isApplyingState() const noexcept { return readMarker (Marker::applyingState) != 0; }
bool PluginAudioParameterState::isStateOperation() const noexcept { return readMarker (Marker::stateOperation) != 0; }

//==============================================================================
PluginAudioParameterState::PluginAudioParameterState (juce::AudioProcessor& processorIn, int numFloat, int numInt, int numBool)
    : processor (processorIn),
      floatParameters ((size_t) juce::jmax (0, numFloat), nullptr),
      intParameters ((size_t) juce::jmax (0, numInt), nullptr),
      boolParameters ((size_t) juce::jmax (0, numBool), nullptr),
      floatDefaults ((size_t) juce::jmax (0, numFloat), 0.0f),
      valueTreeState (processorIn, &undoManager),
      clock ([] { return juce::Time::getMillisecondCounter(); })
{
}

PluginAudioParameterState::~PluginAudioParameterState()
{
    // Detaches from each of the processor's parameters and from the tree, so their callbacks stop
    // reaching this object.
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);

    if (valueTreeState.state.isValid())
        valueTreeState.state.removeListener (this);
}

void PluginAudioParameterState::setClock (Clock newClock)
{
    // A null clock restores the millisecond-counter default, so clock() always has a target.
    clock = newClock != nullptr ? std::move (newClock) : Clock ([] { return juce::Time::getMillisecondCounter(); });
}

//==============================================================================
void PluginAudioParameterState::registerParameters (PluginParams& params)
{
    // Ints are registered first, then floats, then bools, so among these all int host indices come
    // before the floats and the floats before the bools.
    for (const auto index : hostOrderInts)
    {
        const auto& info = pluginParamIntInfo ((uint32_t) index);
        addIntParameter (params, index, info.maximum, info.automatable);
    }

    for (const auto index : hostOrderFloats)
    {
        const auto& info = pluginParamFloatInfo ((uint32_t) index);
        addFloatParameter (params, index, info.start, info.end, info.interval, info.automatable,
                           std::numeric_limits<float>::infinity(), info.skewSymmetric);
    }

    // In the standalone process, bools marked pluginOnly get no host parameter, getBoolParameter
    // returns null for them, and each later bool's host index moves down once per skip.
    const auto standalone = pluginIsStandaloneProcess();

    for (const auto index : hostOrderBools)
    {
        const auto& info = pluginParamBoolInfo ((uint32_t) index);
        if (info.pluginOnly && standalone)
            continue;
        addBoolParameter (params, index, info.automatable);
    }
}

void PluginAudioParameterState::addToHostIndex (std::vector<int32_t>& sequence, juce::AudioProcessorParameter& parameter, int index)
{
    // The processor owns the parameter from here on; the vectors here keep plain pointers to it.
    processor.addParameter (&parameter);
    parameter.addListener (this);

    const auto hostIndex = parameter.getParameterIndex();
    if (hostIndex < 0)
        return;
    // The map grows with -1 gaps: host index 5 on an empty map resizes it to 6, with entries 0 to
    // 4 at -1.
    if ((size_t) hostIndex >= sequence.size())
        sequence.resize ((size_t) hostIndex + 1, -1);
    sequence[(size_t) hostIndex] = index;
}

void PluginAudioParameterState::addFloatParameter (PluginParams& params, int index, float min, float max, float interval,
                                                   bool automatable, float skewCentre, bool symmetricSkew)
{
    // An index outside the table still gets a host parameter, with an empty ID and name, a default
    // of 0 and the generic category.
    const auto inTable = index >= 0 && index < PLUGIN_PARAM_FLOAT_COUNT;
    const auto& info = pluginParamFloatInfo ((uint32_t) juce::jmax (0, index));

    // A symmetric skew uses 0.5 with the symmetric flag. A finite skewCentre replaces that skew;
    // registerParameters passes infinity, so the table's choice stands.
    juce::NormalisableRange<float> range (min, max, interval, symmetricSkew ? 0.5f : 1.0f, symmetricSkew);
    if (std::isfinite (skewCentre))
        range.setSkewForCentre (skewCentre);

    const auto defaultValue = inTable ? params.getFloat ((uint32_t) index) : 0.0f;
    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withAutomatable (automatable)
                                .withMeta (inTable && info.meta)
                                .withCategory (inTable ? hostCategoryOf (info.category) : juce::AudioProcessorParameter::genericParameter);

    const juce::String id = inTable ? pluginParamFloatId ((uint32_t) index) : "";
    const juce::String name = inTable ? pluginParamFloatName ((uint32_t) index) : "";
    auto* parameter = new juce::AudioParameterFloat (juce::ParameterID { id, 1 }, name, range, defaultValue, attributes);

    // Only indices within the sizes given to the constructor are kept for lookup, though others
    // still reach the host.
    if (index >= 0 && (size_t) index < floatParameters.size())
    {
        floatParameters[(size_t) index] = parameter;
        floatDefaults[(size_t) index] = defaultValue;
    }
    addToHostIndex (floatIndexOfHost, *parameter, index);

    if (inTable)
        params.mirrorFloatRange ((uint32_t) index, min, max, interval);
}

void PluginAudioParameterState::addIntParameter (PluginParams& params, int index, int max, bool automatable)
{
    const auto inTable = index >= 0 && index < PLUGIN_PARAM_INT_COUNT;
    const auto& info = pluginParamIntInfo ((uint32_t) juce::jmax (0, index));

    const auto defaultValue = inTable ? params.getInt ((uint32_t) index) : 0;
    // The host sees JUCE's own number texts; the editor shows the choice texts.
    const auto attributes = juce::AudioParameterIntAttributes().withAutomatable (automatable).withMeta (inTable && info.meta);

    const juce::String id = inTable ? pluginParamIntId ((uint32_t) index) : "";
    const juce::String name = inTable ? pluginParamIntName ((uint32_t) index) : "";
    // The range always includes 0: a max of -3 gives -3 to 0, and the default is clamped into it,
    // so a default of 5 there becomes 0.
    auto* parameter = new juce::AudioParameterInt (juce::ParameterID { id, 1 }, name, juce::jmin (0, max), juce::jmax (0, max),
                                                   juce::jlimit (juce::jmin (0, max), juce::jmax (0, max), defaultValue), attributes);

    if (index >= 0 && (size_t) index < intParameters.size())
        intParameters[(size_t) index] = parameter;
    addToHostIndex (intIndexOfHost, *parameter, index);

    if (inTable)
        params.mirrorIntRange ((uint32_t) index, max);
}

void PluginAudioParameterState::addBoolParameter (PluginParams& params, int index, bool automatable)
{
    const auto inTable = index >= 0 && index < PLUGIN_PARAM_BOOL_COUNT;
    const auto& info = pluginParamBoolInfo ((uint32_t) juce::jmax (0, index));

    const auto defaultValue = inTable && params.getBool ((uint32_t) index);
    const auto attributes = juce::AudioParameterBoolAttributes().withAutomatable (automatable).withMeta (inTable && info.meta);

    const juce::String id = inTable ? pluginParamBoolId ((uint32_t) index) : "";
    const juce::String name = inTable ? pluginParamBoolName ((uint32_t) index) : "";
    auto* parameter = new juce::AudioParameterBool (juce::ParameterID { id, 1 }, name, defaultValue, attributes);

    if (index >= 0 && (size_t) index < boolParameters.size())
        boolParameters[(size_t) index] = parameter;
    addToHostIndex (boolIndexOfHost, *parameter, index);

    if (inTable)
        params.mirrorBoolRange ((uint32_t) index);
}

//==============================================================================
bool PluginAudioParameterState::hasFloatParameter (int index) const noexcept { return getFloatParameter (index) != nullptr; }
bool PluginAudioParameterState::hasIntParameter (int index) const noexcept { return getIntParameter (index) != nullptr; }
bool PluginAudioParameterState::hasBoolParameter (int index) const noexcept { return getBoolParameter (index) != nullptr; }

juce::AudioParameterFloat* PluginAudioParameterState::getFloatParameter (int index) const noexcept { return entryOf (floatParameters, index); }
juce::AudioParameterInt* PluginAudioParameterState::getIntParameter (int index) const noexcept { return entryOf (intParameters, index); }
juce::AudioParameterBool* PluginAudioParameterState::getBoolParameter (int index) const noexcept { return entryOf (boolParameters, index); }

int PluginAudioParameterState::floatIndexOfHostIndex (int hostIndex) const noexcept { return lookUp (floatIndexOfHost, hostIndex); }
int PluginAudioParameterState::intIndexOfHostIndex (int hostIndex) const noexcept { return lookUp (intIndexOfHost, hostIndex); }
int PluginAudioParameterState::boolIndexOfHostIndex (int hostIndex) const noexcept { return lookUp (boolIndexOfHost, hostIndex); }

int PluginAudioParameterState::kindAndIndexOfHost (int hostIndex, int& index) const noexcept
{
    if ((index = floatIndexOfHostIndex (hostIndex)) >= 0) return KIND_FLOAT;
    if ((index = intIndexOfHostIndex (hostIndex)) >= 0)   return KIND_INT;
    if ((index = boolIndexOfHostIndex (hostIndex)) >= 0)  return KIND_BOOL;
    return -1;
}

juce::RangedAudioParameter* PluginAudioParameterState::hostParameterOf (int kind, int index) const noexcept
{
    switch (kind)
    {
        case KIND_FLOAT: return getFloatParameter (index);
        case KIND_INT:   return getIntParameter (index);
        case KIND_BOOL:  return getBoolParameter (index);
        default:         return nullptr;
    }
}

float PluginAudioParameterState::getFloatParameterDefault (int index, float fallback) const
{
    auto* parameter = getFloatParameter (index);
    if (parameter == nullptr)
        return fallback;

    // Snapping computes start + n * interval in single precision, so a default that lies on the
    // step moves by rounding alone (a few units in the last place of the range's magnitude):
    // such a default stays as it was given.
    const auto& range = parameter->getNormalisableRange();
    const auto registered = floatDefaults[(size_t) index];
    const auto snapped = range.snapToLegalValue (registered);
    // Example: a range of 0 to 10 in steps of 0.1 gives rounding = min(0.001, 10 × 1e-5) = 0.0001.
    // A default of 0.3 that snaps to 0.3000001 is returned as 0.3, while 0.35 moves by 0.05 and
    // falls through. An interval of 0 makes rounding 0, so only an exact fit is kept.
    const auto rounding = juce::jmin (range.interval * 1.0e-2f, juce::jmax (std::abs (range.start), std::abs (range.end)) * 1.0e-5f);
    if (std::isfinite (registered) && std::abs (snapped - registered) <= rounding)
        return registered;

    // Otherwise the host parameter's own default, clamped to 0 to 1, is mapped into the range and
    // snapped.
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, static_cast<const juce::AudioProcessorParameter&> (*parameter).getDefaultValue())));
}

bool PluginAudioParameterState::floatParameterHolds (int index, float storeValue) const noexcept
{
    auto* parameter = getFloatParameter (index);
    if (parameter == nullptr)
        return false;

    const auto hostValue = parameter->get();
    // Also true when storeValue, taken to 0 to 1 and back, lands exactly on the host value, that
    // is, when the host holds the nearest value its range gives.
    return hostValue == storeValue || hostValue == parameter->convertFrom0to1 (parameter->convertTo0to1 (storeValue));
}

float PluginAudioParameterState::getSavedFloatValue (int index, float storeValue) const noexcept
{
    // The host value is saved only when it no longer holds the store value in that sense;
    // otherwise the store's value is kept as given.
    if (auto* parameter = getFloatParameter (index); parameter != nullptr && ! floatParameterHolds (index, storeValue))
        return parameter->get();
    return storeValue;
}

bool PluginAudioParameterState::isMeterCategory (juce::AudioProcessorParameter::Category category) noexcept
{
    // Relies on JUCE's Category enum keeping its meter categories contiguous from inputMeter to
    // otherMeter.
    return (int) category >= (int) juce::AudioProcessorParameter::inputMeter
        && (int) category <= (int) juce::AudioProcessorParameter::otherMeter;
}

// These hooks do nothing here; with isTransientParameter false, no parameter is skipped as
// transient.
void PluginAudioParameterState::applyHostParameter (int, float) {}
void PluginAudioParameterState::hostParameterChanged (int, float) {}
bool PluginAudioParameterState::isTransientParameter (int, int) { return false; }
void PluginAudioParameterState::parameterGestureChanged (int, bool) {}

//==============================================================================
void PluginAudioParameterState::parameterValueChanged (int hostIndex, float newValue)
{
    // Runs for every host change before any filtering, just as hostParameterChanged runs at the
    // end whether or not anything was recorded.
    applyHostParameter (hostIndex, newValue);

    auto index = -1;
    const auto kind = kindAndIndexOfHost (hostIndex, index);
    const auto excluded = kind >= 0 && isTransientParameter (kind, index);

    // A host index of no kind leaves kind at -1 and parameter null, so nothing is recorded.
    auto* parameter = hostParameterOf (kind, index);

    // A set method called with a source of 0 sets no suppression, so its change is recorded like a
    // host edit.
    if (parameter != nullptr
        && juce::MessageManager::existsAndIsCurrentThread()
        && getSuppressFeedback() == 0 && ! isStateOperation() && ! isApplyingState()
        && ! undoManager.isPerformingUndoRedo()
        && ! isMeterCategory (parameter->getCategory())
        && ! excluded
        && parameter->getParameterID().isNotEmpty())
    {
        // Only tried: a host thread saving or restoring state may hold it while it sets host
        // parameters, whose listener locks this call holds.
        if (const juce::ScopedTryLock treeLock (getStateTreeLock()); treeLock.isLocked())
        {
            // Names the transaction after the parameter, cut to 64 characters.
            beginThrottledTransaction (parameter->getName (64));

            juce::var value;
            // Floats are stored as double, ints as the range value rounded, and bools as value >=
            // 0.5, the same types storeParameters writes.
            if (kind == KIND_FLOAT)
                value = (double) static_cast<juce::AudioParameterFloat*> (parameter)->get();
            else if (kind == KIND_INT)
                value = juce::roundToInt (parameter->convertFrom0to1 (parameter->getValue()));
            else
                value = parameter->getValue() >= 0.5f;

            if (valueTreeState.state.isValid())
                valueTreeState.state.setPropertyExcludingListener (this, parameter->getParameterID(), value, &undoManager);
        }
    }

    hostParameterChanged (hostIndex, newValue);
}

void PluginAudioParameterState::beginThrottledTransaction (const juce::String& name)
{
    if (undoManager.isPerformingUndoRedo())
        return;

    // Changes less than UNDO_GROUP_MS apart share one transaction, and because the time updates on
    // every change, a continuous drag stays one step. The unsigned subtraction survives counter
    // wrap: last 0xFFFFFF00 and now 0x10 give 0x110, 272 ms. A lastTransactionTime of zero forces
    // a new transaction.
    const auto now = clock();
    if (lastTransactionTime == 0 || (uint32_t) (now - lastTransactionTime) > UNDO_GROUP_MS)
        undoManager.beginNewTransaction (name);
    lastTransactionTime = now;
}

//==============================================================================
void PluginAudioParameterState::createState (const juce::Identifier& type)
{
    // The listener leaves the old tree before the replacement and joins the new one, so only the
    // current tree notifies.
    if (valueTreeState.state.isValid())
        valueTreeState.state.removeListener (this);
    valueTreeState.replaceState (juce::ValueTree (type));
    valueTreeState.state.addListener (this);
}

void PluginAudioParameterState::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only changes that undo or redo replays on the root tree are applied. Ordinary edits are
    // excluded where they are written, and state operations are skipped.
    if (! isStateOperation() && tree == valueTreeState.state && undoManager.isPerformingUndoRedo())
        applyStateProperty (property, tree.getProperty (property));
}

void PluginAudioParameterState::valueTreeRedirected (juce::ValueTree& tree)
{
    // A redirected tree starts a fresh undo group with the next change.
    if (tree == valueTreeState.state)
        lastTransactionTime = 0;
}

bool PluginAudioParameterState::applyStateProperty (const juce::Identifier& name, const juce::var& value)
{
    juce::RangedAudioParameter* parameter = nullptr;
    // Finds the parameter by a linear search on ID over all processor parameters. Returns false
    // only when none matches, and true even when the value is then ignored.
    for (auto* candidate : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (candidate); withId != nullptr && withId->getParameterID() == name.toString())
        {
            parameter = withId;
            break;
        }

    if (parameter == nullptr)
        return false;

    auto index = -1;
    const auto kind = kindAndIndexOfHost (parameter->getParameterIndex(), index);
    if (kind >= 0 && isTransientParameter (kind, index))
        return true;

    const auto& range = parameter->getNormalisableRange();

    if (auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*> (parameter))
    {
        const auto current = floatParameter->get();
        // A void value keeps the current one, and a NaN leaves the parameter untouched.
        const auto wanted = value.isVoid() ? current : (float) varToDouble (value);
        if (std::isnan (wanted))
            return true;
        const auto target = range.snapToLegalValue (wanted);
        if (target != current)
        {
            // The applyingState marker keeps parameterValueChanged from recording this write as a
            // new undo step.
            const ScopedMarker applying (*this, Marker::applyingState, 1);
            parameter->setValueNotifyingHost (range.convertTo0to1 (target));
        }
    }
    else if (auto* intParameter = dynamic_cast<juce::AudioParameterInt*> (parameter))
    {
        const auto current = intParameter->get();
        const auto start = (int) range.start;
        const auto end = juce::jmax (start, (int) range.end);
        // The value is saturated to int32 and then clamped, so 1e12 into 0 to 7 gives 7. end is
        // raised to start first, so jlimit always gets an ordered pair.
        const auto target = value.isVoid() ? current : juce::jlimit (start, end, saturatingInt32 (varToDouble (value)));
        if (target != current)
        {
            const ScopedMarker applying (*this, Marker::applyingState, 1);
            parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue ((float) target)));
        }
    }
    else
    {
        const auto current = parameter->getValue() >= 0.5f;
        const auto target = value.isVoid() ? current : varToBool (value);
        if (target != current)
        {
            const ScopedMarker applying (*this, Marker::applyingState, 1);
            parameter->setValueNotifyingHost (target ? 1.0f : 0.0f);
        }
    }

    return true;
}

void PluginAudioParameterState::storeParameters()
{
    // The stateOperation marker and the null undo manager keep these writes out of the undo
    // history. Each value is keyed by the table ID of its kind and index.
    const ScopedMarker operation (*this, Marker::stateOperation, 1);
    auto& tree = valueTreeState.state;

    for (size_t i = 0; i < floatParameters.size(); ++i)
        if (auto* parameter = floatParameters[i])
            tree.setPropertyExcludingListener (this, pluginParamFloatId ((uint32_t) i), (double) parameter->get(), nullptr);

    for (size_t i = 0; i < intParameters.size(); ++i)
        if (auto* parameter = intParameters[i])
            tree.setPropertyExcludingListener (this, pluginParamIntId ((uint32_t) i), parameter->get(), nullptr);

    for (size_t i = 0; i < boolParameters.size(); ++i)
        if (auto* parameter = boolParameters[i])
            tree.setPropertyExcludingListener (this, pluginParamBoolId ((uint32_t) i), parameter->get(), nullptr);
}

void PluginAudioParameterState::restoreParameters (const void* data, int sizeInBytes)
{
    juce::ValueTree tree;
    // A negative size counts as 0. A blob that fails to parse, or whose root type differs from the
    // current tree's, changes nothing.
    if (PluginUntrustedInput::parseStateBlob (data, (size_t) juce::jmax (0, sizeInBytes), tree).isNotEmpty()
        || tree.getType() != valueTreeState.state.getType())
        return;

    valueTreeState.replaceState (tree);

    // Each property of the new tree is then pushed onto the parameter with its ID; properties that
    // match no parameter stay in the tree only.
    const auto properties = propertiesOf (valueTreeState.state);
    for (const auto& property : properties)
        applyStateProperty (property.name, property.value);
}

//==============================================================================
bool PluginAudioParameterState::setFloatParameter (int index, float value, uint8_t source)
{
    auto* parameter = getFloatParameter (index);
    if (parameter == nullptr)
        return false;

    // A NaN has no place on a host parameter; the store keeps it, the host keeps its value.
    if (std::isnan (value))
        return true;

    // The source is the suppressFeedback value for the rest of this call: non-zero keeps
    // parameterValueChanged from recording, while 0 lets the change be recorded.
    const ScopedMarker suppress (*this, Marker::suppressFeedback, source);
    const auto& range = parameter->getNormalisableRange();
    const auto target = range.snapToLegalValue (value);
    // Only a snapped value that differs is sent, so an equal value notifies nobody.
    if (target != parameter->get())
        parameter->setValueNotifyingHost (range.convertTo0to1 (target));
    return true;
}

bool PluginAudioParameterState::setIntParameter (int index, int value, uint8_t source)
{
    auto* parameter = getIntParameter (index);
    if (parameter == nullptr)
        return false;

    const ScopedMarker suppress (*this, Marker::suppressFeedback, source);
    if (value != parameter->get())
    {
        const auto& range = parameter->getNormalisableRange();
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue ((float) value)));
    }
    return true;
}

bool PluginAudioParameterState::setBoolParameter (int index, bool value, uint8_t source)
{
    auto* parameter = getBoolParameter (index);
    if (parameter == nullptr)
        return false;

    const ScopedMarker suppress (*this, Marker::suppressFeedback, source);
    if (value != parameter->get())
        parameter->setValueNotifyingHost (value ? 1.0f : 0.0f);
    return true;
}

//==============================================================================
bool PluginAudioParameterState::undo()
{
    if (! undoManager.canUndo())
        return false;

    const auto undone = undoManager.undo();
    // A successful undo ends the current group, so the next edit cannot merge into an undone
    // transaction.
    if (undone)
        lastTransactionTime = 0;
    return undone;
}

bool PluginAudioParameterState::redo()
{
    if (! undoManager.canRedo())
        return false;

    // A recorded change excludes this bridge from the tree's notifications, and the undo
    // manager's redo replays it the same way: the tree changes silently. Apply what changed.
    const auto before = propertiesOf (valueTreeState.state);
    const auto redone = undoManager.redo();
    if (redone)
    {
        // Properties that are new or differ from before are pushed onto their parameters;
        // properties the redo removed are not visited.
        applyChangedProperties (before);
        lastTransactionTime = 0;
    }
    return redone;
}

void PluginAudioParameterState::applyChangedProperties (const juce::NamedValueSet& before)
{
    const auto after = propertiesOf (valueTreeState.state);
    for (const auto& property : after)
        if (const auto* old = before.getVarPointer (property.name); old == nullptr || ! (*old == property.value))
            applyStateProperty (property.name, property.value);
}

void PluginAudioParameterState::clearUndoHistory()
{
    undoManager.clearUndoHistory();
    // With the history gone, the next change opens a new transaction.
    lastTransactionTime = 0;
}
