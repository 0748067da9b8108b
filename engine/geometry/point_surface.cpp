// The point light's intersector: the light sits at its instance's
// translation; samples and densities are those of a point of unit area.

#include "engine/geometry/point_surface.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/surface_samples.h"
#include "engine/sampling/sample_emitter_dl.h"
#include "engine/util/math_constants.h"

#include "core/containers/small_vector_math.h"

#include <cmath>
#include <limits>

namespace tq::quelt {

namespace {

// The translation is the fourth column of the double matrix. lightPositionF in the header reads
// the float matrix instead, so the two can differ by rounding.
double3 lightPosition(Instance const& instance) noexcept
{
    Matrix4d const& m = instance.matrix;
    return double3{m.m[0][3], m.m[1][3], m.m[2][3]};
}

} // namespace

PointSurface::PointSurface()
{
    embreeExcluded = true;
    emissionAnyScale = true;
}

std::uint64_t PointSurface::onGetNumElements() const
{
    return 1;
}

void PointSurface::onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const&, Impact const& impact,
                                    Matrix4d const& m) const
{
    // Row i of the transpose is column i of m, hence the swapped indices. With m = diag(1, 1, 0.5)
    // the normal (0, 0, 1) becomes (0, 0, 0.5), and the scaling below brings it back to unit
    // length.
    double3 const g = widen(impact.normal);
    double3 const t{m.m[0][0] * g.x + m.m[1][0] * g.y + m.m[2][0] * g.z,
                    m.m[0][1] * g.x + m.m[1][1] * g.y + m.m[2][1] * g.z,
                    m.m[0][2] * g.x + m.m[1][2] * g.y + m.m[2][2] * g.z};
    float3 n{float(t.x), float(t.y), float(t.z)};
    float const len2 = n.x * n.x + n.y * n.y + n.z * n.z;
    // A zero or nearly zero normal is passed on unscaled, since dividing by its length would give
    // infinities or NaN.
    if (len2 >= std::numeric_limits<float>::min()) {
        float const inv = 1.f / std::sqrt(len2);
        n = float3{n.x * inv, n.y * inv, n.z * inv};
    }
    shadingNormal = n;
    geometricNormal = n;
}

bool PointSurface::onSimpleHit(float3&, float2*, RTCRayHit const&, Instance const&, bool) const
{
    return false;
}

bool PointSurface::onHit(float3&, HitPoint&, TangentFrame&, float2*, RTCRayHit const&, Instance const&,
                         Material const&) const
{
    return false;
}

double PointSurface::onComputePdfAreaSample(Index, Instance const&) const
{
    return 1.0;
}

bool PointSurface::onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float, float2 u) const
{
    double const phi = twoPi * double(u.x);
    double const v = u.y;
    // With z = 1 - 2v, the circle at that height has radius sqrt(1 - z²) = 2·sqrt(v(1 - v)).
    // Uniform v gives uniform z, which is uniform over the sphere: v = 0.25 gives z = 0.5 and r =
    // 0.866. v must stay in [0, 1] or the root is NaN.
    double const r = 2.0 * std::sqrt(v * (1.0 - v));
    sample.position = lightPosition(instance);
    sample.normal = float3{float(r * std::cos(phi)), float(r * std::sin(phi)), float(1.0 - 2.0 * v)};
    // Density over the unit area only; the 1/(4π) of the drawn direction is not included.
    sample.pdf = 1.0;
    sample.uv = float2{0.f, 0.f};
    sample.element = 0;
    return true;
}

void PointSurface::onPrecomputeAreas(Instance& instance)
{
    InstanceEmitterData* data = instance.emitterData;
    if (data == nullptr)
        return;
    data->areas.free();
    data->totalArea = 0.0;
}

bool PointSurface::onGenerateAreaSampleDL(SurfaceSample& sample, Instance const& instance, EmitterApertureDL const*,
                                          float, float2, double, bool, bool) const
{
    double3 const light = lightPosition(instance);
    // The receiver arrives in sample.position, so it has to be read before the light's position
    // overwrites it below.
    double3 const e = sub(sample.position, light);
    double const distance = length(e);
    // Written as a negated comparison so that a NaN distance is rejected along with a zero one.
    if (!(distance >= 1e-32))
        return false;
    double3 const n = scale(e, 1.0 / distance);
    sample.position = light;
    sample.normal = float3{float(n.x), float(n.y), float(n.z)};
    sample.pdf = 1.0;
    sample.uv = float2{0.f, 0.f};
    sample.element = 0;
    return true;
}

double PointSurface::onComputePdfAreaSampleDL(Instance const&, double3 const&, float2, std::uint32_t,
                                              EmitterApertureDL const*, double3 const&, float3, bool, bool) const
{
    return 1.0;
}

bool PointSurface::onSampleEmitterDL(SampleEmitterDL& sample, HitPoint const& hitPoint, float, float2) const
{
    // sampleLight dereferences the instance without a check of its own.
    if (sample.instance == nullptr)
        return false;
    return sampleLight(sample, hitPoint);
}

bool PointSurface::onPdfEmitterDL(PdfEmitterDL& pdf) const
{
    pdf.flags |= PdfEmitterDL::flagAreaPdf;
    pdf.pdf = 1.f;
    return true;
}

bool PointSurface::onIsAreaZero() const
{
    return true;
}

void PointSurface::onComputeUVs(float2* uvs, float3 p, float2, std::uint32_t) const
{
    float const longitude = std::atan2(p.z, p.x);
    double u = 1.0 - double(longitude) / twoPi;
    // atan2 gives -π to π, so u starts between 0.5 and 1.5 and is wrapped: longitude -π/2 gives
    // 1.25, then 0.25. Longitude 0 stays at exactly 1.
    if (u > 1.0)
        u -= 1.0;
    // p must have unit length: asin is NaN beyond ±1. y = -1 gives v = 0 and y = 1 gives v = 1.
    float const latitude = std::asin(p.y);
    double const v = double(latitude) / pi + 0.5;
    float2 const uv{float(u), float(v)};
    for (unsigned i = 0; i < uvChannelCount; ++i)
        uvs[i] = uv;
}

bool PointSurface::onIsVisibleByNormalsBPT(float3 p, float3 n, Instance const& instance, bool reflect,
                                           bool both) const
{
    // `both` counts only together with `reflect`; without `reflect` the light must still lie
    // behind the surface.
    if (reflect && both)
        return true;
    // Positive when the light is on the normal's side. A light exactly in the surface's plane
    // gives 0 and fails either test.
    double const d = dot(widen(n), sub(lightPosition(instance), widen(p)));
    return reflect ? d > 0.0 : d < 0.0;
}

bool PointSurface::onIsVisibleByNormals(float3, Instance const&) const
{
    return true;
}

bool PointSurface::onIsVisibleByNormalsSingleSide(float3 p, float3 n, Instance const& instance, bool front) const
{
    return lightOnSide(p, n, instance, front);
}

} // namespace tq::quelt
