// The convex hull of a point set, built incrementally: start from the
// largest tetrahedron found greedily, then add each point outside the hull
// by replacing the faces it sees with a fan to their horizon. Quadratic in
// the worst case, which suits the small sets the smallest-box fit takes.
// Tolerances scale with the set's size so that nearly flat faces neither
// flicker in and out nor leave stray points outside.

#include "quelt_sdk/geometry/obb_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>

namespace tq::quelt_sdk::impl {

namespace {

struct Face {
    std::uint32_t v[3];
    Point normal;
    double offset;
    bool alive;
};

std::uint64_t edgeKey(std::uint32_t a, std::uint32_t b) noexcept
{
    return (std::uint64_t(a) << 32) | b;
}

Face makeFace(std::vector<Point> const& p, std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    Point n = (p[b] - p[a]).cross(p[c] - p[a]);
    double const len = n.norm();
    if (len > 0.0)
        n /= len;
    return Face{{a, b, c}, n, n.dot(p[a]), true};
}

} // namespace

std::vector<Point> hullFaceNormals(std::vector<Point> const& p, Point& plane, std::vector<Point>& corners)
{
    plane = Point::Zero();
    corners.clear();
    std::vector<Point> normals;
    if (p.size() < 3)
        return normals;

    // Seeds: the farthest point from the first, the farthest from their
    // line, the farthest from their plane.
    auto const n = static_cast<std::uint32_t>(p.size());
    std::uint32_t i0 = 0, i1 = 0, i2 = 0, i3 = 0;
    double best = 0.0;
    for (std::uint32_t i = 0; i < n; ++i)
        if (double const d = (p[i] - p[i0]).squaredNorm(); d > best) {
            best = d;
            i1 = i;
        }
    double const scale = std::sqrt(best);
    if (!(scale > 0.0) || !std::isfinite(scale))
        return normals;
    double const eps = scale * 1e-12;
    Point const line = (p[i1] - p[i0]) / scale;
    best = 0.0;
    for (std::uint32_t i = 0; i < n; ++i)
        if (double const d = (p[i] - p[i0]).cross(line).norm(); d > best) {
            best = d;
            i2 = i;
        }
    if (best <= eps * 1e3)
        return normals;
    Point const normal = (p[i1] - p[i0]).cross(p[i2] - p[i0]).normalized();
    best = 0.0;
    for (std::uint32_t i = 0; i < n; ++i)
        if (double const d = std::fabs(normal.dot(p[i] - p[i0])); d > best) {
            best = d;
            i3 = i;
        }
    if (best <= eps * 1e3) {
        plane = normal;
        return normals;
    }

    std::vector<Face> faces;
    Point const inside = (p[i0] + p[i1] + p[i2] + p[i3]) / 4.0;
    std::uint32_t const seed[4][3] = {{i0, i1, i2}, {i0, i1, i3}, {i0, i2, i3}, {i1, i2, i3}};
    for (auto const& s : seed) {
        Face f = makeFace(p, s[0], s[1], s[2]);
        if (f.normal.dot(inside) - f.offset > 0.0)
            f = makeFace(p, s[0], s[2], s[1]);
        faces.push_back(f);
    }

    std::unordered_set<std::uint64_t> visibleEdges;
    std::vector<std::uint32_t> visible;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (i == i0 || i == i1 || i == i2 || i == i3)
            continue;
        visible.clear();
        for (std::uint32_t f = 0; f < faces.size(); ++f)
            if (faces[f].alive && faces[f].normal.dot(p[i]) - faces[f].offset > eps)
                visible.push_back(f);
        if (visible.empty())
            continue;
        visibleEdges.clear();
        for (std::uint32_t f : visible)
            for (int e = 0; e < 3; ++e)
                visibleEdges.insert(edgeKey(faces[f].v[e], faces[f].v[(e + 1) % 3]));
        for (std::uint32_t f : visible) {
            Face const old = faces[f];
            faces[f].alive = false;
            // An edge whose twin belongs to a face the point cannot see lies
            // on the horizon; the new face keeps the old face's winding.
            for (int e = 0; e < 3; ++e) {
                std::uint32_t const a = old.v[e], b = old.v[(e + 1) % 3];
                if (visibleEdges.count(edgeKey(b, a)) == 0)
                    faces.push_back(makeFace(p, a, b, i));
            }
        }
        // Dead faces are dropped now and then so the scan stays short.
        if (faces.size() > 64 && faces.size() > 4 * n) {
            faces.erase(std::remove_if(faces.begin(), faces.end(), [](Face const& f) { return !f.alive; }),
                        faces.end());
        }
    }
    std::vector<bool> onHull(n, false);
    for (Face const& f : faces) {
        if (!f.alive)
            continue;
        for (std::uint32_t v : f.v)
            onHull[v] = true;
        if (f.normal.squaredNorm() > 0.5)
            normals.push_back(f.normal);
    }
    for (std::uint32_t i = 0; i < n; ++i)
        if (onHull[i])
            corners.push_back(p[i]);
    return normals;
}

} // namespace tq::quelt_sdk::impl
