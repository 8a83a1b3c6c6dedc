// Threshold quads: the vertex colour over the background, shaded by the meter texture, inside
// the display area only.
void main()
{
    if (insideInnerHud(gl_FragCoord.xy))
    {
        float level = brightnessOf(texture2D(meterTexture, gl_FragCoord.xy / resolution.xy, 1.0).rgb);
        gl_FragColor = vec4(mix(background.rgb, vColour.rgb, level), vColour.a);
    }
    else
    {
        gl_FragColor = vec4(background.rgb, 0.0);
    }
}
