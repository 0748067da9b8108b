// The position, rotation and scale metadata of a transform input, checked by
// rebuilding the matrix from them.

#include "quelt_sdk/handles/internal/xform_meta.h"

#include "core/math/tq_matrix_ops.h"
#include "tests/engine/camera_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

using namespace camera_test;
using tq::math::Vec3d;
using tq::quelt_sdk::updateXform;

class XformMeta : public CameraRig {
protected:
    Input stepXform() { return xform[String("steps")].input(0ull)[String("xform")]; }
    Vec3d vec(char const* name) { return stepXform().meta(String(name), AttrType::Vec3).asVec3(); }
    tq::math::Pos3d pos() { return stepXform().meta(String("pos"), AttrType::Pos3).asPos3(); }

    // T · Rz(Z) · Ry(Y) · Rx(X) · S from the metadata.
    Mat4d rebuilt()
    {
        Vec3d const r = vec("rot");
        Vec3d const s = vec("sca");
        Mat4d m = Mat4d::makeRotation(r.x(), r.y(), r.z(), "xyz");
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 3; ++i)
                m[4 * c + i] *= s[c];
        tq::math::Pos3d const p = pos();
        m[12] = p.x(), m[13] = p.y(), m[14] = p.z();
        return m;
    }
};

TEST_F(XformMeta, RotationAndScaleRebuildTheMatrix)
{
    double const halfPi = std::numbers::pi / 2.0;
    std::mt19937_64 rng(17106);
    std::uniform_real_distribution<double> angle(-std::numbers::pi, std::numbers::pi);
    std::uniform_real_distribution<double> scale(0.1, 10.0);
    for (int i = 0; i < 300; ++i) {
        // Every tenth turn is a quarter about Y either way, where X and Z
        // turn about the same axis and Z is read as 0.
        // The others keep |sin Y| below the 0.999 at which that reading starts.
        double const y = i % 10 == 0 ? halfPi : i % 10 == 5 ? -halfPi : angle(rng) * 0.45;
        Mat4d m = Mat4d::makeRotation(angle(rng), y, angle(rng), "xyz");
        Vec3d const s{scale(rng), scale(rng), scale(rng)};
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                m[4 * c + k] *= s[c];
        m[12] = angle(rng), m[13] = angle(rng), m[14] = angle(rng);

        updateXform(stepXform(), m);
        Mat4d const back = rebuilt();
        for (int k = 0; k < 16; ++k)
            ASSERT_NEAR(back[k], m[k], 1e-12 * 10.0) << "turn " << i << ", element " << k;
        if (std::fabs(y) == halfPi) {
            EXPECT_EQ(vec("rot").y(), y) << i;
            EXPECT_EQ(vec("rot").z(), 0.0) << i;
        }
        EXPECT_NEAR(vec("sca").x(), s.x(), 1e-12 * s.x()) << i;
    }
}

TEST_F(XformMeta, ScalesCarryTheHomogeneousFactor)
{
    Mat4d m = Mat4d::identity;
    m[0] = 3.0, m[5] = 2.0, m[10] = 0.5, m[15] = 2.0;
    updateXform(stepXform(), m);
    EXPECT_EQ(vec("sca"), (Vec3d{6.0, 4.0, 1.0}));
    EXPECT_EQ(vec("rot"), (Vec3d{0.0, -0.0, 0.0}));

    // A column whose four elements multiply to a negative number reads as
    // a negative scale.
    m = Mat4d::identity;
    m[0] = -1.0, m[1] = 1e-3, m[2] = 1e-3, m[3] = 1e-3;
    updateXform(stepXform(), m);
    EXPECT_LT(vec("sca").x(), 0.0);
}

TEST_F(XformMeta, AZeroAxisLeavesNoRotation)
{
    Mat4d m = Mat4d::makeRotation(0.3, 0.2, 0.1, "xyz");
    updateXform(stepXform(), m);
    ASSERT_NEAR(vec("rot").y(), 0.2, 1e-15);
    m[4] = m[5] = m[6] = 0.0;
    m[12] = 5.0;
    updateXform(stepXform(), m);
    Vec3d const rot = vec("rot");
    EXPECT_EQ(rot.x(), 0.0);
    EXPECT_EQ(rot.y(), 0.0);
    EXPECT_TRUE(std::signbit(rot.y()));
    EXPECT_EQ(rot.z(), 0.0);
    EXPECT_EQ(vec("sca").y(), 0.0);
    EXPECT_NEAR(vec("sca").x(), 1.0, 1e-15);
    EXPECT_EQ(pos().x(), 5.0);

    updateXform(Input(), m); // an empty input takes nothing
}

} // namespace
