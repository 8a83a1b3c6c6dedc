/*
 * Tells the standalone program from a plug-in by whether JUCE's application factory pointer is
 * set.
 */
#include "util/PluginProcessKind.h"

#include <juce_events/juce_events.h>

bool pluginIsStandaloneProcess() noexcept
{
    return juce::JUCEApplicationBase::createInstance != nullptr;
}
