#include "KorvoTestHome.h"
#include "KorvoTestHttpServer.h"
#include "KorvoTestMouse.h"
#include "KorvoTestTime.h"
#include "LoudnessSpectrumPixels.h"
#include "editor/LoudnessAudioProcessorEditor.h"
#include "editor/LoudnessGui.h"
#include "editor/LoudnessGuiStandard.h"
#include "editor/LoudnessPresetBrowser.h"
#include "editor/LoudnessPresetManagerHolder.h"
#include "editor/LoudnessVisualizationComponent.h"
#include "engine/Loudness.h"
#include "gui/PluginFonts.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/PluginUiScale.h"
#include "settings/PluginUserOptions.h"
#include "standalone/PluginStandaloneFilterWindow.h"

#include <juce_gui_extra/juce_gui_extra.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

/** The standalone window's holder makes its processor through the plug-in factory, as the
    program's does: here the product's processor under the test's state id. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LoudnessAudioProcessor ("KorvoTestbench");
}

namespace
{
/** Whether the program's file dialogs are JUCE's own, which a test can answer. With zenity or
    kdialog on the PATH, JUCE would run a program of the desktop instead; it looks for them once
    per process, so it is made to look here, with a PATH that finds neither. */
bool fileDialogsAreJuces (const juce::File& emptyFolder)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    setenv ("PATH", emptyFolder.getFullPathName().toRawUTF8(), 1);
    const auto platformDialogs = juce::FileChooser::isPlatformDialogAvailable();
    setenv ("PATH", path.toRawUTF8(), 1);
    return ! platformDialogs;
}

template <typename Type>
Type* findDescendant (juce::Component& root)
{
    if (auto* found = dynamic_cast<Type*> (&root))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findDescendant<Type> (*child))
            return found;
    return nullptr;
}

/** Visible, enabled and inside every parent up to root: what a user can reach with the mouse
    (the pages move what they do not show far outside the GUI). The root itself is the window's
    content, shown or not. */
bool reachable (juce::Component& component, juce::Component& root)
{
    for (auto* c = &component; c != &root; c = c->getParentComponent())
    {
        auto* parent = c->getParentComponent();
        if (parent == nullptr || ! c->isVisible() || ! c->isEnabled() || ! parent->getLocalBounds().intersects (c->getBounds()))
            return false;
    }
    return true;
}

template <typename Type>
std::vector<juce::Component::SafePointer<Type>> reachableOfType (juce::Component& root)
{
    std::vector<juce::Component::SafePointer<Type>> found;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (auto* typed = dynamic_cast<Type*> (&c); typed != nullptr && &c != &root && reachable (c, root))
            found.emplace_back (typed);
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (root);
    return found;
}

/** Answers every dialog the program opens, as a user would, from a timer, so that dialogs run in
    a modal loop of their own are answered too. File dialogs: the test's audio or image file, a
    file exported before for an import (else Cancel), a new file for an export. Questions: OK,
    after typing a fresh name where one is asked for. A colour editor: a colour, then closed.
    Menus and anything else: closed. Progress windows end by themselves and are left alone. */
struct DialogAnswerer : juce::Timer
{
    DialogAnswerer (juce::File audio, juce::File image, juce::File exports)
        : audioFile (std::move (audio)), imageFile (std::move (image)), exportFolder (std::move (exports))
    {
        startTimer (20);
    }

    ~DialogAnswerer() override { stopTimer(); }

    void timerCallback() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            answer (*modal);
    }

    void answer (juce::Component& modal)
    {
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (&modal))
        {
            auto* browser = findDescendant<juce::FileBrowserComponent> (*box);
            const auto file = browser != nullptr ? fileFor (box->getName(), browser->isSaveMode()) : juce::File();
            if (file == juce::File())
            {
                box->exitModalState (0);
                return;
            }
            browser->setRoot (file.getParentDirectory());
            browser->setFileName (file.getFileName());
            answered.add (box->getName());
            box->exitModalState (1);
        }
        else if (auto* alert = dynamic_cast<juce::AlertWindow*> (&modal))
        {
            if (findDescendant<juce::ProgressBar> (*alert) != nullptr)
                return;
            if (auto* name = alert->getTextEditor ("text"))
                name->setText ("Entry " + juce::String (++names), false);
            answered.add (alert->getName());
            alert->exitModalState (1);
        }
        else if (auto* callOut = dynamic_cast<juce::CallOutBox*> (&modal))
        {
            if (auto* selector = findDescendant<juce::ColourSelector> (*callOut))
                selector->setCurrentColour (juce::Colour (0xff3080c0), juce::sendNotificationSync);
            callOut->exitModalState (0);
        }
        else
        {
            modal.exitModalState (0);
        }
    }

    juce::File fileFor (const juce::String& title, bool saving)
    {
        // The window's state files: the one saved is the one loaded.
        if (title == "Save current state")
            return exportFolder.getChildFile ("window.state");
        if (title == "Load a saved state")
            return exportFolder.getChildFile ("window.state").existsAsFile() ? exportFolder.getChildFile ("window.state") : juce::File();
        if (saving)
            return exportFolder.getNonexistentChildFile ("export", {});
        if (title == "Select an audio file")
            return audioFile;
        if (title == "Select an image file...")
            return imageFile;
        const auto pattern = title == "Import snapshot..." ? "*.xml" : "*.preset;*.theme";
        const auto exported = exportFolder.findChildFiles (juce::File::findFiles, false, pattern);
        return exported.isEmpty() ? juce::File() : exported.getFirst();
    }

    const juce::File audioFile, imageFile, exportFolder;
    juce::StringArray answered;
    int names = 0;
};

/** One pass: the editor in one theme, with a file loaded or without. */
struct Pass
{
    bool dark, withFile;
};

const char* const tabNames[] = { "Spectrum", "Visualization", "Theme", "Settings", "Update", "About" };

/** Drives the standalone program's window the way a user does: every control of every page of
    its editor, the Options menu, the banner's button and the title bar's maximise button, each
    from the same starting state (page, theme, file, nothing open), with the dialogs answered.
    What must hold is that every handler runs to its end (a handler that frees itself while it
    runs fails here under AddressSanitizer, and often crashes a plain build), and that whatever
    leaves a loaded file loaded leaves its spectrum drawn. */
struct EditorControls : testing::Test
{
    void SetUp() override
    {
        files.createDirectory();
        exports.createDirectory();
        emptyFolder.createDirectory();
        writeTone (audio);
        juce::Image image (juce::Image::RGB, 16, 16, true);
        image.clear (image.getBounds(), juce::Colours::teal);
        juce::FileOutputStream png (picture);
        ASSERT_TRUE (png.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, png));
    }

    void TearDown() override
    {
        closeEditor();
        answerer.reset();
        *lockPluginUserOptions() = PluginUserOptions {};
        PluginUiScale::setScaleText ("100%");
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }

    static void writeTone (const juce::File& file)
    {
        juce::AudioBuffer<float> buffer (2, 9600);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, 0.25f * std::sin (0.05f * (float) (i * (channel + 1))));
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (file.createOutputStream().release(), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    Loudness& engine() { return processor->getLoudness(); }
    bool fileLoaded() { return processor->getAudioFile().isLoaded(); }

    static void dispatch (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

    /** The processor and editor the window shows now (a reset makes new ones). */
    void attach()
    {
        processor = dynamic_cast<LoudnessAudioProcessor*> (programWindow->getAudioProcessor());
        ASSERT_NE (processor, nullptr);
        editor = dynamic_cast<LoudnessAudioProcessorEditor*> (processor->getActiveEditor());
        ASSERT_NE (editor, nullptr);
        standard = editor->getGui()->getStandard();
        // The update check asks a server of the test's own (404: the check ends, failed).
        engine().updateServiceOrigin = server.getOrigin();
    }

    /** "Reset to defaults...", as the program's application carries it out. */
    void resetWindow()
    {
        programWindow->resetToDefaultState();
        windowSettings.removeValue ("windowX");
        windowSettings.removeValue ("windowY");
        programWindow->centreWithSize (programWindow->getWidth(), programWindow->getHeight());
        attach();
    }

    /** After an action that left the pass's file loaded, with the start state back: the file's
        spectrum is drawn. */
    void expectFileSpectrumDrawn()
    {
        standard->selectMainTab (LoudnessGuiTab::TAB_SPECTRUM);
        standard->updateLayout();
        const auto drawn = korvoWaitFor ([this] { return loudnessSourceSpectrumPixels (*editor, engine()) > 2000; }, 5000);
        EXPECT_TRUE (drawn) << "the loaded file's spectrum is gone after " << lastAction << ": "
                            << loudnessSourceSpectrumPixels (*editor, engine()) << " pixels";
        // Loaded again, so that each later action is judged on its own.
        if (! drawn)
        {
            processor->unloadAudioFile();
            EXPECT_TRUE (processor->loadAudioFiles ({ audio.getFullPathName() }));
            settle();
        }
    }

    /** Runs what the last action set off, its dialogs answered, until no dialog is open. */
    void settle()
    {
        dispatch (5);
        const auto noDialog = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; };
        if (! korvoWaitFor (noDialog, 20000))
        {
            auto* modal = juce::Component::getCurrentlyModalComponent();
            ADD_FAILURE() << "a dialog stayed open: " << (modal != nullptr ? modal->getName() : juce::String());
            while (auto* left = juce::Component::getCurrentlyModalComponent())
                left->exitModalState (0);
        }
        dispatch (5);
    }

    void openEditor (const Pass& p)
    {
        pass = p;
        programWindow = std::make_unique<PluginStandaloneFilterWindow> ("Korvo Tessaly", juce::Colours::black, &windowSettings,
                                                                 [this] { resetWindow(); }, nullptr);
        // As the program configures it before showing it.
        programWindow->getOptionsButton().getProperties().set ("themed", true);
        programWindow->setTitleBarButtonsRequired (juce::DocumentWindow::allButtons, false);
        programWindow->setVisible (true);
        attach();
        ASSERT_TRUE (korvoWaitFor ([this] { return editor->getFrame()->isContextAlive(); }));
        lastAction = "opening the window";
        engine().setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, pass.dark, 0);
        settle();
        for (uint32_t i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
            startFloats[i] = engine().getFloat (i);
        for (uint32_t i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
            startInts[i] = engine().getInt (i);
        for (uint32_t i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
            startBools[i] = engine().getBool (i);
    }

    /** The parameters as the pass began: what an action changed (a preset, the largest FFT)
        reaches neither the next action nor the analysis of the file loaded again for it. */
    bool restoreParameters()
    {
        auto changed = false;
        for (uint32_t i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
            if (! PluginParams::isTransientParamFloat (i) && engine().getFloat (i) != startFloats[i])
            {
                engine().setFloat (i, startFloats[i], 0);
                changed = true;
            }
        for (uint32_t i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
            if (engine().getInt (i) != startInts[i])
            {
                engine().setInt (i, startInts[i], 0);
                changed = true;
            }
        for (uint32_t i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
            if (engine().getBool (i) != startBools[i])
            {
                engine().setBool (i, startBools[i], 0);
                changed = true;
            }
        return changed;
    }

    void closeEditor()
    {
        if (programWindow == nullptr)
            return;
        for (int mode = 0; mode < 2; ++mode)
            if (auto* manager = standard->getPresetManagerWindow (mode))
                manager->closeButtonPressed();
        settle();
        programWindow.reset();
        processor = nullptr;
        editor = nullptr;
        standard = nullptr;
        settle();
    }

    /** The state every action starts from: the parameters (and so the theme) as the pass began,
        its file loaded or none, the page of the tab at 100 %, nothing open, not expanded. */
    void restore (int tab)
    {
        // What the last action left loaded is checked once everything else is back.
        const auto fileKept = pass.withFile && fileLoaded();
        auto changed = false;
        if (programWindow->isFullScreen())
        {
            programWindow->setFullScreen (false);
            changed = true;
        }
        for (int mode = 0; mode < 2; ++mode)
            if (auto* window = standard->getPresetManagerWindow (mode))
            {
                window->closeButtonPressed();
                changed = true;
            }
        if (auto* browser = standard->getPresetBrowser(); browser != nullptr && browser->isVisible())
        {
            browser->close();
            changed = true;
        }
        if (PluginUiScale::getScaleText() != "100%")
        {
            PluginUiScale::setScaleText ("100%");
            editor->updateScaleAndSize (-1, -1);
            changed = true;
        }
        // Slot A, as the pass began: the copy button copies from A or B only.
        if (processor->getActiveState() != 0)
        {
            standard->createTextButton ("A", "")->setToggleState (true, juce::sendNotificationSync);
            changed = true;
        }
        changed = restoreParameters() || changed;
        if (pass.withFile && ! fileLoaded())
        {
            const auto loaded = processor->loadAudioFiles ({ audio.getFullPathName() });
            EXPECT_TRUE (loaded) << processor->getAudioFile().getLastError();
            changed = true;
        }
        else if (! pass.withFile && processor->getAudioFile().holdsFile())
        {
            processor->unloadAudioFile();
            changed = true;
        }
        if (standard->isExpanded())
        {
            standard->setExpanded (false);
            changed = true;
        }
        if (changed)
            settle();
        if (fileKept)
            expectFileSpectrumDrawn();
        standard->selectMainTab (tab);
        standard->updateLayout();
    }

    void click (juce::Button& button)
    {
        const auto text = button.getButtonText();
        lastAction = "a click on \"" + text + "\" (" + button.getName() + ")";
        button.triggerClick();
        settle();
        // The file dialog was answered with the test's file: the click went all the way.
        if (text == "Open file ...")
        {
            EXPECT_TRUE (fileLoaded()) << "Open file ... did not load the chosen file";
        }
        exerciseOpenedWindows();
    }

    /** Every reachable button of the editor on the tab's page; links, which hand an address to
        the desktop's web browser, are left out. */
    void clickEveryButton (int tab)
    {
        restore (tab);
        for (auto& button : reachableOfType<juce::Button> (*editor))
        {
            if (dynamic_cast<juce::HyperlinkButton*> (button.getComponent()) != nullptr)
                continue;
            restore (tab);
            if (button != nullptr && reachable (*button, *editor))
                click (*button);
        }
    }

    void chooseEveryComboItem (int tab)
    {
        restore (tab);
        for (auto& combo : reachableOfType<juce::ComboBox> (*editor))
            for (int item = 0; combo != nullptr && item < combo->getNumItems(); ++item)
            {
                restore (tab);
                if (combo == nullptr || ! reachable (*combo, *editor) || item >= combo->getNumItems())
                    continue;
                lastAction = "choosing \"" + combo->getItemText (item) + "\" in " + combo->getName();
                combo->setSelectedItemIndex (item, juce::sendNotificationSync);
                settle();
            }
    }

    /** Each reachable slider one step towards the middle of its range, as a drag would. */
    void moveEverySlider (int tab)
    {
        restore (tab);
        for (auto& slider : reachableOfType<juce::Slider> (*editor))
        {
            restore (tab);
            if (slider == nullptr || ! reachable (*slider, *editor))
                continue;
            lastAction = "moving the slider " + slider->getName() + " (" + slider->getTooltip() + ")";
            const auto middle = slider->proportionOfLengthToValue (0.5);
            const auto nudge = [&] (double value)
            {
                const auto step = std::max (slider->getInterval(), (slider->getMaximum() - slider->getMinimum()) / 100.0);
                return value < middle ? value + step : value - step;
            };
            if (slider->isTwoValue())
                slider->setMinAndMaxValues (nudge (slider->getMinValue()), slider->getMaxValue(), juce::sendNotificationSync);
            else
                slider->setValue (nudge (slider->getValue()), juce::sendNotificationSync);
            settle();
        }
    }

    /** Apply and Discard, once an edit of a setting that waits for them has enabled them. */
    void applyAndDiscard()
    {
        for (auto* button : { &standard->getDiscardButton(), &standard->getApplyButton() })
        {
            restore (LoudnessGuiTab::TAB_SETTINGS);
            for (auto& slider : reachableOfType<juce::Slider> (*editor))
                if (! button->isEnabled() && slider != nullptr)
                    slider->setValue (slider->getValue() == slider->getMinimum() ? slider->getMaximum() : slider->getMinimum(),
                                      juce::sendNotificationSync);
            ASSERT_TRUE (button->isEnabled()) << button->getButtonText();
            click (*button);
        }
    }

    /** Every item of the three menus of the visualization strip, as the menu runs it: its action
        posted once the menu has closed. The menu is built anew for each, from the state then. */
    void chooseEveryMenuItem (int tab)
    {
        for (const auto build : { &LoudnessGuiTab::buildVisualizerPopupMenu, &LoudnessGuiTab::buildSnapshotsPopupMenu,
                                  &LoudnessGuiTab::buildFFTPopupMenu })
            for (int item = 0;; ++item)
            {
                restore (tab);
                auto menu = (standard->*build)();
                std::function<void()> action;
                int index = 0;
                for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
                {
                    const auto& entry = it.getItem();
                    if (entry.action != nullptr && entry.isEnabled && index++ == item)
                    {
                        action = entry.action;
                        lastAction = "the menu item \"" + entry.text + "\"";
                    }
                }
                if (action == nullptr)
                    break;
                juce::MessageManager::callAsync (action);
                settle();
            }
    }

    /** The editor's shortcuts in every combination of modifiers, the preset button's keys and
        wheel, and the visualization's right click (its menu) and double clicks. */
    void pressEveryKey (int tab)
    {
        using M = juce::ModifierKeys;
        const int modifierSets[] = { M::ctrlModifier, M::ctrlModifier | M::altModifier, M::ctrlModifier | M::shiftModifier,
                                     M::ctrlModifier | M::shiftModifier | M::altModifier, 0 };
        const struct { int code; juce::juce_wchar shifted; } digits[] = {
            { '1', '!' }, { '2', '@' }, { '3', '#' }, { juce::KeyPress::numberPad1, 0 }, { juce::KeyPress::numberPad2, 0 },
            { juce::KeyPress::numberPad3, 0 },
        };
        std::vector<juce::KeyPress> keys;
        for (const auto mods : modifierSets)
        {
            for (const auto letter : { 'z', 'y' })
                keys.emplace_back (letter, mods, letter);
            for (const auto& digit : digits)
            {
                keys.emplace_back (digit.code, mods, digit.code);
                // Shift+1 may come as the layout's shifted character.
                if (digit.shifted != 0 && (mods & M::shiftModifier) != 0)
                    keys.emplace_back ((int) digit.shifted, mods, digit.shifted);
            }
        }
        for (const auto& key : keys)
        {
            restore (tab);
            lastAction = "the key " + key.getTextDescription();
            editor->keyPressed (key);
            settle();
        }

        auto* presets = standard->getPresetBrowserButton();
        for (const auto code : { juce::KeyPress::upKey, juce::KeyPress::downKey })
        {
            restore (tab);
            lastAction = "the preset button's arrow keys";
            if (presets != nullptr && reachable (*presets, *editor))
                standard->keyPressed (juce::KeyPress (code), presets);
            settle();
        }
        for (const auto delta : { 1.0f, -1.0f })
        {
            restore (tab);
            if (presets == nullptr || ! reachable (*presets, *editor))
                break;
            lastAction = "the wheel over the preset button";
            juce::MouseWheelDetails wheel {};
            wheel.deltaY = delta;
            standard->mouseWheelMove (korvoMouseEventAt (*presets, {}), wheel);
            settle();
        }

        restore (tab);
        auto* visualization = standard->getVisualization();
        const auto hud = visualization->getHudRect();
        if (hud.isEmpty())
            return;
        lastAction = "a right click on the spectrum";
        standard->mouseDown (korvoMouseEventAt (*visualization, hud.getCentre(), M::rightButtonModifier, 1));
        settle();
        restore (tab);
        lastAction = "double clicks on the spectrum";
        for (int twice = 0; twice < 2; ++twice)
        {
            standard->mouseDoubleClick (korvoMouseEventAt (*visualization, hud.getCentre(), M::leftButtonModifier, 2));
            settle();
        }
    }

    /** The window's own controls: the banner's button, the Options button and every item of its
        menu (as the menu hands its choice to the window), and the title bar's maximise button,
        which leaves Options where a click reaches it. */
    void exerciseWindow()
    {
        restore (LoudnessGuiTab::TAB_SPECTRUM);
        auto* banner = programWindow->getNotificationButton();
        ASSERT_NE (banner, nullptr);
        EXPECT_GE (banner->getWidth(), getTextButtonIdealWidth (*banner));
        click (*banner);

        restore (LoudnessGuiTab::TAB_SPECTRUM);
        click (programWindow->getOptionsButton());
        auto menu = programWindow->createOptionsMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                continue;
            restore (LoudnessGuiTab::TAB_SPECTRUM);
            lastAction = "Options, \"" + item.text + "\"";
            programWindow->handleOptionsMenuResult (item.itemID);
            settle();
            // The reset makes a new content: its banner shows the whole text of its button too.
            if (auto* button = programWindow->getNotificationButton())
            {
                EXPECT_GE (button->getWidth(), getTextButtonIdealWidth (*button)) << lastAction;
            }
        }
        EXPECT_TRUE (answerer->answered.contains ("Save current state"));
        EXPECT_TRUE (answerer->answered.contains ("Load a saved state"));

        restore (LoudnessGuiTab::TAB_SPECTRUM);
        auto* maximise = programWindow->getMaximiseButton();
        ASSERT_NE (maximise, nullptr);
        // A window that lost the focus to a dialog or a menu greys its title bar's buttons: the
        // user clicks into it first (there is no window manager to give it back).
        const auto clickMaximise = [this, maximise]
        {
            programWindow->toFront (true);
            ASSERT_TRUE (korvoWaitFor ([maximise] { return maximise->isEnabled(); }, 5000));
            click (*maximise);
        };
        clickMaximise();
        ASSERT_TRUE (korvoWaitFor ([this] { return programWindow->isFullScreen(); }, 5000));
        settle();
        auto& options = programWindow->getOptionsButton();
        EXPECT_EQ (programWindow->getComponentAt (options.getBounds().getCentre()), &options) << "Options is out of reach";
        click (options);
        if (pass.withFile && fileLoaded())
            expectFileSpectrumDrawn();
        clickMaximise();
        EXPECT_TRUE (korvoWaitFor ([this] { return ! programWindow->isFullScreen(); }, 5000));
        restore (LoudnessGuiTab::TAB_SPECTRUM);
    }

    /** A click may open the preset browser or a manager window: their controls come next. */
    void exerciseOpenedWindows()
    {
        if (exercisingWindows)
            return;
        const juce::ScopedValueSetter<bool> once (exercisingWindows, true);
        const auto tab = standard->getStoredTabIndex (LoudnessGuiStandard::TABS_MAIN);

        if (auto* browser = standard->getPresetBrowser(); browser != nullptr && browser->isVisible())
            exerciseBrowser (tab);
        for (int mode = 0; mode < 2; ++mode)
            if (standard->getPresetManagerWindow (mode) != nullptr)
                exerciseManager (mode, tab);
    }

    /** Its buttons and switches, then every preset it lists, each from a freshly opened browser. */
    void exerciseBrowser (int tab)
    {
        const auto openBrowser = [this, tab]() -> LoudnessPresetBrowser*
        {
            restore (tab);
            if (auto* presets = standard->getPresetBrowserButton(); presets != nullptr && reachable (*presets, *editor))
            {
                presets->triggerClick();
                settle();
            }
            auto* browser = standard->getPresetBrowser();
            return browser != nullptr && browser->isVisible() ? browser : nullptr;
        };

        auto* browser = openBrowser();
        if (browser == nullptr)
            return;
        for (auto& button : reachableOfType<juce::Button> (*browser))
        {
            if (openBrowser() == nullptr)
                return;
            if (button != nullptr && reachable (*button, *editor))
                click (*button);
        }
        for (size_t row = 0;; ++row)
        {
            browser = openBrowser();
            if (browser == nullptr || row >= browser->getVisibleRows().size())
                break;
            auto& list = browser->getItemList();
            lastAction = "the preset browser's row " + juce::String ((int) row);
            list.getModel()->listBoxItemClicked ((int) row, korvoMouseEventAt (list, {}, juce::ModifierKeys::leftButtonModifier, 1));
            settle();
        }
    }

    /** The manager's buttons in an order that reaches each (Cancel and Commit show while an entry
        is edited), then its close button. A row is selected for those that need one: the first,
        or for the move buttons one of the user's entries (saved by Save and Commit before), which
        alone may move. */
    void exerciseManager (int mode, int tab)
    {
        const char* const order[] = { "Load", "Edit", "Cancel", "Edit", "Commit", "Save", "moveDown", "moveUp", "Export", "Import",
                                      "Delete", "Save as Default", "Factory Reset" };
        const auto openWindow = [this, mode, tab]() -> LoudnessPresetManagerHolder*
        {
            if (auto* open = standard->getPresetManagerWindow (mode))
                return open;
            restore (tab);
            standard->openPresetManager (mode);
            settle();
            return standard->getPresetManagerWindow (mode);
        };

        for (const auto* name : order)
        {
            auto* window = openWindow();
            if (window == nullptr)
                return;
            auto& manager = window->getManager();
            const auto rows = manager.getNumRows();
            const auto moving = juce::String (name).startsWith ("move");
            if (auto* list = manager.getEntryList(); list != nullptr && rows > 0 && (moving || list->getNumSelectedRows() == 0))
                list->selectRow (juce::String (name) == "moveUp" ? rows - 1 : juce::String (name) == "moveDown" ? std::max (0, rows - 2) : 0);
            auto* button = manager.getButton (name);
            if (button != nullptr && button->isVisible() && button->isEnabled())
                click (*button);
        }
        if (auto* window = standard->getPresetManagerWindow (mode))
        {
            window->closeButtonPressed();
            settle();
        }
    }

    KorvoTestHome home;
    const juce::File files = home.getFolder().getChildFile ("files");
    const juce::File audio = files.getChildFile ("tone.wav");
    const juce::File picture = files.getChildFile ("texture.png");
    const juce::File exports = home.getFolder().getChildFile ("exports");
    const juce::File emptyFolder = home.getFolder().getChildFile ("no programs");
    KorvoTestHttpServer server;
    std::unique_ptr<DialogAnswerer> answerer = std::make_unique<DialogAnswerer> (audio, picture, exports);
    juce::PropertySet windowSettings;
    std::unique_ptr<PluginStandaloneFilterWindow> programWindow;
    LoudnessAudioProcessor* processor = nullptr;
    LoudnessAudioProcessorEditor* editor = nullptr;
    LoudnessGuiStandard* standard = nullptr;
    juce::String lastAction;
    Pass pass {};
    std::array<float, PLUGIN_PARAM_FLOAT_COUNT> startFloats {};
    std::array<int, PLUGIN_PARAM_INT_COUNT> startInts {};
    std::array<bool, PLUGIN_PARAM_BOOL_COUNT> startBools {};
    bool exercisingWindows = false;
};
} // namespace

TEST_F (EditorControls, EveryHandlerOfEveryPageRunsToItsEndWithAndWithoutAFileInBothThemes)
{
    ASSERT_TRUE (fileDialogsAreJuces (emptyFolder));

    const Pass passes[] = { { true, false }, { true, true }, { false, false }, { false, true } };
    for (const auto& p : passes)
    {
        SCOPED_TRACE (testing::Message() << (p.dark ? "dark" : "light") << (p.withFile ? ", with a file" : ", without a file"));
        openEditor (p);
        for (int tab = 0; tab < LoudnessGuiTab::MAIN_TAB_COUNT; ++tab)
        {
            SCOPED_TRACE (tabNames[tab]);
            clickEveryButton (tab);
            chooseEveryComboItem (tab);
            moveEverySlider (tab);
        }
        applyAndDiscard();
        // The keys, gestures and menus do the same on every page.
        pressEveryKey (LoudnessGuiTab::TAB_SPECTRUM);
        chooseEveryMenuItem (LoudnessGuiTab::TAB_SPECTRUM);
        exerciseWindow();
        closeEditor();
    }

    // The program's own dialogs were answered: the file dialogs of the audio file and of a
    // texture, and questions.
    EXPECT_TRUE (answerer->answered.contains ("Select an audio file"));
    EXPECT_TRUE (answerer->answered.contains ("Select an image file..."));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
