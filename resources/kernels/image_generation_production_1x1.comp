#version 450
// The final production image at film resolution: each region pixel's colour
// at the mean merged luminance of its sub-pixels (or, built with
// ILLUMINANCES_1X1, at a luminance of its own), tone-mapped and clamped.
#include "common.glsl"
#include "tonemapping.glsl"

layout(std430, set = 0, binding = 0) writeonly buffer BufRgb1x1 { float bufRgb1x1[]; };
#ifdef ILLUMINANCES_1X1
layout(std430, set = 0, binding = 1) readonly buffer BufXYZ1x1 { float bufXYZ1x1[]; };
layout(std430, set = 0, binding = 2) readonly buffer BufLuminances1x1 { float bufLuminances1x1[]; };
vec3 readXyz(uint pixel)
{
    return vec3(bufXYZ1x1[3u * pixel], bufXYZ1x1[3u * pixel + 1u], bufXYZ1x1[3u * pixel + 2u]);
}
#else
#define XYZ_BINDING 1
#define MERGED_BINDING 2
#include "film_common.glsl"
#endif
#include "region_params.glsl"

void main()
{
    uint x, y;
    if (!regionPixel(gl_GlobalInvocationID.x, x, y))
        return;
    uint w = ctes.sizeImage.x;
    uint pixel = y * w + x;
    vec3 xyz = readXyz(pixel);
#ifdef ILLUMINANCES_1X1
    float luminance = bufLuminances1x1[pixel];
#else
    float luminance = meanMerged(x, y, w);
#endif
    vec3 rgb = TONEMAP_TO_RGB(ctes, xyz * (luminance * yFactor(xyz, ctes.factorImageMultiplier)));
    writeRgb(pixel, clamp(rgb, vec3(0.0), vec3(1.0)));
}
