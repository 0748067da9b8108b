// Guiding changes how the Atlas samples, never what it converges to. A
// Lambert box lit by two area lights, rendered with the image regions of its
// left half as a merge leaves them once one light has failed 100,000 tries
// there: that light's counters saturated and its bit out of the regions'
// active masks, so direct lighting never chooses it in that half. Paths that
// hit it by material sampling then carry its light alone, with the full
// weight. The halves' means must match those of renders without region
// guiding.

#include "tests/engine/atlas/atlas_render_sets.h"

#include "engine/atlas/guiding_manager.h"

#include <gtest/gtest.h>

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
        RegionStats const halves[2][2] = {
            {meanOverRenders(guided, 0, 0, kSize / 2, kSize), meanOverRenders(unguided, 0, 0, kSize / 2, kSize)},
            {meanOverRenders(guided, kSize / 2, 0, kSize, kSize),
             meanOverRenders(unguided, kSize / 2, 0, kSize, kSize)}};
        char const* const names[2] = {"left", "right"};
        for (int h = 0; h < 2; ++h) {
            RegionStats const& a = halves[h][0];
            RegionStats const& b = halves[h][1];
            std::printf("%s %s: %.5f (se %.5f) guided, %.5f (se %.5f) not\n", m.name, names[h], a.mean,
                        a.standardError, b.mean, b.standardError);
            EXPECT_LT(4.0 * differenceError(a, b), 0.02 * b.mean) << names[h] << ": too few samples for the bound";
            EXPECT_NEAR(a.mean, b.mean, 0.02 * b.mean) << names[h];
        }
    }
}

} // namespace
