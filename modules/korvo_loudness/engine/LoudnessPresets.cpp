#include "engine/LoudnessPresets.h"

#include "engine/Loudness.h"
#include "engine/LoudnessUpdateScope.h"
#include "library/LoudnessPresetEntry.h"
#include "settings/PluginUserOptions.h"
#include "util/PluginDigest.h"
#include "util/PluginUtilities.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
    constexpr float MATCH_TOLERANCE = 0.01f;
    constexpr float TRUE_GAIN_LIMIT_DB = 48.0f;

    const juce::Identifier themeNameHintId ("themeNameHint");

    bool withinTolerance (float current, float expected) noexcept
    {
        return current == expected || std::abs (current - expected) < MATCH_TOLERANCE;
    }

    /** How one walk over an entry's parameter maps treats them. */
    struct WalkRules
    {
        int32_t version = LoudnessPresetEntry::CURRENT_VERSION;
        bool scaleLookahead = false;
        bool coloursOnly = false;
        bool filtered = false;
        LoudnessPresetLoadFilter filter;
        bool forcesRanges = false;
    };

    /** The gain-target coupling: with trueGainModeV2 0 or 3 the entry's targetSPL and trueGainV3
        land on trueGainV3, with modes 1 and 2 on targetSPL; other modes take neither. */
    bool isGainMode (int32_t mode) noexcept { return mode == 0 || mode == 3; }
    bool isCoupledModeKnown (int32_t mode) noexcept { return mode >= 0 && mode <= 3; }

    void setFloatFromEntry (Loudness& engine, int32_t index, float value, int32_t mode, float windowMs, bool scale)
    {
        if (index == PLUGIN_PARAM_FLOAT_TARGET_SPL || index == PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3)
        {
            if (! isCoupledModeKnown (mode))
                return;

            const auto reference = engine.getFloat (PLUGIN_PARAM_FLOAT_REFERENCE_SPL);
            if (index == PLUGIN_PARAM_FLOAT_TARGET_SPL)
            {
                if (isGainMode (mode))
                    engine.setFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3, juce::jlimit (-TRUE_GAIN_LIMIT_DB, TRUE_GAIN_LIMIT_DB, reference - value), 0);
                else
                    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_SPL, value, 0);
            }
            else
            {
                if (isGainMode (mode))
                    engine.setFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3, value, 0);
                else
                    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_SPL, reference + value, 0);
            }
            return;
        }

        if (scale && LoudnessPresetLoadFilter::isLookaheadFloat (index))
            value *= windowMs;
        engine.setFloat ((uint32_t) index, value, 0);
    }

    /** One walk: first-pass (latency) parameters, then all others; in each pass the int, float
        and bool maps in the order of their keys. */
    void walkEntry (Loudness& engine, const LoudnessLegacyNames& legacyNames, const juce::var& entry, const WalkRules& rules)
    {
        const auto& latency = engine.getLatencyFlags();
        const auto isFirstPass = [&latency] (int32_t kind, int32_t index)
        {
            const auto offset = kind == PluginParams::PARAM_KIND_FLOAT ? 0
                              : kind == PluginParams::PARAM_KIND_INT ? PLUGIN_PARAM_FLOAT_COUNT
                                                                     : PLUGIN_PARAM_FLOAT_COUNT + PLUGIN_PARAM_INT_COUNT;
            return latency[(size_t) (offset + index)];
        };
        const auto forEachKey = [&] (int32_t kind, bool firstPass, const auto& function)
        {
            if (auto* map = entry.getProperty (LoudnessPresetEntry::mapId (kind), {}).getDynamicObject())
                for (const auto& [key, value] : map->getProperties())
                    if (const auto index = LoudnessPresetEntry::resolveMapKey (rules.version, key, kind, legacyNames.forKind (kind));
                        index >= 0 && isFirstPass (kind, index) == firstPass)
                        function (index, value);
        };

        for (const auto firstPass : { true, false })
        {
            if (! rules.coloursOnly)
                forEachKey (PluginParams::PARAM_KIND_INT, firstPass, [&] (int32_t index, const juce::var& value)
                {
                    if (! (rules.filtered && rules.filter.filtersInt (index, rules.forcesRanges)))
                        engine.setInt ((uint32_t) index, LoudnessPresetEntry::toInt (value), 0);
                });

            // Values set earlier in this load (the mode, the loudness type) count from here on.
            const auto mode = engine.getInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2);
            const auto windowMs = engine.getDefaultWindowMs (engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
            forEachKey (PluginParams::PARAM_KIND_FLOAT, firstPass, [&] (int32_t index, const juce::var& value)
            {
                if (LoudnessPresetLoadFilter::isOutputFloat (index)
                    || (rules.coloursOnly && ! LoudnessPresetLoadFilter::isColourFloat (index))
                    || (rules.filtered && rules.filter.filtersFloat (index, rules.forcesRanges)))
                    return;
                setFloatFromEntry (engine, index, LoudnessPresetEntry::toFloat (value), mode, windowMs, rules.scaleLookahead);
            });

            if (! rules.coloursOnly)
                forEachKey (PluginParams::PARAM_KIND_BOOL, firstPass, [&] (int32_t index, const juce::var& value)
                {
                    engine.setBool ((uint32_t) index, varToBool (value), 0);
                });
        }
    }

    /** Everything matching reads besides the list: the parameters and the user options as they
        are now, and the name of the entry applied last. */
    struct MatchInput
    {
        MatchInput (const Loudness& engine, juce::String last)
            : filter (LoudnessPresetLoadFilter::fromUserOptions()), lastName (std::move (last))
        {
            for (uint32_t i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
                ints[i] = engine.getInt (i);
            // The meter outputs change with every block and never count.
            for (uint32_t i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
                floats[i] = LoudnessPresetLoadFilter::isOutputFloat ((int32_t) i) ? 0.0f : engine.getFloat (i);
            for (uint32_t i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
                bools[i] = engine.getBool (i);
            // Besides the loudness type, the window may follow the block size and the sample rate.
            windowMs = engine.getDefaultWindowMs (ints[PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2]);
        }

        std::array<int32_t, PLUGIN_PARAM_INT_COUNT> ints {};
        std::array<float, PLUGIN_PARAM_FLOAT_COUNT> floats {};
        std::array<bool, PLUGIN_PARAM_BOOL_COUNT> bools {};
        float windowMs = 0.0f;
        LoudnessPresetLoadFilter filter;
        juce::String lastName;
    };

    /** Part of a kept match's key: a new number whenever matching comes to find otherwise (the
        rules of MatchRules and MatchList, the load filters they apply), so that a match kept by
        another version of the program is passed over. */
    constexpr uint64_t MATCH_RULES_VERSION = 1;

    void appendText (PluginDigest& digest, const char* text)
    {
        // With its end, so that no text runs into the next.
        digest.append (text, std::strlen (text) + 1);
    }

    /** The digest of what a match reads besides the list, kept with the names of the list a
        start matched: the input, the rules, the parameters' ids and the legacy names that
        entries' keys are resolved with. */
    juce::String digestOf (const MatchInput& input, const LoudnessLegacyNames& legacyNames)
    {
        PluginDigest digest;
        digest.append (&MATCH_RULES_VERSION, sizeof (MATCH_RULES_VERSION));
        // The parameters' counts and ids tell apart inputs of versions with other parameters.
        const uint32_t counts[] = { PLUGIN_PARAM_INT_COUNT, PLUGIN_PARAM_FLOAT_COUNT, PLUGIN_PARAM_BOOL_COUNT };
        digest.append (counts, sizeof (counts));
        for (uint32_t i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
            appendText (digest, pluginParamIntId (i));
        for (uint32_t i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
            appendText (digest, pluginParamFloatId (i));
        for (uint32_t i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
            appendText (digest, pluginParamBoolId (i));
        for (int32_t kind = 0; kind < 3; ++kind)
        {
            const auto& names = legacyNames.forKind (kind);
            const auto count = (uint32_t) names.size();
            digest.append (&count, sizeof (count));
            for (const auto& name : names)
                appendText (digest, name.toRawUTF8());
        }
        digest.append (input.ints.data(), sizeof (input.ints));
        digest.append (input.floats.data(), sizeof (input.floats));
        digest.append (input.bools.data(), sizeof (input.bools));
        digest.append (&input.windowMs, sizeof (input.windowMs));
        const bool filter[] = { input.filter.loadVisuals, input.filter.loadRanges };
        digest.append (filter, sizeof (filter));
        const auto* name = input.lastName.toRawUTF8();
        digest.append (name, std::strlen (name));
        return juce::String::toHexString ((juce::int64) digest.finish().folded()).paddedLeft ('0', 16);
    }

    /** How matching compares an entry with an input: which parameters count, and the values of
        the coupled gain floats. */
    struct MatchRules
    {
        MatchRules (const MatchInput& inputToMatch, bool themes)
            : input (inputToMatch),
              compareIntsAndBools (! themes),
              mode (input.ints[PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2]),
              reference (input.floats[PLUGIN_PARAM_FLOAT_REFERENCE_SPL]),
              targetSpl (input.floats[PLUGIN_PARAM_FLOAT_TARGET_SPL])
        {
            const auto gainLow = input.floats[PLUGIN_PARAM_FLOAT_TRUE_GAIN_MIN];
            const auto gainHigh = input.floats[PLUGIN_PARAM_FLOAT_TRUE_GAIN_MAX];
            gain = juce::jlimit (juce::jmin (gainLow, gainHigh), juce::jmax (gainLow, gainHigh), input.floats[PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3]);
            if (std::abs (gain) < MATCH_TOLERANCE)
                gain = 0.0f;

            // The presets' load filters always count here, whatever a load was asked to apply;
            // themes compare their colours only. Other trueGainModeV2 modes take neither of the
            // coupled gain floats.
            for (const auto forced : { false, true })
            {
                for (int32_t i = 0; i < (int32_t) PLUGIN_PARAM_INT_COUNT; ++i)
                    skipsInt[forced][(size_t) i] = input.filter.filtersInt (i, forced);
                for (int32_t i = 0; i < (int32_t) PLUGIN_PARAM_FLOAT_COUNT; ++i)
                    skipsFloat[forced][(size_t) i] = LoudnessPresetLoadFilter::isOutputFloat (i)
                                                     || (themes ? ! LoudnessPresetLoadFilter::isColourFloat (i) : input.filter.filtersFloat (i, forced))
                                                     || (isCoupledFloat (i) && ! isCoupledModeKnown (mode));
            }
            for (int32_t i = 0; i < (int32_t) PLUGIN_PARAM_FLOAT_COUNT; ++i)
                scaled[(size_t) i] = LoudnessPresetLoadFilter::isLookaheadFloat (i);
        }

        static bool isCoupledFloat (int32_t index) noexcept
        {
            return index == PLUGIN_PARAM_FLOAT_TARGET_SPL || index == PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3;
        }

        /** Whether the float holds the entry's value, within 0.01. */
        bool floatHolds (int32_t index, float value, bool scaleLookahead) const noexcept
        {
            // The gain-target coupling: the entry's targetSPL and trueGainV3 stand for one setting.
            if (index == PLUGIN_PARAM_FLOAT_TARGET_SPL)
                return withinTolerance (isGainMode (mode) ? reference - gain : targetSpl, value);
            if (index == PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3)
                return withinTolerance (isGainMode (mode) ? gain : targetSpl - reference, value);
            if (scaleLookahead && scaled[(size_t) index])
                value *= input.windowMs;
            return withinTolerance (input.floats[(size_t) index], value);
        }

        const MatchInput& input;
        const bool compareIntsAndBools;
        const int32_t mode;
        const float reference, targetSpl;
        float gain = 0.0f;
        /** Per "forceLoadPresetRanges" of the entry: the parameters that do not count. */
        std::array<std::array<bool, PLUGIN_PARAM_INT_COUNT>, 2> skipsInt {};
        std::array<std::array<bool, PLUGIN_PARAM_FLOAT_COUNT>, 2> skipsFloat {};
        /** The look-ahead floats that "scaleLookahead" stores as fractions of the window. */
        std::array<bool, PLUGIN_PARAM_FLOAT_COUNT> scaled {};
    };
} // namespace

//==============================================================================
struct LoudnessPresetsBase::MatchList
{
    /** An entry with its three parameter maps (int, float, bool) and, for each map, where the
        parameter indexes of its keys begin. Only an index per key is kept: the values are read
        from the entry itself. */
    struct Entry
    {
        juce::String name;
        bool fullReset = false, scaleLookahead = false, forcesRanges = false;
        /** The maps, held, so that the properties read here stay as they are. */
        std::array<juce::var, 3> mapValues;
        std::array<const juce::NamedValueSet*, 3> maps {};
        std::array<size_t, 3> firstIndex {}, keyCount {};
    };

    /** The list value the entries were read from, and the legacy names their keys were resolved with. */
    juce::var list;
    std::shared_ptr<const LoudnessLegacyNames> legacyNames;
    std::vector<Entry> entries;
    /** The parameter index each key of each map names (-1 for none), in the maps' order; maps
        with the same keys share theirs. */
    std::vector<int16_t> indexes;

    MatchList (const juce::var& listValue, const juce::Identifier& key, std::shared_ptr<const LoudnessLegacyNames> names)
        : list (listValue), legacyNames (std::move (names))
    {
        const auto* array = list.getProperty (key, {}).getArray();
        if (array == nullptr)
            return;

        static const LoudnessLegacyNames noNames;
        const auto& legacy = legacyNames != nullptr ? *legacyNames : noNames;
        entries.reserve ((size_t) array->size());

        // Per kind, the last map whose keys were resolved: the entries this program saves list
        // the same keys in the same order, and a map that does so shares its indexes. A start
        // pays more for fresh memory than for the reading here.
        struct Resolved
        {
            const juce::NamedValueSet* map = nullptr;
            int32_t version = 0;
            size_t firstIndex = 0;
        };
        std::array<Resolved, 3> lastResolved {};

        for (const auto& value : *array)
        {
            auto& entry = entries.emplace_back();
            entry.name = LoudnessPresetEntry::nameOf (value);
            entry.fullReset = LoudnessPresetEntry::isFullReset (value);
            entry.scaleLookahead = LoudnessPresetEntry::scalesLookahead (value);
            entry.forcesRanges = LoudnessPresetEntry::forcesLoadRanges (value);

            // Legacy entries are read as they stand, without the conversion that applying writes.
            const auto version = LoudnessPresetEntry::versionOf (value);
            for (int32_t kind = 0; kind < 3; ++kind)
            {
                const auto k = (size_t) kind;
                entry.mapValues[k] = value.getProperty (LoudnessPresetEntry::mapId (kind), {});
                auto* map = entry.mapValues[k].getDynamicObject();
                if (map == nullptr)
                    continue;
                const auto& properties = map->getProperties();
                entry.maps[k] = &properties;
                entry.keyCount[k] = (size_t) properties.size();

                if (auto& last = lastResolved[k]; last.map != nullptr && last.version == version && sameKeys (*last.map, properties))
                {
                    entry.firstIndex[k] = last.firstIndex;
                }
                else
                {
                    entry.firstIndex[k] = indexes.size();
                    for (const auto& property : properties)
                        indexes.push_back ((int16_t) LoudnessPresetEntry::resolveMapKey (version, property.name, kind, legacy.forKind (kind)));
                    last = { &properties, version, entry.firstIndex[k] };
                }
            }
        }
    }

    /** Whether two maps hold the same keys in the same order (identifiers of one text are one). */
    static bool sameKeys (const juce::NamedValueSet& a, const juce::NamedValueSet& b) noexcept
    {
        if (a.size() != b.size())
            return false;
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (x->name != y->name)
                return false;
        return true;
    }

    /** The entry that matches the input: the last one named like the entry applied last, else
        the only one; -1 for none. */
    int32_t find (const MatchInput& input, bool themes) const
    {
        const MatchRules rules (input, themes);
        int32_t matched = 0, only = -1, named = -1;

        for (int32_t i = 0; i < (int32_t) entries.size(); ++i)
        {
            const auto& entry = entries[(size_t) i];
            if (entry.fullReset)
                continue;

            // Once two entries match, only one named like the entry applied last can still decide.
            const auto isNamed = entry.name == input.lastName;
            if ((matched >= 2 && ! isNamed) || ! matches (entry, rules))
                continue;

            ++matched;
            only = i;
            if (isNamed)
                named = i;
        }

        return named >= 0 ? named : matched == 1 ? only : -1;
    }

    /** Whether every parameter of the entry that counts holds the entry's value. */
    bool matches (const Entry& entry, const MatchRules& rules) const
    {
        const auto everyKeyHolds = [&] (int32_t kind, const auto& holds)
        {
            const auto* map = entry.maps[(size_t) kind];
            if (map == nullptr)
                return true;
            const auto* index = indexes.data() + entry.firstIndex[(size_t) kind];
            const auto count = std::min (entry.keyCount[(size_t) kind], (size_t) map->size());
            const auto* property = map->begin();
            for (size_t i = 0; i < count; ++i, ++property)
                if (const auto parameter = (int32_t) index[i]; parameter >= 0 && ! holds (parameter, property->value))
                    return false;
            return true;
        };

        const auto& skipsInt = rules.skipsInt[entry.forcesRanges ? 1 : 0];
        const auto& skipsFloat = rules.skipsFloat[entry.forcesRanges ? 1 : 0];

        return (! rules.compareIntsAndBools
                || everyKeyHolds (PluginParams::PARAM_KIND_INT, [&] (int32_t index, const juce::var& value)
                   {
                       return skipsInt[(size_t) index] || rules.input.ints[(size_t) index] == LoudnessPresetEntry::toInt (value);
                   }))
            && everyKeyHolds (PluginParams::PARAM_KIND_FLOAT, [&] (int32_t index, const juce::var& value)
               {
                   return skipsFloat[(size_t) index] || rules.floatHolds (index, LoudnessPresetEntry::toFloat (value), entry.scaleLookahead);
               })
            && (! rules.compareIntsAndBools
                || everyKeyHolds (PluginParams::PARAM_KIND_BOOL, [&] (int32_t index, const juce::var& value)
                   {
                       return rules.input.bools[(size_t) index] == varToBool (value);
                   }));
    }
};

//==============================================================================
LoudnessPresetsBase::LoudnessPresetsBase (Loudness* ownerToUse, bool themes)
    : owner (ownerToUse), themeList (themes)
{
}

LoudnessPresetsBase::~LoudnessPresetsBase() = default;

juce::Array<juce::var> LoudnessPresetsBase::getEntries() const
{
    return themeList ? owner->library.getThemeEntries() : owner->library.getPresetEntries();
}

int LoudnessPresetsBase::count() const
{
    return getEntries().size();
}

juce::var LoudnessPresetsBase::findByName (const juce::String& name) const
{
    for (const auto& entry : getEntries())
        if (LoudnessPresetEntry::nameOf (entry) == name)
            return entry;
    return {};
}

int32_t LoudnessPresetsBase::resolveParameterKey (int32_t version, const juce::String& key, int32_t kind) const
{
    const auto names = owner->library.getLegacyNames();
    return LoudnessPresetEntry::resolveParameterKey (version, key, kind, names->forKind (kind));
}

juce::String LoudnessPresetsBase::getLastName() const
{
    const std::lock_guard lock (nameLock);
    return lastName;
}

void LoudnessPresetsBase::setLastName (const juce::String& name)
{
    const std::lock_guard lock (nameLock);
    lastName = name;
}

int32_t LoudnessPresetsBase::findCurrentIndex()
{
    static const juce::Identifier presetsId ("presets"), themesId ("themes");
    const auto legacyNames = owner->library.getLegacyNames();
    const MatchList list (themeList ? owner->library.getThemes() : owner->library.getPresets(), themeList ? themesId : presetsId, legacyNames);
    const MatchInput input (*owner, getLastName());
    // A start's match is kept with the list's names, for the next start to find it at once.
    const auto keep = matchPending.load() && ! themeList ? digestOf (input, *legacyNames) : juce::String();

    const auto result = list.find (input, themeList);
    currentIndex.store (juce::jmax (0, result));
    currentMatched.store (result >= 0);
    matchPending.store (false);
    if (keep.isNotEmpty())
        owner->library.keepMatch (keep, result);
    return result + 1;
}

bool LoudnessPresetsBase::matchFromKept()
{
    if (! matchPending.load())
        return true;
    if (themeList || owner->library.listsReady())
        return false;
    const std::lock_guard lock (applyMutex);
    if (! matchPending.load())
        return true;
    const auto kept = owner->library.getKeptMatch (digestOf (MatchInput (*owner, getLastName()), *owner->library.getLegacyNames()));
    if (! kept.has_value())
        return false;
    // Only meanwhile: the match still runs against the list once it is in (the host hears of
    // it then), in case the list or the rules are no longer what the kept one was made with.
    currentIndex.store (juce::jmax (0, *kept));
    currentMatched.store (*kept >= 0);
    return true;
}

int32_t LoudnessPresetsBase::findCurrentIndexIfIdle()
{
    // A host thread may load programs back to back, and a start's list may still be being read:
    // the message thread waits for neither.
    const auto lastFound = [this] { return currentMatched.load() ? currentIndex.load() + 1 : 0; };
    if (! owner->library.listsReady())
        return lastFound();
    const std::unique_lock lock (applyMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return lastFound();
    return findCurrentIndex();
}

void LoudnessPresetsBase::matchIfPending()
{
    if (matchFromKept())
        return;
    const std::lock_guard lock (applyMutex);
    if (matchPending.load())
        findCurrentIndex();
}

void LoudnessPresetsBase::dropPendingMatch()
{
    const std::lock_guard lock (applyMutex);
    matchPending.store (false);
}

bool LoudnessPresetsBase::matchArrivedList()
{
    if (! matchPending.load())
        return false;
    findCurrentIndexIfIdle();
    return true;
}

juce::var LoudnessPresetsBase::upgradeIfLegacy (const juce::var& entry)
{
    if (! LoudnessPresetEntry::isObject (entry) || ! LoudnessPresetEntry::isLegacy (entry))
        return entry;

    // The list keeps the upgraded copy, so that the next save stores the current form; readers
    // on other threads keep the entry they hold.
    auto upgraded = LoudnessPresetEntry::upgradedCopy (entry, *owner->library.getLegacyNames());
    owner->library.replaceEntry (entry, upgraded);
    return upgraded;
}

//==============================================================================
LoudnessPresets<0>::LoudnessPresets (Loudness* ownerToUse)
    : LoudnessPresetsBase (ownerToUse, false)
{
}

void LoudnessPresets<0>::load (const juce::var& entry)
{
    {
        // One batch for the reset, the theme and the entry: the rebuilds they ask for run once,
        // after the applier is free again.
        const LoudnessUpdateScope scope (*owner);
        const std::lock_guard lock (applyMutex);

        if (! entry.isVoid())
        {
            resetBeforeLoad (entry);

            // An empty hint names no theme, even one saved without a name.
            if (LoudnessPresetLoadFilter::fromUserOptions().loadVisuals)
                if (const auto hint = entry.getProperty (themeNameHintId, {}).toString(); hint.isNotEmpty())
                {
                    auto& themes = static_cast<LoudnessThemeApplier&> (*owner);
                    themes.apply (true, themes.findByName (hint));
                }

            apply (entry, true);
        }

        updateCurrentIndex();
    }
    owner->notifyFullRefresh();
}

bool LoudnessPresets<0>::loadByName (const juce::String& name)
{
    const auto entry = findByName (name);
    if (entry.isVoid())
        return false;
    load (entry);
    return true;
}

void LoudnessPresets<0>::resetBeforeLoad (const juce::var& entry)
{
    if (entry.isVoid() || LoudnessPresetEntry::isFullReset (entry))
        return;

    bool reset = false;
    LoudnessPresetLoadFilter filter;
    {
        const auto options = lockPluginUserOptions();
        reset = options->resetOnPresetLoad;
        filter = { options->loadPresetVisuals, options->loadPresetRanges };
    }
    if (! reset)
        return;

    const auto forced = LoudnessPresetEntry::forcesLoadRanges (entry);
    const std::lock_guard lock (applyMutex);
    owner->resetParameters (true, true, 0, [filter, forced] (int32_t kind, int32_t index)
    {
        return filter.keepsOnReset (kind, index, forced);
    });
}

void LoudnessPresets<0>::apply (const juce::var& entry, bool applyLoadFilters)
{
    applyEntry (entry, applyLoadFilters, false);
}

void LoudnessPresets<0>::applyEntry (const juce::var& entry, bool applyLoadFilters, bool asDefault)
{
    if (entry.isVoid())
        return;

    const std::lock_guard lock (applyMutex);
    setLastName (LoudnessPresetEntry::nameOf (entry));
    lastForcesRanges.store (LoudnessPresetEntry::forcesLoadRanges (entry));

    const LoudnessUpdateScope scope (*owner);

    // The default is a parameter set: one named "Full Reset" (written by hand) would otherwise
    // reset and apply itself again without end.
    if (! asDefault && LoudnessPresetEntry::isFullReset (entry))
    {
        owner->resetParameters (true, true, 0);
        applyDefault();
    }
    else
    {
        const auto current = upgradeIfLegacy (entry);

        WalkRules rules;
        rules.version = LoudnessPresetEntry::versionOf (current);
        rules.scaleLookahead = LoudnessPresetEntry::scalesLookahead (current);
        rules.filtered = applyLoadFilters;
        rules.filter = LoudnessPresetLoadFilter::fromUserOptions();
        rules.forcesRanges = lastForcesRanges.load();

        // Twice: a value that a reaction to another one overwrote in the first walk is set again.
        const auto legacyNames = owner->library.getLegacyNames();
        walkEntry (*owner, *legacyNames, current, rules);
        walkEntry (*owner, *legacyNames, current, rules);
    }

    owner->notifyAllChanged();
}

void LoudnessPresets<0>::applyDefault()
{
    const std::lock_guard lock (applyMutex);
    const auto entry = owner->library.getDefaultPreset();

    if (! entry.isVoid())
    {
        applyEntry (entry, false, true);
        return;
    }

    setLastName (owner->library.factoryDefaultPresetName);
    lastForcesRanges.store (false);
}

int32_t LoudnessPresets<0>::updateCurrentIndex()
{
    const std::lock_guard lock (applyMutex);
    return findCurrentIndex();
}

int32_t LoudnessPresets<0>::updateCurrentIndexIfIdle()
{
    return findCurrentIndexIfIdle();
}

void LoudnessPresets<0>::updateCurrentIndexOnceListed()
{
    // Marked before the list is asked for: a list that arrives in between is matched either here
    // or by its arrival.
    const std::lock_guard lock (applyMutex);
    matchPending.store (true);
    if (owner->library.listsReady())
        findCurrentIndex();
}

//==============================================================================
LoudnessPresets<1>::LoudnessPresets (Loudness* ownerToUse)
    : LoudnessPresetsBase (ownerToUse, true)
{
}

void LoudnessPresets<1>::apply (bool coloursOnly, const juce::var& entry)
{
    if (entry.isVoid())
        return;

    const std::lock_guard lock (applyMutex);
    setLastName (LoudnessPresetEntry::nameOf (entry));

    // A theme is colours, whatever its name: a user theme named "Full Reset" resets nothing.
    const auto current = upgradeIfLegacy (entry);

    WalkRules rules;
    rules.version = LoudnessPresetEntry::versionOf (current);
    rules.scaleLookahead = LoudnessPresetEntry::scalesLookahead (current);
    rules.coloursOnly = coloursOnly;

    const auto legacyNames = owner->library.getLegacyNames();
    walkEntry (*owner, *legacyNames, current, rules);
    walkEntry (*owner, *legacyNames, current, rules);
    owner->notifyAllChanged();
}

int32_t LoudnessPresets<1>::updateCurrentIndex()
{
    const std::lock_guard lock (applyMutex);
    return findCurrentIndex();
}

int32_t LoudnessPresets<1>::updateCurrentIndexIfIdle()
{
    return findCurrentIndexIfIdle();
}
