#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

/** One channel's arrangement: its JUCE channel type and whether it is enabled, soloed, muted. */
struct LoudnessChannelSetting
{
    int32_t type = 0;   // a juce::AudioChannelSet::ChannelType value; 0 for none
    bool enabled = true;
    bool solo = false;
    bool mute = false;

    bool operator== (const LoudnessChannelSetting& other) const noexcept
    {
        return type == other.type && enabled == other.enabled && solo == other.solo && mute == other.mute;
    }
};

using LoudnessChannelSettings = std::vector<LoudnessChannelSetting>;

/** Reads {"channels": [{"type", "enabled", "solo", "mute"}, ...]}. Elements that are not objects
    are skipped; missing flags take the setting's defaults; a text type reads its leading integer.
    Nothing when the value is not such an object or yields no setting. */
std::optional<LoudnessChannelSettings> parseArrangement (const juce::var& value);

/** The arrangement form of a list, every key written for every setting. */
juce::var arrangementToVar (const LoudnessChannelSettings& settings);
