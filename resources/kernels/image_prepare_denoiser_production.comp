#version 450
// The production film as the sub-pixel denoiser takes it: one invocation a
// pixel writes its four sub-pixels of the 2w x 2h image, each the pixel's
// colour at that sub-pixel's merged luminance, tone-mapped, in linear RGB and
// not clamped.
#include "common.glsl"
#include "tonemapping.glsl"

layout(push_constant) uniform ConstantsBlock {
    TONEMAPPING_PARAMS_HEAD
    layout(offset = 56) uvec2 sizeImage1x1;
    layout(offset = 64) float factorImageMultiplier;
} ctes;

layout(std430, set = 0, binding = 0) writeonly buffer BufRGB2x2 { float bufRGB2x2[]; };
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
    float f = yFactor(xyz, ctes.factorImageMultiplier);
    for (uint s = 0u; s < 4u; ++s) {
        uint X = 2u * x + (s & 1u);
        uint Y = 2u * y + (s >> 1);
        vec3 rgb = TONEMAP_TO_RGB(ctes, xyz * (readMerged(X, Y, w) * f));
        uint o = 3u * (Y * 2u * w + X);
        bufRGB2x2[o] = rgb.x;
        bufRGB2x2[o + 1u] = rgb.y;
        bufRGB2x2[o + 2u] = rgb.z;
    }
}
