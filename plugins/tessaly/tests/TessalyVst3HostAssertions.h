#pragma once

#include <juce_core/juce_core.h>

/** The hosting side's JUCE assertion messages since the last call (for instance a restart
    request that reached the host off its UI thread). */
juce::StringArray takeHostAssertions();
