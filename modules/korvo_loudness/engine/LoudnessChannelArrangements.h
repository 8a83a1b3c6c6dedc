#pragma once

#include "engine/LoudnessChannelSetting.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

/** Which channels of the current layout are enabled, soloed and muted, and from that which
    channels the engine treats as active (analysed with the output gain) and audible (sent to
    the output). The settings come from an override (restored state) or from the library's
    defaults for the channel count; without either every channel is enabled.

    The lists are rebuilt by apply on the thread that changes the layout or the override (a
    host restores state on a thread of its own) and swapped in under a small lock of their own;
    the engine copies the channel flags through copyChannelFlags under its processing lock. The
    reference getters are for the thread that applies. */
class LoudnessChannelArrangements
{
public:
    /** Per channel: active, audible. */
    using ChannelFlags = std::pair<bool, bool>;

    LoudnessChannelArrangements();
    virtual ~LoudnessChannelArrangements();

    /** Called by apply with notification. */
    virtual void channelArrangementChanged() {}

    /** The library value "channelArrangementDefaults": {"counts": [{"channelCount", "arrangement"}],
        "all": arrangement}. The product's library carries no defaults. */
    virtual juce::var getDefaults() const { return defaults; }
    void setDefaults (const juce::var& newDefaults) { defaults = newDefaults; }

    /** Input channel count of the owner, used when no layout is set. */
    virtual int getArrangementInputChannelCount() const { return 0; }

    std::optional<LoudnessChannelSettings> getDefaultArrangement (int channelCount) const;
    /** One enabled setting per channel of the layout with its type; without a layout as many
        type-0 settings as the owner has input channels. */
    LoudnessChannelSettings currentChannelTypes() const;
    void apply (bool notify);

    void setOverride (const LoudnessChannelSettings& settings);
    void clearOverride();
    /** An invalid arrangement clears the override. */
    void setOverrideFromVar (const juce::var& value);

    /** A present layout replaces the stored one, an absent one drops it. Does not apply. */
    void setCurrentLayout (const std::optional<juce::AudioChannelSet>& layout) { currentLayout = layout; }
    const std::optional<juce::AudioChannelSet>& getCurrentLayout() const noexcept { return currentLayout; }

    const std::optional<LoudnessChannelSettings>& getOverride() const noexcept { return overrideSettings; }
    const LoudnessChannelSettings& getResolved() const noexcept { return resolved; }
    const std::vector<int32_t>& getChannelTypes() const noexcept { return channelTypes; }
    const std::vector<ChannelFlags>& getChannelFlags() const noexcept { return channelFlags; }
    bool hasAnySolo() const noexcept { return anySolo; }
    /** Copies the channel flags under the lists' lock; any thread. */
    void copyChannelFlags (std::vector<ChannelFlags>& target) const;

    /** The factory defaults: no entry for any channel count. */
    static juce::var factoryDefaults();

private:
    juce::var defaults;
    std::optional<juce::AudioChannelSet> currentLayout;
    std::vector<int32_t> channelTypes;
    std::optional<LoudnessChannelSettings> overrideSettings;
    LoudnessChannelSettings resolved;
    std::vector<ChannelFlags> channelFlags;
    bool anySolo = false;
    mutable std::mutex listsMutex;
};
