// Strategy isolation in whole Atlas renders: with `uniqueUnion` and
// `disableMis` only the strategy of one pair of subpath depths contributes,
// at its full weight, so every pair that forms paths of one length gives
// the same image; and `disableMis` alone (each strategy weighted by one over
// their number) gives the image of full multiple importance weights.

#include "tests/engine/atlas/atlas_kit_render.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

using namespace atlas_kit;
using namespace tq::quelt;

View const kView{{-0.8f, -0.8f, -0.5f}, {1.f, 1.f, 0.3f}, {0.f, 0.f, 1.f}, 70.f, {32, 32}};
constexpr float kLight = 1.f;

struct Halves {
    double left = 0.0;
    double right = 0.0;
};

Halves render(Kit& kit, AtlasSettings const& s)
{
    RenderOutcome const out = renderAtlas(kit, s);
    EXPECT_TRUE(sound(out, s.samples));
    return Halves{out.image.meanY(0, 0, 16, 32), out.image.meanY(16, 0, 32, 32)};
}

TEST(AtlasStrategies, EveryDepthPairOfOnePathLengthGivesTheSameImage)
{
    Kit kit(kDefinitions);
    ASSERT_TRUE(kit.ok()) << kit.error();
    lambertBox(kit, kView, kLight);
    ASSERT_TRUE(kit.finish()) << kit.error();
    // Depths count the camera and the emitter as the first vertex of their
    // side; an emitter hit has light-side depth 0. Paths of three vertices
    // (one bounce) and of four (two bounces). The connection of two wall
    // vertices (2-2) is left out: alone, without its weight, its inverse
    // square distance makes it heavy-tailed along the box's edges, and a
    // handful of samples there move its mean past the bound.
    struct Pair {
        std::int32_t importance, radiance;
        std::uint32_t samples;
    };
    std::vector<std::vector<Pair>> const lengths = {{{3, 0, 256}, {2, 1, 64}, {1, 2, 256}},
                                                    {{4, 0, 2048}, {3, 1, 256}, {1, 3, 512}}};
    // Each against direct lighting (light-side depth 1), the quietest.
    for (auto const& pairs : lengths) {
        std::vector<Halves> images;
        for (Pair const& p : pairs) {
            AtlasSettings s;
            s.mode = kTikiBpt;
            s.samples = p.samples;
            s.uniqueUnion = true;
            s.disableMis = true;
            s.depthImportance = p.importance;
            s.depthRadiance = p.radiance;
            images.push_back(render(kit, s));
            std::printf("pair %d-%d: %.5f %.5f\n", p.importance, p.radiance, images.back().left, images.back().right);
        }
        Halves const& reference = images[1];
        ASSERT_GT(reference.left, 0.0);
        ASSERT_GT(reference.right, 0.0);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            SCOPED_TRACE(testing::Message() << pairs[i].importance << "-" << pairs[i].radiance);
            EXPECT_NEAR(images[i].left / reference.left, 1.0, 0.03);
            EXPECT_NEAR(images[i].right / reference.right, 1.0, 0.03);
        }
    }
}

TEST(AtlasStrategies, EqualWeightsGiveTheImageOfFullWeights)
{
    Kit kit(kDefinitions);
    ASSERT_TRUE(kit.ok()) << kit.error();
    lambertBox(kit, kView, kLight);
    AtlasSettings s;
    s.mode = kTikiBpt;
    s.samples = 128;
    Halves const full = render(kit, s);
    s.disableMis = true;
    s.samples = 256;
    Halves const equal = render(kit, s);
    std::printf("full %.5f %.5f equal %.5f %.5f\n", full.left, full.right, equal.left, equal.right);
    EXPECT_NEAR(equal.left / full.left, 1.0, 0.02);
    EXPECT_NEAR(equal.right / full.right, 1.0, 0.02);
}

} // namespace
