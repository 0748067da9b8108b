// Box fits. The covariance box is the cheap one; the smallest box tries each
// face of the convex hull as a face of the box (the optimal box has a face on
// a hull face for boxes, prisms and most meshes, a close upper bound
// otherwise) and finds, in the plane of that face, the smallest rectangle
// around the projected points: one of its sides lies on an edge of their 2D
// convex hull, so each such edge is tried in turn.

#include "quelt_sdk/geometry/obb_fit.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tq::quelt_sdk::impl {

namespace {

struct Point2 {
    double x, y;
};

double cross2(Point2 o, Point2 a, Point2 b) noexcept
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Counter-clockwise hull without collinear points (monotone chain).
std::vector<Point2> hull2(std::vector<Point2> pts)
{
    std::sort(pts.begin(), pts.end(), [](Point2 a, Point2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (pts.size() < 3)
        return pts;
    std::vector<Point2> h(2 * pts.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross2(h[k - 2], h[k - 1], pts[i]) <= 0.0)
            --k;
        h[k++] = pts[i];
    }
    for (std::size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross2(h[k - 2], h[k - 1], pts[i]) <= 0.0)
            --k;
        h[k++] = pts[i];
    }
    h.resize(k - 1);
    return h;
}

// Two unit vectors completing n (unit) to a right-handed frame.
void completeFrame(Point const& n, Point& u, Point& v)
{
    // An axis at least 55 degrees away from n keeps the cross product well
    // conditioned.
    Point const helper = std::fabs(n.x()) < 0.57735   ? Point::UnitX()
                         : std::fabs(n.y()) < 0.57735 ? Point::UnitY()
                                                      : Point::UnitZ();
    u = n.cross(helper).normalized();
    v = n.cross(u);
}

// The box along the given right-handed unit axes that just holds the points.
FittedBox boxAlong(std::vector<Point> const& points, Point const& a0, Point const& a1, Point const& a2)
{
    FittedBox box;
    box.axis[0] = a0;
    box.axis[1] = a1;
    box.axis[2] = a2;
    double lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        lo[i] = std::numeric_limits<double>::infinity();
        hi[i] = -lo[i];
    }
    for (Point const& p : points)
        for (int i = 0; i < 3; ++i) {
            double const d = box.axis[i].dot(p);
            lo[i] = std::min(lo[i], d);
            hi[i] = std::max(hi[i], d);
        }
    box.centre = Point::Zero();
    for (int i = 0; i < 3; ++i) {
        box.extent[i] = 0.5 * (hi[i] - lo[i]);
        box.centre += box.axis[i] * (0.5 * (hi[i] + lo[i]));
    }
    return box;
}

struct Rectangle {
    double area = std::numeric_limits<double>::infinity();
    Point2 direction{1.0, 0.0};
};

// The smallest rectangle around a convex polygon: one of its sides lies on a
// polygon edge.
Rectangle smallestRectangle(std::vector<Point2> const& hull)
{
    Rectangle best;
    std::size_t const n = hull.size();
    if (n < 3) {
        best.area = 0.0;
        if (n == 2) {
            double const dx = hull[1].x - hull[0].x, dy = hull[1].y - hull[0].y;
            double const len = std::hypot(dx, dy);
            if (len > 0.0)
                best.direction = {dx / len, dy / len};
        }
        return best;
    }
    for (std::size_t i = 0; i < n; ++i) {
        Point2 const a = hull[i], b = hull[(i + 1) % n];
        double const dx = b.x - a.x, dy = b.y - a.y;
        double const len = std::hypot(dx, dy);
        if (len == 0.0)
            continue;
        Point2 const e{dx / len, dy / len};
        double lo0 = 0.0, hi0 = 0.0, hi1 = 0.0, lo1 = 0.0;
        for (Point2 const& p : hull) {
            double const s = (p.x - a.x) * e.x + (p.y - a.y) * e.y;
            double const t = -(p.x - a.x) * e.y + (p.y - a.y) * e.x;
            lo0 = std::min(lo0, s);
            hi0 = std::max(hi0, s);
            lo1 = std::min(lo1, t);
            hi1 = std::max(hi1, t);
        }
        double const area = (hi0 - lo0) * (hi1 - lo1);
        if (area < best.area) {
            best.area = area;
            best.direction = e;
        }
    }
    return best;
}

// The smallest box with one axis along the unit normal n.
FittedBox boxOnNormal(std::vector<Point> const& points, Point const& n)
{
    Point u, v;
    completeFrame(n, u, v);
    std::vector<Point2> projected;
    projected.reserve(points.size());
    for (Point const& p : points)
        projected.push_back({u.dot(p), v.dot(p)});
    Rectangle const r = smallestRectangle(hull2(std::move(projected)));
    Point const a0 = (u * r.direction.x + v * r.direction.y).normalized();
    Point const a1 = n.cross(a0);
    return boxAlong(points, a0, a1, n);
}

} // namespace

FittedBox containerBox(std::vector<Point> const& points)
{
    if (points.empty())
        return FittedBox{};
    Point mean = Point::Zero();
    for (Point const& p : points)
        mean += p;
    mean /= static_cast<double>(points.size());
    Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
    for (Point const& p : points) {
        Point const d = p - mean;
        covariance.noalias() += d * d.transpose();
    }
    covariance /= static_cast<double>(points.size());
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(covariance);
    Eigen::Matrix3d axes = Eigen::Matrix3d::Identity();
    if (solver.info() == Eigen::Success && solver.eigenvectors().allFinite())
        axes = solver.eigenvectors();
    // Largest spread first; the third axis closes a right-handed frame.
    Point const a0 = axes.col(2).normalized();
    Point const a1 = axes.col(1).normalized();
    return boxAlong(points, a0, a1, a0.cross(a1));
}

FittedBox minimumBox(std::vector<Point> const& points)
{
    FittedBox best = containerBox(points);
    Point plane = Point::Zero();
    std::vector<Point> corners;
    std::vector<Point> const normals = hullFaceNormals(points, plane, corners);
    if (normals.empty()) {
        // Flat: the smallest rectangle in the plane has no thickness.
        if (plane.squaredNorm() > 0.0)
            return boxOnNormal(points, plane);
        return best;
    }
    double bestVolume = best.volume();
    // A box that holds the hull's corners holds every point.
    for (Point const& n : normals) {
        FittedBox const box = boxOnNormal(corners, n);
        double const volume = box.volume();
        if (volume < bestVolume) {
            bestVolume = volume;
            best = box;
        }
    }
    return best;
}

} // namespace tq::quelt_sdk::impl
