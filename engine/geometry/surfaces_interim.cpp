// Stand-in bodies of the surface classes: their constructors set the defaults
// the registry relies on, but no class builds, intersects or samples geometry
// yet. Every surface reports no elements and no hit. Only the disc answers
// its analytic ray test, which the environment's emitter test needs; it
// records distance, element, normal and disc coordinates, no further hit data.

#include "engine/geometry/surfaces.h"

#include <cmath>

namespace tq::quelt {

std::uint64_t PendingSurface::onGetNumElements() const
{
    return 0;
}

void PendingSurface::onComputeNormals(float3&, float3&, Ray const&, Impact const&, Matrix4d const&) const {}

bool PendingSurface::onSimpleHit(float3&, float2*, RTCRayHit const&, Instance const&, bool) const
{
    return false;
}

bool PendingSurface::onHit(float3&, HitPoint&, TangentFrame&, float2*, RTCRayHit const&, Instance const&,
                           Material const&) const
{
    return false;
}

DiskSurface::DiskSurface()
{
    coneApertureTest = true;
}

bool DiskSurface::intersect(Impact& impact, Ray const& ray, double tMin) const
{
    double const dz = ray.direction.z;
    if (!(std::fabs(dz) >= 1e-16))
        return false;
    double const t = -ray.origin.z / dz;
    if (!(t > tMin && t < impact.distance))
        return false;
    double const x = ray.origin.x + t * ray.direction.x;
    double const y = ray.origin.y + t * ray.direction.y;
    double const r = radius;
    if (!(x * x + y * y <= r * r))
        return false;
    impact.distance = t;
    impact.element = 0;
    impact.normal = float3{0.f, 0.f, 1.f};
    impact.uv = float2{static_cast<float>(x * (0.5 / r) + 0.5), static_cast<float>(0.5 - y * (0.5 / r))};
    return true;
}

QuadSurface::QuadSurface()
{
    emissionAnyScale = true;
    coneApertureTest = true;
}

BevelBoxSurface::BevelBoxSurface()
{
    emissionUnsupported = true;
}

} // namespace tq::quelt

namespace tq::quelt {

// Stand-in: the sphere set is not read from the node yet, so the surface
// holds no sphere and is not valid.
bool Spheres::createOrUpdate(quelt_sdk::Node n)
{
    node = n;
    spheres.free();
    valid = false;
    return false;
}

// Stand-in: the plane is not read from its node yet; the path tracer clips
// through the scene's clip-plane records, which render preparation fills.
bool ClipPlane::createOrUpdate(quelt_sdk::Node n)
{
    node = n;
    opaque = !node.isNull() && node.findInput("opaque").asBool(true, nullptr);
    return valid;
}

// Stand-in: stores the box's parameters; the rounded shape derived from them
// is not computed yet.
void BevelBox::set(float3 s, float r, bool rel, EnumTopFace top)
{
    size = s;
    radius = r;
    relative = rel;
    topFace = top;
}

} // namespace tq::quelt
