// The push-constant block of the generation kernels: the tone-mapping head,
// the image, the region (size, first pixel, one past the last) and the
// multiplier.
layout(push_constant) uniform ConstantsBlock {
    TONEMAPPING_PARAMS_HEAD
    layout(offset = 56) uvec2 sizeImage;
    layout(offset = 64) uvec2 sizeRegion;
    layout(offset = 72) uvec2 beginRegion;
    layout(offset = 80) uvec2 outRegion;
    layout(offset = 88) float factorImageMultiplier;
} ctes;

// The pixel of region invocation i, or false past the region.
bool regionPixel(uint i, out uint x, out uint y)
{
    if (ctes.sizeRegion.x == 0u || i >= ctes.sizeRegion.x * ctes.sizeRegion.y)
        return false;
    uint ry = i / ctes.sizeRegion.x;
    x = ctes.beginRegion.x + (i - ry * ctes.sizeRegion.x);
    y = ctes.beginRegion.y + ry;
    return true;
}

void writeRgb(uint pixel, vec3 rgb)
{
    bufRgb1x1[3u * pixel] = rgb.x;
    bufRgb1x1[3u * pixel + 1u] = rgb.y;
    bufRgb1x1[3u * pixel + 2u] = rgb.z;
}
