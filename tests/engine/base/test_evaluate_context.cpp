// The evaluation context along a scene path, read through the context nodes
// the preparation connects.

#include "engine/base/evaluate_context.h"
#include "engine/base/named_uv_data.h"
#include "tests/engine/prep_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tq_test;
using tq::String;
using tq::quelt::EvaluateContext;
using tq::quelt::float2;
using tq::quelt_sdk::Node;

namespace {

class EvaluateContextTest : public PrepScene {};

TEST_F(EvaluateContextTest, APathContextReadsTheChannelItsTransformNames)
{
    Node world = sdk.world(true);
    Node xform = make("xform", "X");
    Node leaf = make("testGeom", "leaf");
    append(xform, "children", leaf);
    append(world, "children", xform);
    Node const named = make("namedUV", "");
    auto* data = static_cast<tq::quelt_sdk::NamedUVData*>(named.data());
    ASSERT_NE(data, nullptr);
    data->channels.set(xform.get(), 2);
    Node split = make("vectorToScalar", "split");
    ASSERT_TRUE(split.input(String("vec3")).connect(named.output(String("uv"))));

    tq::quelt_sdk::PathVector const paths = sdk.paths(String("testGeom"), false);
    ASSERT_EQ(paths.size(), 1u);
    float2 uvs[16] = {};
    uvs[2] = float2{0.25f, 0.5f};
    EvaluateContext const ctx = EvaluateContext::make(paths[0], split.input(String("vec3")), uvs, true);
    EXPECT_EQ(ctx.parent, xform.get());
    EXPECT_EQ(ctx.hash, paths[0].hash());
    EXPECT_EQ(ctx.flags, 2u);
    tq::quelt::float3 const v = ctx.asFloat3();
    EXPECT_FLOAT_EQ(v.x, 0.25f);
    EXPECT_FLOAT_EQ(v.y, 0.5f);

    float2 other[16] = {};
    other[2] = float2{0.75f, 1.0f};
    EvaluateContext const copy = ctx.dup(other, tq::quelt::float3{1.f, 2.f, 3.f});
    EXPECT_FLOAT_EQ(copy.asFloat3().x, 0.75f);
    EXPECT_FLOAT_EQ(copy.position[2], 3.f);
    EXPECT_EQ(copy.parent, xform.get());
}

TEST_F(EvaluateContextTest, WithoutAnInputTheReadersGiveZero)
{
    EvaluateContext const ctx = EvaluateContext::make(tq::quelt_sdk::Path(), tq::quelt_sdk::Input(), nullptr, false);
    EXPECT_EQ(ctx.asFloat01(), 0.f);
    EXPECT_EQ(ctx.asFloat3().x, 0.f);
    EXPECT_EQ(ctx.uvCount, 0u);
}

} // namespace
