// The weighted sums of face normals at each vertex position. Corners are
// gathered by a spatial hash of their positions into one counting-sort table,
// filled in corner-id order, so every point sums its corners in exactly the
// order a scan over all triangles would: the hash only decides how few
// corners each point compares, never the result.

#include "nodes/geometry/smooth_normals.h"

#include <cfloat>
#include <cmath>
#include <vector>

namespace tq::nodes {

namespace {

using math::Vec3d;
using math::Vec3f;
using math::Vec3u;

// Below this a length counts as zero: the face or edge has no direction.
constexpr double kTinyLength = 1e-64;
// The coordinate codes span the full 32 bits over the points' bounds.
constexpr float kCodeSpan = 4294967296.0f;
// Spatial-hash multipliers of the three axes.
constexpr uint32_t kHashX = 73856093u;
constexpr uint32_t kHashY = 19349669u;
constexpr uint32_t kHashZ = 83492791u;
constexpr unsigned kCornerBits = 2; // corner id = 4 * triangle + corner

bool isPrime(uint64_t v)
{
    if (v < 2)
        return false;
    for (uint64_t d = 2; d * d <= v; ++d) {
        if (v % d == 0)
            return false;
    }
    return true;
}

Vec3d widen(Vec3f const& v)
{
    return Vec3d{double(v[0]), double(v[1]), double(v[2])};
}

Vec3d sub(Vec3d const& a, Vec3d const& b)
{
    return Vec3d{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

template <class V>
V cross(V const& a, V const& b)
{
    return V{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

template <class V>
auto dot(V const& a, V const& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The unit edge and whether it has a direction at all.
bool unitEdge(Vec3d& edge)
{
    double const length = std::sqrt(dot(edge, edge));
    if (length < kTinyLength)
        return false;
    edge = Vec3d{edge[0] / length, edge[1] / length, edge[2] / length};
    return true;
}

float angleBetween(bool usable, double cosine)
{
    return usable ? float(std::acos(std::fmin(1.0, std::fmax(-1.0, cosine)))) : 0.f;
}

bool samePosition(Vec3f const& a, Vec3f const& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

struct Bounds {
    float min[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float inv[3] = {0.f, 0.f, 0.f}; // 0 on an axis of no extent: one code for all
};

// False when any coordinate is not finite: no code could be made from it.
bool boundsOf(Vec3f const* points, uint64_t n, Bounds& bounds)
{
    float max[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (uint64_t i = 0; i < n; ++i) {
        for (int a = 0; a < 3; ++a) {
            float const v = points[i][a];
            if (!std::isfinite(v))
                return false;
            bounds.min[a] = std::fmin(bounds.min[a], v);
            max[a] = std::fmax(max[a], v);
        }
    }
    for (int a = 0; a < 3; ++a) {
        float const extent = max[a] - bounds.min[a];
        if (!std::isfinite(extent))
            return false;
        bounds.inv[a] = extent > 0.f ? 1.f / extent : 0.f;
    }
    return true;
}

uint32_t code(float v, float min, float inv)
{
    float const scaled = (v - min) * kCodeSpan * inv;
    // Through 64 bits, so that the top of the range (2^32) wraps instead of
    // overflowing the conversion.
    return static_cast<uint32_t>(static_cast<int64_t>(scaled) & 0xFFFFFFFFll);
}

uint32_t bucketOf(Vec3f const& p, Bounds const& b, uint32_t bucketCount)
{
    uint32_t const hash = (code(p[0], b.min[0], b.inv[0]) * kHashX) ^ (code(p[1], b.min[1], b.inv[1]) * kHashY) ^
                          (code(p[2], b.min[2], b.inv[2]) * kHashZ);
    return hash % bucketCount;
}

// Corner ids grouped by bucket: the ids of bucket k are ids[start[k]] up to
// ids[start[k + 1]], in increasing order.
struct CornerTable {
    std::vector<uint32_t> start;
    std::vector<uint32_t> ids;
};

CornerTable cornersByBucket(Vec3f const* points, Vec3u const* triangles, uint64_t triangleCount,
                            Bounds const& bounds, uint32_t bucketCount)
{
    CornerTable table;
    table.start.assign(uint64_t(bucketCount) + 1, 0);
    std::vector<uint32_t> bucket(triangleCount * 3);
    for (uint64_t t = 0; t < triangleCount; ++t) {
        for (unsigned c = 0; c < 3; ++c) {
            uint32_t const k = bucketOf(points[triangles[t][c]], bounds, bucketCount);
            bucket[t * 3 + c] = k;
            ++table.start[k + 1];
        }
    }
    for (uint64_t k = 0; k < bucketCount; ++k)
        table.start[k + 1] += table.start[k];
    std::vector<uint32_t> fill(table.start.begin(), table.start.end() - 1);
    table.ids.resize(triangleCount * 3);
    for (uint64_t t = 0; t < triangleCount; ++t) {
        for (unsigned c = 0; c < 3; ++c)
            table.ids[fill[bucket[t * 3 + c]]++] = static_cast<uint32_t>((t << kCornerBits) | c);
    }
    return table;
}

} // namespace

std::array<uint32_t, 31> const& PrimesDistributionPower2()
{
    static std::array<uint32_t, 31> const table = [] {
        std::array<uint32_t, 31> primes{};
        for (unsigned i = 0; i < primes.size(); ++i) {
            uint64_t candidate = uint64_t(1) << (i + 1);
            while (!isPrime(candidate))
                ++candidate;
            primes[i] = static_cast<uint32_t>(candidate);
        }
        return primes;
    }();
    return table;
}

uint32_t bucketCountFor(uint64_t n)
{
    for (uint32_t prime : PrimesDistributionPower2()) {
        if (prime >= static_cast<uint32_t>(n))
            return prime;
    }
    return 0;
}

FaceData faceData(Vec3f const& p0, Vec3f const& p1, Vec3f const& p2)
{
    FaceData face;
    Vec3f const e1{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    Vec3f const e2{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    float const squared = dot(cross(e1, e2), cross(e1, e2));
    face.area = squared < FLT_MIN ? 0.f : 0.5f * std::sqrt(squared);

    Vec3d const d0 = widen(p0), d1 = widen(p1), d2 = widen(p2);
    Vec3d const n = cross(sub(d1, d0), sub(d2, d0));
    double const length = std::sqrt(dot(n, n));
    face.normal = length >= kTinyLength
                      ? Vec3f{float(n[0] / length), float(n[1] / length), float(n[2] / length)}
                      : Vec3f{0.f, 0.f, 1.f};

    Vec3d e01 = sub(d1, d0), e02 = sub(d2, d0), e12 = sub(d2, d1);
    bool const has01 = unitEdge(e01), has02 = unitEdge(e02), has12 = unitEdge(e12);
    face.angle = Vec3f{angleBetween(has01 && has02, dot(e01, e02)), angleBetween(has01 && has12, -dot(e01, e12)),
                       angleBetween(has02 && has12, dot(e02, e12))};
    return face;
}

double cornerWeight(FaceData const& face, unsigned corner, NormalWeighting weighting)
{
    switch (weighting) {
    case NormalWeighting::Average:
        return 1.0;
    case NormalWeighting::Angle:
        return face.angle[corner];
    case NormalWeighting::Area:
        return face.area;
    case NormalWeighting::AngleAndArea:
        return double(face.area) * double(face.angle[corner]);
    }
    return 0.0;
}

bool acceptsStep(Vec3f const* points, uint64_t n, Vec3u const* triangles, uint64_t triangleCount)
{
    for (uint64_t t = 0; t < triangleCount; ++t) {
        for (unsigned c = 0; c < 3; ++c) {
            if (triangles[t][c] >= n)
                return false;
        }
    }
    Bounds bounds;
    return boundsOf(points, n, bounds);
}

bool smoothStepNormals(Vec3f const* points, uint64_t n, Vec3u const* triangles, uint64_t triangleCount,
                       NormalWeighting weighting, Vec3f* normals)
{
    Bounds bounds;
    uint32_t const bucketCount = bucketCountFor(n);
    if (bucketCount == 0 || !acceptsStep(points, n, triangles, triangleCount) || !boundsOf(points, n, bounds))
        return false;

    std::vector<FaceData> faces(triangleCount);
    for (uint64_t t = 0; t < triangleCount; ++t)
        faces[t] = faceData(points[triangles[t][0]], points[triangles[t][1]], points[triangles[t][2]]);
    CornerTable const table = cornersByBucket(points, triangles, triangleCount, bounds, bucketCount);

    for (uint64_t i = 0; i < n; ++i) {
        Vec3f const& p = points[i];
        uint32_t const k = bucketOf(p, bounds, bucketCount);
        Vec3d sum{};
        for (uint32_t s = table.start[k]; s < table.start[k + 1]; ++s) {
            uint32_t const id = table.ids[s];
            uint32_t const t = id >> kCornerBits;
            unsigned const c = id & ((1u << kCornerBits) - 1);
            if (!samePosition(points[triangles[t][c]], p))
                continue;
            FaceData const& face = faces[t];
            double const w = cornerWeight(face, c, weighting);
            for (int a = 0; a < 3; ++a)
                sum[a] += w * double(face.normal[a]);
        }
        double const length = std::sqrt(dot(sum, sum));
        if (length > kTinyLength)
            sum = Vec3d{sum[0] / length, sum[1] / length, sum[2] / length};
        normals[i] = Vec3f{float(sum[0]), float(sum[1]), float(sum[2])};
    }
    return true;
}

} // namespace tq::nodes
