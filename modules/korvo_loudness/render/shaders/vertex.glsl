// The one vertex program of every pass. Positions arrive in -1..1 (the batch maps pixels);
// everything else is passed through to the fragment programs.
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
}
