// Primary generation passes the lens draws over for the cameras that never
// read them: the answer for each kind of camera, and, where it says the lens
// sample goes unread, rays that do not change with it.

#include "engine/camera/camera_thick_lens.h"
#include "engine/camera/camera_thin_lens.h"
#include "engine/rireri/cpu/rirericpu_camera_sample.h"
#include "tests/engine/camera_fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace camera_test;
using tq::quelt::CameraThickLens;
using tq::quelt::CameraThinLens;
using tq::quelt::float2;
using tq::quelt::float3;
using tq::quelt::SpecF;
using tq::quelt::rireri::cpu::cameraReadsLensSample;
using tq::quelt::rireri::cpu::sampleCameraRay;
using VectorizedData = tq::quelt::SpectralConversion::VectorizedData;

// A thin lens that answers the lens sample its own way.
struct DerivedThinLens : CameraThinLens {};

class CameraLensRig : public CameraRig {
protected:
    // Rays through a spread of film positions, each for several lens
    // samples: all equal when `same`, else at least one differs.
    void expectLensIndependence(CameraThinLens const& cam, bool same)
    {
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> ux(0.f, 320.f), uy(0.f, 240.f), u(0.f, 1.f);
        bool anyDiffers = false;
        VectorizedData const wavelengths{};
        for (int i = 0; i < 64; ++i) {
            float2 const film{ux(rng), uy(rng)};
            float3 o0{}, d0{};
            SpecF w0{};
            float const p0 = sampleCameraRay(cam, o0, d0, w0, wavelengths, film, {0.f, 0.f}, 2);
            ASSERT_GE(p0, 1e-6f);
            for (float2 lens : {float2{0.9f, 0.1f}, float2{0.5f, 0.5f}, float2{u(rng), u(rng)}}) {
                float3 o{}, d{};
                SpecF w{};
                float const p = sampleCameraRay(cam, o, d, w, wavelengths, film, lens, 2);
                bool const equal = p == p0 && o.x == o0.x && o.y == o0.y && o.z == o0.z && d.x == d0.x &&
                                   d.y == d0.y && d.z == d0.z && w[0] == w0[0] && w[7] == w0[7];
                if (same) {
                    ASSERT_TRUE(equal) << film.x << ", " << film.y << " lens " << lens.x << ", " << lens.y;
                }
                anyDiffers = anyDiffers || !equal;
            }
        }
        if (!same) {
            EXPECT_TRUE(anyDiffers);
        }
    }

    void create(CameraThinLens& cam)
    {
        cam.onCreate(cameraPath(), false, false);
        ASSERT_TRUE(cam.created);
    }
};

} // namespace

TEST_F(CameraLensRig, OnlyThinLensesWithoutADiaphragmSampleSkipTheLens)
{
    setResolution(320, 240);
    struct Case {
        char const* what;
        bool pinhole;
        char const* projection;
        bool reads;
    };
    for (Case c : {Case{"lensed perspective", false, "perspective", true},
                   Case{"pinhole", true, "perspective", false}, Case{"parallel", false, "parallel", false},
                   Case{"parallel pinhole", true, "parallel", false}}) {
        ASSERT_TRUE(cameraIn("pinhole").set(c.pinhole));
        ASSERT_TRUE(cameraIn("projection").set(c.projection));
        // A wide aperture, so that a lensed camera's rays do move with the
        // lens sample.
        ASSERT_TRUE(lensStep("fStop").set(1.4));
        CameraThinLens cam;
        create(cam);
        EXPECT_EQ(cameraReadsLensSample(cam), c.reads) << c.what;
        expectLensIndependence(cam, !c.reads);
        if (HasFatalFailure())
            return;

        // A derived class may read the sample however the base does not.
        DerivedThinLens derived;
        create(derived);
        EXPECT_TRUE(cameraReadsLensSample(derived)) << c.what;
    }
    CameraThickLens thick;
    EXPECT_TRUE(cameraReadsLensSample(thick));
}
