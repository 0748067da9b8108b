#version 450
// Adds interactive path samples into the 1x1 film. A batch may carry two
// samples of one pixel, so the adds go through compare-exchange and both count.
#include "common.glsl"

layout(push_constant) uniform ConstantsBlock {
    layout(offset = 0) uvec2 sizeImage1x1;
    layout(offset = 8) uint sizeSamples;
    layout(offset = 12) uint pad;
} ctes;

// Float values, handled as their bits for the compare-exchange.
layout(std430, set = 0, binding = 0) buffer BufXYZ1x1 { uint bufXYZ1x1[]; };
// X, Y, Z and the packed coordinates, read as words so that the empty-slot
// pattern (a NaN) is compared bit for bit.
layout(std430, set = 0, binding = 1) readonly buffer BufSamples { uvec4 bufSampleXYZandCoords[]; };

const uint kEmptySlot = 0xFFFFFFFFu;

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= ctes.sizeSamples)
        return;
    uvec4 record = bufSampleXYZandCoords[i];
    if (record.w == kEmptySlot)
        return;
    uint x = record.w & 0xFFFFu;
    uint y = record.w >> 16;
    if (x >= ctes.sizeImage1x1.x || y >= ctes.sizeImage1x1.y)
        return;
    uint o = 3u * (y * ctes.sizeImage1x1.x + x);
    ATOMIC_ADD_FLOAT_BITS(bufXYZ1x1, o, uintBitsToFloat(record.x));
    ATOMIC_ADD_FLOAT_BITS(bufXYZ1x1, o + 1u, uintBitsToFloat(record.y));
    ATOMIC_ADD_FLOAT_BITS(bufXYZ1x1, o + 2u, uintBitsToFloat(record.z));
}
