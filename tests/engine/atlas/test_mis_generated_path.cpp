// The strongest check of the weights: one path camera -> v1 (floor) -> v2
// (wall) -> light, both trees grown along it by the vertex generators and
// the branch tracing, every connection made and evaluated by the
// connections themselves with the Lambert material's own densities. The
// weights of all strategies that form the path sum to one in the
// bidirectional mode, also with the light masked out of direct lighting at
// v2, a point light, a mirror lobe at either middle vertex and a grey
// scattering medium between v1 and v2.

#include "tests/engine/atlas/mis_test_path.h"
#include "tests/engine/atlas/scripted_random.h"

#include "engine/atlas/vertex_generation.h"

#include <cstring>
#include <vector>

namespace {

using mis_test::dot3;
using mis_test::PathOptions;
using namespace tq::quelt;

// The rays leave their surfaces a little off the vertices (the offset that
// keeps them from meeting their own surface) and meet the next one at a
// single-precision distance, so a traced direction differs from the one
// between the vertex positions, which the connections use, by a few 1e-6 of
// a radian: densities of the two trees' copies of a segment differ by that
// much. (Trees built on exactly shared geometry sum to 1 within 1e-6, see
// the strategies test.)
constexpr double kSumTolerance = 1e-5;

class AtlasMisGeneratedPath : public mis_test::MisPath {
protected:
    void grow(PathOptions const& o)
    {
        options = o;
        kit = std::make_unique<scene_kit::Kit>(mis_test::kDefinitions);
        ASSERT_TRUE(kit->ok()) << kit->error();
        MaterialLambert* white = kit->lambert(Rgb{kAlbedo, kAlbedo, kAlbedo});
        floor = kit->rectangle(2.f, 2.f, scene_kit::placeRectangle({0, 0, 0}, {0, 0, 1}, {1, 0, 0}), *white);
        wall = kit->rectangle(2.f, 2.f, scene_kit::placeRectangle({1, 0, 1}, {-1, 0, 0}, {0, 1, 0}), *white);
        if (o.pointLight) {
            EmitterPoint* e = kit->pointEmitter(Rgb{1.f, 1.f, 1.f}, 1.f);
            light = kit->pointLight(double3{0.1, 0.05, 1.9}, *e);
        } else {
            EmitterArea* e = kit->areaEmitter(Rgb{1.f, 1.f, 1.f}, 1.f);
            light = kit->rectangle(0.5f, 0.5f, scene_kit::placeRectangle({0, 0, 2}, {0, 0, -1}, {1, 0, 0}), *e);
        }
        kit->camera(mis_test::single(eye), mis_test::single(p1), float3{0.f, 0.f, 1.f}, 40.f, {16, 16});
        ASSERT_TRUE(kit->finish()) << kit->error();
        tiki = std::make_unique<Tiki>(kit->beauty);
        tiki->initialize(kit->scene().view());
        tiki->tikiMode = kTikiBpt;
        ASSERT_TRUE(thread.importanceTree.create(16));
        ASSERT_TRUE(thread.radianceTree.create(16));
        // The material contexts of a material without a medium keep the
        // medium description the arena holds: start from a clear arena.
        std::memset(static_cast<void*>(thread.importanceTree.arena.data), 0, thread.importanceTree.arenaBytes());
        std::memset(static_cast<void*>(thread.radianceTree.arena.data), 0, thread.radianceTree.arenaBytes());
        std::uint64_t const mask = o.maskLightAtV2 ? ~(std::uint64_t(1) << light->emitterData->listIndex) : ~0ull;
        region.activeDeeper = mask;
        region.activePrimary = mask;
        for (int i = 0; i < 8; ++i) {
            wavelengths.reflectanceRed[i] = 0.2f + 0.05f * float(i);
            wavelengths.reflectanceGreen[i] = 0.5f - 0.05f * float(i);
            wavelengths.reflectanceBlue[i] = 0.3f;
        }
        ASSERT_NO_FATAL_FAILURE(growCameraSide());
        ASSERT_NO_FATAL_FAILURE(growLightSide());
        ASSERT_NO_FATAL_FAILURE(connectAll());
    }

    // The direction from where a ray along it leaves h (off h's surface) to
    // the target, so that the traced vertex lands on the target.
    template <class Node>
    static double3 aim(Node const& h, double3 target)
    {
        NodeBranch probe;
        probe.direction = normalize(sub(target, h.position));
        Ray ray;
        h.generateRayUsingBranch(ray, probe);
        return normalize(sub(target, ray.origin));
    }

    // The branch the tracing builds at h toward `target` from the material's
    // own lobe there (a mirror when asked), in h's medium or in `medium`.
    template <class Node>
    NodeBranch branchToward(Node const& h, double3 target, bool lightSide, bool mirror,
                            NestedBranch const* segment) const
    {
        double3 const d = aim(h, target);
        MaterialEvaluateBPT e{};
        e.frontOnly = lightSide;
        h.material->onEvaluate(e, d, widen(h.facingNormal), *h.materialContext);
        EXPECT_EQ(e.count, 1u);
        MaterialContributionBPT const& c = e.contributions[0];
        MaterialSampleBPT s{};
        s.pdf = c.pdf;
        s.pdfReverse = c.pdfReverse;
        s.weight = c.value;
        s.weightReverse = c.valueReverse;
        s.wi = d;
        s.crossedIor = nullptr;
        s.smoothness = mirror ? 1.f : c.smoothness;
        s.wavelengthIndex = NodeBranch::kAllLanes;
        s.context = h.materialContext;
        float const smooth = combineSmoothness(h.pathSmoothness, s.smoothness);
        float const t = mis::max8(s.weight);
        float const q = lightSide ? tiki->computeRadianceRoulette(thread, unsigned(h.depth), smooth, t)
                                  : tiki->computeImportanceRoulette(thread, unsigned(h.depth), smooth, t);
        EXPECT_EQ(q, 1.f) << "roulette spares these depths";
        // A reflection stays in the medium it arrived in, except where the
        // test's medium ends: it fills only the segment between v1 and v2.
        NestedBranch const* nested = segment;
        if (nested == nullptr)
            nested = options.medium ? &clear : &vertex_generation::travelledMedium(h.branch);
        return NodeBranch(h, ControlBounces{}, nested, s, std::fabs(dot3(d, h.geometricNormal)), q, nullptr);
    }

    void growCameraSide()
    {
        ImportanceTree& tree = thread.importanceTree;
        tree.resetForSample(1);
        ImportanceNode& c0 = tree.nodes[0];
        NodeBranch b;
        ASSERT_TRUE(c0.generateOnCamera(b, tree, wavelengths, *tiki->camera, float2{8.f, 8.f}, double2{0.5, 0.5}));
        ImportanceNode* v1 = tiki->traceImportance(tree, c0, random, wavelengths, b);
        ASSERT_NE(v1, nullptr);
        ASSERT_EQ(v1->instance, floor);
        b = branchToward(*v1, p2, false, options.specularAt == 1, options.medium ? &medium : nullptr);
        ImportanceNode* v2 = tiki->traceImportance(tree, *v1, random, wavelengths, b);
        ASSERT_NE(v2, nullptr);
        ASSERT_EQ(v2->instance, wall);
        v2->region = &region;
        cameraSide[0] = v1;
        cameraSide[1] = v2;

        // The light point direct lighting picks at v2.
        sample = EmitterSample{};
        sample.position = v2->position;
        sample.normal = v2->facingNormal;
        sample.element = noIndex;
        ASSERT_TRUE(EmitterSampling::generateForDL(kit->scene().renderData, sample, 0.3, double2{0.4, 0.6}, *v2,
                                                   ~0ull));
        if (options.pointLight)
            return;
        // The camera path reaches the same point by its bounce at v2.
        b = branchToward(*v2, sample.position, false, options.specularAt == 2, nullptr);
        ImportanceNode* e = tiki->traceImportance(tree, *v2, random, wavelengths, b);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->kind, nodeEmitter);
        ASSERT_EQ(e->instance, light);
        cameraSide[2] = e;
        sample.position = e->position;
        sample.uv = e->uv;
        sample.element = e->element;
        sample.pdfArea = tiki->pdfEmitterAreaSampleDL(*v2, mis::hitOf(*e), e->position, false, ~0ull);
    }

    void growLightSide()
    {
        RadianceTree& tree = thread.radianceTree;
        tree.resetForSample(1);
        RadianceNode& y0 = tree.nodes[0];
        EmitterSample start = sample;
        start.pdfArea = tiki->pdfEmitterAreaSample(*light, sample.element);
        NodeBranch emitted;
        double3 tracePoint{0.0, 0.0, 0.0};
        ASSERT_TRUE(y0.generateOnEmitter(emitted, tracePoint, tree.emitterSample, wavelengths, start,
                                         double2{0.5, 0.5}, 1.0));
        // The emission toward v2 instead of the drawn one, with its density.
        ImportanceNode const& v2 = *cameraSide[1];
        double3 const d = aim(y0, v2.position);
        TangentFrame const frame(y0.geometricNormal);
        double3 const local{dot3(d, frame.tangent), dot3(d, frame.bitangent), dot3(d, frame.normal)};
        Emitter const& emitter = static_cast<Emitter const&>(*y0.material);
        MaterialSampleBPT s = tree.emitterSample;
        s.wi = d;
        s.pdf = emitter.onTracePdf(local, y0.position, frame);
        s.smoothness = emitter.onSmoothness();
        NodeBranch const b0(y0, ControlBounces{}, nullptr, s, dot3(d, y0.geometricNormal), 1.f, nullptr);
        RadianceNode* y1 = tiki->traceRadiance(tree, y0, random, wavelengths, b0, nullptr);
        ASSERT_NE(y1, nullptr);
        ASSERT_EQ(y1->instance, wall);
        y1->region = &region;
        NestedBranch const* segment = options.medium ? &medium : nullptr;
        NodeBranch const b1 = branchToward(*y1, cameraSide[0]->position, true, options.specularAt == 2, segment);
        RadianceNode* y2 = tiki->traceRadiance(tree, *y1, random, wavelengths, b1, nullptr);
        ASSERT_NE(y2, nullptr);
        ASSERT_EQ(y2->instance, floor);
    }

    void connectAll()
    {
        RadianceNode const& y1 = thread.radianceTree.nodes[1];
        RadianceNode const& y2 = thread.radianceTree.nodes[2];
        ASSERT_TRUE(directLight.connectDL(*cameraSide[1], sample));
        directLight.evaluateDL();
        ASSERT_EQ(directLight.evaluationA.count, 1u);
        ASSERT_TRUE(indirect.connectIndirect(*cameraSide[0], y1));
        indirect.evaluateIndirect();
        ASSERT_EQ(indirect.evaluationA.count, 1u);
        ASSERT_EQ(indirect.evaluationB.count, 1u);
        ASSERT_TRUE(aperture.connectDA(*tiki->camera, y2, thread.importanceTree.nodes[0].position));
        aperture.evaluateDA();
        ASSERT_EQ(aperture.evaluationB.count, 1u);
        apertureFrom = thread.importanceTree.nodes[0].position;
    }

    Weights generatedWeights() const
    {
        Weights w = weights();
        // The aperture join leaves from the lens point the camera root took.
        if (options.specularAt != 1)
            w.aperture = tiki->computeMisDirectAperture(thread, thread.radianceTree, aperture, apertureFrom, 0);
        return w;
    }

    // Long free paths: the medium never stops a ray before its surface.
    atlas_test::ScriptedRandom random{std::vector<double>(64, 0.99)};
    NestedBranch const clear{};
    VectorizedData wavelengths{};
    double3 apertureFrom{0.0, 0.0, 0.0};
};

TEST_F(AtlasMisGeneratedPath, WeightsOfEveryStrategyFormingTheGrownPathSumToOne)
{
    struct Case {
        char const* what;
        PathOptions options;
    };
    Case const cases[] = {
        {"Lambert box, rectangle light", {}},
        {"light masked at v2", {false, 0, false, true}},
        {"point light", {true, 0, false, false}},
        {"mirror at v1", {false, 1, false, false}},
        {"mirror at v2", {false, 2, false, false}},
        {"scattering medium between v1 and v2", {false, 0, true, false}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(grow(c.options));
        Weights const w = generatedWeights();
        EXPECT_NEAR(w.sum(), 1.0, kSumTolerance)
            << "hit " << w.hit << " direct light " << w.directLight << " indirect " << w.indirect << " aperture "
            << w.aperture;
        if (!c.options.pointLight) {
            EXPECT_GT(w.hit, 1e-6);
        }
        if (c.options.specularAt != 1) {
            EXPECT_GT(w.aperture, 1e-6);
        }
        if (c.options.specularAt == 0) {
            EXPECT_GT(w.indirect, 1e-6);
        }
        if (c.options.specularAt != 2 && !c.options.maskLightAtV2) {
            EXPECT_GT(w.directLight, 1e-6);
        }
    }
}

} // namespace
