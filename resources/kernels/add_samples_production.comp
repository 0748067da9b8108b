#version 450
// Adds production path samples: XYZ and the sample count into the 1x1 film,
// the luminance into the sub-pixel of one of eight independent bins and the
// sample into the sub-pixel's own count. Built
// twice: with NATIVE_FLOAT_ATOMICS the float adds are the device's own atomic
// add, otherwise a compare-exchange loop on the words.
#ifdef NATIVE_FLOAT_ATOMICS
#extension GL_EXT_shader_atomic_float : require
#define FLOAT_WORD float
#define ADD_FLOAT(buffer, index, value) atomicAdd(buffer[index], value)
#else
#define FLOAT_WORD uint
#define ADD_FLOAT(buffer, index, value) ATOMIC_ADD_FLOAT_BITS(buffer, index, value)
#endif
#include "common.glsl"

struct KernelAddSamplesProductionParams {
    uvec2 sizeImage1x1;
    uint sizeSamples;
    uint pad;
};
layout(push_constant) uniform ConstantsBlock {
    layout(offset = 0) KernelAddSamplesProductionParams params;
} ctes;

layout(std430, set = 0, binding = 0) buffer BufLuminances0 { FLOAT_WORD bufLuminances0[]; };
layout(std430, set = 0, binding = 1) buffer BufLuminances1 { FLOAT_WORD bufLuminances1[]; };
layout(std430, set = 0, binding = 2) buffer BufLuminances2 { FLOAT_WORD bufLuminances2[]; };
layout(std430, set = 0, binding = 3) buffer BufLuminances3 { FLOAT_WORD bufLuminances3[]; };
layout(std430, set = 0, binding = 4) buffer BufLuminances4 { FLOAT_WORD bufLuminances4[]; };
layout(std430, set = 0, binding = 5) buffer BufLuminances5 { FLOAT_WORD bufLuminances5[]; };
layout(std430, set = 0, binding = 6) buffer BufLuminances6 { FLOAT_WORD bufLuminances6[]; };
layout(std430, set = 0, binding = 7) buffer BufLuminances7 { FLOAT_WORD bufLuminances7[]; };
layout(std430, set = 0, binding = 8) buffer BufNumSamplesDone1x1 { uint bufNumSamplesDone1x1[]; };
layout(std430, set = 0, binding = 9) buffer BufXYZ1x1 { FLOAT_WORD bufXYZ1x1[]; };
layout(std430, set = 0, binding = 10) readonly buffer BufSamples { uvec4 bufSampleXYZandCoords[]; };
layout(std430, set = 0, binding = 11) readonly buffer IndexesLuminance { uint indexesLuminance[]; };
layout(std430, set = 0, binding = 12) buffer BufNumSamplesDone2x2 { uint bufNumSamplesDone2x2[]; };

const uint kBins = 8u;

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= ctes.params.sizeSamples)
        return;
    // Four one-byte bin numbers per word, the first in the low byte.
    uint bin = (indexesLuminance[i >> 2] >> (8u * (i & 3u))) & 0xFFu;
    if (bin >= kBins)
        return;
    uvec4 record = bufSampleXYZandCoords[i];
    uint x2 = record.w & 0xFFFFu;
    uint y2 = record.w >> 16;
    uvec2 size1 = ctes.params.sizeImage1x1;
    if (x2 >= 2u * size1.x || y2 >= 2u * size1.y)
        return;
    uint o2 = y2 * 2u * size1.x + x2;
    uint o1 = (y2 >> 1) * size1.x + (x2 >> 1);
    ADD_FLOAT(bufXYZ1x1, 3u * o1, uintBitsToFloat(record.x));
    ADD_FLOAT(bufXYZ1x1, 3u * o1 + 1u, uintBitsToFloat(record.y));
    ADD_FLOAT(bufXYZ1x1, 3u * o1 + 2u, uintBitsToFloat(record.z));
    atomicAdd(bufNumSamplesDone1x1[o1], 1u);
    atomicAdd(bufNumSamplesDone2x2[o2], 1u);
    float luminance = uintBitsToFloat(record.y);
    switch (bin) {
    case 0u: ADD_FLOAT(bufLuminances0, o2, luminance); break;
    case 1u: ADD_FLOAT(bufLuminances1, o2, luminance); break;
    case 2u: ADD_FLOAT(bufLuminances2, o2, luminance); break;
    case 3u: ADD_FLOAT(bufLuminances3, o2, luminance); break;
    case 4u: ADD_FLOAT(bufLuminances4, o2, luminance); break;
    case 5u: ADD_FLOAT(bufLuminances5, o2, luminance); break;
    case 6u: ADD_FLOAT(bufLuminances6, o2, luminance); break;
    default: ADD_FLOAT(bufLuminances7, o2, luminance); break;
    }
}
