// The OpenGL library, opened when JUCE first calls into GLX rather than linked.
//
// Linked, libGL and the libraries it needs (libGLX, libGLdispatch, libX11, libxcb, ...) are opened,
// mapped and relocated at every start of every program, even one that never opens an editor (a
// capture's analysis, the benchmarks' children, the tests of the engine): about a third of the
// time before main. JUCE calls GLX (these nine functions) to make a context, and loads every GL
// function through glXGetProcAddress once a context is current (juce-patches/: GL 1.0 and 1.1
// included), so defining them here, each taking its entry point from libGL on first use, is all
// it takes. They are hidden: the VST3 module keeps them to itself, whatever its host loaded.
//
// Without libGL (no OpenGL on the machine), a context cannot be made: the calls answer as GLX
// does when it has no configuration or context to offer, and JUCE gives up on the context.
#include <GL/glx.h>

#include <dlfcn.h>

namespace
{
    struct GlxEntryPoints
    {
        using ChooseFBConfig = GLXFBConfig* (*) (Display*, int, const int*, int*);
        using CreateNewContext = GLXContext (*) (Display*, GLXFBConfig, int, GLXContext, Bool);
        using DestroyContext = void (*) (Display*, GLXContext);
        using GetCurrentContext = GLXContext (*)();
        using GetCurrentDisplay = Display* (*)();
        using GetProcAddress = void (* (*) (const GLubyte*)) ();
        using GetVisualFromFBConfig = XVisualInfo* (*) (Display*, GLXFBConfig);
        using MakeCurrent = Bool (*) (Display*, GLXDrawable, GLXContext);
        using SwapBuffers = void (*) (Display*, GLXDrawable);

        GlxEntryPoints()
        {
            // Kept for the life of the process: contexts and the functions JUCE loaded live on.
            library = dlopen ("libGL.so.1", RTLD_NOW | RTLD_GLOBAL);
            if (library == nullptr)
                return;

            find (chooseFBConfig, "glXChooseFBConfig");
            find (createNewContext, "glXCreateNewContext");
            find (destroyContext, "glXDestroyContext");
            find (getCurrentContext, "glXGetCurrentContext");
            find (getCurrentDisplay, "glXGetCurrentDisplay");
            find (getProcAddress, "glXGetProcAddress");
            find (getVisualFromFBConfig, "glXGetVisualFromFBConfig");
            find (makeCurrent, "glXMakeCurrent");
            find (swapBuffers, "glXSwapBuffers");
        }

        template <typename Function>
        void find (Function& function, const char* name)
        {
            function = reinterpret_cast<Function> (dlsym (library, name));
        }

        void* library = nullptr;
        ChooseFBConfig chooseFBConfig = nullptr;
        CreateNewContext createNewContext = nullptr;
        DestroyContext destroyContext = nullptr;
        GetCurrentContext getCurrentContext = nullptr;
        GetCurrentDisplay getCurrentDisplay = nullptr;
        GetProcAddress getProcAddress = nullptr;
        GetVisualFromFBConfig getVisualFromFBConfig = nullptr;
        MakeCurrent makeCurrent = nullptr;
        SwapBuffers swapBuffers = nullptr;
    };

    const GlxEntryPoints& glx()
    {
        static const GlxEntryPoints entryPoints;
        return entryPoints;
    }
} // namespace

extern "C"
{
GLXFBConfig* glXChooseFBConfig (Display* display, int screen, const int* attributes, int* count)
{
    if (const auto function = glx().chooseFBConfig)
        return function (display, screen, attributes, count);
    if (count != nullptr)
        *count = 0;
    return nullptr;
}

GLXContext glXCreateNewContext (Display* display, GLXFBConfig config, int renderType, GLXContext shared, Bool direct)
{
    const auto function = glx().createNewContext;
    return function != nullptr ? function (display, config, renderType, shared, direct) : nullptr;
}

void glXDestroyContext (Display* display, GLXContext context)
{
    if (const auto function = glx().destroyContext)
        function (display, context);
}

GLXContext glXGetCurrentContext()
{
    const auto function = glx().getCurrentContext;
    return function != nullptr ? function() : nullptr;
}

Display* glXGetCurrentDisplay()
{
    const auto function = glx().getCurrentDisplay;
    return function != nullptr ? function() : nullptr;
}

void (*glXGetProcAddress (const GLubyte* name)) ()
{
    const auto function = glx().getProcAddress;
    return function != nullptr ? function (name) : nullptr;
}

XVisualInfo* glXGetVisualFromFBConfig (Display* display, GLXFBConfig config)
{
    const auto function = glx().getVisualFromFBConfig;
    return function != nullptr ? function (display, config) : nullptr;
}

Bool glXMakeCurrent (Display* display, GLXDrawable drawable, GLXContext context)
{
    const auto function = glx().makeCurrent;
    return function != nullptr ? function (display, drawable, context) : False;
}

void glXSwapBuffers (Display* display, GLXDrawable drawable)
{
    if (const auto function = glx().swapBuffers)
        function (display, drawable);
}
}
