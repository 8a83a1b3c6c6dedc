#pragma once

#include <gtest/gtest.h>

#include "KorvoBareXServer.h"

/** Prepares the X server before the first test, whatever runs first and opens JUCE's display. */
struct PluginTestDisplayEnvironment : testing::Environment
{
    void SetUp() override { prepareBareXServer(); }
};

inline testing::Environment* const pluginTestDisplayEnvironment =
    testing::AddGlobalTestEnvironment (new PluginTestDisplayEnvironment());
