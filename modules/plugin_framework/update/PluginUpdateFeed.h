#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

/** One product of the product-version feed, as the feed gives it. */
struct UpdateRow
{
    juce::String name;
    juce::String version;
    juce::String download;
};

/** The outcome of reading the feed: the products in feed order, and an error text that is empty
    on success. */
struct UpdateFeedResult
{
    std::vector<UpdateRow> rows;
    juce::String error;
    /** What lies behind the error, when more is known: the network's own reason ("Could not
        resolve host ..."), say. Empty on success. */
    juce::String detail;
};

/** The product-version feed: a JSON object whose "projects" array lists the maker's products,
    each an object with the strings "name", "version" and "download". Other keys are ignored; an
    element that is not such an object is skipped.

    The text is read through the checked road for outside input (PluginUntrustedInput, with the
    feed's limits: 4 MB, strict JSON). Any thread. */
struct PluginUpdateFeed
{
    /** Where the feed lies on the update service. */
    static constexpr const char* FEED_PATH = "/update/latest.json";

    static constexpr const char* INVALID_DATA_ERROR = "The update service returned invalid data.";
    static constexpr const char* NO_PRODUCT_LIST_ERROR = "The update service did not return a product list.";

    static UpdateFeedResult parseUpdateFeed (const juce::String& text);
    /** The feed's bytes as received (UTF-8, a byte-order mark allowed). */
    static UpdateFeedResult parseUpdateFeed (const void* data, size_t size);
};
