#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    // Hosting creates plug-in instances on the message thread: start JUCE for the process.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
