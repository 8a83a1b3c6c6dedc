/*
 * Saves the three slots into a state tree as one "ABSlotsStringIDs" child, holding the active slot
 * and one "ABSlot" child per slot, and reads them back. Property keys are parameter ids prefixed
 * "f_", "i_" or "b_" by kind, so keys of different kinds differ even where ids match. store,
 * writeSlot and readSlot all filter ids the same way: by the bridge's host parameters, and for
 * floats by takesPartFloat. readState first clears every slot's hasState, then reset marks each
 * slot the tree names, so slots the tree leaves out come back without state.
 */
#include "processor/LoudnessStateSlots.h"

#include "processor/LoudnessStateSerializationCommon.h"
#include "params/PluginAudioParameterState.h"
#include "params/PluginParams.h"
#include "util/PluginUtilities.h"

#include <cmath>

namespace
{
// These names are what restores look up, so renaming one leaves slots saved under the old name
// unread.
const juce::Identifier slotsId ("ABSlotsStringIDs");
const juce::Identifier slotId ("ABSlot");
const juce::Identifier activeSlotId ("activeSlot");
const juce::Identifier slotNumberId ("slot");
const juce::Identifier hasStateId ("hasState");

juce::Identifier floatKey (int i) { return juce::String ("f_") + pluginParamFloatId ((uint32_t) i); }
juce::Identifier intKey (int i) { return juce::String ("i_") + pluginParamIntId ((uint32_t) i); }
juce::Identifier boolKey (int i) { return juce::String ("b_") + pluginParamBoolId ((uint32_t) i); }
} // namespace

// Both conditions are needed: a host float that the store marks transient is neither stored,
// written nor read.
bool LoudnessStateSlots::takesPartFloat (int index, const PluginAudioParameterState& bridge) noexcept
{
    return bridge.hasFloatParameter (index) && ! PluginParams::isTransientParamFloat ((uint32_t) index);
}

// A slot outside 0..2 clamps to SLOT_A, so reset (7) wipes slot A; zeroing first keeps ids that do
// not take part at 0 rather than at an earlier slot's values.
LoudnessStateSlot& LoudnessStateSlots::reset (int32_t slot)
{
    auto& record = slots[(size_t) clampSlot (slot)];
    record = LoudnessStateSlot {};
    record.hasState = true;
    return record;
}

// Ids the bridge does not hold keep the 0 that reset gave them.
void LoudnessStateSlots::store (int32_t slot, const PluginParams& params, const PluginAudioParameterState& bridge)
{
    auto& record = reset (slot);
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (takesPartFloat (i, bridge))
            record.floats[(size_t) i] = params.getFloat ((uint32_t) i);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (bridge.hasIntParameter (i))
            record.ints[(size_t) i] = params.getInt ((uint32_t) i);
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (bridge.hasBoolParameter (i))
            record.bools[(size_t) i] = params.getBool ((uint32_t) i);
}

void LoudnessStateSlots::writeState (juce::ValueTree& tree, const PluginAudioParameterState& bridge)
{
    // Every slots child goes, however many a restored tree brought, so that the one written is
    // the one the next restore reads.
    for (auto old = tree.getChildWithName (slotsId); old.isValid(); old = tree.getChildWithName (slotsId))
        tree.removeChild (old, nullptr);

    // A slot without state is still written, with only its number and hasState false, so every
    // slot's child is present.
    juce::ValueTree slotsTree (slotsId);
    slotsTree.setProperty (activeSlotId, getActiveSlot(), nullptr);
    for (int32_t slot = SLOT_A; slot < SLOT_COUNT; ++slot)
    {
        juce::ValueTree child (slotId);
        child.setProperty (slotNumberId, slot, nullptr);
        child.setProperty (hasStateId, slots[(size_t) slot].hasState, nullptr);
        if (slots[(size_t) slot].hasState)
            writeSlot (child, slots[(size_t) slot], bridge);
        slotsTree.appendChild (child, nullptr);
    }
    tree.appendChild (slotsTree, nullptr);
}

// Without the child this returns before touching the slots or the active slot.
void LoudnessStateSlots::readState (const juce::ValueTree& tree, const PluginAudioParameterState& bridge)
{
    const auto slotsTree = tree.getChildWithName (slotsId);
    if (! slotsTree.isValid())
        return;

    // Only the flag is cleared; values stay in place but count for nothing until reset zeroes
    // them.
    for (auto& slot : slots)
        slot.hasState = false;
    // A missing property reads as 0, which is SLOT_A; 5 or a saturated huge value clamps to SLOT_A
    // as well.
    setActiveSlot (LoudnessStateSerializationCommon::saturatingInt (slotsTree.getProperty (activeSlotId, 0)));

    for (const auto& child : slotsTree)
    {
        // The -1 default skips children without a number; children are not checked by name, and if
        // two name the same slot the later wins, since reset zeroes the record again.
        const auto slot = LoudnessStateSerializationCommon::saturatingInt (child.getProperty (slotNumberId, -1));
        if (slot < SLOT_A || slot >= SLOT_COUNT || ! varToBool (child.getProperty (hasStateId, false)))
            continue;
        readSlot (child, reset (slot), bridge);
    }
}

// Floats are written as doubles and ints as int, the types readSlot converts back from.
void LoudnessStateSlots::writeSlot (juce::ValueTree& slotTree, const LoudnessStateSlot& slot, const PluginAudioParameterState& bridge)
{
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (takesPartFloat (i, bridge))
            slotTree.setProperty (floatKey (i), (double) slot.floats[(size_t) i], nullptr);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (bridge.hasIntParameter (i))
            slotTree.setProperty (intKey (i), (int) slot.ints[(size_t) i], nullptr);
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (bridge.hasBoolParameter (i))
            slotTree.setProperty (boolKey (i), slot.bools[(size_t) i], nullptr);
}

// A property that is missing or skipped leaves the 0 that readState's reset put there.
void LoudnessStateSlots::readSlot (const juce::ValueTree& slotTree, LoudnessStateSlot& slot, const PluginAudioParameterState& bridge)
{
    // A value that is not a finite number (a corrupt "nan" or "inf") counts as missing.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (takesPartFloat (i, bridge) && slotTree.hasProperty (floatKey (i)))
            if (const auto value = (float) varToDouble (slotTree.getProperty (floatKey (i))); std::isfinite (value))
                slot.floats[(size_t) i] = value;
    // Out-of-range ints saturate rather than wrap, so "1e99" reads as the int maximum.
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (bridge.hasIntParameter (i) && slotTree.hasProperty (intKey (i)))
            slot.ints[(size_t) i] = LoudnessStateSerializationCommon::saturatingInt (slotTree.getProperty (intKey (i)));
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (bridge.hasBoolParameter (i) && slotTree.hasProperty (boolKey (i)))
            slot.bools[(size_t) i] = varToBool (slotTree.getProperty (boolKey (i)));
}
