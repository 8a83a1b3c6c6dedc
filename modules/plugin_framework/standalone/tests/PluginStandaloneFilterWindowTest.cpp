#include "standalone/PluginStandaloneFilterApp.h"
#include "standalone/PluginStandaloneFilterWindow.h"
#include "processor/PluginAudioProcessor.h"
#include "settings/PluginGlobals.h"
#include "settings/PluginSettingsFile.h"
#include "util/PluginProduct.h"
#include "gui/PluginFonts.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginTheme.h"

#include "KorvoTestHome.h"
#include "KorvoTestMouse.h"
#include "KorvoTestTime.h"
#include "PluginTestDisplay.h"

#include <gtest/gtest.h>

/** The window's holder makes its processor through the plug-in factory: here the framework's own. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PluginAudioProcessor();
}

namespace
{
struct PluginStandaloneFilterWindowTest : testing::Test
{
    void SetUp() override
    {
        if (! prepareBareXServer())
            GTEST_SKIP() << "no X server";
        settings = std::make_unique<juce::PropertiesFile> (home.getFolder().getChildFile ("window.settings"), juce::PropertiesFile::Options());
        window = std::make_unique<PluginStandaloneFilterWindow> ("Window Test", juce::Colours::black, settings.get(),
                                                                 [this] { ++resets; }, [this] { ++closes; });
    }

    void TearDown() override
    {
        window = nullptr;
        settings = nullptr;
    }

    /** The notification bar's "Settings..." button, as the window shows it now. */
    static juce::TextButton* settingsButtonIn (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Settings...")
                return button;
            if (auto* found = settingsButtonIn (*child))
                return found;
        }
        return nullptr;
    }

    KorvoTestHome home;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<PluginStandaloneFilterWindow> window;
    int resets = 0, closes = 0;
};
} // namespace

TEST_F (PluginStandaloneFilterWindowTest, OwnOptionsButtonTakesThePlaceOfJucesOwn)
{
    std::vector<juce::TextButton*> optionsButtons;
    for (auto* child : window->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Options")
            optionsButtons.push_back (button);

    ASSERT_EQ (optionsButtons.size(), 2u);
    auto* own = &window->getOptionsButton();
    for (auto* button : optionsButtons)
    {
        const auto isOwn = button == own;
        EXPECT_EQ (button->isVisible(), isOwn);
        bool clicks = false, childClicks = false;
        button->getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_EQ (clicks, isOwn);
    }
    EXPECT_TRUE (own->getTriggeredOnMouseDown());

    window->setSize (500, 400);
    const auto titleBar = juce::jmin (window->getTitleBarHeight(), window->getHeight() - 4);
    EXPECT_EQ (own->getBounds(), juce::Rectangle<int> (8, 6, 60, titleBar - 8));
}

TEST_F (PluginStandaloneFilterWindowTest, MenuHasFourItemsAndTheWindowCallsBack)
{
    const struct { int id; const char* text; } expected[] = {
        { 1, "Audio/MIDI Settings..." }, { 2, "Save current state..." }, { 3, "Load a saved state..." }, { 4, "Reset to defaults..." } };

    auto menu = window->createOptionsMenu();
    juce::PopupMenu::MenuItemIterator items (menu);
    size_t index = 0, separators = 0;
    while (items.next())
    {
        const auto& item = items.getItem();
        if (item.isSeparator)
        {
            ++separators;
            continue;
        }
        ASSERT_LT (index, std::size (expected));
        EXPECT_EQ (item.itemID, expected[index].id);
        EXPECT_EQ (item.text, expected[index].text);
        ++index;
    }
    EXPECT_EQ (index, 4u);
    EXPECT_EQ (separators, 2u);

    // Dismissing does nothing; the close button and the reset item go through the application.
    window->handleOptionsMenuResult (0);
    window->handleOptionsMenuResult (99);
    EXPECT_EQ (resets + closes, 0);
    window->handleOptionsMenuResult (PluginStandaloneFilterWindow::MENU_RESET);
    EXPECT_EQ (resets, 1);
    window->closeButtonPressed();
    EXPECT_EQ (closes, 1);
}

TEST_F (PluginStandaloneFilterWindowTest, HolderRunsItsProcessorAtTheDefaultRateAndBlockSize)
{
    auto* processor = window->getAudioProcessor();
    ASSERT_NE (processor, nullptr);
    EXPECT_NE (dynamic_cast<PluginAudioProcessor*> (processor), nullptr);
    // Until an audio device opens; a machine without a sound card never opens one.
    if (window->getDeviceManager().getCurrentAudioDevice() == nullptr)
    {
        EXPECT_EQ (processor->getSampleRate(), 44100.0);
        EXPECT_EQ (processor->getBlockSize(), 512);
    }
}

TEST_F (PluginStandaloneFilterWindowTest, NotificationButtonShowsItsWholeText)
{
    auto* button = window->getNotificationButton();
    ASSERT_NE (button, nullptr);

    // JUCE gives the button 70 px whenever it lays the bar out; our face needs more for its text.
    for (const auto width : { 500, 1024, 640 })
    {
        SCOPED_TRACE (width);
        window->setSize (width, 400);
        const auto* bar = button->getParentComponent();
        ASSERT_NE (bar, nullptr);
        EXPECT_GE (button->getWidth(), getTextButtonIdealWidth (*button));
        // It keeps the 5 px margin JUCE gives its right edge, and grows to the left.
        EXPECT_EQ (button->getRight(), bar->getWidth() - 5);
        EXPECT_GE (button->getX(), 0);
    }
}

TEST_F (PluginStandaloneFilterWindowTest, NotificationButtonKeepsItsWholeTextAfterAResetInBothThemes)
{
    // As the program shows it: the window drawn by the theme's look-and-feel, dark or light.
    PluginTheme theme;
    const juce::ScopeGuard defaultLook { [] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); } };
    for (const auto dark : { true, false })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        theme.setDarkMode (dark);
        juce::LookAndFeel::setDefaultLookAndFeel (&theme.getLookAndFeel (3));

        // The reset makes a new content, with a new notification bar and button.
        juce::Component::SafePointer<juce::TextButton> before (settingsButtonIn (*window));
        window->resetToDefaultState();
        ASSERT_EQ (before, nullptr);
        auto* button = settingsButtonIn (*window);
        ASSERT_NE (button, nullptr);
        for (const auto width : { 500, 1024 })
        {
            window->setSize (width, 400);
            EXPECT_GE (button->getWidth(), getTextButtonIdealWidth (*button)) << width;
            EXPECT_EQ (button->getRight(), button->getParentComponent()->getWidth() - 5) << width;
        }
    }
}

TEST_F (PluginStandaloneFilterWindowTest, OptionsButtonStaysReachableInTheTitleBarOfAMaximisedWindow)
{
    // The title bar's buttons as the program asks for them; "+" makes the window fill the screen.
    window->setTitleBarButtonsRequired (juce::DocumentWindow::allButtons, false);
    window->setSize (600, 400);
    window->setVisible (true);
    auto* maximise = window->getMaximiseButton();
    ASSERT_NE (maximise, nullptr);
    maximise->triggerClick();
    ASSERT_TRUE (korvoWaitFor ([this] { return window->isFullScreen(); }, 5000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    auto& options = window->getOptionsButton();
    const auto bounds = options.getBounds();
    EXPECT_TRUE (options.isShowing());
    EXPECT_GE (bounds.getHeight(), 10);
    EXPECT_TRUE (window->getTitleBarArea().contains (bounds)) << bounds.toString();
    // A click there reaches the button, which shows the menu.
    ASSERT_EQ (window->getComponentAt (bounds.getCentre()), &options);
    const auto centre = options.getLocalBounds().getCentre().toFloat();
    static_cast<juce::Component&> (options).mouseDown (korvoMouseEventAt (options, centre, juce::ModifierKeys::leftButtonModifier, 1));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());

    // "+" again brings the window back, with the button where it was.
    maximise->triggerClick();
    ASSERT_TRUE (korvoWaitFor ([this] { return ! window->isFullScreen(); }, 5000));
    EXPECT_EQ (options.getBounds(), juce::Rectangle<int> (8, 6, 60, window->getTitleBarHeight() - 8));
}

TEST (PluginStandaloneFilterApp, QuittingClosesADialogBeforeTheDialogItCameFrom)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "no X server";

    // A dialog, and a second one opened from it (as a file chooser from a settings dialog): the
    // quit path's dismissal closes the second first, so the first never runs its closing code
    // while a dialog it opened is still open.
    struct Dialog : juce::Component
    {
        Dialog()
        {
            setSize (200, 100);
            addToDesktop (0);
            setVisible (true);
        }
    };

    juce::StringArray closed;
    juce::Component::SafePointer<juce::Component> inner;
    auto* outer = new Dialog();
    outer->enterModalState (true, juce::ModalCallbackFunction::create ([&] (int result)
    {
        closed.add ("outer " + juce::String (result) + (inner == nullptr ? ", inner gone" : ", inner still there"));
    }), true);
    inner = new Dialog();
    inner->enterModalState (true, juce::ModalCallbackFunction::create ([&] (int result)
    {
        closed.add ("inner " + juce::String (result));
    }), true);

    EXPECT_EQ (PluginStandaloneFilterApp::dismissModalComponents(), 2);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (closed, juce::StringArray ("inner 0", "outer 0, inner gone"));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (PluginStandaloneFilterApp::dismissModalComponents(), 0);
}

TEST (PluginStandaloneFilterApp, WindowSettingsHoldingXmlTextSaveAtShutdownAndKeepTheirValues)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "no X server";

    KorvoTestHome home;
    std::string deep;
    for (int i = 0; i < 30000; ++i)
        deep += "<a>";

    // Values a hand edit or an older version may have left: each is text that merely looks like
    // XML, and the window keeps it as it is.
    juce::StringPairArray values;
    values.set ("deep", juce::String (deep));
    values.set ("instruction", "<?xml version=\"1.0\"?><?x y?><a/>");
    values.set ("entity", "<!DOCTYPE a [<!ENTITY e \"&#x26;e;&#x26;e;\">]><a>&e;</a>");
    values.set ("unfinished", "<a>&");

    const auto previous = juce::JUCEApplicationBase::createInstance;
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    {
        PluginStandaloneFilterApp app;
        const auto file = PluginGlobals::getSettingsFolder().getChildFile (juce::String (getPluginProduct().name) + ".settings");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (PluginSettingsFile::write (values)));

        std::unique_ptr<juce::StandaloneFilterWindow> window (app.createWindow());
        ASSERT_NE (window, nullptr);
        window->pluginHolder->savePluginState();   // as quitting does
        window = nullptr;
        app.shutdown();

        PluginSettingsFile saved (file);
        ASSERT_EQ (saved.reload(), juce::String());
        for (const auto& key : values.getAllKeys())
            EXPECT_EQ (saved.getValue (key), values[key]) << key;
        EXPECT_TRUE (saved.getValue ("filterState").isNotEmpty());
    }
    juce::JUCEApplicationBase::createInstance = previous;
}
