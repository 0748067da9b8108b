#version 450
// Merges the eight luminance bins of every sub-pixel of the 2x2 film into
// the mean of the sub-pixel's own samples and, when asked, measures how
// unevenly they are spread: the outlier filter reads that measure.
#include "common.glsl"

layout(push_constant) uniform ConstantsBlock {
    layout(offset = 0) uvec2 sizeImage2x2;
    layout(offset = 8) float monGiniFactor;
} ctes;

layout(std430, set = 0, binding = 0) writeonly buffer BufIlluminancesMerged { float bufIlluminancesMerged[]; };
layout(std430, set = 0, binding = 1) writeonly buffer BufOutliersMeasure { float bufOutliersMeasure[]; };
#define BIN_BINDING 2
#define SUB_PIXEL_COUNTS_BINDING 11
#include "merge_common.glsl"
layout(std430, set = 0, binding = 10) readonly buffer BufNumSamplesDone1x1 { uint bufNumSamplesDone1x1[]; };

// A pixel has 32 bins: four sub-pixels times eight estimates.
const float kBinsPerPixel = 32.0;

void main()
{
    uvec2 ij = gl_GlobalInvocationID.xy;
    uvec2 size = ctes.sizeImage2x2;
    if (ij.x >= size.x || ij.y >= size.y)
        return;
    uint o2 = ij.y * size.x + ij.x;
    uint o1 = (ij.y >> 1) * (size.x >> 1) + (ij.x >> 1);
    uint n = bufNumSamplesDone1x1[o1];
    bool measure = ctes.monGiniFactor > 0.0;
    // A pixel without samples has nothing to merge and nothing to filter.
    if (n == 0u) {
        bufIlluminancesMerged[o2] = 0.0;
        if (measure)
            bufOutliersMeasure[o2] = 0.0;
        return;
    }
    float p[8];
    readBins(o2, kBinsPerPixel / float(n), p);
    float sum = 0.0;
    bool someEmpty = false;
    for (int k = 0; k < 8; ++k) {
        sum += p[k];
        someEmpty = someEmpty || p[k] == 0.0;
    }
    float mean;
    bufIlluminancesMerged[o2] = subPixelMean(ij, size.x, mean) ? mean : sum * 0.125;
    if (measure) {
        float g = gini8(p, 1.0);
        bufOutliersMeasure[o2] = someEmpty ? -g : g;
    }
}
