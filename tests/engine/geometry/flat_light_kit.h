#pragma once

// Flat light shapes placed for tests: a surface with one instance and its
// emitter record prepared as a render prepares them, shading points, and a
// top-level Embree scene that instances the surface's own scene the way the
// space partition does.

#include "engine/accel/embree.h"
#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

namespace flat_light_test {

using namespace tq::quelt;

// The surface of type S set up by `shape`, placed by m, with its emitter
// record filled.
template <class S>
struct Placed {
    S surface;
    Instance instance;
    InstanceEmitterData data;

    template <class Shape>
    Placed(Matrix4d const& m, Shape shape)
    {
        shape(surface);
        instance.updateMatrixes(m, true);
        instance.intersector = &surface;
        instance.emitterData = &data;
        data.instance = &instance;
        surface.onPrepareOptimizedEmitter(instance);
        surface.onPrecomputeAreas(instance);
    }

    // The local point of a world point.
    double3 local(double3 const& p) const
    {
        auto const& m = instance.inverseMatrix.m;
        return double3{m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
                       m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
                       m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
    }
    double3 local(float3 p) const { return local(double3{p.x, p.y, p.z}); }
    float3 world(double3 const& p) const
    {
        auto const& m = instance.matrix.m;
        return float3{float(m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3]),
                      float(m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3]),
                      float(m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3])};
    }
};

// A shading point whose shadow rays start at the point itself.
inline HitPoint pointAt(float3 p, float3 n)
{
    HitPoint hp{};
    hp.position = p;
    hp.frontPosition = p;
    hp.backPosition = p;
    hp.normal = n;
    hp.altNormal = n;
    hp.kind = HitPoint::kindSurface;
    return hp;
}

// Rotations and reflections the shapes are placed by.
inline Matrix4d rotation(double3 axis, double angle, double scale, double3 move)
{
    double const l = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    double const x = axis.x / l, y = axis.y / l, z = axis.z / l;
    double const c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    return Matrix4d{{{scale * (t * x * x + c), scale * (t * x * y - s * z), scale * (t * x * z + s * y), move.x},
                     {scale * (t * x * y + s * z), scale * (t * y * y + c), scale * (t * y * z - s * x), move.y},
                     {scale * (t * x * z - s * y), scale * (t * y * z + s * x), scale * (t * z * z + c), move.z},
                     {0, 0, 0, 1}}};
}

inline Matrix4d times(Matrix4d const& a, Matrix4d const& b)
{
    Matrix4d r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// A top-level scene with one instance of `inner` placed by m.
inline RTCScene instanceScene(RTCDevice device, RTCScene inner, Matrix4d const& m)
{
    RTCScene top = rtcNewScene(device);
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
    rtcSetGeometryInstancedScene(g, inner);
    float xfm[12];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            xfm[r * 4 + c] = float(m.m[r][c]);
    rtcSetGeometryTransform(g, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, xfm);
    rtcCommitGeometry(g);
    rtcAttachGeometry(top, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(top);
    return top;
}

inline RTCRayHit trace(RTCScene scene, float3 o, float3 d, float tnear = 0.f, float tfar = 1e30f)
{
    RTCRayHit rh{};
    rh.ray.org_x = o.x;
    rh.ray.org_y = o.y;
    rh.ray.org_z = o.z;
    rh.ray.dir_x = d.x;
    rh.ray.dir_y = d.y;
    rh.ray.dir_z = d.z;
    rh.ray.tnear = tnear;
    rh.ray.tfar = tfar;
    rh.ray.mask = 0xffffffffu;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &rh);
    return rh;
}

// One row of a side-test table: a shading point with its normal, whether
// the light can reach it at all (lit), and from the front or back of that
// normal.
struct SideCase {
    char const* what;
    float3 p, n;
    bool lit, front, back;
};

// Every visibility pre-test of the surface against the table; the BPT form
// answers "both sides" as lit and one side as that side's test.
template <class S, std::size_t N>
void expectSides(S const& surface, Instance const& instance, SideCase const (&cases)[N])
{
    for (SideCase const& c : cases) {
        EXPECT_EQ(surface.onIsVisibleByNormals(c.p, instance), c.lit) << c.what;
        EXPECT_EQ(surface.onIsVisibleByNormalsSingleSide(c.p, c.n, instance, true), c.front) << c.what;
        EXPECT_EQ(surface.onIsVisibleByNormalsSingleSide(c.p, c.n, instance, false), c.back) << c.what;
        EXPECT_EQ(surface.onIsVisibleByNormalsBPT(c.p, c.n, instance, true, true), c.lit) << c.what;
        EXPECT_EQ(surface.onIsVisibleByNormalsBPT(c.p, c.n, instance, true, false), c.front) << c.what;
        EXPECT_EQ(surface.onIsVisibleByNormalsBPT(c.p, c.n, instance, false, false), c.back) << c.what;
    }
}

// The chi-square value at which a statistic of `dof` degrees of freedom is
// rejected at the 0.1 % level (Wilson-Hilferty).
inline double chiSquareLimit(int dof)
{
    double const k = dof;
    double const z = 3.0902;
    double const a = 1.0 - 2.0 / (9.0 * k) + z * std::sqrt(2.0 / (9.0 * k));
    return k * a * a * a;
}

} // namespace flat_light_test
