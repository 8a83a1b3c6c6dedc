#pragma once

#include "meter/LoudnessTypes.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>
#include <vector>

/** Frozen copies of the running spectrum of each row (MeasurementType), kept per input channel
    so that they can be drawn beside the live spectra, copied between rows, written to and read
    from "*.xml" files and saved with the processor state as the "Snapshots" tree.

    A slot is armed when its snapshot switch goes on: each armed channel stores the first live
    spectrum it is offered. A stored spectrum is a running sum with its accumulation count (at
    least 1), so its average is the spectrum divided by the count. All calls run under the
    engine's snapshot lock; only the file and tree operations allocate. */
class LoudnessSnapshots
{
public:
    /** Upper bound of the channel count a tree or file may ask for. */
    static constexpr int32_t MAX_CHANNELS = 1024;
    /** The bins of the largest FFT (65536 points); a tree or file with more stores nothing. */
    static constexpr int32_t MAX_BIN_COUNT = 65536 / 2 + 1;

    /** One slot. */
    struct MeasurementData
    {
        /** A read-only view: the bin count and, per channel, a spectrum (or null) and its count. */
        struct Snapshot
        {
            int32_t binCount = 0;
            int32_t channelCount = 0;
            const float* const* data = nullptr;
            const float* accum = nullptr;
        };

        /** Owned copies of the stored spectra, one per channel. */
        std::vector<std::vector<float>> spectra;
        /** The live spectrum last offered per channel (the offerer's buffer), its count and bins. */
        std::vector<const float*> stagedData;
        std::vector<float> stagedAccum;
        int32_t stagedBinCount = 0;
        /** The stored spectrum per channel (inside spectra), null when the channel holds none. */
        std::vector<const float*> data;
        std::vector<float> accum;
        /** Bins of every stored spectrum of this slot. */
        int32_t binCount = 0;
        /** True while the channel waits to capture; its length is the slot's channel count. */
        std::vector<bool> armed;

        int32_t getChannelCount() const noexcept { return (int32_t) armed.size(); }
        Snapshot live() const noexcept { return { stagedBinCount, getChannelCount(), stagedData.data(), stagedAccum.data() }; }
        Snapshot stored() const noexcept { return { binCount, getChannelCount(), data.data(), accum.data() }; }
    };

    /** A file operation on one slot. */
    struct FileRequest
    {
        int32_t type = MEASUREMENT_SOURCE;
        juce::File file;
    };

    LoudnessSnapshots() = default;
    virtual ~LoudnessSnapshots();

    /** Gives every slot channelCount channels; channels beyond it are dropped, new ones empty. */
    void resize (int32_t channelCount);
    /** On: arms every channel of the slot. Off: forgets its content and disarms it. */
    void setEnabled (int32_t type, bool enabled);
    /** A live offer (direct false) stages values and stores them when the channel is armed; a
        direct store always copies. Offers for channels or types the slots do not have are
        ignored. A stored spectrum with another bin count than the slot's empties the slot's other
        channels, so every stored spectrum has the slot's bin count. A count below 1 (or not a
        number) is stored as 1. */
    void setChannel (int32_t type, int32_t channel, int32_t binCount, const float* values, float accum, bool direct);
    /** Stores every stored channel of slot from into slot to; nothing when from equals to. */
    void copy (int32_t from, int32_t to);

    /** The "Snapshots" tree: every slot, or (single) only slot type with its "measurementType". */
    juce::ValueTree toValueTree (int32_t channelCount, int32_t type, bool single) const;
    /** Appends the child of slot type to root when it holds at least one channel. */
    void writeSlot (juce::ValueTree& root, int32_t type, int32_t channelCount) const;
    /** Loads a "Snapshots" tree: every slot, or (single) the tree's first child into slot type,
        within the present channel count; slots without channels yet take the tree's
        "channelCount". Channels the tree does not fill keep what they held; trees of another
        type change nothing. Returns the number of channel spectra stored. */
    int32_t fromValueTree (const juce::ValueTree& tree, int32_t type, bool single);
    /** Stores the channels of one slot child whose spectra have exactly "binCount" floats;
        other channels keep what they held. Returns the number stored. */
    int32_t readSlot (const juce::ValueTree& child, int32_t type, int32_t channelCount);

    /** Reads a snapshot file into slot request.type. Returns an empty string on success, else a
        text for the user; a file that does not load changes nothing. */
    juce::String importFile (const FileRequest& request);
    /** Writes slot request.type to a snapshot file (XML, CR LF line ends). An empty slot writes
        nothing. Returns an empty string on success, else a text for the user. */
    juce::String exportFile (const FileRequest& request) const;

    /** Slot type; types outside 0 to 3 give slot 0. */
    const MeasurementData& getSlot (int32_t type) const noexcept;
    int32_t getChannelCount() const noexcept { return slots[0].getChannelCount(); }

    /** "Source", "Normal", "Target" or "Output"; other values give "Source". */
    static const char* slotName (int32_t type) noexcept;

private:
    static bool isValidType (int32_t type) noexcept { return type >= 0 && type < MEASUREMENT_COUNT; }
    static void clearChannel (MeasurementData& slot, size_t channel);

    std::array<MeasurementData, MEASUREMENT_COUNT> slots;
};
