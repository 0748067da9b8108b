// The rounded box's shape: its tables, its exact ray test, its texture
// layout, its element areas and uniform points on each element.

#include "engine/geometry/bevel_box.h"

#include "engine/geometry/geometry_helpers.h"
#include "engine/util/math_constants.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tq::quelt {

namespace {

// Builds tables of faces, corner spheres and edge cylinders from a size and a rounding radius, and
// answers ray tests, texture lookups, areas and sample points from them. set has to run first,
// since it fills the tables and ratios the rest depends on. intersect passes one shrinking
// distance through faces, corners and edges and returns an element index, by which the other
// methods pick their table entry. Corner hits leave it with finished texture coordinates, while
// face and edge hits carry raw ones for textureUv to convert. The index order is shared, so
// reordering a table also affects the element lists in intersect and computeAreas.
constexpr float smallestNormal = std::numeric_limits<float>::min();
constexpr float s45 = 0.70710677f;

constexpr float3 faceNormals[6] = {{0.f, -1.f, 0.f}, {1.f, 0.f, 0.f},  {0.f, 1.f, 0.f},
                                   {-1.f, 0.f, 0.f}, {0.f, 0.f, -1.f}, {0.f, 0.f, 1.f}};

// Corner signs (x, y, z): the top four first.
constexpr float cornerSigns[8][3] = {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1},
                                     {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};

// Edge centre signs; the axis of an edge is the coordinate marked 0.
constexpr float edgeSigns[12][3] = {{0, -1, 1},  {0, -1, -1}, {0, 1, 1},  {0, 1, -1},
                                    {1, 0, 1},   {1, 0, -1},  {-1, 0, 1}, {-1, 0, -1},
                                    {-1, -1, 0}, {1, -1, 0},  {1, 1, 0},  {-1, 1, 0}};

int edgeAxis(std::uint32_t edge) noexcept
{
    return edge < 4 ? 0 : edge < 8 ? 1 : 2;
}

// A zero half size gives 1 instead of 0 / 0. For half = 2 and r = 0.5 the ratio is 0.75: the flat
// part takes the middle three quarters of the texture and the rounding an eighth on each side.
float ratio(float half, float r) noexcept
{
    return half > 0.f ? (half - r) / half : 1.f;
}

// Rounding can push r * r - dx * dx just below zero at a corner's rim; that counts as 0, so no NaN
// reaches the angles in cornerUv.
float safeRoot(float x) noexcept
{
    return std::fabs(x) < smallestNormal || x < 0.f ? 0.f : std::sqrt(x);
}

} // namespace

// Solves the ray against the parallelogram p0 + s e1 + w e2 by Cramer's rule and accepts hits from
// either side. t is both the far limit and the result, and t and uv change only on success, so
// several quads can be run against the same pair to keep the nearest.
bool Geometry::QuadIntersection(double& t, float2& uv, double tmin, Ray const& ray, float3 p0, float3 e1,
                                float3 e2) noexcept
{
    double3 const& d = ray.direction;
    double3 const a{e1.x, e1.y, e1.z};
    double3 const b{e2.x, e2.y, e2.z};
    double3 const p{d.y * b.z - d.z * b.y, d.z * b.x - d.x * b.z, d.x * b.y - d.y * b.x};
    double const det = a.x * p.x + a.y * p.y + a.z * p.z;
    // The determinant vanishes for a ray parallel to the plane, and also for a quad with a zero
    // edge, such as a face the rounding has used up.
    if (std::fabs(det) < double(1e-24f))
        return false;
    double3 const tv{ray.origin.x - p0.x, ray.origin.y - p0.y, ray.origin.z - p0.z};
    float const s = float((tv.x * p.x + tv.y * p.y + tv.z * p.z) / det);
    // The negated range also rejects a NaN. There is no limit on s + w, which makes this a quad
    // and not a triangle.
    if (!(s >= 0.f && s <= 1.f))
        return false;
    double3 const q{tv.y * a.z - tv.z * a.y, tv.z * a.x - tv.x * a.z, tv.x * a.y - tv.y * a.x};
    float const w = float((d.x * q.x + d.y * q.y + d.z * q.z) / det);
    if (!(w >= 0.f && w <= 1.f))
        return false;
    double const hit = (b.x * q.x + b.y * q.y + b.z * q.z) / det;
    if (!(hit > tmin && hit < t))
        return false;
    uv = float2{s, w};
    t = hit;
    return true;
}

// Writing size or r directly would leave the tables stale. A 4 x 2 x 2 box with relative radius
// 0.5 has m = 1 and r = 0.5, so a, b, c are 1.5, 0.5, 0.5 and the ratios 0.75, 0.5, 0.5.
void BevelBox::set(float3 s, float rad, bool rel, EnumTopFace top)
{
    float const m = std::min({s.x, s.y, s.z}) * 0.5f;
    r = rel ? m * std::clamp(rad, 0.f, 1.f) : std::min(std::max(rad, 0.f), m);
    size = s;
    radius = rad;
    relative = rel;
    topFace = top;
    flatFace = noElement;
    constexpr double limit = 1e-9;
    // A box thinner than the limit on one axis is reduced to a single face, because its two
    // opposite faces would all but coincide. With x and y both thin, face 0 is taken.
    if (double(s.x) < limit)
        flatFace = double(s.y) < limit ? 0 : 1;
    else if (double(s.y) < limit)
        flatFace = 0;
    else if (double(s.z) < limit)
        flatFace = 4;

    float const hx = s.x * 0.5f, hy = s.y * 0.5f, hz = s.z * 0.5f;
    kx = ratio(hx, r);
    ky = ratio(hy, r);
    kz = ratio(hz, r);
    float const a = hx - r, b = hy - r, c = hz - r;
    for (int i = 0; i < 8; ++i) {
        float const* g = cornerSigns[i];
        // Sphere centres sit r inside the box on each axis. The matching section is the centre of
        // the cube of side r between that point and the box's corner, which holds just the octant
        // needed; intersect passes its half side, r * 0.5.
        corners[i] = Corner{{g[0] * a, g[1] * b, g[2] * c}, r};
        sections[i] = float3{g[0] * (hx - r * 0.5f), g[1] * (hy - r * 0.5f), g[2] * (hz - r * 0.5f)};
    }
    // s runs from p0 to p1 and w from p0 to p2. On the four side faces w goes from top to bottom
    // and s continues round the box in one sense, which the corner and edge layouts depend on.
    faces[0] = Face{{-a, -hy, c}, {a, -hy, c}, {-a, -hy, -c}};
    faces[1] = Face{{hx, -b, c}, {hx, b, c}, {hx, -b, -c}};
    faces[2] = Face{{a, hy, c}, {-a, hy, c}, {a, hy, -c}};
    faces[3] = Face{{-hx, b, c}, {-hx, -b, c}, {-hx, b, -c}};
    faces[4] = Face{{a, b, -hz}, {-a, b, -hz}, {a, -b, -hz}};
    faces[5] = Face{{-a, b, hz}, {a, b, hz}, {-a, -b, hz}};
    float const lengths[3] = {s.x - 2.f * r, s.y - 2.f * r, s.z - 2.f * r};
    for (std::uint32_t i = 0; i < 12; ++i) {
        float const* g = edgeSigns[i];
        edges[i] = Edge{{g[0] * a, g[1] * b, g[2] * c}, r, lengths[edgeAxis(i)]};
        bisectors[i] = float3{g[0] * s45, g[1] * s45, g[2] * s45};
    }
}

// An accepted hit lowers t, so a later part replaces element, normal and uv only when it is
// nearer.
std::uint32_t BevelBox::intersect(double& t, double tmin, float3& normal, float2& uv, Ray const& ray) const
{
    auto testFace = [&](std::uint32_t f) {
        Face const& face = faces[f];
        if (!Geometry::QuadIntersection(t, uv, tmin, ray, face.p0, sub(face.p1, face.p0), sub(face.p2, face.p0)))
            return false;
        normal = faceNormals[f];
        return true;
    };
    // A flat box has no rounding to test, and topFace has no effect on it.
    if (flatFace != noElement)
        return testFace(flatFace) ? flatFace : noElement;

    std::uint32_t element = noElement;
    std::uint32_t const faceCount = topFace == topFaceOn ? 6 : 5;
    for (std::uint32_t f = 0; f < faceCount; ++f)
        if (testFace(f))
            element = f;
    // Without rounding the corners and edges have no extent, and cornerUv would divide by zero.
    if (r <= smallestNormal)
        return element;

    for (std::uint32_t c = topFace == topFaceOff ? 4 : 0; c < 8; ++c) {
        if (Geometry::SphereIntersectionSection(t, tmin, normal, sections[c], r * 0.5f, ray, corners[c].centre,
                                                corners[c].radius)) {
            element = firstCorner + c;
            uv = cornerUv(c, normal, t, ray);
        }
    }

    static constexpr std::uint32_t allEdges[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Leaves out 0, 2, 4 and 6, the edges with sign +1 in z. computeAreas clears the same four;
    // the two must agree so that samples stay on surfaces a ray can hit.
    static constexpr std::uint32_t openEdges[8] = {1, 3, 7, 5, 8, 9, 10, 11};
    std::uint32_t const* order = topFace == topFaceOff ? openEdges : allEdges;
    std::uint32_t const count = topFace == topFaceOff ? 8 : 12;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t const e = order[i];
        Edge const& edge = edges[e];
        bool hit = false;
        switch (edgeAxis(e)) {
        case 0:
            hit = Geometry::CylinderBodyX_IntersectionSection(t, normal, uv, bisectors[e], s45, tmin, ray, edge.centre,
                                                              edge.radius, edge.length);
            break;
        case 1:
            hit = Geometry::CylinderBodyY_IntersectionSection(t, normal, uv, bisectors[e], s45, tmin, ray, edge.centre,
                                                              edge.radius, edge.length);
            break;
        default:
            hit = Geometry::CylinderBodyZ_IntersectionSection(t, normal, uv, bisectors[e], s45, tmin, ray, edge.centre,
                                                              edge.radius, edge.length);
            break;
        }
        if (hit)
            element = firstEdge + e;
    }
    return element;
}

// The octant is split 45 degrees from its pole: the part near the pole goes to the corner margin
// of the top or bottom face, the rest to the margins of the two side faces that meet there.
float2 BevelBox::cornerUv(std::uint32_t corner, float3 n, double t, Ray const& ray) const noexcept
{
    float3 const q = corners[corner].centre;
    float const px = float(ray.origin.x + t * ray.direction.x);
    float const py = float(ray.origin.y + t * ray.direction.y);
    float const dx = px - q.x;
    float const dy = py - q.y;
    float const ar = std::fabs(r);
    float const gx = safeRoot(r * r - dx * dx);
    float const gy = safeRoot(r * r - dy * dy);
    // Azimuth counts quarter turns from -y towards +x, and polar counts them down from +z. For
    // corner 0, a normal along (-1, -1) in x and y gives 3.5, and A[0] = 3 brings it to 0.5, the
    // middle of the corner.
    float const azimuth = (std::atan2(-n.x, n.y) + 3.1415927f) * 0.63661975f;
    float const polar = float(std::acos(n.z) * 0.6366197723675814);
    float const half = 0.5f;
    float u, v;
    if (corner < 4) {
        // A, B, C, D, E, F of the top corners.
        static constexpr float A[4] = {3.f, 0.f, 1.f, 2.f};
        static constexpr float C[4] = {-2.f, -2.f, -1.5f, -1.5f};
        float const B[4] = {0.f, kx, kx, 0.f};
        float const D[4] = {(1.f + ky) * half, (1.f + ky) * half, 0.f, 0.f};
        float const E[4] = {ky, kx, ky, kx};
        float const F[4] = {kx, ky, kx, ky};
        u = azimuth - A[corner];
        v = polar;
        // Near the pole u and v follow the arc angles of dx and dy separately. For corner 1 with
        // kx = 0.5, dx = 0 gives 1 and then 0.75, the rim of the flat top; 45 degrees gives 1.5
        // and then 1, the border of the square.
        if (v < half) {
            u = std::atan2(-gx / ar, dx / ar) * 0.15915494f * 4.f + 2.f;
            u = (u - half) * (1.f - kx) + B[corner];
            v = C[corner] + 1.f - 4.f * std::atan2(-gy / ar, dy / ar) * 0.15915494f;
            v = (1.f - ky) * v + D[corner];
        } else {
            v = (v - half) * (1.f - kz);
            float const e = E[corner];
            // The first half of the quarter fills the right margin of one side face, from (1 + e)
            // / 2 up to 1; the second fills the left margin of the next, from 0 up.
            u = u < half ? u * (1.f - e) + e + (1.f - e) * half : (u - half) * (1.f - F[corner]);
        }
    } else {
        std::uint32_t const i = corner - 4;
        static constexpr float A[4] = {3.f, 0.f, 1.f, 2.f};
        static constexpr float B[4] = {1.f, 2.f, 2.f, 1.f};
        static constexpr float D[4] = {-2.f, -2.f, -1.5f, -1.5f};
        float const C[4] = {(1.f + kx) * half, 0.f, 0.f, (1.f + kx) * half};
        float const E[4] = {(1.f + ky) * half, (1.f + ky) * half, 0.f, 0.f};
        float const F[4] = {ky, kx, ky, kx};
        float const G[4] = {kx, ky, kx, ky};
        u = azimuth - A[i];
        v = polar - 1.f;
        if (v < half) {
            v = (1.f - kz) * v + kz * half + half;
            float const f = F[i];
            u = u < half ? u * (1.f - f) + f + (1.f - f) * half : (u - half) * (1.f - G[i]);
        } else {
            u = B[i] + 1.f - 1.2732395f * std::atan2(gx / ar, -dx / ar);
            u = (1.f - kx) * (u * half) + C[i];
            v = D[i] + 1.f - 4.f * std::atan2(-gy / ar, dy / ar) * 0.15915494f;
            v = (1.f - ky) * v + E[i];
        }
    }
    return float2{u, v};
}

float3 BevelBox::localNormal(std::uint32_t element, float3 hitNormal) const noexcept
{
    return element < firstCorner ? faceNormals[element] : hitNormal;
}

void BevelBox::computeNormals(float3& geometric, float3& shading, Impact const& impact, Matrix4d const& m) const
{
    float3 const l = localNormal(impact.element, impact.normal);
    double3 const w{m.m[0][0] * l.x + m.m[1][0] * l.y + m.m[2][0] * l.z,
                    m.m[0][1] * l.x + m.m[1][1] * l.y + m.m[2][1] * l.z,
                    m.m[0][2] * l.x + m.m[1][2] * l.y + m.m[2][2] * l.z};
    double const len = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
    float3 const n = len > 0.0 ? float3{float(w.x / len), float(w.y / len), float(w.z / len)}
                               : float3{0.f, 0.f, 1.f};
    geometric = n;
    shading = n;
}

float2 BevelBox::textureUv(float2 uv, std::uint32_t element) const noexcept
{
    float const s = uv.x, w = uv.y;
    switch (element) {
    case 0:
    case 2:
        // Shrinks about the centre: with kx = 0.5, s from 0 to 1 lands on 0.25 to 0.75.
        return float2{0.5f + (s - 0.5f) * kx, 0.5f + (w - 0.5f) * kz};
    case 1:
    case 3:
        return float2{0.5f + (s - 0.5f) * ky, 0.5f + (w - 0.5f) * kz};
    case 4:
    case 5:
        return float2{0.5f + (s - 0.5f) * kx, 0.5f + (w - 0.5f) * ky};
    default:
        break;
    }
    // Corner coordinates pass through untouched because cornerUv has already placed them.
    if (element < firstEdge || element >= elementCount)
        return uv;
    std::uint32_t const e = element - firstEdge;
    // The angle term and the two ratios of each edge; results below.
    float a;
    float kLow, kHigh;
    switch (e) {
    // The coordinate going round the edge is w for x and y edges and s for z edges. It is scaled
    // to quarter turns and shifted to the edge's own quarter: edge 10 has a = 0.5, the middle, at
    // s = 0.125.
    case 0: a = -1.f - 4.f * w; kLow = ky; kHigh = kz; break;
    case 1: a = 2.f - 4.f * w; kLow = kz; kHigh = ky; break;
    case 2: a = -4.f * w; kLow = kz; kHigh = ky; break;
    case 3: a = 1.f - 4.f * w; kLow = ky; kHigh = kz; break;
    case 4: a = 4.f * w + 1.f; kLow = kx; kHigh = kz; break;
    case 5: a = 4.f * w; kLow = kz; kHigh = kx; break;
    case 6: a = 4.f * w + 2.f; kLow = kz; kHigh = kx; break;
    case 7: a = 4.f * w - 1.f; kLow = kx; kHigh = kz; break;
    case 8: a = 4.f * s + 2.f; kLow = ky; kHigh = kx; break;
    case 9: a = 4.f * s + 1.f; kLow = kx; kHigh = ky; break;
    case 10: a = 4.f * s; kLow = ky; kHigh = kx; break;
    default: a = 4.f * s - 1.f; kLow = kx; kHigh = ky; break;
    }
    // The edge folds at a = 0.5, its halves going to the margins of the two faces it joins. With k
    // = 0.5, val climbs from 0.75 at a = 0 towards 1 at the fold, and q from 0 there to 0.25 at a
    // = 1.
    bool const low = a < 0.5f;
    float const k = low ? kLow : kHigh;
    float const val = (a + 0.5f) * (1.f - k) + k;
    float const q = (1.f - k) * (a - 0.5f);
    float const f = 0.5f + (s - 0.5f) * (e < 4 ? kx : ky);
    float const g = 0.5f + (w - 0.5f) * kz;
    switch (e) {
    case 0: return low ? float2{f, val} : float2{f, q};
    case 1: return low ? float2{f, val} : float2{1.f - f, 1.f - q};
    case 2: return low ? float2{1.f - f, 1.f - val} : float2{f, q};
    case 3: return low ? float2{1.f - f, 1.f - val} : float2{1.f - f, 1.f - q};
    case 4: return low ? float2{val, 1.f - f} : float2{f, q};
    case 5: return low ? float2{f, val} : float2{q, 1.f - f};
    case 6: return low ? float2{1.f - f, 1.f - val} : float2{q, 1.f - f};
    case 7: return low ? float2{val, 1.f - f} : float2{1.f - f, 1.f - q};
    default: return low ? float2{val, g} : float2{q, g};
    }
}

// Rebuilds the point from the normal and the position along the axis, so an error in the ray
// distance does not move it off the cylinder. uv has to be the raw one from intersect, not the
// output of textureUv.
double3 BevelBox::edgePoint(std::uint32_t edge, float3 normal, float2 uv) const noexcept
{
    Edge const& e = edges[edge];
    double const len = std::sqrt(double(normal.x) * normal.x + double(normal.y) * normal.y +
                                 double(normal.z) * normal.z);
    double3 const n = len > 0.0 ? double3{normal.x / len, normal.y / len, normal.z / len} : double3{0.0, 0.0, 0.0};
    double const rr = e.radius;
    double const l = e.length;
    double3 p;
    switch (edgeAxis(edge)) {
    case 0: p = double3{uv.x * l - l / 2.0, rr * n.y, rr * n.z}; break;
    case 1: p = double3{rr * n.x, uv.x * l - l / 2.0, rr * n.z}; break;
    // On z edges uv.y runs downwards, as w does on the side faces: 0 is the top end, l / 2.
    default: p = double3{rr * n.x, rr * n.y, l / 2.0 - uv.y * l}; break;
    }
    return double3{p.x + e.centre.x, p.y + e.centre.y, p.z + e.centre.z};
}

// For a 4 x 2 x 2 box with r = 0.5 and scale 1, lx = 3 and ly = lz = 1: face 0 has area 3, a
// corner 4 pi 0.25 / 8 = 0.393 and an x edge 2 pi 0.5 / 4 * 3 = 2.356.
void BevelBox::computeAreas(double (&areas)[elementCount], double scale) const noexcept
{
    double const s2 = scale * scale;
    double const rr = std::min(double(std::min({size.x, size.y, size.z})) / 2.0, double(r));
    double const lx = size.x - 2.0 * rr, ly = size.y - 2.0 * rr, lz = size.z - 2.0 * rr;
    for (double& a : areas)
        a = 0.0;
    // Matches the early exit in intersect: only the one tested face has area, so the two sides are
    // not counted twice.
    if (flatFace != noElement) {
        double const faceArea[6] = {lz * lx, lz * ly, lz * lx, lz * ly, ly * lx, ly * lx};
        areas[flatFace] = std::max(0.0, faceArea[flatFace] * s2);
        return;
    }
    areas[0] = areas[2] = lz * lx * s2;
    areas[1] = areas[3] = lz * ly * s2;
    areas[4] = areas[5] = ly * lx * s2;
    for (std::uint32_t c = 0; c < 8; ++c)
        areas[firstCorner + c] = 4.0 * pi * rr * rr * s2 / 8.0;
    double const quarter = 2.0 * pi * rr * s2 / 4.0;
    for (std::uint32_t e = 0; e < 12; ++e)
        areas[firstEdge + e] = quarter * (e < 4 ? lx : e < 8 ? ly : lz);
    if (topFace != topFaceOn)
        areas[5] = 0.0;
    if (topFace == topFaceOff) {
        for (std::uint32_t c = 0; c < 4; ++c)
            areas[firstCorner + c] = 0.0;
        for (std::uint32_t e : {0u, 2u, 4u, 6u})
            areas[firstEdge + e] = 0.0;
    }
    for (double& a : areas)
        a = std::max(a, 0.0);
}

void BevelBox::samplePoint(double3& position, double3& normal, std::uint32_t element, float2 u) const noexcept
{
    if (element < firstCorner) {
        Face const& f = faces[element];
        double const s = u.x, w = u.y;
        position = double3{f.p0.x + s * (f.p1.x - f.p0.x) + w * (f.p2.x - f.p0.x),
                           f.p0.y + s * (f.p1.y - f.p0.y) + w * (f.p2.y - f.p0.y),
                           f.p0.z + s * (f.p1.z - f.p0.z) + w * (f.p2.z - f.p0.z)};
        float3 const n = faceNormals[element];
        normal = double3{n.x, n.y, n.z};
        return;
    }
    if (element < firstEdge) {
        // Uniform on the sphere's octant: z uniform, azimuth uniform over a
        // quarter turn, then mirrored into the corner's octant.
        std::uint32_t const c = element - firstCorner;
        // Equal steps of z cut equal areas from a sphere, so using u.y as z spreads the points
        // evenly; a uniform polar angle would crowd them at the pole.
        double const z = u.y;
        double const phi = double(u.x) * pi / 2.0;
        double const rho = std::sqrt(std::max(0.0, 1.0 - z * z));
        float const* g = cornerSigns[c];
        normal = double3{g[0] * rho * std::cos(phi), g[1] * rho * std::sin(phi), g[2] * z};
        float3 const q = corners[c].centre;
        position = double3{q.x + r * normal.x, q.y + r * normal.y, q.z + r * normal.z};
        return;
    }
    // Edges: uniform along the axis, uniform in angle over the quarter
    // around the bisector.
    std::uint32_t const e = element - firstEdge;
    Edge const& edge = edges[e];
    float3 const b = bisectors[e];
    double const along = (double(u.x) - 0.5) * edge.length;
    // Spans 45 degrees either side of the bisector. For edge 0 the bisector lies at 135 degrees in
    // the y-z plane, so the normal sweeps from +z at u.y = 0 to -y at u.y = 1.
    double const offset = (double(u.y) - 0.5) * pi / 2.0;
    double3 n;
    switch (edgeAxis(e)) {
    case 0: {
        double const base = std::atan2(double(b.z), double(b.y));
        n = double3{0.0, std::cos(base + offset), std::sin(base + offset)};
        position = double3{along, 0.0, 0.0};
        break;
    }
    case 1: {
        double const base = std::atan2(double(b.z), double(b.x));
        n = double3{std::cos(base + offset), 0.0, std::sin(base + offset)};
        position = double3{0.0, along, 0.0};
        break;
    }
    default: {
        double const base = std::atan2(double(b.y), double(b.x));
        n = double3{std::cos(base + offset), std::sin(base + offset), 0.0};
        position = double3{0.0, 0.0, along};
        break;
    }
    }
    normal = n;
    // Until here position holds just the distance along the axis; the centre and the radius along
    // n bring it to the surface.
    position = double3{position.x + edge.centre.x + edge.radius * n.x, position.y + edge.centre.y + edge.radius * n.y,
                       position.z + edge.centre.z + edge.radius * n.z};
}

} // namespace tq::quelt
