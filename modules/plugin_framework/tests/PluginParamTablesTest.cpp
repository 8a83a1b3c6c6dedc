/*
 * Checks that the parameter id and label lookups return fixed fallback strings for out-of-range
 * indices.
 */
#include "PluginParamTables.h"

#include <gtest/gtest.h>

TEST (PluginParamTables, OutOfRangeLookupsGiveTheirFallbacks)
{
    EXPECT_STREQ (pluginParamFloatId (207), "blockSize");
    EXPECT_STREQ (pluginParamBoolId (1000), "sidechain");
    EXPECT_STREQ (pluginParamFloatLabel (207), "");
}
