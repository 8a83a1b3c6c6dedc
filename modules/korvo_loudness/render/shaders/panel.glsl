// The frame around the display area: the display area stays transparent, its border becomes
// opaque background and the outside shows the panel texture with a quarter of background.
// The whole result is no more opaque than panelParam.x.
uniform sampler2D sourceTexture;
uniform vec4 panelParam;

void main()
{
    vec2 p = gl_FragCoord.xy;
    vec2 uv = p / resolution.xy;
    vec4 current;

    if (hud.z == 0.0 || hud.w == 0.0)
    {
        current = vec4(panelColour(uv, 0.5), 1.0);
    }
    else
    {
        current = vec4(background.rgb, 0.0);

        if (hud.z < 0.0 || hud.w < 0.0)
        {
            current = vec4(panelColour(uv, 1.0), 1.0);
        }
        else if (hud.z != resolution.x || hud.w != resolution.y)
        {
            vec4 b = hudBounds();
            vec2 e = edgeWidth();
            float inner = linearstep(b.x, b.x + e.x, p.x) * linearstep(b.z, b.z - e.x, p.x)
                        * linearstep(b.y, b.y + e.y, p.y) * linearstep(b.w, b.w - e.y, p.y);
            float outer = linearstep(b.x - e.x, b.x, p.x) * linearstep(b.z + e.x, b.z, p.x)
                        * linearstep(b.y - e.y, b.y, p.y) * linearstep(b.w + e.y, b.w, p.y);
            current = mix(vec4(background.rgb, 1.0), current, inner);
            current = mix(vec4(panelColour(uv, 1.0), 1.0), current, clamp(outer + 0.25, 0.0, 1.0));
        }
    }

    current.a = min(current.a, panelParam.x);
    gl_FragColor = current;

    // Exposes the source sampler like the delta programs (resolution is never negative), at
    // little cost to the pixels that run the branch masked (see KEEP_SAMPLER).
    if (resolution.x < 0.0)
        gl_FragColor.x += KEEP_SAMPLER(sourceTexture);
}
