// The extra passes' recording and value rules, driven through their own
// interface without a render.

#include "engine/rireri/cpu/rirericpu_passes.h"

#include <gtest/gtest.h>

#include <memory>

namespace tq::quelt::rireri::cpu {
namespace {

// Checks the values the passes give back by walking them through their calling sequence: create
// with an image size, record hits or shadow samples, then ask for a pixel's value with its sample
// count. Passes that gather data per thread also have threads initialized before recording and
// ended before values are read. A shared helper builds one hit with known colours, so the expected
// numbers can be worked out by hand, and another compares the three channels.
void expectRgb(float3 v, float r, float g, float b, char const* what)
{
    EXPECT_NEAR(v.x, r, 1e-6f) << what;
    EXPECT_NEAR(v.y, g, 1e-6f) << what;
    EXPECT_NEAR(v.z, b, 1e-6f) << what;
}

// Keeps the frame pointer as given, so the caller's two vectors must outlive the context. Tests
// whose passes need no frame hand in null. The thread index and sample count stay at their
// defaults unless a test sets them.
Passes::Context hitAt(uint2 pixel, float3 const* frame)
{
    Passes::Context c;
    c.pixel = pixel;
    c.frame = frame;
    c.hitDistance = 2.f;
    c.materialColor = {0.2f, 0.4f, 0.6f};
    c.objectColor = {1.f, 0.f, 0.5f};
    c.albedo = {0.5f, 0.5f, 0.5f};
    c.uv = {0.25f, 0.75f};
    return c;
}

TEST(RireriCpuPasses, PixelWithoutSamplesIsBlackExceptDepthAndShadow)
{
    struct Case {
        char const* name;
        std::unique_ptr<Passes::Pass> pass;
        float3 expected;
    };
    Case cases[] = {
        {"z", std::make_unique<Passes::Z>(), {1.f, 1.f, 1.f}},
        {"normal", std::make_unique<Passes::Normal>(), {0.f, 0.f, 0.f}},
        {"tangent", std::make_unique<Passes::Tangent>(), {0.f, 0.f, 0.f}},
        {"material", std::make_unique<Passes::Material>(), {0.f, 0.f, 0.f}},
        {"object", std::make_unique<Passes::Object>(), {0.f, 0.f, 0.f}},
        {"albedo", std::make_unique<Passes::Albedo>(), {0.f, 0.f, 0.f}},
        {"alpha", std::make_unique<Passes::Alpha>(), {0.f, 0.f, 0.f}},
        {"uv", std::make_unique<Passes::UV>(), {0.f, 0.f, 0.f}},
        {"shadow", std::make_unique<Passes::Shadow>(), {0.f, 0.f, 1.f}},
    };
    for (Case& c : cases) {
        ASSERT_TRUE(c.pass->onCreate({3, 2})) << c.name;
        c.pass->onInitializeThreads(1);
        c.pass->onEndedThreads();
        // The pixel is the last one of the 3 by 2 image and its sample count is 0. A plain 0/0
        // mean would give NaN, which fails the near comparison.
        expectRgb(c.pass->onValue({2, 1}, 0), c.expected.x, c.expected.y, c.expected.z, c.name);
    }
}

TEST(RireriCpuPasses, SumsAverageOverTheSamplesOfThePixel)
{
    float3 const frame[2] = {{0.f, 0.f, 1.f}, {1.f, 0.f, 0.f}};
    Passes::Material material;
    Passes::Object object;
    Passes::Albedo albedo;
    Passes::UV uv;
    Passes::Alpha alpha;
    Passes::Pass* all[] = {&material, &object, &albedo, &uv, &alpha};
    for (Passes::Pass* p : all)
        ASSERT_TRUE(p->onCreate({2, 2}));
    // Two hits out of four samples.
    for (int i = 0; i < 2; ++i)
        for (Passes::Pass* p : all)
            p->onHit(hitAt({1, 1}, frame));
    // Two hits of (0.2, 0.4, 0.6) over four samples: 0.4 / 4 = 0.1 in red. Misses thus darken the
    // mean.
    expectRgb(material.onValue({1, 1}, 4), 0.1f, 0.2f, 0.3f, "material");
    expectRgb(object.onValue({1, 1}, 4), 0.5f, 0.f, 0.25f, "object");
    expectRgb(albedo.onValue({1, 1}, 4), 0.25f, 0.25f, 0.25f, "albedo");
    expectRgb(uv.onValue({1, 1}, 4), 0.125f, 0.375f, 0.f, "uv");
    expectRgb(alpha.onValue({1, 1}, 4), 0.5f, 0.5f, 0.5f, "alpha");
    // Other pixels stay untouched, and a clear empties the sums.
    expectRgb(material.onValue({0, 0}, 4), 0.f, 0.f, 0.f, "other pixel");
    material.clear();
    expectRgb(material.onValue({1, 1}, 4), 0.f, 0.f, 0.f, "cleared");
}

TEST(RireriCpuPasses, AlphaStaysExactPastTwoThousandHits)
{
    Passes::Alpha alpha;
    ASSERT_TRUE(alpha.onCreate({1, 1}));
    // A half-float sum of ones would stick at 2048, where adding 1 rounds back, and give about
    // 0.41 here.
    unsigned const n = 5000;
    for (unsigned i = 0; i < n; ++i)
        alpha.onHit(hitAt({0, 0}, nullptr));
    expectRgb(alpha.onValue({0, 0}, n), 1.f, 1.f, 1.f, "fully covered");
}

TEST(RireriCpuPasses, DepthMapsBetweenTheRecordedRange)
{
    Passes::Z z;
    ASSERT_TRUE(z.onCreate({2, 1}));
    z.onInitializeThreads(2);
    Passes::Context near = hitAt({0, 0}, nullptr);
    near.hitDistance = 1.f;
    Passes::Context far = hitAt({1, 0}, nullptr);
    far.hitDistance = 3.f;
    // The far hit arrives under the second thread index, so the range 1 to 3 has to span both
    // threads' hits.
    far.threadIndex = 1;
    z.onHit(near);
    z.onHit(far);
    z.onEndedThreads();
    // Nearest is black when fully covered; half coverage blends to white.
    expectRgb(z.onValue({0, 0}, 1), 0.f, 0.f, 0.f, "near, covered");
    // One hit in two samples: 0.5 × 0 for the depth plus 0.5 × 1 for the uncovered half.
    expectRgb(z.onValue({0, 0}, 2), 0.5f, 0.5f, 0.5f, "near, half covered");
    expectRgb(z.onValue({1, 0}, 1), 1.f, 1.f, 1.f, "far");

    // Every hit at one depth: an empty range shows covered pixels white.
    z.clear();
    // Had the old range 1 to 3 survived the clear, this hit would come out black.
    z.onHit(near);
    z.onEndedThreads();
    expectRgb(z.onValue({0, 0}, 1), 1.f, 1.f, 1.f, "empty range");
}

TEST(RireriCpuPasses, NormalMeanCountsOnlyRecordedHitsAndClampsBeforeMapping)
{
    float3 const up[2] = {{0.f, 0.f, 1.f}, {1.f, 0.f, 0.f}};
    float3 const longer[2] = {{0.f, 3.f, -3.f}, {0.f, 1.f, 0.f}};
    Passes::Normal normal;
    Passes::Tangent tangent;
    ASSERT_TRUE(normal.onCreate({1, 1}));
    ASSERT_TRUE(tangent.onCreate({1, 1}));

    // The film's count is already 5 when the first hit arrives: the mean
    // still equals the one normal recorded.
    Passes::Context c = hitAt({0, 0}, up);
    // Dividing by the film's count of 6 instead would give z = 1/6, mapped to about 0.58 rather
    // than 1.
    c.sampleCount = 5;
    normal.onHit(c);
    tangent.onHit(c);
    expectRgb(normal.onValue({0, 0}, 6), 0.5f, 0.5f, 1.f, "normal");
    expectRgb(tangent.onValue({0, 0}, 6), 1.f, 0.5f, 0.5f, "tangent");

    // The sum becomes (0, 3, -2) over two hits. Mapping is v × 0.5 + 0.5, so an unclamped y of 1.5
    // would give 1.25.
    c.frame = longer;
    normal.onHit(c);
    // Mean (0, 1.5, -1) is clamped to (0, 1, -1) before mapping.
    expectRgb(normal.onValue({0, 0}, 7), 0.5f, 1.f, 0.f, "clamped");
}

TEST(RireriCpuPasses, ShadowValues)
{
    Passes::Shadow shadow;
    ASSERT_TRUE(shadow.onCreate({3, 1}));
    shadow.add({0, 0}, 2.f, 0.5f);
    shadow.add({0, 0}, 2.f, 1e-10f); // below the visibility floor: in shadow
    // Visible light 2 × 0.5 + 0 over total light 2 + 2 gives 0.25.
    expectRgb(shadow.onValue({0, 0}, 2), 0.25f, 0.25f, 0.25f, "half lit");
    // Only two of four samples were evaluated, and the rest count as white: 0.5 × 0.25 + 0.5 =
    // 0.625.
    expectRgb(shadow.onValue({0, 0}, 4), 0.625f, 0.625f, 0.625f, "half the samples evaluated");
    // No light at all: white.
    shadow.add({1, 0}, 0.f, 1.f);
    expectRgb(shadow.onValue({1, 0}, 1), 1.f, 1.f, 1.f, "no light");
    // No light estimate but a visible one: red.
    shadow.add({2, 0}, 0.f, 1.f);
    shadow.add({2, 0}, -1.f, 1.f);
    // The light estimates 0, -1 and 1 cancel to 0, while their visible parts add up to -0.5, so no
    // ratio can be formed.
    shadow.add({2, 0}, 1.f, 0.5f);
    expectRgb(shadow.onValue({2, 0}, 3), 1.f, 0.f, 0.f, "red");
}

TEST(RireriCpuPasses, CreateWithoutSceneKeepsNoPass)
{
    Passes passes;
    // A default-constructed scene is no failure: creation still succeeds and leaves the lists
    // empty.
    ASSERT_TRUE(passes.create(quelt_sdk::Scene(), {4, 4}));
    EXPECT_EQ(passes.all.size, 0u);
    EXPECT_EQ(passes.hitPasses.size, 0u);
    EXPECT_EQ(passes.shadowPasses.size, 0u);
}

} // namespace
} // namespace tq::quelt::rireri::cpu
