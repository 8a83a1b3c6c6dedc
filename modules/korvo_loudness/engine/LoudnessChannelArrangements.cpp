/*
 * Resolves per-channel enabled, solo and mute settings into the channel-type list and the (active,
 * audible) flag pairs that the engine reads. apply builds the current channels, from the layout's
 * types or from the owner's input count, and merges them with an arrangement taken from the
 * override or else from the defaults for that channel count. It then derives the flags and swaps
 * every list in under listsMutex. The override setters store or drop the override and then apply
 * with notification, but setCurrentLayout and setDefaults do not apply, so callers apply after
 * them.
 */
#include "engine/LoudnessChannelArrangements.h"
#include "util/PluginUtilities.h"

LoudnessChannelArrangements::LoudnessChannelArrangements()
    : defaults (factoryDefaults())
{
}

LoudnessChannelArrangements::~LoudnessChannelArrangements() = default;

void LoudnessChannelArrangements::copyChannelFlags (std::vector<ChannelFlags>& target) const
{
    const std::lock_guard lock (listsMutex);
    target = channelFlags;
}

juce::var LoudnessChannelArrangements::factoryDefaults()
{
    // Holds an empty "counts" array and no "all" key, so getDefaultArrangement finds no
    // arrangement for any channel count.
    auto* object = new juce::DynamicObject();
    object->setProperty ("counts", juce::Array<juce::var>());
    return juce::var (object);
}

std::optional<LoudnessChannelSettings> LoudnessChannelArrangements::getDefaultArrangement (int channelCount) const
{
    // Without channels there is nothing to look up, and apply then keeps the current (empty)
    // settings.
    if (channelCount <= 0)
        return std::nullopt;

    const auto value = getDefaults();
    const auto* object = value.getDynamicObject();

    if (! value.isObject() || object == nullptr)
        return std::nullopt;

    if (const auto* counts = object->getProperty ("counts").getArray())
    {
        for (const auto& entry : *counts)
        {
            const auto* entryObject = entry.getDynamicObject();
            if (! entry.isObject() || entryObject == nullptr)
                continue;

            const auto& count = entryObject->getProperty ("channelCount");
            // An entry without "channelCount" reads as 0, which never matches because the count
            // here is above 0.
            if ((count.isVoid() ? 0 : saturatingInt32 (varToDouble (count))) != channelCount)
                continue;

            // The first matching entry with a valid arrangement wins; an invalid arrangement lets
            // the search go on to later entries.
            if (auto list = parseArrangement (entryObject->getProperty ("arrangement")))
                return list;
        }
    }

    // "all" serves every channel count that no entry matched; when it is absent or invalid the
    // result is nothing.
    return parseArrangement (object->getProperty ("all"));
}

LoudnessChannelSettings LoudnessChannelArrangements::currentChannelTypes() const
{
    LoudnessChannelSettings settings;

    if (currentLayout.has_value())
    {
        for (const auto type : currentLayout->getChannelTypes())
            settings.push_back ({ (int32_t) type, true, false, false });
        return settings;
    }

    const auto count = getArrangementInputChannelCount();
    if (count > 0)
        settings.resize ((size_t) count);
    return settings;
}

void LoudnessChannelArrangements::apply (bool notify)
{
    const auto current = currentChannelTypes();
    const auto list = overrideSettings.has_value() ? overrideSettings
                                                   : getDefaultArrangement ((int) current.size());

    LoudnessChannelSettings newResolved;

    if (list.has_value())
    {
        // With no current channels, the list sets the length. Otherwise the current length stays:
        // list entries past it are ignored, and channels past the list are disabled and unsoloed.
        // For example, 4 layout channels with a 2-entry list leave channels 2 and 3 disabled.
        auto start = current.empty() ? *list : current;

        for (size_t i = 0; i < start.size(); ++i)
        {
            if (i < list->size())
            {
                const auto& entry = (*list)[i];
                // A list type of 0 keeps the layout's type for that channel.
                if (entry.type != 0)
                    start[i].type = entry.type;
                start[i].enabled = entry.enabled;
                start[i].solo = entry.solo;
                start[i].mute = entry.mute;
            }
            else
            {
                start[i].enabled = false;
                start[i].solo = false;
                start[i].mute = false;
            }
        }

        newResolved = std::move (start);
    }
    else
    {
        newResolved = current;
    }

    std::vector<int32_t> newTypes;
    auto newAnySolo = false;

    for (const auto& setting : newResolved)
    {
        newTypes.push_back (setting.type);
        newAnySolo = newAnySolo || setting.solo;
    }

    std::vector<ChannelFlags> newFlags;

    for (const auto& setting : newResolved)
    {
        // A solo anywhere silences every unsoloed channel. For example, with solo set only on
        // channel 1, channel 0 becomes (false, false) and channel 1 becomes (enabled, not muted).
        const auto heard = ! newAnySolo || setting.solo;
        newFlags.emplace_back (setting.enabled && heard, ! setting.mute && heard);
    }

    {
        // Built aside and swapped in: the engine may be copying the flags on another thread.
        const std::lock_guard lock (listsMutex);
        resolved = std::move (newResolved);
        channelTypes = std::move (newTypes);
        channelFlags = std::move (newFlags);
        anySolo = newAnySolo;
    }

    if (notify)
        channelArrangementChanged();
}

void LoudnessChannelArrangements::setOverride (const LoudnessChannelSettings& settings)
{
    overrideSettings = settings;
    apply (true);
}

void LoudnessChannelArrangements::clearOverride()
{
    overrideSettings.reset();
    apply (true);
}

void LoudnessChannelArrangements::setOverrideFromVar (const juce::var& value)
{
    if (auto list = parseArrangement (value))
        setOverride (*list);
    else
        clearOverride();
}
