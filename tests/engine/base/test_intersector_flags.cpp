// The intersector interface's base behaviour, the update flags and the
// live-light queries of the render data.

#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/update_flags.h"
#include "engine/geometry/surfaces.h"
#include "engine/materials/material_catalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace tq::quelt;

// Replaces only the two area operations, so the DL forms must forward to them.
struct SampledSurface : PendingSurface {
    // Mutable because the overridden operation is const yet has to count its calls.
    mutable int generated = 0;
    // Succeeds for one particular u and uv.x, so a forwarder that swapped or changed them would
    // turn the expected result around.
    bool onGenerateAreaSample(SurfaceSample&, Instance const&, float u, float2 uv) const override
    {
        ++generated;
        return u == 0.25f && uv.x == 0.5f;
    }
    // Depends on the element, so the result shows which index was forwarded: element 3 gives 6.
    double onComputePdfAreaSample(Index element, Instance const&) const override { return element * 2.0; }
};

TEST(Intersector, ComputeAreaNeededStateMachine)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // State 0 is undecided: a positive scale moves it to 1, anything else to 2. State 1 tolerates
    // a later 0 but falls to 2 on a negative scale or NaN. State 2 is final. A scale of 0 thus
    // gives 2 from state 0 but leaves state 1 alone.
    struct Case {
        std::uint8_t from;
        float scale;
        std::uint8_t to;
    } const cases[] = {
        {0, 1.f, 1}, {0, 0.f, 2}, {0, -1.f, 2}, {0, nan, 2},  //
        {1, 2.f, 1}, {1, 0.f, 1}, {1, -1.f, 2}, {1, nan, 2}, //
        {2, 1.f, 2}, {2, 0.f, 2}, {2, -1.f, 2}, {2, nan, 2},
    };
    for (Case const& c : cases) {
        PendingSurface s;
        s.computeAreaNeeded = c.from;
        s.setComputeAreaNeeded(c.scale);
        EXPECT_EQ(s.computeAreaNeeded, c.to) << int(c.from) << " " << c.scale;
    }
}

TEST(Intersector, BasePdfAndForwarders)
{
    PendingSurface surface;
    Instance instance;
    EXPECT_EQ(surface.onComputePdfAreaSample(0, instance), 1.0); // no emitter record
    InstanceEmitterData record;
    // The density is one over the element's area, so area 4 gives 0.25. A missing record, a zero
    // or vanishingly small area and an index past the three entries all give 1, which keeps the
    // division finite.
    ASSERT_TRUE(record.areas.create(3));
    record.areas[0] = 0.0;
    record.areas[1] = 4.0;
    record.areas[2] = 1e-30;
    instance.emitterData = &record;
    EXPECT_EQ(surface.onComputePdfAreaSample(0, instance), 1.0);
    EXPECT_EQ(surface.onComputePdfAreaSample(1, instance), 0.25);
    EXPECT_EQ(surface.onComputePdfAreaSample(2, instance), 1.0);
    EXPECT_EQ(surface.onComputePdfAreaSample(7, instance), 1.0);

    SampledSurface sampled;
    // The sample type is opaque here; the forwarders only pass it on.
    alignas(16) unsigned char storage[64] = {};
    SurfaceSample& sample = *reinterpret_cast<SurfaceSample*>(storage);
    double3 const p{1, 2, 3};
    // Both boolean values are tried in each position, and neither may affect the outcome. Two
    // generating calls per round make the four counted below.
    for (bool flag : {false, true}) {
        EXPECT_TRUE(sampled.onGenerateAreaSampleDL(sample, instance, nullptr, 0.25f, float2{0.5f, 0.f}, 9.0, flag, !flag));
        EXPECT_FALSE(sampled.onGenerateAreaSampleDL(sample, instance, nullptr, 0.5f, float2{0.5f, 0.f}, 1.0, flag, flag));
        EXPECT_EQ(sampled.onComputePdfAreaSampleDL(instance, p, float2{}, 3, nullptr, p, float3{}, flag, !flag), 6.0);
    }
    EXPECT_EQ(sampled.generated, 4);

    Impact impact;
    impact.distance = 2.0;
    double3 position{};
    // The position is origin + distance * direction: y = 1 + 2 * 0.5 = 2 and z = 1 + 2 * -1 = -1.
    surface.onUpdateImpact(position, impact, Ray{{1, 1, 1}, {0, 0.5, -1}}, instance);
    EXPECT_EQ(position.y, 2.0);
    EXPECT_EQ(position.z, -1.0);
    // A surface's own tangent is its object's x axis: (1, 0, 0) unplaced.
    float4 const t = surface.onComputeTangent(impact, instance.matrix, 0);
    EXPECT_EQ(t.x, 1.f);
    EXPECT_EQ(t.y + t.z, 0.f);
    EXPECT_EQ(t.w, 1.f);
}

TEST(Intersector, TangentUVIndex)
{
    PendingSurface surface;
    Instance instance;
    MaterialLambert material{tq::quelt_sdk::Node()};
    // Channels 0 to 15 pass through unchanged. 16, the first one past the range, and the two
    // special values fall back to channel 0.
    struct Case {
        tq::quelt_sdk::UVIndex uv;
        std::uint32_t channel;
    } const cases[] = {{0, 0}, {15, 15}, {16, 0}, {tq::quelt_sdk::uvIndexNone, 0}, {tq::quelt_sdk::uvIndexNamed, 0}};
    for (Case const& c : cases) {
        material.uvIndex = c.uv;
        EXPECT_EQ(surface.computeTangentUVIndex(instance, material), c.channel) << c.uv;
    }
}

TEST(EngineTypes, SdkMatricesArriveTransposedInMemory)
{
    tq::math::Mat4d sdk = tq::math::Mat4d::identity;
    // at() takes row, then column. The SDK stores columns one after another, so row 0, column 3
    // lies at 3 * 4 + 0 = 12, as checked below. The conversion has to keep row and column, not the
    // memory order.
    sdk.at(0, 3) = 5.0; // translation x
    sdk.at(2, 1) = 7.0;
    Matrix4d const m = Matrix4d::fromSdk(sdk);
    EXPECT_EQ(m.m[0][3], 5.0);
    EXPECT_EQ(m.m[2][1], 7.0);
    EXPECT_EQ(sdk[12], 5.0);
    EXPECT_EQ(Matrix4d::transposed(m).m[3][0], 5.0);
}

TEST(Intersector, DestroyingWithoutEmbreeDataCallsNothing)
{
    // Allocated on the heap so that the destructor runs at the delete inside the test, after an
    // explicit release that had no Embree scene to let go of.
    auto* surface = new PendingSurface;
    surface->releaseEmbree();
    EXPECT_EQ(surface->embreeScene, nullptr);
    delete surface;
}

TEST(UpdateFlags, ApplyModifyFlagsRaisesOneMemberPerBit)
{
    // Pairs each bit with a pointer to the member it raises, so one loop can check every pair.
    struct Row {
        std::uint32_t bit;
        bool UpdateFlags::*member;
    } const rows[] = {
        {0x400, &UpdateFlags::camera},       {0x800, &UpdateFlags::cameraXform},  {0x2, &UpdateFlags::materials},
        {0x8, &UpdateFlags::environment},    {0x20, &UpdateFlags::groundPlane},   {0x4, &UpdateFlags::materialAssignment},
        {0x40, &UpdateFlags::geometry},      {0x8000, &UpdateFlags::lights},      {0x10000, &UpdateFlags::liveLights},
        {0x10, &UpdateFlags::sun},           {0x20000, &UpdateFlags::extraPasses}, {0x200, &UpdateFlags::references},
        {0x80, &UpdateFlags::xforms},        {0x100, &UpdateFlags::visibility},   {0x2000, &UpdateFlags::generators},
        {0x4000, &UpdateFlags::modifiers},
    };
    for (Row const& row : rows) {
        UpdateFlags flags{};
        flags.applyModifyFlags(row.bit);
        UpdateFlags expected{};
        expected.*row.member = true;
        // Comparing the whole struct also catches a bit that raises a second member besides its
        // own.
        EXPECT_EQ(std::memcmp(&flags, &expected, sizeof flags), 0) << std::hex << row.bit;
    }
    UpdateFlags none{};
    // These bits belong to no row of the table and must be ignored without raising anything.
    none.applyModifyFlags(0x1 | 0x1000 | 0x80000000u);
    UpdateFlags const zero{};
    EXPECT_EQ(std::memcmp(&none, &zero, sizeof none), 0);

    // Never lowers a member.
    UpdateFlags all{};
    for (Row const& row : rows)
        all.*row.member = true;
    all.applyModifyFlags(0);
    for (Row const& row : rows)
        EXPECT_TRUE(all.*row.member) << std::hex << row.bit;
}

TEST(RenderData, LiveLightsWithoutSettings)
{
    SceneRenderData data;
    EXPECT_FALSE(data.sdkScene.isNull());
    EXPECT_EQ(data.getLiveLightsGroups().size(), 0u);
    EXPECT_EQ(data.liveMultiplier(tq::quelt_sdk::InputVector(), 0), 1.f);
    EXPECT_EQ(data.liveMultiplier(tq::quelt_sdk::InputVector(), 5), 1.f);
    // The bounds start out inverted, with min above max, which marks them as empty until something
    // is added.
    EXPECT_GT(data.bounds.min.x, data.bounds.max.x);
    data.create(3, 1);
    ASSERT_EQ(data.emitters.size, 3u);
    // Fresh records carry the "no number" marker in their index fields, since 0 would name a real
    // record. The last of the three is checked, so the filling has to reach the end of the array.
    EXPECT_EQ(data.emitters[2].listIndex, noRecordNumber);
    EXPECT_EQ(data.emitters[2].directionalIndex, noRecordNumber);
    EXPECT_EQ(data.emitters[2].liveGroup, noRecordNumber);
    EXPECT_EQ(data.emitters[2].directional, 0u);
    EXPECT_EQ(data.excludedEmitters.size, 1u);
    // Zero counts are valid and must drop the arrays of the previous call, leaving no stale
    // records.
    data.create(0, 0);
    EXPECT_EQ(data.emitters.size, 0u);
    EXPECT_EQ(data.excludedEmitters.size, 0u);
}

TEST(RenderData, MultiplierClamp)
{
    // The range is 0 to 1000, both ends included. Infinity clamps to 1000 like any large value,
    // but NaN must become 0. NaN fails every ordered comparison, so the result for it depends on
    // how the clamp's comparisons are written; reordering them can let it through.
    struct Case {
        float in, out;
    } const cases[] = {{2500.f, 1000.f}, {1000.f, 1000.f}, {-3.f, 0.f}, {0.5f, 0.5f},
                       {std::numeric_limits<float>::quiet_NaN(), 0.f}, {std::numeric_limits<float>::infinity(), 1000.f}};
    for (Case const& c : cases)
        EXPECT_EQ(clampLiveMultiplier(c.in), c.out) << c.in;
}

} // namespace
