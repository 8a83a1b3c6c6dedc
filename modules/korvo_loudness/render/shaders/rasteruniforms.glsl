// The raster program's own uniforms, put in place of the marker line of the raster program and
// of the vertex program (for its builds that pass the draw's constants on: see RASTER_CONSTANTS
// there) by EmbedShaders.cmake, so that both stages declare them alike.
uniform samplerBuffer sourceBuffer;
uniform sampler2DArray columnTexture;
uniform sampler2D levelTexture;
uniform vec4 rectOverscan;
uniform vec4 rectInner;
uniform vec4 rectOuter;
uniform vec4 bandBounds;
uniform vec4 bandColor;
uniform vec4 traceParam;
uniform vec4 shaderParam;
uniform vec4 mousePos;
