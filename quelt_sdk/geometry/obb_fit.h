#pragma once

// The two box fits behind computeObb, on points already widened to double.

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <vector>

namespace tq::quelt_sdk::impl {

using Point = Eigen::Vector3d;

// Centre, right-handed unit axes and half lengths along them.
struct FittedBox {
    Point centre = Point::Zero();
    Point axis[3] = {Point::UnitX(), Point::UnitY(), Point::UnitZ()};
    double extent[3] = {0.0, 0.0, 0.0};

    double volume() const noexcept { return 8.0 * extent[0] * extent[1] * extent[2]; }
};

// The box on the eigenvectors of the points' covariance that holds every
// point. Linear in the point count.
FittedBox containerBox(std::vector<Point> const& points);

// The smallest box over the face normals of the points' convex hull, or the
// container box when that is smaller. Flat sets get the smallest rectangle
// in their plane, collinear or repeated points the container box.
FittedBox minimumBox(std::vector<Point> const& points);

// The directions of the faces of the convex hull, outward, one per face,
// and the hull's corners into `corners`. Empty when the points span no
// volume; `plane` is then the normal of their plane when they span one, else
// zero, and `corners` is left empty.
std::vector<Point> hullFaceNormals(std::vector<Point> const& points, Point& plane, std::vector<Point>& corners);

} // namespace tq::quelt_sdk::impl
