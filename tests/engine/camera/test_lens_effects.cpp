// Diffraction and bloom applied to images through the film's camera: the
// progress each reports, light kept by the spread, the saturation mask,
// preparation done once, the curved-blade refusal and non-finite pixels.

#include "engine/camera/qsi_camera.h"
#include "engine/camera/tonemapping.h"
#include "engine/images/image_float.h"
#include "tests/engine/camera_fixture.h"
#include "tests/engine/solver_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using namespace camera_test;
using tq::quelt::float3;
using tq::quelt::ImageFloat;
using tq::quelt::QsiCamera;
using tq::quelt::uint2;

// Hands the colour through, so the mask sees the image's own Y.
class Identity final : public tq::quelt::Tonemapping {
public:
    float3 onCompute(float3 xyz) const override { return xyz; }
};

// The sum runs in double, so rounding in the total stays far below the tolerances used on it, and
// planes filled with 0.5 can be compared exactly.
double total(ImageFloat const& image)
{
    double s = 0.0;
    for (std::uint32_t y = 0; y < image.height(); ++y)
        for (std::uint32_t x = 0; x < image.width(); ++x)
            s += image.at(x, y);
    return s;
}

class LensEffects : public CameraRig {
protected:
    void SetUp() override
    {
        CameraRig::SetUp();
        // The developer dumps, if any, go to a folder of the test's own.
        setenv("QUELT_USER_DIR", user.dir("user").c_str(), 1);
        // A small sensor and a closed lens keep the aperture map's sampled
        // box small; a 16-pixel image gives 32-pixel kernels.
        setResolution(16, 16);
        setSensorSize(10, 10);
        ASSERT_TRUE(cameraIn("exposureMode").set("manual"));
        ASSERT_TRUE(lensStep("fStop").set(64.0));
        pass = scene.createNode(String("beautyPass"), String("beauty"), String());
        ASSERT_FALSE(pass.isNull());
    }

    // Gives all three planes the same size and fill. A failed ASSERT here returns from this helper
    // only, not from the test that called it.
    void planes(ImageFloat (&c)[3], uint2 size, float value)
    {
        for (ImageFloat& p : c) {
            ASSERT_TRUE(p.create(size));
            p.set(value);
        }
    }

    // Progress values of the reports from index `from` onward, so that a test can look at its
    // second call alone by passing the count it noted before that call.
    std::vector<double> fractions(solver_test::RecordingObserver const& observer, std::size_t from)
    {
        std::vector<double> out;
        for (std::size_t i = from; i < observer.reports.size(); ++i)
            out.push_back(observer.reports[i].progress());
        return out;
    }

    // A member, so the folder lasts as long as the fixture: QUELT_USER_DIR points into it while
    // the test body runs.
    tq_test::TempDir user;
    Node pass;
};

void expectFractions(std::vector<double> const& got, std::vector<double> const& expected)
{
    // The sizes must match before the loop, because `expected` is indexed by the length of `got`.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-6) << i;
}

TEST_F(LensEffects, DiffractionReportsItsStagesAndKeepsTheLight)
{
    ASSERT_TRUE(lensIn("aperture", "diffraction").set("atEnd"));
    QsiCamera camera;
    camera.setScene(scene);
    ASSERT_TRUE(camera.doDiffraction());
    ASSERT_FALSE(camera.doBloom());
    solver_test::TestSolver solver(pass);
    solver_test::RecordingObserver observer;
    solver.subscribe(&observer);

    ImageFloat c[3];
    planes(c, uint2{32, 32}, 0.0f);
    // One lit pixel on black, with a different amount in each plane, so light moved from one plane
    // to another would show up in the totals.
    c[0].at(16, 16) = 4.0f;
    c[1].at(16, 16) = 2.0f;
    c[2].at(16, 16) = 1.0f;
    camera.computeDiffraction(c[0], c[1], c[2], &solver, 4, 1, 2);
    expectFractions(fractions(observer, 0), {0.0, 0.0, 0.15, 0.2, 0.9, 0.93, 0.96, 0.99});
    ASSERT_TRUE(camera.diffractionReady);
    // Each plane keeps its own sum while the peak drops and the neighbour gains: the light is
    // spread, not added or lost.
    EXPECT_NEAR(total(c[0]), 4.0, 1e-4);
    EXPECT_NEAR(total(c[1]), 2.0, 1e-4);
    EXPECT_NEAR(total(c[2]), 1.0, 1e-4);
    EXPECT_LT(c[1].at(16, 16), 2.0f);
    EXPECT_GT(c[1].at(17, 16), 0.0f);

    // The planes already hold the first result; this second call is checked for its progress only.
    // It lacks one 0.0 and the 0.15 and 0.2 reports, the part spent on preparation that
    // `diffractionReady` says is done.
    std::size_t const before = observer.reports.size();
    camera.computeDiffraction(c[0], c[1], c[2], &solver, 4, 1, 2);
    expectFractions(fractions(observer, before), {0.0, 0.9, 0.93, 0.96, 0.99});
}

TEST_F(LensEffects, SaturationMask)
{
    // The bounds fit a logistic curve centred on 1.3 with slope 10: at 0.8 that gives 1 / (1 +
    // e^5), about 0.0067, and at 1.8 about 0.9933. Far out, the mask has to reach exactly 0 and 1.
    EXPECT_FLOAT_EQ(QsiCamera::SaturationMask(1.3f), 0.5f);
    EXPECT_LT(QsiCamera::SaturationMask(0.8f), 0.007f);
    EXPECT_GT(QsiCamera::SaturationMask(1.8f), 0.993f);
    EXPECT_EQ(QsiCamera::SaturationMask(-100.0f), 0.0f);
    EXPECT_EQ(QsiCamera::SaturationMask(100.0f), 1.0f);
}

TEST_F(LensEffects, BloomIsPreparedOnceAndSpreadsOnlyWhatSaturates)
{
    ASSERT_TRUE(sens("bloom")[String("apply")].set("atEnd"));
    ASSERT_TRUE(sens("bloom")[String("uniform")].set(1.0));
    QsiCamera camera;
    camera.setScene(scene);
    ASSERT_TRUE(camera.doBloom());
    Identity identity;
    solver_test::TestSolver solver(pass);
    solver_test::RecordingObserver observer;
    solver.subscribe(&observer);

    tq_test::LogCapture log;
    ImageFloat c[3];
    planes(c, uint2{16, 16}, 0.1f);
    // Only this pixel lies above the mask's midpoint of 1.3; the 0.1 background gets a mask close
    // to zero.
    c[1].at(8, 8) = 5.0f;
    double const dim = total(c[0]);
    camera.computeBloom(c[0], c[1], c[2], &solver, identity, 2, 2, 2);
    expectFractions(fractions(observer, 0), {0.0, 0.25, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0});
    // The saturated pixel's light is added around it; the dim rest blooms
    // hardly at all.
    double const lit = 0.1 * 255 + 5.0;
    // `lit` is 30.5, the plane's sum before the call. Bloom adds to it, but by no more than the
    // 5.0 held by the saturated pixel.
    EXPECT_GT(total(c[1]), lit + 1.0);
    EXPECT_LE(total(c[1]), lit + 5.0 + 1e-3);
    // Plane 0 is 0.1 everywhere, yet it blooms around (8, 8) as well, because the mask follows the
    // bright value in plane 1. Its gain is limited to the 0.1 that it holds at that pixel.
    EXPECT_GT(total(c[0]), dim);
    EXPECT_LE(total(c[0]), dim + 0.1 + 1e-3);
    EXPECT_GT(c[0].at(8, 9), c[0].at(0, 0));

    // Refilled because the first call changed the planes. This call also runs without a solver,
    // and the log counts below cover both calls: one preparation, two computations.
    planes(c, uint2{16, 16}, 0.1f);
    camera.computeBloom(c[0], c[1], c[2], nullptr, identity, 2, 2, 2);
    EXPECT_EQ(log.count(tq::LogType::Info, "Initialize bloom data..."), 1u) << log.dump();
    EXPECT_EQ(log.count(tq::LogType::Info, "Compute bloom..."), 2u) << log.dump();
}

TEST_F(LensEffects, NonFinitePixelsStayWhereTheyAre)
{
    ASSERT_TRUE(sens("bloom")[String("apply")].set("atEnd"));
    ASSERT_TRUE(sens("bloom")[String("uniform")].set(2.0));
    QsiCamera camera;
    camera.setScene(scene);
    Identity identity;
    ImageFloat c[3];
    // A fill of 2.0 is well above 1.3, so the whole image blooms and every pixel spreads light to
    // others.
    planes(c, uint2{16, 16}, 2.0f);
    c[1].at(3, 3) = std::numeric_limits<float>::quiet_NaN();
    c[1].at(9, 9) = std::numeric_limits<float>::infinity();
    camera.computeBloom(c[0], c[1], c[2], nullptr, identity, 2, 0, 1);
    ASSERT_TRUE(camera.bloomReady);
    // A NaN or infinity taken into the spread would reach other pixels, so all but the two planted
    // ones must remain finite.
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            if (!(x == 3 && y == 3) && !(x == 9 && y == 9)) {
                ASSERT_TRUE(std::isfinite(c[1].at(x, y))) << x << ", " << y;
            }
        }
    }
    // The corner gained light, which shows that bloom did run and the image was not merely left
    // alone.
    EXPECT_GT(c[1].at(0, 0), 2.0f);
}

TEST_F(LensEffects, CurvedBladesWarnOnceAndLeaveTheImage)
{
    ASSERT_TRUE(lensIn("aperture", "diffraction").set("atEnd"));
    QsiCamera camera;
    camera.setScene(scene);
    // No document setting names curved blades; the camera's own reading of
    // the shape is what turns diffraction away.
    Input shape = lensIn("aperture", "shape");
    if (!shape.set("curved"))
        GTEST_SKIP() << "the aperture shape takes no curved blades";
    ASSERT_EQ(camera.apertureShape(), QsiCamera::CurvedBlades);
    tq_test::LogCapture log;
    ImageFloat c[3];
    planes(c, uint2{8, 8}, 0.5f);
    // Three calls, one warning. Each plane must still total exactly 64 * 0.5 = 32, a sum without
    // rounding, hence the exact comparison.
    for (int call = 0; call < 3; ++call) {
        camera.computeDiffraction(c[0], c[1], c[2], nullptr, 2, 0, 1);
        for (ImageFloat const& p : c)
            ASSERT_EQ(total(p), 32.0);
    }
    EXPECT_EQ(log.count(tq::LogType::Warning, "Curved-blade aperture does not currently support diffraction."), 1u)
        << log.dump();
}

TEST_F(LensEffects, SensorDirtWithoutAMapChangesNothing)
{
    QsiCamera camera;
    camera.setScene(scene);
    ImageFloat c[3];
    planes(c, uint2{4, 4}, 0.5f);
    camera.computeSensorDirt(c[0], c[1], c[2]);
    // With an empty map the total stays 16 * 0.5 = 8.
    EXPECT_EQ(total(c[0]), 8.0);
    // The map is filled by hand at the image's size. Its 0.5 scales each pixel to 0.25, so the
    // total becomes 16 * 0.25 = 4.
    ASSERT_TRUE(camera.sensorDirtMap.create(uint2{4, 4}));
    camera.sensorDirtMap.set(0.5f);
    camera.computeSensorDirt(c[0], c[1], c[2]);
    EXPECT_EQ(total(c[2]), 4.0);
    camera.free();
    EXPECT_TRUE(camera.sensorDirtMap.empty());
}

} // namespace
