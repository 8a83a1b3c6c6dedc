#include "render/LoudnessOpenGLFrame.h"

#include "engine/Loudness.h"
#include "gui/PluginTheme.h"
#include "processor/LoudnessAudioProcessor.h"
#include "render/LoudnessUniformValues.h"
#include "settings/PluginUserOptions.h"
#include "util/PluginStartupTrace.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <ctime>
#include <thread>
#include <utility>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

using namespace juce::gl;

namespace
{
juce::String& versionTextOverride()
{
    static juce::String text;
    return text;
}

std::mutex& versionTextOverrideLock()
{
    static std::mutex lock;
    return lock;
}

/** OpenGL version x 10, rounded, from the leading decimal number of the version text; 0 without one. */
float parseVersionTimesTen (const juce::String& text)
{
    const auto number = text.trimStart().initialSectionContainingOnly ("0123456789.");
    if (number.isEmpty() || ! juce::CharacterFunctions::isDigit (number[0]))
        return 0.0f;
    return (float) std::round (number.getDoubleValue() * 10.0);
}

bool hasEntryPoints()
{
    const void* const functions[] = {
        (const void*) glBindBuffer, (const void*) glUseProgram, (const void*) glActiveTexture, (const void*) glBindFramebuffer,
        (const void*) glGenFramebuffers, (const void*) glFramebufferTexture2D, (const void*) glDeleteFramebuffers,
        (const void*) glDeleteBuffers, (const void*) glVertexAttribPointer, (const void*) glDisableVertexAttribArray,
        (const void*) glBufferData, (const void*) glBufferSubData, (const void*) glEnableVertexAttribArray,
        (const void*) glGenBuffers, (const void*) glGenVertexArrays, (const void*) glBindVertexArray,
        (const void*) glDeleteVertexArrays
    };
    for (const auto* function : functions)
        if (function == nullptr)
            return false;
    // Beyond the list: what the frame itself needs of OpenGL 3.
    return glBlitFramebuffer != nullptr && glTexBuffer != nullptr && glMapBufferRange != nullptr && glUnmapBuffer != nullptr
           && glFenceSync != nullptr && glClientWaitSync != nullptr && glDeleteSync != nullptr;
}

struct FramebufferFormat
{
    GLint internalFormat;
    GLenum type;
    int depth;
    GLenum pixelFormat = GL_RGB;   // of the (absent) pixels handed over, which picks the storage
};

FramebufferFormat formatForBitsPerChannel (int renderBPP)
{
    if (renderBPP == 32)
        return { GL_RGB32F, GL_FLOAT, 32 };
    if (renderBPP == 16)
        return { GL_RGB16F, GL_FLOAT, 16 };
    // Stored as the window's pixels are (BGRA): software OpenGL copies such a texture onto the
    // window row by row, where it shades every pixel of any other format. Every program reads
    // the frame's colour alone, and the window keeps no alpha.
    return { GL_RGBA, GL_UNSIGNED_BYTE, 8, GL_BGRA };
}

/** The strips of a width x height area around a rectangle inside it: below, above, left, right. */
std::array<juce::Rectangle<int>, 4> stripsAround (juce::Rectangle<int> inner, int w, int h)
{
    return { juce::Rectangle<int> (0, 0, w, inner.getY()), juce::Rectangle<int>::leftTopRightBottom (0, inner.getBottom(), w, h),
             juce::Rectangle<int> (0, inner.getY(), inner.getX(), inner.getHeight()),
             juce::Rectangle<int>::leftTopRightBottom (inner.getRight(), inner.getY(), w, inner.getBottom()) };
}

/** A rectangle with its rows counted from the other edge of an area of the height. */
juce::Rectangle<int> flipRows (juce::Rectangle<int> r, int h)
{
    return r.withY (h - r.getBottom());
}

/** Makes a texture of the size and format, read without filtering, and a framebuffer drawing
    into it, which is left bound. False when the framebuffer is not complete; the caller releases
    both either way it ends. */
bool makeStillTarget (const FramebufferFormat& format, int w, int h, GLuint& texture, GLuint& framebuffer)
{
    glGenTextures (1, &texture);
    glBindTexture (GL_TEXTURE_2D, texture);
    glTexImage2D (GL_TEXTURE_2D, 0, format.internalFormat, w, h, 0, format.pixelFormat, format.type, nullptr);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture (GL_TEXTURE_2D, 0);
    glGenFramebuffers (1, &framebuffer);
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    return glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

/** Makes a float texture of the size and layers, read without filtering, and a framebuffer drawing
    into every layer at once (layer k from a program's output k), which is left bound. False when
    the framebuffer cannot draw so many outputs or is not complete; the caller releases both either
    way it ends. */
bool makeLayeredTarget (int w, int h, int layers, GLuint& texture, GLuint& framebuffer)
{
    glGenTextures (1, &texture);
    glBindTexture (GL_TEXTURE_2D_ARRAY, texture);
    glTexImage3D (GL_TEXTURE_2D_ARRAY, 0, GL_RGBA32F, w, h, layers, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri (GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture (GL_TEXTURE_2D_ARRAY, 0);
    glGenFramebuffers (1, &framebuffer);
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);

    GLint drawBuffers = 0, attachments = 0;
    glGetIntegerv (GL_MAX_DRAW_BUFFERS, &drawBuffers);
    glGetIntegerv (GL_MAX_COLOR_ATTACHMENTS, &attachments);
    std::array<GLenum, 8> outputs {};
    if (layers > (int) outputs.size() || drawBuffers < layers || attachments < layers)
        return false;
    for (int k = 0; k < layers; ++k)
    {
        outputs[(size_t) k] = GL_COLOR_ATTACHMENT0 + (GLenum) k;
        glFramebufferTextureLayer (GL_FRAMEBUFFER, outputs[(size_t) k], texture, 0, k);
    }
    glDrawBuffers (layers, outputs.data());
    return glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

/** Deletes what makeStillTarget made (either may be 0, never made) and sets both to 0. */
void releaseStillTarget (GLuint& texture, GLuint& framebuffer)
{
    if (framebuffer != 0)
        glDeleteFramebuffers (1, &framebuffer);
    if (texture != 0)
        glDeleteTextures (1, &texture);
    texture = framebuffer = 0;
}

/** Copies area of the source (y upward) onto the destination with its rows turned over within a
    height of the targets'. Between a texture and the window, whose rows run the other way in
    memory, that is a plain copy; between two textures it is drawn pixel by pixel. Leaves the
    destination bound as the draw framebuffer. */
void blitRowsTurned (GLuint source, GLuint destination, juce::Rectangle<int> area, int height)
{
    glBindFramebuffer (GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, destination);
    glBlitFramebuffer (area.getX(), area.getY(), area.getRight(), area.getBottom(), area.getX(), height - area.getY(), area.getRight(),
                       height - area.getBottom(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

GLuint textureOf (const juce::Image& image)
{
    if (auto* framebuffer = juce::OpenGLImageType::getFrameBufferFrom (image))
        return framebuffer->getTextureID();
    return 0;
}

PluginUserOptions copyUserOptions()
{
    // A bounded copy: the process-wide lock is never held across texture loading or GL calls.
    const auto options = lockPluginUserOptions();
    return *options;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** Appends the bits of a value to a key of 32-bit words. */
void addKey (std::vector<uint32_t>& key, float value)
{
    uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    key.push_back (bits);
}

void addKey (std::vector<uint32_t>& key, int value)
{
    key.push_back ((uint32_t) value);
}

void addKey (std::vector<uint32_t>& key, uint64_t value)
{
    key.push_back ((uint32_t) value);
    key.push_back ((uint32_t) (value >> 32));
}

void addKey (std::vector<uint32_t>& key, double value)
{
    uint64_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    addKey (key, bits);
}

void addKey (std::vector<uint32_t>& key, juce::Rectangle<float> r)
{
    for (const auto v : { r.getX(), r.getY(), r.getWidth(), r.getHeight() })
        addKey (key, v);
}

void addKey (std::vector<uint32_t>& key, juce::Colour colour)
{
    key.push_back (colour.getARGB());
}

/** CPU time of every thread of the process, in milliseconds. */
double processCpuMs()
{
    timespec time {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &time);
    return (double) time.tv_sec * 1000.0 + (double) time.tv_nsec * 1.0e-6;
}
/** Rows of a read-back frame (width x height, rows from the bottom, each pixel blue, green, red,
    alpha) into destination's lines, from the frame's top-down area; every pixel opaque. Where a
    PixelARGB holds its bytes as read back, rows are copied as 32-bit words with the alpha byte
    set. */
void copyReadBackRows (const std::vector<uint8_t>& pixels, int width, int height, juce::Rectangle<int> area,
                       const juce::Image::BitmapData& destination)
{
    // JUCE's byte indices of a PixelARGB's components.
    constexpr bool bgraLayout = sizeof (juce::PixelARGB) == 4 && juce::PixelARGB::indexB == 0 && juce::PixelARGB::indexG == 1
                                && juce::PixelARGB::indexR == 2 && juce::PixelARGB::indexA == 3;
    uint32_t alphaBits = 0;
    {
        const uint8_t alpha[4] = { 0, 0, 0, 0xff };
        std::memcpy (&alphaBits, alpha, 4);
    }

    jassert (juce::Rectangle<int> (width, height).contains (area));
    for (int row = 0; row < area.getHeight(); ++row)
    {
        const auto* source = pixels.data() + ((size_t) (height - 1 - (area.getY() + row)) * (size_t) width + (size_t) area.getX()) * 4;
        auto* target = destination.getLinePointer (row);
        if (bgraLayout && destination.pixelStride == 4)
        {
            int x = 0;
           #if defined(__SSE2__)
            const auto alphaWords = _mm_set1_epi32 ((int) alphaBits);
            for (; x + 4 <= area.getWidth(); x += 4)
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (target + x * 4),
                                  _mm_or_si128 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + x * 4)), alphaWords));
           #endif
            for (; x < area.getWidth(); ++x)
            {
                uint32_t word = 0;
                std::memcpy (&word, source + x * 4, 4);
                word |= alphaBits;
                std::memcpy (target + x * 4, &word, 4);
            }
            continue;
        }
        for (int x = 0; x < area.getWidth(); ++x)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (target + x * destination.pixelStride);
            pixel->setARGB (0xff, source[x * 4 + 2], source[x * 4 + 1], source[x * 4 + 0]);
        }
    }
}
} // namespace

/** What one frame reads once and every pass uses. */
struct LoudnessOpenGLFrame::FrameInputs
{
    LoudnessUniformInputs uniforms;
    const PluginParams* params = nullptr;
};

//==============================================================================
LoudnessOpenGLFrame::LoudnessOpenGLFrame (EditorView& owner)
    : editor (owner), inputs (std::make_unique<FrameInputs>())
{
}

LoudnessOpenGLFrame::~LoudnessOpenGLFrame()
{
    detach();
}

void LoudnessOpenGLFrame::setVersionTextForTesting (const juce::String& text)
{
    const std::lock_guard<std::mutex> lock (versionTextOverrideLock());
    versionTextOverride() = text;
}

void LoudnessOpenGLFrame::attach()
{
    if (attached.load())
        return;
    context.setRenderer (this);
    // JUCE's component painting would take the message-manager lock for every frame and blend
    // its whole cached image; the widgets' layer is painted on the message thread instead.
    context.setComponentPaintingEnabled (false);
    context.setContinuousRepainting (false);
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    // The frame tests neither depth nor stencil and never reads the window's alpha. Without a
    // depth buffer, software OpenGL draws plain texture lookups onto the window row by row
    // instead of shading them pixel by pixel.
    juce::OpenGLPixelFormat pixelFormat;
    pixelFormat.alphaBits = 0;
    pixelFormat.depthBufferBits = 0;
    pixelFormat.stencilBufferBits = 0;
    context.setPixelFormat (pixelFormat);
    attached.store (true);
    componentLayer.attachTo (editor.getComponent());
    context.attachTo (editor.getComponent());
    eventPump.start();
}

void LoudnessOpenGLFrame::detach()
{
    // Once the flag is down under the lock, no other thread is inside the context's repaint
    // request, and none starts one while JUCE takes the context apart.
    {
        const std::lock_guard<std::mutex> lock (repaintRequestLock);
        if (! attached.exchange (false))
            return;
    }
    eventPump.stop();
    componentLayer.detach();
    context.detach();
    context.setRenderer (nullptr);
    contextAlive.store (false);
}

void LoudnessOpenGLFrame::triggerRepaint()
{
    const std::lock_guard<std::mutex> lock (repaintRequestLock);
    if (attached.load())
        context.triggerRepaint();
}

//==============================================================================
void LoudnessOpenGLFrame::newOpenGLContextCreated()
{
    PluginStartupTrace::mark ("OpenGL context made");
    const std::lock_guard<std::mutex> renderLock (editor.getRenderLock());
    eventPump.noteCurrentConnection();

    juce::String versionText;
    {
        const std::lock_guard<std::mutex> lock (versionTextOverrideLock());
        versionText = versionTextOverride();
    }
    if (versionText.isEmpty())
        if (const auto* text = glGetString (GL_VERSION))
            versionText = juce::String::fromUTF8 ((const char*) text);

    glVersion.store (parseVersionTimesTen (versionText));
    openGLUsable.store (false);

    if (glVersion.load() >= 21.0f && hasEntryPoints())
    {
        GLint size = 0;
        glGetIntegerv (GL_MAX_TEXTURE_SIZE, &size);
        maxTextureSize = juce::jmax (1, (int) size);
        openGLUsable.store (true);

        // The factory shader library always wins over stored settings, so its text (immutable)
        // is read here rather than the library's value, which the message thread may reload.
        const auto library = juce::JSON::parse (editor.getProcessor().getLoudness().library.shadersText);
        // Each program is built when a frame first draws with it: the first frame waits for
        // its own programs alone, and a window closed meanwhile waits for no build.
        shaders.load (context, glVersion.load(), library["shaders"], &attached, LoudnessShaderLibrary::Builds::ON_FIRST_USE);
        PluginStartupTrace::mark ("shader library read");

        if (auto* theme = editor.getTheme(); theme != nullptr && attached.load())
        {
            const auto componentSize = editor.getComponentSize();
            prepareResources (*theme, juce::roundToInt (componentSize.x * context.getRenderingScale()),
                              juce::roundToInt (componentSize.y * context.getRenderingScale()));
        }
    }

    contextAlive.store (true);
    PluginStartupTrace::mark ("OpenGL resources made");

    // JUCE leaves a new context current on its OpenGL thread, and a frame that ends early (no
    // repaint due yet, or the message thread busy detaching) never releases it: only a frame
    // that makes the context current itself does. An editor closed before its first full frame
    // is then closed from the message thread, which cannot take the context back, and the
    // context, with its window surface (width x height x 4 bytes), lives on bound to a thread
    // that ends. Released here, every frame makes it current again and lets it go after.
    juce::OpenGLContext::deactivateCurrentContext();
}

void LoudnessOpenGLFrame::openGLContextClosing()
{
    contextAlive.store (false);

    if (auto* theme = editor.getTheme())
        theme->invalidateTextures();

    editor.glContextClosing();

    componentLayer.release();
    overlayLayer.release();
    releaseResources();
    shaders.release();
    openGLUsable.store (false);

    // A capture waiting for this context gets its answer: there will be no frame.
    captureOnScreen = false;
    completeCaptures (captureRequested.load());
}

void LoudnessOpenGLFrame::releaseResources()
{
    releaseStillTarget (image2D.texture, image2D.framebuffer);
    image2D = {};
    layerPixels = {};
    releaseLayerRest();
    releaseStillDelta();
    if (rasterFence != nullptr)
        glDeleteSync (rasterFence);
    rasterFence = nullptr;
    // Names of 0 (framebuffer 2 before a frame needed it) are ignored.
    if (framebuffers[0] != 0)
        glDeleteFramebuffers (3, framebuffers.data());
    if (colourTextures[0] != 0)
        glDeleteTextures (3, colourTextures.data());
    framebuffers = {};
    colourTextures = {};
    forgetRasterPictures();
    if (rasterTexture != 0)
        glDeleteTextures (1, &rasterTexture);
    if (rasterBuffer != 0)
        glDeleteBuffers (1, &rasterBuffer);
    rasterTexture = rasterBuffer = 0;
    releaseColumnTarget();
    releaseLevelTarget();
    if (vertexBuffer != 0)
        glDeleteBuffers (1, &vertexBuffer);
    if (indexBuffer != 0)
        glDeleteBuffers (1, &indexBuffer);
    vertexBuffer = indexBuffer = 0;
    vertexBufferBytes = indexBufferBytes = 0;
    if (vertexArray != 0)
        glDeleteVertexArrays (1, &vertexArray);
    vertexArray = 0;
    bufferWidth.store (0);
    bufferHeight.store (0);
    bufferDepth.store (0);
    {
        const std::lock_guard<std::mutex> lock (captureImageLock);
        capturedPixels = {};
        capturedWidth = capturedHeight = 0;
    }
}

//==============================================================================
void LoudnessOpenGLFrame::prepareResources (PluginTheme& theme, int scaledWidth, int scaledHeight)
{
    const auto options = copyUserOptions();
    const auto w = juce::jlimit (1, juce::jmax (1, maxTextureSize), scaledWidth);
    const auto h = juce::jlimit (1, juce::jmax (1, maxTextureSize), scaledHeight);
    const auto format = formatForBitsPerChannel (options.renderBPP);

    bool texturesValid = true;
    for (const auto slot : { PluginTheme::TEXTURE_PANEL, PluginTheme::TEXTURE_METER })
        texturesValid = texturesValid && theme.findContextTexture (slot, &context).isValid();

    const auto componentSize = editor.getComponentSize();
    const auto componentW = juce::jmax (1, componentSize.x);
    const auto componentH = juce::jmax (1, componentSize.y);

    const bool upToDate = texturesValid && framebuffers[0] != 0 && w == bufferWidth.load() && h == bufferHeight.load()
                          && format.depth == bufferDepth.load() && image2D.getWidth() == componentW
                          && image2D.getHeight() == componentH;

    if (! upToDate)
    {
        if (vertexArray != 0)
            glDeleteVertexArrays (1, &vertexArray);
        glGenVertexArrays (1, &vertexArray);
        glBindVertexArray (vertexArray);

        if (vertexBuffer != 0)
        {
            glDeleteBuffers (1, &vertexBuffer);
            glDeleteBuffers (1, &indexBuffer);
        }
        glGenBuffers (1, &vertexBuffer);
        glGenBuffers (1, &indexBuffer);
        batch.reset (false);
        // Room for 64 quads from the start; the buffers only grow.
        vertexBufferBytes = 64 * 4 * LoudnessVertexBatch::VERTEX_STRIDE_BYTES;
        indexBufferBytes = 64 * 6 * (int) sizeof (uint32_t);
        glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData (GL_ARRAY_BUFFER, vertexBufferBytes, nullptr, GL_DYNAMIC_DRAW);
        glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData (GL_ELEMENT_ARRAY_BUFFER, indexBufferBytes, nullptr, GL_DYNAMIC_DRAW);

        buildFramebuffers (w, h, format.depth, theme.getBackgroundColour());
        PluginStartupTrace::mark ("framebuffers made");

        // The raster texture buffer: 64 rows of one framebuffer width of RGBA32F texels.
        if (rasterTexture != 0)
            glDeleteTextures (1, &rasterTexture);
        if (rasterBuffer != 0)
            glDeleteBuffers (1, &rasterBuffer);
        glGenBuffers (1, &rasterBuffer);
        glBindBuffer (GL_TEXTURE_BUFFER, rasterBuffer);
        glBufferData (GL_TEXTURE_BUFFER, (GLsizeiptr) w * RASTER_ROW_CAPACITY * 16, nullptr, GL_DYNAMIC_DRAW);
        glGenTextures (1, &rasterTexture);
        glBindTexture (GL_TEXTURE_BUFFER, rasterTexture);
        glTexBuffer (GL_TEXTURE_BUFFER, GL_RGBA32F, rasterBuffer);
        glBindTexture (GL_TEXTURE_BUFFER, 0);
        glBindBuffer (GL_TEXTURE_BUFFER, 0);
        buildColumnTarget (w, h);
        releaseLevelTarget();

        // A capture's read-back buffer is made by the first capture that needs it.
        capturePixels = {};

        // Stored as the window's pixels are (BGRA): the software drawing is uploaded into it as
        // it is, and software OpenGL copies and blends it onto the window row by row rather than
        // shading every pixel. Made here rather than as JUCE's OpenGL image, which makes its
        // texture as RGBA: remade as BGRA, a window's size of fresh memory was zeroed twice on the
        // way to the first frame.
        releaseStillTarget (image2D.texture, image2D.framebuffer);
        image2D = {};
        if (makeStillTarget ({ GL_RGBA, GL_UNSIGNED_BYTE, 8, GL_BGRA }, componentW, componentH, image2D.texture, image2D.framebuffer))
        {
            image2D.width = componentW;
            image2D.height = componentH;
            glBindTexture (GL_TEXTURE_2D, image2D.texture);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glBindTexture (GL_TEXTURE_2D, 0);
            clearLayerTarget();
        }
        else
        {
            releaseStillTarget (image2D.texture, image2D.framebuffer);
        }
        glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
        image2DDirty = false;
        PluginStartupTrace::mark ("buffers and 2-D layer made");

        theme.invalidateTextures();
        editor.requestGuiRefresh (true);
    }

    // The frame samples the panel and meter images alone (FRAME_TEXTURE_SLOTS): the other two,
    // which the widgets draw with (some megabytes of fresh texture memory), are uploaded only if
    // something draws with them on this thread, and are left to the theme's decoding ahead while
    // it runs: the widgets are drawn again once it is done.
    const auto reloaded = updateThemeTextures (theme, options, FRAME_TEXTURE_SLOTS);
    if (theme.takeTexturesDecodedAhead() || reloaded)
        editor.requestGuiRefresh (true);
    PluginStartupTrace::mark ("theme textures uploaded");
}

void LoudnessOpenGLFrame::buildFramebuffers (int w, int h, int depth, juce::Colour background)
{
    captureOnScreen = false;
    builtBackground = background;
    bufferWidth.store (w);
    bufferHeight.store (h);
    bufferDepth.store (formatForBitsPerChannel (depth).depth);

    // Framebuffer 2 (frames composed off the screen, captures) is made when a frame first needs
    // it: most windows never compose one, and each of these is a window's size of fresh memory
    // that software OpenGL zeroes before the first frame.
    if (framebuffers[2] != 0)
        glDeleteFramebuffers (1, &framebuffers[2]);
    if (colourTextures[2] != 0)
        glDeleteTextures (1, &colourTextures[2]);
    framebuffers[2] = colourTextures[2] = 0;

    for (size_t i = 0; i < 2; ++i)
        buildFramebuffer (i);

    glBindTexture (GL_TEXTURE_2D, 0);
    glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
    forgetRasterPictures();
    batch.setSize (w, h);
}

void LoudnessOpenGLFrame::buildFramebuffer (size_t i)
{
    const auto w = bufferWidth.load(), h = bufferHeight.load();
    const auto format = formatForBitsPerChannel (bufferDepth.load());
    const auto background = builtBackground;

    if (framebuffers[i] != 0)
        glDeleteFramebuffers (1, &framebuffers[i]);
    if (colourTextures[i] != 0)
        glDeleteTextures (1, &colourTextures[i]);

    glGenTextures (1, &colourTextures[i]);
    glBindTexture (GL_TEXTURE_2D, colourTextures[i]);
    glTexImage2D (GL_TEXTURE_2D, 0, format.internalFormat, w, h, 0, format.pixelFormat, format.type, nullptr);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    glGenFramebuffers (1, &framebuffers[i]);
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffers[i]);
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colourTextures[i], 0);
    glViewport (0, 0, w, h);
    glClearColor (background.getFloatRed(), background.getFloatGreen(), background.getFloatBlue(), background.getFloatAlpha());
    glClear (GL_COLOR_BUFFER_BIT);
}

void LoudnessOpenGLFrame::makeComposeFramebuffer()
{
    if (framebuffers[2] != 0)
        return;
    buildFramebuffer (2);
    glBindTexture (GL_TEXTURE_2D, 0);
    glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
}

//==============================================================================
void LoudnessOpenGLFrame::renderOpenGL()
{
    renderFrame();
}

void LoudnessOpenGLFrame::renderFrame()
{
    // Flush-to-zero and denormals-are-zero for the whole frame; the caller's mode comes back after.
    const juce::ScopedNoDenormals noDenormals;

    // Every way out of the frame releases the captures asked for before it started, but for a
    // capture left to a later frame.
    const auto requested = captureRequested.load();
    const auto capturePending = requested > captureCompleted.load();
    bool captureLeft = false;
    const juce::ScopeGuard releaseCaptures { [this, requested, &captureLeft]
    {
        if (captureLeft)
            captureLeftCount.fetch_add (1);
        else
            completeCaptures (requested);
    } };

    const std::lock_guard<std::mutex> renderLock (editor.getRenderLock());

    GLint screen = 0;
    glGetIntegerv (GL_DRAW_FRAMEBUFFER_BINDING, &screen);
    screenFramebuffer = (GLuint) screen;

    auto* theme = editor.getTheme();
    auto* engine = editor.getEngine();
    const auto componentSize = editor.getComponentSize();
    const auto componentW = juce::jmax (1, componentSize.x);
    const auto componentH = juce::jmax (1, componentSize.y);
    const auto renderScale = context.getRenderingScale();
    renderingScale.store (renderScale);
    const auto scaledW = juce::jmax (1, (int) (componentW * renderScale));
    const auto scaledH = juce::jmax (1, (int) (componentH * renderScale));

    if (! openGLUsable.load() || theme == nullptr || engine == nullptr)
    {
        clearScreen (openGLUsable.load() || theme == nullptr ? juce::Colours::black : theme->getBackgroundColour(), scaledW, scaledH);
        clearedCount.fetch_add (1);
        drawComponentLayer (scaledW, scaledH);
        return;
    }

    PluginStartupTrace::mark ("first frame begins");
    beginPass();
    prepareResources (*theme, scaledW, scaledH);
    endPass (PASS_PREPARE);

    const auto background = theme->getBackgroundColour();
    const auto panelImage = theme->getTexture (PluginTheme::TEXTURE_PANEL, true);
    const auto meterImage = theme->getTexture (PluginTheme::TEXTURE_METER, true);
    const auto t1 = textureOf (panelImage), t2 = textureOf (meterImage), t2d = image2D.texture;

    if (t1 == 0 || t2 == 0 || t2d == 0 || framebuffers[0] == 0)
    {
        // Not yet loaded for this context: ask again and try with the next frame.
        PluginStartupTrace::mark ("frame waits for its textures");
        theme->invalidateTextures();
        clearScreen (background, scaledW, scaledH);
        clearedCount.fetch_add (1);
        drawComponentLayer (scaledW, scaledH);
        return;
    }

    glBindVertexArray (vertexArray);
    glDisable (GL_DEPTH_TEST);
    glDisable (GL_SCISSOR_TEST);
    glDisable (GL_STENCIL_TEST);

    // The panel and meter textures are sampled at displaced and wrapped coordinates.
    for (const auto texture : { t1, t2 })
    {
        glBindTexture (GL_TEXTURE_2D, texture);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    glBindTexture (GL_TEXTURE_2D, 0);

    const auto& params = static_cast<const PluginParams&> (*engine);
    const auto capture = editor.isCaptureMode();
    const auto i = frameIndex;

    auto& in = inputs->uniforms;
    inputs->params = &params;
    in.bufferWidth = bufferWidth.load();
    in.bufferHeight = bufferHeight.load();
    in.componentWidth = componentW;
    in.componentHeight = componentH;
    {
        const auto area = editor.getHudArea();
        const auto sx = (float) in.bufferWidth / (float) componentW;
        const auto sy = (float) in.bufferHeight / (float) componentH;
        in.hudRect = { area.getX() * sx, area.getY() * sy, area.getWidth() * sx, area.getHeight() * sy };
        in.center = in.hudRect.getCentre();
    }
    in.mouse = editor.getMousePosition();
    in.timeMs = engine->currentTimeMs();
    in.breathLevel = engine->getBreathLevel();
    in.background = background;
    in.colours = theme->getEffectiveColours();

    // Every way below writes the whole scaledW x scaledH area of the screen. A frame copied onto
    // the screen as rectangles clears no more than what a window larger than that may show, once
    // the copy has bound the screen: cleared first, the screen would be drawn on twice (software
    // OpenGL renders each target bound in turn as a scene of its own, an empty clear too).
    const auto w = in.bufferWidth, h = in.bufferHeight;
    const bool compose = w > scaledW || h > scaledH || bufferDepth.load() > 8 || capturePending;
    const bool copyToScreen = passReuseEnabled.load() && ! compose && ! capture && w == scaledW && h == scaledH && overlayLayer.prepare (context);
    // A capture frame of the screen's size lays the widgets over framebuffer 2 for its read-back:
    // the screen then takes that framebuffer whole, with the widgets in it, and needs neither a
    // clear before nor the widgets drawn on it again.
    const auto& captureSettings = editor.getProcessor().getCaptureSettings();
    const bool captureComposed = capturePending && (captureSettings.writeVideo.load() || captureSettings.screenshot.load());
    const bool screenFromCapture = captureComposed && passReuseEnabled.load() && w == scaledW && h == scaledH && bufferDepth.load() <= 8;
    // Between such captures the screen is given that framebuffer again as it is: the widgets are
    // in it already (drawn over it once more, their translucent pixels would differ from the frame).
    const bool screenAsCaptured = capture && ! capturePending && captureOnScreen && w == scaledW && h == scaledH;
    // Made before any pass binds its own: the making changes the texture and framebuffer bindings
    // and the viewport.
    if (compose || capture)
        makeComposeFramebuffer();
    if (capturePending)
        captureOnScreen = screenFromCapture;
    if (screenFromCapture || screenAsCaptured)
        clearBeyond (background, scaledW, scaledH);
    else if (! copyToScreen)
        clearScreen (background, scaledW, scaledH);

    if (capture)
        fade = 1.0f;

    if (capture && ! capturePending)
    {
        // Between captures the screen shows the last composed frame (the background before the
        // first).
        blit (framebuffers[2], screenFramebuffer, scaledW, scaledH);
    }
    else
    {
        frameCount.fetch_add (1);
        pass.panelsDrawn = 0;
        pass.panelsSkipped = 0;
        pass.stillFramebuffer = -1;
        pass.rasterFramebuffer = -1;
        pass.rasterBounds = {};
        pass.frameCopied = false;
        pass.panelLive = {};
        pass.widgetsAround = {};
        pass.rasterDeferred = false;
        // Copied onto the screen around a live rectangle, the frame can take the raster panels
        // drawn there directly, over the still picture (in milk mode the delta pass reads them).
        pass.screenDirect = copyToScreen && ! params.getBool (PLUGIN_PARAM_BOOL_MILK_MODE)
                            && params.getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM1) > 0.0f
                            && shaders.get (LoudnessShaderLibrary::PANEL).program != nullptr;

        if (params.getBool (PLUGIN_PARAM_BOOL_MILK_MODE))
        {
            rasterPass (1 - i, t1, t2);
            deltaPass (i, t1, t2);
        }
        else
        {
            deltaPass (i, t1, t2);
            rasterPass (i, t1, t2);
        }

        if (! compose)
        {
            beginPass();
            if (! (copyToScreen && copyFrameToScreen (i, scaledW, scaledH)))
                blit (framebuffers[(size_t) i], screenFramebuffer, scaledW, scaledH);
            if (copyToScreen)
                clearBeyond (background, scaledW, scaledH);
            endPass (PASS_BLIT);
            laterPasses (screenFramebuffer, scaledW, scaledH, t1, t2, t2d);
        }
        else
        {
            beginPass();
            blit (framebuffers[(size_t) i], framebuffers[2], w, h);
            endPass (PASS_BLIT);
            laterPasses (framebuffers[2], w, h, t1, t2, t2d);
            if (! screenFromCapture)
                blit (framebuffers[2], screenFramebuffer, scaledW, scaledH);

            if (captureComposed)
            {
                beginPass();
                captureLeft = ! composeCapture();
                endPass (PASS_CAPTURE);
                // The frame is read back: the caller composes it while the screen gets its copy
                // and the buffers swap. Nothing below reads what the caller may change next.
                if (! captureLeft)
                    completeCaptures (requested);
            }
            // In capture mode the frames between captures give the screen framebuffer 2 as it is;
            // a capture frame leaves the screen to them (the capture run's window lies outside
            // the screen and has none), which spares software OpenGL a whole frame's copy.
            if (screenFromCapture && ! capture)
                blit (framebuffers[2], screenFramebuffer, scaledW, scaledH);
            composedCount.fetch_add (1);
        }

        frameIndex = 1 - frameIndex;
        lastPanelsDrawn.store (pass.panelsDrawn);
        lastPanelsSkipped.store (pass.panelsSkipped);
    }

    fade = juce::jmin (fade + 0.05f, 1.0f);

    if (screenFromCapture || screenAsCaptured)
    {
        // The widgets came along with framebuffer 2.
        glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
        lastWidgetAreasOnScreen.store (0);
    }
    else
    {
        drawComponentLayer (scaledW, scaledH);
    }

    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindVertexArray (0);
    glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);

    PluginStartupTrace::mark ("first full frame drawn");

    if (profiling.load())
    {
        const std::lock_guard<std::mutex> lock (passTimesLock);
        passTimes = frameTimes;
        passCpuTimes = frameCpuTimes;
        frameTimes = {};
        frameCpuTimes = {};
    }
}

//==============================================================================
void LoudnessOpenGLFrame::clearScreen (juce::Colour colour, int width, int height)
{
    glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
    glViewport (0, 0, width, height);
    glDisable (GL_SCISSOR_TEST);
    glClearColor (colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), 1.0f);
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void LoudnessOpenGLFrame::clearBeyond (juce::Colour colour, int width, int height)
{
    // Window coordinates start at the bottom left: what lies beyond is on the right and on top.
    constexpr GLsizei beyond = 1 << 14;
    glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
    glClearColor (colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), 1.0f);
    glEnable (GL_SCISSOR_TEST);
    glScissor (width, 0, beyond, beyond);
    glClear (GL_COLOR_BUFFER_BIT);
    glScissor (0, height, beyond, beyond);
    glClear (GL_COLOR_BUFFER_BIT);
    glDisable (GL_SCISSOR_TEST);
}

void LoudnessOpenGLFrame::copyRectangles (GLuint texture, const juce::Rectangle<int>* parts, size_t count, int width, int height)
{
    // Each pixel reads its own texel (source and target have one size), with no filtering and no
    // blending: one draw for all rectangles, where a framebuffer blit to the window is a shader
    // draw of its own per rectangle in software OpenGL. Leaves the frame's vertex array bound.
    copyRects.assign (parts, parts + count);
    overlayLayer.draw (context, texture, width, height, width, height, false, {}, copyRects);
    glBindVertexArray (vertexArray);
}

bool LoudnessOpenGLFrame::copyFrameToScreen (int framebuffer, int width, int height)
{
    // The screen is written once, with no clear before: where the panel frame over the still
    // picture can be copied, it comes from there, and the framebuffer fills the live rectangle
    // within (the panel pass then draws the frame's thin edge there alone); otherwise the
    // framebuffer fills the screen.
    juce::Rectangle<int> live;
    if (inputs->params->getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM1) > 0.0f && shaders.get (LoudnessShaderLibrary::PANEL).program != nullptr)
    {
        // The panel program is set up only where the still picture is drawn again.
        const auto values = commonUniformValues (width, height);
        componentLayer.upload (width, height);
        live = bakeStillPanel (values, true);
        glDisable (GL_BLEND);
    }

    if (pass.rasterDeferred && (live.isEmpty() || ! turnStill (width, height)))
        finishDeferredRaster();
    glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
    glViewport (0, 0, width, height);
    if (live.isEmpty())
    {
        const juce::Rectangle<int> whole (0, 0, width, height);
        copyRectangles (colourTextures[(size_t) framebuffer], &whole, 1, width, height);
    }
    else
    {
        const auto strips = stripsAround (live, width, height);
        if (turnStillPanel (width, height))
        {
            // The window stores its rows from the top down, a texture from the bottom up: a copy
            // that turns the rows over in OpenGL's terms is a plain one in memory, where a copy
            // that keeps them is drawn pixel by pixel.
            for (const auto& strip : strips)
                if (! strip.isEmpty())
                    blitRowsTurned (stillPanelTurnedFramebuffer, screenFramebuffer, flipRows (strip, height), height);
            glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
        }
        else
        {
            copyRectangles (stillPanelTexture, strips.data(), strips.size(), width, height);
        }
        if (pass.rasterDeferred)
        {
            // The still picture under the live rectangle, a plain copy from its turned copy, and
            // the raster panels over it, kept within the rectangle as the framebuffer's copy was.
            blitRowsTurned (stillTurnedFramebuffer, screenFramebuffer, flipRows (live, height), height);
            beginRasterDraws (screenFramebuffer);
            glEnable (GL_SCISSOR_TEST);
            glScissor (live.getX(), live.getY(), live.getWidth(), live.getHeight());
            pass.rasterDeferred = false;
            drawRasterPanels (screenFramebuffer, pass.rasterLevelsKept);
            screenRasterCount.fetch_add (1);
            glDisable (GL_SCISSOR_TEST);
            endRasterDraws();
            glBindVertexArray (vertexArray);
        }
        else
        {
            copyRectangles (colourTextures[(size_t) framebuffer], &live, 1, width, height);
        }
        stillPanelCount.fetch_add (1);
    }
    pass.frameCopied = true;
    pass.panelLive = live;
    screenCopyCount.fetch_add (1);
    return true;
}

bool LoudnessOpenGLFrame::turnStillPanel (int width, int height)
{
    // Made at the still panel picture's size (the frame's) and released with it.
    if (stillPanelTexture == 0)
        return false;
    if (stillPanelTurnedTexture == 0)
    {
        // Made once the picture rests (a frame that changed none of it): the first frames after a
        // start or a resize pay for no further window-sized block of fresh memory.
        if (! stillPanelTurnedDue.isEmpty())
        {
            stillPanelTurnedDue.clear();
            return false;
        }
        if (! makeTurnedTarget (stillPanelTurnedTexture, stillPanelTurnedFramebuffer, width, height))
            return false;
        stillPanelTurnedDue = juce::RectangleList<int> ({ 0, 0, width, height });
    }

    // What changed in the still panel picture since, turned over (drawn pixel by pixel, once).
    if (! stillPanelTurnedDue.isEmpty())
    {
        stillPanelTurnedDue.clipTo (juce::Rectangle<int> (0, 0, width, height));
        for (const auto& part : stillPanelTurnedDue)
            blitRowsTurned (stillPanelFramebuffer, stillPanelTurnedFramebuffer, part, height);
        stillPanelTurnedDue.clear();
        glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
    }
    return true;
}

bool LoudnessOpenGLFrame::turnStill (int width, int height)
{
    // The still picture with its rows turned over, for a plain copy of the live rectangle's
    // still part onto the window; brought up to date (drawn pixel by pixel) when it changes.
    if (stillTexture == 0)
        return false;
    if (stillTurnedTexture == 0)
    {
        if (! makeTurnedTarget (stillTurnedTexture, stillTurnedFramebuffer, width, height))
            return false;
        stillTurnedDue = true;
    }
    if (stillTurnedDue)
    {
        blitRowsTurned (stillFramebuffer, stillTurnedFramebuffer, { 0, 0, width, height }, height);
        glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
        stillTurnedDue = false;
    }
    return true;
}

bool LoudnessOpenGLFrame::makeTurnedTarget (GLuint& texture, GLuint& framebuffer, int width, int height)
{
    // At the frame's size and depth; the screen's framebuffer is bound again either way.
    const auto made = makeStillTarget (formatForBitsPerChannel (bufferDepth.load()), width, height, texture, framebuffer);
    if (! made)
        releaseStillTarget (texture, framebuffer);
    glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
    return made;
}

void LoudnessOpenGLFrame::blit (GLuint source, GLuint destination, int width, int height)
{
    glBindFramebuffer (GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, destination);
    // At the same size the filter changes nothing, and a plain copy costs less.
    const auto w = bufferWidth.load(), h = bufferHeight.load();
    glBlitFramebuffer (0, 0, w, h, 0, 0, width, height, GL_COLOR_BUFFER_BIT, w == width && h == height ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
}

void LoudnessOpenGLFrame::blitArea (GLuint source, GLuint destination, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;
    glBindFramebuffer (GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, destination);
    glBlitFramebuffer (area.getX(), area.getY(), area.getRight(), area.getBottom(), area.getX(), area.getY(), area.getRight(),
                       area.getBottom(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
}

void LoudnessOpenGLFrame::bindUnits (GLuint unit0, GLuint unit1, GLuint unit2)
{
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, unit0);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, unit1);
    glActiveTexture (GL_TEXTURE2);
    glBindTexture (GL_TEXTURE_2D, unit2);
    glActiveTexture (GL_TEXTURE0);
}

LoudnessCommonUniformValues LoudnessOpenGLFrame::setCommonUniforms (const LoudnessShaderUniforms& uniforms, int width, int height,
                                                                    bool outlineOnly, float rectangular, float dotted, float edgeScale)
{
    const auto values = commonUniformValues (width, height, outlineOnly, rectangular, dotted, edgeScale);
    uniforms.setCommon (values);
    return values;
}

LoudnessCommonUniformValues LoudnessOpenGLFrame::commonUniformValues (int width, int height, bool outlineOnly, float rectangular,
                                                                      float dotted, float edgeScale)
{
    auto& in = inputs->uniforms;
    in.targetWidth = width;
    in.targetHeight = height;
    in.fade = fade;
    in.outlineOnly = outlineOnly;
    in.rectangular = rectangular;
    in.dotted = dotted;
    in.edgeScale = edgeScale;
    return computeCommonUniformValues (*inputs->params, in);
}

void LoudnessOpenGLFrame::drawFullScreen (int program)
{
    const auto& slot = shaders.get (program);
    batch.reset (true);
    batch.draw (vertexBuffer, indexBuffer, vertexBufferBytes, indexBufferBytes, slot.attributes.get());
}

juce::Rectangle<float> LoudnessOpenGLFrame::panelHole (const LoudnessCommonUniformValues& values, int width, int height)
{
    // The panel program leaves the display area within its edge fully transparent; the hole
    // keeps one more pixel clear of that edge. Window coordinates (y upward).
    const auto w = (float) width, h = (float) height;
    const auto edgeX = 2.0f * w / values.themeParam[0], edgeY = 2.0f * h / values.themeParam[1];
    const auto left = values.hud[0] + edgeX + 1.0f, right = values.hud[0] + values.hud[2] - edgeX - 1.0f;
    const auto bottom = h - (values.hud[1] + values.hud[3]) + edgeY + 1.0f, top = h - values.hud[1] - edgeY - 1.0f;
    if (! (values.hud[2] > 0.0f && values.hud[3] > 0.0f) || ! (right > left) || ! (top > bottom))
        return {};
    const auto clampX = [w] (float x) { return juce::jlimit (0.0f, w, x); };
    const auto clampY = [h] (float y) { return juce::jlimit (0.0f, h, y); };
    return juce::Rectangle<float>::leftTopRightBottom (clampX (left), clampY (bottom), clampX (right), clampY (top));
}

void LoudnessOpenGLFrame::drawPanelFrame (int width, int height, juce::Rectangle<int> within)
{
    const auto area = within.isEmpty() ? juce::Rectangle<int> (width, height) : within;
    drawPanelFrame (width, height, &area, 1);
}

void LoudnessOpenGLFrame::drawPanelFrame (int width, int height, const juce::Rectangle<int>* within, size_t count)
{
    // Only the frame around the hole is drawn (within the given rectangles, which must not
    // overlap): the same result for a fraction of the pixels, in one draw.
    const auto& in = inputs->uniforms;
    const auto values = computeCommonUniformValues (*inputs->params, in);
    const auto hole = panelHole (values, width, height);
    if (hole.isEmpty())
    {
        drawFullScreen (LoudnessShaderLibrary::PANEL);
        return;
    }

    const auto w = (float) width, h = (float) height;
    const auto l = hole.getX(), r = hole.getRight(), b = hole.getY(), t = hole.getBottom();

    batch.setSize (width, height);
    batch.reset (false);
    const auto white = juce::Colours::white;
    for (size_t k = 0; k < count; ++k)
    {
        const auto area = within[k].toFloat();
        for (const auto& strip : { juce::Rectangle<float> (0.0f, 0.0f, w, b), juce::Rectangle<float> (0.0f, t, w, h - t),
                                   juce::Rectangle<float> (0.0f, b, l, t - b), juce::Rectangle<float> (r, b, w - r, t - b) })
        {
            const auto part = strip.getIntersection (area);
            if (! part.isEmpty())
                batch.addQuad (part, white, 0, 0.0f, 0.0f);
        }
    }
    if (! batch.isEmpty())
        batch.draw (vertexBuffer, indexBuffer, vertexBufferBytes, indexBufferBytes, shaders.get (LoudnessShaderLibrary::PANEL).attributes.get());
    batch.setSize (bufferWidth.load(), bufferHeight.load());
}

void LoudnessOpenGLFrame::buildColumnTarget (int width, int height)
{
    // One texel per main position along either axis, COLUMN_FOLD rows per raster row. Without it
    // the panels are drawn as whole quads.
    releaseColumnTarget();
    pendingPanels.reserve (RASTER_ROW_CAPACITY);
    levelQuadPanels.reserve (RASTER_ROW_CAPACITY);
    // Made for the rows of a few panels, the usual count, so that the first frame zeroes no more
    // fresh memory than that; grown to every row a raster pass can draw when a panel needs more.
    columnWidth = (juce::jmax (width, height) + COLUMN_FOLD - 1) / COLUMN_FOLD;
    columnRows = COLUMN_FOLD * INITIAL_COLUMN_PANELS;
    if (! makeLayeredTarget (columnWidth, columnRows, COLUMN_LAYERS, columnTexture, columnFramebuffer))
        releaseColumnTarget();
    glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
}

bool LoudnessOpenGLFrame::columnTargetHolds (int row)
{
    // Every frame that reads the column rows writes them first: the target can be made again
    // larger, empty, at any time.
    if (columnFramebuffer == 0)
        return false;
    if (COLUMN_FOLD * (row + 1) <= columnRows)
        return true;
    releaseStillTarget (columnTexture, columnFramebuffer);
    columnRows = COLUMN_FOLD * RASTER_ROW_CAPACITY;
    if (makeLayeredTarget (columnWidth, columnRows, COLUMN_LAYERS, columnTexture, columnFramebuffer))
        return true;

    // Without the target the panels split so far would read rows never written: all are drawn
    // as whole quads instead.
    releaseColumnTarget();
    for (size_t k = 0; k < pendingPanelCount; ++k)
        pendingPanels[k].split = pendingPanels[k].columnsDue = false;
    return false;
}

void LoudnessOpenGLFrame::releaseColumnTarget()
{
    releaseStillTarget (columnTexture, columnFramebuffer);
    columnWidth = 0;
    columnRows = 0;
}

void LoudnessOpenGLFrame::rasterPass (int framebuffer, GLuint panelTexture, GLuint meterTexture)
{
    beginPass();
    const auto w = bufferWidth.load(), h = bufferHeight.load();
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffers[(size_t) framebuffer]);
    glViewport (0, 0, w, h);

    bindUnits (0, panelTexture, meterTexture);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_BUFFER, rasterTexture);

    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // The rows are written without waiting for the draws that read them: the previous raster
    // pass's draws must have finished (they normally have, the frame was shown since).
    if (rasterFence != nullptr)
    {
        glClientWaitSync (rasterFence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);
        glDeleteSync (rasterFence);
        rasterFence = nullptr;
    }

    rasterRowsUsed = 0;
    pass.rasterFramebuffer = framebuffer;
    lastRasterCopiedPixels.store (0);
    lastRasterTracePixels.store (0);
    lastRasterFillPixels.store (0);
    lastRasterDraws.store (0);
    // The key of the picture the panels make begins with what the programs read beyond the
    // panels themselves.
    rasterKey.clear();
    rasterTexels.clear();
    rasterKeyable = passReuseEnabled.load();
    {
        auto* theme = editor.getTheme();
        rasterMeterTexture = meterTexture;
        rasterMeterVersion = theme != nullptr ? theme->getTextureVersion (PluginTheme::TEXTURE_METER) : (uint64_t) 0;
        addKey (rasterKey, rasterCoverageEnabled.load() ? 1 : 0);
        addKey (rasterKey, columnFramebuffer != 0 ? 1 : 0);
        addKey (rasterKey, (int) meterTexture);
        addKey (rasterKey, rasterMeterVersion);
    }
    pass.rasterPanelTexture = panelTexture;
    pass.rasterMeterTexture = meterTexture;
    pass.inRasterPass = true;
    editor.drawRasterFX (meterTexture, rasterTexture);
    pass.inRasterPass = false;
    drawPendingRasterPanels();
    endRasterDraws();
    endPass (PASS_RASTER);
}

void LoudnessOpenGLFrame::beginRasterDraws (GLuint target)
{
    const auto w = bufferWidth.load(), h = bufferHeight.load();
    glBindVertexArray (vertexArray);
    glBindFramebuffer (GL_FRAMEBUFFER, target);
    glViewport (0, 0, w, h);
    bindUnits (0, pass.rasterPanelTexture, pass.rasterMeterTexture);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_BUFFER, rasterTexture);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void LoudnessOpenGLFrame::endRasterDraws()
{
    // The rows the panels read are written again by the next raster pass once these draws are
    // done; panels left for the screen copy are fenced there.
    if (! pass.rasterDeferred)
    {
        if (rasterFence != nullptr)
            glDeleteSync (rasterFence);
        rasterFence = glFenceSync (GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }

    glDisable (GL_BLEND);
    glActiveTexture (GL_TEXTURE3);
    glBindTexture (GL_TEXTURE_2D_ARRAY, 0);
    glActiveTexture (GL_TEXTURE4);
    glBindTexture (GL_TEXTURE_2D, 0);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_BUFFER, 0);
    glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
}

void LoudnessOpenGLFrame::finishDeferredRaster()
{
    // The frame's framebuffer takes the still picture and the panels after all, as the raster
    // pass would have drawn them.
    if (! pass.rasterDeferred)
        return;
    const auto w = bufferWidth.load(), h = bufferHeight.load();
    const auto target = framebuffers[(size_t) pass.rasterFramebuffer];
    rasterPictures[(size_t) pass.rasterFramebuffer].known = false;
    lastRasterCopiedPixels.fetch_add ((int64_t) w * h);
    blitArea (stillFramebuffer, target, { 0, 0, w, h });
    beginRasterDraws (target);
    pass.rasterDeferred = false;
    drawRasterPanels (target, pass.rasterLevelsKept);
    endRasterDraws();
}

void LoudnessOpenGLFrame::deltaPass (int framebuffer, GLuint panelTexture, GLuint meterTexture)
{
    beginPass();
    const auto w = bufferWidth.load(), h = bufferHeight.load();
    const auto& params = *inputs->params;
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffers[(size_t) framebuffer]);
    glViewport (0, 0, w, h);
    bindUnits (colourTextures[(size_t) (1 - framebuffer)], panelTexture, meterTexture);
    glDisable (GL_BLEND);

    const auto deltaOn = params.getBool (PLUGIN_PARAM_BOOL_DELTA_FIELD) || params.getBool (PLUGIN_PARAM_BOOL_VIBE_CHECK);
    const auto variant = juce::jlimit (0, LoudnessShaderLibrary::DELTA_COUNT - 1, (int) params.getInt (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE));
    const auto program = deltaOn ? LoudnessShaderLibrary::DELTA_FIRST + variant : (int) LoudnessShaderLibrary::NODELTA;

    if (! deltaOn && passReuseEnabled.load() && copyStillDelta (framebuffer, panelTexture, meterTexture))
    {
        pass.stillFramebuffer = framebuffer;
    }
    else
    {
        if (shaders.use (program))
        {
            setCommonUniforms (*shaders.get (program).uniforms, w, h, false, 0.0f, 0.0f, 1.0f);
            drawFullScreen (program);
        }
        rasterPictures[(size_t) framebuffer].known = false;
    }

    glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
    endPass (PASS_DELTA);
}

bool LoudnessOpenGLFrame::copyStillDelta (int framebuffer, GLuint panelTexture, GLuint meterTexture)
{
    // Without feedback the delta pass draws a still picture: the no-delta program reads only the
    // target size, the display area, the reference size, the background and foreground colours
    // and the panel texture (shaders/nodelta.glsl). It is drawn once into a texture of its own
    // and copied, for a fraction of the cost, while those stay the same.
    auto* theme = editor.getTheme();
    if (theme == nullptr || shaders.get (LoudnessShaderLibrary::NODELTA).program == nullptr)
        return false;

    // The program is set up only when the picture is drawn again (a software OpenGL pays for a
    // program switched to even when nothing is drawn with it).
    const auto w = bufferWidth.load(), h = bufferHeight.load(), depth = bufferDepth.load();
    const auto values = commonUniformValues (w, h);

    // Five sizes and versions, five four-value uniforms and the two-value centre.
    std::array<double, 5 + 5 * 4 + 2> key {};
    auto* k = key.data();
    for (const auto value : { (double) w, (double) h, (double) depth, (double) panelTexture,
                              (double) theme->getTextureVersion (PluginTheme::TEXTURE_PANEL) })
        *k++ = value;
    for (const auto* part : { &values.resolution, &values.hud, &values.themeParam, &values.background, &values.foreground })
        k = std::copy (part->begin(), part->end(), k);
    k = std::copy (values.center.begin(), values.center.end(), k);
    jassert (k == key.data() + key.size());

    const auto sizeKept = stillTexture != 0 && stillKey.size() == key.size() && std::equal (key.begin(), key.begin() + 3, stillKey.begin());
    if (! sizeKept)
    {
        releaseStillDelta();
        if (! makeStillTarget (formatForBitsPerChannel (depth), w, h, stillTexture, stillFramebuffer))
        {
            releaseStillDelta();
            return false;
        }
    }

    if (! sizeKept || ! std::equal (key.begin(), key.end(), stillKey.begin()))
    {
        glBindFramebuffer (GL_FRAMEBUFFER, stillFramebuffer);
        glViewport (0, 0, w, h);
        bindUnits (colourTextures[(size_t) (1 - framebuffer)], panelTexture, meterTexture);
        shaders.use (LoudnessShaderLibrary::NODELTA);
        shaders.get (LoudnessShaderLibrary::NODELTA).uniforms->setCommon (values);
        drawFullScreen (LoudnessShaderLibrary::NODELTA);
        stillKey.assign (key.begin(), key.end());
        stillTurnedDue = true;
    }

    // The raster pass that follows into the same framebuffer copies it, unless the framebuffer
    // shows it already with the same panels over it (in milk mode the raster pass came first).
    stillCopyCount.fetch_add (1);
    pass.stillPending = pass.rasterFramebuffer < 0;
    if (pass.stillPending)
        return true;
    blit (stillFramebuffer, framebuffers[(size_t) framebuffer], w, h);
    rasterPictures[(size_t) framebuffer].known = false;
    return true;
}

bool LoudnessOpenGLFrame::copyStillPanel (GLuint target, int width, int height, const LoudnessCommonUniformValues& values)
{
    const auto w = bufferWidth.load(), h = bufferHeight.load();
    const auto live = width == w && height == h ? bakeStillPanel (values, false) : juce::Rectangle<int>();
    if (live.isEmpty())
    {
        glBindFramebuffer (GL_FRAMEBUFFER, target);
        return false;
    }

    // The four strips around the live rectangle, then the edge within it.
    glBindFramebuffer (GL_READ_FRAMEBUFFER, stillPanelFramebuffer);
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, target);
    for (const auto& strip : stripsAround (live, w, h))
        if (! strip.isEmpty())
            glBlitFramebuffer (strip.getX(), strip.getY(), strip.getRight(), strip.getBottom(), strip.getX(), strip.getY(), strip.getRight(),
                               strip.getBottom(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer (GL_FRAMEBUFFER, target);
    drawPanelFrame (w, h, live);
    stillPanelCount.fetch_add (1);
    return true;
}

juce::Rectangle<int> LoudnessOpenGLFrame::bakeStillPanel (const LoudnessCommonUniformValues& values, bool withWidgets)
{
    // Where the frame shows the still picture, the panel frame over it is still too: drawn once
    // over a copy of that picture, then copied. The raster panels must leave the frame's strips
    // alone; inside the display area the panel program draws nothing.
    const auto w = bufferWidth.load(), h = bufferHeight.load();
    if (pass.stillFramebuffer < 0 || stillTexture == 0)
        return {};

    // Outside a rectangle that holds the hole and whatever the raster pass drew over the still
    // picture, the frame shows the still picture with the panel frame over it; within it, the
    // panel program draws its thin edge around the hole as before.
    const auto hole = panelHole (values, w, h);
    if (hole.isEmpty())
        return {};
    auto live = juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (hole.getX()), (int) std::ceil (hole.getY()),
                                                          (int) std::floor (hole.getRight()), (int) std::floor (hole.getBottom()));
    if (pass.rasterFramebuffer == pass.stillFramebuffer && ! pass.rasterBounds.isEmpty())
        live = live.getUnion (pass.rasterBounds.getSmallestIntegerContainer());
    live = live.getIntersection ({ 0, 0, w, h });
    if (live.isEmpty())
        return {};

    // What the panel program reads beyond the still picture's own inputs.
    std::array<double, 24> panelKey {};
    auto* k = panelKey.data();
    for (const auto* part : { &values.resolution, &values.hud, &values.themeParam, &values.background, &values.foreground, &values.panelParam })
        k = std::copy (part->begin(), part->end(), k);
    jassert (k == panelKey.data() + panelKey.size());

    auto& key = stillPanelKey;
    auto changed = key.size() != stillKey.size() + panelKey.size() || ! std::equal (stillKey.begin(), stillKey.end(), key.begin())
                   || ! std::equal (panelKey.begin(), panelKey.end(), key.begin() + (std::ptrdiff_t) stillKey.size());
    if (changed)
    {
        key.assign (stillKey.begin(), stillKey.end());
        key.insert (key.end(), panelKey.begin(), panelKey.end());
    }

    if (stillPanelTexture == 0)
    {
        if (! makeStillTarget (formatForBitsPerChannel (bufferDepth.load()), w, h, stillPanelTexture, stillPanelFramebuffer))
        {
            releaseStillDelta();
            return {};
        }
        changed = true;
        releaseStillTarget (stillPanelTurnedTexture, stillPanelTurnedFramebuffer);
    }

    // Outside the display area and the live rectangle nothing is drawn after the copy but the
    // widgets' layer, which can then be blended in here too, again only where it changed; the
    // widgets' pass blends the rest. The frame's screen copy alone takes it (other roads lay the
    // widgets over a composed frame).
    juce::Rectangle<int> around;
    if (withWidgets && componentLayer.getUploadedSize() == juce::Point<int> (w, h))
    {
        const auto display = flipRows (inputs->uniforms.hudRect.getSmallestIntegerContainer().expanded (1), h);
        around = live.getUnion (display).getIntersection ({ 0, 0, w, h });
    }
    if (around != stillPanelWidgetsAround)
    {
        stillPanelWidgetsAround = around;
        changed = true;
    }
    const auto widgetsWhole = ! around.isEmpty() && componentLayer.takeChanges (widgetChanges);

    // The panel program over the still picture's copy, blended.
    const auto usePanelProgram = [this, &values]
    {
        shaders.use (LoudnessShaderLibrary::PANEL);
        shaders.get (LoudnessShaderLibrary::PANEL).uniforms->setCommon (values);
        glEnable (GL_BLEND);
        glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    };

    widgetParts.clear();
    if (changed || widgetsWhole)
    {
        stillPanelTurnedDue = juce::RectangleList<int> ({ 0, 0, w, h });
        glBindFramebuffer (GL_READ_FRAMEBUFFER, stillFramebuffer);
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, stillPanelFramebuffer);
        glBlitFramebuffer (0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer (GL_FRAMEBUFFER, stillPanelFramebuffer);
        glViewport (0, 0, w, h);
        usePanelProgram();
        drawPanelFrame (w, h);
        if (! around.isEmpty())
            for (const auto& strip : stripsAround (around, w, h))
                if (! strip.isEmpty())
                    widgetParts.push_back (strip);
        widgetsOnScreen.clear();
        recentWidgetChanges.clear();
    }
    else if (! around.isEmpty())
    {
        sortWidgetChanges (around, w, h);
        if (! stillPanelParts.empty())
        {
            // What changed in the widgets' layer is drawn again from the still picture up, with
            // the widgets blended in where they are kept here.
            for (const auto& part : stillPanelParts)
                stillPanelTurnedDue.add (part);
            glBindFramebuffer (GL_READ_FRAMEBUFFER, stillFramebuffer);
            glBindFramebuffer (GL_DRAW_FRAMEBUFFER, stillPanelFramebuffer);
            for (const auto& part : stillPanelParts)
                glBlitFramebuffer (part.getX(), part.getY(), part.getRight(), part.getBottom(), part.getX(), part.getY(), part.getRight(),
                                   part.getBottom(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer (GL_FRAMEBUFFER, stillPanelFramebuffer);
            glViewport (0, 0, w, h);
            usePanelProgram();
            drawPanelFrame (w, h, stillPanelParts.data(), stillPanelParts.size());
        }
    }
    if (! widgetParts.empty())
        bakeWidgets (widgetParts, w, h);

    pass.widgetsAround = flipRows (around, h);
    return live;
}

void LoudnessOpenGLFrame::sortWidgetChanges (juce::Rectangle<int> around, int width, int height)
{
    // Parts of the widgets' layer outside the display area that change again and again (a meter,
    // a readout) would be baked into the panel frame's still picture in nearly every frame, a
    // drawing of its own each time: such parts are kept there without the widgets and blended
    // on the screen with the rest of the widgets instead, until they have rested a while.
    const auto now = frameCount.load();
    recentWidgetChanges.erase (std::remove_if (recentWidgetChanges.begin(), recentWidgetChanges.end(),
                                               [now] (const WidgetArea& a) { return now - a.lastChange > WIDGETS_REPEAT_FRAMES; }),
                               recentWidgetChanges.end());

    stillPanelParts.clear();
    const auto strips = stripsAround (around, width, height);
    for (const auto& changedPart : widgetChanges)
    {
        for (const auto& strip : strips)
        {
            const auto part = flipRows (changedPart, height).getIntersection (strip);
            if (part.isEmpty())
                continue;
            // Where the widgets are blended on the screen, the still picture holds nothing of them.
            juce::RectangleList<int> rest (part);
            for (auto& area : widgetsOnScreen)
            {
                if (area.area.intersects (part))
                {
                    area.lastChange = now;
                    rest.subtract (area.area);
                }
            }
            for (const auto& fragment : rest)
            {
                // (A widget's part, not much of the window repainted at once.)
                const auto small = (int64_t) fragment.getWidth() * fragment.getHeight() <= (int64_t) width * height / 16;
                const auto repeated = small && std::any_of (recentWidgetChanges.begin(), recentWidgetChanges.end(),
                                                            [fragment] (const WidgetArea& a) { return a.area.intersects (fragment); });
                if (repeated && widgetsOnScreen.size() < WIDGETS_ON_SCREEN_AREAS)
                    widgetsOnScreen.push_back ({ fragment, now });
                else
                    widgetParts.push_back (fragment);
                stillPanelParts.push_back (fragment);
                if (small && recentWidgetChanges.size() < WIDGETS_ON_SCREEN_AREAS)
                    recentWidgetChanges.push_back ({ fragment, now });
            }
        }
    }

    // Parts at rest go back into the still picture.
    for (auto area = widgetsOnScreen.begin(); area != widgetsOnScreen.end();)
    {
        if (now - area->lastChange > WIDGETS_REST_FRAMES)
        {
            widgetParts.push_back (area->area);
            stillPanelParts.push_back (area->area);
            area = widgetsOnScreen.erase (area);
        }
        else
        {
            ++area;
        }
    }
}

void LoudnessOpenGLFrame::bakeWidgets (const std::vector<juce::Rectangle<int>>& parts, int width, int height)
{
    // The widgets' layer counts its rows from the top; the parts are given y upward. The panel
    // program and its blending are left as they were found.
    widgetLayerParts.clear();
    for (const auto& part : parts)
    {
        widgetLayerParts.push_back (flipRows (part, height));
        stillPanelTurnedDue.add (part);
    }
    glBindFramebuffer (GL_FRAMEBUFFER, stillPanelFramebuffer);
    componentLayer.drawWithin (context, width, height, widgetLayerParts);
    glBindVertexArray (vertexArray);
    shaders.use (LoudnessShaderLibrary::PANEL);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void LoudnessOpenGLFrame::releaseStillDelta()
{
    releaseStillTarget (stillPanelTexture, stillPanelFramebuffer);
    releaseStillTarget (stillPanelTurnedTexture, stillPanelTurnedFramebuffer);
    stillPanelTurnedDue.clear();
    stillPanelKey.clear();
    releaseStillTarget (stillTexture, stillFramebuffer);
    releaseStillTarget (stillTurnedTexture, stillTurnedFramebuffer);
    stillTurnedDue = true;
    stillKey.clear();
}

void LoudnessOpenGLFrame::laterPasses (GLuint target, int width, int height, GLuint panelTexture, GLuint meterTexture,
                                       GLuint image2DTexture)
{
    const auto& params = *inputs->params;

    // Panel: over whatever the previous pass left bound.
    beginPass();
    glBindFramebuffer (GL_FRAMEBUFFER, target);
    glViewport (0, 0, width, height);
    if (params.getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM1) > 0.0f)
    {
        glEnable (GL_BLEND);
        glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if (shaders.use (LoudnessShaderLibrary::PANEL))
        {
            const auto values = setCommonUniforms (*shaders.get (LoudnessShaderLibrary::PANEL).uniforms, width, height, false, 0.0f,
                                                   0.0f, 1.0f);
            // A frame copied to the screen brought the panel frame's still part along.
            if (pass.frameCopied)
                drawPanelFrame (width, height, pass.panelLive);
            else if (! copyStillPanel (target, width, height, values))
                drawPanelFrame (width, height);
        }
    }
    endPass (PASS_PANEL);

    // Threshold: the quads the renderers add.
    beginPass();
    bindUnits (meterTexture, panelTexture, meterTexture);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    {
        batch.reset (false);
        pass.inThresholdPass = true;
        editor.drawThresholds();
        pass.inThresholdPass = false;

        // The program is set up only when there is something to draw: a software OpenGL pays for
        // a program switched to even when nothing is drawn with it.
        if (! batch.isEmpty() && shaders.use (LoudnessShaderLibrary::THRESHOLD))
        {
            setCommonUniforms (*shaders.get (LoudnessShaderLibrary::THRESHOLD).uniforms, width, height, false, 0.0f, 0.0f, 1.0f);
            batch.draw (vertexBuffer, indexBuffer, vertexBufferBytes, indexBufferBytes,
                        shaders.get (LoudnessShaderLibrary::THRESHOLD).attributes.get());
        }
    }
    glDisable (GL_BLEND);
    endPass (PASS_THRESHOLD);

    // 2-D: the renderers draw into the editor's 2-D layer with JUCE's renderer.
    beginPass();
    draw2DLayer();
    endPass (PASS_2D);

    // Overlay: the 2-D layer, premultiplied, over the target; an empty layer, or the transparent
    // rest of one, would change nothing.
    lastOverlayPixels.store (0);
    lastOverlayQuads.store (0);
    lastOverlayCopiedPixels.store (0);
    if (! image2DDirty || image2DArea.isEmpty())
        return;
    beginPass();
    glBindFramebuffer (GL_FRAMEBUFFER, target);
    glViewport (0, 0, width, height);
    glDisable (GL_SCISSOR_TEST);
    glDisable (GL_STENCIL_TEST);
    bindUnits (image2DTexture, image2DTexture, image2DTexture);
    {
        // Where the layer has the target's size, each pixel reads its own texel's centre, and
        // the plain lookup reads the same for less.
        const auto sameSize = passReuseEnabled.load() && width == image2D.getWidth() && height == image2D.getHeight();
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, sameSize ? GL_NEAREST : GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, sameSize ? GL_NEAREST : GL_LINEAR);
    }
    glEnable (GL_BLEND);
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    if (image2DArea == image2D.getBounds() && ! image2DInkKnown)
    {
        if (shaders.use (LoudnessShaderLibrary::OVERLAY))
        {
            setCommonUniforms (*shaders.get (LoudnessShaderLibrary::OVERLAY).uniforms, width, height, false, 0.0f, 0.0f, 1.0f);
            drawFullScreen (LoudnessShaderLibrary::OVERLAY);
            lastOverlayPixels.store ((int64_t) width * height);
            lastOverlayQuads.store (1);
        }
    }
    else
    {
        drawOverlayArea (width, height);
    }
    glDisable (GL_BLEND);
    bindUnits (0, 0, 0);
    glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
    endPass (PASS_OVERLAY);
}

void LoudnessOpenGLFrame::draw2DLayer()
{
    if (! image2D.isValid())
        return;
    const auto clearLayer = [this]
    {
        clearLayerTarget();
        image2DDirty = false;
        image2DVersion = 0;
        releaseLayerRest();
    };

    // Renderers draw within the display area (what lies outside it is not shown), so that the
    // overlay covers that area alone. A layer the renderers would draw again as it is stays; one
    // whose renderers can tell where their drawing changes is drawn again there alone; otherwise
    // they draw into a cleared layer, and without renderers what earlier frames drew is cleared
    // once.
    const auto reuse = passReuseEnabled.load();
    const auto area = reuse ? editor.getHudArea().getSmallestIntegerContainer().getIntersection (image2D.getBounds())
                            : image2D.getBounds();
    const auto version = reuse ? editor.getGraphicsVersion() : 0;
    const auto layerKept = version != 0 && image2DDirty && area == image2DArea;
    if (layerKept && version == image2DVersion)
    {
        keptLayerCount.fetch_add (1);
        return;
    }

    image2DChange.clear();
    auto partial = layerKept && editor.getGraphicsChange (image2DChange);
    if (partial)
        image2DChange.clipTo (area);

    // The renderers draw into a software copy of the layer, and what they drew is uploaded into
    // the layer's texture: JUCE's OpenGL renderer would send each glyph and antialiased edge as
    // many small quads, each of which costs a software OpenGL far more than the pixels it covers.
    if (layerPixels.getWidth() != image2D.getWidth() || layerPixels.getHeight() != image2D.getHeight())
    {
        layerPixels = juce::Image (juce::Image::ARGB, image2D.getWidth(), image2D.getHeight(), true, juce::SoftwareImageType());
        layerPixelsUntouched = true;
    }
    const auto drawn = editor.drawGraphics ([&]
    {
        // What changed becomes transparent again, and the renderers draw there alone. A layer just
        // made is transparent already (zeroed memory the system hands out, whose pages are first
        // written where the renderers draw, rather than all of them by a clear).
        const auto untouched = std::exchange (layerPixelsUntouched, false);
        if (partial && ! untouched)
        {
            for (const auto& r : image2DChange)
                layerPixels.clear (r);
        }
        else if (! untouched)
        {
            layerPixels.clear (layerPixels.getBounds());
        }
        auto layer = layerPixels.createLowLevelContext();
        if (partial)
            layer->clipToRectangleList (image2DChange);
        else
            layer->clipToRectangle (area);
        return layer;
    });

    if (drawn)
    {
        if (partial)
            partialLayerCount.fetch_add (1);
        uploadLayerPixels (image2D.texture, partial ? image2DChange : juce::RectangleList<int> (layerPixels.getBounds()));
        if (partial)
            layerRestPending.add (image2DChange);
        else
            layerRestPending = juce::RectangleList<int> (layerPixels.getBounds());
        layerCutKnown = false;
        image2DDirty = true;
        image2DVersion = version;
        image2DArea = area;
        image2DInk.clear();
        image2DOpaque.clear();
        image2DInkKnown = reuse && editor.getGraphicsInk (image2DInk, image2DOpaque);
        if (image2DInkKnown)
        {
            image2DInk.clipTo (area);
            image2DOpaque.clipTo (area);
        }
    }
    else if (image2DDirty)
    {
        clearLayer();
    }
}

void LoudnessOpenGLFrame::clearLayerTarget()
{
    GLint bound = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer (GL_FRAMEBUFFER, image2D.framebuffer);
    glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
    glClear (GL_COLOR_BUFFER_BIT);
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) bound);
}

juce::Image LoudnessOpenGLFrame::readLayerTarget()
{
    juce::Image image (juce::Image::ARGB, image2D.width, image2D.height, true, juce::SoftwareImageType());
    std::vector<uint8_t> pixels ((size_t) image2D.width * (size_t) image2D.height * 4);
    GLint bound = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer (GL_FRAMEBUFFER, image2D.framebuffer);
    glPixelStorei (GL_PACK_ALIGNMENT, 4);
    glReadPixels (0, 0, image2D.width, image2D.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) bound);
    // The texture's rows run bottom-up.
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < image2D.height; ++y)
        std::memcpy (data.getLinePointer (y), pixels.data() + (size_t) (image2D.height - 1 - y) * (size_t) image2D.width * 4,
                     (size_t) image2D.width * 4);
    return image;
}

std::pair<juce::Image, juce::Image> LoudnessOpenGLFrame::drawLayerWithOpenGLForTesting()
{
    if (! image2D.isValid())
        return {};
    juce::Image drawn (juce::Image::ARGB, image2D.getWidth(), image2D.getHeight(), true, juce::OpenGLImageType());
    // JUCE's renderer sets its attributes in a vertex array of its own.
    GLuint rendererVertexArray = 0;
    glGenVertexArrays (1, &rendererVertexArray);
    glBindVertexArray (rendererVertexArray);
    editor.drawGraphics ([&]
    {
        auto layer = drawn.createLowLevelContext();
        layer->clipToRectangle (image2DArea);
        return layer;
    });
    glBindVertexArray (vertexArray);
    glDeleteVertexArrays (1, &rendererVertexArray);
    return { readLayerTarget(), juce::SoftwareImageType().convert (drawn) };
}

void LoudnessOpenGLFrame::uploadLayerPixels (GLuint texture, const juce::RectangleList<int>& parts,
                                             const std::vector<juce::Rectangle<int>>& cleared)
{
    // The layer's rows run bottom-up in its texture: each part is turned over into one buffer,
    // then uploaded.
    const juce::Image::BitmapData data (layerPixels, juce::Image::BitmapData::readOnly);
    size_t bytes = 0;
    for (const auto& r : parts)
        bytes += (size_t) r.getWidth() * (size_t) r.getHeight() * 4;
    if (layerUpload.size() < bytes)
        layerUpload.resize (bytes);

    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, texture);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
    auto* out = layerUpload.data();
    for (const auto& r : parts)
    {
        const auto rowBytes = (size_t) r.getWidth() * 4;
        const auto* start = out;
        for (int y = r.getBottom() - 1; y >= r.getY(); --y, out += rowBytes)
        {
            std::memcpy (out, data.getPixelPointer (r.getX(), y), rowBytes);
            for (const auto& c : cleared)
            {
                if (y < c.getY() || y >= c.getBottom())
                    continue;
                const auto left = juce::jmax (c.getX(), r.getX()), right = juce::jmin (c.getRight(), r.getRight());
                if (left < right)
                    std::memset (out + (size_t) (left - r.getX()) * 4, 0, (size_t) (right - left) * 4);
            }
        }
        glTexSubImage2D (GL_TEXTURE_2D, 0, r.getX(), data.height - r.getBottom(), r.getWidth(), r.getHeight(), GL_BGRA,
                         GL_UNSIGNED_BYTE, start);
    }
    glBindTexture (GL_TEXTURE_2D, 0);
}

bool LoudnessOpenGLFrame::updateLayerRest()
{
    const juce::Point<int> size (layerPixels.getWidth(), layerPixels.getHeight());
    if (size.x <= 0 || size.y <= 0)
        return false;
    if (layerRestTexture != 0 && layerRestSize != size)
        releaseLayerRest();
    auto whole = layerRestTexture == 0;
    if (! whole && layerRestRows != layerRows)
    {
        // Only where a row was or is does it differ from the layer, beside what was drawn.
        for (const auto* rows : { &layerRestRows, &layerRows })
            for (const auto& r : *rows)
                layerRestPending.add (r);
    }
    if (layerRestTexture == 0)
    {
        glGenTextures (1, &layerRestTexture);
        if (layerRestTexture == 0)
            return false;
        glBindTexture (GL_TEXTURE_2D, layerRestTexture);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA, size.x, size.y, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture (GL_TEXTURE_2D, 0);
        layerRestSize = size;
        whole = true;
    }
    if (whole)
        layerRestPending = juce::RectangleList<int> (layerPixels.getBounds());
    if (! layerRestPending.isEmpty())
        uploadLayerPixels (layerRestTexture, layerRestPending, layerRows);
    layerRestRows = layerRows;
    layerRestPending.clear();
    return true;
}

void LoudnessOpenGLFrame::releaseLayerRest()
{
    if (layerRestTexture != 0)
        glDeleteTextures (1, &layerRestTexture);
    layerRestTexture = 0;
    layerRestSize = {};
    layerRestRows.clear();
    layerRestPending.clear();
    layerCutKnown = false;
}

void LoudnessOpenGLFrame::drawOverlayArea (int width, int height)
{
    // What the renderers drew (or, when they cannot tell, their whole area) in target pixels
    // (y upward), each part grown by what a scaled texture lookup blends in from beside a pixel;
    // the program reads the layer at the pixel, not the quad. The parts never overlap, or the
    // layer would be blended twice there.
    const auto sx = (float) width / (float) juce::jmax (1, image2D.getWidth());
    const auto sy = (float) height / (float) juce::jmax (1, image2D.getHeight());
    const auto margin = sx == 1.0f && sy == 1.0f ? 0.0f : 1.0f + std::ceil (juce::jmax (sx, sy));
    const juce::Rectangle<int> target (0, 0, width, height);
    const auto toTarget = [&] (juce::Rectangle<int> r)
    {
        const auto area = r.toFloat();
        const auto left = std::floor (area.getX() * sx - margin), right = std::ceil (area.getRight() * sx + margin);
        const auto bottom = std::floor ((float) height - area.getBottom() * sy - margin);
        const auto top = std::ceil ((float) height - area.getY() * sy + margin);
        return juce::Rectangle<int>::leftTopRightBottom ((int) left, (int) bottom, (int) right, (int) top).getIntersection (target);
    };

    // Unscaled through the lookup program, where the layer is opaque it is copied.
    const auto lookup = margin == 0.0f && passReuseEnabled.load();
    overlayQuads.clear();
    overlayOpaqueRects.clear();
    if (image2DInkKnown)
    {
        // Unscaled, the parts keep apart as they are.
        for (const auto& r : image2DInk)
        {
            if (margin == 0.0f)
                overlayQuads.addWithoutMerging (toTarget (r));
            else
                overlayQuads.add (toTarget (r));
        }
        for (const auto& r : image2DOpaque)
            overlayOpaqueRects.push_back (toTarget (r));
    }
    else
    {
        overlayQuads.add (toTarget (image2DArea));
    }

    // The plain lookup program reads the texel at the pixel as the overlay program does, for
    // less per pixel. Where it cannot be built, nothing was touched and the overlay program
    // draws.
    if (lookup && overlayLayer.prepare (context))
    {
        overlayRects.assign (overlayQuads.begin(), overlayQuads.end());
        // A grid's crossing lines and a text's glyphs leave a part for every piece, each a
        // rectangle that software OpenGL pays for more than for many pixels: the same layer is
        // laid in fewer, larger rectangles where that costs less.
        const auto perRectangle = LoudnessLayerQuads::pixelsPerRectangle ((int64_t) width * height);
        const auto cost = [perRectangle] (const std::vector<juce::Rectangle<int>>& rects)
        {
            int64_t pixels = 0;
            for (const auto& r : rects)
                pixels += (int64_t) r.getWidth() * r.getHeight() + perRectangle;
            return pixels;
        };
        overlayRunOpaque.assign (overlayOpaqueRects.begin(), overlayOpaqueRects.end());
        overlayLayer.join (overlayRects, overlayOpaqueRects, perRectangle);

        // A grid's lines, cut by each other into pieces, cost less as long runs, where the runs
        // come from a copy of the layer without the rows they cross (see cutIntoRuns): drawn so
        // where that costs less than the joined parts.
        if (image2DInkKnown)
        {
            if (! layerCutKnown)
            {
                overlayLayer.cutIntoRuns (image2DInk, layerRows, layerRuns);
                layerCutKnown = true;
            }
            overlayRowRects.clear();
            overlayRuns.clear();
            for (const auto& r : layerRows)
                overlayRowRects.push_back (toTarget (r));
            for (const auto& r : layerRuns)
                overlayRuns.push_back (toTarget (r));
            if (! overlayRowRects.empty() && ! overlayRuns.empty()
                && cost (overlayRowRects) + cost (overlayRuns) + cost (overlayRunOpaque) < cost (overlayRects) + cost (overlayOpaqueRects)
                && updateLayerRest()
                && overlayLayer.draw (context, image2D.texture, width, height, width, height, false, overlayRowRects, overlayRunOpaque))
            {
                auto blended = overlayLayer.getLastBlendedPixels();
                const auto copied = overlayLayer.getLastCopiedPixels();
                overlayLayer.draw (context, layerRestTexture, width, height, width, height, false, overlayRuns);
                blended += overlayLayer.getLastBlendedPixels();
                glBindVertexArray (vertexArray);
                lastOverlayPixels.store (blended + copied);
                lastOverlayCopiedPixels.store (copied);
                lastOverlayQuads.store ((int) (overlayRowRects.size() + overlayRuns.size() + overlayRunOpaque.size()));
                return;
            }
        }

        if (overlayLayer.draw (context, image2D.texture, width, height, width, height, false, overlayRects, overlayOpaqueRects))
        {
            glBindVertexArray (vertexArray);
            lastOverlayPixels.store (overlayLayer.getLastBlendedPixels() + overlayLayer.getLastCopiedPixels());
            lastOverlayCopiedPixels.store (overlayLayer.getLastCopiedPixels());
            lastOverlayQuads.store ((int) (overlayRects.size() + overlayOpaqueRects.size()));
            return;
        }
    }

    // The overlay program and its uniforms are set up only here: switching to a program a
    // software OpenGL does not draw with still costs it.
    for (const auto& r : overlayOpaqueRects)
        overlayQuads.add (r);
    if (overlayQuads.isEmpty() || ! shaders.use (LoudnessShaderLibrary::OVERLAY))
        return;
    setCommonUniforms (*shaders.get (LoudnessShaderLibrary::OVERLAY).uniforms, width, height, false, 0.0f, 0.0f, 1.0f);
    int64_t pixels = 0;
    for (const auto& quad : overlayQuads)
        pixels += (int64_t) quad.getWidth() * quad.getHeight();
    lastOverlayPixels.store (pixels);
    lastOverlayQuads.store (overlayQuads.getNumRectangles());

    batch.setSize (width, height);
    batch.reset (false);
    for (const auto& quad : overlayQuads)
        batch.addQuad (quad.toFloat(), juce::Colours::white, 0, 0.0f, 0.0f);
    batch.draw (vertexBuffer, indexBuffer, vertexBufferBytes, indexBufferBytes, shaders.get (LoudnessShaderLibrary::OVERLAY).attributes.get());
    batch.setSize (bufferWidth.load(), bufferHeight.load());
}

//==============================================================================
void LoudnessOpenGLFrame::addQuad (juce::Rectangle<float> rect, juce::Colour colour, int textureRow, float bucketCount, float bucketOffset)
{
    if (pass.inThresholdPass)
        batch.addQuad (rect, colour, textureRow, bucketCount, bucketOffset);
}

void LoudnessOpenGLFrame::drawOverlayQuad (juce::Colour colour)
{
    if (! contextAlive.load() || vertexArray == 0)
        return;
    const auto w = bufferWidth.load(), h = bufferHeight.load();
    glViewport (0, 0, w, h);
    if (! shaders.use (LoudnessShaderLibrary::OVERLAY))
        return;
    const auto& program = shaders.get (LoudnessShaderLibrary::OVERLAY);
    setCommonUniforms (*program.uniforms, w, h, false, 0.0f, 0.0f, 1.0f);
    glBindVertexArray (vertexArray);
    batch.setSize (w, h);
    batch.reset (false);
    batch.addQuad ({ 0.0f, 0.0f, (float) w, (float) h }, colour, 0, 0.0f, 0.0f);
    batch.draw (vertexBuffer, indexBuffer, vertexBufferBytes, indexBufferBytes, program.attributes.get());
}

void LoudnessOpenGLFrame::drawRasterPanel (const LoudnessRasterPanelRecord& panel)
{
    if (! pass.inRasterPass || (panel.upload && panel.texels == nullptr))
        return;

    const auto row = rasterRowsUsed++;
    if (row >= RASTER_ROW_CAPACITY)
    {
        ++pass.panelsSkipped;
        return;
    }

    const auto w = bufferWidth.load();
    // A row holds one framebuffer width of texels: never upload more.
    const auto count = juce::jlimit (0, w, std::isfinite (panel.bucketCount) ? (int) panel.bucketCount : 0);

    if (panel.upload && count > 0)
    {
        // No draw still pending reads this row (each panel of a frame has its own, and the
        // previous frame's were waited for), so the write need not wait for the panels drawn
        // before it, as a plain update of a buffer in use does.
        glBindBuffer (GL_TEXTURE_BUFFER, rasterBuffer);
        if (auto* target = glMapBufferRange (GL_TEXTURE_BUFFER, (GLintptr) w * row * 16, (GLsizeiptr) count * 16,
                                             GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT))
        {
            std::memcpy (target, panel.texels, (size_t) count * 16);
            glUnmapBuffer (GL_TEXTURE_BUFFER);
        }
        else
        {
            glBufferSubData (GL_TEXTURE_BUFFER, (GLintptr) w * row * 16, (GLsizeiptr) count * 16, panel.texels);
        }
        glBindBuffer (GL_TEXTURE_BUFFER, 0);
    }

    const auto variant = 2 * (panel.flip ? 0 : 1) + (panel.rotate ? 1 : 0);
    const auto program = LoudnessShaderLibrary::RASTER_FIRST + variant;
    if (shaders.get (program).program == nullptr)
        return;

    // Drawn when the renderers are done, in their order: the fill's reach of every panel is
    // written first, all into the column target, so that the panels' spans are then drawn together.
    if (pendingPanels.size() <= pendingPanelCount)
        pendingPanels.emplace_back();
    auto& pending = pendingPanels[pendingPanelCount++];
    pending.record = panel;
    pending.record.texels = nullptr;
    pending.row = row;
    pending.count = count;
    pending.variant = variant;
    pending.rectangular = inputs->params->getBool (PLUGIN_PARAM_BOOL_BAR_MODE) ? 1.0f : 0.0f;
    pending.split = false;
    pending.columnsDue = false;
    // The common uniforms' values as the panel's programs get them, taken once: its key and every
    // drawing of it (split, column rows, spans) use these same values.
    pending.values = commonUniformValues (bufferWidth.load(), bufferHeight.load(), panel.outlineOnly, pending.rectangular,
                                          panel.dotted ? 1.0f : 0.0f, panel.edgeScale);

    // The texels are kept with the panel, both for its split when the panels are drawn and for
    // the key of the picture they make. A row not uploaded holds what an earlier frame put
    // there, which no key tells.
    pending.texelOffset = rasterTexels.size();
    if (panel.upload)
        rasterTexels.insert (rasterTexels.end(), panel.texels, panel.texels + (size_t) count * 4);
    else
        rasterKeyable = false;
    addRasterPanelKey (pending);
    ++pass.panelsDrawn;

    // The programs draw within the quad, and along the main axis within the inner rectangle.
    const auto& quad = panel.overscanRect;
    const auto drawn = quad.getIntersection (panel.rotate ? juce::Rectangle<float> (quad.getX(), panel.innerRect.getY(), quad.getWidth(), panel.innerRect.getHeight())
                                                          : juce::Rectangle<float> (panel.innerRect.getX(), quad.getY(), panel.innerRect.getWidth(), quad.getHeight()));
    pass.rasterBounds = pass.rasterBounds.isEmpty() ? drawn : pass.rasterBounds.getUnion (drawn);
}

void LoudnessOpenGLFrame::addRasterPanelKey (const PendingRasterPanel& pending)
{
    // Everything the raster programs read of a panel but its texels: the record, its row and the
    // common uniforms it is drawn with. The pointer (mousePos) reaches them only in a branch kept
    // for the uniforms' sake that never runs; the delta field's uniforms are not theirs.
    auto& key = rasterKey;
    const auto& panel = pending.record;
    for (const auto& r : { panel.overscanRect, panel.innerRect, panel.outerRect })
        addKey (key, r);
    addKey (key, panel.colour);
    addKey (key, panel.bandColour);
    for (const auto v : { panel.bucketCount, panel.bucketOffset, panel.edgeScale, panel.bandLow, panel.bandHigh, pending.rectangular })
        addKey (key, v);
    for (const auto flag : { panel.rotate, panel.flip, panel.outlineOnly, panel.upload, panel.dotted, panel.newestDot, panel.bandEnabled })
        addKey (key, flag ? 1 : 0);
    for (const auto v : { pending.row, pending.count, pending.variant })
        addKey (key, v);

    const auto& values = pending.values;
    for (const auto* part : { &values.resolution, &values.hud, &values.themeParam, &values.background, &values.foreground, &values.shaderParam })
        for (const auto v : *part)
            addKey (key, v);
    for (const auto v : values.center)
        addKey (key, v);
}

void LoudnessOpenGLFrame::splitRasterPanel (PendingRasterPanel& pending)
{
    // Most of a panel lies beyond every trace, and much of it outside the fill too: the program
    // runs only where it can draw, the search for traces only within their reach. A band, the
    // newest sample's dot and faded split edges draw beyond both: such panels keep the whole quad.
    // The fill part and the upper trace part read the fill's reach and the bucket tops around each
    // main position from the panel's rows of the column target, written by the columns program
    // (the parts of a library that do not read them work them out themselves).
    const auto& panel = pending.record;
    const auto count = pending.count, variant = pending.variant;
    const auto program = LoudnessShaderLibrary::RASTER_FIRST + variant;
    const auto fillProgram = rasterPartProgram (pending, LoudnessShaderLibrary::RASTER_FILL_FIRST);
    const auto outer = panel.outerRect.getWidth() > 0.0f && panel.outerRect.getHeight() > 0.0f ? panel.outerRect : panel.innerRect;
    const auto traceProgram = rasterPartProgram (pending, LoudnessShaderLibrary::RASTER_TRACE_FIRST);
    const auto columnsProgram = rasterPartProgram (pending, LoudnessShaderLibrary::RASTER_COLUMNS_FIRST);
    const auto readsColumns = [this] (int index)
    {
        return shaders.get (index).program != nullptr && shaders.get (index).uniforms->columnTexture != nullptr;
    };
    const auto splittable = rasterCoverageEnabled.load() && panel.upload && ! panel.bandEnabled && ! panel.newestDot
                            && outer == panel.innerRect && shaders.get (fillProgram).program != nullptr
                            && shaders.get (traceProgram).program != nullptr
                            && ((! readsColumns (fillProgram) && ! readsColumns (traceProgram))
                                || (shaders.get (columnsProgram).program != nullptr && columnTargetHolds (pending.row)));
    if (! splittable)
        return;

    shaders.use (program);
    if (! coverage.compute (rasterCoverageFor (panel, rasterTexels.data() + pending.texelOffset, count, useRasterProgram (pending, program))))
        return;

    pending.split = true;
    pending.traceSpans.assign (coverage.getTraceSpans().begin(), coverage.getTraceSpans().end());
    pending.bothTraceSpans.assign (coverage.getBothTraceSpans().begin(), coverage.getBothTraceSpans().end());
    pending.fillSpans.assign (coverage.getFillSpans().begin(), coverage.getFillSpans().end());

    // The columns the spans that read them cover, in whole pixels.
    auto low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
    const auto include = [&] (const std::vector<LoudnessRasterCoverage::Span>& spans)
    {
        for (const auto& span : spans)
        {
            low = std::min (low, panel.rotate ? span.y0 : span.x0);
            high = std::max (high, panel.rotate ? span.y1 : span.x1);
        }
    };
    if (readsColumns (fillProgram))
        include (pending.fillSpans);
    if (readsColumns (traceProgram))
        include (pending.traceSpans);
    if (! (low < high))
        return;
    pending.columnsDue = true;
    pending.columnLow = std::floor (low);
    pending.columnHigh = std::ceil (high);
}

bool LoudnessOpenGLFrame::sameRasterUniforms (const PendingRasterPanel& a, const PendingRasterPanel& b)
{
    // Everything useRasterProgram sets from a panel; the frame's common inputs are the same for all.
    const auto& p = a.record;
    const auto& q = b.record;
    return a.variant == b.variant && a.rectangular == b.rectangular && p.overscanRect == q.overscanRect && p.innerRect == q.innerRect
           && p.outerRect == q.outerRect && p.outlineOnly == q.outlineOnly && p.dotted == q.dotted && p.edgeScale == q.edgeScale
           && p.bandEnabled == q.bandEnabled && p.bandLow == q.bandLow && p.bandHigh == q.bandHigh && p.bandColour == q.bandColour
           && p.newestDot == q.newestDot;
}

void LoudnessOpenGLFrame::drawColumnRows()
{
    // The column rows of panels whose programs read the same uniforms (the rows over one
    // rectangle, say) are written in one draw: their quads differ in their vertices alone (row,
    // bucket count and offset), each writes rows of its own, and none blends. A software OpenGL
    // pays for every draw and every switch of program and uniforms.
    for (size_t k = 0; k < pendingPanelCount; ++k)
    {
        const auto& first = pendingPanels[k];
        if (! first.columnsDue)
            continue;
        if (! pass.columnTargetBound)
        {
            glBindFramebuffer (GL_FRAMEBUFFER, columnFramebuffer);
            glViewport (0, 0, columnWidth, columnRows);
            glDisable (GL_BLEND);
            pass.columnTargetBound = true;
        }
        const auto columnsProgram = rasterPartProgram (first, LoudnessShaderLibrary::RASTER_COLUMNS_FIRST);
        shaders.use (columnsProgram);
        useRasterProgram (first, columnsProgram);
        batch.setSize (columnWidth, columnRows);
        batch.reset (false);
        for (size_t j = k; j < pendingPanelCount; ++j)
        {
            auto& pending = pendingPanels[j];
            if (! pending.columnsDue || ! (j == k || sameRasterUniforms (first, pending)))
                continue;
            const auto& panel = pending.record;
            // The texels that hold the main positions, and a few either side that the program
            // works out alike or discards.
            const auto fold = (float) COLUMN_FOLD;
            batch.addQuadPart (std::floor (pending.columnLow / fold), (float) (COLUMN_FOLD * pending.row), std::ceil (pending.columnHigh / fold),
                               (float) (COLUMN_FOLD * pending.row + COLUMN_FOLD), panel.overscanRect, panel.colour, pending.row,
                               (float) pending.count, panel.bucketOffset);
            pending.columnsDue = false;
        }
        batch.draw (vertexBuffer, indexBuffer, vertexBufferBytes, indexBufferBytes, shaders.get (columnsProgram).attributes.get());
        lastRasterDraws.fetch_add (1);
        batch.setSize (bufferWidth.load(), bufferHeight.load());
    }
}

int LoudnessOpenGLFrame::rasterPartProgram (const PendingRasterPanel& pending, int first, bool levelsKept)
{
    // The build with the theme's switches fixed as the panel's uniforms give them (themeParam.z
    // and .w), made when a panel first needs it.
    return shaders.switchedRasterProgram (first + pending.variant, pending.rectangular >= 0.5f, pending.record.dotted, levelsKept);
}

bool LoudnessOpenGLFrame::keepMeterLevels (int width, int height)
{
    // The key: the target's size, the meter texture, and per split panel its variant and quad. The
    // level a pixel reads depends on nothing else, but one pixel holds one level: quads that
    // differ may not share a pixel they draw (those over one rectangle, the usual case, may).
    auto& key = levelKeyNow;
    key.clear();
    levelQuadPanels.clear();
    key.insert (key.end(), { (double) width, (double) height, (double) rasterMeterTexture, (double) rasterMeterVersion });
    constexpr size_t FIRST_QUAD = 4, QUAD_VALUES = 5;
    for (size_t k = 0; k < pendingPanelCount; ++k)
    {
        const auto& pending = pendingPanels[k];
        if (! pending.split)
            continue;
        // The builds that read the levels, where they could be built (from a library whose source
        // has them).
        const auto readsLevels = [&] (int first)
        {
            const auto index = rasterPartProgram (pending, first, true);
            return index >= LoudnessShaderLibrary::SWITCHED_FIRST && shaders.get (index).uniforms->levelTexture != nullptr;
        };
        if (shaders.meterLevelsProgram (pending.variant) < 0 || ! readsLevels (LoudnessShaderLibrary::RASTER_FILL_FIRST)
            || ! (pending.traceSpans.empty() || readsLevels (LoudnessShaderLibrary::RASTER_TRACE_FIRST)))
            return false;

        const auto& quad = pending.record.overscanRect;
        const std::array<double, QUAD_VALUES> values { (double) pending.variant, quad.getX(), quad.getY(), quad.getWidth(), quad.getHeight() };
        // The pixels drawn: the quad's within the inner rectangle along the main axis.
        const auto drawnOf = [] (const LoudnessRasterPanelRecord& record)
        {
            const auto& inner = record.innerRect;
            return record.rotate ? record.overscanRect.getIntersection (record.overscanRect.withY (inner.getY()).withHeight (inner.getHeight()))
                                 : record.overscanRect.getIntersection (record.overscanRect.withX (inner.getX()).withWidth (inner.getWidth()));
        };
        // The pixels whose centres a drawn area may cover (those within a rasteriser's sub-pixel
        // step of its edges included): quads side by side, whose edges meet at a fraction of a
        // pixel or overlap by a rounding, share none.
        const auto pixelsOf = [] (juce::Rectangle<float> r)
        {
            constexpr float slack = 1.0f / 64.0f;
            const auto first = [] (float v) { return (int) std::ceil (v - 0.5f - slack); };
            const auto end = [] (float v) { return (int) std::ceil (v - 0.5f + slack); };
            return juce::Rectangle<int>::leftTopRightBottom (first (r.getX()), first (r.getY()), end (r.getRight()), end (r.getBottom()));
        };
        bool known = false;
        for (size_t j = 0; j < k; ++j)
        {
            const auto& other = pendingPanels[j];
            if (! other.split)
                continue;
            if (other.variant == pending.variant && other.record.overscanRect == quad)
                known = true;
            else if (pixelsOf (drawnOf (other.record)).intersects (pixelsOf (drawnOf (pending.record))))
                return false;
        }
        if (! known)
        {
            key.insert (key.end(), values.begin(), values.end());
            levelQuadPanels.push_back (k);
        }
    }
    if (key.size() == FIRST_QUAD)
        return false;

    if (levelsWritten && key == levelKey)
        return true;
    if (key != levelKeyDue)
    {
        // Written only once the same quads come again.
        levelKeyDue = key;
        return false;
    }

    // Made at the framebuffers' size: whatever changes that size releases it.
    if (levelTexture == 0 && ! makeStillTarget ({ GL_R32F, GL_FLOAT, 32, GL_RED }, width, height, levelTexture, levelFramebuffer))
    {
        releaseStillTarget (levelTexture, levelFramebuffer);
        return false;
    }
    glBindFramebuffer (GL_FRAMEBUFFER, levelFramebuffer);
    glViewport (0, 0, width, height);
    glDisable (GL_BLEND);
    pass.levelTargetBound = true;
    for (const auto k : levelQuadPanels)
    {
        const auto& pending = pendingPanels[k];
        const auto program = shaders.meterLevelsProgram (pending.variant);
        const auto& panel = pending.record;
        shaders.use (program);
        useRasterProgram (pending, program);
        batch.reset (false);
        batch.addQuad (panel.overscanRect, panel.colour, pending.row, (float) pending.count, panel.bucketOffset);
        batch.draw (vertexBuffer, indexBuffer, vertexBufferBytes, indexBufferBytes, shaders.get (program).attributes.get());
        lastRasterDraws.fetch_add (1);
    }
    levelKey = key;
    levelsWritten = true;
    levelWriteCount.fetch_add (1);
    return true;
}

void LoudnessOpenGLFrame::releaseLevelTarget()
{
    releaseStillTarget (levelTexture, levelFramebuffer);
    levelsWritten = false;
    levelKey.clear();
    levelKeyDue.clear();
}

LoudnessCommonUniformValues LoudnessOpenGLFrame::useRasterProgram (const PendingRasterPanel& pending, int index)
{
    const auto& panel = pending.record;
    const auto& uniforms = *shaders.get (index).uniforms;
    uniforms.setCommon (pending.values);

    const auto setRect = [] (const std::unique_ptr<juce::OpenGLShaderProgram::Uniform>& uniform, juce::Rectangle<float> r)
    {
        if (uniform != nullptr)
            uniform->set (r.getX(), r.getY(), r.getWidth(), r.getHeight());
    };
    const auto outer = panel.outerRect.getWidth() > 0.0f && panel.outerRect.getHeight() > 0.0f ? panel.outerRect : panel.innerRect;
    setRect (uniforms.rectOverscan, panel.overscanRect);
    setRect (uniforms.rectInner, panel.innerRect);
    setRect (uniforms.rectOuter, outer);
    if (uniforms.bandBounds != nullptr)
        uniforms.bandBounds->set (panel.bandLow, panel.bandHigh, panel.bandEnabled ? 1.0f : 0.0f, 0.0f);
    if (uniforms.bandColor != nullptr)
    {
        const auto band = panel.bandEnabled ? panel.bandColour : juce::Colour (0x00000000);
        uniforms.bandColor->set (band.getFloatRed(), band.getFloatGreen(), band.getFloatBlue(), band.getFloatAlpha());
    }
    if (uniforms.traceParam != nullptr)
        uniforms.traceParam->set (panel.newestDot ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);
    return pending.values;
}

bool LoudnessOpenGLFrame::RasterPicture::shows (const std::vector<uint32_t>& otherKey, const std::vector<float>& otherTexels) const
{
    // Bit for bit: a NaN texel is the same as itself, and 0 and -0 are not taken for each other.
    return known && key == otherKey && texels.size() == otherTexels.size()
           && (texels.empty() || std::memcmp (texels.data(), otherTexels.data(), texels.size() * sizeof (float)) == 0);
}

void LoudnessOpenGLFrame::forgetRasterPictures()
{
    for (auto& picture : rasterPictures)
        picture.known = false;
}

void LoudnessOpenGLFrame::drawPendingRasterPanels()
{
    const auto target = pass.rasterFramebuffer;
    jassert (target == 0 || target == 1);
    auto& held = rasterPictures[(size_t) target];
    const auto& other = rasterPictures[(size_t) (1 - target)];

    // Where the still picture is due under the panels (the delta pass left its copy to this pass),
    // the framebuffer may show the same already, drawn two frames before, or the other one may,
    // drawn with the frame before: between new rows of the spectrum history most frames draw what
    // a frame before them drew.
    lastPanelsReadingLevels.store (0);
    const auto stillUnder = pass.stillPending && pass.stillFramebuffer == target;
    pass.stillPending = false;
    const auto keyed = stillUnder && rasterKeyable;
    const auto w = bufferWidth.load(), h = bufferHeight.load();
    const juce::Rectangle<int> whole (0, 0, w, h);
    // Where the framebuffer shows the still picture already, it need not be copied again: only
    // where panels were drawn over it (or all of it, where that is not known).
    const auto heldStill = held.known && held.still == stillKey;
    const auto copyIn = [&] (GLuint source, juce::Rectangle<int> area)
    {
        lastRasterCopiedPixels.fetch_add ((int64_t) area.getWidth() * area.getHeight());
        blitArea (source, framebuffers[(size_t) target], area);
    };
    if (keyed)
    {
        for (const auto v : stillKey)
            addKey (rasterKey, v);
        if (held.shows (rasterKey, rasterTexels))
        {
            keptRasterCount.fetch_add (1);
            pendingPanelCount = 0;
            return;
        }
        if (other.shows (rasterKey, rasterTexels))
        {
            // Both show the same still picture beyond both pictures' panels.
            copyIn (framebuffers[(size_t) (1 - target)], heldStill ? held.drawn.getUnion (other.drawn) : whole);
            held = other;
            copiedRasterCount.fetch_add (1);
            pendingPanelCount = 0;
            return;
        }
    }

    for (size_t k = 0; k < pendingPanelCount; ++k)
        splitRasterPanel (pendingPanels[k]);
    drawColumnRows();
    const auto levelsKept = keepMeterLevels (w, h);

    if (stillUnder && pass.screenDirect && stillTexture != 0)
    {
        // The screen copy lays the still picture under the live rectangle and draws the panels
        // there itself: neither the copy into the framebuffer nor the copy of that onto the
        // screen pixel by pixel is needed. The framebuffer is left as it was.
        pass.rasterDeferred = true;
        pass.rasterLevelsKept = levelsKept;
        return;
    }

    if (stillUnder)
        copyIn (stillFramebuffer, heldStill ? held.drawn : whole);
    drawRasterPanels (framebuffers[(size_t) target], levelsKept);

    // Assigned into the vectors' room, so that a steady frame does not allocate.
    held.known = keyed;
    if (keyed)
    {
        held.key = rasterKey;
        held.texels = rasterTexels;
        held.still.assign (stillKey.begin(), stillKey.end());
        held.drawn = pass.rasterBounds.getSmallestIntegerContainer().getIntersection (whole);
    }
}

void LoudnessOpenGLFrame::drawRasterPanels (GLuint drawTarget, bool levelsKept)
{
    const auto w = bufferWidth.load(), h = bufferHeight.load();
    glBindFramebuffer (GL_FRAMEBUFFER, drawTarget);
    if (pass.columnTargetBound || pass.levelTargetBound)
    {
        glViewport (0, 0, w, h);
        glEnable (GL_BLEND);
        pass.levelTargetBound = false;
    }
    if (pass.columnTargetBound)
    {
        glActiveTexture (GL_TEXTURE3);
        glBindTexture (GL_TEXTURE_2D_ARRAY, columnTexture);
        glActiveTexture (GL_TEXTURE0);
        pass.columnTargetBound = false;
    }
    if (levelsKept)
    {
        glActiveTexture (GL_TEXTURE4);
        glBindTexture (GL_TEXTURE_2D, levelTexture);
        glActiveTexture (GL_TEXTURE0);
    }
    int panelsReadingLevels = 0;

    for (size_t k = 0; k < pendingPanelCount; ++k)
    {
        const auto& pending = pendingPanels[k];
        const auto& panel = pending.record;
        const auto program = LoudnessShaderLibrary::RASTER_FIRST + pending.variant;

        const auto drawSpans = [&] (int index, const std::vector<LoudnessRasterCoverage::Span>& spans, std::atomic<int64_t>& shaded)
        {
            if (spans.empty())
                return;
            shaders.use (index);
            useRasterProgram (pending, index);
            batch.reset (false);
            double pixels = 0.0;
            for (const auto& span : spans)
            {
                batch.addQuadPart (span.x0, span.y0, span.x1, span.y1, panel.overscanRect, panel.colour, pending.row, (float) pending.count,
                                   panel.bucketOffset);
                pixels += ((double) span.x1 - span.x0) * ((double) span.y1 - span.y0);
            }
            batch.draw (vertexBuffer, indexBuffer, vertexBufferBytes, indexBufferBytes, shaders.get (index).attributes.get());
            shaded.fetch_add ((int64_t) std::llround (pixels));
            lastRasterDraws.fetch_add (1);
        };

        if (pending.split)
        {
            drawSpans (rasterPartProgram (pending, LoudnessShaderLibrary::RASTER_TRACE_FIRST, levelsKept), pending.traceSpans,
                       lastRasterTracePixels);
            drawSpans (program, pending.bothTraceSpans, lastRasterTracePixels);
            drawSpans (rasterPartProgram (pending, LoudnessShaderLibrary::RASTER_FILL_FIRST, levelsKept), pending.fillSpans,
                       lastRasterFillPixels);
            panelsReadingLevels += levelsKept ? 1 : 0;
        }
        else
        {
            shaders.use (program);
            useRasterProgram (pending, program);
            batch.reset (false);
            batch.addQuad (panel.overscanRect, panel.colour, pending.row, (float) pending.count, panel.bucketOffset);
            batch.draw (vertexBuffer, indexBuffer, vertexBufferBytes, indexBufferBytes, shaders.get (program).attributes.get());
            const auto quad = panel.overscanRect.getIntersection ({ 0.0f, 0.0f, (float) w, (float) h });
            lastRasterTracePixels.fetch_add ((int64_t) std::llround ((double) quad.getWidth() * quad.getHeight()));
            lastRasterDraws.fetch_add (1);
        }
    }
    pendingPanelCount = 0;
    lastPanelsReadingLevels.store (panelsReadingLevels);
}

LoudnessRasterCoverage::Panel LoudnessOpenGLFrame::rasterCoverageFor (const LoudnessRasterPanelRecord& panel, const float* texels,
                                                                       int count, const LoudnessCommonUniformValues& values)
{
    // The reach of the program's lines and fill, from the same uniforms it computes them from.
    const auto scalerX = values.resolution[0] / juce::jmax (values.themeParam[0], 1.0f);
    const auto scalerY = values.resolution[1] / juce::jmax (values.themeParam[1], 1.0f);
    const auto minScaler = juce::jmin (scalerX, scalerY);
    const auto scale = juce::jmax (1.0f, minScaler);
    const auto border = values.shaderParam[2] * 15.0f * minScaler;

    LoudnessRasterCoverage::Panel p;
    p.overscan = panel.overscanRect;
    p.inner = panel.innerRect;
    p.rotate = panel.rotate;
    p.bucketCount = count;
    p.bucketOffset = panel.bucketOffset;
    p.texels = texels;
    p.traceReach = juce::jmax (2.0f * scale, 1.25f * border) + 0.70f * scale;
    p.fillFeather = 0.65f * scale;
    p.fillShown = values.shaderParam[1] > 0.0f;
    p.rectangular = values.themeParam[2] >= 0.5f;
    return p;
}

//==============================================================================
void LoudnessOpenGLFrame::captureFrameAndWait()
{
    if (! attached.load() || ! contextAlive.load())
        return;

    const std::lock_guard<std::mutex> oneAtATime (captureCallerLock);
    auto deadline = nowMs() + CAPTURE_TIMEOUT_MS;
    const auto waiting = [this, &deadline] { return attached.load() && contextAlive.load() && nowMs() < deadline; };

    // The capture shows the widgets as they are when it is asked for: on the message thread they
    // are painted now (no handler runs meanwhile), from another thread the message thread
    // paints what was invalidated before the capture is asked for. The frame then has the whole
    // time-out of its own.
    const auto onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    if (onMessageThread)
        componentLayer.paintInvalidatedNow();
    else
        componentLayer.waitUntilPainted (waiting);
    deadline = nowMs() + CAPTURE_TIMEOUT_MS;

    // A repaint, from any thread: JUCE's own frame renders the capture and this wait ends once
    // the frame is read back; the rest of that frame and its buffer swap then run while the
    // caller composes the frame. (A work item would also be followed by a repaint of its own: a
    // second frame and swap for every capture, which the next capture waited behind.) With
    // component painting off, the frame never asks for the message thread's lock that this
    // thread holds while it waits.
    auto framesLeaving = captureLeftCount.load();
    const auto ticket = captureRequested.fetch_add (1) + 1;
    triggerRepaint();

    // Woken by the frame that completes it; the short wait only notices a context that went away,
    // or a frame that left the capture to a later one (the message thread was painting while it
    // held a hand-over no frame had taken). That later frame is asked for here, once the paint is
    // done, rather than by the OpenGL thread, whose frames would follow one another at once
    // until then. The waiters' lock is let go meanwhile: a frame that completes captures takes it.
    // (On the message thread no paint is under way.)
    std::unique_lock<std::mutex> lock (captureWaitLock);
    while (captureCompleted.load() < ticket && waiting())
    {
        captureDone.wait_for (lock, std::chrono::milliseconds (5));
        if (const auto left = captureLeftCount.load(); left != framesLeaving && captureCompleted.load() < ticket)
        {
            framesLeaving = left;
            lock.unlock();
            if (! onMessageThread)
                componentLayer.waitWhileHandingOver (waiting);
            triggerRepaint();
            lock.lock();
        }
    }
}

void LoudnessOpenGLFrame::completeCaptures (uint64_t ticket)
{
    auto done = captureCompleted.load();
    if (done >= ticket)
        return;
    while (done < ticket && ! captureCompleted.compare_exchange_weak (done, ticket)) {}
    {
        // Taken only so that a caller between its check and its wait cannot miss the wake-up.
        const std::lock_guard<std::mutex> lock (captureWaitLock);
    }
    captureDone.notify_all();
}

void LoudnessOpenGLFrame::drawComponentLayer (int width, int height)
{
    beginPass();
    glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
    if (! pass.widgetsAround.isEmpty())
    {
        // The screen copy brought the rest along, as uploaded at its time, but for the parts that
        // keep changing.
        widgetLayerParts.assign (1, pass.widgetsAround);
        for (const auto& area : widgetsOnScreen)
            widgetLayerParts.push_back (flipRows (area.area, height));
        lastWidgetAreasOnScreen.store ((int) widgetsOnScreen.size());
        componentLayer.drawWithin (context, width, height, widgetLayerParts);
        bakedWidgetFrameCount.fetch_add (1);
    }
    else
    {
        componentLayer.upload (width, height);
        componentLayer.draw (context, width, height, ! passReuseEnabled.load());
        lastWidgetAreasOnScreen.store (0);
    }
    pass.widgetsAround = {};
    glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
    endPass (PASS_WIDGETS);
}

bool LoudnessOpenGLFrame::composeCapture()
{
    const auto w = bufferWidth.load(), h = bufferHeight.load();

    // The widgets' layer over framebuffer 2, which the screen may take whole. A layer that lacks
    // a change handed over before the capture was asked for (the message thread, painting again,
    // still holds it) is not waited for: the capture is left to a later frame, which the caller
    // asks for.
    const auto layerCurrent = componentLayer.upload (w, h);
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffers[2]);
    componentLayer.draw (context, w, h, false);
    if (! layerCurrent)
    {
        glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);
        return false;
    }

    capturePixels.resize ((size_t) w * (size_t) h * 4);
    glBindFramebuffer (GL_READ_FRAMEBUFFER, framebuffers[2]);
    glPixelStorei (GL_PACK_ALIGNMENT, 4);
    glReadPixels (0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, capturePixels.data());
    glBindFramebuffer (GL_FRAMEBUFFER, screenFramebuffer);

    // Handed over as read: the rows are turned once, by whoever takes the frame.
    const std::lock_guard<std::mutex> lock (captureImageLock);
    std::swap (capturePixels, capturedPixels);
    capturedWidth = w;
    capturedHeight = h;
    captureCount.fetch_add (1);
    return true;
}

juce::Image LoudnessOpenGLFrame::getCaptureImage (int captureType) const
{
    if (captureType != 0)
        return {};
    const std::lock_guard<std::mutex> lock (captureImageLock);
    if (capturedPixels.empty())
        return {};
    juce::Image image (juce::Image::ARGB, capturedWidth, capturedHeight, false, juce::SoftwareImageType());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    copyReadBackRows (capturedPixels, capturedWidth, capturedHeight, image.getBounds(), data);
    return image;
}

juce::Rectangle<int> LoudnessOpenGLFrame::getCaptureImageBounds() const
{
    const std::lock_guard<std::mutex> lock (captureImageLock);
    return capturedPixels.empty() ? juce::Rectangle<int>() : juce::Rectangle<int> (capturedWidth, capturedHeight);
}

bool LoudnessOpenGLFrame::copyCaptureImageInto (juce::Image& target, int x, int y) const
{
    if (! target.isValid())
        return false;

    std::unique_lock<std::mutex> lock (captureImageLock);
    if (capturedPixels.empty())
        return false;

    // The read-back frame may be larger than the space left for it (a window frame wider than
    // the editor is rare, a rounding of the scale is not): copy what fits.
    const auto frameBounds = juce::Rectangle<int> (capturedWidth, capturedHeight);
    const auto area = target.getBounds().getIntersection (frameBounds.translated (x, y));
    if (area.isEmpty())
        return true;

    if (target.getFormat() == juce::Image::ARGB)
    {
        const juce::Image::BitmapData destination (target, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                                   juce::Image::BitmapData::writeOnly);
        if (destination.pixelFormat == juce::Image::ARGB && destination.pixelStride == 4)
        {
            copyReadBackRows (capturedPixels, capturedWidth, capturedHeight, area.translated (-x, -y), destination);
            return true;
        }
    }

    // Another pixel format: drawn as an image, which converts each pixel.
    lock.unlock();
    const auto frame = getCaptureImage (0);
    juce::Graphics g (target);
    g.drawImageAt (frame, x, y);
    return true;
}

//==============================================================================
LoudnessOpenGLFrame::Statistics LoudnessOpenGLFrame::getStatistics() const
{
    Statistics statistics;
    statistics.frames = frameCount.load();
    statistics.composedFrames = composedCount.load();
    statistics.clearedFrames = clearedCount.load();
    statistics.captures = captureCount.load();
    statistics.capturesLeft = captureLeftCount.load();
    statistics.lastPanelsDrawn = lastPanelsDrawn.load();
    statistics.lastPanelsSkipped = lastPanelsSkipped.load();
    statistics.keptRasterPictures = keptRasterCount.load();
    statistics.copiedRasterPictures = copiedRasterCount.load();
    statistics.rasterPicturesOnScreen = screenRasterCount.load();
    statistics.lastRasterCopiedPixels = lastRasterCopiedPixels.load();
    statistics.lastRasterTracePixels = lastRasterTracePixels.load();
    statistics.lastRasterFillPixels = lastRasterFillPixels.load();
    statistics.lastRasterDraws = lastRasterDraws.load();
    statistics.meterLevelWrites = levelWriteCount.load();
    statistics.lastPanelsReadingLevels = lastPanelsReadingLevels.load();
    statistics.stillCopies = stillCopyCount.load();
    statistics.keptLayers = keptLayerCount.load();
    statistics.partialLayers = partialLayerCount.load();
    statistics.stillPanelCopies = stillPanelCount.load();
    statistics.screenCopies = screenCopyCount.load();
    statistics.bakedWidgetFrames = bakedWidgetFrameCount.load();
    statistics.lastWidgetAreasOnScreen = lastWidgetAreasOnScreen.load();
    statistics.lastOverlayPixels = lastOverlayPixels.load();
    statistics.lastOverlayQuads = lastOverlayQuads.load();
    statistics.lastOverlayCopiedPixels = lastOverlayCopiedPixels.load();
    return statistics;
}

std::array<double, LoudnessOpenGLFrame::PASS_COUNT> LoudnessOpenGLFrame::getPassTimes() const
{
    const std::lock_guard<std::mutex> lock (passTimesLock);
    return passTimes;
}

std::array<double, LoudnessOpenGLFrame::PASS_COUNT> LoudnessOpenGLFrame::getPassCpuTimes() const
{
    const std::lock_guard<std::mutex> lock (passTimesLock);
    return passCpuTimes;
}

void LoudnessOpenGLFrame::beginPass() noexcept
{
    if (! profiling.load())
        return;
    glFinish();
    passStart = nowMs();
    passCpuStart = processCpuMs();
}

void LoudnessOpenGLFrame::endPass (Pass which) noexcept
{
    if (! profiling.load())
        return;
    glFinish();
    frameTimes[(size_t) which] += nowMs() - passStart;
    frameCpuTimes[(size_t) which] += processCpuMs() - passCpuStart;
}
