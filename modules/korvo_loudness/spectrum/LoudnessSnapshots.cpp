/*
 * Keeps, per measurement slot and input channel, a captured copy of a summed spectrum and its
 * block count, and moves slots to and from value trees and snapshot files. setEnabled arms a
 * slot's channels. Each non-direct setChannel call stages what it is offered and stores it only
 * into an armed channel, which it then disarms. Direct calls (copy, readSlot) store at once. All
 * channels of a slot share one bin count. importFile reads one slot through fromValueTree;
 * exportFile writes one slot through toValueTree.
 */
#include "spectrum/LoudnessSnapshots.h"

#include "io/PluginOutputFile.h"
#include "io/PluginUntrustedInput.h"
#include "util/PluginUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    const juce::Identifier snapshotsType ("Snapshots");
    const juce::Identifier channelCountId ("channelCount");
    const juce::Identifier measurementTypeId ("measurementType");
    const juce::Identifier binCountId ("binCount");

    juce::Identifier spectrumId (int32_t channel) { return "channel_" + juce::String (channel) + "_spectrum"; }
    juce::Identifier accumId (int32_t channel) { return "channel_" + juce::String (channel) + "_accum"; }

    // Counts from a tree: read through double, so that no stored value converts out of range.
    int32_t readCount (const juce::var& value, int32_t maximum) noexcept
    {
        // Truncates toward zero and caps. 3.7 gives 3, infinity gives maximum, and 0.5, negatives
        // or NaN give 0, since a NaN compare is false.
        const auto v = varToDouble (value);
        return v >= 1.0 ? (int32_t) std::min (v, (double) maximum) : 0;
    }

    // A stored spectrum is a sum of at least one block spectrum: readers divide by the count.
    float sanitisedAccum (float accum) noexcept
    {
        // NaN, infinity or 0.3 become 1, so a division by the count never divides by zero or by
        // less than one block; 5 stays 5.
        return std::isfinite (accum) && accum >= 1.0f ? accum : 1.0f;
    }
} // namespace

LoudnessSnapshots::~LoudnessSnapshots() = default;

const char* LoudnessSnapshots::slotName (int32_t type) noexcept
{
    switch (type)
    {
        case MEASUREMENT_NORMAL: return "Normal";
        case MEASUREMENT_TARGET: return "Target";
        case MEASUREMENT_OUTPUT: return "Output";
        // Every type not named above, invalid ones included, gets the name Source.
        default: return "Source";
    }
}

const LoudnessSnapshots::MeasurementData& LoudnessSnapshots::getSlot (int32_t type) const noexcept
{
    // An invalid type reads slot 0, so callers always get a slot.
    return slots[(size_t) (isValidType (type) ? type : 0)];
}

void LoudnessSnapshots::clearChannel (MeasurementData& slot, size_t channel)
{
    slot.spectra[channel].clear();
    // Releases the storage, and the null data pointer tells readers the channel holds no spectrum.
    slot.spectra[channel].shrink_to_fit();
    slot.data[channel] = nullptr;
    slot.accum[channel] = 0.0f;
}

void LoudnessSnapshots::resize (int32_t channelCount)
{
    // Counts are clamped to 0..MAX_CHANNELS. New channels start unarmed and empty; existing ones
    // keep their data.
    const auto count = (size_t) std::clamp (channelCount, 0, MAX_CHANNELS);

    for (auto& slot : slots)
    {
        slot.armed.resize (count, false);
        slot.spectra.resize (count);
        slot.stagedData.resize (count, nullptr);
        slot.stagedAccum.resize (count, 0.0f);
        slot.data.resize (count, nullptr);
        slot.accum.resize (count, 0.0f);

        // Pointers are taken again from spectra after the resize, so each names its own channel's
        // stored values, or is null when empty.
        for (size_t i = 0; i < count; ++i)
            slot.data[i] = slot.spectra[i].empty() ? nullptr : slot.spectra[i].data();
    }
}

void LoudnessSnapshots::setEnabled (int32_t type, bool enabled)
{
    if (! isValidType (type))
        return;

    auto& slot = slots[(size_t) type];

    // Disabling clears every stored channel and the bin count. Enabling keeps what is stored and
    // arms every channel, so the next non-direct setChannel of each channel captures.
    if (! enabled)
    {
        for (size_t i = 0; i < slot.spectra.size(); ++i)
            clearChannel (slot, i);
        slot.binCount = 0;
    }

    std::fill (slot.armed.begin(), slot.armed.end(), enabled);
}

void LoudnessSnapshots::setChannel (int32_t type, int32_t channel, int32_t binCount, const float* values, float accum, bool direct)
{
    if (! isValidType (type))
        return;

    auto& slot = slots[(size_t) type];
    if (channel < 0 || channel >= slot.getChannelCount())
        return;

    const auto c = (size_t) channel;

    if (! direct)
    {
        // Staged on every non-direct call, armed or not. Only the caller's pointer is kept here,
        // not a copy of its values.
        slot.stagedData[c] = values;
        slot.stagedAccum[c] = accum;
        slot.stagedBinCount = binCount;

        if (! slot.armed[c])
            return;
    }

    // Null or empty values store nothing, and an armed channel stays armed.
    if (values == nullptr || binCount <= 0)
        return;

    // A different bin count empties the other channels. With 1025 bins in channels 0 and 1,
    // storing 2049 bins into channel 1 clears channel 0.
    if (binCount != slot.binCount)
        for (size_t i = 0; i < slot.spectra.size(); ++i)
            if (i != c)
                clearChannel (slot, i);

    slot.spectra[c].assign (values, values + binCount);
    slot.data[c] = slot.spectra[c].data();
    slot.accum[c] = sanitisedAccum (accum);
    slot.binCount = binCount;
    // One capture per arming: later non-direct calls only stage until the slot is enabled again.
    slot.armed[c] = false;
}

void LoudnessSnapshots::copy (int32_t from, int32_t to)
{
    if (from == to || ! isValidType (from) || ! isValidType (to))
        return;

    const auto& source = slots[(size_t) from];
    // Only channels both slots have are copied. The copy is direct, so arming does not matter, and
    // a target channel whose source channel is empty keeps what it held.
    const auto count = std::min (slots[(size_t) to].getChannelCount(), source.getChannelCount());

    for (int32_t i = 0; i < count; ++i)
        if (source.data[(size_t) i] != nullptr)
            setChannel (to, i, source.binCount, source.data[(size_t) i], source.accum[(size_t) i], true);
}

//==============================================================================
juce::ValueTree LoudnessSnapshots::toValueTree (int32_t channelCount, int32_t type, bool single) const
{
    juce::ValueTree root (snapshotsType);
    root.setProperty (channelCountId, channelCount, nullptr);

    // A single tree holds one slot and names its type; a full tree holds every slot, each as a
    // child named by slotName.
    if (single)
    {
        writeSlot (root, type, channelCount);
        root.setProperty (measurementTypeId, slotName (type), nullptr);
    }
    else
    {
        for (int32_t t = 0; t < MEASUREMENT_COUNT; ++t)
            writeSlot (root, t, channelCount);
    }

    return root;
}

void LoudnessSnapshots::writeSlot (juce::ValueTree& root, int32_t type, int32_t channelCount) const
{
    const auto& slot = getSlot (type);
    juce::ValueTree child (slotName (type));
    child.setProperty (binCountId, slot.binCount, nullptr);

    for (int32_t i = 0; i < channelCount && i < (int32_t) slot.data.size(); ++i)
    {
        const auto* spectrum = slot.data[(size_t) i];
        // Channels without data, or whose stored length differs from the slot's bin count, are
        // left out of the tree.
        if (spectrum == nullptr || (int32_t) slot.spectra[(size_t) i].size() != slot.binCount)
            continue;

        // Little-endian 32-bit floats, as this platform stores them.
        child.setProperty (spectrumId (i), juce::var (juce::MemoryBlock (spectrum, (size_t) slot.binCount * sizeof (float))), nullptr);
        child.setProperty (accumId (i), slot.accum[(size_t) i], nullptr);
    }

    // binCount is always the first property, so more than one means at least one channel was
    // written; an empty slot adds no child.
    if (child.getNumProperties() > 1)
        root.appendChild (child, nullptr);
}

int32_t LoudnessSnapshots::fromValueTree (const juce::ValueTree& tree, int32_t type, bool single)
{
    if (! tree.isValid() || ! tree.hasType (snapshotsType))
        return 0;

    // A missing or non-positive count reads as 0, so nothing is read.
    auto count = readCount (tree.getProperty (channelCountId, 0), MAX_CHANNELS);

    // Slots that already have channels match the engine's inputs: a tree from a narrower or wider
    // layout only fills them. Shrinking them would leave the engine's other channels unable to
    // capture; only slots not yet sized (a state restored before preparation) take its count.
    if (single || getChannelCount() > 0)
        count = std::min (count, getChannelCount());
    else
        resize (count);

    // The first child is read into slot type whatever its name, so a file exported from one slot
    // can be imported into another.
    if (single)
        return readSlot (tree.getChild (0), type, count);

    int32_t stored = 0;
    for (int32_t t = 0; t < MEASUREMENT_COUNT; ++t)
        stored += readSlot (tree.getChildWithName (slotName (t)), t, count);
    return stored;
}

int32_t LoudnessSnapshots::readSlot (const juce::ValueTree& child, int32_t type, int32_t channelCount)
{
    if (! child.isValid() || ! isValidType (type))
        return 0;

    // More bins than the largest FFT gives come from no spectrum of ours.
    const auto bins = readCount (child.getProperty (binCountId, 0), std::numeric_limits<int32_t>::max() / 4);
    if (bins <= 0 || bins > MAX_BIN_COUNT || channelCount <= 0)
        return 0;

    int32_t stored = 0;
    std::vector<float> values;

    for (int32_t i = 0; i < channelCount; ++i)
    {
        const auto* blob = child.getProperty (spectrumId (i)).getBinaryData();
        // The blob must hold exactly bins floats: 1025 bins need 4100 bytes. Any other size skips
        // the channel.
        if (blob == nullptr || (int64_t) blob->getSize() != (int64_t) bins * (int64_t) sizeof (float))
            continue;

        // Copied out: the blob's bytes need not be aligned for floats.
        values.resize ((size_t) bins);
        std::memcpy (values.data(), blob->getData(), blob->getSize());
        // A missing accum reads as 0, and setChannel then stores it as 1.
        const auto accum = (float) varToDouble (child.getProperty (accumId (i), 0.0));
        // Direct, so arming does not matter. A bin count that differs from the slot's clears its
        // other channels before this one is stored.
        setChannel (type, i, bins, values.data(), accum, true);
        ++stored;
    }

    return stored;
}

//==============================================================================
juce::String LoudnessSnapshots::importFile (const FileRequest& request)
{
    // Returns an error message, or an empty string on success.
    if (! request.file.existsAsFile())
        return "The snapshot file " + request.file.getFullPathName().quoted() + " does not exist.";

    juce::MemoryBlock bytes;
    juce::ValueTree tree;
    auto error = PluginUntrustedInput::readFile (request.file, PluginUntrustedInput::SNAPSHOT_FILE, bytes);
    if (error.isEmpty())
        error = PluginUntrustedInput::parseValueTree (bytes.getData(), bytes.getSize(), PluginUntrustedInput::SNAPSHOT_FILE, tree);
    if (error.isNotEmpty())
        return "The file " + request.file.getFileName().quoted() + " is not a snapshot file: " + error + ".";

    if (! tree.hasType (snapshotsType))
        return "The file " + request.file.getFileName().quoted() + " holds no snapshot.";

    // Fails when no channel within the slot's channel count had a blob of the right size.
    if (fromValueTree (tree, request.type, true) == 0)
        return "The file " + request.file.getFileName().quoted() + " holds no spectrum for these channels.";

    return {};
}

juce::String LoudnessSnapshots::exportFile (const FileRequest& request) const
{
    const auto tree = toValueTree (getChannelCount(), request.type, true);
    // No child means the slot had no channel that writeSlot would write.
    if (tree.getNumChildren() == 0)
        return "The " + juce::String (slotName (request.type)) + " snapshot is empty: nothing was written.";

    // A file that importing would refuse is not written.
    const auto limit = PluginUntrustedInput::SNAPSHOT_FILE.maxBytes;
    // The tree's XML size is checked against the import limit before anything is written.
    if (PluginUntrustedInput::xmlSizeOf (tree) > limit)
        return "The " + juce::String (slotName (request.type)) + " snapshot of " + juce::String (getChannelCount())
             + " channels is too large for a snapshot file (at most " + juce::String ((juce::int64) (limit >> 20)) + " MB): nothing was written.";

    const auto xml = tree.createXml();
    if (xml == nullptr)
        return "Could not write the snapshot file " + request.file.getFullPathName().quoted() + ".";

    // Chosen in a dialog: a FIFO is written only while a program reads from it.
    PluginOutputFile output (request.file, PluginOutputFile::SpecialFiles::NEED_READER);
    // The XML is written only when a stream could be made. commit's error string alone decides
    // whether the export failed.
    if (const auto stream = output.createStream())
        xml->writeTo (*stream);
    if (const auto error = output.commit(); error.isNotEmpty())
        return "Could not write the snapshot file " + request.file.getFullPathName().quoted() + ": " + error + ".";
    return {};
}
