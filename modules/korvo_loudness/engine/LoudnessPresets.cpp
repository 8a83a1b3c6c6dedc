#include "engine/LoudnessPresets.h"

#include "engine/Loudness.h"
#include "engine/LoudnessUpdateScope.h"
#include "library/LoudnessPresetEntry.h"
#include "settings/PluginUserOptions.h"
#include "util/PluginUtilities.h"

#include <cmath>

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
    void walkEntry (Loudness& engine, const LoudnessPresetsBase& resolver, const juce::var& entry, const WalkRules& rules)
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
                    if (const auto index = resolver.resolveParameterKey (rules.version, key.toString(), kind);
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

    /** Whether every float key of the entry that counts holds its value now (within 0.01). */
    bool floatsMatch (const Loudness& engine, const LoudnessPresetsBase& resolver, const juce::var& entry, int32_t version,
                      const std::function<bool (int32_t index)>& counts, bool scale)
    {
        auto* map = entry.getProperty (LoudnessPresetEntry::mapId (PluginParams::PARAM_KIND_FLOAT), {}).getDynamicObject();
        if (map == nullptr)
            return true;

        const auto mode = engine.getInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2);
        const auto windowMs = engine.getDefaultWindowMs (engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
        const auto reference = engine.getFloat (PLUGIN_PARAM_FLOAT_REFERENCE_SPL);
        const auto targetSpl = engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_SPL);
        const auto gainLow = engine.getFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MIN);
        const auto gainHigh = engine.getFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MAX);
        auto gain = juce::jlimit (juce::jmin (gainLow, gainHigh), juce::jmax (gainLow, gainHigh), engine.getFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3));
        if (std::abs (gain) < MATCH_TOLERANCE)
            gain = 0.0f;

        for (const auto& [key, value] : map->getProperties())
        {
            const auto index = resolver.resolveParameterKey (version, key.toString(), PluginParams::PARAM_KIND_FLOAT);
            if (index < 0 || LoudnessPresetLoadFilter::isOutputFloat (index) || ! counts (index))
                continue;

            auto expected = LoudnessPresetEntry::toFloat (value);
            float current = 0.0f;

            if (index == PLUGIN_PARAM_FLOAT_TARGET_SPL || index == PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3)
            {
                if (! isCoupledModeKnown (mode))
                    continue;
                if (index == PLUGIN_PARAM_FLOAT_TARGET_SPL)
                    current = isGainMode (mode) ? reference - gain : targetSpl;
                else
                    current = isGainMode (mode) ? gain : targetSpl - reference;
            }
            else
            {
                current = engine.getFloat ((uint32_t) index);
                if (scale && LoudnessPresetLoadFilter::isLookaheadFloat (index))
                    expected *= windowMs;
            }

            if (! withinTolerance (current, expected))
                return false;
        }
        return true;
    }
} // namespace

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

int32_t LoudnessPresetsBase::updateCurrentIndexWith (const std::function<bool (const juce::var&)>& matches)
{
    const auto entries = getEntries();
    const auto last = getLastName();
    int32_t matched = 0, only = -1, named = -1;

    for (int32_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries.getReference (i);
        if (LoudnessPresetEntry::isFullReset (entry) || ! matches (entry))
            continue;

        ++matched;
        only = i;
        if (LoudnessPresetEntry::nameOf (entry) == last)
            named = i;
    }

    const auto result = named >= 0 ? named : matched == 1 ? only : -1;
    currentIndex.store (juce::jmax (0, result));
    currentMatched.store (result >= 0);
    return result + 1;
}

int32_t LoudnessPresetsBase::updateCurrentIndexIfIdleWith (const std::function<bool (const juce::var&)>& matches)
{
    // A host thread may load programs back to back: the message thread never queues for them.
    const std::unique_lock lock (applyMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return currentMatched.load() ? currentIndex.load() + 1 : 0;
    return updateCurrentIndexWith (matches);
}

juce::var LoudnessPresetsBase::upgradeIfLegacy (const juce::var& entry)
{
    if (! entry.isObject() || ! LoudnessPresetEntry::isLegacy (entry))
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
        walkEntry (*owner, *this, current, rules);
        walkEntry (*owner, *this, current, rules);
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

bool LoudnessPresets<0>::matches (const juce::var& entry) const
{
    const auto version = LoudnessPresetEntry::versionOf (entry);
    const auto forced = LoudnessPresetEntry::forcesLoadRanges (entry);
    const auto filter = LoudnessPresetLoadFilter::fromUserOptions();

    if (auto* ints = entry.getProperty (LoudnessPresetEntry::mapId (PluginParams::PARAM_KIND_INT), {}).getDynamicObject())
        for (const auto& [key, value] : ints->getProperties())
            if (const auto index = resolveParameterKey (version, key.toString(), PluginParams::PARAM_KIND_INT);
                index >= 0 && ! filter.filtersInt (index, forced) && owner->getInt ((uint32_t) index) != LoudnessPresetEntry::toInt (value))
                return false;

    if (! floatsMatch (*owner, *this, entry, version, [&] (int32_t index) { return ! filter.filtersFloat (index, forced); },
                       LoudnessPresetEntry::scalesLookahead (entry)))
        return false;

    if (auto* bools = entry.getProperty (LoudnessPresetEntry::mapId (PluginParams::PARAM_KIND_BOOL), {}).getDynamicObject())
        for (const auto& [key, value] : bools->getProperties())
            if (const auto index = resolveParameterKey (version, key.toString(), PluginParams::PARAM_KIND_BOOL);
                index >= 0 && owner->getBool ((uint32_t) index) != varToBool (value))
                return false;

    return true;
}

int32_t LoudnessPresets<0>::updateCurrentIndex()
{
    const std::lock_guard lock (applyMutex);
    return updateCurrentIndexWith ([this] (const juce::var& entry) { return matches (entry); });
}

int32_t LoudnessPresets<0>::updateCurrentIndexIfIdle()
{
    return updateCurrentIndexIfIdleWith ([this] (const juce::var& entry) { return matches (entry); });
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

    walkEntry (*owner, *this, current, rules);
    walkEntry (*owner, *this, current, rules);
    owner->notifyAllChanged();
}

bool LoudnessPresets<1>::matches (const juce::var& entry) const
{
    return floatsMatch (*owner, *this, entry, LoudnessPresetEntry::versionOf (entry),
                        [] (int32_t index) { return LoudnessPresetLoadFilter::isColourFloat (index); }, false);
}

int32_t LoudnessPresets<1>::updateCurrentIndex()
{
    const std::lock_guard lock (applyMutex);
    return updateCurrentIndexWith ([this] (const juce::var& entry) { return matches (entry); });
}

int32_t LoudnessPresets<1>::updateCurrentIndexIfIdle()
{
    return updateCurrentIndexIfIdleWith ([this] (const juce::var& entry) { return matches (entry); });
}
