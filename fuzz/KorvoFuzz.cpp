/*
 * Gives every target one temporary home folder, named by the time in milliseconds at first use. It
 * points HOME at that folder before JUCE starts, so settings files land there. Inputs are written
 * into the home; seeds go into the folder that KORVO_FUZZ_SEEDS names.
 */
#include "KorvoFuzz.h"

#include "KorvoTestProduct.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
    juce::File fuzzHome()
    {
        // The static makes this folder once per process, and every later call returns the same
        // one.
        static const auto home = []
        {
            auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("korvo-fuzz-" + juce::String (juce::Time::getCurrentTime().toMilliseconds()));
            folder.createDirectory();
            return folder;
        }();
        return home;
    }
} // namespace

void KorvoFuzz::start()
{
    // Settings go to the fuzz home, never to the user's own.
    setenv ("HOME", fuzzHome().getFullPathName().toRawUTF8(), 1);
    // Unsetting this makes a configuration path fall back on HOME rather than on the user's own
    // location.
    unsetenv ("XDG_CONFIG_HOME");

    juce::initialiseJuce_GUI();
    juce::MessageManager::getInstance();
    KorvoTestProduct::install();
}

juce::File KorvoFuzz::writeInput (const uint8_t* data, size_t size, const juce::String& name)
{
    const auto file = fuzzHome().getChildFile (name);
    file.replaceWithData (data, size);
    return file;
}

// An unset variable and an empty one both mean that no seeds are wanted.
bool KorvoFuzz::seedFolderRequested (juce::File& folder)
{
    const auto* path = std::getenv ("KORVO_FUZZ_SEEDS");
    if (path == nullptr || *path == 0)
        return false;
    folder = juce::File (juce::String::fromUTF8 (path));
    folder.createDirectory();
    return true;
}

void KorvoFuzz::writeSeed (const juce::File& folder, const juce::String& name, const void* data, size_t size)
{
    folder.getChildFile (name).replaceWithData (data, size);
}
