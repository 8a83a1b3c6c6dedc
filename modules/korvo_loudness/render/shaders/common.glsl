// Shared by every fragment program. Coordinates are window coordinates of the target
// (gl_FragCoord, y upward); `hud` counts its y from the top edge.
uniform vec4 resolution;    // target size in pixels (x, y)
uniform vec4 hud;           // display area in target pixels: x, y from the top, width, height
uniform vec2 center;        // centre of the display area in framebuffer pixels
uniform vec4 themeParam;    // reference size (x, y), rectangular, dotted
uniform vec4 background;
uniform vec4 foreground;
uniform sampler2D panelTexture;
uniform sampler2D meterTexture;

// Keeps a sampler active from a branch that never runs. A software rasterizer runs such a branch
// for every pixel, only masked: the sampler's size, where the language has it, costs it little,
// where a lookup is a whole filtered read.
#if __VERSION__ >= 130
#define KEEP_SAMPLER(s) float(textureSize(s, 0).x)
#else
#define KEEP_SAMPLER(s) texture2D(s, vec2(0.0)).x
#endif

varying vec4 vColour;
varying vec2 vTexcoord;
varying vec4 vRect;
varying float vTextureRow;
varying float vBucketCount;
varying float vBucketOffset;
varying vec2 vPixel;

// Pixel widths are designed at the reference size and scale with the target.
vec2 scaler()
{
    return resolution.xy / max(themeParam.xy, vec2(1.0));
}

vec2 edgeWidth()
{
    return 2.0 * scaler();
}

// The display area in window coordinates: left, lower, right, upper.
vec4 hudBounds()
{
    return vec4(hud.x, resolution.y - (hud.y + hud.w), hud.x + hud.z, resolution.y - hud.y);
}

bool insideHud(vec2 p)
{
    vec4 b = hudBounds();
    return p.x >= b.x && p.x < b.z && p.y >= b.y && p.y < b.w;
}

bool insideInnerHud(vec2 p)
{
    vec4 b = hudBounds();
    vec2 e = edgeWidth();
    return p.x >= b.x + e.x && p.x < b.z - e.x && p.y >= b.y + e.y && p.y < b.w - e.y;
}

// A fixed grain per integer pixel position.
float noise(vec2 p)
{
    return fract(52.9829189 * fract(dot(floor(p), vec2(0.06711056, 0.00583715))));
}

float vignette(vec2 uv, float k)
{
    vec2 d = uv - 0.5;
    return 1.0 - k * smoothstep(0.12, 0.50, dot(d, d));
}

// 0 at a, 1 at b, for either order of a and b; a step where they meet.
float linearstep(float a, float b, float x)
{
    float span = b - a;
    if (span == 0.0)
        return step(a, x);
    return clamp((x - a) / span, 0.0, 1.0);
}

float brightnessOf(vec3 c)
{
    return dot(c, vec3(0.333));
}

vec3 panelColour(vec2 uv, float weight)
{
    return mix(background.rgb, foreground.rgb, brightnessOf(texture2D(panelTexture, uv).rgb) * weight);
}
