#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A hyperlink to an address that came from outside the program (a download address of the
    update feed, say). A click opens it in the desktop's browser only when it is an address that
    may be fetched (https://, or http:// to the loopback host; see PluginHttpGet), and hands it
    to the desktop's opener as one argument, never as text a shell reads: JUCE's own hyperlink
    runs the address through "/bin/sh -c", where "$(...)" in it would run. Message thread. */
class PluginLinkButton : public juce::HyperlinkButton
{
public:
    PluginLinkButton() = default;

    /** Shows the address as the button's text and makes it the click's target. */
    void setAddress (const juce::String& newAddress);
    const juce::String& getAddress() const noexcept { return address; }

    /** Asks the desktop ("xdg-open") to open the address, without waiting for it; false for an
        address that is not allowed, or when no process could be started. Any thread. */
    static bool openAddress (const juce::String& address);

protected:
    void clicked() override;

private:
    juce::String address;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLinkButton)
};
