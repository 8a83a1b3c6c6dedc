#include "update/PluginUpdateFeed.h"

#include "io/PluginUntrustedInput.h"

namespace
{
UpdateFeedResult readFeed (const juce::String& checkError, const juce::var& feed)
{
    UpdateFeedResult result;
    // JUCE counts an array as an object too: the feed must be a JSON object proper.
    if (checkError.isNotEmpty() || feed.getDynamicObject() == nullptr)
    {
        result.error = PluginUpdateFeed::INVALID_DATA_ERROR;
        return result;
    }

    const auto* projects = feed.getProperty ("projects", {}).getArray();
    if (projects == nullptr)
    {
        result.error = PluginUpdateFeed::NO_PRODUCT_LIST_ERROR;
        return result;
    }

    for (const auto& project : *projects)
    {
        // getProperty answers void for an element that is no object, and void is no string.
        const auto& name = project.getProperty ("name", {});
        const auto& version = project.getProperty ("version", {});
        const auto& download = project.getProperty ("download", {});
        if (name.isString() && version.isString() && download.isString())
            result.rows.push_back ({ name.toString(), version.toString(), download.toString() });
    }
    return result;
}
} // namespace

UpdateFeedResult PluginUpdateFeed::parseUpdateFeed (const juce::String& text)
{
    juce::var feed;
    const auto error = PluginUntrustedInput::parseJson (text, PluginUntrustedInput::FEED, feed);
    return readFeed (error, feed);
}

UpdateFeedResult PluginUpdateFeed::parseUpdateFeed (const void* data, size_t size)
{
    juce::var feed;
    const auto error = PluginUntrustedInput::parseJson (data, size, PluginUntrustedInput::FEED, feed);
    return readFeed (error, feed);
}
