// The Atlas against the landed path tracer on the same scenes at high
// sample counts, each in its own radiance units (its image over its own
// image of a unit-radiance emitter filling the view): region means of the
// kit's Cornell box and of the gap scene in bidirectional mode, and every
// mode on an area-lit Lambert box.

#include "tests/engine/atlas/atlas_kit_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using namespace atlas_kit;
using namespace tq::quelt;

struct Region {
    std::uint32_t x0, y0, x1, y1;
};
// Quadrants and the whole image.
std::vector<Region> quadrants(std::uint32_t w, std::uint32_t h)
{
    return {{0, 0, w / 2, h / 2}, {w / 2, 0, w, h / 2}, {0, h / 2, w / 2, h}, {w / 2, h / 2, w, h}, {0, 0, w, h}};
}
// The left and right halves and the whole image.
std::vector<Region> halves(std::uint32_t w, std::uint32_t h)
{
    return {{0, 0, w / 2, h}, {w / 2, 0, w, h}, {0, 0, w, h}};
}

// `typicalY` is the pixel value the scene mostly shows: the camera is
// exposed so that it lands mid-range, where the noise that would stop a
// pixel early is measured.
RenderOutcome pathTracer(Kit& kit, double samples, double typicalY)
{
    scene_kit::RenderSettings s;
    s.samples = samples;
    s.threads = 4;
    s.targetNoise = 0;
    // The camera's exposure is 1e-4 / 2^ev.
    s.ev = std::clamp(std::log2(1e-4 * typicalY / 0.25), -10.0, 30.0);
    s.bounces = tq::quelt::PassSettings::kMaxBounces;
    RenderOutcome out;
    tq_test::runWithWatchdog("path tracer render", [&] { out = kit.render(s); }, std::chrono::seconds(600));
    return out;
}

// Builds the scene into a fresh kit; the view is the scene's own camera.
using Build = std::function<void(Kit&)>;

// The path tracer's image of a scene in radiance units, and the Atlas's
// scale on the same view.
struct Reference {
    RenderOutcome pt;
    double ptScale = 0.0;
    double atlasScale = 0.0;
};

Reference reference(Build const& build, View const& view, double ptSamples, double typicalRadiance)
{
    Reference r;
    r.atlasScale = atlasUnit(view);
    r.ptScale = pathTracerUnit(view);
    Kit p(kDefinitions);
    EXPECT_TRUE(p.ok()) << p.error();
    build(p);
    r.pt = pathTracer(p, ptSamples, typicalRadiance * r.ptScale);
    EXPECT_TRUE(r.pt.ended && !r.pt.failed);
    return r;
}

void compareRegions(Reference const& ref, Build const& build, std::vector<Region> const& regions, std::uint32_t mode,
                    std::uint32_t atlasSamples, double bound, char const* what)
{
    ASSERT_GT(ref.atlasScale, 0.0);
    ASSERT_GT(ref.ptScale, 0.0);
    Kit a(kDefinitions);
    ASSERT_TRUE(a.ok()) << a.error();
    build(a);
    AtlasSettings s;
    s.mode = mode;
    s.samples = atlasSamples;
    RenderOutcome const atlas = renderAtlas(a, s);
    ASSERT_TRUE(sound(atlas, s.samples));
    for (Region const& r : regions) {
        RegionStats const x = regionStats(atlas.image, r.x0, r.y0, r.x1, r.y1);
        RegionStats const y = regionStats(ref.pt.image, r.x0, r.y0, r.x1, r.y1);
        double const ratio = (x.mean / ref.atlasScale) / (y.mean / ref.ptScale);
        std::printf("%s mode %u region %u,%u-%u,%u: ratio %.4f (se %.4f, %.4f) (%.1f s, %.1f s)\n", what, mode, r.x0,
                    r.y0, r.x1, r.y1, ratio, x.standardError / x.mean, y.standardError / y.mean, atlas.seconds,
                    ref.pt.seconds);
        EXPECT_NEAR(ratio, 1.0, bound) << what << " mode " << mode << " region " << r.x0 << ", " << r.y0;
    }
}

// Hundreds of units across, unlike the other scenes: mesh hit points must
// lie on their surfaces for the bounces off them to leave on the right side,
// and the weights of long paths must survive area densities near 1e-6.
TEST(AtlasAgainstPathTracer, TheCornellBoxAgreesInBidirectionalMode)
{
    std::string const obj = scene_kit::cornellBoxObj();
    if (obj.empty())
        GTEST_SKIP() << "the Cornell box data is not installed";
    View const view{{278.f, 273.f, -800.f}, {278.f, 273.f, 0.f}, {0.f, 1.f, 0.f}, 37.f, {32, 32}};
    Build const build = [&](Kit& kit) {
        scene_kit::CornellBox const box = scene_kit::cornellBox(kit, obj, view.resolution, 1.0e5f);
        ASSERT_NE(box.light, nullptr);
    };
    compareRegions(reference(build, view, 2048, 0.5), build, quadrants(32, 32), kTikiBpt, 256, 0.02, "cornell");
}

TEST(AtlasAgainstPathTracer, TheGapSceneAgreesInBidirectionalMode)
{
    View const view{{-1.8f, -0.7f, -0.4f}, {0.f, 0.2f, 0.f}, {0.f, 0.f, 1.f}, 70.f, {32, 32}};
    Build const build = [&](Kit& kit) { scene_kit::gapScene(kit, view.resolution, 0.4f, 0.5f, 50.f); };
    // The left half sees the near room lit only through the opening.
    compareRegions(reference(build, view, 4096, 0.03), build, halves(32, 32), kTikiBpt, 512, 0.03, "gap");
}

TEST(AtlasAgainstPathTracer, AnAreaLitLambertBoxAgreesInEveryMode)
{
    View const view{{-0.8f, -0.8f, -0.5f}, {1.f, 1.f, 0.3f}, {0.f, 0.f, 1.f}, 70.f, {32, 32}};
    // The light plugs an opening in the ceiling, where both integrators
    // lose what reaches it, and is large enough that pure path tracing
    // ("ppt") hits it often enough to hold the same bound.
    Build const build = [&](Kit& kit) { lambertBox(kit, view, 1.f, true); };
    struct Case {
        std::uint32_t mode;
        std::uint32_t samples;
    } const cases[] = {{kTikiPpt, 1024}, {kTikiPtdl, 256}, {kTikiPtmis, 256}, {kTikiLt, 512}, {kTikiBpt, 256}};
    Reference const ref = reference(build, view, 1024, 0.7);
    for (Case const& c : cases)
        compareRegions(ref, build, quadrants(32, 32), c.mode, c.samples, 0.02, "lambert box");
}

} // namespace
