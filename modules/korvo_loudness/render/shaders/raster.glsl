// One panel of spectral buckets drawn over its quad. ROTATE and FLIP are defined in front of
// this text: ROTATE swaps the main axis (frequency, x) and the cross axis (level, y), FLIP
// mirrors the meter texture along the cross axis.
//
// RASTER_PART (defined in front by the editor for further builds of each variant) selects the
// program for one part of a panel that the editor has split by what can reach each pixel:
// - 0, the whole quad: everything below;
// - 1, pixels within reach of the upper trace only: the lower trace, the newest sample's dot,
//   the band and the faded split edges reach none of them;
// - 2, pixels beyond every trace's reach (and of the dot, band and edges): the same colours
//   without reading the buckets the traces need or searching them, the distance staying "far"
//   as the search would leave it;
// - 3, the column rows that parts 1 and 2 read rather than work the same out from the buckets
//   again at every pixel: drawn over one pixel per main position in the panel's COLUMN_FOLD rows
//   (from COLUMN_FOLD times its texture row) of a float target of three layers, main position
//   COLUMN_FOLD * x + the row within the panel's, it writes there, as the other parts compute it,
//   the fill's reach (filled, low, high: after the lean towards the neighbour) and the first of
//   the segments within the halo's reach of it (layer 0), then the bucket tops the trace search
//   sees around the main position (NO_TOP where it sees none) and the last of those segments
//   (layers 1 and 2, written by the same pixel as further outputs);
// - 4, the meter levels that parts 1 and 2 read where LEVELS_KEPT is defined as 1: drawn over the
//   panel's quad in a float target of the window's size, it writes there the level of the meter
//   texture each pixel reads, which depends on the pixel and the panel's quad alone and so stays
//   the same from frame to frame, where sampling the texture is much of what a pixel costs.
// Each part computes what the whole quad's program computes at its pixels.
//
// RECTANGULAR and DOTTED (defined in front, 0 or 1, for further builds of parts 1 to 3) fix the
// theme's switches that themeParam.z and themeParam.w give otherwise.
//
// @raster-uniforms

#ifndef RASTER_PART
#define RASTER_PART 0
#endif
#ifndef LEVELS_KEPT
#define LEVELS_KEPT 0
#endif

// The upper trace and fill parts, the most pixels of a panel, take the draw's constants that
// they read from the vertex program (built for them with RASTER_CONSTANTS defined) as flat
// varyings: a software rasterizer reads a fragment program's uniform lane by lane at every pixel,
// a flat varying once for the primitive. The vertex program also keeps every uniform these
// builds expose.
#define FLAT_CONSTANTS (RASTER_PART == 1 || RASTER_PART == 2)
#if FLAT_CONSTANTS
flat varying vec4 fConstants[6];
#define resolution fConstants[0]
#define themeParam fConstants[1]
#define background fConstants[2]
#define rectOverscan fConstants[3]
#define rectInner fConstants[4]
#define shaderParam fConstants[5]
#endif
#define METER_LEVELS (RASTER_PART == 4)
#define FILL_COLUMNS (RASTER_PART == 3)
#define FILL_ONLY (RASTER_PART == 2)
#define UPPER_TRACE_ONLY (RASTER_PART == 1)
#define PLAIN (RASTER_PART != 0)

const int WINDOW = 3;       // buckets examined on each side of the pixel's own
const int SPAN = 2 * WINDOW + 1;
const float NO_TOP = -3.0e38;   // a bucket top the search does not see, in the column rows
// Main positions per texel of a column row, one on each of as many rows: a panel's rows then fill
// whole blocks of pixels, where a software rasterizer shades a row of one in blocks of four.
const int COLUMN_FOLD = 4;

#if FILL_COLUMNS
// Layers 1 and 2 of the column target, beside the colour output's layer 0.
out vec4 columnTops;
out vec4 columnTopsEnd;
#endif

// The texel of the column rows that holds main position m of the panel's row.
ivec3 columnTexel(float m, int layer)
{
    int position = int(m);
    return ivec3(position / COLUMN_FOLD, COLUMN_FOLD * int(vTextureRow + 0.5) + position % COLUMN_FOLD, layer);
}

// The column rows' texel t, read as texelFetch would read it, by its centre: a software rasterizer
// works out a level of detail for every pixel that texelFetch reads, and none for a texture of
// one level read without filtering.
vec4 columnAt(ivec3 t)
{
    return texture(columnTexture, vec3((vec2(t.xy) + 0.5) / vec2(textureSize(columnTexture, 0).xy), float(t.z)));
}

float mainOf(vec2 v) { return ROTATE != 0 ? v.y : v.x; }
float crossOf(vec2 v) { return ROTATE != 0 ? v.x : v.y; }
float mainStart(vec4 r) { return ROTATE != 0 ? r.y : r.x; }
float mainExtent(vec4 r) { return ROTATE != 0 ? r.w : r.z; }
float crossStart(vec4 r) { return ROTATE != 0 ? r.x : r.y; }
float crossExtent(vec4 r) { return ROTATE != 0 ? r.z : r.w; }

// False for NaN and both infinities.
bool hasValue(float v)
{
    return v > -1.0e30 && v < 1.0e30;
}

// Never more buckets than a row of the buffer holds, and never none.
int bucketTotal()
{
    return clamp(int(vBucketCount + 0.5), 1, max(int(resolution.x), 1));
}

vec4 bucketTexel(int j, int total)
{
    int row = int(vTextureRow + 0.5);
    return texelFetch(sourceBuffer, row * int(resolution.x) + clamp(j, 0, total - 1));
}

// The square of the distance: the search keeps the least and takes one square root of it, the
// same as the least of the distances since the square root never falls as its argument rises.
float squaredDistance(vec2 p, vec2 q)
{
    vec2 pq = p - q;
    return dot(pq, pq);
}

float segmentDistanceSquared(vec2 p, vec2 a, vec2 b)
{
    vec2 ab = b - a;
    float lengthSquared = dot(ab, ab);
    float t = lengthSquared > 0.0 ? clamp(dot(p - a, ab) / lengthSquared, 0.0, 1.0) : 0.0;
    return squaredDistance(p, a + ab * t);
}

// Premultiplied layers, composed front over back.
vec4 layer(vec3 rgb, float alpha)
{
    float a = clamp(alpha, 0.0, 1.0);
    return vec4(clamp(rgb, 0.0, 1.0) * a, a);
}

vec4 over(vec4 front, vec4 back)
{
    return front + back * (1.0 - front.a);
}

float cover(float distanceToLine, float radius, float antialias)
{
    return clamp((radius - distanceToLine) / antialias + 0.5, 0.0, 1.0);
}

// The first and last of the segments around the bucket at `index` whose main extent comes within
// `within` of main position m: a pixel further than the halo's reach along the main axis from a
// segment (and so from every point of it) is not covered by it, so the search need not look.
void searchWindow(float m, float origin, float size, int index, bool rectangular, float within, out int first, out int last)
{
    first = SPAN;
    last = -1;
    for (int i = 0; i < SPAN; ++i)
    {
        float start = origin + size * float(index - WINDOW + i) + (rectangular ? 0.0 : 0.5 * size);
        if (start - m <= within && m - (start + size) <= within)
        {
            first = min(first, i);
            last = max(last, i);
        }
    }
}

#if UPPER_TRACE_ONLY
// One step of the distance search: the segments that start at the bucket `i` places from the
// window's first (its top and, where present, the next one's), measured from p into d2. The
// upper trace part calls it once per place with the places fixed, as plain code: a loop over
// arrays indexed per pixel runs lane by lane on a software rasterizer.
void searchStep(int i, vec2 p, float origin, float size, int index, bool rectangular, bool dotted,
                float top, bool has, float nextTop, bool hasNextTop, bool hasPreviousTop, inout float d2)
{
    float left = origin + size * float(index - WINDOW + i);
    if (rectangular)
    {
        if (has)
            d2 = min(d2, segmentDistanceSquared(p, vec2(left, top), vec2(left + size, top)));
        if (! dotted && has && hasNextTop)
            d2 = min(d2, segmentDistanceSquared(p, vec2(left + size, top), vec2(left + size, nextTop)));
    }
    else if (has)
    {
        float mid = left + 0.5 * size;
        if (hasNextTop)
            d2 = min(d2, segmentDistanceSquared(p, vec2(mid, top), vec2(mid + size, nextTop)));
        else if (! hasPreviousTop)
            d2 = min(d2, squaredDistance(p, vec2(mid, top)));
    }
}

#endif

// The meter texture's level at the quad's texture coordinates, mirrored along the cross axis
// where the variant flips.
float meterLevel(vec2 texcoord)
{
    vec2 meterUv = fract(texcoord);
    if (FLIP != 0)
    {
        if (ROTATE != 0)
            meterUv.x = 1.0 - meterUv.x;
        else
            meterUv.y = 1.0 - meterUv.y;
    }
    // The meter texture has no mipmaps and filters alike both ways: a bias of the level of detail
    // changes nothing it reads, and without one software OpenGL works out no level at every pixel.
    return clamp((brightnessOf(texture2D(meterTexture, meterUv).rgb) - 0.5) * 1.6 + 0.5, 0.0, 1.0);
}

// The trace's cross position at a main position: the bucket tops, as steps or interpolated
// between bucket centres.
bool traceAt(float mainPos, int total, float origin, float size, float crossBase, float crossSpan,
             bool rectangular, out float value)
{
    value = 0.0;
    float rel = (mainPos - origin) / size;

    if (rectangular)
    {
        int j = int(floor(rel));
        if (j < 0 || j >= total)
            return false;
        float top = bucketTexel(j, total).y;
        value = crossBase + top * crossSpan;
        return hasValue(top);
    }

    float centred = rel - 0.5;
    int j0 = int(floor(centred));
    float k = centred - float(j0);
    bool has0 = j0 >= 0 && j0 < total;
    bool has1 = j0 + 1 >= 0 && j0 + 1 < total;
    float top0 = has0 ? bucketTexel(j0, total).y : 0.0;
    float top1 = has1 ? bucketTexel(j0 + 1, total).y : 0.0;
    has0 = has0 && hasValue(top0);
    has1 = has1 && hasValue(top1);

    if (has0 && has1)
        value = crossBase + mix(top0, top1, k) * crossSpan;
    else if (has0)
        value = crossBase + top0 * crossSpan;
    else if (has1)
        value = crossBase + top1 * crossSpan;

    return has0 || has1;
}

void main()
{
#if FILL_COLUMNS
    // The pixel centre of the main position this texel holds, as exact as gl_FragCoord's.
    float columnMain = float(COLUMN_FOLD * int(gl_FragCoord.x) + int(gl_FragCoord.y) - COLUMN_FOLD * int(vTextureRow + 0.5)) + 0.5;
    vec2 frag = ROTATE != 0 ? vec2(0.5, columnMain) : vec2(columnMain, 0.5);
#else
    vec2 frag = gl_FragCoord.xy;
#endif
    float m = mainOf(frag);
    float c = crossOf(frag);
    vec2 p = vec2(m, c);

    float innerStart = mainStart(rectInner);
    float innerEnd = innerStart + mainExtent(rectInner);
    if (m < innerStart || m >= innerEnd)
        discard;

    int total = bucketTotal();
    float extent = mainExtent(rectOverscan);
    float size = max(extent / float(total), 1.0e-3);
    float origin = mainStart(rectOverscan) - vBucketOffset * extent;
    float crossBase = crossStart(rectOverscan);
    float crossSpan = crossExtent(rectOverscan);

    // The quad's texture coordinates at the pixel, from its window position rather than
    // interpolated over the primitive, so that they are the same however the editor splits the
    // quad into parts: u runs from 1 at the quad's left edge to 0 at its right, v from 0 at its
    // bottom to 1 at its top.
    vec2 texcoord = vec2(1.0 - (frag.x - rectOverscan.x) / rectOverscan.z, (frag.y - rectOverscan.y) / rectOverscan.w);
    float along = ROTATE != 0 ? texcoord.y : 1.0 - texcoord.x;
    int index = int(floor((along + vBucketOffset) * float(total)));

#if METER_LEVELS
    vec4 result = vec4(meterLevel(texcoord), 0.0, 0.0, 1.0);
#else

    // As scaler() computes it, from the constants this build reads.
    vec2 s = resolution.xy / max(themeParam.xy, vec2(1.0));
    float minScaler = min(s.x, s.y);
    float maxScaler = max(s.x, s.y);
    float scale = max(1.0, minScaler);
    float border = shaderParam.z * 15.0 * minScaler;
    // RECTANGULAR and DOTTED, where defined in front (0 or 1), are the theme's two switches fixed
    // for the build, chosen by the editor from the same uniforms: a software rasterizer then runs
    // only the branch every pixel takes rather than both, masked.
#ifdef RECTANGULAR
    bool rectangular = RECTANGULAR != 0;
#else
    bool rectangular = themeParam.z >= 0.5;
#endif
#ifdef DOTTED
    bool dotted = DOTTED != 0;
#else
    bool dotted = themeParam.w >= 0.5;
#endif

    float lineAntialias = 0.70 * scale;
    float coreRadius = max(0.65 * scale, 0.22 * border);
    float lineRadius = max(1.25 * scale, 0.58 * border);
    float haloRadius = max(2.00 * scale, 1.25 * border);

#if RASTER_PART == 2
    // The fill part searches no trace and reads the fill's reach at its main position from the
    // panel's row that the columns part wrote.
    vec4 column = columnAt(columnTexel(m, 0));
    bool fill = column.x > 0.5;
    float fillLow = column.y;
    float fillHigh = column.z;
#else
#if UPPER_TRACE_ONLY
    vec4 near0 = columnAt(columnTexel(m, 1));
    vec4 near1 = columnAt(columnTexel(m, 2));
    vec4 column = columnAt(columnTexel(m, 0));
    // The tops the columns part saw, each with whether it saw one (no arrays: see searchStep).
    bool has0 = near0.x > 0.5 * NO_TOP, has1 = near0.y > 0.5 * NO_TOP, has2 = near0.z > 0.5 * NO_TOP,
         has3 = near0.w > 0.5 * NO_TOP, has4 = near1.x > 0.5 * NO_TOP, has5 = near1.y > 0.5 * NO_TOP,
         has6 = near1.z > 0.5 * NO_TOP;
    float top0 = has0 ? near0.x : 0.0, top1 = has1 ? near0.y : 0.0, top2 = has2 ? near0.z : 0.0,
          top3 = has3 ? near0.w : 0.0, top4 = has4 ? near1.x : 0.0, top5 = has5 ? near1.y : 0.0,
          top6 = has6 ? near1.z : 0.0;
#else
    // Buckets wider than the halo need fewer neighbours: only those a trace within reach of
    // the pixel can come from are read.
    int reach = min(WINDOW, int(ceil((haloRadius + lineAntialias) / size)) + 1);

    float tops[SPAN];
    float bottoms[SPAN];
    bool hasTop[SPAN];
    bool hasBottom[SPAN];
    for (int i = 0; i < SPAN; ++i)
    {
        int j = index - WINDOW + i;
        tops[i] = 0.0;
        bottoms[i] = 0.0;
        hasTop[i] = false;
        hasBottom[i] = false;
        // The fill needs only the pixel's own bucket and its two neighbours.
        bool needed = ! FILL_ONLY || abs(i - WINDOW) <= 1;
        if (needed && j >= 0 && j < total && abs(i - WINDOW) <= reach)
        {
            vec4 texel = bucketTexel(j, total);
            tops[i] = crossBase + texel.y * crossSpan;
            bottoms[i] = crossBase + texel.z * crossSpan;
            hasTop[i] = hasValue(texel.y) && hasValue(tops[i]);
            hasBottom[i] = texel.w > 0.0 && hasValue(texel.z) && hasValue(bottoms[i]);
        }
    }
#endif

    // Most pixels lie far above or below every trace: they skip the distance search.
#if UPPER_TRACE_ONLY
    float lowest = min(min(min(has0 ? top0 : 1.0e30, has1 ? top1 : 1.0e30), min(has2 ? top2 : 1.0e30, has3 ? top3 : 1.0e30)),
                       min(min(has4 ? top4 : 1.0e30, has5 ? top5 : 1.0e30), has6 ? top6 : 1.0e30));
    float highest = max(max(max(has0 ? top0 : -1.0e30, has1 ? top1 : -1.0e30), max(has2 ? top2 : -1.0e30, has3 ? top3 : -1.0e30)),
                        max(max(has4 ? top4 : -1.0e30, has5 ? top5 : -1.0e30), has6 ? top6 : -1.0e30));
    vec2 topRange = vec2(lowest, highest);
    vec2 bottomRange = vec2(1.0e30, -1.0e30);
#else
    vec2 topRange = vec2(1.0e30, -1.0e30);
    vec2 bottomRange = vec2(1.0e30, -1.0e30);
    for (int i = 0; i < SPAN; ++i)
    {
        if (hasTop[i])
            topRange = vec2(min(topRange.x, tops[i]), max(topRange.y, tops[i]));
        if (hasBottom[i])
            bottomRange = vec2(min(bottomRange.x, bottoms[i]), max(bottomRange.y, bottoms[i]));
    }
#endif
    float margin = haloRadius + lineAntialias;
    bool nearTrace = ! FILL_ONLY && ! FILL_COLUMNS
                  && ((c >= topRange.x - margin && c <= topRange.y + margin)
                      || (! UPPER_TRACE_ONLY && c >= bottomRange.x - margin && c <= bottomRange.y + margin));

    // The segments within reach of the pixel's main position, a pixel spare for rounding: the
    // upper trace part reads those the columns part found.
#if UPPER_TRACE_ONLY
    int searchFirst = int(column.w + 0.5);
    int searchLast = int(near1.w + 0.5);
#elif FILL_COLUMNS
    int searchFirst, searchLast;
    searchWindow(m, origin, size, index, rectangular, margin + 1.0, searchFirst, searchLast);
#else
    int searchFirst = 0;
    int searchLast = SPAN - 1;
#endif

    // Distance to the traces through the bucket tops and, where present, the bottoms.
    float d2 = 1.0e12;
#if UPPER_TRACE_ONLY
    if (nearTrace)
    {
#define SEARCH_STEP(I, TOP, HAS, NEXT_TOP, HAS_NEXT, HAS_PREVIOUS) \
        if (I >= searchFirst && I <= searchLast) \
            searchStep(I, p, origin, size, index, rectangular, dotted, TOP, HAS, NEXT_TOP, HAS_NEXT, HAS_PREVIOUS, d2)
        SEARCH_STEP(0, top0, has0, top1, has1, false);
        SEARCH_STEP(1, top1, has1, top2, has2, has0);
        SEARCH_STEP(2, top2, has2, top3, has3, has1);
        SEARCH_STEP(3, top3, has3, top4, has4, has2);
        SEARCH_STEP(4, top4, has4, top5, has5, has3);
        SEARCH_STEP(5, top5, has5, top6, has6, has4);
        SEARCH_STEP(6, top6, has6, 0.0, false, has5);
#undef SEARCH_STEP
    }
#else
    for (int i = searchFirst; i <= searchLast && nearTrace; ++i)
    {
        float left = origin + size * float(index - WINDOW + i);
        int next = min(i + 1, SPAN - 1);
        bool hasNext = i + 1 < SPAN;

        if (rectangular)
        {
            if (hasTop[i])
                d2 = min(d2, segmentDistanceSquared(p, vec2(left, tops[i]), vec2(left + size, tops[i])));
            if (! UPPER_TRACE_ONLY && hasBottom[i])
                d2 = min(d2, segmentDistanceSquared(p, vec2(left, bottoms[i]), vec2(left + size, bottoms[i])));
            if (! dotted && hasNext)
            {
                if (hasTop[i] && hasTop[next])
                    d2 = min(d2, segmentDistanceSquared(p, vec2(left + size, tops[i]), vec2(left + size, tops[next])));
                if (! UPPER_TRACE_ONLY && hasBottom[i] && hasBottom[next])
                    d2 = min(d2, segmentDistanceSquared(p, vec2(left + size, bottoms[i]), vec2(left + size, bottoms[next])));
            }
        }
        else
        {
            float mid = left + 0.5 * size;
            int previous = max(i - 1, 0);
            bool hasPrevious = i > 0;

            if (hasTop[i])
            {
                if (hasNext && hasTop[next])
                    d2 = min(d2, segmentDistanceSquared(p, vec2(mid, tops[i]), vec2(mid + size, tops[next])));
                else if (! (hasPrevious && hasTop[previous]))
                    d2 = min(d2, squaredDistance(p, vec2(mid, tops[i])));
            }
            if (! UPPER_TRACE_ONLY && hasBottom[i])
            {
                if (hasNext && hasBottom[next])
                    d2 = min(d2, segmentDistanceSquared(p, vec2(mid, bottoms[i]), vec2(mid + size, bottoms[next])));
                else if (! (hasPrevious && hasBottom[previous]))
                    d2 = min(d2, squaredDistance(p, vec2(mid, bottoms[i])));
            }
        }
    }
#endif

    float d = sqrt(d2);

    // The fill of the bucket under the pixel, interpolated towards its neighbour between
    // bucket centres unless the buckets are steps.
#if UPPER_TRACE_ONLY
    bool fill = column.x > 0.5;
    float fillLow = column.y;
    float fillHigh = column.z;
#else
    bool fill = false;
    float fillLow = 0.0;
    float fillHigh = 0.0;
    if (hasTop[WINDOW])
    {
        fill = true;
        fillHigh = tops[WINDOW];
        fillLow = hasBottom[WINDOW] ? bottoms[WINDOW] : crossBase;

        if (! rectangular)
        {
            float mid = origin + size * (float(index) + 0.5);
            int other = m >= mid ? WINDOW + 1 : WINDOW - 1;
            if (hasTop[other])
            {
                float k = clamp(abs(m - mid) / size, 0.0, 1.0);
                fillHigh = mix(fillHigh, tops[other], k);
                fillLow = mix(fillLow, hasBottom[other] ? bottoms[other] : crossBase, k);
            }
        }
    }
#endif
#endif

#if FILL_COLUMNS
    vec4 result = vec4(fill ? 1.0 : 0.0, fillLow, fillHigh, float(searchFirst));
    columnTops = vec4(hasTop[0] ? tops[0] : NO_TOP, hasTop[1] ? tops[1] : NO_TOP, hasTop[2] ? tops[2] : NO_TOP,
                      hasTop[3] ? tops[3] : NO_TOP);
    columnTopsEnd = vec4(hasTop[4] ? tops[4] : NO_TOP, hasTop[5] ? tops[5] : NO_TOP, hasTop[6] ? tops[6] : NO_TOP,
                         float(searchLast));
#else
    vec3 vertex = vColour.rgb;
    float vertexAlpha = vColour.a;

#if LEVELS_KEPT && (FILL_ONLY || UPPER_TRACE_ONLY)
    // Written for the pixel by the meter levels part, the same as it would compute here.
    float level = texture2D(levelTexture, frag / vec2(textureSize(levelTexture, 0))).x;
#else
    float level = meterLevel(texcoord);
#endif
    vec3 meterColour = mix(background.rgb, vertex, 0.55 + level * 0.45);
    float grain = noise(frag);

    vec4 acc = vec4(0.0);

    if (fill)
    {
        float low = min(fillLow, fillHigh);
        float high = max(fillLow, fillHigh);
        float antialias = 0.65 * scale;
        float coverage = smoothstep(low - antialias, low + antialias, c) * (1.0 - smoothstep(high - antialias, high + antialias, c));
        float position = clamp((c - low) / max(high - low, 1.0), 0.0, 1.0);
        float centreLight = 1.0 - abs(2.0 * position - 1.0);
        vec3 fillColour = mix(background.rgb, vertex,
                              clamp(0.45 + level * 0.20 + centreLight * 0.10 + (grain - 0.5) * 0.025, 0.0, 1.0));
        acc = over(layer(fillColour, shaderParam.y * (0.72 + centreLight * 0.24) * coverage * vertexAlpha), acc);
    }

#if ! FILL_ONLY
    // Beyond every trace's reach the three layers are fully transparent and leave acc as it is.
    acc = over(layer(mix(background.rgb, vertex, 0.62), cover(d, haloRadius, lineAntialias) * 0.28 * vertexAlpha), acc);
    acc = over(layer(mix(meterColour, vertex, 0.68), cover(d, lineRadius, lineAntialias) * vertexAlpha), acc);
    acc = over(layer(vertex * 1.12 + 0.015, cover(d, coreRadius, lineAntialias) * vertexAlpha), acc);
#endif

#if ! PLAIN
    // The newest sample's dot, its glow softer on a light background.
    if (traceParam.x >= 0.5)
    {
        float newest = bucketTexel(total - 1, total).y;
        if (hasValue(newest))
        {
            float radius = max(3.4 * scale, 1.15 * border);
            vec2 dotCentre = vec2(innerEnd - (radius + 2.0 * scale), crossBase + newest * crossSpan);
            float toDot = length(p - dotCentre);
            float luminance = dot(background.rgb, vec3(0.2126, 0.7152, 0.0722));
            float glow = (1.0 - smoothstep(radius, 3.2 * radius, toDot)) * mix(0.80, 0.28, luminance);
            acc = over(layer(vertex, glow * vertexAlpha), acc);
            acc = over(layer(mix(vertex, vec3(1.0), 0.45), cover(toDot, radius, lineAntialias) * vertexAlpha), acc);
        }
    }
#endif

    // Dotted traces keep only discs at a fixed pitch along the trace.
    if (dotted)
    {
        float pitch = max(1.0, 7.0 * maxScaler);
        float radius = max(1.0, 1.25 * maxScaler);
        float feather = max(0.5, 0.55 * maxScaler);
        float dotMain = innerStart + floor((m - innerStart) / pitch + 0.5) * pitch;
        float dotCross = 0.0;
        float mask = 0.0;
        if (traceAt(dotMain, total, origin, size, crossBase, crossSpan, rectangular, dotCross))
            mask = 1.0 - smoothstep(radius - feather, radius + feather, length(p - vec2(dotMain, dotCross)));
        acc *= mask;
    }

#if ! PLAIN
    // A marked band across the cross axis: a tint with diagonal stripes, under the traces.
    if (bandBounds.z >= 0.5 && bandColor.a > 0.0)
    {
        float low = min(bandBounds.x, bandBounds.y);
        float high = max(bandBounds.x, bandBounds.y);
        float feather = max(1.0, 1.5 * minScaler);
        float mask = smoothstep(low - feather, low + feather, c) * (1.0 - smoothstep(high - feather, high + feather, c));
        float baseAlpha = mask * min(0.28, 0.08 + bandColor.a * 0.95);
        float stripeAlpha = mask * min(0.34, 0.10 + bandColor.a * 1.10);
        float phase = fract((m + 0.35 * c) / max(10.0, 12.0 * maxScaler));
        float stripe = smoothstep(0.10, 0.22, phase) * (1.0 - smoothstep(0.42, 0.54, phase));
        vec3 stripeColour = mix(mix(background.rgb, bandColor.rgb, 0.28), mix(background.rgb, bandColor.rgb, 0.90), stripe);
        vec4 band = over(layer(stripeColour, stripeAlpha),
                         layer(mix(background.rgb, bandColor.rgb, 0.62), baseAlpha));
        acc = over(acc, band);
    }

    // Edges where a panel was split into channels fade towards a darkened background.
    float fadeWidth = max(1.0, floor(4.0 * minScaler));
    float fade = 0.0;
    if (rectInner.x - rectOuter.x >= 0.5)
        fade = max(fade, 1.0 - clamp((frag.x - rectInner.x) / fadeWidth, 0.0, 1.0));
    if ((rectOuter.x + rectOuter.z) - (rectInner.x + rectInner.z) >= 0.5)
        fade = max(fade, 1.0 - clamp((rectInner.x + rectInner.z - frag.x) / fadeWidth, 0.0, 1.0));
    if (rectInner.y - rectOuter.y >= 0.5)
        fade = max(fade, 1.0 - clamp((frag.y - rectInner.y) / fadeWidth, 0.0, 1.0));
    if ((rectOuter.y + rectOuter.w) - (rectInner.y + rectInner.w) >= 0.5)
        fade = max(fade, 1.0 - clamp((rectInner.y + rectInner.w - frag.y) / fadeWidth, 0.0, 1.0));
    acc = mix(acc, vec4(mix(background.rgb, vec3(0.0), 0.35), 1.0), fade * 0.65);
#endif

    if (! (acc.a > 0.0 && acc.a <= 1.0 && all(lessThan(abs(acc.rgb), vec3(2.0)))))
        discard;

    vec4 result = vec4(acc.rgb / acc.a, acc.a);
#endif
#endif
    gl_FragColor = result;

    // Every raster program exposes the same uniforms as the other passes, so that the editor
    // feeds them all alike: keep those the raster does not need (resolution is never negative).
    // A software rasterizer runs a branch for every pixel, only masked: a uniform is kept by one
    // of its components and a sampler by its size, which it reads without sampling, all summed
    // into one component (a whole vector each costs every pixel four times as much).
#if ! FLAT_CONSTANTS
    if (resolution.x < 0.0)
        gl_FragColor.x += mousePos.x + foreground.x + hud.x + center.x + float(textureSize(panelTexture, 0).x)
                        + float(textureSize(columnTexture, 0).x) + float(textureSize(levelTexture, 0).x) + rectOverscan.x
                        + background.x + shaderParam.x + float(textureSize(meterTexture, 0).x)
#if PLAIN
                        + traceParam.x + bandBounds.x + bandColor.x + rectOuter.x
#endif
        ;
#endif
}
