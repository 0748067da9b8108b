// Evaluation of mesh data at one point of one element: UV channels, vertex
// normals, sample points, polygon areas. These run once or more per ray hit,
// from every render thread at once: they only read the mesh, allocate
// nothing and work in single precision.

#include "engine/geometry/mesh.h"

#include "engine/geometry/mesh_corners.h"
#include "engine/util/fast_length.h"

#include "core/containers/small_vector_math.h"
#include "quelt_sdk/handles/obb.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace tq::quelt {

namespace {

using impl::blend;
using impl::Corners;
using impl::polygonCorners;
using impl::triangleCorners;
using impl::unitOrUp;

// Areas are summed once per scatter, not per sample, and the scatter count
// is their product with the density truncated to an integer: an exact square
// root keeps that count the same on every processor, where the estimate
// would make a unit square's area 0.99999994 on some and drop an instance.
float triangleDoubleArea(float3 a, float3 b, float3 c) noexcept
{
    float3 const n = cross(sub(b, a), sub(c, a));
    float const lengthSquared = dot(n, n);
    return lengthSquared < FLT_MIN ? 0.f : std::sqrt(lengthSquared);
}

} // namespace

float3 impl::largestAxis(float3 x) noexcept
{
    float const ax = std::fabs(x.x), ay = std::fabs(x.y), az = std::fabs(x.z);
    if (ax >= ay && ax >= az)
        return {x.x < 0.f ? -1.f : 1.f, 0.f, 0.f};
    if (ay >= az)
        return {0.f, x.y < 0.f ? -1.f : 1.f, 0.f};
    return {0.f, 0.f, x.z < 0.f ? -1.f : 1.f};
}

void Mesh::channelsUV(float2* out, std::uint32_t const* corners, float3 weights) const
{
    std::uint64_t const stride = state.uvChannels;
    std::uint64_t const channels = stride < uvChannelCount ? stride : uvChannelCount;
    float2 const* c0 = uvs.data + corners[0] * stride;
    float2 const* c1 = uvs.data + corners[1] * stride;
    float2 const* c2 = uvs.data + corners[2] * stride;
    // Image rows run downwards, so V is flipped unless asked not to. The
    // flips apply to each corner before weighting, as a flipped array would.
    bool const flipU = state.flipU;
    bool const flipV = !state.flipV;
    // The sets past the mesh's own are zero. A fixed-size fill of all of
    // them, overwritten below, is eight 16-byte stores; the tail alone, its
    // length known only here, was a store a set, most of a hit's UV work.
    // Written out: as a memset the compiler makes it a string store, whose
    // start-up costs more than the stores.
#if defined(__SSE2__)
    static_assert(uvChannelCount % 2 == 0 && sizeof(float2) == 8);
    __m128 const zero = _mm_setzero_ps();
    float* const flat = &out[0].x;
#pragma GCC unroll 8
    for (unsigned k = 0; k < uvChannelCount * 2; k += 4)
        _mm_storeu_ps(flat + k, zero);
#else
    std::memset(static_cast<void*>(out), 0, uvChannelCount * sizeof(float2));
#endif
    for (std::uint64_t k = 0; k < channels; ++k) {
        float2 a = c0[k], b = c1[k], c = c2[k];
        if (flipU) {
            a.x = 1.f - a.x;
            b.x = 1.f - b.x;
            c.x = 1.f - c.x;
        }
        if (flipV) {
            a.y = 1.f - a.y;
            b.y = 1.f - b.y;
            c.y = 1.f - c.y;
        }
        out[k] = float2{weights.x * a.x + weights.y * b.x + weights.z * c.x,
                        weights.x * a.y + weights.y * b.y + weights.z * c.y};
    }
}

void Mesh::computeChannelsUVasTriangle(float2* out, uint3 triangle, float2 uv) const
{
    Corners const c = triangleCorners(triangle, uv);
    channelsUV(out, c.index, c.weight);
}

void Mesh::computeChannelsUVasQuad(float2* out, uint4 polygon, float2 uv) const
{
    Corners const c = polygonCorners(polygon, uv);
    channelsUV(out, c.index, c.weight);
}

float3 Mesh::computeInterpolatedUnnormalizedNormalAsTriangle(uint3 triangle, float2 uv) const
{
    if (normals.size == 0)
        return {0.f, 0.f, 1.f};
    return blend(normals.data, triangleCorners(triangle, uv));
}

float3 Mesh::computeInterpolatedUnnormalizedNormalAsQuad(uint4 polygon, float2 uv) const
{
    if (normals.size == 0)
        return {0.f, 0.f, 1.f};
    return blend(normals.data, polygonCorners(polygon, uv));
}

float2 Mesh::computeSampleAsQuad(float3& point, float2 st, unsigned element) const
{
    float3 normal;
    return computeSampleAsQuad(point, normal, st, element);
}

float2 Mesh::computeSampleAsQuad(float3& point, float3& normal, float2 st, unsigned element) const
{
    uint4 const e = polygons.data[element];
    float3 const* p = points.data;
    if (e.z == e.w) {
        // sqrt(s) spreads the square uniformly over the triangle's area.
        float const r = st.x < FLT_MIN ? 0.f : std::sqrt(st.x);
        float2 const uv{r * (1.f - st.y), r * st.y};
        point = blend(p, triangleCorners(uint3{e.x, e.y, e.z}, uv));
        normal = unitOrUp(cross(sub(p[e.y], p[e.x]), sub(p[e.z], p[e.x])));
        return uv;
    }
    point = blend(p, polygonCorners(e, st));
    if (1.f - st.x - st.y >= 0.f)
        normal = unitOrUp(cross(sub(p[e.y], p[e.x]), sub(p[e.w], p[e.x])));
    else
        normal = unitOrUp(cross(sub(p[e.w], p[e.z]), sub(p[e.y], p[e.z])));
    return st;
}

float Mesh::computeQuadsAreas(Vector<float, true>& areas) const
{
    if (polygons.size == 0 || !areas.create(polygons.size))
        return 0.f;
    float3 const* p = points.data;
    float total = 0.f;
    for (std::uint64_t i = 0; i < polygons.size; ++i) {
        uint4 const e = polygons.data[i];
        float doubled = triangleDoubleArea(p[e.x], p[e.y], p[e.z]);
        if (e.z != e.w)
            doubled += triangleDoubleArea(p[e.x], p[e.z], p[e.w]);
        areas.data[i] = 0.5f * doubled;
        total += areas.data[i];
    }
    return total;
}

void Mesh::ComputeOrientedBbox(BufRefT<math::Pos3f> points, math::Mat4d& frame, math::Vec3d& extents)
{
    math::Obbd const box = quelt_sdk::computeObb(points, 128);
    frame = box.matrix;
    extents = box.extents;
}

} // namespace tq::quelt
