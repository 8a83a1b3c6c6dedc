/*
 * Checks the shader library against a live OpenGL context: every factory program builds with an
 * empty log and exposes the expected active uniforms, a broken source leaves its slot empty with a
 * log, loading stops while the wanted flag is false, programs built on first use draw exactly what
 * eager builds draw, and switched raster and meter-level builds are cached once each. ProgramBench
 * owns a window, a loaded library and an offscreen float target with a grey panel texture and a
 * red-ramp source texture. Its draw binds those textures, uses a program, sets the common
 * uniforms, covers the target and reads every pixel back. grainAt, vignetteAt, panelColour and
 * mixValues redo the shaders' arithmetic in double precision, so pixels can be compared with small
 * tolerances. Each GL test skips when no display can be prepared.
 */
#include "render/LoudnessShaderLibrary.h"
#include "render/LoudnessVertexBatch.h"

#include "KorvoTestGL.h"
#include "KorvoTestHome.h"
#include "PluginTestDisplay.h"
#include "engine/Loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

using namespace juce::gl;

namespace
{
// Parses the engine library's shaders text as JSON and returns its "shaders" member; a
// KorvoTestHome stays alive while the engine is built and its text is read.
juce::var factoryShaders()
{
    KorvoTestHome home;
    Loudness engine;
    return juce::JSON::parse (engine.library.shadersText)["shaders"];
}

// Must run on the GL thread with the program's context current, which is why callers wrap it in
// gl.run; a set is returned so that order and repeats do not matter when it is compared.
std::set<std::string> activeUniforms (GLuint program)
{
    GLint count = 0;
    glGetProgramiv (program, GL_ACTIVE_UNIFORMS, &count);
    std::set<std::string> names;
    for (GLint i = 0; i < count; ++i)
    {
        // Zeroed so the name is terminated even if nothing is written; names longer than 127
        // characters are cut to the buffer.
        GLchar name[128] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform (program, (GLuint) i, (GLsizei) sizeof (name), nullptr, &size, &type, name);
        names.insert (name);
    }
    return names;
}

/** Same as the shaders' grain: a fixed value per integer pixel. */
double grainAt (double x, double y)
{
    // Both coordinates are floored, so every point inside one integer pixel gets the same grain.
    const auto inner = std::fmod (std::floor (x) * 0.06711056 + std::floor (y) * 0.00583715, 1.0);
    const auto outer = 52.9829189 * inner;
    // Taking outer minus its floor keeps the result in [0, 1) even when fmod returns a negative
    // inner.
    return outer - std::floor (outer);
}

// Smoothstep on the squared distance from the centre of the unit square: 1 for d up to 0.12, and 1
// - k from d = 0.50. For example, the pixel (20, 20) of the bench lies at about (0.320, 0.427), so
// d is about 0.038 and the factor is 1; a corner has d = 0.5, which gives 0.92 for k = 0.08.
double vignetteAt (double u, double v, double k)
{
    const auto du = u - 0.5, dv = v - 0.5;
    const auto d = du * du + dv * dv;
    const auto t = juce::jlimit (0.0, 1.0, (d - 0.12) / (0.50 - 0.12));
    return 1.0 - k * t * t * (3.0 - 2.0 * t);
}

/** A target of 64 x 48 RGBA32F texels, a panel texture of one grey and a source texture whose
    red channel rises across the width, and a program drawn over the whole target. */
struct ProgramBench
{
    // The target, the source texture, the batch and every uniform helper below share these
    // dimensions.
    static constexpr int width = 64;
    static constexpr int height = 48;
    // Uploaded as the 8-bit value lround(0.6 x 255) = 153; panelColour rounds the same way, so the
    // reference uses 153/255, which equals 0.6.
    static constexpr float panelGrey = 0.6f;

    // Every GL call in the bench goes through gl.run, which runs the lambda on the window's GL
    // thread.
    KorvoTestGLWindow gl;
    LoudnessShaderLibrary shaders;
    // The count that load returns for the eager build.
    int built = 0;
    // These stay 0 until the constructor creates them; the destructor deletes each of them.
    GLuint framebuffer = 0, target = 0, panel = 0, source = 0, vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
    int vertexBytes = 0, indexBytes = 0;
    LoudnessVertexBatch batch;

    // The library JSON is parsed before gl.run and copied into the lambda; the GL objects are
    // created only inside the lambda.
    ProgramBench()
    {
        const auto library = factoryShaders();
        gl.run ([this, library]
        {
            built = shaders.load (gl.context, 45.0f, library);
            // One vertex array and one vertex and index buffer pair, reused by every draw.
            glGenVertexArrays (1, &vertexArray);
            glBindVertexArray (vertexArray);
            glGenBuffers (1, &vertexBuffer);
            glGenBuffers (1, &indexBuffer);

            glGenTextures (1, &target);
            glBindTexture (GL_TEXTURE_2D, target);
            // A 32-bit float target, so the read-back keeps the precision the tight tolerances
            // below need.
            glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
            glGenFramebuffers (1, &framebuffer);
            glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
            glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
            // The framebuffer is unbound again so it is only active inside draw.
            glBindFramebuffer (GL_FRAMEBUFFER, 0);

            const uint8_t grey = (uint8_t) std::lround (panelGrey * 255.0f);
            // A 2 x 2 texture of one grey, so every sample returns the same colour, wherever it
            // falls and however it is filtered.
            const uint8_t panelPixels[] = { grey, grey, grey, 255, grey, grey, grey, 255, grey, grey, grey, 255, grey, grey, grey, 255 };
            glGenTextures (1, &panel);
            glBindTexture (GL_TEXTURE_2D, panel);
            glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, panelPixels);
            // The default minifying filter uses mipmaps, and without any a texture is incomplete
            // and samples black; setting GL_LINEAR makes this texture complete.
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);

            std::vector<float> sourcePixels ((size_t) width * height * 4);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    auto* p = sourcePixels.data() + ((size_t) y * width + (size_t) x) * 4;
                    // Red holds the x coordinate of the texel centre, so linear sampling at window
                    // x gives x / 64 clamped to [0.5/64, 63.5/64]; sourceRed in the delta test
                    // models exactly this. For example, x = 20.5 reads about 0.320.
                    p[0] = ((float) x + 0.5f) / (float) width;
                    p[1] = 0.25f;
                    p[2] = 0.75f;
                    p[3] = 1.0f;
                }
            glGenTextures (1, &source);
            glBindTexture (GL_TEXTURE_2D, source);
            glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, sourcePixels.data());
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            // Clamping makes shifted samples near an edge repeat the edge texel instead of
            // wrapping round to the opposite side.
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glBindTexture (GL_TEXTURE_2D, 0);
            batch.setSize (width, height);
        });
    }

    // Releases the programs and deletes every GL object on the GL thread while the window's
    // context still exists.
    ~ProgramBench()
    {
        gl.run ([this]
        {
            shaders.release();
            glDeleteFramebuffers (1, &framebuffer);
            for (auto* texture : { &target, &panel, &source })
                glDeleteTextures (1, texture);
            glDeleteBuffers (1, &vertexBuffer);
            glDeleteBuffers (1, &indexBuffer);
            glDeleteVertexArrays (1, &vertexArray);
        });
    }

    /** Draws the program over the whole target with the values and reads every pixel back. */
    std::vector<float> draw (int program, const LoudnessCommonUniformValues& values)
    {
        // Filled with -1 so a draw that never reaches glReadPixels, because use failed, can be
        // told apart from any real output.
        std::vector<float> pixels ((size_t) width * height * 4, -1.0f);
        gl.run ([&]
        {
            glBindVertexArray (vertexArray);
            glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
            glViewport (0, 0, width, height);
            // Blending is off, so each fragment's colour and alpha are stored as the shader writes
            // them.
            glDisable (GL_BLEND);
            glClearColor (0, 0, 0, 0);
            glClear (GL_COLOR_BUFFER_BIT);
            // The source texture goes to unit 0 and the panel texture to both units 1 and 2; unit
            // 0 is active again afterwards.
            glActiveTexture (GL_TEXTURE0);
            glBindTexture (GL_TEXTURE_2D, source);
            glActiveTexture (GL_TEXTURE1);
            glBindTexture (GL_TEXTURE_2D, panel);
            glActiveTexture (GL_TEXTURE2);
            glBindTexture (GL_TEXTURE_2D, panel);
            glActiveTexture (GL_TEXTURE0);
            // use returns false when the slot has no program; pixels then keep their -1 fill.
            if (! shaders.use (program))
                return;
            shaders.get (program).uniforms->setCommon (values);
            batch.reset (true);
            batch.draw (vertexBuffer, indexBuffer, vertexBytes, indexBytes, shaders.get (program).attributes.get());
            // glReadPixels returns rows from the bottom up, which is why at() takes y in window
            // coordinates.
            glReadPixels (0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
            glBindFramebuffer (GL_FRAMEBUFFER, 0);
        });
        return pixels;
    }

    /** Pixel (x, y) in window coordinates (y upward). */
    static const float* at (const std::vector<float>& pixels, int x, int y) { return pixels.data() + ((size_t) y * width + (size_t) x) * 4; }
};

/** Uniforms of a target of the bench's size with a display area inset by (left, top) and
    reference size equal to the target, so that edges are 2 pixels wide. */
LoudnessCommonUniformValues benchValues()
{
    LoudnessCommonUniformValues v;
    // The same target size is given as the resolution and, through themeParam, as the reference
    // size.
    v.resolution = { (float) ProgramBench::width, (float) ProgramBench::height, 0.0f, 0.0f };
    v.hud = { 8.0f, 6.0f, 40.0f, 30.0f };     // from the top: y runs 6..36, so window y 12..42
    v.center = { 28.0f, 27.0f };
    v.themeParam = { (float) ProgramBench::width, (float) ProgramBench::height, 0.0f, 0.0f };
    v.background = { 0.1f, 0.2f, 0.3f, 1.0f };
    v.foreground = { 0.9f, 0.7f, 0.5f, 1.0f };
    // The later tests edit hud, deltaFieldWeight, deltaFieldParam and shaderParam[0] on copies of
    // these values.
    v.deltaFieldWeight = 1.0f;
    v.deltaFieldParam = { 1.0f, 1.0f, 0.0f, 1.0f };
    v.shaderParam = { 0.3f, 0.75f, 0.2f, 0.0f };
    v.panelParam = { 0.8f, 0.6f, 0.0f, 0.0f };
    return v;
}

/** mix (background, foreground, brightness of the panel grey x weight), per channel. */
double panelColour (const LoudnessCommonUniformValues& v, int channel, double weight)
{
    // Worked for channel 0 at weight 1: grey is 153/255 = 0.6, brightness is 3 x 0.333 x 0.6 =
    // 0.5994, and the result is 0.1 + 0.8 x 0.5994, about 0.5795; at weight 0.5 it is about
    // 0.3398.
    const auto grey = std::lround (ProgramBench::panelGrey * 255.0f) / 255.0;
    const auto brightness = 3.0 * 0.333 * grey;
    return v.background[(size_t) channel] + (v.foreground[(size_t) channel] - v.background[(size_t) channel]) * brightness * weight;
}

// t = 0 gives a and t = 1 gives b; values of t between them interpolate linearly.
double mixValues (double a, double b, double t) { return a + (b - a) * t; }

// Display area of benchValues in window coordinates: x 8..48, y 12..42; inner (2 px edges): x 10..46, y 14..40.
bool insideInner (int x, int y) { return x + 0.5 >= 10 && x + 0.5 < 46 && y + 0.5 >= 14 && y + 0.5 < 40; }
} // namespace

// The uniform sets are compared whole, so a missing or an extra active uniform fails alike.
TEST (LoudnessShaderLibrary, EveryProgramBuildsWithAnEmptyLogAndExposesItsUniforms)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    const std::set<std::string> delta { "resolution", "center", "background", "foreground", "hud", "sourceTexture", "panelTexture",
                                        "meterTexture", "deltaFieldWeight", "deltaFieldParam", "shaderParam", "panelParam", "themeParam" };
    const std::set<std::string> raster { "resolution", "center", "rectOverscan", "rectInner", "rectOuter", "bandBounds", "bandColor",
                                         "traceParam", "background", "foreground", "hud", "sourceBuffer", "meterTexture", "columnTexture",
                                         "levelTexture", "panelTexture", "shaderParam", "themeParam", "mousePos" };
    const struct { int program; std::set<std::string> uniforms; } expected[] = {
        { 0, delta }, { 1, delta }, { 2, delta }, { 3, delta }, { 4, delta }, { 5, delta },
        { 6, raster }, { 7, raster }, { 8, raster }, { 9, raster },
        // The builds for the parts of a split panel take the same uniforms.
        { 15, raster }, { 16, raster }, { 17, raster }, { 18, raster }, { 19, raster }, { 20, raster }, { 21, raster }, { 22, raster },
        { 23, raster }, { 24, raster }, { 25, raster }, { 26, raster },
        { LoudnessShaderLibrary::NODELTA, { "resolution", "center", "background", "foreground", "hud", "themeParam",
                                            "sourceTexture", "panelTexture", "meterTexture" } },
        { LoudnessShaderLibrary::NULL_COPY, { "resolution", "sourceTexture" } },
        { LoudnessShaderLibrary::THRESHOLD, { "resolution", "background", "hud", "themeParam", "meterTexture" } },
        { LoudnessShaderLibrary::OVERLAY, { "resolution", "background", "foreground", "hud", "panelTexture" } },
        { LoudnessShaderLibrary::PANEL, { "resolution", "background", "foreground", "hud", "panelParam", "themeParam",
                                          "sourceTexture", "panelTexture" } },
    };

    // The bench loads every program at construction, so built counts them all.
    ProgramBench bench;
    EXPECT_EQ (bench.built, LoudnessShaderLibrary::PROGRAM_COUNT);

    for (const auto& e : expected)
    {
        const auto& slot = bench.shaders.get (e.program);
        SCOPED_TRACE (slot.key);
        EXPECT_EQ (slot.log, "");
        // ASSERT ends the test here, before getProgramID could be called on a null program.
        ASSERT_NE (slot.program, nullptr);
        std::set<std::string> names;
        bench.gl.run ([&] { names = activeUniforms (slot.program->getProgramID()); });
        EXPECT_EQ (names, e.uniforms);
        // Every program must expose a position attribute for the batch to feed.
        EXPECT_NE (slot.attributes->position, nullptr);
    }
}

// Breaks two sources: the panel shader names an undefined identifier and the null shader is given
// a void value; load must skip both and keep building the rest.
TEST (LoudnessShaderLibrary, AProgramThatDoesNotBuildIsLeftEmptyWithItsLog)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    auto library = factoryShaders();
    library.getDynamicObject()->setProperty ("panelShader", "void main() { gl_FragColor = undefinedThing; }");
    library.getDynamicObject()->setProperty ("nullShader", juce::var());

    KorvoTestGLWindow gl;
    LoudnessShaderLibrary shaders;
    int built = 0;
    bool usedEmpty = true;
    ASSERT_TRUE (gl.run ([&]
    {
        built = shaders.load (gl.context, 45.0f, library);
        // use on a slot without a program returns false.
        usedEmpty = shaders.use (LoudnessShaderLibrary::PANEL);
    }));

    EXPECT_EQ (built, LoudnessShaderLibrary::PROGRAM_COUNT - 2);
    EXPECT_FALSE (usedEmpty);
    EXPECT_EQ (shaders.get (LoudnessShaderLibrary::PANEL).program, nullptr);
    // The compiler's message is kept in the slot's log and names the undefined identifier.
    EXPECT_TRUE (shaders.get (LoudnessShaderLibrary::PANEL).log.contains ("undefinedThing"));
    EXPECT_EQ (shaders.get (LoudnessShaderLibrary::NULL_COPY).program, nullptr);
    // A void source gives no program but still a non-empty log.
    EXPECT_NE (shaders.get (LoudnessShaderLibrary::NULL_COPY).log, "");
    gl.run ([&] { shaders.release(); });
}

TEST (LoudnessShaderLibrary, BuildsStopOnceTheContextIsNoLongerWanted)
{
    // Closing the window waits for the OpenGL thread: a context being taken down builds nothing
    // more, however long each build takes on a busy machine.
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    const auto library = factoryShaders();
    KorvoTestGLWindow gl;
    LoudnessShaderLibrary shaders;
    // load takes a pointer to an atomic flag; while it reads false, no program is built.
    std::atomic<bool> wanted { false };
    int unwantedBuilt = -1, wantedBuilt = -1;
    ASSERT_TRUE (gl.run ([&]
    {
        unwantedBuilt = shaders.load (gl.context, 45.0f, library, &wanted);
        wanted = true;
        // The same library object is loaded again once the flag is true, and every program then
        // builds.
        wantedBuilt = shaders.load (gl.context, 45.0f, library, &wanted);
        shaders.release();
    }));

    EXPECT_EQ (unwantedBuilt, 0);
    EXPECT_EQ (wantedBuilt, LoudnessShaderLibrary::PROGRAM_COUNT);
}

TEST (LoudnessShaderLibrary, ProgramsLoadedForFirstUseAreBuiltWhenFirstAskedForAndDrawAsBuiltAtOnce)
{
    // A context shows its first frame after building only the programs that frame draws with;
    // a program first needed later is built then, and draws what a build within the load draws.
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    ProgramBench eager;
    ProgramBench lazy;
    std::atomic<bool> wanted { true };
    int builtAtLoad = -1;
    std::vector<int> triedAtLoad;
    ASSERT_TRUE (lazy.gl.run ([&]
    {
        // With ON_FIRST_USE, load builds and tries nothing, and returns 0.
        builtAtLoad = lazy.shaders.load (lazy.gl.context, 45.0f, factoryShaders(), &wanted, LoudnessShaderLibrary::Builds::ON_FIRST_USE);
        for (int index = 0; index < LoudnessShaderLibrary::SLOT_COUNT; ++index)
            if (lazy.shaders.isTried (index))
                triedAtLoad.push_back (index);
    }));
    EXPECT_EQ (builtAtLoad, 0);
    EXPECT_TRUE (triedAtLoad.empty());

    // Asking for a switched build of a part builds that build alone, not the part's own.
    int switched = -1;
    // Rectangular is on and dotted is off; the returned index lies in the switched range and the
    // part itself stays untried.
    lazy.gl.run ([&] { switched = lazy.shaders.switchedRasterProgram (LoudnessShaderLibrary::RASTER_FILL_FIRST, true, false); });
    EXPECT_GE (switched, (int) LoudnessShaderLibrary::SWITCHED_FIRST);
    EXPECT_FALSE (lazy.shaders.isTried (LoudnessShaderLibrary::RASTER_FILL_FIRST));
    // The key of an untried slot is already set, as the check through the const get shows.
    EXPECT_EQ (std::as_const (lazy.shaders).get (LoudnessShaderLibrary::RASTER_FILL_FIRST).key, "rasterShaders[0] fill");

    const auto values = benchValues();
    for (const auto program : { (int) LoudnessShaderLibrary::PANEL, (int) LoudnessShaderLibrary::NODELTA,
                                LoudnessShaderLibrary::DELTA_FIRST + 3, (int) LoudnessShaderLibrary::OVERLAY })
    {
        SCOPED_TRACE (std::as_const (eager.shaders).get (program).key);
        EXPECT_FALSE (lazy.shaders.isTried (program));
        // draw's call to use builds the program on first request.
        const auto drawn = lazy.draw (program, values);
        EXPECT_TRUE (lazy.shaders.isTried (program));
        EXPECT_EQ (std::as_const (lazy.shaders).get (program).log, "");
        // The whole read-back must match the eager build exactly, and the next check makes sure a
        // draw really took place.
        EXPECT_EQ (drawn, eager.draw (program, values));
        EXPECT_NE (drawn, std::vector<float> (drawn.size(), -1.0f));
    }

    // Every program of the library builds on first use, with the keys of a build at once.
    lazy.gl.run ([&]
    {
        // The non-const get builds each program that has not yet been tried.
        for (int index = 0; index < LoudnessShaderLibrary::PROGRAM_COUNT; ++index)
            lazy.shaders.get (index);
    });
    for (int index = 0; index < LoudnessShaderLibrary::PROGRAM_COUNT; ++index)
    {
        const auto& slot = std::as_const (lazy.shaders).get (index);
        SCOPED_TRACE (slot.key);
        EXPECT_EQ (slot.key, std::as_const (eager.shaders).get (index).key);
        EXPECT_NE (slot.program, nullptr);
        EXPECT_EQ (slot.log, "");
    }
}

TEST (LoudnessShaderLibrary, RasterPartsWithTheThemeSwitchesFixedAreBuiltOnceWhenFirstAskedFor)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    // The first raster variant's source fails wherever DOTTED is fixed to 1.
    auto library = factoryShaders();
    auto raster = library["rasterShaders"];
    // The guard is prepended, so variant 0 fails to compile only when DOTTED is defined and
    // nonzero.
    raster.getArray()->set (0, "#if defined(DOTTED) && DOTTED\n#error dotted fixed\n#endif\n" + raster[0].toString());

    KorvoTestGLWindow gl;
    LoudnessShaderLibrary shaders;
    ASSERT_TRUE (gl.run ([&] { shaders.load (gl.context, 45.0f, library); }));

    std::set<int> switchedIndices;
    for (const auto first : { (int) LoudnessShaderLibrary::RASTER_TRACE_FIRST, (int) LoudnessShaderLibrary::RASTER_FILL_FIRST,
                              (int) LoudnessShaderLibrary::RASTER_COLUMNS_FIRST })
        for (int variant = 0; variant < LoudnessShaderLibrary::RASTER_COUNT; ++variant)
            for (const auto rectangular : { false, true })
                for (const auto dotted : { false, true })
                    for (const auto levelsKept : { false, true })
                {
                    const auto part = first + variant;
                    SCOPED_TRACE (testing::Message() << shaders.get (part).key << ", rectangular " << rectangular << ", dotted " << dotted
                                                     << ", levels kept " << levelsKept);
                    int index = -1, again = -1, withoutLevels = -1;
                    std::set<std::string> names, partNames;
                    gl.run ([&]
                    {
                        // Asked twice, to check that the second request returns the cached build;
                        // the third request leaves levelsKept at its default.
                        index = shaders.switchedRasterProgram (part, rectangular, dotted, levelsKept);
                        again = shaders.switchedRasterProgram (part, rectangular, dotted, levelsKept);
                        withoutLevels = shaders.switchedRasterProgram (part, rectangular, dotted);
                        names = activeUniforms (shaders.get (index).program->getProgramID());
                        partNames = activeUniforms (shaders.get (part).program->getProgramID());
                    });
                    EXPECT_EQ (again, index);
                    // Variant 0 with dotted set cannot build, so the part's own index comes back.
                    if (variant == 0 && dotted)
                    {
                        // A build that fails leaves the part's own build, which reads the switches.
                        EXPECT_EQ (index, part);
                        continue;
                    }
                    // The columns part reads no levels: it has one build for both.
                    EXPECT_EQ (index == withoutLevels, ! levelsKept || first == LoudnessShaderLibrary::RASTER_COLUMNS_FIRST);
                    // A columns request with levels kept returns the build already counted without
                    // levels, so it is not checked twice.
                    if (index == withoutLevels && levelsKept)
                        continue;
                    EXPECT_GE (index, (int) LoudnessShaderLibrary::SWITCHED_FIRST);
                    // Each switched build must get an index of its own.
                    EXPECT_TRUE (switchedIndices.insert (index).second);
                    EXPECT_EQ (shaders.get (index).log, "");
                    // The editor sets the same uniforms as for the part's own build; the buckets'
                    // buffer is read where the build needs it, from unit 0, its sampler's default.
                    names.erase ("sourceBuffer");
                    // sourceBuffer is dropped from both sets, since it may be active in one build
                    // and not in the other.
                    partNames.erase ("sourceBuffer");
                    EXPECT_EQ (names, partNames);
                }

    // Programs that are no raster part have no switched builds.
    for (const auto index : { (int) LoudnessShaderLibrary::RASTER_FIRST, (int) LoudnessShaderLibrary::PANEL })
        EXPECT_EQ (shaders.switchedRasterProgram (index, true, true, true), index);

    // The meter levels' builds, one per variant, none beyond.
    std::set<int> levelIndices;
    for (int variant = 0; variant < LoudnessShaderLibrary::RASTER_COUNT; ++variant)
    {
        int index = -1, again = -1;
        gl.run ([&]
        {
            // The second call must return the same cached index without building again.
            index = shaders.meterLevelsProgram (variant);
            again = shaders.meterLevelsProgram (variant);
        });
        EXPECT_EQ (again, index);
        EXPECT_GE (index, (int) LoudnessShaderLibrary::LEVELS_FIRST);
        EXPECT_TRUE (levelIndices.insert (index).second);
        EXPECT_EQ (shaders.get (index).log, "");
    }
    // A variant outside 0 to RASTER_COUNT - 1 gives -1.
    EXPECT_EQ (shaders.meterLevelsProgram (-1), -1);
    EXPECT_EQ (shaders.meterLevelsProgram (LoudnessShaderLibrary::RASTER_COUNT), -1);
    gl.run ([&] { shaders.release(); });
}

TEST (LoudnessShaderLibrary, NoDeltaProgramMatchesItsFormula)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    ProgramBench bench;
    const auto v = benchValues();
    // Inside the inner area the expected colour is the panel colour mixed 90 % toward the
    // background: for channel 0, 0.5795 + (0.1 - 0.5795) x 0.9, about 0.148. Outside it, the
    // background with alpha 0.
    const auto pixels = bench.draw (LoudnessShaderLibrary::NODELTA, v);

    for (const auto& [x, y] : { std::pair { 20, 20 }, { 45, 39 }, { 10, 14 }, { 9, 20 }, { 2, 2 }, { 60, 45 }, { 20, 41 } })
    {
        SCOPED_TRACE (testing::Message() << "pixel " << x << ", " << y);
        const auto* p = ProgramBench::at (pixels, x, y);
        // Tested at the pixel centre, so (10, 14) is inside while (9, 20) and (20, 41) are not.
        const auto inside = insideInner (x, y);
        for (int c = 0; c < 3; ++c)
        {
            const auto expected = inside ? mixValues (panelColour (v, c, 1.0), v.background[(size_t) c], 0.9) : v.background[(size_t) c];
            EXPECT_NEAR (p[c], expected, 2.0e-3);
        }
        // Alpha is 1 throughout the inner area and 0 everywhere else.
        EXPECT_NEAR (p[3], inside ? 1.0 : 0.0, 1.0e-6);
    }
}

TEST (LoudnessShaderLibrary, PanelProgramFramesTheDisplayArea)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    ProgramBench bench;
    auto v = benchValues();
    const auto opacity = (double) v.panelParam[0];

    // linearstep of the shaders, for the border pixels.
    const auto linearstep = [] (double a, double b, double x) { return juce::jlimit (0.0, 1.0, (x - a) / (b - a)); };
    const auto reference = [&] (double x, double y, int c) -> std::pair<double, double>
    {
        // The edges of the display area in window coordinates, with the 2-pixel edge width;
        // linearstep with a > b ramps down.
        const double L = 8, R = 48, T = 12, B = 42, e = 2;
        const auto inner = linearstep (L, L + e, x) * linearstep (R, R - e, x) * linearstep (T, T + e, y) * linearstep (B, B - e, y);
        const auto outer = linearstep (L - e, L, x) * linearstep (R + e, R, x) * linearstep (T - e, T, y) * linearstep (B + e, B, y);
        // current = (background, 0), then mixed with opaque background by inner, then with the
        // opaque panel colour by outer + 0.25.
        auto colour = (double) v.background[(size_t) c];
        // Fully transparent where inner is 1, opaque where inner is 0.
        auto alpha = 1.0 - inner;
        // k weights toward the current colour and alpha. At (2, 2) outer is 0, so k = 0.25 and
        // channel 0 becomes 0.5795 + (0.1 - 0.5795) x 0.25, about 0.460; inside the display area k
        // is 1 and the current values stay.
        const auto k = juce::jlimit (0.0, 1.0, outer + 0.25);
        colour = mixValues (panelColour (v, c, 1.0), colour, k);
        alpha = mixValues (1.0, alpha, k);
        // Alpha never exceeds panelParam[0], 0.8. At (9, 20), inner is linearstep(8, 10, 9.5) =
        // 0.75, so alpha is 0.25.
        return { colour, std::min (alpha, opacity) };
    };

    const auto pixels = bench.draw (LoudnessShaderLibrary::PANEL, v);
    for (const auto& [x, y] : { std::pair { 20, 20 }, { 8, 20 }, { 9, 20 }, { 7, 30 }, { 30, 41 }, { 2, 2 }, { 60, 45 } })
    {
        SCOPED_TRACE (testing::Message() << "pixel " << x << ", " << y);
        const auto* p = ProgramBench::at (pixels, x, y);
        const auto expectedAlpha = reference (x + 0.5, y + 0.5, 0).second;
        EXPECT_NEAR (p[3], expectedAlpha, 2.0e-3);
        // Colour is compared only where alpha is above 0.01.
        if (expectedAlpha > 0.01)
        {
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR (p[c], reference (x + 0.5, y + 0.5, c).first, 2.0e-3);
        }
    }

    // Without a display area the whole target is the panel colour at half weight.
    v.hud = { 0.0f, 0.0f, 0.0f, 0.0f };
    // With a zero display area every pixel is the panel colour at half weight, about 0.3398 for
    // channel 0, with alpha equal to the opacity.
    const auto empty = bench.draw (LoudnessShaderLibrary::PANEL, v);
    for (const auto& [x, y] : { std::pair { 0, 0 }, { 33, 20 }, { 63, 47 } })
    {
        const auto* p = ProgramBench::at (empty, x, y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR (p[c], panelColour (v, c, 0.5), 2.0e-3);
        EXPECT_NEAR (p[3], opacity, 1.0e-6);
    }
}

TEST (LoudnessShaderLibrary, DeltaProgramsCarryThePreviousFrame)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    ProgramBench bench;
    auto v = benchValues();
    // Old content never dissolves: the previous frame comes through unchanged but for the
    // vignette and the grain.
    v.shaderParam[0] = -0.05f;

    // Models linear sampling of the red ramp with clamping: x = 22.5, a pixel at 20.5 shifted by
    // two, reads about 0.352.
    const auto sourceRed = [] (double x) { return juce::jlimit (0.5 / ProgramBench::width, 1.0 - 0.5 / ProgramBench::width, x / ProgramBench::width); };
    const auto reference = [&] (int x, int y, int c, double shiftX)
    {
        const auto u = (x + 0.5) / ProgramBench::width, w = (y + 0.5) / ProgramBench::height;
        const double previous[] = { sourceRed (x + 0.5 + shiftX), 0.25, 0.75 };
        // The grain adds at most ±0.0125, and the result is clamped to [0, 1].
        return juce::jlimit (0.0, 1.0, previous[c] * vignetteAt (u, w, 0.08) + (grainAt (x, y) - 0.5) * 0.025);
    };

    // Variant 0 never displaces; variant 2 ("Pull") with f = 0 shifts by (a - 1, b - 1) x w
    // pixels at the reference size: a = 3, b = 1 moves the sample two pixels to the right.
    const struct { int variant; float a; double shiftX; } cases[] = { { 0, 3.0f, 0.0 }, { 2, 3.0f, 2.0 }, { 1, 3.0f, 0.0 } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << "variant " << k.variant);
        // Only the first field parameter differs between cases; variant 2 turns it into a shift,
        // while variants 0 and 1 do not.
        v.deltaFieldParam = { k.a, 1.0f, 0.0f, 1.0f };
        const auto pixels = bench.draw (LoudnessShaderLibrary::DELTA_FIRST + k.variant, v);

        for (const auto& [x, y] : { std::pair { 20, 20 }, { 12, 30 }, { 40, 16 } })
        {
            const auto* p = ProgramBench::at (pixels, x, y);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR (p[c], reference (x, y, c, k.shiftX), 3.0e-3) << "pixel " << x << ", " << y << " channel " << c;
        }

        // Outside the inner display area: the panel, mixed 95 % toward the background.
        const auto* outside = ProgramBench::at (pixels, 2, 2);
        // The pixel (2, 2) lies outside the display area: channel 0 is 0.5795 + (0.1 - 0.5795) x
        // 0.95, about 0.124.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR (outside[c], mixValues (panelColour (v, c, 1.0), v.background[(size_t) c], 0.95), 2.0e-3);
    }

    // Without feedback weight the inside shows the panel, mixed 85 % toward the background.
    v.deltaFieldWeight = 0.0f;
    v.deltaFieldParam = { 1.0f, 1.0f, 0.0f, 1.0f };
    // deltaFieldWeight is now 0, so no previous frame is carried into the inside.
    const auto quiet = bench.draw (LoudnessShaderLibrary::DELTA_FIRST, v);
    const auto* p = ProgramBench::at (quiet, 20, 20);
    for (int c = 0; c < 3; ++c)
    {
        // For channel 0 this is about 0.5795 - 0.4795 x 0.85, about 0.172; the vignette at (20,
        // 20) is 1, so only the grain changes it.
        const auto panel = mixValues (panelColour (v, c, 1.0), v.background[(size_t) c], 0.85);
        const auto expected = juce::jlimit (0.0, 1.0, panel * vignetteAt (20.5 / ProgramBench::width, 20.5 / ProgramBench::height, 0.08)
                                                          + (grainAt (20, 20) - 0.5) * 0.025);
        EXPECT_NEAR (p[c], expected, 3.0e-3);
    }
}

TEST (LoudnessShaderLibrary, DeltaProgramsWriteNoNaNWithoutADisplayArea)
{
    if (! prepareBareXServer())
        GTEST_SKIP() << "needs a display";

    ProgramBench bench;
    auto v = benchValues();
    // A zero display area and a zero centre, with large field parameters, exercise the divisions
    // in every delta variant.
    v.hud = { 0.0f, 0.0f, 0.0f, 0.0f };
    v.center = { 0.0f, 0.0f };
    v.deltaFieldParam = { 4.0f, 4.0f, 4.0f, 1.0f };

    for (int variant = 0; variant < LoudnessShaderLibrary::DELTA_COUNT; ++variant)
    {
        const auto pixels = bench.draw (LoudnessShaderLibrary::DELTA_FIRST + variant, v);
        bool allFinite = true;
        // Any NaN or infinity in any channel of any pixel fails the variant.
        for (const auto value : pixels)
            allFinite = allFinite && std::isfinite (value);
        EXPECT_TRUE (allFinite) << "variant " << variant;
    }
}
