#pragma once

#include "params/PluginParamTables.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>

class PluginParams;
class PluginAudioParameterState;

/** One stored parameter set of a state slot; values of ids that do not take part stay 0. */
struct LoudnessStateSlot
{
    std::array<float, PLUGIN_PARAM_FLOAT_COUNT> floats {};
    std::array<int32_t, PLUGIN_PARAM_INT_COUNT> ints {};
    std::array<bool, PLUGIN_PARAM_BOOL_COUNT> bools {};
    bool hasState = false;
};

/** The three state slots A, B and C between which the editor's slot buttons switch, and the
    active slot. Only host parameters take part, never floats 101 and 196. The owner changes and
    reads them under its state lock: hosts save and restore state on threads of their own. */
class LoudnessStateSlots
{
public:
    enum Slot : int32_t { SLOT_A = 0, SLOT_B = 1, SLOT_C = 2, SLOT_COUNT = 3 };

    /** Zeroes the slot and marks it as holding state; a slot outside 0..2 gives SLOT_A. */
    LoudnessStateSlot& reset (int32_t slot);
    /** reset, then copies the store's value of every taking-part id. */
    void store (int32_t slot, const PluginParams& params, const PluginAudioParameterState& bridge);

    /** Replaces the "ABSlotsStringIDs" child by the slots as they are: the owner stores the live
        values into the active slot first. */
    void writeState (juce::ValueTree& tree, const PluginAudioParameterState& bridge);
    /** Reads the "ABSlotsStringIDs" child back; without one nothing changes. */
    void readState (const juce::ValueTree& tree, const PluginAudioParameterState& bridge);

    static void writeSlot (juce::ValueTree& slotTree, const LoudnessStateSlot& slot, const PluginAudioParameterState& bridge);
    static void readSlot (const juce::ValueTree& slotTree, LoudnessStateSlot& slot, const PluginAudioParameterState& bridge);

    static bool takesPartFloat (int index, const PluginAudioParameterState& bridge) noexcept;

    const LoudnessStateSlot& getSlot (int32_t slot) const noexcept { return slots[(size_t) clampSlot (slot)]; }
    LoudnessStateSlot& getSlot (int32_t slot) noexcept { return slots[(size_t) clampSlot (slot)]; }
    int32_t getActiveSlot() const noexcept { return activeSlot.load(); }
    /** A slot outside 0..2 makes SLOT_A active. */
    void setActiveSlot (int32_t slot) noexcept { activeSlot = clampSlot (slot); }

private:
    static int32_t clampSlot (int32_t slot) noexcept { return slot >= SLOT_A && slot < SLOT_COUNT ? slot : SLOT_A; }

    std::array<LoudnessStateSlot, SLOT_COUNT> slots;
    std::atomic<int32_t> activeSlot { SLOT_A };
};
