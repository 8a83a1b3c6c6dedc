#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

class PluginParams;
class PluginAudioParameterState;

/** Writes a store's values into a state tree, one property per parameter named by its id, and
    reads them back, translating state written by older versions.

    With a host parameter bridge given, only parameters registered with the host take part (and
    written values are those of the host parameters, a float as the store's exact value while
    its host parameter holds it); without one, every parameter does.
    Floats 101 and 196 are output values: never written (a property of theirs is removed), and
    read as 0 whenever they take part. */
class LoudnessStateSerializationCommon
{
public:
    LoudnessStateSerializationCommon (PluginParams& params, const PluginAudioParameterState* hostParameters);
    virtual ~LoudnessStateSerializationCommon() = default;

    void writeParameterProperties (juce::ValueTree& tree, juce::ValueTree::Listener* listenerToExclude, juce::UndoManager* undoManager) const;
    /** Reads every taking-part parameter (latency parameters first), then migrates legacy
        properties. All writes use source 1. */
    void readParameterProperties (const juce::ValueTree& tree);
    /** Old ratio property to new percent parameter, when the tree has the old and lacks the new. */
    void migrateRatioToPercent (const juce::ValueTree& tree, int oldIndex, int newIndex);

    /** Turns a numeric key of an older numbering into the id at that position of names; false
        (key unchanged) when the number lies outside the list. The number is read like the C
        library's atoi (leading digits, 0 without any), saturating instead of overflowing. */
    static bool migrateParamKey (juce::String& key, const juce::StringArray& names);

    /** A var as an int, truncated toward zero and saturated to the int range; NaN reads as 0. */
    static int32_t saturatingInt (const juce::var& value) noexcept;

private:
    bool takesPartFloat (int index) const noexcept;
    bool takesPartInt (int index) const noexcept;
    bool takesPartBool (int index) const noexcept;
    void migrateLegacyProperties (const juce::ValueTree& tree);

    PluginParams& params;
    const PluginAudioParameterState* hostParameters;
};
