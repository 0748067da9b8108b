#version 450
// Splits every pixel's eight bins into two half estimates, the lower and the
// upper four once sorted; adaptive sampling reads the noise from how far
// they lie apart.
#include "common.glsl"

layout(push_constant) uniform ConstantsBlock {
    layout(offset = 0) uvec2 sizeImage1x1;
    layout(offset = 8) uvec2 sizeImage2x2;
} ctes;

layout(std430, set = 0, binding = 0) writeonly buffer BufIlluminacesR { float bufIlluminacesR[]; };
layout(std430, set = 0, binding = 1) writeonly buffer BufIlluminacesA { float bufIlluminacesA[]; };
layout(std430, set = 0, binding = 2) writeonly buffer BufIlluminacesB { float bufIlluminacesB[]; };
#define BIN_BINDING 3
#include "merge_common.glsl"
layout(std430, set = 0, binding = 11) readonly buffer BufNumSamplesDone1x1 { uint bufNumSamplesDone1x1[]; };

// The four sub-pixels are summed first, so a pixel's n samples spread over 8 bins.
const float kBinsPerPixel = 8.0;

void main()
{
    uvec2 xy = gl_GlobalInvocationID.xy;
    if (xy.x >= ctes.sizeImage1x1.x || xy.y >= ctes.sizeImage1x1.y)
        return;
    uint o1 = xy.y * ctes.sizeImage1x1.x + xy.x;
    uint n = bufNumSamplesDone1x1[o1];
    if (n == 0u) {
        bufIlluminacesA[o1] = 0.0;
        bufIlluminacesB[o1] = 0.0;
        bufIlluminacesR[o1] = 0.0;
        return;
    }
    uint w2 = ctes.sizeImage2x2.x;
    uint o2 = 2u * xy.y * w2 + 2u * xy.x;
    float f = kBinsPerPixel / float(n);
    float p[8];
    float q[8];
    readBins(o2, 1.0, p);
    readBins(o2 + 1u, 1.0, q);
    for (int k = 0; k < 8; ++k)
        p[k] += q[k];
    readBins(o2 + w2, 1.0, q);
    for (int k = 0; k < 8; ++k)
        p[k] += q[k];
    readBins(o2 + w2 + 1u, 1.0, q);
    for (int k = 0; k < 8; ++k)
        p[k] = (p[k] + q[k]) * f;
    sortUpwards8(p);
    float a = (p[0] + p[1] + p[2] + p[3]) * 0.25;
    float b = (p[4] + p[5] + p[6] + p[7]) * 0.25;
    bufIlluminacesA[o1] = a;
    bufIlluminacesB[o1] = b;
    bufIlluminacesR[o1] = (a + b) * 0.5;
}
