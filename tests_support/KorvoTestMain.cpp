#include "KorvoTestProduct.h"
#include "dsp/PluginFft.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <iostream>

namespace
{
/** Xlib's own handler ends the process on any error. JUCE replaces it only in a JUCE
    application, and the test programs are not one: every test process shares one X server, so
    a window of another test that closes while this one looks at the windows under a point would
    end this test with BadWindow. Report the error and carry on, as JUCE's handler does. */
int reportXError (Display*, XErrorEvent* event)
{
    std::cerr << "X error " << (int) event->error_code << " (request " << (int) event->request_code << "), ignored" << std::endl;
    return 0;
}

void tolerateXErrors()
{
    auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return;
    using SetErrorHandler = XErrorHandler (*) (XErrorHandler);
    if (auto setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
        setErrorHandler (reportXError);
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    tolerateXErrors();
    // Tests use images, fonts, timers and the message thread: start JUCE once for the process.
    juce::ScopedJuceInitialiser_GUI juce;
    KorvoTestProduct::install();
    // Every test runs in a process of its own: measuring each FFT size anew in every one would
    // cost more than the tests. Plans are estimated here; the tests of the FFT measure too.
    PluginFft::setPlanRigor (PluginFft::PLAN_ESTIMATE);
    return RUN_ALL_TESTS();
}
