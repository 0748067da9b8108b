#version 450
// The final production image from the sub-pixel film: the 4 x 4 sub-pixels
// around each region pixel, each rescaled with its own pixel's colour,
// tone-mapped, clamped and filtered with the caller's weights.
#include "common.glsl"
#include "tonemapping.glsl"

layout(std430, set = 0, binding = 0) writeonly buffer BufRgb1x1 { float bufRgb1x1[]; };
#define XYZ_BINDING 1
#define MERGED_BINDING 2
#include "film_common.glsl"
#define WEIGHTS_BINDING 3
#include "filter4x4.glsl"
#include "region_params.glsl"

void main()
{
    uint x, y;
    if (!regionPixel(gl_GlobalInvocationID.x, x, y))
        return;
    uint w = ctes.sizeImage.x;
    vec3 grid[6][6];
    for (uint dy = 0u; dy < 3u; ++dy) {
        uint py = neighbour(y, dy, ctes.beginRegion.y, ctes.outRegion.y);
        for (uint dx = 0u; dx < 3u; ++dx) {
            uint px = neighbour(x, dx, ctes.beginRegion.x, ctes.outRegion.x);
            vec3 xyz = readXyz(py * w + px);
            float f = yFactor(xyz, ctes.factorImageMultiplier);
            for (uint s = 0u; s < 4u; ++s) {
                uint X = 2u * px + (s & 1u);
                uint Y = 2u * py + (s >> 1);
                vec3 rgb = TONEMAP_TO_RGB(ctes, xyz * (readMerged(X, Y, w) * f));
                grid[2u * dy + (s >> 1)][2u * dx + (s & 1u)] = clamp(rgb, vec3(0.0), vec3(1.0));
            }
        }
    }
    writeRgb(y * w + x, filterCentre(grid));
}
