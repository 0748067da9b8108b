// Antialiasing recovery of one pixel. A clamp applied per pixel turns edge
// mixtures into colours that mix nothing; finding which two guide neighbours
// the centre mixes, and at what fraction, lets the clamped image mix its own
// versions of those neighbours instead.

#include "engine/film/aa_recovery_pixel.h"

#include "core/containers/small_vector_math.h"

#include <cmath>

namespace tq::quelt::aa {

namespace {

// Edge energy gates the recovery: RecoverPixel needs it in both guide and target before
// PrincipalAxis finds the direction in which the guide colours spread, Extremes picks two
// neighbours along it, and their target values are mixed. When a step finds nothing, the pixel
// keeps its target value.
float channelEnergy(float v0, float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8)
{
    float const c0 = v0 + v6 + 2.0f * v3;
    float const c1 = v1 + v7 + 2.0f * v4;
    float const c2 = v2 + v8 + 2.0f * v5;
    // Absolute differences are summed so that a thin line does not cancel out: columns of 0, 1, 0
    // give (4 + 4) * 0.25 = 2, while a step of 0, 0, 1 gives 1.
    float const gx = (std::fabs(c0 - c1) + std::fabs(c1 - c2)) * 0.25f;
    float const r0 = v0 + v2 + 2.0f * v1;
    float const r1 = v3 + v5 + 2.0f * v4;
    float const r2 = v6 + v8 + 2.0f * v7;
    float const gy = (std::fabs(r0 - r1) + std::fabs(r1 - r2)) * 0.25f;
    return gx * gx + gy * gy;
}

} // namespace

float EdgeEnergy(Neighbourhood const& v)
{
    return channelEnergy(v[0].x, v[1].x, v[2].x, v[3].x, v[4].x, v[5].x, v[6].x, v[7].x, v[8].x) +
           channelEnergy(v[0].y, v[1].y, v[2].y, v[3].y, v[4].y, v[5].y, v[6].y, v[7].y, v[8].y) +
           channelEnergy(v[0].z, v[1].z, v[2].z, v[3].z, v[4].z, v[5].z, v[6].z, v[7].z, v[8].z);
}

void PrincipalAxis(float3& axis, Neighbourhood const& colours, unsigned int iterations)
{
    // Each pass multiplies the axis by the colours' scatter matrix without building it. This finds
    // the direction of greatest spread only for colours with their mean removed, as RecoverPixel
    // passes them.
    for (unsigned int it = 0; it < iterations; ++it) {
        // The small start keeps the length above zero when all colours are zero.
        float3 w{0.0001f, 0.0001f, 0.0001f};
        for (float3 const& c : colours)
            w = madd(w, c, dot(c, axis));
        float const inv = 1.0f / std::sqrt(dot(w, w));
        axis = {w.x * inv, w.y * inv, w.z * inv};
    }
}

bool Extremes(unsigned int& minIndex, unsigned int& maxIndex, Neighbourhood const& colours, float3 axis,
              float lineThreshold, float minSpread)
{
    // The start values of tMin and tMax fail the final test, so a true result means both indices
    // were set to two different neighbours.
    minIndex = maxIndex = 4;
    float tMin = 1.0f;
    float tMax = -1.0f;
    float3 const centre = colours[4];
    float const limit = 3.0f * lineThreshold;
    for (unsigned int i = 0; i < 9; ++i) {
        if (i == 4)
            continue;
        float3 const rel = sub(colours[i], centre);
        float const t = dot(rel, axis);
        float3 const off = madd(rel, axis, -t);
        if (dot(off, off) < limit) {
            if (t < tMin) {
                tMin = t;
                minIndex = i;
            }
            if (t > tMax) {
                tMax = t;
                maxIndex = i;
            }
        }
    }
    return tMax >= 0.0f && tMin <= 0.0f && std::fabs(tMin - tMax) > minSpread;
}

float3 RecoverPixel(float3 const* guide, float3 const* target, unsigned int stride, unsigned int width,
                    unsigned int height, unsigned int x, unsigned int y)
{
    std::size_t const at = std::size_t(y) * stride + x;
    // Skipping the border also keeps y + r - 1 and x + c - 1 below from wrapping around zero.
    if (x == 0 || y == 0 || x + 1 >= width || y + 1 >= height)
        return target[at];

    Neighbourhood g;
    Neighbourhood u;
    for (unsigned int r = 0; r < 3; ++r)
        for (unsigned int c = 0; c < 3; ++c) {
            std::size_t const p = std::size_t(y + r - 1) * stride + (x + c - 1);
            g[3 * r + c] = guide[p];
            u[3 * r + c] = target[p];
        }

    // Where the two images show no common edge, s is exactly 1 and the pixel
    // keeps its target value; the axis search would not change that.
    float const eg = EdgeEnergy(g);
    float const eu = EdgeEnergy(u);
    float const prod = eu * eg;
    float const s = std::exp(-(prod * prod) * 0.39215687f);
    if (s == 1.0f)
        return u[4];

    float3 m{0.0f, 0.0f, 0.0f};
    for (float3 const& c : g)
        m = madd(m, c, 1.0f);
    m = {m.x * 0.11111111f, m.y * 0.11111111f, m.z * 0.11111111f};
    Neighbourhood d;
    for (unsigned int i = 0; i < 9; ++i)
        d[i] = sub(g[i], m);
    float const len = std::sqrt(dot(m, m));
    float3 axis = len > 1e-16f ? float3{m.x / len, m.y / len, m.z / len}
                               : float3{0.33333334f, 0.33333334f, 0.33333334f};
    // The start need not have unit length, since each pass normalises it.
    axis = {axis.x + 0.0001f, axis.y + 0.0001f, axis.z + 0.0001f};
    PrincipalAxis(axis, d, 3);

    unsigned int lo = 4;
    unsigned int hi = 4;
    float alpha = 0.0f;
    float edge = 0.0f;
    if (Extremes(lo, hi, g, axis, 2.55f, 0.0001f)) {
        float3 const c1 = g[lo];
        float3 const e = sub(g[hi], c1);
        // A guide centre of 2 between 0 and 8 gives alpha 0.25; if the target clamps these to 1, 0
        // and 1, the mix restores 0.25. Extremes has ensured a spread, so the divisor is not zero.
        alpha = dot(sub(g[4], c1), e) / dot(e, e);
        float3 const off = sub(g[4], madd(c1, e, alpha));
        edge = std::exp(-dot(off, off) * 0.39215687f);
    }
    // Without a valid pair edge stays 0, and so does the weight, whatever lo and hi hold.
    float const weight = (1.0f - s) * edge;
    float3 const mix = madd(madd(float3{0.0f, 0.0f, 0.0f}, u[lo], 1.0f - alpha), u[hi], alpha);
    return {(1.0f - weight) * u[4].x + weight * mix.x, (1.0f - weight) * u[4].y + weight * mix.y,
            (1.0f - weight) * u[4].z + weight * mix.z};
}

} // namespace tq::quelt::aa
