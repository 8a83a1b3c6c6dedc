// The delta pass without feedback: a quiet panel inside the display area, nothing outside.
uniform sampler2D sourceTexture;

void main()
{
    vec2 uv = gl_FragCoord.xy / resolution.xy;

    if (insideInnerHud(gl_FragCoord.xy))
        gl_FragColor = vec4(mix(panelColour(uv, 1.0), background.rgb, 0.9), 1.0);
    else
        gl_FragColor = vec4(background.rgb, 0.0);

    // Exposes the delta programs' samplers and centre as well (resolution is never negative), at
    // little cost to the pixels that run the branch masked (see KEEP_SAMPLER).
    if (resolution.x < 0.0)
        gl_FragColor.x += KEEP_SAMPLER(sourceTexture) + KEEP_SAMPLER(meterTexture) + center.x;
}
