// The one vertex program of every pass. Positions arrive in -1..1 (the batch maps pixels);
// everything else is passed through to the fragment programs (and, in the builds for two of the
// raster parts, the draw's constants: see RASTER_CONSTANTS below).
attribute vec2 position;
attribute vec4 colorAttr;
attribute vec2 texcoord;
attribute vec4 rect;
attribute float textureRow;
attribute float bucketCount;
attribute float bucketOffset;

uniform vec4 resolution;

varying vec4 vColour;
varying vec2 vTexcoord;
varying vec4 vRect;
varying float vTextureRow;
varying float vBucketCount;
varying float vBucketOffset;
varying vec2 vPixel;

#ifdef RASTER_CONSTANTS
// Built so for the raster parts that read their draw's constants as flat varyings (see the raster
// program), which also keeps every uniform those builds expose.
uniform vec4 hud;
uniform vec2 center;
uniform vec4 themeParam;
uniform vec4 background;
uniform vec4 foreground;
uniform sampler2D panelTexture;
uniform sampler2D meterTexture;
// @raster-uniforms

// resolution, themeParam, background, rectOverscan, rectInner and shaderParam, in that order.
flat varying vec4 fConstants[6];
#endif

void main()
{
    vColour = colorAttr;
    vTexcoord = texcoord;
    vRect = rect;
    vTextureRow = textureRow;
    vBucketCount = bucketCount;
    vBucketOffset = bucketOffset;
    vPixel = (position + 1.0) * 0.5 * resolution.xy;
    gl_Position = vec4(position, 0.0, 1.0);
#ifdef RASTER_CONSTANTS
    fConstants = vec4[6](resolution, themeParam, background, rectOverscan, rectInner, shaderParam);
    // Kept, whichever of them the fragment program reads: resolution is never negative.
    if (resolution.x < 0.0)
        gl_Position.x += hud.x + center.x + foreground.x + rectOuter.x + bandBounds.x + bandColor.x + traceParam.x + mousePos.x
                       + themeParam.x + background.x + rectOverscan.x + rectInner.x + shaderParam.x
                       + float(textureSize(panelTexture, 0).x + textureSize(meterTexture, 0).x + textureSize(sourceBuffer)
                               + textureSize(columnTexture, 0).x + textureSize(levelTexture, 0).x);
#endif
}
