// Emitter choices of the path trees over a scene of rectangle lights: the
// distribution of direct-light points against their density, masks, the
// choice at u close to 1, the remainder, and the light-path start density.

#include "tests/engine/atlas/atlas_test_materials.h"
#include "tests/engine/scene_kit.h"

#include "engine/atlas/emitter_sample.h"
#include "engine/atlas/node_tree.h"

#include "engine/atlas/standard_random_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Densities computed in double precision along different orders of operations.
constexpr double kRelativeDensityTolerance = 1e-9;

using namespace tq::quelt;
using scene_kit::Kit;

std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

class AtlasEmitterSampling : public ::testing::Test {
protected:
    // Three lights of areas 1, 2 and 4 at z = 2 facing down onto the origin.
    void build(int lights = 3)
    {
        kit = std::make_unique<Kit>(kDefinitions);
        ASSERT_TRUE(kit->ok()) << kit->error();
        EmitterArea* light = kit->areaEmitter(Rgb{1.f, 1.f, 1.f}, 1.f);
        for (int i = 0; i < lights; ++i) {
            float const w = i < 3 ? float(1 << i) : 0.1f;
            double3 const centre{double(i % 3) * 3.0 - 3.0, double(i / 3) * 0.2, 2.0};
            lightInstances.push_back(kit->rectangle(w, 1.f, scene_kit::placeRectangle(centre, {0, 0, -1}, {1, 0, 0}),
                                                    *light));
        }
        kit->camera(float3{0.f, 0.f, -3.f}, float3{0.f, 0.f, 0.f}, float3{0.f, 1.f, 0.f}, 40.f, {8, 8});
        ASSERT_TRUE(kit->finish()) << kit->error();
        receiver.kind = nodeSurface;
        receiver.material = &surface;
        receiver.position = double3{0.0, 0.0, 0.0};
        receiver.facingNormal = float3{0.f, 0.f, 1.f};
        receiver.t = 1.0;
    }

    SceneRenderData const& data() const { return kit->scene().renderData; }

    EmitterSample fromReceiver() const
    {
        EmitterSample s{};
        s.position = receiver.position;
        s.normal = receiver.facingNormal;
        s.element = noIndex;
        return s;
    }

    // The hit of a sampled point for the density queries.
    static Impact hitOf(EmitterSample const& s)
    {
        Impact hit;
        hit.element = s.element;
        hit.uv = s.uv;
        hit.instance = s.emitter->instance->index;
        return hit;
    }

    atlas_test::PlainMaterial surface{sideReflects};
    std::unique_ptr<Kit> kit;
    std::vector<Instance*> lightInstances;
    ImportanceNode receiver;
};

TEST_F(AtlasEmitterSampling, DirectLightPointsFollowTheirDensity)
{
    build();
    ASSERT_EQ(data().emitters.size, 3u);
    StandardRandomManager rng;
    constexpr int kSamples = 30000;
    // Per light: the points drawn and the sum of their inverse densities,
    // which estimates the light's area times the candidate count.
    double counts[3] = {0, 0, 0};
    double inverseSum[3] = {0, 0, 0};
    // Over a 2 x 2 grid of each light's surface coordinates.
    double cells[3][4] = {};
    for (int n = 0; n < kSamples; ++n) {
        EmitterSample s = fromReceiver();
        double const u = rng.uniformDouble();
        double2 const uv{rng.uniformDouble(), rng.uniformDouble()};
        ASSERT_TRUE(EmitterSampling::generateForDL(data(), s, u, uv, receiver, ~0ull));
        auto const i = static_cast<int>(s.emitter - data().emitters.data);
        ASSERT_GE(i, 0);
        ASSERT_LT(i, 3);
        counts[i] += 1;
        inverseSum[i] += 1.0 / s.pdfArea;
        cells[i][(s.uv.x >= 0.5f ? 1 : 0) + (s.uv.y >= 0.5f ? 2 : 0)] += 1;
        // The density query names the same density for the same point.
        double const p = EmitterSampling::pdfAreaSampleDL(data(), receiver, hitOf(s), s.position, false, ~0ull);
        ASSERT_NEAR(p, s.pdfArea, 1e-6 * s.pdfArea);
    }
    // Chi-square over the 12 cells against a uniform choice of light and a
    // uniform point: 11 degrees of freedom, 31.3 is the 0.1 % tail.
    double chi = 0.0;
    for (int i = 0; i < 3; ++i)
        for (double c : cells[i]) {
            double const expected = kSamples / 12.0;
            chi += (c - expected) * (c - expected) / expected;
        }
    EXPECT_LT(chi, 31.3);
    double const areas[3] = {1.0, 2.0, 4.0};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(inverseSum[i] / counts[i], 3.0 * areas[i], 1e-6 * areas[i]) << i;
}

TEST_F(AtlasEmitterSampling, MasksChooseAmongTheirEmittersUpToSixtyFour)
{
    build();
    EmitterSample s = fromReceiver();
    EXPECT_FALSE(EmitterSampling::generateForDL(data(), s, 0.3, {0.5, 0.5}, receiver, 0));
    EXPECT_EQ(EmitterSampling::pdfAreaSampleDL(data(), receiver, Impact{0.0, {}, {0.5f, 0.5f}, 0,
                                                                        lightInstances[1]->index},
                                               double3{0, 0, 2}, false, 0),
              0.0);

    // Only the second light: its own density, not divided.
    for (double u : {0.0, 0.5, 0.999}) {
        EmitterSample one = fromReceiver();
        ASSERT_TRUE(EmitterSampling::generateForDL(data(), one, u, {0.25, 0.75}, receiver, 0x2));
        EXPECT_EQ(one.emitter, &data().emitters.data[1]);
        EXPECT_NEAR(one.pdfArea, 1.0 / 2.0, 1e-9);
    }

    // A vertex lit only from behind whose context says so gets nothing.
    atlas_test::PlainMaterial thin{sideTransmits};
    MaterialContext ctx{};
    ctx.hitFlags = hitNoInnerIor;
    ImportanceNode behind = receiver;
    behind.material = &thin;
    behind.materialContext = &ctx;
    EmitterSample none = fromReceiver();
    EXPECT_FALSE(EmitterSampling::generateForDL(data(), none, 0.3, {0.5, 0.5}, behind, ~0ull));
}

TEST_F(AtlasEmitterSampling, SixtyFiveEmittersIgnoreTheMask)
{
    build(65);
    ASSERT_EQ(data().emitters.size, 65u);
    EmitterSample s = fromReceiver();
    ASSERT_TRUE(EmitterSampling::generateForDL(data(), s, 0.999, {0.5, 0.5}, receiver, 0));
    EXPECT_EQ(s.emitter, &data().emitters.data[64]);
    EXPECT_NEAR(s.pdfArea, 1.0 / (0.1 * 65.0), 1e-6);
}

TEST_F(AtlasEmitterSampling, LightPathStartsStayInRangeAndDivideByTheCount)
{
    build();
    double const almostOne = std::nextafter(1.0, 0.0);
    struct Case {
        double u;
        std::uint64_t index;
    };
    Case const cases[] = {{0.0, 0}, {0.34, 1}, {0.7, 2}, {almostOne, 2}};
    for (Case const& c : cases) {
        EmitterSample s{};
        double rest = -1.0;
        InstanceEmitterData const* record =
            EmitterSampling::generateForTrace(data(), s, rest, c.u, {almostOne, almostOne});
        ASSERT_NE(record, nullptr) << c.u;
        EXPECT_EQ(record, &data().emitters.data[c.index]) << c.u;
        EXPECT_GE(rest, 0.0);
        EXPECT_LT(rest, 1.0);
        Instance const& instance = *record->instance;
        // The same density reached two ways: equal to a few double roundings.
        double const expected = EmitterSampling::pdfAreaSample(data(), instance, s.element);
        EXPECT_NEAR(s.pdfArea, expected, kRelativeDensityTolerance * expected);
        double const byHand = instance.intersector->onComputePdfAreaSample(s.element, instance) / 3.0;
        EXPECT_NEAR(s.pdfArea, byHand, kRelativeDensityTolerance * byHand);
        EXPECT_LE(s.uv.x, 1.f);
    }
}

TEST(AtlasEmitterSamplingEmpty, NoEmitterStartsNothingAndLightsNothing)
{
    SceneRenderData empty;
    EmitterSample s{};
    double rest = 0.0;
    EXPECT_EQ(EmitterSampling::generateForTrace(empty, s, rest, 0.5, {0.5, 0.5}), nullptr);
    ImportanceNode v;
    v.kind = nodeSurface;
    EXPECT_FALSE(EmitterSampling::generateForDL(empty, s, 0.5, {0.5, 0.5}, v, ~0ull));
    EXPECT_EQ(EmitterSampling::pdfAreaSampleDL(empty, v, Impact{}, double3{0, 0, 0}, false, ~0ull), 0.0);
}

} // namespace
