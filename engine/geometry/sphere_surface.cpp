// The analytic sphere: its closed-form ray test, the Embree user-geometry
// callbacks, hit records, exact impact positions, tangents, the world area
// of the instanced sphere, uniform area sampling and the visibility tests.

#include "engine/geometry/sphere_surface.h"

#include "engine/util/math_constants.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/surface_samples.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/geometry_helpers.h"
#include "engine/geometry/user_geometry.h"
#include "engine/sampling/sample_emitter_dl.h"

#include "core/containers/small_vector_math.h"
#include "core/math/tq_quadratic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tq::quelt {

namespace {

// Solves rays against spheres in object space and turns the results into world-space hit records,
// impact positions, tangents and light samples. testSphere hands SphereIntersection's distance,
// normal and uv to the shared Embree callbacks, and the hit functions rebuild the point from the
// unit normal. Hit normals go through the transpose of the inverse matrix, while points and
// tangents use the forward one. onPrecomputeAreas has to store the instance's area before any
// sampling or density query, because those return false while the area is below smallestArea.
constexpr float smallestNormal = std::numeric_limits<float>::min();
// cos(π/2) in double precision: the quarter turn of the tangent.
constexpr double quarterCos = 6.123233995736766e-17;
// Instances with less area than this have nothing to sample.
constexpr double smallestArea = 1e-24;

// 1/√x refined by one Newton step from the float estimate.
float3 normalisedF(float3 v) noexcept
{
    float const len2 = dot(v, v);
    // Vectors too short to invert, and NaN, come back unchanged, so a caller cannot count on unit
    // length for such input.
    if (!(len2 >= smallestNormal))
        return v;
    float r = 1.f / std::sqrt(len2);
    // An exact r leaves the factor at 1: for len2 = 4 and r = 0.5 it is 1.5 - 0.5 · 4 · 0.25 = 1.
    r = r * (1.5f - 0.5f * len2 * r * r);
    return mul(v, r);
}

// Object-space vector through the transpose of the upper 3×3.
float3 transposedTimes(float const (&m)[4][4], float3 v) noexcept
{
    // Given the world-to-local matrix, this carries an object normal to world space and keeps it
    // perpendicular to the surface under non-uniform scale.
    return float3{m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
                  m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
}

// Leaves out the translation column, as directions need; pointTimes adds it for positions.
float3 linearTimes(float const (&m)[4][4], float3 v) noexcept
{
    return float3{m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                  m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

float3 pointTimes(float const (&m)[4][4], float3 p) noexcept
{
    float3 const l = linearTimes(m, p);
    return float3{l.x + m[0][3], l.y + m[1][3], l.z + m[2][3]};
}

double3 linearTimes(Matrix4d const& m, double3 const& v) noexcept
{
    return double3{m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z,
                   m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
                   m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}

double3 pointTimes(Matrix4d const& m, double3 const& p) noexcept
{
    double3 const l = linearTimes(m, p);
    return double3{l.x + m.m[0][3], l.y + m.m[1][3], l.z + m.m[2][3]};
}

// The sphere's longitude and latitude coordinates of a unit direction.
float2 sphereUv(float3 n) noexcept
{
    // Negating both arguments puts the seam of u at +x: (0, 1, 0) gives atan2 = -π/2 and u = 0.25,
    // and (-1, 0, 0) gives u = 0.5. v runs from 0 at +z to 1 at -z.
    return float2{std::atan2(-n.y, -n.x) * 0.15915494f + 0.5f, std::asin(n.z) * -0.31830987f + 0.5f};
}

// The object-space normal's (x, y) turned a quarter turn about z.
double3 quarterTurn(float3 n) noexcept
{
    double const x = n.x, y = n.y;
    // Gives (-y, x) up to rounding, the direction of growing longitude. At the poles x and y are 0
    // and so is the result, which callers must catch before normalising.
    return double3{x * quarterCos - y, y * quarterCos + x, 0.0};
}

float4 tangentOf(double3 const& t) noexcept
{
    double const len2 = dot(t, t);
    // The limit is on the squared length, so vectors shorter than 1e-8 take the fixed tangent,
    // among them the zero vector of the poles.
    if (!(len2 >= 1e-16))
        return float4{1.f, 0.f, 0.f, 1.f};
    double const inv = 1.0 / std::sqrt(len2);
    return float4{float(t.x * inv), float(t.y * inv), float(t.z * inv), 1.f};
}

// The mean of the scales of the instance's rows: what the sphere's radius
// becomes in world space under a uniform scale.
float meanRowScale(Matrix4f const& m) noexcept
{
    float sum = 0.f;
    for (int i = 0; i < 3; ++i) {
        // Takes the length of each row of the upper 3×3, translation excluded. Rows of length 1, 2
        // and 3 average to 2.
        float const len = std::sqrt(m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2]);
        sum += std::fabs(m.m[3][3] * len);
    }
    return sum / 3.f;
}

// The unit direction of a uniform point on the sphere for u in [0, 1]².
double3 uniformDirection(float2 u) noexcept
{
    double const v = u.y;
    double const phi = twoPi * double(u.x);
    // Equal steps in z = 1 - 2v cut equal areas from a sphere, so a uniform v gives uniform
    // points. r equals √(1 - z²): v = 0.5 gives z = 0 and r = 1, the equator, and v = 0 gives the
    // pole.
    double const r = 2.0 * std::sqrt((1.0 - v) * v);
    return double3{r * std::cos(phi), r * std::sin(phi), 1.0 - 2.0 * v};
}

double totalAreaOf(Instance const& instance) noexcept
{
    // An instance without emitter data counts as having no area, so the samplers turn it down.
    return instance.emitterData != nullptr ? instance.emitterData->totalArea : 0.0;
}

// The sphere's test as the shared user-geometry callbacks ask for it: the
// user data is an array of records, and the primitive names one.
bool testSphere(void const* shape, std::uint32_t primitive, RTCRay const& ray, impl::UserCandidate& c)
{
    Sphere const& s = static_cast<Sphere const*>(shape)[primitive];
    // Starting from the ray's current far limit means only a nearer hit is accepted.
    float t = ray.tfar;
    float3 normal;
    float2 uv;
    if (!Geometry::SphereIntersection(t, ray.tnear, normal, uv, float3{ray.org_x, ray.org_y, ray.org_z},
                                      float3{ray.dir_x, ray.dir_y, ray.dir_z}, s.centre, s.radius))
        return false;
    c.t = t;
    c.normal = normal;
    c.uv = uv;
    c.element = primitive;
    return true;
}

} // namespace

bool Geometry::SphereIntersection(float& t, float tMin, float3& normal, float2& uv, float3 origin, float3 direction,
                                  float3 centre, float radius) noexcept
{
    float3 const o = sub(origin, centre);
    // Ordered constant, linear, quadratic. An origin at (0, 0, -3) looking along +z at a unit
    // sphere around 0 gives 8, -6, 1 and the roots 2 and 4. The direction need not be unit, since
    // its squared length is the last coefficient, and t stays in the ray's own parameter.
    float const coeffs[3] = {dot(o, o) - radius * radius, 2.f * dot(o, direction),
                             dot(direction, direction)};
    float roots[2];
    int const count = Math::SolveQuadratic(roots, coeffs);
    if (count == 0)
        return false;
    float const t0 = roots[0];
    float const t1 = count == 2 ? roots[1] : std::numeric_limits<float>::max();
    float const far = std::max(t0, t1);
    float const near = std::min(t0, t1);
    // From inside, the near root lies behind the origin: the far side is hit.
    float const candidate = tMin < near ? near : far;
    // Rejects a sphere wholly behind tMin and a hit no nearer than t. The outputs are written only
    // after this, so a miss leaves them as they were.
    if (!(far > tMin) || !(candidate < t))
        return false;
    t = candidate;
    // The hit point relative to the centre, normalised, is the outward normal, even for a hit from
    // inside; turning it to the ray is left to the hit functions.
    normal = normalisedF(madd(o, direction, candidate));
    uv = sphereUv(normal);
    return true;
}

void sphereBoundsFunc(RTCBoundsFunctionArguments const* args)
{
    // The user pointer is read as an array of Sphere records indexed by primitive. The box is
    // ordered only for a radius that is not negative.
    Sphere const& s = static_cast<Sphere const*>(args->geometryUserPtr)[args->primID];
    RTCBounds* b = args->bounds_o;
    b->lower_x = s.centre.x - s.radius;
    b->lower_y = s.centre.y - s.radius;
    b->lower_z = s.centre.z - s.radius;
    b->upper_x = s.centre.x + s.radius;
    b->upper_y = s.centre.y + s.radius;
    b->upper_z = s.centre.z + s.radius;
}

void sphereIntersectFunc(RTCIntersectFunctionNArguments const* args)
{
    impl::userIntersect(args, testSphere);
}

void sphereOccludedFunc(RTCOccludedFunctionNArguments const* args)
{
    impl::userOccluded(args, testSphere);
}

std::uint64_t SphereSurface::onGetNumElements() const
{
    // The whole sphere is one element, matching the single area entry and the element 0 given to
    // samples.
    return 1;
}

void SphereSurface::onComputeNormals(float3& shadingNormal, float3& geometricNormal, Ray const&, Impact const& impact,
                                     Matrix4d const& m) const
{
    double3 const g = widen(impact.normal);
    double3 const t{m.m[0][0] * g.x + m.m[1][0] * g.y + m.m[2][0] * g.z,
                    m.m[0][1] * g.x + m.m[1][1] * g.y + m.m[2][1] * g.z,
                    m.m[0][2] * g.x + m.m[1][2] * g.y + m.m[2][2] * g.z};
    // The product is summed in double and narrowed only here, just before normalising.
    float3 const n = normalisedF(float3{float(t.x), float(t.y), float(t.z)});
    shadingNormal = n;
    geometricNormal = n;
}

bool impl::sphereSimpleHit(float3& normal, float2* uvs, RTCRayHit const& rh, Instance const& instance,
                           bool wantUvs) noexcept
{
    float3 n = normalisedF(transposedTimes(instance.inverseMatrixF.m, float3{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z}));
    float const d = rh.ray.dir_x * n.x + rh.ray.dir_y * n.y + rh.ray.dir_z * n.z;
    // d is measured against the outward normal, so a positive value means the ray is leaving the
    // sphere and the normal has to be turned.
    if (d > 0.f)
        n = mul(n, -1.f);
    normal = n;
    if (wantUvs && uvs != nullptr) {
        for (unsigned i = 0; i < uvChannelCount; ++i)
            uvs[i] = float2{rh.hit.u, rh.hit.v};
    }
    // Uses the d taken before the flip; measured again on the turned normal it would no longer
    // tell inside from outside. A grazing ray with d = 0 counts as outside.
    return d <= 0.f;
}

bool impl::sphereHit(Sphere const& sphere, float3& localPoint, HitPoint& hp, TangentFrame& frame, float2* uvs,
                     RTCRayHit const& rh, Instance const& instance) noexcept
{
    float3 const centre = sphere.centre;
    float const radius = sphere.radius;
    float3 const objectNormal{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z};
    float3 n = normalisedF(transposedTimes(instance.inverseMatrixF.m, objectNormal));
    float const d = rh.ray.dir_x * n.x + rh.ray.dir_y * n.y + rh.ray.dir_z * n.z;
    if (d > 0.f)
        n = mul(n, -1.f);

    // Relies on the stored normal being the unit one from SphereIntersection: for centre 0, radius
    // 2 and normal (0, 0, 1) the point is (0, 0, 2).
    localPoint = madd(centre, objectNormal, radius);
    float3 const p = pointTimes(instance.matrixF.m, localPoint);
    hp.normal = n;
    hp.altNormal = n;
    float const extent = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z), rh.ray.tfar});
    // The offset grows with the largest coordinate or the ray distance, as float spacing does: an
    // extent of 100 gives about 3.8e-4. The floor keeps it above zero at the origin.
    float const offset = std::max(extent * 3.8146879e-6f, 1e-12f);
    hp.position = p;
    // n already faces the ray, so the front position lies on the side the ray came from.
    hp.frontPosition = madd(p, n, offset);
    hp.backPosition = madd(p, n, -offset);
    hp.kind = HitPoint::kindSurface;
    if (uvs != nullptr) {
        for (unsigned i = 0; i < uvChannelCount; ++i)
            uvs[i] = float2{rh.hit.u, rh.hit.v};
    }

    // Built from the object normal rather than the turned n, so the tangent direction is the same
    // for hits from inside and outside.
    double3 const t = quarterTurn(objectNormal);
    float3 const world = linearTimes(instance.matrixF.m, float3{float(t.x), float(t.y), float(t.z)});
    float4 tangent{1.f, 0.f, 0.f, 1.f};
    float const len2 = dot(world, world);
    // Near the poles the turned vector vanishes, and the fixed tangent set above stays in place.
    if (len2 >= 1e-16f) {
        float3 const unit = normalisedF(world);
        tangent = float4{unit.x, unit.y, unit.z, 1.f};
    }
    frame = TangentFrame(n, tangent);
    return d <= 0.f;
}

bool SphereSurface::onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& rh, Instance const& instance,
                                bool wantUvs) const
{
    return impl::sphereSimpleHit(normal, uvs, rh, instance, wantUvs);
}

bool SphereSurface::onHit(float3& localPoint, HitPoint& hp, TangentFrame& frame, float2* uvs, RTCRayHit const& rh,
                          Instance const& instance, Material const&) const
{
    return impl::sphereHit(*this, localPoint, hp, frame, uvs, rh, instance);
}

void SphereSurface::onUpdateImpact(double3& position, Impact& impact, Ray const&, Instance const& instance) const
{
    // Recomputes the point in double from the impact's object normal, without using the ray; the
    // normal must be unit length for the point to lie on the sphere.
    double3 const local = add(widen(centre), scale(widen(impact.normal), double(radius)));
    position = pointTimes(instance.matrix, local);
}

bool SphereSurface::onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float, float2 u) const
{
    double const area = totalAreaOf(instance);
    // Also catches a missing area and NaN, and keeps the 1 / area below finite.
    if (!(area >= smallestArea))
        return false;
    double3 const q = uniformDirection(u);
    // The same mapping as sphereUv, in double, so a sample and a ray hit at one point agree on uv.
    sample.uv = float2{float(std::atan2(-q.y, -q.x) / twoPi + 0.5), float(-std::asin(q.z) / pi + 0.5)};
    double3 const n = normalize(linearTimes(instance.matrix, q));
    sample.normal = float3{float(n.x), float(n.y), float(n.z)};
    sample.position = pointTimes(instance.matrix, add(widen(centre), scale(q, double(radius))));
    sample.pdf = 1.0 / area;
    sample.element = 0;
    return true;
}

void SphereSurface::onPrecomputeAreas(Instance& instance)
{
    InstanceEmitterData* data = instance.emitterData;
    if (data == nullptr)
        return;
    Matrix4d const& m = instance.matrix;
    double s[3];
    for (int i = 0; i < 3; ++i)
        s[i] = std::fabs(m.m[3][3] * std::sqrt(m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2]));
    double const a = s[0] * radius, b = s[1] * radius, c = s[2] * radius;
    // Thomsen's approximation of an ellipsoid's surface, exact for a sphere.
    constexpr double p = 1.6075;
    // For a = b = c = 2 each product is 4, the mean is 4^p and the root returns 4, so the area is
    // about 4 · 12.566 = 50.27.
    double const mean = (std::pow(a * b, p) + std::pow(a * c, p) + std::pow(b * c, p)) / 3.0;
    float const area = static_cast<float>(12.566370964050293 * std::pow(mean, 1.0 / p));
    // On a failed allocation the total is cleared, so later sampling and density calls return
    // false instead of using an old area.
    if (!data->areas.create(1)) {
        data->totalArea = 0.0;
        return;
    }
    data->areas[0] = area;
    // Stores the value already rounded to float, so the total equals the single element's area
    // exactly.
    data->totalArea = area;
}

bool SphereSurface::onGenerateAreaSampleDL(SurfaceSample& sample, Instance const& instance,
                                           EmitterApertureDL const*, float, float2 u, double, bool, bool) const
{
    // Aperture, distance and both flags have no influence here; the sample is drawn over the whole
    // sphere.
    return onGenerateAreaSample(sample, instance, 0.f, u);
}

bool SphereSurface::onSampleEmitterDL(SampleEmitterDL& sample, HitPoint const& hitPoint, float, float2 u) const
{
    if (sample.instance == nullptr)
        return false;
    Instance const& instance = *sample.instance;
    // Without area there is no density to divide by.
    double const area = totalAreaOf(instance);
    if (!(area >= smallestArea))
        return false;
    float const v = u.y;
    float const phi = u.x * 6.2831855f;
    // A v slightly above 1 would make the product negative and the root NaN; the clamp yields 0, a
    // pole, instead.
    float const r = 2.f * std::sqrt(std::max(0.f, (1.f - v) * v));
    float3 const q{r * std::cos(phi), r * std::sin(phi), 1.f - 2.f * v};
    float2 const uv = sphereUv(q);
    float3 const normal = normalisedF(linearTimes(instance.matrixF.m, q));
    float3 const position = pointTimes(instance.matrixF.m, madd(centre, q, radius));
    // Set before setGlobal runs, so the flag stays on the sample even when that call returns
    // false.
    sample.flags |= SampleEmitterDL::flagAreaBased;
    return sample.setGlobal(hitPoint, position, normal, uv, static_cast<float>(1.0 / area), 0);
}

bool SphereSurface::onPdfEmitterDL(PdfEmitterDL& pdf) const
{
    double const area = pdf.instance != nullptr ? totalAreaOf(*pdf.instance) : 0.0;
    if (!(area >= smallestArea))
        return false;
    pdf.flags |= PdfEmitterDL::flagAreaPdf;
    // Must stay the same density that onSampleEmitterDL passes to setGlobal, or the two would
    // disagree about one light.
    pdf.pdf = static_cast<float>(1.0 / area);
    return true;
}

void SphereSurface::onSetupEmbree(RTCDevice device)
{
    // The cast matters: the callbacks turn the untyped user pointer straight back into a Sphere,
    // so it has to address the Sphere base and not the start of the whole object.
    impl::setupUserGeometry<sphereBoundsFunc>(*this, device, static_cast<Sphere*>(this), sphereIntersectFunc,
                                              sphereOccludedFunc);
}

void SphereSurface::onComputeUVs(float2* uvs, float3, float2 uv, std::uint32_t) const
{
    // Each channel receives the same uv, so the caller's array needs room for uvChannelCount
    // entries.
    for (unsigned i = 0; i < uvChannelCount; ++i)
        uvs[i] = uv;
}

float4 SphereSurface::onComputeTangent(Impact const& impact, Matrix4d const& matrix, std::uint32_t) const
{
    // At the poles quarterTurn yields zero and tangentOf answers with (1, 0, 0, 1).
    return tangentOf(linearTimes(matrix, quarterTurn(impact.normal)));
}

bool SphereSurface::onIsVisibleByNormalsBPT(float3 p, float3 n, Instance const& instance, bool first,
                                            bool second) const
{
    // A plane cannot hide the sphere from both of its sides at once, so there is nothing to
    // compute.
    if (first && second)
        return true;
    double3 const c = pointTimes(instance.matrix, widen(centre));
    double const rho = double(meanRowScale(instance.matrixF)) * std::fabs(double(radius));
    double3 const nn = widen(n);
    double3 const toCentre = sub(c, widen(p));
    // Moves the centre by the world radius along the normal, which must be unit length. A centre
    // 0.5 behind the plane with rho = 1 gives -0.5 + 1 = 0.5 and passes.
    if (first)
        return dot(add(toCentre, scale(nn, rho)), nn) > 0.0;
    // Reached whenever first is false, even if second is false too.
    return dot(sub(toCentre, scale(nn, rho)), nn) < 0.0;
}

bool SphereSurface::onIsVisibleByNormals(float3, Instance const&) const
{
    // A sphere has surface facing every direction, so none is ruled out.
    return true;
}

bool SphereSurface::onIsVisibleByNormalsSingleSide(float3 p, float3 n, Instance const& instance, bool front) const
{
    float3 const c = pointTimes(instance.matrixF.m, centre);
    float const rho = meanRowScale(instance.matrixF) * std::fabs(radius);
    float3 const toCentre = sub(c, p);
    // The comparison is strict, so a sphere that only touches the plane from the other side does
    // not count as reaching it.
    if (front)
        return dot(madd(toCentre, n, rho), n) > 0.f;
    return dot(madd(toCentre, n, -rho), n) < 0.f;
}

} // namespace tq::quelt
