// The standalone program's window fed with a generated signal, for the README's screenshots:
// the same application, window, holder, processor and editor as the program, with an audio
// device of its own that plays a harmonic series over pink noise into the input, so that the
// window shows live spectra without a sound card. scripts/screenshot runs it in a virtual X
// server and takes the picture.
// Options: "--light" shows the light theme (dark by default); "--<parameter id>=<value>" sets a
// parameter (a float, an int choice, or a bool as 0 or 1), e.g. "--fftScaleTypeV2=3"; "--tab=<n>"
// shows main tab n (0 Spectrum .. 5 About); "--presetBrowser" opens the preset browser with the
// pointer over a preset; "--presetManager" and "--themeManager" open that manager's window;
// "--preset=<item id>" loads that preset as the preset browser would; "--checkForUpdates" presses
// the Update page's button and rests the pointer on the table's first row; "--presetExchange=export" saves a user preset in the preset manager
// and types its name, without the extension, into the export dialog, "--presetExchange=import"
// then saves it and opens the import dialog, "--presetExchange=replace" exports it again under
// the same name; "--scale=<item id>" picks that item of the UI scale menu (6 is 120 %);
// "--openFile" presses "Open file ..." and leaves its file dialog open.

#include "KorvoSignalDevice.h"
#include "TessalyProduct.h"
#include "editor/LoudnessAudioProcessorEditor.h"
#include "editor/LoudnessGui.h"
#include "editor/LoudnessPresetBrowser.h"
#include "editor/LoudnessPresetManager.h"
#include "editor/LoudnessPresetManagerHolder.h"
#include "editor/LoudnessUpdatePage.h"
#include "editor/LoudnessVisualizationComponent.h"
#include "processor/LoudnessAudioProcessor.h"
#include "standalone/LoudnessStandaloneFilterApp.h"

namespace
{
/** The parameter an option names: kind 0 float, 1 int, 2 bool, and its index; kind -1 for none. */
std::pair<int, uint32_t> parameterOf (const juce::ArgumentList::Argument& argument)
{
    if (! argument.text.startsWith ("--") || ! argument.text.containsChar ('='))
        return { -1, 0 };
    const auto name = argument.text.substring (2).upToFirstOccurrenceOf ("=", false, false);
    for (uint32_t i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (name == pluginParamFloatId (i))
            return { 0, i };
    for (uint32_t i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (name == pluginParamIntId (i))
            return { 1, i };
    for (uint32_t i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (name == pluginParamBoolId (i))
            return { 2, i };
    return { -1, 0 };
}

/** The component of a type among the children of a component, depth first. */
template <typename Type>
Type* findChild (juce::Component& parent, const std::function<bool (Type&)>& matches)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && matches (*typed))
            return typed;
        if (auto* found = findChild<Type> (*child, matches))
            return found;
    }
    return nullptr;
}

/** The export dialog of the preset manager (the operating system's, or JUCE's own where it has
    none) with the name typed without its extension; with `save`, its Save button pressed, and
    then `next`. */
void typeExportName (LoudnessPresetManager& manager, bool save, std::function<void (LoudnessPresetManager&)> next)
{
    manager.exportSelectedToFile();
    juce::Component::SafePointer<LoudnessPresetManager> safe (&manager);
    juce::Timer::callAfterDelay (700, [safe, save, next]
    {
        auto* dialog = juce::Component::getCurrentlyModalComponent();
        if (dialog == nullptr || safe == nullptr)
            return;
        if (auto* name = findChild<juce::TextEditor> (*dialog, [] (juce::TextEditor&) { return true; }))
            name->setText ("My Preset");
        if (! save)
            return;
        if (auto* button = findChild<juce::TextButton> (*dialog, [] (juce::TextButton& b) { return b.getButtonText() == "Save"; }))
            button->triggerClick();
        juce::Timer::callAfterDelay (700, [safe, next]
        {
            if (safe != nullptr && next)
                next (*safe);
        });
    });
}

/** A user preset saved in the preset manager and exported to the desktop folder under a name
    typed without its extension. Stage "export" shows the export dialog with the name typed;
    "import" the import dialog (at the same folder) afterwards; "replace" the question that a
    second export under the same name asks. */
void showPresetExchange (LoudnessGuiStandard& standard, const juce::String& stage)
{
    juce::File::getSpecialLocation (juce::File::userDesktopDirectory).createDirectory();
    standard.openPresetManager (LoudnessPresetManager::MODE_PRESETS);
    auto* window = standard.getPresetManagerWindow (LoudnessPresetManager::MODE_PRESETS);
    if (window == nullptr)
        return;
    auto& manager = window->getManager();
    manager.getEntryList()->deselectAllRows();
    manager.saveCurrentAs ("My Preset");

    typeExportName (manager, stage != "export", [stage] (LoudnessPresetManager& exported)
    {
        if (stage == "import")
            exported.importFromFile();
        else
            typeExportName (exported, true, {});
    });
}

class TessalyScreenshotApp : public LoudnessStandaloneFilterApp
{
public:
    TessalyScreenshotApp() { installTessalyProduct(); }

    bool isKnownOption (const juce::ArgumentList::Argument& argument) const override
    {
        return argument.isLongOption ("--light") || argument.text.startsWith ("--tab=") || parameterOf (argument).first >= 0
               || argument.isLongOption ("--presetBrowser") || argument.isLongOption ("--presetManager")
               || argument.isLongOption ("--themeManager") || argument.text.startsWith ("--preset=")
               || argument.isLongOption ("--checkForUpdates") || argument.text.startsWith ("--presetExchange=")
               || argument.text.startsWith ("--scale=") || argument.isLongOption ("--openFile")
               || LoudnessStandaloneFilterApp::isKnownOption (argument);
    }

    void windowShown (const juce::ArgumentList& args) override
    {
        LoudnessStandaloneFilterApp::windowShown (args);

        auto* window = getMainWindow();
        auto* holder = window != nullptr ? window->getPluginHolder() : nullptr;
        if (holder == nullptr)
            return;

        if (auto* processor = dynamic_cast<LoudnessAudioProcessor*> (holder->processor.get()))
        {
            auto& engine = processor->getLoudness();
            engine.setPreferDark (! args.containsOption ("--light"));
            for (const auto& argument : args.arguments)
            {
                const auto [kind, index] = parameterOf (argument);
                const auto value = argument.text.fromFirstOccurrenceOf ("=", false, false);
                if (kind == 0)
                    engine.setFloat (index, value.getFloatValue(), 0);
                else if (kind == 1)
                    engine.setInt (index, value.getIntValue(), 0);
                else if (kind == 2)
                    engine.setBool (index, value.getIntValue() != 0, 0);
            }
        }

        // The tab asked for; the pointer rests over the upper part of the spectrum, where its
        // readout covers no control, or over a preset of the open browser.
        juce::Component::SafePointer<juce::Component> safeWindow (window);
        const auto managerMode = args.containsOption ("--presetManager") ? 0 : args.containsOption ("--themeManager") ? 1 : -1;
        juce::Timer::callAfterDelay (300, [safeWindow, holder, tab = args.getValueForOption ("--tab"),
                                           browser = args.containsOption ("--presetBrowser"), managerMode,
                                           preset = args.getValueForOption ("--preset"),
                                           checkForUpdates = args.containsOption ("--checkForUpdates"),
                                           exchange = args.getValueForOption ("--presetExchange"),
                                           scale = args.getValueForOption ("--scale"),
                                           openFile = args.containsOption ("--openFile")]
        {
            if (safeWindow == nullptr)
                return;
            auto* editor = dynamic_cast<LoudnessAudioProcessorEditor*> (holder->processor->getActiveEditor());
            auto* gui = editor != nullptr ? editor->getGui() : nullptr;
            if (gui == nullptr)
                return;
            auto* standard = gui->getStandard();
            if (scale.isNotEmpty())
                standard->getScaleComboBox().setSelectedId (scale.getIntValue(), juce::sendNotificationSync);
            if (preset.isNotEmpty())
                standard->selectPreset (preset.getIntValue());
            if (tab.isNotEmpty())
                standard->selectMainTab (tab.getIntValue());
            if (checkForUpdates)
            {
                // The pointer then rests on the first row, whose tooltip shows.
                standard->createTextButton (LoudnessUpdatePage::CHECK_BUTTON_TEXT, {})->triggerClick();
                juce::Component::SafePointer<LoudnessGuiStandard> safeStandard (standard);
                juce::Timer::callAfterDelay (3000, [safeStandard]
                {
                    if (safeStandard == nullptr || safeStandard->getUpdatePage().getTable() == nullptr)
                        return;
                    auto* table = safeStandard->getUpdatePage().getTable();
                    const auto row = table->getRowPosition (0, false);
                    juce::Desktop::setMousePosition (table->localPointToGlobal (row.getCentre().withX (row.getX() + 120)));
                });
                return;
            }
            if (openFile)
            {
                standard->createTextButton ("Open file ...", "")->triggerClick();
                return;
            }
            if (exchange.isNotEmpty())
            {
                showPresetExchange (*standard, exchange);
                return;
            }
            if (managerMode >= 0)
            {
                standard->openPresetManager (managerMode);
                if (auto* managerWindow = standard->getPresetManagerWindow (managerMode))
                    managerWindow->getManager().getEntryList()->selectRow (1);
            }
            if (browser && standard->showPresetBrowserForCapture())
            {
                auto& list = standard->getPresetBrowser()->getItemList();
                juce::Desktop::setMousePosition (list.localPointToGlobal (juce::Point<int> (40, list.getRowHeight() * 3 + list.getRowHeight() / 2)));
                return;
            }
            if (auto* visualization = standard->getVisualization())
            {
                const auto hud = visualization->getHudRect();
                if (! hud.isEmpty())
                    juce::Desktop::setMousePosition (visualization->localPointToGlobal (
                        juce::Point<float> (hud.getX() + hud.getWidth() * 0.55f, hud.getY() + hud.getHeight() * 0.3f)).roundToInt());
            }
        });

        holder->deviceManager.addAudioDeviceType (std::make_unique<KorvoSignalDeviceType> (KorvoSignalDevice::tonesAndPinkNoise()));
        holder->deviceManager.setCurrentAudioDeviceType (KorvoSignalDeviceType::TYPE_NAME, true);
        holder->getMuteInputValue().setValue (false);
    }
};
} // namespace

START_JUCE_APPLICATION (TessalyScreenshotApp)
