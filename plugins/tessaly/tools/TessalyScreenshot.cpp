// The standalone program's window fed with a generated signal, for the README's screenshot:
// the same application, window, holder, processor and editor as the program, with an audio
// device of its own that plays a harmonic series over pink noise into the input, so that the
// window shows live spectra without a sound card. scripts/screenshot runs it in a virtual X
// server and takes the picture. Options: "--light" shows the light theme (dark by default).

#include "KorvoSignalDevice.h"
#include "TessalyProduct.h"
#include "processor/LoudnessAudioProcessor.h"
#include "standalone/LoudnessStandaloneFilterApp.h"

namespace
{
class TessalyScreenshotApp : public LoudnessStandaloneFilterApp
{
public:
    TessalyScreenshotApp() { installTessalyProduct(); }

    bool isKnownOption (const juce::ArgumentList::Argument& argument) const override
    {
        return argument.isLongOption ("--light") || LoudnessStandaloneFilterApp::isKnownOption (argument);
    }

    void windowShown (const juce::ArgumentList& args) override
    {
        LoudnessStandaloneFilterApp::windowShown (args);

        auto* window = getMainWindow();
        auto* holder = window != nullptr ? window->getPluginHolder() : nullptr;
        if (holder == nullptr)
            return;

        if (auto* processor = dynamic_cast<LoudnessAudioProcessor*> (holder->processor.get()))
            processor->getLoudness().setPreferDark (! args.containsOption ("--light"));

        holder->deviceManager.addAudioDeviceType (std::make_unique<KorvoSignalDeviceType> (KorvoSignalDevice::tonesAndPinkNoise()));
        holder->deviceManager.setCurrentAudioDeviceType (KorvoSignalDeviceType::TYPE_NAME, true);
        holder->getMuteInputValue().setValue (false);
    }
};
} // namespace

START_JUCE_APPLICATION (TessalyScreenshotApp)
