#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/** Points HOME at a fresh temporary folder for the life of the object, so that settings files
    land there (and XDG_CONFIG_HOME cannot redirect them), and restores both afterwards. */
class KorvoTestHome
{
public:
    KorvoTestHome()
        : folder (juce::File::createTempFile ("korvo-home"))
    {
        folder.createDirectory();
        saveVariable ("HOME", oldHome, hadHome);
        saveVariable ("XDG_CONFIG_HOME", oldConfig, hadConfig);
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    ~KorvoTestHome()
    {
        restoreVariable ("HOME", oldHome, hadHome);
        restoreVariable ("XDG_CONFIG_HOME", oldConfig, hadConfig);
        folder.deleteRecursively();
    }

    KorvoTestHome (const KorvoTestHome&) = delete;
    KorvoTestHome& operator= (const KorvoTestHome&) = delete;

    const juce::File& getFolder() const noexcept { return folder; }

private:
    static void saveVariable (const char* name, std::string& value, bool& had)
    {
        const char* current = std::getenv (name);
        had = current != nullptr;
        value = had ? current : "";
    }

    static void restoreVariable (const char* name, const std::string& value, bool had)
    {
        if (had)
            setenv (name, value.c_str(), 1);
        else
            unsetenv (name);
    }

    juce::File folder;
    std::string oldHome, oldConfig;
    bool hadHome = false, hadConfig = false;
};
