// The delta field: reprocesses the previous frame (sourceTexture) with a displacement chosen
// by DELTA_VARIANT (defined in front of this text), so that content drifts and dissolves into
// the panel frame by frame. shaderParam.x sets how fast old content dissolves,
// deltaFieldParam the motion (x = a, y = b, z = f, w = overall weight).
uniform sampler2D sourceTexture;
uniform float deltaFieldWeight;
uniform vec4 deltaFieldParam;
uniform vec4 shaderParam;
uniform vec4 panelParam;

vec2 displacement(vec2 edge)
{
    float a = deltaFieldParam.x;
    float b = deltaFieldParam.y;
    float f = deltaFieldParam.z;
    vec2 shifted = edge - center;
    vec2 phase = ((edge / resolution.xy) * 2.0 - 1.0) * 3.1415;
    // A centre at the origin (no display area yet) must not divide by zero.
    vec2 safeCenter = max(center, vec2(1.0));
    vec2 offs = vec2(0.0);

#if DELTA_VARIANT == 1
    offs = vec2(sin(phase.y * a) * f, sin(phase.x * b) * f);
#elif DELTA_VARIANT == 2 || DELTA_VARIANT == 4
    offs = ((center - edge) / safeCenter) * f + vec2(a - 1.0, b - 1.0);
 #if DELTA_VARIANT == 4
    float wave = phase.y * a + phase.x * b;
    offs += vec2(cos(wave), sin(wave)) * f;
 #endif
#elif DELTA_VARIANT == 3 || DELTA_VARIANT == 5
    float radius = length(shifted);
    // atan (0, 0) is undefined: the centre itself keeps angle 0.
    float angle = radius > 0.0 ? atan(shifted.y, shifted.x) : 0.0;
 #if DELTA_VARIANT == 3
    radius += sin(phase.y * a) * f - cos(phase.x * b) * f;
 #else
    radius += (radius / resolution.x) * a * f;
 #endif
    angle += (b / resolution.x) * f;
    offs = shifted - radius * vec2(cos(angle), sin(angle));
#endif

    return offs * deltaFieldParam.w;
}

void main()
{
    vec2 pixel = floor(gl_FragCoord.xy);
    vec2 s = scaler();
    vec2 lowerEdge = pixel + displacement(pixel) * s;
    vec2 upperEdge = pixel + 1.0 + displacement(pixel + 1.0) * s;
    bool inner = insideInnerHud(gl_FragCoord.xy);
    float grain = noise(pixel);

    vec3 panel = mix(panelColour(lowerEdge / resolution.xy, 1.0), background.rgb, inner ? 0.85 : 0.95);

    vec2 middle = (lowerEdge + upperEdge) * 0.5;
    vec3 previous = insideHud(middle) ? texture2D(sourceTexture, middle / resolution.xy).rgb : panel;
    previous = mix(previous, panel, clamp(shaderParam.x + (grain - 0.5) * 0.045, 0.0, 1.0));

    vec3 rgb = panel;
    if (inner)
    {
        rgb = mix(panel, previous, deltaFieldWeight);
        rgb = clamp(rgb * vignette(gl_FragCoord.xy / resolution.xy, 0.08) + (grain - 0.5) * 0.025, 0.0, 1.0);
    }

    // A value that is not finite (a parameter out of any sensible range) would stay in a float
    // framebuffer forever through the feedback: such a pixel shows the background instead.
    if (! all(lessThan(abs(rgb), vec3(2.0))))
        rgb = background.rgb;

    gl_FragColor = vec4(rgb, 1.0);

    // Every delta program exposes the same uniforms as its siblings, so that the editor feeds
    // them all alike: keep those this variant does not need (resolution is never negative).
    // A software rasterizer runs the branch for every pixel, only masked: one component of each
    // uniform keeps it, and a sampler's size (where the language has it) keeps the sampler
    // without sampling it.
    if (resolution.x < 0.0)
        gl_FragColor.x += KEEP_SAMPLER(meterTexture) + panelParam.x + deltaFieldParam.x + center.x;
}
