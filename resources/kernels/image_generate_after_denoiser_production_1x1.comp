#version 450
// The denoised film-resolution image, clamped to the display range.
#include "common.glsl"

layout(push_constant) uniform ConstantsBlock {
    layout(offset = 0) uvec2 sizeImage1x1;
} ctes;

layout(std430, set = 0, binding = 0) writeonly buffer BufRgb1x1 { float bufRgb1x1[]; };
layout(std430, set = 0, binding = 1) readonly buffer BufRGB1x1In { float bufRGB1x1_in[]; };

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= ctes.sizeImage1x1.x * ctes.sizeImage1x1.y)
        return;
    for (uint c = 0u; c < 3u; ++c)
        bufRgb1x1[3u * i + c] = clamp(bufRGB1x1_in[3u * i + c], 0.0, 1.0);
}
