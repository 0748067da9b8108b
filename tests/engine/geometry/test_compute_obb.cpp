// Oriented boxes of point buffers: refusals, exact boxes, containment and the
// choice between the two fits.

#include "engine/geometry/mesh.h"
#include "quelt_sdk/handles/obb.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

using tq::BufRef;
using tq::DataType;
using tq::math::Obbd;
using tq::quelt_sdk::computeObb;
using P = std::array<float, 3>;

// The result borrows the vector's memory, so the vector must outlive it and must not grow
// meanwhile. The type is only a label: passing another one does not convert the floats.
BufRef buffer(std::vector<P>& points, DataType type = DataType::Pos3f)
{
    BufRef b;
    b.ptr = points.data();
    b.type = type;
    b.count = points.size();
    return b;
}

double axis(Obbd const& box, int a, int r)
{
    // The first three columns of the matrix are the box axes and the fourth is its centre.
    return box.matrix.at(r, a);
}

double volume(Obbd const& box)
{
    // The extents are half sizes, hence the factor 2 * 2 * 2.
    return 8.0 * box.extents[0] * box.extents[1] * box.extents[2];
}

// Finite, orthonormal, right-handed, holding every point.
void expectValidBox(Obbd const& box, std::vector<P> const& points, double slack = 1e-5)
{
    for (double v : box.matrix.m)
        ASSERT_TRUE(std::isfinite(v));
    for (int a = 0; a < 3; ++a) {
        EXPECT_GE(box.extents[a], 0.0);
        // Taking b through a itself checks unit length along with perpendicularity.
        for (int b = 0; b < 3; ++b) {
            double dot = 0;
            for (int r = 0; r < 3; ++r)
                dot += axis(box, a, r) * axis(box, b, r);
            EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-9);
        }
        EXPECT_EQ(box.matrix.at(3, a), 0.0);
    }
    EXPECT_EQ(box.matrix.at(3, 3), 1.0);
    // Orthonormal axes give a determinant of 1 or -1; only 1 is a rotation without a mirror.
    double const det = axis(box, 0, 0) * (axis(box, 1, 1) * axis(box, 2, 2) - axis(box, 1, 2) * axis(box, 2, 1)) -
                       axis(box, 0, 1) * (axis(box, 1, 0) * axis(box, 2, 2) - axis(box, 1, 2) * axis(box, 2, 0)) +
                       axis(box, 0, 2) * (axis(box, 1, 0) * axis(box, 2, 1) - axis(box, 1, 1) * axis(box, 2, 0));
    EXPECT_NEAR(det, 1.0, 1e-9);
    for (P const& p : points)
        for (int a = 0; a < 3; ++a) {
            double d = 0;
            // Projects the offset from the centre onto axis a, which may not exceed the half size
            // there. The slack absorbs the rounding of the float points.
            for (int r = 0; r < 3; ++r)
                d += (p[r] - box.matrix.at(r, 3)) * axis(box, a, r);
            EXPECT_LE(std::fabs(d), box.extents[a] + slack);
        }
}

TEST(ComputeObb, RefusedBuffersGiveTheIdentityBox)
{
    {
        // Each case captures its own log, so a message from one cannot satisfy the check of
        // another.
        tq_test::LogCapture log;
        std::vector<P> none;
        EXPECT_TRUE(computeObb(buffer(none), 128) == Obbd::identity);
        EXPECT_TRUE(log.has(tq::LogType::Error, "Empty buffer passed to computeObb.")) << log.dump();
    }
    {
        tq_test::LogCapture log;
        std::vector<P> some(4, P{1, 2, 3});
        // The buffer must be turned down by its label before it is read: four Vec3d would take 96
        // bytes, while the vector holds 48.
        EXPECT_TRUE(computeObb(buffer(some, DataType::Vec3d), 128) == Obbd::identity);
        EXPECT_TRUE(log.has(tq::LogType::Error, "Incompatible buffer type (Vec3d) passed to computeObb."))
            << log.dump();
    }
    {
        tq_test::LogCapture log;
        std::vector<P> some(4, P{1, 2, 3});
        // A type value without a name still has to produce a readable message.
        EXPECT_TRUE(computeObb(buffer(some, static_cast<DataType>(999)), 128) == Obbd::identity);
        EXPECT_TRUE(log.has(tq::LogType::Error, "Incompatible buffer type (<unknown>) passed to computeObb."));
    }
    {
        // A count with no memory behind it is refused, not read.
        tq_test::LogCapture log;
        BufRef dangling;
        dangling.type = DataType::Vec3f;
        dangling.count = 5;
        EXPECT_TRUE(computeObb(dangling, 128) == Obbd::identity);
        EXPECT_EQ(log.count(tq::LogType::Error), 1u);
    }
}

std::vector<P> boxCorners(double sx, double sy, double sz, double yaw, double pitch, P offset)
{
    std::vector<P> out;
    // The box is turned about z by yaw, then about x by pitch, and moved last.
    double const cy = std::cos(yaw), syw = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i pick the sign along x, y and z, so i = 5 is the corner (+, -, +).
        // The sizes are full sides.
        double x = (i & 1 ? 0.5 : -0.5) * sx, y = (i & 2 ? 0.5 : -0.5) * sy, z = (i & 4 ? 0.5 : -0.5) * sz;
        double const x1 = cy * x - syw * y, y1 = syw * x + cy * y;
        double const y2 = cp * y1 - sp * z, z2 = sp * y1 + cp * z;
        out.push_back({float(x1 + offset[0]), float(y2 + offset[1]), float(z2 + offset[2])});
    }
    return out;
}

TEST(ComputeObb, BoxCornersGiveTheirBox)
{
    std::vector<P> corners = boxCorners(2, 4, 6, 0, 0, {1, -2, 3});
    // Eight points are within the limit 128 but above 0 and -1, so both fits run. For an upright
    // box with three different sides they must agree.
    for (long long limit : {128LL, 0LL, -1LL}) {
        Obbd const box = computeObb(buffer(corners, DataType::Vec3f), limit);
        expectValidBox(box, corners);
        std::array<double, 3> e{box.extents[0], box.extents[1], box.extents[2]};
        // The fit may list the axes in any order, so the half sizes 1, 2 and 3 are compared
        // sorted.
        std::sort(e.begin(), e.end());
        EXPECT_NEAR(e[0], 1.0, 1e-5) << limit;
        EXPECT_NEAR(e[1], 2.0, 1e-5) << limit;
        EXPECT_NEAR(e[2], 3.0, 1e-5) << limit;
        // The centre must come back as the offset the corners were moved by.
        EXPECT_NEAR(box.matrix.at(0, 3), 1.0, 1e-5);
        EXPECT_NEAR(box.matrix.at(1, 3), -2.0, 1e-5);
        EXPECT_NEAR(box.matrix.at(2, 3), 3.0, 1e-5);
    }
}

// Rotated boxes filled with inner points: the smallest box is the box itself.
TEST(ComputeObb, RotatedBoxesKeepTheirVolume)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 6; ++round) {
        double const sx = 0.5 + 3 * unit(rng), sy = 0.5 + 3 * unit(rng), sz = 0.5 + 3 * unit(rng);
        std::vector<P> points = boxCorners(sx, sy, sz, 6.28 * unit(rng), 6.28 * unit(rng), {2, 0, -1});
        std::vector<P> const corners = points;
        // Points inside (a linear mix of the corners).
        for (int i = 0; i < 60; ++i) {
            P p{0, 0, 0};
            double total = 0;
            // Random weights divided by their sum add up to one, which keeps each mixed point
            // within the hull of the corners.
            std::array<double, 8> w{};
            for (double& x : w)
                total += x = unit(rng);
            for (int c = 0; c < 8; ++c)
                for (int r = 0; r < 3; ++r)
                    p[r] += float(w[c] / total * corners[c][r]);
            points.push_back(p);
        }
        // Mixes the corners in among the inner points, so that the result cannot lean on their
        // coming first.
        std::shuffle(points.begin(), points.end(), rng);
        Obbd const box = computeObb(buffer(points), 128);
        expectValidBox(box, points);
        // The 68 points stay under the limit of 128, which selects the smallest fit. The tolerance
        // is relative because the sides vary from 0.5 to 3.5.
        EXPECT_NEAR(volume(box), sx * sy * sz, 1e-4 * sx * sy * sz) << round;
    }
}

// The points of a box's surface mesh lie many to a plane, which the hull
// must take in its stride.
TEST(ComputeObb, SurfaceGridOfATurnedBox)
{
    for (int n : {4, 5, 6}) {
        std::vector<P> points;
        // The angles depend on n, so each grid density is also tried at another orientation.
        double const c = std::cos(0.5 * n), s = std::sin(0.5 * n), c2 = std::cos(0.3 * n), s2 = std::sin(0.3 * n);
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j)
                for (int k = 0; k <= n; ++k) {
                    // Keeps only grid points on the surface; for n = 4 that is 125 - 27 = 98
                    // points.
                    if (i != 0 && i != n && j != 0 && j != n && k != 0 && k != n)
                        continue;
                    // The sides are 2, 2 and 1, hence the volume of 4 expected below.
                    double const x = 2.0 * i / n - 1, y = 2.0 * j / n - 1, z = 0.5 * (2.0 * k / n - 1);
                    double const x1 = c * x - s * y, y1 = s * x + c * y;
                    points.push_back({float(x1), float(c2 * y1 - s2 * z), float(s2 * y1 + c2 * z)});
                }
        // The densest grid has 343 - 125 = 218 points, so the limit of 1000 keeps each of them on
        // the smallest fit.
        Obbd const box = computeObb(buffer(points), 1000);
        expectValidBox(box, points);
        EXPECT_NEAR(volume(box), 4.0, 1e-4) << n;
    }
}

TEST(ComputeObb, RandomCloudsAreHeldAndTheSmallestFitIsNoLarger)
{
    std::mt19937 rng(11);
    std::normal_distribution<float> gauss(0.f, 1.f);
    for (int round = 0; round < 5; ++round) {
        std::vector<P> points;
        // The spreads differ by axis, and y mixes two draws, which gives the cloud a distinctly
        // long and a distinctly thin direction.
        for (int i = 0; i < 100; ++i)
            points.push_back({3 * gauss(rng), gauss(rng) + 0.5f * gauss(rng), 0.3f * gauss(rng)});
        Obbd const smallest = computeObb(buffer(points), 128);
        Obbd const container = computeObb(buffer(points), 0);
        expectValidBox(smallest, points);
        expectValidBox(container, points);
        // The factor only allows for rounding when both fits arrive at the same box.
        EXPECT_LE(volume(smallest), volume(container) * (1 + 1e-12)) << round;
    }
}

TEST(ComputeObb, FlatLineAndRepeatedPointsGiveFiniteBoxes)
{
    // Sets with no volume leave one or more axes undetermined by the points. The box must still
    // have a full orthonormal frame and finite entries, down to a single point.
    std::vector<P> flat;
    for (int i = 0; i < 20; ++i)
        flat.push_back({float(i % 5), float(i / 5), 0.5f * float(i % 5)}); // a tilted plane
    std::vector<P> line;
    for (int i = 0; i < 10; ++i)
        line.push_back({float(i), 2.f * float(i), -float(i)});
    std::vector<P> same(7, P{1.5f, -2.f, 4.f});
    std::vector<P> one{{3.f, 3.f, 3.f}};
    for (auto* set : {&flat, &line, &same, &one})
        for (long long limit : {128LL, 0LL}) {
            Obbd const box = computeObb(buffer(*set), limit);
            expectValidBox(box, *set);
            EXPECT_NEAR(volume(box), 0.0, 1e-9);
        }
    // The flat grid: a 4 x 3 rectangle (sides 4·sqrt(1.25) and 3) in its plane.
    Obbd const box = computeObb(buffer(flat), 128);
    std::array<double, 3> e{box.extents[0], box.extents[1], box.extents[2]};
    std::sort(e.begin(), e.end());
    EXPECT_NEAR(e[0], 0.0, 1e-6);
    EXPECT_NEAR(e[1], 1.5, 1e-5);
    // Moving 4 in x also moves 2 in z, a length of 4 * sqrt(1.25); the extent is half of that,
    // about 2.236.
    EXPECT_NEAR(e[2], 2.0 * std::sqrt(1.25), 1e-5);
}

TEST(ComputeObb, LimitChoosesTheFit)
{
    // A cloud whose principal axes are not those of its smallest box: a
    // long thin slab with a few outliers tilting the covariance.
    std::vector<P> points = boxCorners(4, 1, 0.5, 0.3, 0.2, {0, 0, 0});
    // Both added points lie inside the slab. They change the covariance but not the hull, so the
    // smallest volume stays 4 * 1 * 0.5 = 2.
    points.push_back({0.f, 0.4f, 0.1f});
    points.push_back({0.f, -0.4f, -0.1f});
    // There are exactly ten points, so this also shows that a limit equal to the count still
    // selects the smallest fit.
    double const small = volume(computeObb(buffer(points), 10));
    EXPECT_NEAR(small, 2.0, 1e-4);
    EXPECT_NEAR(volume(computeObb(buffer(points), static_cast<long long>(points.size()))), small, 1e-12);
    // Below the count, or negative: the container fit, never smaller.
    EXPECT_GE(volume(computeObb(buffer(points), 9)), small - 1e-9);
    // A negative limit is below any count and does not mean unlimited.
    EXPECT_GE(volume(computeObb(buffer(points), -5)), small - 1e-9);
}

TEST(ComputeObb, MeshFitsItsOwnPointsWithTheSmallestBox)
{
    std::vector<P> corners = boxCorners(2, 4, 6, 0.7, 0.4, {0, 0, 0});
    // The typed view borrows the corner array, as buffer() does.
    tq::BufRefT<tq::math::Pos3f> view;
    view.ptr = corners.data();
    view.count = corners.size();
    tq::math::Mat4d frame;
    tq::math::Vec3d extents;
    // The frame and the half sizes come back through the last two arguments.
    tq::quelt::Mesh::ComputeOrientedBbox(view, frame, extents);
    // The sides 2, 4 and 6 give a volume of 48, whatever order the extents are in.
    EXPECT_NEAR(8.0 * extents[0] * extents[1] * extents[2], 48.0, 1e-3);
    // A tolerance of zero demands exactly one.
    EXPECT_NEAR(frame.at(3, 3), 1.0, 0.0);
}

} // namespace
