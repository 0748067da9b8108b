#version 450
// Replaces the merged value of outlier sub-pixels by the mean of their bins
// without the highest and lowest ones. Neighbours are read from a copy of the
// merged buffer taken before the dispatch, so the result does not depend on
// the order in which sub-pixels are replaced.
#include "common.glsl"

layout(push_constant) uniform ConstantsBlock {
    layout(offset = 0) uvec2 sizeImage2x2;
    layout(offset = 8) float nProductionIterationsExcludingBasic;
} ctes;

layout(std430, set = 0, binding = 0) buffer BufIlluminancesMerged { float bufIlluminancesMerged[]; };
layout(std430, set = 0, binding = 1) readonly buffer BufOutliersMeasure { float bufOutliersMeasure[]; };
#define BIN_BINDING 2
#define SUB_PIXEL_COUNTS_BINDING 12
#include "merge_common.glsl"
layout(std430, set = 0, binding = 10) readonly buffer BufNumSamplesDone1x1 { uint bufNumSamplesDone1x1[]; };
layout(std430, set = 0, binding = 11) readonly buffer BufIlluminancesMergedBefore { float bufIlluminancesMergedBefore[]; };

const float kBinsPerPixel = 32.0;
// Sub-pixels whose measure stays within this are left alone.
const float kOutlierThreshold = 0.25;
// The neighbourhood: the 5 by 5 square around the sub-pixel without its
// corners (squared distance below 8), at most 21 sub-pixels.
const int kReach = 2;
const int kMaxSquaredDistance = 8;

void main()
{
    uvec2 ij = gl_GlobalInvocationID.xy;
    uvec2 size = ctes.sizeImage2x2;
    if (ij.x >= size.x || ij.y >= size.y)
        return;
    uint o2 = ij.y * size.x + ij.x;
    float r = bufOutliersMeasure[o2];
    if (!(abs(r) > kOutlierThreshold))
        return;
    uint o1 = (ij.y >> 1) * (size.x >> 1) + (ij.x >> 1);
    uint n = bufNumSamplesDone1x1[o1];
    if (n == 0u)
        return;

    float list[21];
    uint length = 0u;
    uint empty = 0u;
    for (int dy = -kReach; dy <= kReach; ++dy) {
        for (int dx = -kReach; dx <= kReach; ++dx) {
            // Unsigned, so a neighbour left of or above the film wraps and is skipped.
            uint x = ij.x + uint(dx);
            uint y = ij.y + uint(dy);
            if (x >= size.x || y >= size.y || dx * dx + dy * dy >= kMaxSquaredDistance)
                continue;
            float v = bufIlluminancesMergedBefore[y * size.x + x];
            if (v == 0.0)
                ++empty;
            list[length++] = v;
        }
    }

    bool outlier = false;
    if (r < 0.0) {
        // A bin of this sub-pixel was empty: it stands out only when its
        // neighbours are mostly empty too, a share that falls as the render
        // goes on.
        r = -r;
        float percentEmpty = max(0.25, 0.9 - ctes.nProductionIterationsExcludingBasic * 0.025);
        outlier = float(empty) > float(length) * percentEmpty;
    } else {
        float gN = gini21(list, length);
        if (gN > kOutlierThreshold) {
            uint c = giniC(length, gN);
            outlier = bufIlluminancesMergedBefore[o2] >= list[length - 1u - c];
        }
    }
    if (!outlier)
        return;

    float p[8];
    readBins(o2, kBinsPerPixel / float(n), p);
    sortUpwards8(p);
    // The measure of eight bins is at most 0.875, so c is at most 3; the
    // bound keeps a foreign value from emptying the mean.
    uint c = min(giniC(8u, r), 3u);
    uint m = 8u - 2u * c;
    float sum = 0.0;
    for (uint k = c; k < c + m; ++k)
        sum += p[k];
    // The trimmed bins stand for the sub-pixel's sum, taken as the prepare
    // stage took it: over its own samples when it has some (the bins were
    // scaled by 32 / n, so their mean times n / 4 is a whole sum).
    float replaced = sum / float(m);
    uint samplesHere = bufNumSamplesDone2x2[o2];
    if (samplesHere != 0u)
        replaced *= float(n) / (4.0 * float(samplesHere));
    bufIlluminancesMerged[o2] = replaced;
}
