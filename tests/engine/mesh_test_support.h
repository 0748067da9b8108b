/*
 * Fixtures and reference arithmetic for mesh tests. A test fills the vectors of a TestMesh, then
 * calls bind() to point the engine mesh at them; the vectors keep ownership, so they must outlive
 * the mesh's use. The transform helpers work in plain scalar steps on a Matrix4d with its
 * translation in the last column, and makeHit() fills in a hit without tracing a ray.
 */
#pragma once

// Small meshes over the test's own arrays (as views of a node's buffers),
// instances with a chosen transform and a ray-hit record built by hand.

#include "engine/base/instance.h"
#include "engine/base/material.h"
#include "engine/geometry/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace mesh_test {

using namespace tq::quelt;

// The tolerance is absolute and applies per component, not to the distance between the points.
inline void expectNear(float3 a, float3 b, float eps, char const* what = "")
{
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

// Needs a non-zero vector: a zero length would divide 0 by 0 and give NaN.
inline float3 normalised(float3 v)
{
    float const l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

inline float dot3(float3 a, float3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A mesh viewing the caller's arrays.
struct TestMesh {
    std::vector<float3> p;
    std::vector<uint4> polys;
    std::vector<uint3> tris;
    std::vector<float2> uv;
    std::vector<float3> n;
    std::vector<float4> t;
    Mesh mesh;

    // Call after the last change to the vectors, since growing one can move its storage and leave
    // the view dangling. Empty optional arrays are skipped, leaving their buffers as they were.
    void bind(std::uint64_t uvChannels = 0)
    {
        mesh.points.borrow(p.data(), p.size());
        if (!polys.empty())
            mesh.polygons.borrow(polys.data(), polys.size());
        if (!tris.empty())
            mesh.triangles.borrow(tris.data(), tris.size());
        if (!uv.empty())
            mesh.uvs.borrow(uv.data(), uv.size());
        if (!n.empty())
            mesh.normals.borrow(n.data(), n.size());
        if (!t.empty())
            mesh.tangents.borrow(t.data(), t.size());
        // Not derived from uv.size(): the caller must pass the count that matches its UV layout.
        mesh.state.uvChannels = uvChannels;
    }
};

// The material only passes its UV-channel choice on.
class PlainMaterial final : public Material {
public:
    PlainMaterial() : Material(tq::quelt_sdk::Node()) {}
    using Material::onEvaluate;
    using Material::onSample;
    void onPrepare() override {}
    void onSample(MaterialSamplesBPT&, MaterialContext const&) const override {}
    void onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const override {}
};

// A random affine transform with a well-conditioned linear part.
inline Matrix4d randomAffine(std::mt19937& rng)
{
    std::uniform_real_distribution<double> any(-1.0, 1.0);
    Matrix4d m = Matrix4d::identity();
    // Diagonal entries fall in 1 to 2 and the others within 0.5 of zero, so the diagonal dominates
    // each row and the matrix can be inverted.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = (r == c ? 1.5 : 0.0) + 0.5 * any(rng);
        m.m[r][3] = 5.0 * any(rng);
    }
    return m;
}

inline float3 transformPoint(Matrix4d const& m, float3 p)
{
    return {float(m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3]),
            float(m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3]),
            float(m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3])};
}

// The world normal of an object normal: the inverse transpose.
inline float3 transformNormal(Matrix4d const& inverse, float3 n)
{
    // Indexing the inverse by column applies its transpose. With x scaled by 2, (1, 1, 0) becomes
    // (0.5, 1, 0) before normalising.
    return normalised({float(n.x * inverse.m[0][0] + n.y * inverse.m[1][0] + n.z * inverse.m[2][0]),
                       float(n.x * inverse.m[0][1] + n.y * inverse.m[1][1] + n.z * inverse.m[2][1]),
                       float(n.x * inverse.m[0][2] + n.y * inverse.m[1][2] + n.z * inverse.m[2][2])});
}

inline RTCRayHit makeHit(float3 direction, float3 ng, float2 uv, unsigned element, float t = 1.f)
{
    RTCRayHit h{};
    h.ray.dir_x = direction.x;
    h.ray.dir_y = direction.y;
    h.ray.dir_z = direction.z;
    h.ray.tfar = t;
    h.hit.Ng_x = ng.x;
    h.hit.Ng_y = ng.y;
    h.hit.Ng_z = ng.z;
    h.hit.u = uv.x;
    h.hit.v = uv.y;
    h.hit.primID = element;
    // Any value but Embree's invalid ID marks a hit.
    h.hit.geomID = 0;
    return h;
}

} // namespace mesh_test
