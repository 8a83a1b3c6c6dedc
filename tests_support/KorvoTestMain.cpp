#include "KorvoTestProduct.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    // Tests use images, fonts, timers and the message thread: start JUCE once for the process.
    juce::ScopedJuceInitialiser_GUI juce;
    KorvoTestProduct::install();
    return RUN_ALL_TESTS();
}
