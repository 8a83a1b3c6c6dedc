/*
 * Converts a channel arrangement between a JSON value and LoudnessChannelSettings.
 * parseArrangement reads the "channels" array and turns each object in it into one setting: "type"
 * becomes a 32-bit integer, and "enabled", "solo" and "mute" become flags, with defaults where a
 * key is missing. arrangementToVar writes the same four keys back for each setting.
 */
#include "LoudnessChannelSetting.h"

namespace
{
    // atoi: leading blanks and one sign, then digits up to the first other character.
    int32_t leadingInteger (const juce::String& text)
    {
        auto p = text.getCharPointer();

        while (! p.isEmpty() && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v'))
            ++p;

        bool negative = false;
        if (*p == '-' || *p == '+')
            negative = (p.getAndAdvance() == '-');

        // The digits are added up in 64 bits and held at 2147483648, so a long run cannot
        // overflow. Tracing "99999999999": the value stays at 2147483648, and the clamp below
        // turns it into 2147483647. With a minus sign, "-2147483648" comes out as the exact
        // minimum.
        int64_t value = 0;
        while (*p >= '0' && *p <= '9')
        {
            value = value * 10 + (int64_t) (p.getAndAdvance() - '0');
            if (value > (int64_t) std::numeric_limits<int32_t>::max() + 1)
                value = (int64_t) std::numeric_limits<int32_t>::max() + 1;  // saturate, never overflow
        }

        // Tracing " -12x": the blank is skipped, the sign sets negative, the digits give 12 and
        // stop at 'x', and the result is -12. Text with no digits gives 0.
        value = negative ? -value : value;
        return (int32_t) juce::jlimit<int64_t> (std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), value);
    }

    // Numbers are clamped to the int32 range and then truncated, so 3.9 gives 3 and 1e20 gives
    // 2147483647, while NaN and infinity give 0. A non-empty string goes through leadingInteger,
    // so "12abc" gives 12. Any other kind of value gives 0.
    int32_t typeOf (const juce::var& value)
    {
        if (value.isInt() || value.isInt64() || value.isDouble())
        {
            const auto number = (double) value;
            if (! std::isfinite (number))
                return 0;
            return (int32_t) juce::jlimit<double> (std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), number);
        }

        if (value.isString() && value.toString().isNotEmpty())
            return leadingInteger (value.toString());

        return 0;
    }

    // A missing key gives the fallback, and a present value is cast to bool. The object must hold
    // a DynamicObject, which both callers check before calling.
    bool flagOf (const juce::var& object, const char* key, bool fallback)
    {
        const auto* dynamicObject = object.getDynamicObject();
        const juce::Identifier id (key);
        if (! dynamicObject->hasProperty (id))
            return fallback;
        return (bool) dynamicObject->getProperty (id);
    }
} // namespace

std::optional<LoudnessChannelSettings> parseArrangement (const juce::var& value)
{
    // A value that is not an object, or whose "channels" is missing, not an array or empty, gives
    // nullopt.
    if (! value.isObject() || value.getDynamicObject() == nullptr)
        return std::nullopt;

    const auto& channels = value.getDynamicObject()->getProperty ("channels");
    const auto* array = channels.getArray();

    if (array == nullptr || array->isEmpty())
        return std::nullopt;

    LoudnessChannelSettings settings;

    for (const auto& element : *array)
    {
        // Elements that are not objects are skipped rather than refused, so [1, {"type": 2}]
        // yields one setting.
        if (! element.isObject() || element.getDynamicObject() == nullptr)
            continue;

        LoudnessChannelSetting setting;
        setting.type = typeOf (element.getDynamicObject()->getProperty ("type"));
        setting.enabled = flagOf (element, "enabled", true);
        setting.solo = flagOf (element, "solo", false);
        setting.mute = flagOf (element, "mute", false);
        settings.push_back (setting);
    }

    // This also returns nullopt when every element was skipped.
    if (settings.empty())
        return std::nullopt;

    return settings;
}

// Each setting becomes an object with type, enabled, solo and mute set in that order. All four
// flags are always written, defaults included.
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
    root->setProperty ("channels", channels);
    return juce::var (root);
}
