// The closed cylinder: Embree callbacks over the shared cylinder test, hit
// records, its area and uniform area samples over side and caps.

#include "engine/geometry/cylinder_surface.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/surface_samples.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/geometry_helpers.h"
#include "engine/geometry/user_geometry.h"
#include "engine/util/logdev.h"
#include "engine/util/math_constants.h"

#include <cmath>

namespace tq::quelt {

namespace {

// Both Embree callbacks run this one test, so nearest-hit and occlusion rays agree on what the
// cylinder covers. The ray is widened to double before the test.
bool testCylinder(void const* shape, RTCRay const& ray, impl::UserCandidate& c)
{
    // The void pointer must have been made from a Cylinder*, as onSetupEmbree does. Cylinder is
    // the second base of CylinderSurface, so a pointer to the whole surface would be read at the
    // wrong offset.
    Cylinder const& cylinder = *static_cast<Cylinder const*>(shape);
    Ray const r{double3{ray.org_x, ray.org_y, ray.org_z}, double3{ray.dir_x, ray.dir_y, ray.dir_z}};
    // Passed by reference: it enters the test as the ray's far end and leaves as the hit distance.
    c.t = ray.tfar;
    if (!Geometry::CylinderIntersection(c.t, c.uv, c.normal, ray.tnear, r, cylinder.radius, cylinder.height))
        return false;
    c.element = 0;
    return true;
}

// Shirley and Chiu's concentric map of [-1, 1]² onto the unit disk.
void concentric(double a, double b, double& rho, double& phi) noexcept
{
    // The diagonals cut the square into four triangles. In each, the larger coordinate gives the
    // radius and the ratio of the two the angle: a = 0.5, b = 0.25 gives rho = 0.5 and phi = pi/8.
    constexpr double quarter = pi / 4.0;
    if (a > -b) {
        if (a > b) {
            rho = a;
            phi = quarter * (b / a);
        } else {
            rho = b;
            // Here b is positive and at least |a|, so the division is defined. On the diagonal a =
            // b the angle is pi/4, the same as the branch above approaches, so the map has no
            // seam.
            phi = pi / 2.0 - quarter * (a / b);
        }
    } else if (a < b) {
        rho = -a;
        phi = pi + quarter * (b / a);
    } else {
        rho = -b;
        // In this branch b = 0 implies a = 0, the centre. The check avoids 0/0, and the angle is
        // free because rho is 0.
        phi = b != 0.0 ? 1.5 * pi - quarter * (a / b) : 0.0;
    }
}

} // namespace

void cylinderBoundsFunc(RTCBoundsFunctionArguments const* args)
{
    Bbox box = Bbox::empty();
    static_cast<Cylinder const*>(args->geometryUserPtr)->computeBoundingBox(box);
    impl::writeBounds(args, box);
}

void cylinderIntersectFunc(RTCIntersectFunctionNArguments const* args)
{
    impl::userIntersect(args, testCylinder);
}

void cylinderOccludedFunc(RTCOccludedFunctionNArguments const* args)
{
    impl::userOccluded(args, testCylinder);
}

std::uint64_t CylinderSurface::onGetNumElements() const
{
    return 1;
}

void CylinderSurface::onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const&,
                                       Impact const& impact, Matrix4d const& m) const
{
    double3 const g{impact.normal.x, impact.normal.y, impact.normal.z};
    // Multiplies by the transpose of the world-to-local matrix, which keeps normals perpendicular
    // to the surface under non-uniform scale too.
    double3 const t{m.m[0][0] * g.x + m.m[1][0] * g.y + m.m[2][0] * g.z,
                    m.m[0][1] * g.x + m.m[1][1] * g.y + m.m[2][1] * g.z,
                    m.m[0][2] * g.x + m.m[1][2] * g.y + m.m[2][2] * g.z};
    double const len = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
    // A zero or NaN length falls back to +z instead of dividing by it.
    float3 const n = len > 0.0 ? float3{float(t.x / len), float(t.y / len), float(t.z / len)}
                               : float3{0.f, 0.f, 1.f};
    shadingNormal = n;
    geometricNormal = n;
}

bool CylinderSurface::onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& rh, Instance const& instance,
                                  bool wantUvs) const
{
    return impl::simpleHit(normal, uvs, rh, instance, float3{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z}, wantUvs);
}

bool CylinderSurface::onHit(float3& localPoint, HitPoint& hp, TangentFrame& frame, float2* uvs,
                            RTCRayHit const& rh, Instance const& instance, Material const&) const
{
    float3 const p = impl::hitPosition(rh);
    localPoint = impl::transformPoint(instance.inverseMatrixF.m, p);
    float3 n = impl::localNormalToWorld(instance.inverseMatrixF.m, float3{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z});
    // May flip n, so it has to run before the hit point and the frame are filled from n; the
    // result tells which side was seen.
    bool const front = impl::faceRay(n, rh.ray);
    impl::fillHitPoint(hp, p, n, rh.ray.tfar);
    frame = TangentFrame(n);
    impl::fillUvs(uvs, float2{rh.hit.u, rh.hit.v});
    return front;
}

void CylinderSurface::onComputeUVs(float2* uvs, float3, float2 uv, std::uint32_t) const
{
    impl::fillUvs(uvs, uv);
}

void CylinderSurface::onPrecomputeAreas(Instance& instance)
{
    double const s = instance.meanScale;
    // Side 2·pi·r·h plus two caps of pi·r², times the squared scale. With r = 1, h = 2, s = 1 that
    // is 6·pi.
    double const area = s * s * 2.0 * pi * (double(radius) + double(height)) * double(radius);
    impl::storeAreas(instance, &area, 1, instance.meanScale);
}

bool CylinderSurface::onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float, float2 u) const
{
    double const s = instance.meanScale;
    double const r = radius;
    double const h = height;
    double capArea = 1.0;
    double total = 1.0;
    // Without a positive scale both areas stay 1, so f is 1, an x below 1 picks the bottom cap and
    // the density is 1. The sample is still returned.
    if (!(s > 0.0)) {
        recordRuntimeAssert("unknown error");
    } else {
        capArea = pi * (r * s) * (r * s);
        total = s * s * 2.0 * pi * (r + h) * r;
    }
    // The share of one cap. u.x below 2f picks a cap, the rest the side; with r = 1 and h = 2, f
    // is 1/6.
    double const f = capArea / total;
    double const b = 2.0 * double(u.y) - 1.0;
    double const x = u.x;
    double3 local;
    double3 normal;
    if (x < 2.0 * f) {
        // One of the caps: the bottom for the first share, the top for the
        // second, each a concentric disk.
        bool const top = x >= f;
        // Stretches the part of x inside the chosen cap's share back to [-1, 1], so u.x serves for
        // both choice and position. With f = 1/6, x = 1/4 lies midway in the top share and gives a
        // = 0.
        double const a = 2.0 * (top ? x - f : x) / f - 1.0;
        double rho, phi;
        concentric(a, b, rho, phi);
        local = double3{r * rho * std::cos(phi), r * rho * std::sin(phi), top ? h / 2.0 : -h / 2.0};
        normal = double3{0.0, 0.0, top ? 1.0 : -1.0};
    } else {
        // Rescales the remaining share to a full turn. For f = 1/6 the side holds 2/3, so x = 1/2
        // gives (1/6)·2·pi / (2/3) = pi/2.
        double const phi = (x - 2.0 * f) * 2.0 * pi / ((total - 2.0 * capArea) / total);
        local = double3{r * std::cos(phi), r * std::sin(phi), -h / 2.0 + h * double(u.y)};
        normal = double3{std::cos(phi), std::sin(phi), 0.0};
    }
    sample.position = impl::transformPoint(instance.matrix, local);
    double3 const wn = impl::transformVector(instance.matrix, normal);
    sample.normal = impl::normalisedFast(float3{float(wn.x), float(wn.y), float(wn.z)});
    sample.uv = float2{0.f, 0.f};
    // One density fits caps and side because each is chosen in proportion to its area. It must
    // stay the inverse of the area formula in onPrecomputeAreas.
    sample.pdf = 1.0 / total;
    sample.element = 0;
    return true;
}

bool CylinderSurface::onGenerateAreaSampleDL(SurfaceSample& sample, Instance const& instance,
                                             EmitterApertureDL const*, float x, float2 u, double, bool, bool) const
{
    (void)onGenerateAreaSample(sample, instance, x, u);
    return true;
}

void CylinderSurface::onSetupEmbree(RTCDevice device)
{
    impl::setupUserGeometry<cylinderBoundsFunc>(*this, device, static_cast<Cylinder*>(this), cylinderIntersectFunc,
                                                cylinderOccludedFunc);
}

} // namespace tq::quelt
