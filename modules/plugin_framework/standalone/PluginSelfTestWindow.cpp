/*
 * Builds the unit-test window: a DocumentWindow that owns a processor made by the plug-in factory
 * as the standalone wrapper, and shows that processor's editor. The close button goes to a
 * callback the caller supplies.
 */
#include "standalone/PluginSelfTestWindow.h"

// The plug-in factory as JUCE's standalone wrapper calls it.
#include "standalone/PluginStandaloneFilterWindow.h"

PluginSelfTestWindow::PluginSelfTestWindow (const juce::String& title, juce::Colour backgroundColour,
                                            std::function<void()> closeCallbackIn)
    : juce::DocumentWindow (title, backgroundColour, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      processor (createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone)),
      closeCallback (std::move (closeCallbackIn))
{
    setUsingNativeTitleBar (false);

    // Without a processor, the window stays empty but is still constructed.
    if (processor == nullptr)
        return;

    processor->disableNonMainBuses();
    processor->setRateAndBufferSizeDetails (44100, 512);

    if (auto* editor = processor->createEditorIfNeeded())
    {
        // The window owns the editor and takes its size, so the centring below uses the editor's
        // size.
        setContentOwned (editor, true);
        setResizable (editor->isResizable(), false);
    }

    centreWithSize (getWidth(), getHeight());
}

PluginSelfTestWindow::~PluginSelfTestWindow()
{
    // The editor tells its processor that it goes: the processor must still be there.
    clearContentComponent();
    // Released only after the content is gone, because the editor talks to its processor when it
    // is removed.
    processor = nullptr;
}

void PluginSelfTestWindow::closeButtonPressed()
{
    if (closeCallback != nullptr)
        closeCallback();
}
