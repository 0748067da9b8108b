// Emitter hits of the camera-side path: hits from behind and inside a
// scattering medium give nothing, a fractional bounce excess fades hits as
// it fades direct lighting, and the seen-emitter bits that many workers set
// in one region at once are all kept.

#include "tests/engine/atlas/atlas_test_solver.h"
#include "tests/engine/scene_kit.h"

#include "engine/atlas/tiki_trace_common.h"
#include "engine/base/render_data.h"
#include "engine/solvers/tiki.h"

#include "core/containers/small_vector_math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace tq::quelt;
using scene_kit::Kit;

std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

// Sends every path on along one world direction, as a lobe of the given
// smoothness.
class AimMaterial : public atlas_test::PlainMaterial {
public:
    AimMaterial(double3 aim, float s) : PlainMaterial(sideReflects), world(normalize(aim)), smoothness(s) {}
    void onSample(MaterialSamplesBPT& samples, MaterialContext const& ctx) const override
    {
        MaterialSampleBPT* out = samples.append();
        if (out == nullptr)
            return;
        TangentFrame const& f = ctx.frame;
        *out = MaterialSampleBPT{};
        out->pdf = 1.0;
        out->pdfReverse = 1.0;
        out->weight = specFilled(1.f);
        out->weightReverse = specFilled(1.f);
        out->wi = double3{dot(widen(f.tangent), world), dot(widen(f.bitangent), world), dot(widen(f.normal), world)};
        out->smoothness = smoothness;
        out->wavelengthIndex = NodeBranch::kAllLanes;
        out->context = &ctx;
    }
    double3 world;
    float smoothness;
};

// A rectangle at z = 0 facing the camera, whose lobe of smoothness 0.65
// sends every path to a light off to the side at (2, 0, -2).
class AtlasReachEmitter : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit = std::make_unique<Kit>(kDefinitions);
        ASSERT_TRUE(kit->ok()) << kit->error();
        kit->rectangle(1.f, 1.f, scene_kit::placeRectangle({0, 0, 0}, {0, 0, -1}, {1, 0, 0}), aim);
        double const r = 1.0 / std::sqrt(2.0);
        EmitterArea* light = kit->areaEmitter(Rgb{1.f, 1.f, 1.f}, 3.f);
        lamp = kit->rectangle(0.5f, 0.5f, scene_kit::placeRectangle({2, 0, -2}, {-r, 0, r}, {0, 1, 0}), *light);
        kit->camera(float3{0.f, 0.f, -3.f}, float3{0.f, 0.f, 0.f}, float3{0.f, 1.f, 0.f}, 40.f, {8, 8});
        ASSERT_TRUE(kit->finish()) << kit->error();
        tiki = atlas_test::oneWorkerTiki(*kit, 21);
        ASSERT_NE(tiki, nullptr);
        // Camera paths alone: no other strategy weighs the hits.
        tiki->tikiMode = kTikiPpt;
    }

    TikiThread& worker() { return tiki->pool.workers[0]; }

    // One camera path through the image centre; the vertex on the light
    // when it got there.
    ImportanceNode const* toLight()
    {
        ImportanceTree& tree = worker().importanceTree;
        if (!tiki->prepareImportanceSample(worker(), tiki->spectralTable[0], *kit->scene().camera, uint2{4, 4},
                                           float2{0.f, 0.f}))
            return nullptr;
        tiki->traceImportance(worker(), tree.nodes.data[0]);
        if (tree.count < 3 || tree.nodes.data[2].instance != lamp)
            return nullptr;
        return &tree.nodes.data[2];
    }

    static double sum(SpecF const& L)
    {
        double s = 0.0;
        for (float v : L.v)
            s += v;
        return s;
    }

    std::unique_ptr<Kit> kit;
    std::unique_ptr<Tiki> tiki;
    AimMaterial aim{double3{2, 0, -2}, 0.65f};
    Instance* lamp = nullptr;
};

TEST_F(AtlasReachEmitter, FrontHitsOnlyAndTheBudgetsFade)
{
    ImportanceNode const* v = toLight();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, nodeEmitter);
    SpecF L{};
    ASSERT_TRUE(tiki->reachEmitter(L, worker(), *v, illumination));
    double const unlimited = sum(L);
    ASSERT_GT(unlimited, 0.0);

    // From behind, or at the end of a segment through a scattering medium:
    // nothing.
    ImportanceNode behind = *v;
    behind.geometricNormal = -v->geometricNormal;
    EXPECT_FALSE(tiki->reachEmitter(L, worker(), behind, illumination));
    SpecF scattering = specFilled(0.1f);
    ImportanceNode inside = *v;
    inside.branch.nested.scattering = &scattering;
    EXPECT_FALSE(tiki->reachEmitter(L, worker(), inside, illumination));

    // Half a glossy bounce over the limit: the trace keeps 3/4 of the
    // paths, and the hits of those that reach the light average to 3/4 of
    // the unlimited value, as direct lighting fades by 1 - 0.5^2.
    tiki->parameters.bouncesSpecular = 0;
    constexpr int kPaths = 6000;
    double total = 0.0;
    int reached = 0;
    for (int i = 0; i < kPaths; ++i) {
        ImportanceNode const* hit = toLight();
        if (hit == nullptr)
            continue;
        ++reached;
        SpecF Li{};
        if (tiki->reachEmitter(Li, worker(), *hit, illumination))
            total += sum(Li);
    }
    EXPECT_NEAR(double(reached) / kPaths, 0.75, 0.03);
    EXPECT_NEAR(total / kPaths / unlimited, 0.75, 0.04);
}

TEST(AtlasSeenEmitters, ManyWorkersSetBitsOfOneRegionAtOnce)
{
    constexpr unsigned kWorkers = 16;
    guiding::ViewportRegion region;
    NodeTree camera;
    camera.kind = nodeCamera;
    NodeTree primary;
    primary.branch.origin = &camera;
    primary.region = &region;
    NodeTree deeper;
    deeper.branch.origin = &primary;
    deeper.region = &region;
    std::array<Instance, 2 * kWorkers> lights;
    std::array<InstanceEmitterData, 2 * kWorkers> records;
    for (unsigned i = 0; i < 2 * kWorkers; ++i) {
        records[i].listIndex = i;
        lights[i].emitterData = &records[i];
    }
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            NodeTree first;
            first.branch.origin = &primary;
            first.instance = &lights[w];
            NodeTree later;
            later.branch.origin = &deeper;
            later.instance = &lights[kWorkers + w];
            for (int k = 0; k < 2000; ++k) {
                tiki_trace::markEmitterSeen(first);
                tiki_trace::markEmitterSeen(later);
            }
        });
    }
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(region.seenPrimary.load(), 0x000000000000FFFFull);
    EXPECT_EQ(region.seenDeeper.load(), 0x00000000FFFF0000ull);
}

} // namespace
