#include "gui/PluginLinkButton.h"

#include "io/PluginHttpGet.h"

#include <cerrno>
#include <string>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

void PluginLinkButton::setAddress (const juce::String& newAddress)
{
    address = newAddress;
    setButtonText (newAddress);
    setURL (juce::URL (newAddress));
    setTooltip (newAddress);
}

void PluginLinkButton::clicked()
{
    openAddress (address);
}

bool PluginLinkButton::openAddress (const juce::String& addressToOpen)
{
    if (! PluginHttpGet::isAllowedAddress (addressToOpen))
        return false;

    // The shell only starts the opener in the background and ends: the address reaches it as
    // the positional parameter "$1", which the shell does not read as code.
    std::string script = "xdg-open \"$1\" </dev/null >/dev/null 2>&1 &";
    std::string shell = "/bin/sh", option = "-c", scriptName = "sh", argument = addressToOpen.toStdString();
    char* const arguments[] = { shell.data(), option.data(), script.data(), scriptName.data(), argument.data(), nullptr };

    pid_t child = 0;
    if (posix_spawn (&child, shell.c_str(), nullptr, nullptr, arguments, environ) != 0)
        return false;

    // The shell ends at once; waiting for it leaves no zombie behind. A host that ignores
    // SIGCHLD has the child reaped already (ECHILD).
    int status = 0;
    for (;;)
    {
        if (waitpid (child, &status, 0) == child)
            return WIFEXITED (status) && WEXITSTATUS (status) == 0;
        if (errno != EINTR)
            return errno == ECHILD;
    }
}
