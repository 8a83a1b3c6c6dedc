#pragma once

#include "util/PluginEmbeddedData.h"

/** What the framework knows of the product it serves: its names, version and embedded files.
    The product installs one at start-up (before it creates a processor, an editor or a settings
    object); the framework itself names no product. */
struct PluginProduct
{
    /** Shown to users and used for the settings folder and file, e.g. "Acme Scope". */
    const char* name = "Plugin";
    /** Root tag of the saved processor state. */
    const char* stateId = "Plugin";
    const char* version = "0.0.0";
    /** The maker's name: the settings folder used when the product's own cannot be opened. */
    const char* maker = "Plugin";
    /** The product's name without the maker's: the fallback settings file "<shortName>.globals". */
    const char* shortName = "Plugin";
    /** The bytes of one embedded file; null when the product embeds none. Any thread. */
    PluginEmbeddedBlob (*embeddedData) (PluginEmbeddedId) noexcept = nullptr;
    /** The maker's web site, e.g. "https://acme.example/scope"; empty when there is none. */
    const char* webSite = "";
    /** Where the product-version feed is asked for ("<origin>/update/latest.json") unless the
        settings name another origin, e.g. "https://acme.example"; empty when there is none. */
    const char* updateServiceOrigin = "";
};

/** Makes `product` the one the framework serves. It must live for the rest of the process
    (a static of the product's). Installing the same product again changes nothing. */
void installPluginProduct (const PluginProduct& product) noexcept;

/** The installed product, or a neutral one named "Plugin" with no embedded files. Any thread. */
const PluginProduct& getPluginProduct() noexcept;
