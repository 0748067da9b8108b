#version 450
// The denoised sub-pixel image back at film resolution: the 4 x 4 sub-pixels
// around each pixel, clamped to the display range, filtered with the
// caller's weights.
#include "common.glsl"

layout(push_constant) uniform ConstantsBlock {
    layout(offset = 0) uvec2 sizeImage1x1;
} ctes;

layout(std430, set = 0, binding = 0) writeonly buffer BufRgb1x1 { float bufRgb1x1[]; };
layout(std430, set = 0, binding = 1) readonly buffer BufRGB2x2 { float bufRGB2x2[]; };
#define WEIGHTS_BINDING 2
#include "filter4x4.glsl"

void main()
{
    uint i = gl_GlobalInvocationID.x;
    uint w = ctes.sizeImage1x1.x;
    uint h = ctes.sizeImage1x1.y;
    if (i >= w * h)
        return;
    uint y = i / w;
    uint x = i - y * w;
    // Only the central 4 x 4 is read; the ring around it is gathered for the
    // shape of the rule alone.
    vec3 grid[6][6];
    for (uint dy = 0u; dy < 3u; ++dy) {
        uint py = neighbour(y, dy, 0u, h);
        for (uint dx = 0u; dx < 3u; ++dx) {
            uint px = neighbour(x, dx, 0u, w);
            for (uint s = 0u; s < 4u; ++s) {
                uint X = 2u * px + (s & 1u);
                uint Y = 2u * py + (s >> 1);
                uint o = 3u * (Y * 2u * w + X);
                vec3 v = vec3(bufRGB2x2[o], bufRGB2x2[o + 1u], bufRGB2x2[o + 2u]);
                grid[2u * dy + (s >> 1)][2u * dx + (s & 1u)] = clamp(v, vec3(0.0), vec3(1.0));
            }
        }
    }
    vec3 rgb = filterCentre(grid);
    bufRgb1x1[3u * i] = rgb.x;
    bufRgb1x1[3u * i + 1u] = rgb.y;
    bufRgb1x1[3u * i + 2u] = rgb.z;
}
