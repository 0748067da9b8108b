// A mesh as a light: per-element world areas, world copies of the triangles
// of small emitters, direct-light samples with their densities, and area
// samples. Sampling runs for every shadow ray from every path thread at once:
// it only reads the mesh and the instance's emitter record, allocates nothing
// and keeps its candidate list on the stack.
//
// Densities: an element is picked uniformly (1 / N, or 1 / K among the K
// triangles of a small emitter that can light the point) and a point on it
// uniformly by area (1 / area), except that a small emitter's triangle that
// is large for its distance is sampled uniformly over the solid angle it
// subtends (1 / Ω), where area sampling would waste samples on the parts
// seen at a grazing angle.
//
// A polygon is the two triangles (a, b, d) and (c, d, b) that the ray tracer
// intersects (mesh.h). Its point is drawn on one half chosen in proportion to
// that half's world area, so the density is 1 / area of the whole element for
// any quad, planar or not, and not only for parallelograms.

#include "engine/geometry/mesh.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/surface_samples.h"
#include "engine/geometry/mesh_corners.h"
#include "engine/geometry/user_geometry.h"
#include "engine/sampling/sample_emitter_dl.h"
#include "engine/util/fast_length.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace tq::quelt {

namespace {

using impl::unitOrUp;

// Areas and solid angles below this have no density to divide by.
constexpr float smallest = 1e-24f;
// A triangle is sampled by solid angle when this many times its area exceeds
// the squared distance to its centroid: it then subtends a large angle, and
// the cosine at the light varies over it.
constexpr float solidAngleRatio = 32.f;
constexpr float pi = 3.14159265358979f;
constexpr float third = 0.33333334f;
// The largest float below 1: a rescaled random number stays in [0, 1).
constexpr float belowOne = 0x1.fffffep-1f;

// The element a uniform u in [0, 1) picks among n: trunc(u · n), kept below n
// where the product rounds up to n.
inline Index pickElement(float u, std::uint64_t n) noexcept
{
    float const x = u * float(n);
    std::uint64_t const i = x > 0.f ? static_cast<std::uint64_t>(x) : 0;
    return static_cast<Index>(i < n ? i : n - 1);
}

// The linear part of a row-major object-to-world matrix applied to v.
inline float3 linearPart(float const (&m)[4][4], float3 v) noexcept
{
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// The world area of the object triangle (p0, p1, p2).
inline float worldTriangleArea(float const (&m)[4][4], float3 p0, float3 p1, float3 p2) noexcept
{
    float3 const n = cross(linearPart(m, p1 - p0), linearPart(m, p2 - p0));
    return 0.5f * fastLength(dot(n, n));
}

// The world areas of a polygon's halves (a, b, d) and (c, d, b). A triangle
// stored as a polygon (c and d at one position) has an empty second half.
inline float2 polygonHalfAreas(float const (&m)[4][4], float3 const* p, uint4 e) noexcept
{
    return {worldTriangleArea(m, p[e.x], p[e.y], p[e.w]), worldTriangleArea(m, p[e.z], p[e.w], p[e.y])};
}

// A point uniform by area on the object triangle (p0, p1, p2), its unit
// normal and its weights (b1, b2) of p1 and p2. sqrt(ξx) spreads the unit
// square evenly over the triangle.
struct TrianglePoint {
    float3 point;
    float3 normal;
    float2 weights;
};

inline TrianglePoint sampleTriangle(float3 p0, float3 p1, float3 p2, float2 xi) noexcept
{
    float const s = fastLength(xi.x);
    float const b1 = (1.f - xi.y) * s;
    float const b2 = xi.y * s;
    float const b0 = 1.f - b1 - b2;
    return {{b0 * p0.x + b1 * p1.x + b2 * p2.x, b0 * p0.y + b1 * p1.y + b2 * p2.y, b0 * p0.z + b1 * p1.z + b2 * p2.z},
            unitOrUp(cross(p1 - p0, p2 - p0)),
            {b1, b2}};
}

// A point uniform by world area on polygon e; `uv` comes out as the element
// parameters of the point (mesh.h), which the hits report as well.
inline TrianglePoint samplePolygon(float const (&m)[4][4], float3 const* p, uint4 e, float2 xi) noexcept
{
    float2 const halves = polygonHalfAreas(m, p, e);
    float const total = halves.x + halves.y;
    float const first = total > 0.f ? halves.x / total : 1.f;
    // ξx both chooses the half and, rescaled, places the point in it.
    if (xi.x < first) {
        float2 const local{std::min(xi.x / first, belowOne), xi.y};
        return sampleTriangle(p[e.x], p[e.y], p[e.w], local);
    }
    float2 const local{std::min((xi.x - first) / (1.f - first), belowOne), xi.y};
    TrianglePoint t = sampleTriangle(p[e.z], p[e.w], p[e.y], local);
    // The corners (c, d, b) weigh (u + v - 1, 1 - u, 1 - v).
    t.weights = float2{1.f - t.weights.x, 1.f - t.weights.y};
    return t;
}

// ---- Small emitters --------------------------------------------------------

// Whether a triangle can light the shadow-ray origin P: P lies strictly in
// front of it and, unless the shading point takes light from both sides, a
// vertex lies on the accepted side of the shading plane (normal ns).
inline bool isCandidate(EmitterTriangleDL const& t, float3 P, float3 ns, std::uint32_t flags) noexcept
{
    if (!(dot(t.centroid - P, t.normal) < 0.f))
        return false;
    std::uint32_t const sides = flags & (SampleEmitterDL::flagFrontAccepted | SampleEmitterDL::flagBackAccepted);
    if (sides == (SampleEmitterDL::flagFrontAccepted | SampleEmitterDL::flagBackAccepted))
        return true;
    float const d0 = dot(t.vertex0 - P, ns), d1 = dot(t.vertex1 - P, ns), d2 = dot(t.vertex2 - P, ns);
    if (sides == SampleEmitterDL::flagFrontAccepted)
        return d0 > 0.f || d1 > 0.f || d2 > 0.f;
    return d0 < 0.f || d1 < 0.f || d2 < 0.f;
}

// The angle at corner `at` of the spherical triangle (at, x, y) of unit
// vectors: between the great arcs toward x and y.
inline float cornerAngle(float3 at, float3 x, float3 y) noexcept
{
    float3 const tx = fastNormalize(x - at * dot(at, x));
    float3 const ty = fastNormalize(y - at * dot(at, y));
    return std::acos(std::clamp(dot(tx, ty), -1.f, 1.f));
}

// The triangle seen from P as a spherical triangle: its corner directions,
// the angle at the first corner and its solid angle (the spherical excess).
struct SphericalTriangle {
    float3 a, b, c;
    float alpha;
    float solidAngle;
};

inline SphericalTriangle sphericalTriangle(EmitterTriangleDL const& t, float3 P) noexcept
{
    SphericalTriangle s;
    s.a = fastNormalize(t.vertex0 - P);
    s.b = fastNormalize(t.vertex1 - P);
    s.c = fastNormalize(t.vertex2 - P);
    s.alpha = cornerAngle(s.a, s.b, s.c);
    float const beta = cornerAngle(s.b, s.c, s.a);
    float const gamma = cornerAngle(s.c, s.a, s.b);
    s.solidAngle = s.alpha + beta + gamma - pi;
    return s;
}

// A direction uniform over the spherical triangle's solid angle (Arvo's
// stratified sampling of spherical triangles): ξx cuts off the sub-triangle
// (A, B, Ĉ) of area ξx · Ω, ξy places the direction on the arc from B to Ĉ
// so that the density is even over the remaining dimension.
inline float3 sampleSphericalTriangle(SphericalTriangle const& s, float2 xi) noexcept
{
    float const sinAlpha = std::sin(s.alpha);
    float const cosAlpha = std::cos(s.alpha);
    float const area = xi.x * s.solidAngle;
    float const sn = std::sin(area - s.alpha);
    float const cs = std::cos(area - s.alpha);
    float const u = cs - cosAlpha;
    float const cosC = std::clamp(dot(s.a, s.b), -1.f, 1.f);
    float const v = sn + sinAlpha * cosC;
    float q = ((v * cs - u * sn) * cosAlpha - v) / ((v * sn + u * cs) * sinAlpha);
    // A NaN (a sliver seen edge-on) lands on the arc's end rather than
    // spreading through the sample.
    q = q >= -1.f ? (q <= 1.f ? q : 1.f) : -1.f;
    float3 const cPrime =
        s.a * q + fastNormalize(s.c - s.a * dot(s.c, s.a)) * std::sqrt(std::max(0.f, 1.f - q * q));
    float const z = 1.f - xi.y * (1.f - dot(cPrime, s.b));
    return s.b * z + fastNormalize(cPrime - s.b * dot(cPrime, s.b)) * std::sqrt(std::max(0.f, 1.f - z * z));
}

// The weights (b1, b2) of vertex1 and vertex2 at a point of the triangle's
// plane.
inline float2 triangleWeights(EmitterTriangleDL const& t, float3 x) noexcept
{
    float3 const e1 = t.vertex1 - t.vertex0, e2 = t.vertex2 - t.vertex0, r = x - t.vertex0;
    float const d00 = dot(e1, e1), d01 = dot(e1, e2), d11 = dot(e2, e2);
    float const d20 = dot(r, e1), d21 = dot(r, e2);
    float const denominator = d00 * d11 - d01 * d01;
    if (!(std::fabs(denominator) >= FLT_MIN))
        return {0.f, 0.f};
    float const inv = 1.f / denominator;
    return {(d11 * d20 - d01 * d21) * inv, (d00 * d21 - d01 * d20) * inv};
}

// The shadow ray's origin: the point itself without a surface, else the side
// the shading point takes light from first.
inline float3 shadowOrigin(HitPoint const& hit, std::uint32_t flags) noexcept
{
    if (hit.kind == HitPoint::kindSurfaceless)
        return hit.position;
    return (flags & SampleEmitterDL::flagFrontAccepted) ? hit.frontPosition : hit.backPosition;
}

// The element's world area, or 0 when the record has none for it (no
// emitter data, or areas that could not be stored).
inline float areaOf(InstanceEmitterData const* data, Index e, std::uint64_t n) noexcept
{
    if (data == nullptr || data->areas.size != n || e >= n)
        return 0.f;
    return static_cast<float>(data->areas.data[e]);
}

} // namespace

void Mesh::onPrepareOptimizedEmitter(Instance& instance)
{
    if (proxy) {
        proxy->onPrepareOptimizedEmitter(instance);
        return;
    }
    InstanceEmitterData* data = instance.emitterData;
    if (data == nullptr || triangles.size == 0 || triangles.size > maxEmitterTriangles)
        return;
    auto const& m = instance.matrixF.m;
    auto const& inverse = instance.inverseMatrixF.m;
    float3 const* p = points.data;
    for (std::uint64_t i = 0; i < triangles.size; ++i) {
        uint3 const t = triangles.data[i];
        EmitterTriangleDL& record = data->emitterTriangles[i];
        record.normal = impl::localNormalToWorld(inverse, unitOrUp(cross(p[t.y] - p[t.x], p[t.z] - p[t.x])));
        record.vertex0 = impl::transformPoint(m, p[t.x]);
        record.vertex1 = impl::transformPoint(m, p[t.y]);
        record.vertex2 = impl::transformPoint(m, p[t.z]);
        record.centroid = (record.vertex0 + record.vertex1 + record.vertex2) * third;
        record.planeOffset = dot(record.normal, record.vertex0);
    }
}

void Mesh::onPrecomputeAreas(Instance& instance)
{
    if (proxy) {
        proxy->onPrecomputeAreas(instance);
        return;
    }
    InstanceEmitterData* data = instance.emitterData;
    if (data == nullptr)
        return;
    data->totalArea = 0.0;
    data->inverseTotalArea = 0.0;
    data->inverseArea = 0.0;
    bool const triangleMesh = triangles.size != 0;
    std::uint64_t const n = triangleMesh ? triangles.size : polygons.size;
    // Without areas every sample and density answers false.
    if (n == 0 || !data->areas.create(n)) {
        data->areas.free();
        return;
    }
    auto const& m = instance.matrixF.m;
    float3 const* p = points.data;
    double total = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        float area;
        if (triangleMesh) {
            uint3 const t = triangles.data[i];
            area = worldTriangleArea(m, p[t.x], p[t.y], p[t.z]);
        } else {
            float2 const halves = polygonHalfAreas(m, p, polygons.data[i]);
            area = halves.x + halves.y;
        }
        data->areas.data[i] = area;
        total += area;
    }
    data->totalArea = total;
    if (total >= double(smallest) && 1.0 / total >= double(smallest)) {
        data->inverseTotalArea = 1.0 / total;
        data->inverseArea = data->inverseTotalArea;
    }
}

bool Mesh::onSampleEmitterDL(SampleEmitterDL& sample, HitPoint const& hitPoint, float u, float2 uv) const
{
    if (proxy)
        return proxy->onSampleEmitterDL(sample, hitPoint, u, uv);
    Instance const& instance = *sample.instance;
    InstanceEmitterData const* data = instance.emitterData;
    float3 const* p = points.data;

    if (triangles.size == 0) {
        std::uint64_t const n = polygons.size;
        if (n == 0)
            return false;
        Index const e = pickElement(u, n);
        float const area = areaOf(data, e, n);
        if (!(area >= smallest))
            return false;
        TrianglePoint const t = samplePolygon(instance.matrixF.m, p, polygons.data[e], uv);
        return sample.setAreaBasedLocal(hitPoint, t.point, t.normal, t.weights, 1.f / (area * float(n)), e);
    }

    std::uint64_t const n = triangles.size;
    if (n > maxEmitterTriangles) {
        Index const e = pickElement(u, n);
        float const area = areaOf(data, e, n);
        if (!(area >= smallest))
            return false;
        uint3 const tri = triangles.data[e];
        TrianglePoint const t = sampleTriangle(p[tri.x], p[tri.y], p[tri.z], uv);
        return sample.setAreaBasedLocal(hitPoint, t.point, t.normal, t.weights, 1.f / (area * float(n)), e);
    }

    if (data == nullptr)
        return false;
    float3 const origin = shadowOrigin(hitPoint, sample.flags);
    float3 const sideNormal = hitPoint.sideNormal();
    std::uint8_t candidates[maxEmitterTriangles];
    unsigned k = 0;
    for (unsigned i = 0; i < n; ++i)
        if (isCandidate(data->emitterTriangles[i], origin, sideNormal, sample.flags))
            candidates[k++] = static_cast<std::uint8_t>(i);
    if (k == 0)
        return false;
    Index const e = candidates[pickElement(u, k)];
    EmitterTriangleDL const& record = data->emitterTriangles[e];
    float const area = areaOf(data, e, n);
    float3 const toCentroid = record.centroid - origin;
    if (solidAngleRatio * area > dot(toCentroid, toCentroid)) {
        SphericalTriangle const s = sphericalTriangle(record, origin);
        if (!(s.solidAngle >= smallest))
            return false;
        float3 const direction = sampleSphericalTriangle(s, uv);
        float const cosine = dot(direction, record.normal);
        // A direction that rounding put along the plane reaches no point of
        // the triangle.
        if (!(cosine < 0.f))
            return false;
        float const distance = (record.planeOffset - dot(origin, record.normal)) / cosine;
        if (!(distance > 0.f))
            return false;
        // The weights cost a few products; only emitters that read their
        // UVs pay them.
        float2 const weights = (sample.flags & SampleEmitterDL::flagNeedsUVs)
                                   ? triangleWeights(record, madd(origin, direction, distance))
                                   : float2{0.f, 0.f};
        return sample.setDirectionalBasedGlobal(hitPoint, direction, record.normal, weights, distance,
                                                1.f / (s.solidAngle * float(k)), e);
    }
    if (!(area >= smallest))
        return false;
    uint3 const tri = triangles.data[e];
    TrianglePoint const t = sampleTriangle(p[tri.x], p[tri.y], p[tri.z], uv);
    return sample.setAreaBasedLocal(hitPoint, t.point, t.normal, t.weights, 1.f / (area * float(k)), e);
}

bool Mesh::onPdfEmitterDL(PdfEmitterDL& pdf) const
{
    if (proxy)
        return proxy->onPdfEmitterDL(pdf);
    if (pdf.instance == nullptr)
        return false;
    InstanceEmitterData const* data = pdf.instance->emitterData;
    Index const e = pdf.element;
    bool const triangleMesh = triangles.size != 0;
    std::uint64_t const n = triangleMesh ? triangles.size : polygons.size;
    float const area = areaOf(data, e, n);

    if (!triangleMesh || n > maxEmitterTriangles) {
        if (!(area >= smallest))
            return false;
        pdf.pdf = 1.f / (area * float(n));
        pdf.flags |= PdfEmitterDL::flagAreaPdf;
        return true;
    }

    if (data == nullptr || e >= n)
        return false;
    // The hit triangle counts once: it was reached, so sampling took it as a
    // candidate.
    unsigned k = 1;
    for (unsigned i = 0; i < n; ++i)
        if (i != e && isCandidate(data->emitterTriangles[i], pdf.point, pdf.originNormal, pdf.flags))
            ++k;
    EmitterTriangleDL const& record = data->emitterTriangles[e];
    float3 const toCentroid = record.centroid - pdf.point;
    if (solidAngleRatio * area > dot(toCentroid, toCentroid)) {
        float const solidAngle = sphericalTriangle(record, pdf.point).solidAngle;
        if (!(solidAngle >= smallest))
            return false;
        pdf.pdf = 1.f / (solidAngle * float(k));
        pdf.flags &= ~std::uint32_t(PdfEmitterDL::flagAreaPdf);
        return true;
    }
    if (!(area >= smallest))
        return false;
    pdf.pdf = 1.f / (area * float(k));
    pdf.flags |= PdfEmitterDL::flagAreaPdf;
    return true;
}

bool Mesh::onGenerateAreaSample(SurfaceSample& sample, Instance const& instance, float u, float2 uv) const
{
    if (proxy)
        return proxy->onGenerateAreaSample(sample, instance, u, uv);
    bool const triangleMesh = triangles.size != 0;
    std::uint64_t const n = triangleMesh ? triangles.size : polygons.size;
    if (n == 0)
        return false;
    Index const e = pickElement(u, n);
    float3 const* p = points.data;
    TrianglePoint t;
    if (triangleMesh) {
        uint3 const tri = triangles.data[e];
        t = sampleTriangle(p[tri.x], p[tri.y], p[tri.z], uv);
    } else {
        t = samplePolygon(instance.matrixF.m, p, polygons.data[e], uv);
    }
    sample.position = impl::transformPoint(instance.matrix, double3{t.point.x, t.point.y, t.point.z});
    sample.normal = impl::localNormalToWorld(instance.inverseMatrixF.m, t.normal);
    sample.uv = t.weights;
    float const area = areaOf(instance.emitterData, e, n);
    if (!(area >= smallest))
        return false;
    sample.pdf = static_cast<double>(1.f / (float(n) * area));
    sample.element = e;
    return true;
}

double Mesh::onComputePdfAreaSample(Index element, Instance const& instance) const
{
    if (proxy)
        return proxy->onComputePdfAreaSample(element, instance);
    std::uint64_t const n = triangles.size != 0 ? triangles.size : polygons.size;
    float const area = areaOf(instance.emitterData, element, n);
    if (!(area >= smallest))
        return 0.0;
    return static_cast<double>(1.f / (area * float(n)));
}

} // namespace tq::quelt
