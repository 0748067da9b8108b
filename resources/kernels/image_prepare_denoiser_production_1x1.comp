#version 450
// The production film as the film-resolution denoiser takes it: each pixel's
// colour at the mean merged luminance of its sub-pixels, tone-mapped, in
// linear RGB and not clamped.
#include "common.glsl"
#include "tonemapping.glsl"

layout(push_constant) uniform ConstantsBlock {
    TONEMAPPING_PARAMS_HEAD
    layout(offset = 56) uvec2 sizeImage1x1;
    layout(offset = 64) float factorImageMultiplier;
} ctes;

layout(std430, set = 0, binding = 0) writeonly buffer BufRGB1x1Out { float bufRGB1x1_out[]; };
#define XYZ_BINDING 1
#define MERGED_BINDING 2
#include "film_common.glsl"

void main()
{
    uint i = gl_GlobalInvocationID.x;
    uint w = ctes.sizeImage1x1.x;
    if (i >= w * ctes.sizeImage1x1.y)
        return;
    uint y = i / w;
    uint x = i - y * w;
    vec3 xyz = readXyz(i);
    vec3 rgb = TONEMAP_TO_RGB(ctes, xyz * (meanMerged(x, y, w) * yFactor(xyz, ctes.factorImageMultiplier)));
    bufRGB1x1_out[3u * i] = rgb.x;
    bufRGB1x1_out[3u * i + 1u] = rgb.y;
    bufRGB1x1_out[3u * i + 2u] = rgb.z;
}
