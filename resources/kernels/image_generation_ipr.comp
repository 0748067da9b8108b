#version 450
// The interactive display image: each region pixel's accumulated XYZ times
// the image factor, tone-mapped and clamped. The interactive film has no
// bins, so nothing is rescaled.
#include "common.glsl"
#include "tonemapping.glsl"

layout(std430, set = 0, binding = 0) writeonly buffer BufRgb1x1 { float bufRgb1x1[]; };
layout(std430, set = 0, binding = 1) readonly buffer BufXYZ1x1 { float bufXYZ1x1[]; };
// The block's image factor is the multiplier of the other generation kernels.
#include "region_params.glsl"

void main()
{
    uint x, y;
    if (!regionPixel(gl_GlobalInvocationID.x, x, y))
        return;
    uint pixel = y * ctes.sizeImage.x + x;
    vec3 xyz = vec3(bufXYZ1x1[3u * pixel], bufXYZ1x1[3u * pixel + 1u], bufXYZ1x1[3u * pixel + 2u]);
    vec3 rgb = TONEMAP_TO_RGB(ctes, xyz * ctes.factorImageMultiplier);
    writeRgb(pixel, clamp(rgb, vec3(0.0), vec3(1.0)));
}
