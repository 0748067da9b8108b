/*
 * Checks matrix, half float, quaternion, camera and time code types against hand-worked values,
 * random draws and a full sweep of bit patterns. The matrix cases pin the row vector convention,
 * where the left factor applies first, and tie it to the engine's matrix by copying raw elements
 * across. Each test builds its own values, so they can run in any order.
 */
#include "core/math/tq_matrix_ops.h"
#include "usd/sdk/gf/gf_camera.h"
#include "usd/sdk/gf/gf_half.h"
#include "usd/sdk/gf/gf_matrix.h"
#include "usd/sdk/gf/gf_quat.h"
#include "usd/sdk/usd/usd_time_code.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace tq::usd {
namespace {

TEST(GfMatrix4d, RowVectorLayoutMatchesTheEngineMatrix)
{
    GfMatrix4d translate, scale;
    translate.SetTranslate(GfVec3d(1.0, 2.0, 3.0));
    scale.SetScale(2.0);
    // Row vectors: translate * scale translates first, so the translation is
    // scaled; scale * translate keeps it as it is.
    EXPECT_EQ((translate * scale).ExtractTranslation(), GfVec3d(2.0, 4.0, 6.0));
    EXPECT_EQ((scale * translate).ExtractTranslation(), GfVec3d(1.0, 2.0, 3.0));
    // The point is doubled to (2, 2, 2) and then moved by (1, 2, 3).
    EXPECT_EQ((scale * translate).Transform(GfVec3d(1.0, 1.0, 1.0)), GfVec3d(3.0, 4.0, 5.0));

    // The engine's matrix applies its right factor first: its translate *
    // scale holds, element for element, what this matrix's scale * translate does.
    auto toEngine = [](GfMatrix4d const& m) {
        // The raw copy relies on both types holding 16 contiguous doubles in the same element
        // order.
        math::MatT<4, double> e;
        std::memcpy(e.data(), m.data(), sizeof e.m);
        return e;
    };
    math::MatT<4, double> const engine = toEngine(translate) * toEngine(scale);
    GfMatrix4d const same = scale * translate;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(engine[i], same.data()[i]) << i;
    EXPECT_EQ(same[3][0], 1.0); // translation in elements 12 to 14
    EXPECT_EQ(same.data()[12], 1.0);

    GfMatrix4d w = translate;
    w *= scale;
    EXPECT_EQ(w, translate * scale);
}

TEST(GfMatrix, InverseTimesMatrixIsTheIdentity)
{
    // The fixed seed draws the same thousand matrices on every run, so the 1e-12 tolerance meets
    // the same conditioning each time.
    std::mt19937 rng(163);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int n = 0; n < 1000; ++n) {
        GfMatrix4d m;
        for (int i = 0; i < 16; ++i)
            m.data()[i] = value(rng);
        double det = 0.0;
        GfMatrix4d const product = m.GetInverse(&det) * m;
        ASSERT_NE(det, 0.0);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(product[r][c], r == c ? 1.0 : 0.0, 1e-12) << "matrix " << n;
    }
    // A shear with small whole numbers inverts without rounding, which allows exact equality here.
    GfMatrix3d m3(1.0);
    m3[0][1] = 2.0;
    EXPECT_EQ(m3.GetInverse() * m3, GfMatrix3d(1.0));
    EXPECT_EQ(GfMatrix2d(2.0).GetDeterminant(), 4.0);

    // Starts at 1 so that reading 0 afterwards proves the call wrote it.
    double det = 1.0;
    GfMatrix4d const singular = GfMatrix4d().GetInverse(&det);
    EXPECT_EQ(det, 0.0);
    EXPECT_EQ(singular, GfMatrix4d(std::numeric_limits<double>::max()));
}

TEST(GfHalf, EveryBitPatternRoundTripsThroughFloat)
{
    // The counter is wider than 16 bits; an unsigned short would wrap at 0xFFFF and never end the
    // loop.
    for (unsigned bits = 0; bits <= 0xFFFF; ++bits) {
        GfHalf h;
        h.setBits(static_cast<unsigned short>(bits));
        GfHalf const back(static_cast<float>(h));
        // A NaN only has to stay a NaN. Everything else is compared by bits, so negative zero must
        // keep its sign.
        if (h.isNan())
            ASSERT_TRUE(back.isNan()) << bits;
        else
            ASSERT_EQ(back.bits(), bits) << bits;
    }
}

TEST(GfTypes, QuaternionsCamerasAndTimeCodes)
{
    // The real part comes first. The product's order matters: j * i would give -k.
    GfQuatd const i(0.0, 1.0, 0.0, 0.0), j(0.0, 0.0, 1.0, 0.0), k(0.0, 0.0, 0.0, 1.0);
    EXPECT_EQ(i * j, k);
    EXPECT_EQ(i * i, GfQuatd(-1.0));
    EXPECT_EQ(GfQuatf(2.0f, 0.0f, 0.0f, 0.0f).GetNormalized(), GfQuatf::GetIdentity());

    GfCamera const camera;
    EXPECT_EQ(camera.GetProjection(), GfCamera::Perspective);
    EXPECT_FLOAT_EQ(camera.GetFocalLength(), 50.0f);
    EXPECT_EQ(camera.GetTransform(), GfMatrix4d(1.0));

    EXPECT_TRUE(UsdTimeCode::Default().IsDefault());
    EXPECT_TRUE(UsdTimeCode::Default() < UsdTimeCode::EarliestTime());
    EXPECT_TRUE(UsdTimeCode::EarliestTime() < UsdTimeCode(-1e300));
    EXPECT_EQ(UsdTimeCode::Default(), UsdTimeCode::Default());
    EXPECT_FALSE(UsdTimeCode(1.0).IsDefault());
}

} // namespace
} // namespace tq::usd
