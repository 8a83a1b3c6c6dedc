#include "standalone/LoudnessStandaloneFilterApp.h"
#include "TessalyProduct.h"
#include "util/PluginStartupTrace.h"

/** JUCE's application factory: the standalone program's own application object. JUCE's main
    calls it once; the product is installed before anything is made. */
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    PluginStartupTrace::mark ("application factory");
    installTessalyProduct();
    return new LoudnessStandaloneFilterApp();
}
