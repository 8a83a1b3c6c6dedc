// The standalone program's window when the user interface is scaled from the Settings page: on
// the screen the window grows and shrinks with the editor it holds, and stays on the screen.

#include "KorvoBareXServer.h"
#include "KorvoTestHome.h"
#include "KorvoTestTime.h"
#include "editor/LoudnessAudioProcessorEditor.h"
#include "editor/LoudnessGui.h"
#include "editor/LoudnessGuiStandard.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/PluginUiScale.h"
#include "standalone/PluginStandaloneFilterWindow.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

namespace
{
/** The window's rectangle on the X server, in screen pixels, asked of the server on a connection
    of our own: what a user or a window manager sees, whatever the toolkit believes. */
juce::Rectangle<int> onTheScreen (juce::Component& window)
{
    static auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    using Open = ::Display* (*) (const char*);
    using Attributes = int (*) (::Display*, ::Window, XWindowAttributes*);
    using Translate = int (*) (::Display*, ::Window, ::Window, int, int, int*, int*, ::Window*);
    using Root = ::Window (*) (::Display*);
    using Close = int (*) (::Display*);
    static auto open = reinterpret_cast<Open> (dlsym (x11, "XOpenDisplay"));
    static auto attributes = reinterpret_cast<Attributes> (dlsym (x11, "XGetWindowAttributes"));
    static auto translate = reinterpret_cast<Translate> (dlsym (x11, "XTranslateCoordinates"));
    static auto root = reinterpret_cast<Root> (dlsym (x11, "XDefaultRootWindow"));
    static auto close = reinterpret_cast<Close> (dlsym (x11, "XCloseDisplay"));

    auto* peer = window.getPeer();
    auto* display = peer != nullptr ? open (nullptr) : nullptr;
    if (display == nullptr)
        return {};
    const auto handle = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
    XWindowAttributes a {};
    int x = 0, y = 0;
    ::Window child = 0;
    attributes (display, handle, &a);
    translate (display, handle, root (display), 0, 0, &x, &y, &child);
    close (display);
    return { x, y, a.width, a.height };
}

/** Runs the message loop until the window shows the expected size on the screen, or 5 s (on a
    quiet machine). */
juce::Rectangle<int> settle (juce::Component& window, juce::Point<int> expectedSize)
{
    auto bounds = onTheScreen (window);
    const auto end = juce::Time::getMillisecondCounterHiRes() + 5000.0 * korvoTestTimeScale();
    while ((bounds.getWidth() != expectedSize.x || bounds.getHeight() != expectedSize.y) && juce::Time::getMillisecondCounterHiRes() < end)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        bounds = onTheScreen (window);
    }
    return bounds;
}
} // namespace

TEST (TessalyStandaloneScale, TheWindowFollowsTheEditorAtEveryScaleOnTheScreen)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    KorvoTestHome home;
    juce::PropertySet settings;
    PluginStandaloneFilterWindow window ("Korvo Tessaly", juce::Colours::black, &settings, nullptr, nullptr);
    window.setVisible (true);

    auto* processor = dynamic_cast<LoudnessAudioProcessor*> (window.getPluginHolder()->processor.get());
    ASSERT_NE (processor, nullptr);
    auto* editor = dynamic_cast<LoudnessAudioProcessorEditor*> (processor->getActiveEditor());
    ASSERT_NE (editor, nullptr);
    auto& scale = editor->getGui()->getStandard()->getScaleComboBox();

    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    ASSERT_GE (screen.getWidth(), 1280);
    const auto unscaled = window.getBounds();
    ASSERT_EQ (settle (window, { unscaled.getWidth(), unscaled.getHeight() }).getWidth(), unscaled.getWidth());

    // The ids of 120 %, 100 %, 70 %, 120 % again and 150 %; the window's size in the GUI's units
    // never changes, on the screen it is that size times the scale.
    for (const auto id : { 6, 4, 1, 6, 9, 4 })
    {
        const auto factor = (float) (id * 10 + 60) / 100.0f;
        SCOPED_TRACE (testing::Message() << "scale " << factor);
        scale.setSelectedId (id, juce::sendNotificationSync);
        const juce::Point<int> expected (juce::roundToInt ((float) unscaled.getWidth() * factor),
                                         juce::roundToInt ((float) unscaled.getHeight() * factor));
        const auto shown = settle (window, expected);

        EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), factor);
        EXPECT_EQ (window.getWidth(), unscaled.getWidth());
        EXPECT_EQ (window.getHeight(), unscaled.getHeight());
        EXPECT_NEAR (shown.getWidth(), expected.x, 1);
        EXPECT_NEAR (shown.getHeight(), expected.y, 1);

        // The editor lies wholly inside the window's content.
        auto* content = window.getContentComponent();
        ASSERT_NE (content, nullptr);
        EXPECT_TRUE (content->getLocalBounds().contains (content->getLocalArea (editor, editor->getLocalBounds())))
            << editor->getBounds().toString() << " in " << content->getBounds().toString();

        // On the screen: wholly where it fits, else from the screen's top left corner.
        EXPECT_GE (shown.getX(), 0);
        EXPECT_GE (shown.getY(), 0);
        if (expected.x <= screen.getWidth() && expected.y <= screen.getHeight())
        {
            EXPECT_LE (shown.getRight(), screen.getWidth() + 1) << shown.toString();
            EXPECT_LE (shown.getBottom(), screen.getHeight() + 1) << shown.toString();
        }
    }

    PluginUiScale::setScaleText ("100%");
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
}
