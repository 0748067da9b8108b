// Guiding changes how the Atlas samples, never what it converges to. A
// Lambert box lit by two area lights, rendered with the image regions of its
// left half as a merge leaves them once one light has failed 100,000 tries
// there: that light's counters saturated and its bit out of the regions'
// active masks, so direct lighting never chooses it in that half. Paths that
// hit it by material sampling then carry its light alone, with the full
// weight. The halves' means must match those of renders without region
// guiding.

#include "tests/engine/atlas/atlas_kit_render.h"

#include "engine/atlas/guiding_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using namespace atlas_kit;
using namespace tq::quelt;

constexpr std::uint32_t kSize = 64;
// Tries a region counter holds at most (100,000 tries leave it there).
constexpr std::uint32_t kSaturated = guiding::ViewportRegion::kCountLimit;

// The kit's Lambert box with a second, larger light on the wall behind the
// camera's left, which lights what the left half of the view sees.
Instance* twoLightBox(Kit& kit, View const& view)
{
    lambertBox(kit, view, 0.5f);
    return kit.rectangle(1.f, 1.f, scene_kit::placeRectangle({-0.99, 0.4, -0.3}, {1, 0, 0}, {0, 1, 0}),
                         *kit.areaEmitter(Rgb{1.f, 1.f, 1.f}, 8.f));
}

// The regions whose pixels lie in the left half, as if `emitter` had been
// tried there 100,000 times and never got through.
void presetLeftHalf(Tiki& tiki, std::uint32_t emitter)
{
    guiding::Manager& g = tiki.guiding;
    ASSERT_GT(g.regions.size, 0u);
    ASSERT_GT(g.regionsPerRow, 0u);
    std::uint64_t const bit = std::uint64_t(1) << emitter;
    for (std::size_t i = 0; i < g.regions.size; ++i) {
        std::uint32_t const column = std::uint32_t(i % g.regionsPerRow);
        if ((column + 1) * guiding::kRegionPixels > kSize / 2)
            continue;
        guiding::ViewportRegion& r = g.regions[i];
        r.countsPrimary[emitter].store(kSaturated);
        r.countsDeeper[emitter].store(kSaturated);
        r.activePrimary &= ~bit;
        r.activeDeeper &= ~bit;
    }
}

struct Halves {
    RegionStats left, right;
};

// The mean Y of a half over the renders, with its standard error from the
// spread of the renders' own means (independent by their host ids).
RegionStats halfOf(std::vector<scene_kit::Image> const& images, std::uint32_t x0, std::uint32_t x1)
{
    double sum = 0.0;
    double squares = 0.0;
    for (scene_kit::Image const& image : images) {
        double const m = image.meanY(x0, 0, x1, kSize);
        sum += m;
        squares += m * m;
    }
    double const n = double(images.size());
    RegionStats r;
    r.mean = sum / n;
    r.standardError = std::sqrt(std::max(0.0, (squares - sum * r.mean) / (n - 1.0)) / n);
    return r;
}

Halves halvesOf(std::vector<scene_kit::Image> const& images)
{
    return Halves{halfOf(images, 0, kSize / 2), halfOf(images, kSize / 2, kSize)};
}

TEST(AtlasGuidingUnbiased, ALightMaskedOutOfHalfTheImageKeepsTheRegionMeans)
{
    View const view{{-0.8f, -0.8f, -0.5f}, {1.f, 1.f, 0.3f}, {0.f, 0.f, 1.f}, 70.f, {kSize, kSize}};
    Kit kit(kDefinitions);
    ASSERT_TRUE(kit.ok()) << kit.error();
    Instance* masked = twoLightBox(kit, view);
    ASSERT_TRUE(kit.finish()) << kit.error();
    ASSERT_NE(masked, nullptr);
    ASSERT_NE(masked->emitterData, nullptr);
    std::uint32_t const emitter = masked->emitterData->listIndex;
    ASSERT_LT(emitter, 64u);

    // The merge after an iteration would let the light back in as soon as a
    // path hit it there: renders of one iteration each keep it out of every
    // sample, and their mean is taken over independent renders.
    constexpr std::uint32_t kRenders = 64;
    struct Mode {
        char const* name;
        std::uint32_t mode;
    };
    for (Mode const m : {Mode{"bpt", kTikiBpt}, Mode{"ptmis", kTikiPtmis}}) {
        SCOPED_TRACE(m.name);
        std::vector<scene_kit::Image> guided, unguided;
        for (std::uint32_t k = 0; k < kRenders; ++k) {
            AtlasSettings s;
            s.mode = m.mode;
            s.samples = 1;
            s.hostId = 1000 + k;
            s.beforeIterations = [&](Tiki& tiki) { presetLeftHalf(tiki, emitter); };
            RenderOutcome const a = renderAtlas(kit, s);
            ASSERT_TRUE(sound(a, s.samples));
            guided.push_back(a.image);
            s.dlGuiding = false;
            s.beforeIterations = nullptr;
            RenderOutcome const b = renderAtlas(kit, s);
            ASSERT_TRUE(sound(b, s.samples));
            unguided.push_back(b.image);
        }
        Halves const g = halvesOf(guided);
        Halves const u = halvesOf(unguided);
        std::printf("%s: left %.5f (se %.5f) against %.5f (se %.5f); right %.5f (se %.5f) against %.5f (se %.5f)\n",
                    m.name, g.left.mean, g.left.standardError, u.left.mean, u.left.standardError, g.right.mean,
                    g.right.standardError, u.right.mean, u.right.standardError);
        for (auto const& [a, b] : {std::pair{g.left, u.left}, std::pair{g.right, u.right}}) {
            double const se = std::sqrt(a.standardError * a.standardError + b.standardError * b.standardError);
            EXPECT_LT(4.0 * se, 0.02 * b.mean) << "too few samples for the bound";
            EXPECT_NEAR(a.mean, b.mean, 0.02 * b.mean);
        }
    }
}

} // namespace
