#include "standalone/PluginOpenGLPreload.h"

#include "util/PluginStartupTrace.h"

#include <GL/glx.h>

#include <dlfcn.h>

namespace
{
/** The few Xlib calls the preload makes, taken from the X library the window system opened
    (the program does not link it). */
struct XlibCalls
{
    XlibCalls()
    {
        library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr)
            return;
        openDisplay = reinterpret_cast<OpenDisplay> (dlsym (library, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (library, "XCloseDisplay"));
        defaultScreen = reinterpret_cast<DefaultScreenOf> (dlsym (library, "XDefaultScreen"));
        free = reinterpret_cast<Free> (dlsym (library, "XFree"));
    }

    ~XlibCalls()
    {
        if (library != nullptr)
            dlclose (library);
    }

    bool usable() const noexcept { return openDisplay != nullptr && closeDisplay != nullptr && defaultScreen != nullptr && free != nullptr; }

    using OpenDisplay = Display* (*) (const char*);
    using CloseDisplay = int (*) (Display*);
    using DefaultScreenOf = int (*) (Display*);
    using Free = int (*) (void*);

    void* library = nullptr;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    DefaultScreenOf defaultScreen = nullptr;
    Free free = nullptr;
};
} // namespace

PluginOpenGLPreload::PluginOpenGLPreload()
    : thread ([this] { run(); })
{
}

PluginOpenGLPreload::~PluginOpenGLPreload()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        closing = true;
    }
    changed.notify_all();
    thread.join();
}

bool PluginOpenGLPreload::isFinished() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return finished;
}

bool PluginOpenGLPreload::foundConfigurations() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return found;
}

void PluginOpenGLPreload::run()
{
    PluginStartupTrace::mark ("OpenGL driver preload begins");
    const XlibCalls x;
    Display* display = x.usable() ? x.openDisplay (nullptr) : nullptr;

    auto configurations = false;
    if (display != nullptr)
    {
        // The attributes JUCE asks for do not matter: any query of the screen's configurations
        // makes GLX load the driver.
        const int attributes[] = { GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None };
        int count = 0;
        if (auto* configs = glXChooseFBConfig (display, x.defaultScreen (display), attributes, &count))
        {
            configurations = count > 0;
            x.free (configs);
        }
    }
    PluginStartupTrace::mark ("OpenGL driver preloaded");

    std::unique_lock<std::mutex> guard (lock);
    finished = true;
    found = configurations;
    changed.notify_all();
    changed.wait (guard, [this] { return closing; });
    guard.unlock();

    if (display != nullptr)
        x.closeDisplay (display);
}
