#include "standalone/PluginOpenGLPreload.h"

#include "KorvoTestGL.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
/** Sets DISPLAY for the test's scope and puts the previous value back. */
struct ScopedDisplay
{
    explicit ScopedDisplay (const char* value)
    {
        if (const auto* old = std::getenv ("DISPLAY"))
            previous = old, hadOne = true;
        if (value != nullptr)
            setenv ("DISPLAY", value, 1);
        else
            unsetenv ("DISPLAY");
    }
    ~ScopedDisplay()
    {
        if (hadOne)
            setenv ("DISPLAY", previous.c_str(), 1);
        else
            unsetenv ("DISPLAY");
    }
    std::string previous;
    bool hadOne = false;
};
} // namespace

// The preload finds the GLX configurations of the test's X server (Xvfb with Mesa) and compiles
// its program, and its destruction, which closes its connection, returns whether it is asked at
// once, while compiling or later.
TEST (PluginOpenGLPreload, LoadsTheDriverOfTheDisplayAndEndsWhenDestroyed)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    {
        PluginOpenGLPreload preload;
        ASSERT_TRUE (korvoWaitFor ([&] { return preload.isFinished(); }, 30000));
        EXPECT_TRUE (preload.foundConfigurations());
        EXPECT_TRUE (korvoWaitFor ([&] { return preload.hasWarmedUpShaderCompiler(); }, 30000));
    }

    // Destroyed while still loading: the thread finishes its query, closes and is joined.
    PluginOpenGLPreload early;

    // Destroyed while compiling: joined all the same.
    {
        PluginOpenGLPreload compiling;
        ASSERT_TRUE (korvoWaitFor ([&] { return compiling.isFinished(); }, 30000));
    }
}

// Without a display (none named, or one nobody serves) there is nothing to load: the thread ends
// with no configurations, and the program goes on to report the window's own failure as before.
TEST (PluginOpenGLPreload, WithoutADisplayFindsNothingAndEnds)
{
    for (const char* display : { static_cast<const char*> (nullptr), ":65531" })
    {
        SCOPED_TRACE (display != nullptr ? display : "(unset)");
        const ScopedDisplay scope (display);
        PluginOpenGLPreload preload;
        ASSERT_TRUE (korvoWaitFor ([&] { return preload.isFinished(); }, 30000));
        EXPECT_FALSE (preload.foundConfigurations());
        EXPECT_FALSE (preload.hasWarmedUpShaderCompiler());
    }
}
