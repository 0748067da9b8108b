// Whole Atlas renders of small scenes through the scene kit, read back from
// the film as the mean XYZ of every pixel: every mode on a white
// sphere inside a closed sphere lit by a point light, where the answer
// scales with the albedo as rho / (1 - rho), the guides, and a render region.

#include "tests/engine/atlas/atlas_test_solver.h"
#include "tests/engine/scene_kit.h"

#include "engine/solvers/tiki.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace tq::quelt;
using scene_kit::Kit;

std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";
constexpr std::uint32_t kSize = 32;

// What a kit render leaves: the mean XYZ and the sample count of every
// pixel, whether a worker failed, and the count of the guide sums.
struct Rendered {
    std::vector<float3> mean;
    std::vector<unsigned> count;
    bool failed = false;
    double guideCount = 0.0;

    double meanY() const
    {
        double s = 0.0;
        for (float3 const& m : mean)
            s += m.y;
        return mean.empty() ? 0.0 : s / double(mean.size());
    }
    // Every pixel's value finite and not negative.
    bool sane() const
    {
        for (float3 const& m : mean)
            if (!std::isfinite(m.x) || !std::isfinite(m.y) || !std::isfinite(m.z) || m.x < 0.f || m.y < 0.f ||
                m.z < 0.f)
                return false;
        return true;
    }
};

// The camera at the centre of a closed Lambert sphere of radius 2 with a
// point light beside it: every wall point sees the light and the rest of
// the sphere, so the radiance it leaves is rho I / (pi R^2 (1 - rho)).
std::unique_ptr<Kit> closedSphere(float rho)
{
    auto kit = std::make_unique<Kit>(kDefinitions);
    if (!kit->ok())
        return kit;
    MaterialLambert* wall = kit->lambert(Rgb{rho, rho, rho});
    kit->sphere(2.f, double3{0, 0, 0}, *wall);
    kit->pointLight(double3{0.0, 0.0, 0.0}, *kit->pointEmitter(Rgb{1.f, 1.f, 1.f}, 10.f));
    kit->camera(float3{0.f, 0.f, 0.f}, float3{1.f, 0.f, 0.f}, float3{0.f, 0.f, 1.f}, 40.f, {kSize, kSize});
    return kit;
}

std::unique_ptr<Rendered> render(Kit& kit, std::uint32_t mode, std::uint32_t samples, long long threads = 4)
{
    auto r = std::make_unique<Rendered>();
    scene_kit::AtlasSettings s;
    s.mode = mode;
    s.samples = samples;
    s.threads = threads;
    s.caustics = SolverParameters::kAll;
    s.afterRender = [&](Tiki& tiki) {
        auto const& normals = tiki.film.buffers.production.normalSums;
        for (std::uint64_t i = 0; i < std::uint64_t(normals.width) * normals.height; ++i)
            r->guideCount += normals.data[i].w;
    };
    scene_kit::RenderOutcome const out = kit.renderAtlas(s);
    r->mean = out.image.xyz;
    r->count.assign(out.image.samples.begin(), out.image.samples.end());
    r->failed = out.failed || !out.ended;
    return r;
}

TEST(AtlasRender, ClosedSphereScalesWithTheAlbedoInEveryLightedMode)
{
    auto dark = closedSphere(0.3f);
    auto bright = closedSphere(0.6f);
    ASSERT_TRUE(dark->ok() && dark->finish()) << dark->error();
    ASSERT_TRUE(bright->ok() && bright->finish()) << bright->error();
    // rho / (1 - rho) at 0.6 over that at 0.3.
    double const expected = (0.6 / 0.4) / (0.3 / 0.7);

    struct Case {
        char const* name;
        std::uint32_t mode;
        std::uint32_t samples;
        double bound;
    };
    Case const cases[] = {{"ptdl", kTikiPtdl, 64, 0.03},
                          {"ptmis", kTikiPtmis, 64, 0.03},
                          {"lt", kTikiLt, 256, 0.03},
                          {"bpt", kTikiBpt, 32, 0.03}};
    std::vector<double> levels;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // On one thread, so that each render is one draw: on several, which
        // pixel sample takes which place of a path slot's stream depends on
        // the threads' speed, and under a loaded machine the light paths'
        // ratio strayed past its bound (3.62 against 3.5 ± 0.105).
        auto a = render(*dark, c.mode, c.samples, 1);
        auto b = render(*bright, c.mode, c.samples, 1);
        ASSERT_FALSE(a->mean.empty());
        ASSERT_FALSE(b->mean.empty());
        EXPECT_FALSE(a->failed || b->failed);
        EXPECT_TRUE(a->sane() && b->sane());
        for (unsigned n : a->count)
            ASSERT_EQ(n, c.samples);
        ASSERT_GT(a->meanY(), 0.0);
        EXPECT_NEAR(b->meanY() / a->meanY(), expected, c.bound * expected);
        std::printf("%s ratio %.4f expected %.4f\n", c.name, b->meanY() / a->meanY(), expected);
        levels.push_back(a->meanY());
        // Every sample hit the wall: one guide count each.
        EXPECT_NEAR(a->guideCount, double(kSize) * kSize * c.samples, 0.5);
    }
    // The modes agree with one another.
    for (double l : levels)
        EXPECT_NEAR(l / levels[0], 1.0, 0.03);

    // A point light cannot be hit: the camera-side paths alone see nothing.
    auto p = render(*dark, kTikiPpt, 4);
    ASSERT_FALSE(p->mean.empty());
    EXPECT_EQ(p->meanY(), 0.0);
}

// Pixels outside the render region take no sample and keep their zero.
TEST(AtlasRender, PixelsOutsideTheRegionAreUntouched)
{
    auto kit = closedSphere(0.3f);
    ASSERT_TRUE(kit->ok() && kit->finish()) << kit->error();
    Camera& camera = *kit->scene().camera;
    camera.sensor.regionOffset = {4, 8};
    camera.sensor.regionSize = {10, 6};
    auto tiki = render(*kit, kTikiBpt, 4);
    ASSERT_FALSE(tiki->mean.empty());
    EXPECT_FALSE(tiki->failed);
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            bool const inside = x >= 4 && x < 14 && y >= 8 && y < 14;
            std::size_t const i = std::size_t(y) * kSize + x;
            ASSERT_EQ(tiki->count[i], inside ? 4u : 0u) << x << ", " << y;
            if (inside) {
                EXPECT_GT(tiki->mean[i].y, 0.f) << x << ", " << y;
            }
        }
}

// The guides of a first hit continued with smoothness 0.7: half of its own
// normal and albedo, the rest lost where the chain ends; at the sub-pixel
// of the jitter.
TEST(AtlasGuides, ASmoothContinuationKeepsHalfAtTheJittersSubPixel)
{
    auto kit = closedSphere(0.3f);
    ASSERT_TRUE(kit->ok() && kit->finish()) << kit->error();
    auto tiki = atlas_test::oneWorkerTiki(*kit, 5);
    ASSERT_NE(tiki, nullptr);
    ASSERT_TRUE(tiki->film.createProduction(uint2{16, 8}, 0.5f, tiki.get()));
    tiki->film.clear();

    ImportanceTree& tree = tiki->pool.workers[0].importanceTree;
    tree.resetForSample(1);
    tree.count = 3;
    MaterialContext first{};
    first.frame.normal = float3{0.f, 0.f, 1.f};
    ImportanceNode& root = tree.nodes.data[0];
    ImportanceNode& hit = tree.nodes.data[1];
    ImportanceNode& next = tree.nodes.data[2];
    root.childCount = 1;
    root.children[0] = 1;
    hit = ImportanceNode{};
    hit.kind = nodeSurface;
    hit.materialContext = &first;
    hit.childCount = 1;
    hit.children[0] = 2;
    next = ImportanceNode{};
    next.kind = nodeSurface;
    next.branch.smoothness = 0.7f;

    tiki->updateNormalAndAlbedo(tree, tiki->spectralTable[0], uint2{10, 4}, float2{0.25f, 0.75f});
    auto const& sums = tiki->film.buffers.production;
    float4 const n = sums.normalSums(20, 9);
    float3 const a = sums.albedoSums(20, 9);
    EXPECT_NEAR(n.z, 0.5f, 1e-5f);
    EXPECT_EQ(n.w, 1.f);
    // No material: white.
    EXPECT_NEAR(a.x, 0.5f, 1e-5f);
    EXPECT_NEAR(a.y, 0.5f, 1e-5f);
    // Only that sub-pixel.
    EXPECT_EQ(sums.normalSums(21, 9).w, 0.f);
    EXPECT_EQ(sums.normalSums(20, 8).w, 0.f);

    // A camera ray that left the scene records nothing, not even its count.
    hit.flags = nodeEnvironment;
    tiki->updateNormalAndAlbedo(tree, tiki->spectralTable[0], uint2{10, 4}, float2{0.25f, 0.75f});
    EXPECT_EQ(sums.normalSums(20, 9).w, 1.f);
}

} // namespace
