// The denoiser's guides from a render: a grey plane filling the view under a
// uniform dome gives every sub-pixel and every pixel the plane's albedo and
// normal, though a pixel's samples do not land a quarter in each sub-pixel,
// and the grey stays grey.

#include "tests/engine/scene_kit.h"

#include "engine/rireri/cpu/rirericpu.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace tq::quelt;

constexpr uint2 kResolution{24, 24};
// At 40 samples a sub-pixel holds 8 to 12 of its pixel's.
constexpr int kSamples = 40;
constexpr float kAlbedo = 0.5f;

TEST(DenoiserGuidesRender, AGreyPlaneGivesEverySubPixelItsAlbedoAndNormal)
{
    scene_kit::Kit kit(QUELT_TEST_DATA_DIR "/qnd/geometry.qnd");
    ASSERT_TRUE(kit.ok()) << kit.error();
    tq::quelt_sdk::Node dome =
        kit.scene().sdkScene.createNode(tq::String("colorDome"), tq::String("dome"), tq::String());
    ASSERT_TRUE(kit.settings.findInput("environment").set(dome));
    // Facing +z, seen from +z: the view lies inside it.
    scene_kit::lambertPlane(kit, 4.f, kAlbedo);
    kit.camera({0.f, 0.f, 3.f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 30.f, kResolution);
    // Only a render that is to be denoised keeps the guides' sums.
    ASSERT_TRUE(kit.beauty.findInput("denoiseImage").set(tq::String("atEnd")));

    std::vector<float3> subPixel;
    std::vector<float3> subPixelNormal;
    std::vector<float3> pixel;
    std::vector<float3> pixelNormal;
    std::vector<unsigned> ownSamples;
    scene_kit::RenderSettings s;
    s.samples = kSamples;
    s.threads = 4;
    s.targetNoise = 0;
    s.afterRender = [&](rireri::cpu::Solver& solver) {
        rireri::cpu::Qsi& film = solver.film;
        // The final image's denoise cleaned the guides in place: made
        // again from the sums.
        film.denoise = true;
        ASSERT_TRUE(film.onGenerateAlbedoAndNormalImages2x2());
        subPixel.assign(film.albedo2x2.data, film.albedo2x2.data + 4 * kResolution.x * kResolution.y);
        subPixelNormal.assign(film.normal2x2.data, film.normal2x2.data + 4 * kResolution.x * kResolution.y);
        ownSamples.assign(solver.subPixelSamples.data, solver.subPixelSamples.data + solver.subPixelSamples.count);
        ASSERT_TRUE(film.onGenerateAlbedoAndNormalImages1x1_from2x2());
        pixel.assign(film.albedo2x2.data, film.albedo2x2.data + kResolution.x * kResolution.y);
        pixelNormal.assign(film.normal2x2.data, film.normal2x2.data + kResolution.x * kResolution.y);
    };
    scene_kit::RenderOutcome const out = kit.render(s);
    ASSERT_TRUE(out.ended && !out.failed) << kit.error();
    ASSERT_EQ(ownSamples.size(), subPixel.size());
    for (unsigned n : out.image.samples)
        ASSERT_EQ(n, unsigned(kSamples));
    auto const [fewest, most] = std::minmax_element(ownSamples.begin(), ownSamples.end());
    ASSERT_LT(*fewest, *most) << "the samples spread evenly: the test shows nothing";

    // Each sample's albedo is the plane's under the wavelengths it carried:
    // a sub-pixel's mean is off the plane's only by their colour noise (at
    // most 2 % here). Divided by the pixel's samples a sub-pixel's guide
    // was a fifth to a third of the albedo, taken as a quarter of them up to
    // a fifth off; seen under equal energy the grey read (0.60, 0.47, 0.45).
    constexpr float kColourNoise = 0.03f;
    struct Guide {
        char const* what;
        std::vector<float3> const& albedo;
        std::vector<float3> const& normal;
    } const guides[] = {{"sub-pixel", subPixel, subPixelNormal}, {"pixel", pixel, pixelNormal}};
    for (Guide const& g : guides) {
        SCOPED_TRACE(g.what);
        for (std::size_t i = 0; i < g.albedo.size(); ++i) {
            float3 const a = g.albedo[i];
            for (float c : {a.x, a.y, a.z})
                ASSERT_NEAR(c, kAlbedo, kColourNoise * kAlbedo) << "element " << i;
            float3 const n = g.normal[i];
            ASSERT_NEAR(n.z, 1.f, 1e-3f) << "element " << i;
            ASSERT_NEAR(std::hypot(n.x, n.y), 0.f, 1e-3f) << "element " << i;
        }
    }
}

} // namespace
