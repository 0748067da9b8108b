// Shared by the merge kernels: the eight luminance bins (bindings BIN_BINDING
// to BIN_BINDING + 7, define it before including), their per-pixel sample
// count, each sub-pixel's mean over its own samples (their counts at binding
// SUB_PIXEL_COUNTS_BINDING, when defined) and
// the Gini measures that tell a sub-pixel whose bins disagree.

layout(std430, set = 0, binding = BIN_BINDING + 0) readonly buffer BufIlluminances0 { float bufIlluminances0[]; };
layout(std430, set = 0, binding = BIN_BINDING + 1) readonly buffer BufIlluminances1 { float bufIlluminances1[]; };
layout(std430, set = 0, binding = BIN_BINDING + 2) readonly buffer BufIlluminances2 { float bufIlluminances2[]; };
layout(std430, set = 0, binding = BIN_BINDING + 3) readonly buffer BufIlluminances3 { float bufIlluminances3[]; };
layout(std430, set = 0, binding = BIN_BINDING + 4) readonly buffer BufIlluminances4 { float bufIlluminances4[]; };
layout(std430, set = 0, binding = BIN_BINDING + 5) readonly buffer BufIlluminances5 { float bufIlluminances5[]; };
layout(std430, set = 0, binding = BIN_BINDING + 6) readonly buffer BufIlluminances6 { float bufIlluminances6[]; };
layout(std430, set = 0, binding = BIN_BINDING + 7) readonly buffer BufIlluminances7 { float bufIlluminances7[]; };

// The smallest normal float: below it a sum of bins is taken as empty.
const float kSmallestNormal = 1.1754944e-38;

float binSum(uint o2)
{
    return bufIlluminances0[o2] + bufIlluminances1[o2] + bufIlluminances2[o2] + bufIlluminances3[o2] +
           bufIlluminances4[o2] + bufIlluminances5[o2] + bufIlluminances6[o2] + bufIlluminances7[o2];
}

#ifdef SUB_PIXEL_COUNTS_BINDING
layout(std430, set = 0, binding = SUB_PIXEL_COUNTS_BINDING) readonly buffer BufNumSamplesDone2x2 { uint bufNumSamplesDone2x2[]; };

// A pixel's samples do not land a quarter in each of its sub-pixels (the
// sequence tells its two rows apart by base-3 digits: at 40 samples a
// sub-pixel holds 8 to 12), so each sub-pixel is the mean of its own
// samples: unbiased at any count, where a share of the pixel's mean by the
// ratio of noisy own means was not. For the sub-pixel at ij of a film
// width2 sub-pixels wide: that mean, or for a sub-pixel without samples the
// mean of its pixel's sub-pixels that have some; false when none has, and
// the quarter split (4 / n times its sum) stays.
bool subPixelMean(uvec2 ij, uint width2, out float mean)
{
    uvec2 corner = (ij >> 1u) << 1u;
    uint mine = (ij.y & 1u) * 2u + (ij.x & 1u);
    float seen = 0.0;
    uint sampled = 0u;
    mean = 0.0;
    for (uint q = 0u; q < 4u; ++q) {
        uint o = (corner.y + (q >> 1u)) * width2 + corner.x + (q & 1u);
        uint count = bufNumSamplesDone2x2[o];
        if (count == 0u)
            continue;
        float m = binSum(o) / float(count);
        seen += m;
        ++sampled;
        if (q == mine)
            mean = m;
    }
    if (sampled == 0u)
        return false;
    if (bufNumSamplesDone2x2[(corner.y + (mine >> 1u)) * width2 + corner.x + (mine & 1u)] == 0u)
        mean = seen / float(sampled);
    return true;
}
#endif

// The eight bins of one sub-pixel (offset o2), each scaled by f.
void readBins(uint o2, float f, out float p[8])
{
    p[0] = f * bufIlluminances0[o2];
    p[1] = f * bufIlluminances1[o2];
    p[2] = f * bufIlluminances2[o2];
    p[3] = f * bufIlluminances3[o2];
    p[4] = f * bufIlluminances4[o2];
    p[5] = f * bufIlluminances5[o2];
    p[6] = f * bufIlluminances6[o2];
    p[7] = f * bufIlluminances7[o2];
}

#define COMPARE_SWAP(p, a, b)             \
    if (p[a] > p[b]) {                    \
        float t_ = p[a];                  \
        p[a] = p[b];                      \
        p[b] = t_;                        \
    }

// Ascending, by Batcher's odd-even merge network: fixed pairs, no branches
// that depend on the data beyond the swaps.
void sortUpwards8(inout float p[8])
{
    COMPARE_SWAP(p, 0, 1) COMPARE_SWAP(p, 2, 3) COMPARE_SWAP(p, 0, 2) COMPARE_SWAP(p, 1, 3) COMPARE_SWAP(p, 1, 2)
    COMPARE_SWAP(p, 4, 5) COMPARE_SWAP(p, 6, 7) COMPARE_SWAP(p, 4, 6) COMPARE_SWAP(p, 5, 7) COMPARE_SWAP(p, 5, 6)
    COMPARE_SWAP(p, 0, 4) COMPARE_SWAP(p, 1, 5) COMPARE_SWAP(p, 1, 4) COMPARE_SWAP(p, 2, 6) COMPARE_SWAP(p, 3, 7)
    COMPARE_SWAP(p, 3, 6) COMPARE_SWAP(p, 2, 4) COMPARE_SWAP(p, 3, 5) COMPARE_SWAP(p, 3, 4)
}

// How unevenly the energy of eight bins is spread (0 even, 0.875 all in one
// bin), faded out for dim sub-pixels whose spread is mostly noise. Sorts p.
float gini8(inout float p[8], float factorGiniEnergy)
{
    sortUpwards8(p);
    float highest = p[7];
    float num = 0.0;
    float den = 0.0;
    for (int k = 0; k < 8; ++k) {
        num += float(k + 1) * p[k];
        den += p[k];
    }
    if (den < kSmallestNormal || highest < 0.75)
        return 0.0;
    if (highest < 1.5) {
        float t = (highest - 0.75) / 0.75;
        factorGiniEnergy *= t * t;
    }
    float factorEnergy = min(highest * factorGiniEnergy, 1.0);
    float g = 2.0 * num / (8.0 * den) - 1.125;
    return clamp(g * factorEnergy, 0.0, 1.0);
}

// The Gini measure of the first n values of v (at most 21); sorts them.
float gini21(inout float v[21], uint n)
{
    for (uint a = 1u; a < n; ++a) {
        float value = v[a];
        uint b = a;
        while (b > 0u && v[b - 1u] > value) {
            v[b] = v[b - 1u];
            --b;
        }
        v[b] = value;
    }
    float num = 0.0;
    float den = 0.0;
    for (uint k = 0u; k < n; ++k) {
        num += float(k + 1u) * v[k];
        den += v[k];
    }
    if (den < kSmallestNormal)
        return 0.0;
    float fn = float(n);
    return clamp(2.0 * num / (fn * den) - (fn + 1.0) / fn, 0.0, 1.0);
}

// How many values to trim at each end of n values with Gini measure g.
uint giniC(uint n, float g)
{
    return uint(g * float(n >> 1));
}
