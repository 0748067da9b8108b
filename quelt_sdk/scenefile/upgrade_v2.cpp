// Upgrade step 2: files of this age could orient an image dome by three
// angles in degrees and let an environment light only the upper half of the
// sphere through "ground". The step turns the angles into the dome's matrix,
// re-expresses that matrix in scenes whose axis system swaps y and z or
// negates z, and renames "ground".

#include "quelt_sdk/scenefile/scene_upgrade.h"
#include "quelt_sdk/scenefile/upgrade_terms.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tq::quelt_sdk::impl {

namespace {

constexpr double s_epsilon = 1e-12;
constexpr double s_degrees = 0.017453292519943295;

bool near(double p, double q)
{
    return std::abs(p - q) < s_epsilon;
}

// 1 over the longest of the three rows (each of the given stride), or 1 when
// every row is zero.
double inverseLongestRow(double const* m, int stride)
{
    double longest = 0;
    for (int r = 0; r < 3; ++r) {
        double const* row = m + stride * r;
        longest = std::max(longest, std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]));
    }
    return longest == 0 ? 1.0 : 1.0 / longest;
}

// Whether the 3x3 block (rows of the given stride, times k) is the expected
// one element by element.
bool blockIs(double const* m, int stride, double k, double const (&expected)[9])
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (!near(k * m[stride * r + c], expected[3 * r + c]))
                return false;
        }
    }
    return true;
}

enum class AxisCase { General, Swap, Flip };

AxisCase axisCase(math::Mat4d const& axes)
{
    double const k = inverseLongestRow(axes.m, 4);
    constexpr double swap[9] = {1, 0, 0, 0, 0, 1, 0, 1, 0};
    constexpr double flip[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
    if (blockIs(axes.m, 4, k, swap))
        return AxisCase::Swap;
    if (blockIs(axes.m, 4, k, flip))
        return AxisCase::Flip;
    return AxisCase::General;
}

// The old angles in radians; each is removed once read, and `changed` says
// whether any of them turns the dome at all.
struct DomeAngles {
    double heading = std::numbers::pi;
    double elevation = 0;
    double bank = 0;
    bool changed = false;
};

DomeAngles takeAngles(quelt_sdk::Node& dome)
{
    DomeAngles angles;
    if (dome.hasInput(String("heading"), AttrType::Real)) {
        double const h = dome[String("heading")].asReal() * s_degrees;
        angles.heading = h + std::numbers::pi;
        dome.removeInput(String("heading"));
        angles.changed = std::abs(h) >= s_epsilon;
    }
    if (dome.hasInput(String("elevation"), AttrType::Real)) {
        angles.elevation = dome[String("elevation")].asReal() * s_degrees;
        dome.removeInput(String("elevation"));
        angles.changed = angles.changed || std::abs(angles.elevation) >= s_epsilon;
    }
    if (dome.hasInput(String("bank"), AttrType::Real)) {
        angles.bank = dome[String("bank")].asReal() * s_degrees;
        dome.removeInput(String("bank"));
        angles.changed = angles.changed || std::abs(angles.bank) >= s_epsilon;
    }
    return angles;
}

math::Mat3d rotationOf(DomeAngles const& a)
{
    return math::Mat3d::makeRotation(a.bank, a.heading, a.elevation, "yzx");
}

// Elements are taken in storage order, three to a row, as the file kept them.
void swapCase(quelt_sdk::Node& dome, math::Mat3d const& x)
{
    auto const at = [&x](int r, int c) { return x.m[3 * r + c]; };
    dome[String("xform")] = math::Mat3d{{-at(2, 1), at(2, 2), at(2, 0), -at(1, 1), at(1, 2), at(1, 0), at(0, 1),
                                         -at(0, 2), -at(0, 0)}};
    math::Vec2d const s = dome[String("scale")].asVec2();
    double const sy = -10000.0 / s.y();
    double const scaled[] = {sy};
    if (finiteOrKept(dome, "scale", scaled))
        dome[String("scale")] = math::Vec2d{s.x(), sy};
}

void flipCase(quelt_sdk::Node& dome, math::Mat3d const& x, DomeAngles const& angles)
{
    constexpr double mirrored[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1};
    if (blockIs(x.m, 3, inverseLongestRow(x.m, 3), mirrored)) {
        double const* m = x.m;
        dome[String("xform")] = math::Mat3d{{-m[0], m[1], -m[2], m[3], -m[4], m[5], m[6], -m[7], m[8]}};
    } else {
        dome[String("xform")] = rotationOf(angles);
    }
}

void imageDomeOrientation(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    for (quelt_sdk::Node dome : upgradeNodes(scene, StringVector{"imageDome"}, earlier)) {
        DomeAngles const angles = takeAngles(dome);
        AxisCase const axes = axisCase(upgradeAxisSystem(scene));
        math::Mat3d const x = dome[String("xform")].asMat3();
        switch (axes) {
        case AxisCase::General:
            if (angles.changed)
                dome[String("xform")] = rotationOf(angles);
            break;
        case AxisCase::Swap:
            swapCase(dome, x);
            break;
        case AxisCase::Flip:
            flipCase(dome, x, angles);
            break;
        }
    }
}

void environmentGround(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    for (quelt_sdk::Node node : upgradeNodes(scene, StringVector{"environment"}, earlier)) {
        if (node.hasInput(String("ground"), AttrType::Bool))
            moveInput(node, "ground", "hemispherical");
    }
}

} // namespace

void upgradeVersion2(quelt_sdk::Scene scene, EarlierNodes const& earlier)
{
    imageDomeOrientation(scene, earlier);
    environmentGround(scene, earlier);
}

} // namespace tq::quelt_sdk::impl
