#include "KorvoTestProduct.h"
#include "dsp/PluginFft.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    // Tests use images, fonts, timers and the message thread: start JUCE once for the process.
    juce::ScopedJuceInitialiser_GUI juce;
    KorvoTestProduct::install();
    // Every test runs in a process of its own: measuring each FFT size anew in every one would
    // cost more than the tests. Plans are estimated here; the tests of the FFT measure too.
    PluginFft::setPlanRigor (PluginFft::PLAN_ESTIMATE);
    return RUN_ALL_TESTS();
}
