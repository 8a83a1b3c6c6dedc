// Copies the 2-D layer (bound as panelTexture); the pass blends it premultiplied.
void main()
{
    gl_FragColor = texture2D(panelTexture, gl_FragCoord.xy / resolution.xy);

    // Exposes the colours and the display area like the other full-screen programs
    // (resolution is never negative).
    if (resolution.x < 0.0)
        gl_FragColor.x += background.x + foreground.x + hud.x;
}
