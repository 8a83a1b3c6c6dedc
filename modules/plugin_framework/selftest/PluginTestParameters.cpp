// The shared self-tests of the parameter store, the host parameters and processor state.

#include "selftest/PluginTest.h"

#include "params/PluginParams.h"
#include "params/PluginParamsListener.h"
#include "params/PluginStateFile.h"
#include "processor/PluginAudioProcessor.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Exercises the parameter store and the processor that mirrors it into host parameters. The
// exclusion test uses a bare store. The coverage check takes any processor and moves each
// registered parameter off its reset default, checking range mirroring and clamping on the way. It
// then resets with a recording listener attached and requires a notification for every moved
// parameter. The state test round-trips the processor's normalised host values through an
// in-memory blob, then through a state file loaded into a fresh processor.
constexpr double FLOAT_TOLERANCE = 0.001;

/** Removes the listener from the store when it goes, also when a check throws. */
class ScopedParamsListener
{
public:
    ScopedParamsListener (PluginParams& p, PluginParamsListener& l) : params (p), listener (l) { params.addListener (&listener); }
    ~ScopedParamsListener() { params.removeListener (&listener); }

    // Copies are deleted because a copy's destructor would remove the same listener a second time.
    ScopedParamsListener (const ScopedParamsListener&) = delete;
    ScopedParamsListener& operator= (const ScopedParamsListener&) = delete;

private:
    PluginParams& params;
    PluginParamsListener& listener;
};

// One parameter the coverage check moved off its default: kind and index pick the listener array
// to check later, and id names it in failure text.
struct DirtiedParameter
{
    PluginParams::ParamKind kind;
    int index;
    juce::String id;
};

// Any kind other than float or int is reported as "bool".
const char* kindWord (PluginParams::ParamKind kind) noexcept
{
    return kind == PluginParams::PARAM_KIND_FLOAT ? "float" : kind == PluginParams::PARAM_KIND_INT ? "int" : "bool";
}

// Puts each entry on its own indented line after a message's colon; an empty list gives an empty
// string.
std::string listLines (const std::vector<juce::String>& entries)
{
    std::string lines;
    for (const auto& entry : entries)
        lines += "\n  " + entry.toStdString();
    return lines;
}
} // namespace

//==============================================================================
void PluginTest::runParameterResetExclusionsTest()
{
    PluginParams params;
    // Resets everything first, so both sources start from their defaults before being moved.
    params.resetParamsExcept (true, true, 1, nullptr);

    const auto sourceR = params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R);
    const auto sourceG = params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_G);
    // Moves the value by one toward or past zero so it differs from the default: a default of 0.5
    // becomes -0.5, and a default of 0 becomes 1.
    const auto changedR = sourceR > 0.0f ? sourceR - 1.0f : sourceR + 1.0f;
    params.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, changedR, 0);
    params.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_G, sourceG > 0.0f ? sourceG - 1.0f : sourceG + 1.0f, 0);

    // The predicate is asked per kind and index; true for float SOURCE_R alone keeps that one out
    // of the reset, while G must still go back to its default.
    params.resetParamsExcept (true, false, 1, [] (int32_t kind, int32_t index)
    {
        return kind == PluginParams::PARAM_KIND_FLOAT && index == PLUGIN_PARAM_FLOAT_SOURCE_R;
    });

    require (params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R) == changedR, "expected reset exclusions to preserve excluded parameters");
    require (params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_G) == sourceG, "expected reset exclusions not to suppress other parameters");
}

//==============================================================================
void PluginTest::runParameterResetCoverageTest()
{
    PluginAudioProcessor processor;
    checkParameterResetCoverage (processor);
}

void PluginTest::checkParameterResetCoverage (PluginAudioProcessor& processor)
{
    /** Records which parameters a reset notified. */
    struct ResetCoverageListener : PluginParamsListener
    {
        // Each callback marks only the index; the old value, new value and flag arguments are
        // ignored.
        void floatParamChanged (int32_t index, float, float, uint8_t) override { mark (floats.data(), floats.size(), index); }
        void intParamChanged (int32_t index, int32_t, int32_t, uint8_t) override { mark (ints.data(), ints.size(), index); }
        void boolParamChanged (int32_t index, bool, bool, uint8_t) override { mark (bools.data(), bools.size(), index); }

        // Indices outside the array are dropped rather than written past its end.
        static void mark (bool* flags, size_t count, int32_t index)
        {
            if (index >= 0 && (size_t) index < count)
                flags[index] = true;
        }

        // Value-initialised to false and sized by the same counts the dirtying loops run over, so
        // every dirtied index fits.
        std::array<bool, PLUGIN_PARAM_FLOAT_COUNT> floats {};
        std::array<bool, PLUGIN_PARAM_INT_COUNT> ints {};
        std::array<bool, PLUGIN_PARAM_BOOL_COUNT> bools {};
    };

    auto& params = processor.getParams();
    // Starts from defaults, so d, read per parameter below, is the value the final reset must
    // notify back to.
    params.resetParams (true, true, 1);

    std::vector<DirtiedParameter> dirtied;
    std::vector<juce::String> couldNotDirty;

    // Each parameter counts as dirtied when it ends up away from the value the reset gave it
    // (its default), whatever the clamping checks left it at just before the dirtying write.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        // Indices the processor does not register as host parameters are skipped and never
        // counted, dirtied or not.
        auto* parameter = processor.getFloatParameter (i);
        if (parameter == nullptr)
            continue;

        const auto id = parameter->getParameterID();
        const auto index = (uint32_t) i;
        const auto d = params.getFloat (index);
        const auto& mirrored = params.getFloatRange (index);
        const auto& host = parameter->range;

        // The store must hold a range mirrored from the host parameter, equal within
        // FLOAT_TOLERANCE in start, end and interval.
        require (mirrored.mirrored, "expected mirrored float range for " + id.toStdString());
        require (nearlyEqual (mirrored.start, host.start, FLOAT_TOLERANCE) && nearlyEqual (mirrored.end, host.end, FLOAT_TOLERANCE)
                     && nearlyEqual (mirrored.interval, host.interval, FLOAT_TOLERANCE),
                 "expected matching float range for " + id.toStdString());

        const auto start = mirrored.start, end = mirrored.end;
        // A non-finite or empty range has no out-of-range value to write, so that parameter is
        // neither clamp-checked nor dirtied.
        if (! (std::isfinite (start) && std::isfinite (end) && start < end))
            continue;

        const auto span = end - start;
        // Writes one full span past each end: for a range of 0 to 10 the writes are -10 and 20,
        // which must land on the snapped 0 and 10.
        params.setFloat (index, start - span, 1);
        require (nearlyEqual (params.getFloat (index), host.snapToLegalValue (start), FLOAT_TOLERANCE),
                 "expected lower float clamping for " + id.toStdString());
        params.setFloat (index, end + span, 1);
        require (nearlyEqual (params.getFloat (index), host.snapToLegalValue (end), FLOAT_TOLERANCE),
                 "expected upper float clamping for " + id.toStdString());

        // Writes the end away from the default: a default of 0 in 0 to 10 writes 10, and any other
        // default writes 0. Only a result within tolerance of d counts as could-not-dirty.
        params.setFloat (index, std::abs (start - d) < FLOAT_TOLERANCE ? end : start, 1);
        if (std::abs (params.getFloat (index) - d) >= FLOAT_TOLERANCE)
            dirtied.push_back ({ PluginParams::PARAM_KIND_FLOAT, i, id });
        else
            couldNotDirty.push_back ("float " + id);
    }

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        auto* parameter = processor.getIntParameter (i);
        if (parameter == nullptr)
            continue;

        const auto id = parameter->getParameterID();
        const auto index = (uint32_t) i;
        const auto d = params.getInt (index);
        const auto& hostRange = parameter->getNormalisableRange();
        // Host bounds are truncated to int32, and hi is raised to lo when the end lies below the
        // start, so a reversed range reads as empty and is skipped.
        const auto lo = (int32_t) hostRange.start;
        const auto hi = std::max (lo, (int32_t) hostRange.end);
        const auto& mirrored = params.getIntRange (index);

        require (mirrored.mirrored, "expected mirrored int range for " + id.toStdString());
        require (mirrored.start == lo && mirrored.end == hi, "expected matching int range for " + id.toStdString());

        const auto min = mirrored.start, max = mirrored.end;
        // A single-value range cannot be moved off its default.
        if (! (max > min))
            continue;

        // min - 1 and max + 1 are written only when they cannot overflow int32.
        if (min > std::numeric_limits<int32_t>::min())
        {
            params.setInt (index, min - 1, 1);
            require (params.getInt (index) == min, "expected lower int clamping for " + id.toStdString());
        }
        if (max < std::numeric_limits<int32_t>::max())
        {
            params.setInt (index, max + 1, 1);
            require (params.getInt (index) == max, "expected upper int clamping for " + id.toStdString());
        }

        // Writes whichever bound differs from the default: max when the default sits at min,
        // otherwise min.
        params.setInt (index, min == d ? max : min, 1);
        if (params.getInt (index) != d)
            dirtied.push_back ({ PluginParams::PARAM_KIND_INT, i, id });
        else
            couldNotDirty.push_back ("int " + id);
    }

    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
    {
        auto* parameter = processor.getBoolParameter (i);
        if (parameter == nullptr)
            continue;

        const auto id = parameter->getParameterID();
        const auto index = (uint32_t) i;
        const auto d = params.getBool (index);
        const auto& mirrored = params.getBoolRange (index);

        require (mirrored.mirrored, "expected mirrored bool range for " + id.toStdString());
        require (! mirrored.start && mirrored.end, "expected standard bool range for " + id.toStdString());

        // Narrows the mirrored range to true..true so that writing false must clamp to true. It
        // restores false..true before the require, so a failing check never leaves the narrowed
        // range behind.
        params.mirrorBoolRange (index, true, true);
        params.setBool (index, false, 1);
        const auto clamped = params.getBool (index);
        params.mirrorBoolRange (index, false, true);
        require (clamped, "expected bool clamping for " + id.toStdString());

        // The clamping check may already have left the bool at ! d: it is dirtied all the same.
        params.setBool (index, ! d, 1);
        if (params.getBool (index) != d)
            dirtied.push_back ({ PluginParams::PARAM_KIND_BOOL, i, id });
        else
            couldNotDirty.push_back ("bool " + id);
    }

    // Keeps the coverage assertion from passing vacuously when no parameter is registered.
    require (! dirtied.empty(), "expected at least one registered parameter to be dirtied");
    // Every registered parameter with a usable range must have moved; one that could not would go
    // unchecked by the reset below.
    require (couldNotDirty.empty(), "reset coverage test could not dirty " + std::to_string (couldNotDirty.size())
                                        + " registered parameter(s):" + listLines (couldNotDirty));

    ResetCoverageListener listener;
    {
        // The inner scope detaches the listener right after the reset, and also when the reset
        // throws.
        const ScopedParamsListener attached (params, listener);
        params.resetParams (true, true, 1);
    }

    // Dirtied in kind order (floats, ints, bools), each kind in index order.
    std::vector<juce::String> notReset;
    for (const auto& parameter : dirtied)
    {
        // The index came from a loop bounded by the same count as the listener's array, so the
        // lookup stays in range.
        const auto i = (size_t) parameter.index;
        const auto notified = parameter.kind == PluginParams::PARAM_KIND_FLOAT ? listener.floats[i]
                            : parameter.kind == PluginParams::PARAM_KIND_INT   ? listener.ints[i]
                                                                               : listener.bools[i];
        if (! notified)
            notReset.push_back (juce::String (kindWord (parameter.kind)) + " " + parameter.id);
    }

    require (notReset.empty(), "resetParams did not reset " + std::to_string (notReset.size())
                                   + " dirty registered parameter(s):" + listLines (notReset));
}

//==============================================================================
void PluginTest::runAudioProcessorStateTest()
{
    PluginAudioProcessor processor;
    juce::MemoryBlock state;
    // Taken before any value moves, so the blob holds the starting values the restores must bring
    // back.
    processor.getStateInformation (state);

    const auto& parameters = processor.getParameters();
    std::vector<float> before;
    for (auto* parameter : parameters)
        before.push_back (parameter->getValue());

    int moved = 0;
    for (size_t i = 0; i < before.size(); ++i)
    {
        // Pushes each normalised value to the opposite extreme, so 0.3 goes to 1 and 0.7 to 0.
        // Unchanged values are not counted, but at least one must move for the restore checks to
        // mean anything.
        parameters[(int) i]->setValueNotifyingHost (before[i] < 0.5f ? 1.0f : 0.0f);
        moved += std::abs (parameters[(int) i]->getValue() - before[i]) > 1.0e-6f ? 1 : 0;
    }
    require (moved >= 1, "expected generic processor parameters to accept probe values");

    // Compares position by position against the snapshot within 1e-5, indexing the list by the
    // snapshot's size.
    const auto holdsBefore = [&before] (const juce::Array<juce::AudioProcessorParameter*>& list)
    {
        for (size_t i = 0; i < before.size(); ++i)
            if (std::abs (list[(int) i]->getValue() - before[i]) > 1.0e-5f)
                return false;
        return true;
    };

    processor.setStateInformation (state.getData(), (int) state.getSize());
    require (holdsBefore (parameters), "expected in-memory processor state to restore every registered parameter");

    const TemporaryFile stateFile ("korvo-common-audio-processor-state", ".preset");
    const auto& file = stateFile.getFile();
    require (PluginStateFile::saveProcessorState (processor, file).wasOk(), "expected processor state file save to succeed");

    juce::MemoryBlock read;
    // Reads the file raw, apart from loading it, to require that a non-empty blob was stored.
    require (PluginStateFile::readStateFile (file, read).wasOk(), "expected processor state file read to succeed");
    require (read.getSize() > 0, "expected processor state file to contain a state blob");

    PluginAudioProcessor reloaded;
    require (PluginStateFile::loadProcessorState (reloaded, file).wasOk(), "expected processor state file load to succeed");
    // The count check comes before holdsBefore, which indexes the reloaded list by the original
    // count.
    require ((size_t) reloaded.getParameters().size() == before.size(), "expected reloaded processor to register the same parameter count");
    require (holdsBefore (reloaded.getParameters()), "expected file-backed processor state to restore every registered parameter");
}
