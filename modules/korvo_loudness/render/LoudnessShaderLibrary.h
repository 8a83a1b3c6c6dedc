#pragma once

#include "render/LoudnessUniformValues.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <memory>

/** The attribute handles of one program, each absent when the program has no active attribute
    of that name. */
class LoudnessShaderAttributes
{
public:
    explicit LoudnessShaderAttributes (const juce::OpenGLShaderProgram& program);

    /** Points every present attribute at the bound vertex buffer (the batch's layout) and
        enables it; disable undoes the enabling. OpenGL thread. */
    void enable() const;
    void disable() const;

    using Attribute = juce::OpenGLShaderProgram::Attribute;
    std::unique_ptr<Attribute> position, colorAttr, texcoord, rect, textureRow, bucketCount, bucketOffset;
};

/** The uniform handles of one program, each absent when the program has no active uniform of
    that name; setting an absent one is skipped. */
class LoudnessShaderUniforms
{
public:
    explicit LoudnessShaderUniforms (const juce::OpenGLShaderProgram& program);

    /** Sets the common uniforms of the program in use, and the samplers to units 0 to 4. */
    void setCommon (const LoudnessCommonUniformValues& values) const;

    using Uniform = juce::OpenGLShaderProgram::Uniform;
    std::unique_ptr<Uniform> resolution, hud, center, rectOverscan, rectInner, rectOuter, background, foreground,
        sourceTexture, panelTexture, meterTexture, columnTexture, levelTexture, themeParam, mousePos, bandBounds, bandColor, traceParam,
        deltaFieldWeight, deltaFieldParam, shaderParam, panelParam;
};

/** The GPU programs of the editor, built from the shader library (the "shaders" object of the
    preset library's shaders value) once per OpenGL context: the library's fifteen, and three more
    builds of each raster variant (its source with RASTER_PART defined as 1, 2 and 3) for the parts
    of a panel that the raster pass draws apart: pixels within reach of the upper trace alone,
    pixels beyond every trace's reach, and the row of the fill's reach per main position that
    the second reads. Each of those part builds has more, built on first use: the theme's
    rectangular and dotted switches fixed by RECTANGULAR and DOTTED defined in front, so that
    a software rasterizer does not run at every pixel the branches of the switches as they are not,
    and for the first two parts, each of those reading the meter's levels that a fifth build of each
    raster variant (RASTER_PART 4, also built on first use) wrote beforehand (LEVELS_KEPT). The
    library's own programs are built within load, or each on first use as load is told.

    A program that fails to compile or link is logged with its compile log and left empty; the
    passes skip an empty program. Everything here runs on the OpenGL thread with the context
    current. */
class LoudnessShaderLibrary
{
public:
    enum ProgramIndex : int
    {
        DELTA_FIRST = 0,        // six delta variants, by deltaFieldType
        DELTA_COUNT = 6,
        RASTER_FIRST = 6,       // four raster variants, ordered 2 x FLIP + ROTATE
        RASTER_COUNT = 4,
        NODELTA = 10,
        NULL_COPY = 11,
        THRESHOLD = 12,
        OVERLAY = 13,
        PANEL = 14,
        RASTER_TRACE_FIRST = 15,    // the raster variants for the upper trace's reach, in the same order
        RASTER_FILL_FIRST = 19,     // the raster variants beyond every trace's reach
        RASTER_COLUMNS_FIRST = 23,  // the raster variants writing the fill's reach per main position
        PROGRAM_COUNT = 27,
        SWITCHED_FIRST = PROGRAM_COUNT,     // the part builds with the theme's switches fixed, built on first use
        SWITCHED_COUNT = 8 * (PROGRAM_COUNT - RASTER_TRACE_FIRST),
        LEVELS_FIRST = SWITCHED_FIRST + SWITCHED_COUNT,  // the raster variants writing the meter's levels, built on first use
        SLOT_COUNT = LEVELS_FIRST + RASTER_COUNT
    };

    struct Slot
    {
        juce::String key;       // e.g. "deltaShaders[2]", "panelShader"
        std::unique_ptr<juce::OpenGLShaderProgram> program;
        std::unique_ptr<LoudnessShaderAttributes> attributes;
        std::unique_ptr<LoudnessShaderUniforms> uniforms;
        /** The compile and link logs; empty when everything built without a message. */
        juce::String log;
    };

    /** When load builds the library's programs. */
    enum class Builds
    {
        NOW,            // every one of the PROGRAM_COUNT programs within load
        ON_FIRST_USE    // each when first asked for (get or use), so that a context shows its
                        // first frame after building only what that frame draws with
    };

    LoudnessShaderLibrary();
    ~LoudnessShaderLibrary();

    /** Takes the library's sources: the vertex source and each fragment source, translated for
        OpenGL 3.2 and later when glVersionTimes10 is at least 30 (JUCE's translation changes
        them only from 3.2 on), and builds the programs as builds says. Returns how many
        programs were built. With a wanted flag, the builds stop as soon as it reads false (the
        context is being taken down: a software renderer on a loaded machine takes seconds per
        program, and closing the window waits for this thread), leaving the rest unbuilt. */
    int load (juce::OpenGLContext& context, float glVersionTimes10, const juce::var& shadersObject,
              const std::atomic<bool>* wanted = nullptr, Builds builds = Builds::NOW);

    /** Deletes every program and handle set. */
    void release();

    /** The slot, its program built first when it has not been tried since the last load. */
    Slot& get (int index);
    /** The slot as it stands: never builds. */
    const Slot& get (int index) const noexcept { return slots[(size_t) juce::jlimit (0, SLOT_COUNT - 1, index)]; }
    /** Whether the slot's program has been built, or tried and failed, since the last load. */
    bool isTried (int index) const noexcept { return tried[(size_t) juce::jlimit (0, SLOT_COUNT - 1, index)]; }

    /** The build of a raster part's program (an index from RASTER_TRACE_FIRST up to PROGRAM_COUNT)
        for a theme whose rectangular and dotted switches are as given: built the first time it is
        asked for and kept until release. With levelsKept, the build of the upper trace or fill
        part that reads the meter's levels from the level texture (unit 4) rather than sampling the
        meter; the columns part reads no levels and ignores it. The part's own index, which reads
        the switches from themeParam, when that build failed; any other index is returned as it is. */
    int switchedRasterProgram (int index, bool rectangular, bool dotted, bool levelsKept = false);

    /** The build of raster variant `variant` (0 to RASTER_COUNT - 1) that writes the meter's
        levels which the builds with levelsKept read: built the first time it is asked for and
        kept until release. -1 when it could not be built. */
    int meterLevelsProgram (int variant);

    /** glUseProgram of a program, built first when not yet tried; false (and nothing used)
        when the slot is empty. */
    bool use (int index);

private:
    /** A raster variant's source as the build of one part (RASTER_PART defined in front, then the
        further defines given); an empty source stays empty. */
    static juce::String partText (int part, const juce::String& text, const juce::String& defines = {});
    /** Builds slot `index` (from SWITCHED_FIRST on) from raster variant `variant`'s source as the
        build of part `part` with the further defines, and marks it tried: the callers build only
        slots not tried since the last load (and make up the key and defines only then). */
    void buildOnFirstUse (int index, int variant, const juce::String& key, int part, const juce::String& defines = {});
    /** Builds one of the library's programs (below PROGRAM_COUNT) from its loaded source, and
        marks it tried. */
    void buildLoaded (int index);
    void build (juce::OpenGLContext& context, Slot& slot, const juce::String& key, const juce::String& vertexText,
                const juce::String& fragmentText, bool translate);

    /** The raster part (1 to 3) a library program from RASTER_TRACE_FIRST on builds; 0 for the others. */
    static int rasterPartOf (int index);
    /** The vertex program's source for a build of raster part `part` (0 for every other build). */
    juce::String vertexTextFor (int part) const;

    std::array<Slot, SLOT_COUNT> slots;
    // For the builds made on first use: the context, the library's fragment sources (one per
    // program below PROGRAM_COUNT) and the raster variants' sources as loaded.
    juce::OpenGLContext* loadedContext = nullptr;
    bool loadedTranslate = false;
    juce::String vertexTextLoaded;
    std::array<juce::String, PROGRAM_COUNT> fragmentTexts;
    std::array<juce::String, RASTER_COUNT> rasterTexts;
    // Whether each slot's build has been tried since the last load.
    std::array<bool, SLOT_COUNT> tried {};
};
