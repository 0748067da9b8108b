// The candidates of a camera-side vertex: pass-throughs by opacity, the
// material's sample in world space, and samples that shading normals sent
// below the surface, mirrored back for smooth lobes.

#include "tests/engine/atlas/atlas_test_materials.h"
#include "tests/engine/atlas/scripted_random.h"

#include "engine/atlas/node_tree.h"

#include "core/containers/small_vector_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tq::quelt;
using atlas_test::ScriptedRandom;

class AtlasImportanceSample : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx.frame = TangentFrame(float3{0.f, 0.f, 1.f});
        ctx.opacity = 1.f;
        ctx.outerIor = &ior;
        v.kind = nodeSurface;
        v.material = &material;
        v.materialContext = &ctx;
        v.facingNormal = float3{0.f, 0.f, 1.f};
        v.branch.direction = double3{0.0, 0.6, -0.8};
        material.next.pdf = 0.5;
        material.next.pdfReverse = 0.25;
        material.next.weight = specFilled(0.5f);
        material.next.weightReverse = specFilled(0.5f);
        material.next.smoothness = 0.3f;
        material.next.wavelengthIndex = NodeBranch::kAllLanes;
        local(double3{0.0, 0.0, 1.0});
    }

    // The material's next sample in the context's frame for world direction w.
    void local(double3 const& w)
    {
        TangentFrame const& f = ctx.frame;
        material.next.wi = double3{dot(widen(f.tangent), w), dot(widen(f.bitangent), w), dot(widen(f.normal), w)};
    }

    MaterialSamplesBPT draw(double u)
    {
        random.values = {u};
        random.drawn = 0;
        MaterialSamplesBPT samples{};
        samples.randomManager = &random;
        v.sample(samples);
        return samples;
    }

    atlas_test::SampleMaterial material;
    MaterialContext ctx{};
    SpecF ior = specFilled(1.f);
    ImportanceNode v;
    ScriptedRandom random;
};

TEST_F(AtlasImportanceSample, OpacityChoosesPassThroughs)
{
    // Opacity 1 never draws and never passes through.
    MaterialSamplesBPT s = draw(0.0);
    ASSERT_EQ(s.count, 1u);
    EXPECT_EQ(random.drawn, 0u);
    EXPECT_EQ(s.samples[0].smoothness, 0.3f);
    EXPECT_DOUBLE_EQ(s.samples[0].wi.z, 1.0);
    EXPECT_EQ(s.samples[0].pdf, 0.5);

    // Opacity 0: always the pass-through along the arriving branch.
    ctx.opacity = 0.f;
    s = draw(0.0);
    ASSERT_EQ(s.count, 1u);
    MaterialSampleBPT const& through = s.samples[0];
    EXPECT_EQ(through.smoothness, -1.f);
    EXPECT_EQ(through.pdf, 1.0);
    EXPECT_EQ(through.pdfReverse, 1.0);
    EXPECT_EQ(through.wi.y, 0.6);
    EXPECT_EQ(through.crossedIor, &ior);
    EXPECT_EQ(through.weight.v[3], 1.f);
    EXPECT_EQ(through.wavelengthIndex, 255);
    EXPECT_EQ(through.context, &ctx);

    // Between: the draw decides; the material's sample scales by the opacity.
    ctx.opacity = 0.3f;
    s = draw(0.35);
    EXPECT_EQ(s.samples[0].smoothness, -1.f);
    EXPECT_NEAR(s.samples[0].pdf, 0.7, 1e-7);
    s = draw(0.2);
    EXPECT_EQ(s.samples[0].smoothness, 0.3f);
    EXPECT_NEAR(s.samples[0].pdf, 0.5 * 0.3, 1e-7);
    EXPECT_NEAR(s.samples[0].pdfReverse, 0.25 * 0.3, 1e-7);
}

TEST_F(AtlasImportanceSample, SamplesBelowTheSurfaceAreMirroredWhenSmooth)
{
    // A shading normal leaning toward +x sends a direction below the
    // facing surface.
    ctx.frame = TangentFrame(float3{0.6f, 0.f, 0.8f});
    double3 const below{1.0 / std::sqrt(1.01), 0.0, -0.1 / std::sqrt(1.01)};
    double3 const mirrored{below.x, 0.0, -below.z};
    struct Case {
        float smoothness;
        bool kept;
        float weight;
    };
    Case const cases[] = {
        {0.3f, false, 0.f},
        {0.55f, false, 0.f},   // nothing at the limit
        {0.7f, true, 0.5f},    // the ramp halfway
        {0.85f, true, 1.f},    // full from 0.85 on
        {0.99f, true, 1.f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.smoothness);
        material.next.smoothness = c.smoothness;
        local(below);
        MaterialSamplesBPT const s = draw(0.0);
        ASSERT_EQ(s.count, 1u);
        MaterialSampleBPT const& m = s.samples[0];
        if (!c.kept) {
            EXPECT_EQ(m.pdf, 0.0);
            continue;
        }
        EXPECT_EQ(m.pdf, 0.5);
        EXPECT_NEAR(m.wi.x, mirrored.x, 1e-6);
        EXPECT_NEAR(m.wi.z, mirrored.z, 1e-6);
        EXPECT_NEAR(m.weight.v[0], 0.5f * c.weight, 1e-6f);
        EXPECT_EQ(m.weightReverse.v[0], 0.5f);
        EXPECT_EQ(m.reserved, 1);
    }

    // Grazing the facing surface: rejected whatever the smoothness.
    ctx.frame = TangentFrame(float3{0.f, 0.f, 1.f});
    material.next.smoothness = 0.99f;
    local(double3{1.0, 0.0, 0.0});
    EXPECT_EQ(draw(0.0).samples[0].pdf, 0.0);

    // A transmission counts from the other side, and into a dielectric
    // interior it is flagged.
    SpecF const glass = specFilled(1.5f);
    material.next.crossedIor = &glass;
    material.next.smoothness = 0.3f;
    ctx.mediumKind = mediumDielectric;
    local(double3{0.0, 0.0, -1.0});
    MaterialSamplesBPT const t = draw(0.0);
    EXPECT_EQ(t.samples[0].pdf, 0.5);
    EXPECT_EQ(t.samples[0].reserved, 1);
    EXPECT_DOUBLE_EQ(t.samples[0].wi.z, -1.0);

    // A sample carrying no weight is dropped.
    material.next.crossedIor = nullptr;
    material.next.weight = specFilled(0.f);
    local(double3{0.0, 0.0, 1.0});
    EXPECT_EQ(draw(0.0).samples[0].pdf, 0.0);
}

} // namespace
