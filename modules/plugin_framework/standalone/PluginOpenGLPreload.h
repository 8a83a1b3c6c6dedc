#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

/** Loads the system's OpenGL driver on a thread of its own while the program makes its window,
    processor and editor, so that the window's first OpenGL context finds it loaded.

    Making the first context loads libGL, the X server's GLX driver and what that needs (with
    Mesa's software renderer, the whole of LLVM): hundreds of milliseconds of loading and
    relocating that the message thread would otherwise spend between showing the window and its
    first frame. The thread opens an X connection of its own and asks GLX for its framebuffer
    configurations, which loads the driver, and holds the connection until the preload is
    destroyed (closing it sooner could unload a driver nothing else holds yet). Nothing is drawn
    and nothing the window uses is shared; without a display or GLX the thread just ends.

    Then the thread makes a context of its own, current without a drawable, and compiles and
    links one small program in it: the driver builds its shader compiler's process-wide tables
    (its library of built-in functions, megabytes of fresh memory) on the first compilation in
    the process, which would otherwise be that of the window's first frame. That context lives
    as long as the preload.

    Made on the message thread after the window system has opened its display and installed its
    X error handlers: Xlib's display opening installs Xlib's default handler (which ends the
    process) when it finds none, in two steps that another thread's installing can fall between. */
class PluginOpenGLPreload
{
public:
    /** With loaded, called on the preload's thread once the driver is loaded (or failed to). */
    explicit PluginOpenGLPreload (std::function<void()> loaded = {});
    /** Closes the preload's X connection and joins its thread. */
    ~PluginOpenGLPreload();

    /** True once the thread has finished loading (with or without success). */
    bool isFinished() const;
    /** True when the thread found GLX framebuffer configurations on the display. */
    bool foundConfigurations() const;
    /** True once the thread has compiled and linked its program. */
    bool hasWarmedUpShaderCompiler() const;

private:
    void run();

    std::function<void()> afterLoading;
    mutable std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    bool found = false;
    bool compilerWarmedUp = false;
    bool closing = false;
    std::thread thread;
};
