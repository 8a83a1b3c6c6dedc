/*
 * Converts channel arrangements between the var form {"channels": [...]} and a list of per-channel
 * settings. parseArrangement reads each object element through typeOf and flagOf, and
 * arrangementToVar writes the same form back.
 */
#include "engine/LoudnessChannelSetting.h"
#include "util/PluginUtilities.h"

namespace
{
    int32_t typeOf (const juce::var& value)
    {
        if (value.isInt() || value.isInt64() || value.isDouble())
        {
            const auto number = (double) value;
            // NaN and infinity give type 0; other numbers go through saturatingInt32.
            return std::isfinite (number) ? saturatingInt32 (number) : 0;
        }

        // An empty string gives 0 without being parsed.
        if (value.isString() && value.toString().isNotEmpty())
            return saturatingAtoi (value.toString());

        return 0;
    }

    bool flagOf (const juce::var& object, const char* key, bool fallback)
    {
        // The object must hold a dynamic object; parseArrangement checks this for each element
        // before calling.
        const auto* dynamicObject = object.getDynamicObject();
        const juce::Identifier id (key);
        // Only an absent key takes the fallback; a present key, even one holding a void value,
        // goes through varToBool.
        if (! dynamicObject->hasProperty (id))
            return fallback;
        return varToBool (dynamicObject->getProperty (id));
    }
} // namespace

std::optional<LoudnessChannelSettings> parseArrangement (const juce::var& value)
{
    if (! value.isObject() || value.getDynamicObject() == nullptr)
        return std::nullopt;

    const auto& channels = value.getDynamicObject()->getProperty ("channels");
    const auto* array = channels.getArray();

    if (array == nullptr || array->isEmpty())
        return std::nullopt;

    LoudnessChannelSettings settings;

    for (const auto& element : *array)
    {
        // If every element is skipped, the list stays empty and the result below is nothing.
        if (! element.isObject() || element.getDynamicObject() == nullptr)
            continue;

        LoudnessChannelSetting setting;
        setting.type = typeOf (element.getDynamicObject()->getProperty ("type"));
        setting.enabled = flagOf (element, "enabled", true);
        setting.solo = flagOf (element, "solo", false);
        setting.mute = flagOf (element, "mute", false);
        settings.push_back (setting);
    }

    if (settings.empty())
        return std::nullopt;

    return settings;
}

juce::var arrangementToVar (const LoudnessChannelSettings& settings)
{
    juce::Array<juce::var> channels;

    for (const auto& setting : settings)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("type", setting.type);
        object->setProperty ("enabled", setting.enabled);
        object->setProperty ("solo", setting.solo);
        object->setProperty ("mute", setting.mute);
        channels.add (juce::var (object));
    }

    auto* root = new juce::DynamicObject();
    // An empty list writes an empty "channels" array, which parseArrangement reads back as
    // nothing.
    root->setProperty ("channels", channels);
    return juce::var (root);
}
