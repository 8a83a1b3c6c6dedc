// The global settings file: every instance opens it while it is built, and saves it.
#include "KorvoFuzz.h"

#include <cstdlib>

#include "library/LoudnessGlobals.h"

namespace
{
    juce::File settingsFile()
    {
        LoudnessGlobals globals (nullptr);
        globals.setPropertiesOptions();
        return globals.applicationProperties.getStorageParameters().getDefaultFile();
    }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KorvoFuzz::start();

    if (juce::File folder; KorvoFuzz::seedFolderRequested (folder))
    {
        {
            LoudnessGlobals globals (nullptr);
            globals.openSettings();
            globals.save();
        }
        settingsFile().copyFileTo (folder.getChildFile ("global.settings"));
        std::exit (0);
    }
    return 0;
}

KORVO_FUZZ_TARGET
{
    static const auto file = settingsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);

    LoudnessGlobals globals (nullptr);
    globals.openSettings();
    globals.reload();
    globals.save();
    return 0;
}
