/*
 * Reads and upgrades preset entries, and decides which parameters a preset load skips. Keys in an
 * entry's int, float and bool maps resolve to table indexes. Current keys resolve by their id
 * text, and legacy digit keys by their position in a list of legacy names. Map keys are tried
 * first by the address of their pooled identifier, through an IdIndex built once per kind.
 * upgradedCopy rewrites a legacy entry's maps under current ids and stamps the current version.
 * LoudnessPresetLoadFilter, made from the user options, tells which visual and range parameters a
 * load leaves alone and which a full reset keeps.
 */
#include "library/LoudnessPresetEntry.h"

#include "params/PluginParamTables.h"
#include "settings/PluginUserOptions.h"
#include "util/PluginUtilities.h"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
    const juce::Identifier nameId ("name");
    const juce::Identifier optionsId ("options");
    const juce::Identifier versionId ("version");
    const juce::Identifier scaleLookaheadId ("scaleLookahead");
    const juce::Identifier forceRangesId ("forceLoadPresetRanges");

    // Digits only marks a key as a legacy position rather than an id.
    bool isLegacyIndexKey (const juce::String& key) noexcept
    {
        return key.containsOnly ("0123456789");
    }

    // Kind 0 is int, 1 float, and any other value bool; idOf maps kinds the same way.
    int32_t idCount (int32_t kind) noexcept
    {
        return kind == 0 ? (int32_t) PLUGIN_PARAM_INT_COUNT : kind == 1 ? (int32_t) PLUGIN_PARAM_FLOAT_COUNT
                                                                : (int32_t) PLUGIN_PARAM_BOOL_COUNT;
    }

    const char* idOf (int32_t kind, int32_t index) noexcept
    {
        return kind == 0 ? pluginParamIntId ((uint32_t) index) : kind == 1 ? pluginParamFloatId ((uint32_t) index)
                                                                         : pluginParamBoolId ((uint32_t) index);
    }

    /** The ids of one kind, by text and by the address of their pooled identifier. A preset
        list holds hundreds of thousands of keys: comparing each with every id took most of a
        start with a thousand presets. */
    struct IdIndex
    {
        // Keys view the texts idOf returns; they are not copied.
        std::unordered_map<std::string_view, int32_t> byText;
        /** Keeps each id's pooled text alive, so that an identifier of the same text made
            anywhere has the same address. */
        std::vector<juce::Identifier> identifiers;

        /** Open addressing on the addresses: a few nanoseconds a look-up, in a few kilobytes. */
        static constexpr size_t SLOTS = 1024;   // a power of two, well above the largest kind
        // A null address marks an empty slot, which ends a probe.
        std::array<const void*, SLOTS> pooled {};
        std::array<int32_t, SLOTS> pooledIndex {};

        static size_t slotOf (const void* address) noexcept
        {
            // The shift keeps the top 10 of the product's 64 bits, so the slot lies in 0 to 1023,
            // exactly the range of SLOTS.
            return (size_t) (((uint64_t) (uintptr_t) address * 0x9e3779b97f4a7c15ULL) >> 54);
        }

        int32_t findPooled (const void* address) const noexcept
        {
            // Linear probing: masking with SLOTS - 1 wraps past the end to slot 0 because SLOTS is
            // a power of two. The loop ends at the address or at an empty slot, and -1 means no id
            // of this kind has that pooled text.
            for (auto slot = slotOf (address);; slot = (slot + 1) & (SLOTS - 1))
            {
                if (pooled[slot] == address)
                    return pooledIndex[slot];
                if (pooled[slot] == nullptr)
                    return -1;
            }
        }

        explicit IdIndex (int32_t kind)
        {
            // With each kind below half the slots, at least half stay empty, so every probe
            // reaches a null slot and ends.
            static_assert (PLUGIN_PARAM_FLOAT_COUNT < SLOTS / 2 && PLUGIN_PARAM_INT_COUNT < SLOTS / 2 && PLUGIN_PARAM_BOOL_COUNT < SLOTS / 2);

            for (int32_t i = 0; i < idCount (kind); ++i)
            {
                // The first of two equal ids wins, as a walk over the table in index order finds it.
                if (! byText.emplace (idOf (kind, i), i).second)
                    continue;

                // A key made of digits is taken for a legacy index before any id.
                jassert (! isLegacyIndexKey (idOf (kind, i)));
                // The stored address is that of the pooled text, not of the vector element, so the
                // vector growing leaves it valid.
                identifiers.emplace_back (idOf (kind, i));
                auto slot = slotOf (identifiers.back().getCharPointer().getAddress());
                // A taken slot sends the address on to the next free one, the same walk findPooled
                // makes.
                while (pooled[slot] != nullptr)
                    slot = (slot + 1) & (SLOTS - 1);
                pooled[slot] = identifiers.back().getCharPointer().getAddress();
                pooledIndex[slot] = i;
            }
        }
    };

    const IdIndex& idIndex (int32_t kind)
    {
        // Built once, on first use; kind must be 0, 1 or 2, which the public resolvers check
        // before calling.
        static const IdIndex indexes[] = { IdIndex (0), IdIndex (1), IdIndex (2) };
        return indexes[kind];
    }

    int32_t indexOfId (const char* key, int32_t kind)
    {
        const auto& ids = idIndex (kind).byText;
        const auto found = ids.find (key);
        // -1 when the text is no id of this kind.
        return found != ids.end() ? found->second : -1;
    }

    bool inList (int32_t index, std::initializer_list<int32_t> list) noexcept
    {
        for (const auto i : list)
            if (i == index)
                return true;
        return false;
    }

    bool inSpan (int32_t index, int32_t first, int32_t last) noexcept
    {
        // Both ends count: inSpan (5, 5, 7) is true.
        return index >= first && index <= last;
    }
} // namespace

//==============================================================================
const char* LoudnessPresetEntry::mapKey (int32_t kind) noexcept
{
    // Any kind other than 0 or 1 gives the bool map's key.
    return kind == 0 ? "parametersInt" : kind == 1 ? "parametersFloat" : "parametersBool";
}

const juce::Identifier& LoudnessPresetEntry::mapId (int32_t kind)
{
    static const juce::Identifier ids[] = { mapKey (0), mapKey (1), mapKey (2) };
    return ids[kind == 0 ? 0 : kind == 1 ? 1 : 2];
}

int32_t LoudnessPresetEntry::resolveParameterKey (int32_t version, const juce::String& key, int32_t kind,
                                                  const juce::StringArray& legacyNames)
{
    if (kind < 0 || kind > 2)
        return -1;

    // A key that is not all digits is looked up as an id, whatever the version.
    if (! isLegacyIndexKey (key))
        return indexOfId (key.toRawUTF8(), kind);

    // Digit keys are positions only in legacy entries; in any other version they resolve to
    // nothing.
    if (version != LEGACY_VERSION)
        return -1;

    // The position saturates: a long run of digits lies beyond the list and stays a number,
    // which no id equals.
    const auto position = saturatingAtoi (key);
    // E.g. key "3" with at least four legacy names resolves the fourth name; past the end, the
    // digits themselves are looked up, and no id is made of digits.
    if (position >= 0 && position < legacyNames.size())
        return indexOfId (legacyNames[position].toRawUTF8(), kind);
    return indexOfId (key.toRawUTF8(), kind);
}

int32_t LoudnessPresetEntry::resolveMapKey (int32_t version, const juce::Identifier& key, int32_t kind,
                                            const juce::StringArray& legacyNames)
{
    if (kind < 0 || kind > 2)
        return -1;

    // Identifiers of one text share one pooled text: an id key is found by its address alone.
    if (const auto index = idIndex (kind).findPooled (key.getCharPointer().getAddress()); index >= 0)
        return index;

    // No id is made of digits: what is left is a legacy index or a key that names nothing.
    const auto text = key.toString();
    return isLegacyIndexKey (text) ? resolveParameterKey (version, text, kind, legacyNames) : -1;
}

juce::String LoudnessPresetEntry::nameOf (const juce::var& entry)
{
    return entry.getProperty (nameId, {}).toString();
}

bool LoudnessPresetEntry::isFullReset (const juce::var& entry)
{
    // Only an object entry whose name is FULL_RESET_NAME counts.
    return isObject (entry) && nameOf (entry) == FULL_RESET_NAME;
}

bool LoudnessPresetEntry::isObject (const juce::var& value) noexcept
{
    // juce::var::isObject() holds for an array too, which has no DynamicObject.
    return value.getDynamicObject() != nullptr;
}

int32_t LoudnessPresetEntry::versionOf (const juce::var& entry)
{
    const auto& options = entry.getProperty (optionsId, {});
    // An entry with no version under options, including one whose options are no object, counts as
    // LEGACY_VERSION.
    return options.hasProperty (versionId) ? toInt (options.getProperty (versionId, {})) : LEGACY_VERSION;
}

bool LoudnessPresetEntry::isLegacy (const juce::var& entry)
{
    // Options that are no object mean legacy, whatever versionOf gives.
    return ! isObject (entry.getProperty (optionsId, {})) || versionOf (entry) == LEGACY_VERSION;
}

bool LoudnessPresetEntry::scalesLookahead (const juce::var& entry)
{
    // A missing flag reads as false.
    return varToBool (entry.getProperty (optionsId, {}).getProperty (scaleLookaheadId, false));
}

bool LoudnessPresetEntry::forcesLoadRanges (const juce::var& entry)
{
    const auto& options = entry.getProperty (optionsId, {});
    return isObject (options) && varToBool (options.getProperty (forceRangesId, false));
}

int32_t LoudnessPresetEntry::toInt (const juce::var& value) noexcept
{
    return saturatingInt32 (varToDouble (value));
}

float LoudnessPresetEntry::toFloat (const juce::var& value) noexcept
{
    return (float) varToDouble (value);
}

juce::var LoudnessPresetEntry::upgradedCopy (const juce::var& entry, const LoudnessLegacyNames& legacyNames)
{
    // A non-object entry gives a void var.
    if (! isObject (entry))
        return {};

    // clone copies the object and its properties, so the caller's entry is left as it was.
    auto copy = entry.clone();
    auto* object = copy.getDynamicObject();

    for (int32_t kind = 0; kind < 3; ++kind)
    {
        auto* map = object->getProperty (mapKey (kind)).getDynamicObject();
        // An entry without this kind's map stays without one.
        if (map == nullptr)
            continue;

        // Sorted by id; a later key of the same id replaces the value of an earlier one.
        std::map<std::string, juce::var> converted;
        for (const auto& [key, value] : map->getProperties())
        {
            // Resolved as legacy, so digit keys go through this kind's legacy names and id keys
            // are found directly; keys that name nothing are dropped.
            const auto index = resolveMapKey (LEGACY_VERSION, key, kind, legacyNames.forKind (kind));
            if (index < 0)
                continue;

            const auto* id = kind == 0 ? pluginParamIntId ((uint32_t) index)
                           : kind == 1 ? pluginParamFloatId ((uint32_t) index)
                                       : pluginParamBoolId ((uint32_t) index);
            // Each value takes the kind's type: an int, a float rounded to float precision and
            // stored as double, or a bool.
            converted[id] = kind == 0 ? juce::var (toInt (value))
                          : kind == 1 ? juce::var ((double) toFloat (value))
                                      : juce::var (varToBool (value));
        }

        // Written back under the current ids, replacing whatever the map held under each id.
        for (const auto& [id, value] : converted)
            map->setProperty (juce::Identifier (id.c_str()), value);
    }

    // Options that are missing or no object become an empty object, so the version can be set on
    // it.
    if (! isObject (object->getProperty (optionsId)))
        object->setProperty (optionsId, juce::var (new juce::DynamicObject()));
    // With the version set, versionOf reads CURRENT_VERSION from the copy.
    object->getProperty (optionsId).getDynamicObject()->setProperty (versionId, CURRENT_VERSION);
    return copy;
}

//==============================================================================
LoudnessPresetLoadFilter LoudnessPresetLoadFilter::fromUserOptions()
{
    const auto options = lockPluginUserOptions();
    // The two flags are read when the filter is made; a later change to the options needs a new
    // filter.
    return { options->loadPresetVisuals, options->loadPresetRanges };
}

bool LoudnessPresetLoadFilter::isColourFloat (int32_t index) noexcept
{
    // Every index from SOURCE_R to OUTPUT_B inclusive, so the colour parameters must stay
    // contiguous in the table.
    return inSpan (index, PLUGIN_PARAM_FLOAT_SOURCE_R, PLUGIN_PARAM_FLOAT_OUTPUT_B);
}

bool LoudnessPresetLoadFilter::isVisualFloat (int32_t index) noexcept
{
    // Three inclusive spans of the float table, so a parameter added inside one of them is treated
    // as visual.
    return inSpan (index, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN)
        || inSpan (index, PLUGIN_PARAM_FLOAT_SOURCE_R, PLUGIN_PARAM_FLOAT_DELTA_T)
        || inSpan (index, PLUGIN_PARAM_FLOAT_BUCKET_SIZE, PLUGIN_PARAM_FLOAT_PANEL_PARAM3);
}

bool LoudnessPresetLoadFilter::isVisualInt (int32_t index) noexcept
{
    return inList (index, { PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2,
                            PLUGIN_PARAM_INT_DELTA_FIELD_TYPE });
}

bool LoudnessPresetLoadFilter::isRangeFloat (int32_t index) noexcept
{
    // One inclusive span plus a list of scattered range parameters.
    return inSpan (index, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS)
        || inList (index, { PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE,
                            PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX,
                            PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE,
                            PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V2,
                            PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, PLUGIN_PARAM_FLOAT_SECONDARY_LOUDNESS,
                            PLUGIN_PARAM_FLOAT_SECONDARY_TOLERANCE });
}

bool LoudnessPresetLoadFilter::isRangeInt (int32_t index) noexcept
{
    return inList (index, { PLUGIN_PARAM_INT_DYNAMICS_TYPE, PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE });
}

bool LoudnessPresetLoadFilter::isOutputFloat (int32_t index) noexcept
{
    return index == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || index == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE;
}

bool LoudnessPresetLoadFilter::isLookaheadFloat (int32_t index) noexcept
{
    return inList (index, { PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS,
                            PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_MS });
}

bool LoudnessPresetLoadFilter::filtersFloat (int32_t index, bool presetForcesRanges) const noexcept
{
    // Visuals are filtered whenever loadVisuals is off; ranges only when loadRanges is off and the
    // preset does not force them. E.g. with loadRanges false and presetForcesRanges true, a range
    // float loads.
    return (! loadVisuals && isVisualFloat (index)) || (! loadRanges && ! presetForcesRanges && isRangeFloat (index));
}

bool LoudnessPresetLoadFilter::filtersInt (int32_t index, bool presetForcesRanges) const noexcept
{
    return (! loadVisuals && isVisualInt (index)) || (! loadRanges && ! presetForcesRanges && isRangeInt (index));
}

bool LoudnessPresetLoadFilter::keepsOnReset (int32_t kind, int32_t index, bool forcedRanges) const noexcept
{
    // A reset keeps what a load would filter, judged without forcing; with forcedRanges it also
    // keeps range parameters even when loadRanges is on.
    if (kind == 0)
        return filtersInt (index, false) || (forcedRanges && isRangeInt (index));
    if (kind == 1)
        return filtersFloat (index, false) || (forcedRanges && isRangeFloat (index));
    // Bool parameters, and any kind other than 0 or 1, are never kept on reset.
    return false;
}

//==============================================================================
bool isPresetRangeFloatParam (int32_t index) noexcept { return LoudnessPresetLoadFilter::isRangeFloat (index); }

bool isPresetFloatParamFiltered (int32_t index, bool presetForcesRanges)
{
    // Each call reads the user options afresh.
    return LoudnessPresetLoadFilter::fromUserOptions().filtersFloat (index, presetForcesRanges);
}

bool keepOnPresetReset (int32_t kind, int32_t index)
{
    return LoudnessPresetLoadFilter::fromUserOptions().keepsOnReset (kind, index, false);
}

bool keepOnPresetResetForcedRanges (int32_t kind, int32_t index)
{
    return LoudnessPresetLoadFilter::fromUserOptions().keepsOnReset (kind, index, true);
}

bool presetForcesLoadRanges (const juce::var& entry) { return LoudnessPresetEntry::forcesLoadRanges (entry); }
