/*
 * Runs the OpenGL driver preload on its own thread. The thread loads Xlib at run time and opens
 * its own X connection. It asks GLX for framebuffer configurations, then publishes finished and
 * found under the mutex. When a configuration exists and the preload is not closing, it compiles
 * one program in a context without a drawable and publishes the outcome. It then waits for closing
 * before releasing the context, the configurations and the connection. The destructor sets closing
 * and joins, and the getters read the flags under the same mutex.
 */
#include "standalone/PluginOpenGLPreload.h"

#include "util/PluginStartupTrace.h"

#include <GL/glx.h>
#include <GL/glxext.h>

#include <memory>

#include <dlfcn.h>

namespace
{
/** The few Xlib calls the preload makes, taken from the X library the window system opened
    (the program does not link it). */
struct XlibCalls
{
    // If the library cannot be opened, every pointer stays null and usable() is false.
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

    // All four calls must resolve: run uses each of them, including XFree and XCloseDisplay at the
    // end.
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

/** A context current on the preload's thread without any drawable, in which one small program is
    compiled and linked, so that the driver's shader compiler has built its process-wide tables. */
class ShaderCompilerWarmUp
{
public:
    // Each failed step returns and leaves warmedUp false. A context that was created is still
    // destroyed by the destructor.
    ShaderCompilerWarmUp (Display* d, GLXFBConfig config) : display (d)
    {
        using CreateContextAttribs = GLXContext (*) (Display*, GLXFBConfig, GLXContext, Bool, const int*);
        // An extension entry point, looked up at run time. When it is null, no context is made.
        const auto createContext = reinterpret_cast<CreateContextAttribs> (address ("glXCreateContextAttribsARB"));
        if (createContext == nullptr)
            return;

        // OpenGL 3.2 core, as the window asks for: such a context may be current without a drawable.
        const int attributes[] = { GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 2,
                                   GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None };
        // No shared context, and a direct context requested.
        context = createContext (display, config, nullptr, True, attributes);
        using MakeContextCurrent = Bool (*) (Display*, GLXDrawable, GLXDrawable, GLXContext);
        const auto makeCurrent = reinterpret_cast<MakeContextCurrent> (address ("glXMakeContextCurrent"));
        // Making the context current with None as both drawables needs the core profile requested
        // above.
        if (context == nullptr || makeCurrent == nullptr || ! makeCurrent (display, None, None, context))
            return;

        warmedUp = compileAndLink();
        // Releases the context from this thread once the compilation is done. The context itself
        // lives until the destructor.
        makeCurrent (display, None, None, nullptr);
    }

    ~ShaderCompilerWarmUp()
    {
        if (context != nullptr)
            glXDestroyContext (display, context);
    }

    /** True when the program compiled and linked. */
    bool isWarmedUp() const noexcept { return warmedUp; }

    // The destructor destroys the context, so a copy would destroy it twice.
    ShaderCompilerWarmUp (const ShaderCompilerWarmUp&) = delete;
    ShaderCompilerWarmUp& operator= (const ShaderCompilerWarmUp&) = delete;

private:
    static void (*address (const char* name)) () { return glXGetProcAddress (reinterpret_cast<const GLubyte*> (name)); }

    // All nine entry points must resolve before anything is created, otherwise it returns false.
    bool compileAndLink()
    {
        using CreateShader = GLuint (*) (GLenum);
        using ShaderSource = void (*) (GLuint, GLsizei, const char* const*, const GLint*);
        using ObjectCall = void (*) (GLuint);
        using CreateProgram = GLuint (*)();
        using AttachShader = void (*) (GLuint, GLuint);
        using GetProgramiv = void (*) (GLuint, GLenum, GLint*);
        const auto createShader = reinterpret_cast<CreateShader> (address ("glCreateShader"));
        const auto shaderSource = reinterpret_cast<ShaderSource> (address ("glShaderSource"));
        const auto compileShader = reinterpret_cast<ObjectCall> (address ("glCompileShader"));
        const auto deleteShader = reinterpret_cast<ObjectCall> (address ("glDeleteShader"));
        const auto createProgram = reinterpret_cast<CreateProgram> (address ("glCreateProgram"));
        const auto attachShader = reinterpret_cast<AttachShader> (address ("glAttachShader"));
        const auto linkProgram = reinterpret_cast<ObjectCall> (address ("glLinkProgram"));
        const auto deleteProgram = reinterpret_cast<ObjectCall> (address ("glDeleteProgram"));
        const auto getProgramiv = reinterpret_cast<GetProgramiv> (address ("glGetProgramiv"));
        if (createShader == nullptr || shaderSource == nullptr || compileShader == nullptr || deleteShader == nullptr
            || createProgram == nullptr || attachShader == nullptr || linkProgram == nullptr || deleteProgram == nullptr
            || getProgramiv == nullptr)
            return false;

        // GLSL 1.50 is the shading language version that goes with OpenGL 3.2.
        const char* vertex = "#version 150\n"
                             "in vec2 position;\n"
                             "out vec2 texturePos;\n"
                             "void main() { texturePos = position; gl_Position = vec4 (position, 0.0, 1.0); }\n";
        const char* fragment = "#version 150\n"
                               "uniform sampler2D layer;\n"
                               "in vec2 texturePos;\n"
                               "out vec4 colour;\n"
                               "void main() { colour = texture (layer, texturePos); }\n";

        const auto program = createProgram();
        // The two shaders are compiled in the same order as their sources below.
        GLuint shaders[2] = { createShader (GL_VERTEX_SHADER), createShader (GL_FRAGMENT_SHADER) };
        const char* sources[2] = { vertex, fragment };
        for (int i = 0; i < 2; ++i)
        {
            shaderSource (shaders[i], 1, &sources[i], nullptr);
            compileShader (shaders[i]);
            attachShader (program, shaders[i]);
        }
        // Only the link status is read: a shader that failed to compile makes the link fail too.
        linkProgram (program);
        GLint linked = GL_FALSE;
        getProgramiv (program, GL_LINK_STATUS, &linked);
        // The shaders and the program are deleted whatever the outcome, after the status has been
        // read.
        for (const auto shader : shaders)
            deleteShader (shader);
        deleteProgram (program);
        return linked == GL_TRUE;
    }

    Display* display;
    GLXContext context = nullptr;
    bool warmedUp = false;
};
} // namespace

// The thread member is declared last, so the callback, the mutex and the flags exist before run
// starts.
PluginOpenGLPreload::PluginOpenGLPreload (std::function<void()> loaded)
    : afterLoading (std::move (loaded)), thread ([this] { run(); })
{
}

// Sets closing under the lock so that run's wait at the end cannot miss it, then wakes that wait
// and joins. The X connection is closed on the preload's thread before the join returns.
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

bool PluginOpenGLPreload::hasWarmedUpShaderCompiler() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return compilerWarmedUp;
}

// Every exit path ends in the same wait for closing, so the connection and the loaded driver stay
// held until the destructor.
void PluginOpenGLPreload::run()
{
    PluginStartupTrace::mark ("OpenGL driver preload begins");
    // Declared first, so it is destroyed last: libX11 stays open until after XFree and
    // XCloseDisplay below.
    const XlibCalls x;
    // A null name makes Xlib use the DISPLAY environment variable.
    Display* display = x.usable() ? x.openDisplay (nullptr) : nullptr;

    auto configurations = false;
    GLXFBConfig config = nullptr;
    GLXFBConfig* configs = nullptr;
    if (display != nullptr)
    {
        // The attributes JUCE asks for do not matter: any query of the screen's configurations
        // makes GLX load the driver.
        const int attributes[] = { GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None };
        int count = 0;
        configs = glXChooseFBConfig (display, x.defaultScreen (display), attributes, &count);
        // Found only when GLX returned a non-empty list. The first entry is the one kept for the
        // warm-up.
        configurations = configs != nullptr && count > 0;
        if (configurations)
            config = configs[0];
    }
    PluginStartupTrace::mark ("OpenGL driver preloaded");
    // The callback runs on this thread, outside the lock, before finished is published.
    if (afterLoading)
        afterLoading();

    std::unique_lock<std::mutex> guard (lock);
    finished = true;
    found = configurations;
    changed.notify_all();

    std::unique_ptr<ShaderCompilerWarmUp> warmUp;
    // The warm-up is skipped when the destructor is already closing or no configuration was found.
    if (! closing && config != nullptr)
    {
        // Unlocked while compiling, so the getters and the destructor do not block on the driver.
        guard.unlock();
        warmUp = std::make_unique<ShaderCompilerWarmUp> (display, config);
        PluginStartupTrace::mark ("OpenGL shader compiler ready");
        guard.lock();
        compilerWarmedUp = warmUp->isWarmedUp();
        changed.notify_all();
    }
    // The predicate covers a closing that was set earlier and also spurious wake-ups.
    changed.wait (guard, [this] { return closing; });
    guard.unlock();

    // The context goes first, while the display it was made on is still open.
    warmUp = nullptr;
    if (configs != nullptr)
        x.free (configs);
    if (display != nullptr)
        x.closeDisplay (display);
}
