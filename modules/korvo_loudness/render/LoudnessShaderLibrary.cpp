/*
 * Builds and holds the OpenGL shader programs the renderer draws with. load takes the shader texts
 * from a parsed object and records the context; it then either builds every program at once in
 * library order or leaves them to be built when get, switchedRasterProgram or meterLevelsProgram
 * first asks for a slot. Each build compiles both stages, places the fragment outputs when
 * translating to the version 3 language, links, and only then looks up attribute and uniform
 * handles; a failed build leaves its slot without a program and writes its log. The tried flags
 * are shared by all paths, so each slot is built at most once per load, and release clears them
 * along with the context.
 */
#include "render/LoudnessShaderLibrary.h"

#include "render/LoudnessVertexBatch.h"

using namespace juce::gl;

namespace
{
// Gives null when the name has no location in the linked program (uniform id below zero, attribute
// id all ones), including inputs the compiler dropped as unused, so callers test for null to skip
// them.
template <typename Handle>
std::unique_ptr<Handle> findHandle (const juce::OpenGLShaderProgram& program, const char* name)
{
    auto handle = std::make_unique<Handle> (program, name);
    if constexpr (std::is_same_v<Handle, juce::OpenGLShaderProgram::Uniform>)
        return handle->uniformID >= 0 ? std::move (handle) : nullptr;
    else
        return handle->attributeID != (GLuint) -1 ? std::move (handle) : nullptr;
}

void setVec4 (const std::unique_ptr<juce::OpenGLShaderProgram::Uniform>& uniform, const std::array<float, 4>& v)
{
    if (uniform != nullptr)
        uniform->set (v[0], v[1], v[2], v[3]);
}

// The offset is a byte offset into the currently bound vertex buffer, passed as a pointer as the
// GL API requires; the stride of one LoudnessVertexBatch vertex means all attributes are
// interleaved in that one buffer.
void pointAttribute (const std::unique_ptr<juce::OpenGLShaderProgram::Attribute>& attribute, int size, int offset)
{
    if (attribute == nullptr)
        return;
    glVertexAttribPointer (attribute->attributeID, size, GL_FLOAT, GL_FALSE, LoudnessVertexBatch::VERTEX_STRIDE_BYTES,
                           reinterpret_cast<const void*> ((size_t) offset));
    glEnableVertexAttribArray (attribute->attributeID);
}

void disableAttribute (const std::unique_ptr<juce::OpenGLShaderProgram::Attribute>& attribute)
{
    if (attribute != nullptr)
        glDisableVertexAttribArray (attribute->attributeID);
}

/** Compiles one stage and attaches it to the program; the log is appended whatever the outcome. */
bool compileStage (juce::OpenGLShaderProgram& program, GLenum type, const juce::String& code, juce::String& log)
{
    // The shader object is flagged for deletion on every path; the GL keeps an attached one alive,
    // while a failed one is freed at once.
    const auto shader = glCreateShader (type);
    const GLchar* text = code.toRawUTF8();
    glShaderSource (shader, 1, &text, nullptr);
    glCompileShader (shader);

    GLint status = GL_FALSE;
    glGetShaderiv (shader, GL_COMPILE_STATUS, &status);
    GLint length = 0;
    glGetShaderiv (shader, GL_INFO_LOG_LENGTH, &length);
    // The length counts the terminating NUL, so a length of 1 is an empty log and adds nothing.
    if (length > 1)
    {
        // One byte longer and zeroed, so the text stays NUL-terminated whatever the driver writes.
        juce::HeapBlock<GLchar> message ((size_t) length + 1, true);
        glGetShaderInfoLog (shader, length, nullptr, message.get());
        log << (type == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") << juce::String (message.get()).trim() << "\n";
    }

    // A stage is attached only when it compiled; build stops at the first failure, so a program is
    // linked only with both stages attached.
    if (status != GL_FALSE)
        glAttachShader (program.getProgramID(), shader);
    glDeleteShader (shader);   // freed with the program it is attached to
    return status != GL_FALSE;
}
} // namespace

//==============================================================================
LoudnessShaderAttributes::LoudnessShaderAttributes (const juce::OpenGLShaderProgram& program)
    : position (findHandle<Attribute> (program, "position")),
      colorAttr (findHandle<Attribute> (program, "colorAttr")),
      texcoord (findHandle<Attribute> (program, "texcoord")),
      rect (findHandle<Attribute> (program, "rect")),
      textureRow (findHandle<Attribute> (program, "textureRow")),
      bucketCount (findHandle<Attribute> (program, "bucketCount")),
      bucketOffset (findHandle<Attribute> (program, "bucketOffset"))
{
}

// Float counts per vertex: 2 for position and texcoord, 4 for colour and rect, 1 for each
// per-panel scalar. Needs the vertex buffer bound and the program in use; disable should follow
// the draw.
void LoudnessShaderAttributes::enable() const
{
    pointAttribute (position, 2, LoudnessVertexBatch::OFFSET_POSITION);
    pointAttribute (colorAttr, 4, LoudnessVertexBatch::OFFSET_COLOUR);
    pointAttribute (texcoord, 2, LoudnessVertexBatch::OFFSET_TEXCOORD);
    pointAttribute (rect, 4, LoudnessVertexBatch::OFFSET_RECT);
    pointAttribute (textureRow, 1, LoudnessVertexBatch::OFFSET_TEXTURE_ROW);
    pointAttribute (bucketCount, 1, LoudnessVertexBatch::OFFSET_BUCKET_COUNT);
    pointAttribute (bucketOffset, 1, LoudnessVertexBatch::OFFSET_BUCKET_OFFSET);
}

void LoudnessShaderAttributes::disable() const
{
    // Turns off the same seven arrays, so arrays enabled for this program do not stay on for a
    // later draw with another.
    for (const auto* attribute : { &position, &colorAttr, &texcoord, &rect, &textureRow, &bucketCount, &bucketOffset })
        disableAttribute (*attribute);
}

//==============================================================================
LoudnessShaderUniforms::LoudnessShaderUniforms (const juce::OpenGLShaderProgram& program)
    : resolution (findHandle<Uniform> (program, "resolution")),
      hud (findHandle<Uniform> (program, "hud")),
      center (findHandle<Uniform> (program, "center")),
      rectOverscan (findHandle<Uniform> (program, "rectOverscan")),
      rectInner (findHandle<Uniform> (program, "rectInner")),
      rectOuter (findHandle<Uniform> (program, "rectOuter")),
      background (findHandle<Uniform> (program, "background")),
      foreground (findHandle<Uniform> (program, "foreground")),
      sourceTexture (findHandle<Uniform> (program, "sourceTexture")),
      panelTexture (findHandle<Uniform> (program, "panelTexture")),
      meterTexture (findHandle<Uniform> (program, "meterTexture")),
      columnTexture (findHandle<Uniform> (program, "columnTexture")),
      levelTexture (findHandle<Uniform> (program, "levelTexture")),
      themeParam (findHandle<Uniform> (program, "themeParam")),
      mousePos (findHandle<Uniform> (program, "mousePos")),
      bandBounds (findHandle<Uniform> (program, "bandBounds")),
      bandColor (findHandle<Uniform> (program, "bandColor")),
      traceParam (findHandle<Uniform> (program, "traceParam")),
      deltaFieldWeight (findHandle<Uniform> (program, "deltaFieldWeight")),
      deltaFieldParam (findHandle<Uniform> (program, "deltaFieldParam")),
      shaderParam (findHandle<Uniform> (program, "shaderParam")),
      panelParam (findHandle<Uniform> (program, "panelParam"))
{
}

// Sampler uniforms are fixed to texture units: source 0, panel 1, meter 2, column 3, level 4, so
// textures must be bound to those units before drawing. center is a two-component vector; the rest
// are vec4 or a single float.
void LoudnessShaderUniforms::setCommon (const LoudnessCommonUniformValues& v) const
{
    setVec4 (resolution, v.resolution);
    setVec4 (hud, v.hud);
    if (center != nullptr)
        center->set (v.center[0], v.center[1]);
    setVec4 (themeParam, v.themeParam);
    setVec4 (background, v.background);
    setVec4 (foreground, v.foreground);
    if (sourceTexture != nullptr)
        sourceTexture->set ((GLint) 0);
    if (panelTexture != nullptr)
        panelTexture->set ((GLint) 1);
    if (meterTexture != nullptr)
        meterTexture->set ((GLint) 2);
    if (columnTexture != nullptr)
        columnTexture->set ((GLint) 3);
    if (levelTexture != nullptr)
        levelTexture->set ((GLint) 4);
    if (deltaFieldWeight != nullptr)
        deltaFieldWeight->set (v.deltaFieldWeight);
    setVec4 (deltaFieldParam, v.deltaFieldParam);
    setVec4 (shaderParam, v.shaderParam);
    setVec4 (panelParam, v.panelParam);
    setVec4 (mousePos, v.mousePos);
}

//==============================================================================
LoudnessShaderLibrary::LoudnessShaderLibrary() = default;
LoudnessShaderLibrary::~LoudnessShaderLibrary() = default;

// Empty text stays empty, so build reports missing source instead of compiling a lone define. Part
// 2 with no defines gives "#define RASTER_PART 2\n" followed by the text.
juce::String LoudnessShaderLibrary::partText (int part, const juce::String& text, const juce::String& defines)
{
    return text.isEmpty() ? text : "#define RASTER_PART " + juce::String (part) + "\n" + defines + text;
}

// Returns how many of the first PROGRAM_COUNT slots hold a program; with any Builds other than NOW
// it is zero, as every slot was just emptied and none is built here.
int LoudnessShaderLibrary::load (juce::OpenGLContext& context, float glVersionTimes10, const juce::var& shadersObject,
                                 const std::atomic<bool>* wanted, Builds builds)
{
    const auto vertexText = shadersObject["vertexShader"].toString();
    const auto delta = shadersObject["deltaShaders"];
    const auto raster = shadersObject["rasterShaders"];
    loadedContext = &context;
    // A version of 3.0 or above (30 here) makes every build translate its texts to the version 3
    // language.
    loadedTranslate = glVersionTimes10 >= 30.0f;
    vertexTextLoaded = vertexText;
    // Every build, made within this load or later on first use, is made from this library: the
    // programs of a library loaded before are dropped.
    tried.fill (false);
    for (auto& slot : slots)
    {
        slot.attributes.reset();
        slot.uniforms.reset();
        slot.program.reset();
        slot.log.clear();
    }

    // Without a deltaShaders array every delta text is empty, and each such slot logs missing
    // source when built.
    for (int k = 0; k < DELTA_COUNT; ++k)
    {
        auto& slot = slots[(size_t) (DELTA_FIRST + k)];
        slot.key = "deltaShaders[" + juce::String (k) + "]";
        fragmentTexts[(size_t) (DELTA_FIRST + k)] = delta.isArray() ? delta[k].toString() : juce::String();
    }
    for (int i = 0; i < RASTER_COUNT; ++i)
    {
        const auto text = raster.isArray() ? raster[i].toString() : juce::String();
        rasterTexts[(size_t) i] = text;
        const auto key = "rasterShaders[" + juce::String (i) + "]";
        // Each raster variant fills four slots, one per part: the full program (part 0) takes the
        // text as given, the upper trace, fill and fill-column parts take it with their
        // RASTER_PART define.
        const struct { int first; const char* suffix; int part; } parts[] = {
            { RASTER_FIRST, "", 0 }, { RASTER_TRACE_FIRST, " upper trace", 1 }, { RASTER_FILL_FIRST, " fill", 2 },
            { RASTER_COLUMNS_FIRST, " fill columns", 3 }
        };
        for (const auto& part : parts)
        {
            slots[(size_t) (part.first + i)].key = key + part.suffix;
            fragmentTexts[(size_t) (part.first + i)] = part.part == 0 ? text : partText (part.part, text);
        }
    }
    const struct { int index; const char* key; } singles[] = {
        { NODELTA, "nodeltaShader" }, { NULL_COPY, "nullShader" }, { THRESHOLD, "thresholdShader" },
        { OVERLAY, "overlayShader" }, { PANEL, "panelShader" }
    };
    for (const auto& single : singles)
    {
        slots[(size_t) single.index].key = single.key;
        fragmentTexts[(size_t) single.index] = shadersObject[single.key].toString();
    }

    // In the library's order: the delta variants, each raster variant with its parts, the rest.
    static constexpr int order[] = { DELTA_FIRST, DELTA_FIRST + 1, DELTA_FIRST + 2, DELTA_FIRST + 3, DELTA_FIRST + 4, DELTA_FIRST + 5,
                                     RASTER_FIRST, RASTER_TRACE_FIRST, RASTER_FILL_FIRST, RASTER_COLUMNS_FIRST,
                                     RASTER_FIRST + 1, RASTER_TRACE_FIRST + 1, RASTER_FILL_FIRST + 1, RASTER_COLUMNS_FIRST + 1,
                                     RASTER_FIRST + 2, RASTER_TRACE_FIRST + 2, RASTER_FILL_FIRST + 2, RASTER_COLUMNS_FIRST + 2,
                                     RASTER_FIRST + 3, RASTER_TRACE_FIRST + 3, RASTER_FILL_FIRST + 3, RASTER_COLUMNS_FIRST + 3,
                                     NODELTA, NULL_COPY, THRESHOLD, OVERLAY, PANEL };
    static_assert (std::size (order) == PROGRAM_COUNT);
    // wanted is checked before each build; once it reads false the loop stops, and the slots not
    // yet reached stay untried, so get builds them on first use.
    if (builds == Builds::NOW)
        for (const auto index : order)
        {
            if (wanted != nullptr && ! wanted->load())
                break;
            buildLoaded (index);
        }

    int built = 0;
    for (int index = 0; index < PROGRAM_COUNT; ++index)
        built += slots[(size_t) index].program != nullptr ? 1 : 0;
    return built;
}

// Part slots lie in blocks of RASTER_COUNT from RASTER_TRACE_FIRST: index RASTER_TRACE_FIRST +
// RASTER_COUNT + 1 gives 1 + 1 = 2, the fill part of variant 1. Everything below
// RASTER_TRACE_FIRST is part 0.
int LoudnessShaderLibrary::rasterPartOf (int index)
{
    return index >= RASTER_TRACE_FIRST && index < PROGRAM_COUNT ? 1 + (index - RASTER_TRACE_FIRST) / RASTER_COUNT : 0;
}

// Empty vertex text stays empty, so build logs missing source rather than compiling only the
// define.
juce::String LoudnessShaderLibrary::vertexTextFor (int part) const
{
    // The upper trace and fill parts read their draw's constants from the vertex program.
    return (part == 1 || part == 2) && vertexTextLoaded.isNotEmpty() ? "#define RASTER_CONSTANTS 1\n" + vertexTextLoaded
                                                                      : vertexTextLoaded;
}

void LoudnessShaderLibrary::buildLoaded (int index)
{
    // Marked before building, so a failed build is not retried on each later get until the next
    // load.
    tried[(size_t) index] = true;
    auto& slot = slots[(size_t) index];
    if (loadedContext != nullptr)
        build (*loadedContext, slot, slot.key, vertexTextFor (rasterPartOf (index)), fragmentTexts[(size_t) index], loadedTranslate);
}

// The index is clamped, so an out-of-range index returns the first or last slot instead of reading
// past the array.
LoudnessShaderLibrary::Slot& LoudnessShaderLibrary::get (int index)
{
    index = juce::jlimit (0, SLOT_COUNT - 1, index);
    // The builds made on first use from SWITCHED_FIRST on are asked for by their own calls.
    if (index < PROGRAM_COUNT && ! tried[(size_t) index])
        buildLoaded (index);
    return slots[(size_t) index];
}

// Only part slots have switched forms; the full programs and any index outside the part range come
// back unchanged. Each part slot owns eight switched slots chosen by three bits: levels kept 4,
// rectangular 2, dotted 1. RASTER_TRACE_FIRST + 2, rectangular and dotted without levels, gives
// SWITCHED_FIRST + 16 + 2 + 1.
int LoudnessShaderLibrary::switchedRasterProgram (int index, bool rectangular, bool dotted, bool levelsKept)
{
    if (index < RASTER_TRACE_FIRST || index >= PROGRAM_COUNT)
        return index;

    const auto part = rasterPartOf (index);
    const auto variant = (index - RASTER_TRACE_FIRST) % RASTER_COUNT;
    // The fill-column part never takes LEVELS_KEPT: its bit is cleared, so asking for it maps to
    // the slot without it.
    levelsKept = levelsKept && index < RASTER_COLUMNS_FIRST;
    const auto switched = SWITCHED_FIRST + 8 * (index - RASTER_TRACE_FIRST) + (levelsKept ? 4 : 0) + (rectangular ? 2 : 0) + (dotted ? 1 : 0);
    if (! tried[(size_t) switched])
    {
        const auto switches = "#define RECTANGULAR " + juce::String (rectangular ? 1 : 0) + "\n#define DOTTED " + juce::String (dotted ? 1 : 0)
                            + "\n" + (levelsKept ? "#define LEVELS_KEPT 1\n" : "");
        buildOnFirstUse (switched, variant, slots[(size_t) index].key + (rectangular ? " rectangular" : "") + (dotted ? " dotted" : "")
                                                + (levelsKept ? " levels kept" : ""), part, switches);
    }
    // When the switched build failed, the caller gets the plain part program and still draws.
    return slots[(size_t) switched].program != nullptr ? switched : index;
}

// Gives -1 for a variant out of range or a build that failed; the program is part 4 of the
// variant's raster text, logged under the full program's key.
int LoudnessShaderLibrary::meterLevelsProgram (int variant)
{
    if (variant < 0 || variant >= RASTER_COUNT)
        return -1;
    const auto index = LEVELS_FIRST + variant;
    if (! tried[(size_t) index])
        buildOnFirstUse (index, variant, slots[(size_t) (RASTER_FIRST + variant)].key + " meter levels", 4);
    return slots[(size_t) index].program != nullptr ? index : -1;
}

// Built from the variant's raw raster text rather than a stored fragment text, with the part
// define and the switches before it. With no context or empty text the slot stays empty and no log
// is written.
void LoudnessShaderLibrary::buildOnFirstUse (int index, int variant, const juce::String& key, int part, const juce::String& defines)
{
    tried[(size_t) index] = true;
    const auto& text = rasterTexts[(size_t) variant];
    if (loadedContext != nullptr && text.isNotEmpty())
        build (*loadedContext, slots[(size_t) index], key, vertexTextFor (part), partText (part, text, defines), loadedTranslate);
}

// Attributes and uniforms are dropped before the program is replaced, since their handles came
// from the old one.
void LoudnessShaderLibrary::build (juce::OpenGLContext& context, Slot& slot, const juce::String& key,
                                   const juce::String& vertexText, const juce::String& fragmentText, bool translate)
{
    slot.key = key;
    slot.log.clear();
    slot.attributes.reset();
    slot.uniforms.reset();
    slot.program = std::make_unique<juce::OpenGLShaderProgram> (context);

    const auto vertex = translate ? juce::OpenGLHelpers::translateVertexShaderToV3 (vertexText) : vertexText;
    const auto fragment = translate ? juce::OpenGLHelpers::translateFragmentShaderToV3 (fragmentText) : fragmentText;

    // Short-circuits: the vertex stage compiles only when both texts are present, the fragment
    // stage only when the vertex stage compiled.
    bool ok = vertexText.isNotEmpty() && fragmentText.isNotEmpty();
    if (! ok)
        slot.log << "missing source\n";
    ok = ok && compileStage (*slot.program, GL_VERTEX_SHADER, vertex, slot.log);
    ok = ok && compileStage (*slot.program, GL_FRAGMENT_SHADER, fragment, slot.log);
    // A program may write several targets at once (the raster columns part writes the three
    // layers of the column rows): its outputs are placed before the link, as the language version
    // translated to cannot place them itself, and checked after it.
    struct FragmentOutput { const char* name; GLint location; };
    static constexpr FragmentOutput outputs[] = { { "fragColor", 0 }, { "columnTops", 1 }, { "columnTopsEnd", 2 } };
    // Bound locations take effect at the link, so they must be set before it.
    if (ok && translate)
        for (const auto& output : outputs)
            glBindFragDataLocation (slot.program->getProgramID(), (GLuint) output.location, output.name);
    if (ok)
    {
        ok = slot.program->link();
        const auto programId = slot.program->getProgramID();
        GLint length = 0;
        glGetProgramiv (programId, GL_INFO_LOG_LENGTH, &length);
        if (length > 1)
        {
            juce::HeapBlock<GLchar> message ((size_t) length + 1, true);
            glGetProgramInfoLog (programId, length, nullptr, message.get());
            slot.log << "link: " << juce::String (message.get()).trim() << "\n";
        }
        // A location of -1 means the program does not write that output and is accepted; only an
        // output placed elsewhere fails the build. Untranslated programs skip the check.
        for (const auto& output : outputs)
        {
            const auto location = ok && translate ? glGetFragDataLocation (programId, output.name) : -1;
            if (location != -1 && location != output.location)
            {
                slot.log << "output " << output.name << " at " << location << " rather than " << output.location << "\n";
                ok = false;
            }
        }
    }

    // Resetting the program makes use return false and the passes skip this slot.
    if (! ok)
    {
        // The passes skip an empty slot; the log says why it is empty.
        juce::Logger::writeToLog ("Korvo shader program " + key + " failed to build:\n" + slot.log);
        slot.program.reset();
        return;
    }

    // Handles are looked up only in a linked program, so a slot with a program always has them.
    slot.attributes = std::make_unique<LoudnessShaderAttributes> (*slot.program);
    slot.uniforms = std::make_unique<LoudnessShaderUniforms> (*slot.program);
}

// After release, buildLoaded and buildOnFirstUse build nothing without a context, yet still mark
// slots tried: a get before the next load returns an empty slot and does not retry. The texts are
// kept.
void LoudnessShaderLibrary::release()
{
    for (auto& slot : slots)
    {
        slot.attributes.reset();
        slot.uniforms.reset();
        slot.program.reset();
    }
    tried.fill (false);
    loadedContext = nullptr;
}

// May build the program first through get; on false no program has been bound.
bool LoudnessShaderLibrary::use (int index)
{
    const auto& slot = get (index);
    if (slot.program == nullptr)
        return false;
    slot.program->use();
    return true;
}
