#version 450
// Fills the pixels of the interactive image that this pass has not rendered
// yet with a B-spline-weighted mean of the rendered pixels around them; the
// reach shrinks as more of the image is rendered.
#include "common.glsl"

layout(push_constant) uniform ConstantsBlock {
    layout(offset = 0) uvec2 sizeImage;
    layout(offset = 8) uvec2 sizeRegion;
    layout(offset = 16) uvec2 beginRegion;
    layout(offset = 24) uvec2 outRegion;
    layout(offset = 32) uint iIteration;
} ctes;

layout(std430, set = 0, binding = 0) buffer VRgb1x1 { float vRgb1x1[]; };
layout(std430, set = 0, binding = 1) readonly buffer VIterations1x1 { uint vIterations1x1[]; };

// The reach of the first three passes is 6, 5 and 4 pixels, then 2.
const uint kFirstRadius = 6u;
const uint kShrinkingPasses = 3u;
const uint kLastRadius = 2u;

// The cubic B-spline, support (-2, 2).
float bspline(float u)
{
    float a = abs(u);
    if (a < 1.0)
        return 2.0 / 3.0 + u * u * (a * 0.5 - 1.0);
    if (a < 2.0) {
        float t = 2.0 - a;
        return t * t * t / 6.0;
    }
    return 0.0;
}

void main()
{
    uvec2 xy = gl_GlobalInvocationID.xy;
    if (xy.x >= ctes.sizeRegion.x || xy.y >= ctes.sizeRegion.y)
        return;
    uvec2 pixel = ctes.beginRegion + xy;
    uint width = ctes.sizeImage.x;
    uint o = pixel.x + pixel.y * width;
    uint iteration = ctes.iIteration;
    // Rendered in this pass: keeps its value, and only such pixels are read,
    // so no invocation reads what another writes.
    if (vIterations1x1[o] <= iteration)
        return;
    uint r = iteration < kShrinkingPasses ? kFirstRadius - iteration : kLastRadius;
    float factor = 2.0 / float(r + 1u);
    vec3 sum = vec3(0.0);
    float weights = 0.0;
    for (uint yy = 0u; yy <= 2u * r; ++yy) {
        uint ny = pixel.y - r + yy;
        if (ny - ctes.beginRegion.y >= ctes.outRegion.y - ctes.beginRegion.y)
            continue;
        float wy = bspline(factor * (float(yy) - float(r)));
        for (uint xx = 0u; xx <= 2u * r; ++xx) {
            uint nx = pixel.x - r + xx;
            if (nx - ctes.beginRegion.x >= ctes.outRegion.x - ctes.beginRegion.x)
                continue;
            uint on = nx + ny * width;
            if (vIterations1x1[on] > iteration)
                continue;
            vec3 rgb = vec3(vRgb1x1[3u * on], vRgb1x1[3u * on + 1u], vRgb1x1[3u * on + 2u]);
            float w = wy * bspline(factor * (float(xx) - float(r)));
            // A black neighbour is often one that has no light yet; it counts half.
            if (rgb == vec3(0.0))
                w *= 0.5;
            sum += rgb * w;
            weights += w;
        }
    }
    if (weights > 0.0) {
        vec3 mean = sum / weights;
        vRgb1x1[3u * o] = mean.r;
        vRgb1x1[3u * o + 1u] = mean.g;
        vRgb1x1[3u * o + 2u] = mean.b;
    }
}
