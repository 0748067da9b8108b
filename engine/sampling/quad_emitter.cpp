// Solid-angle sampling of rectangles. The rectangle is seen from the origin
// in the frame of its own edges, with the origin on the negative-z side: the
// four planes through the origin and each edge bound a spherical rectangle
// whose inner angles give its area, and inverting the area swept by a line
// across it (first along x, then along y) maps the unit square onto it
// uniformly.

#include "engine/sampling/quad_emitter.h"

#include "engine/base/instance.h"
#include "engine/geometry/user_geometry.h"
#include "engine/util/math_constants.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tq::quelt {

namespace {

// Below this a solid angle counts as none.
constexpr float smallestSolidAngle = 1e-24f;

// The spherical rectangle of the light as seen from one origin, in the
// frame (axisX, axisY, normal) centred on the origin.
struct SphericalRectangle {
    float x0, y0, x1, y1;
    // Minus the distance to the plane: the origin is put on the −z side.
    float z0;
    // The z components of the normals of the planes through the first and
    // third edge.
    float b0, b1;
    // 2π minus the two inner angles that the first sweep does not cover.
    float k;
    float solidAngle;
};

// acos of a product of unit-vector components, which rounding can push a
// hair past ±1.
float acosClamped(float c) noexcept
{
    return std::acos(std::clamp(c, -1.f, 1.f));
}

// a / sqrt(a² + zz), the z component of an edge plane's normal. A true
// square root keeps it exactly ±1 for an origin in the light's plane, where
// the arc-cosines below are most sensitive and the solid angle must come
// out exactly 0 beside the light; an origin on the edge's own line has no
// plane there, and 0.
float edgeCosine(float a, float zz) noexcept
{
    float const l2 = a * a + zz;
    return l2 > 0.f ? a / std::sqrt(l2) : 0.f;
}

SphericalRectangle seenFrom(QuadEmitter const& q, float3 origin) noexcept
{
    SphericalRectangle r;
    float3 const d = sub(q.corners[0], origin);
    r.z0 = -std::fabs(dot(d, q.normal));
    r.x0 = dot(d, q.axisX);
    r.y0 = dot(d, q.axisY);
    r.x1 = r.x0 + q.lengthX;
    r.y1 = r.y0 + q.lengthY;
    float const zz = r.z0 * r.z0;
    // The edge planes' normals are the unit cross products of consecutive
    // corner directions; only their z components matter, and each is the
    // edge's in-plane offset over its distance from the origin.
    float const n0 = -edgeCosine(r.y0, zz);
    float const n1 = edgeCosine(r.x1, zz);
    float const n2 = edgeCosine(r.y1, zz);
    float const n3 = -edgeCosine(r.x0, zz);
    float const g0 = acosClamped(-n0 * n1);
    float const g1 = acosClamped(-n1 * n2);
    float const g2 = acosClamped(-n2 * n3);
    float const g3 = acosClamped(-n3 * n0);
    r.b0 = n0;
    r.b1 = n2;
    r.k = twoPiF - g2 - g3;
    r.solidAngle = std::max(g0 + g1 - r.k, 0.f);
    return r;
}

// A rectangle without extent subtends nothing, whatever rounding makes of
// its four angles.
bool hasExtent(QuadEmitter const& q) noexcept
{
    return q.lengthX > 0.f && q.lengthY > 0.f;
}

// The length, or 0 when its square is below the smallest normal float.
float edgeLength(float3 e) noexcept
{
    float const l2 = dot(e, e);
    return l2 < FLT_MIN ? 0.f : std::sqrt(l2);
}

} // namespace

void QuadEmitter::set(Matrix4f const& objectToWorld, Matrix4f const& worldToObject, float3 c0, float3 c1, float3 c2,
                      float3 c3) noexcept
{
    corners[0] = impl::transformPoint(objectToWorld.m, c0);
    corners[1] = impl::transformPoint(objectToWorld.m, c1);
    corners[2] = impl::transformPoint(objectToWorld.m, c2);
    corners[3] = impl::transformPoint(objectToWorld.m, c3);
    float3 const ex = sub(corners[1], corners[0]);
    float3 const ey = sub(corners[2], corners[0]);
    center = add(add(corners[0], mul(ex, 0.5f)), mul(ey, 0.5f));
    lengthX = edgeLength(ex);
    lengthY = edgeLength(ey);
    axisX = lengthX > 0.f ? mul(ex, 1.f / lengthX) : float3{0.f, 0.f, 0.f};
    axisY = lengthY > 0.f ? mul(ey, 1.f / lengthY) : float3{0.f, 0.f, 0.f};
    normal = cross(axisX, axisY);
    // The lit side is that of the local +z axis, the third row of the
    // inverse; a mirroring transform turns the edge cross product away.
    float3 const lit{worldToObject.m[2][0], worldToObject.m[2][1], worldToObject.m[2][2]};
    if (dot(normal, lit) < 0.f)
        normal = neg(normal);
}

float QuadEmitter::solidAngle(float3 origin) const noexcept
{
    return hasExtent(*this) ? seenFrom(*this, origin).solidAngle : 0.f;
}

float QuadEmitter::sampleDirectionalDL(float3& offset, float3 origin, float2 u) const noexcept
{
    if (!hasExtent(*this))
        return 0.f;
    SphericalRectangle const r = seenFrom(*this, origin);
    float const s = r.solidAngle;
    if (!(s >= smallestSolidAngle))
        return 0.f;

    // The first sweep: the angle of the line x = xu covers u.x of the area.
    float const au = u.x * s + r.k;
    float const fu = (std::cos(au) * r.b0 - r.b1) / std::sin(au);
    float cu = 1.f / std::sqrt(fu * fu + r.b0 * r.b0);
    if (!(fu > 0.f))
        cu = -cu;
    cu = std::clamp(cu, -1.f, 1.f);
    float const sin2 = 1.f - cu * cu;
    if (!(sin2 > 0.f))
        return 0.f;
    float const xu = std::clamp(-cu * r.z0 / std::sqrt(sin2), r.x0, r.x1);

    // The second sweep along that line is uniform in the sine of the
    // elevation.
    float const dd = xu * xu + r.z0 * r.z0;
    float const h0 = r.y0 / std::sqrt(dd + r.y0 * r.y0);
    float const h1 = r.y1 / std::sqrt(dd + r.y1 * r.y1);
    float const hv = h0 + u.y * (h1 - h0);
    float const hv2 = hv * hv;
    // At |hv| = 1 the line runs to an edge of the rectangle seen along the
    // plane; which edge follows the sign (the far one for +1, the near one
    // for −1), not the far edge for both.
    float const yv = hv2 < 1.f ? hv * std::sqrt(dd) / std::sqrt(1.f - hv2) : hv > 0.f ? r.y1 : r.y0;

    // Back on the light's own side: the unflipped distance along the stored
    // normal puts the point in the rectangle's plane.
    float3 const d = sub(corners[0], origin);
    offset = add(add(mul(axisX, xu), mul(axisY, yv)), mul(normal, dot(d, normal)));
    return 1.f / s;
}

} // namespace tq::quelt
