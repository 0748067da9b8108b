#pragma once

// One light path fixed through a small Lambert box, grown into both vertex
// trees by hand as the tracing grows them: camera root c0 -> v1 (floor) ->
// v2 (wall) -> the emitter vertex on the light, and emitter root y0 -> y1
// (at v2) -> y2 (at v1). The strategies that form the path are the emitter
// hit of the camera path, direct lighting at v2, the join of v1 with y1 and
// the join of y2 with the aperture. Variants: a point light, a specular lobe
// at v1 or v2, a grey scattering medium between v1 and v2, the region of v2
// denying direct lighting the light.

#include "tests/engine/scene_kit.h"

#include "engine/atlas/emitter_sample.h"
#include "engine/atlas/guiding_records.h"
#include "engine/atlas/tiki_mis.h"
#include "engine/atlas/tiki_thread.h"
#include "engine/solvers/tiki.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace mis_test {

using namespace tq::quelt;

inline std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

struct PathOptions {
    bool pointLight = false;
    // 0: none; 1 or 2: the lobe at v1 or v2 is a mirror.
    int specularAt = 0;
    bool medium = false;
    // The region of v2 (both trees' vertices there) denies direct lighting
    // the light.
    bool maskLightAtV2 = false;
    // The camera sees v2 directly: c0 -> v2 -> light against y0 -> y1,
    // formed by the hit, direct lighting at v2 and y1 joined to the aperture.
    bool shortPath = false;
};

// The cosine of a direction with a single-precision normal.
inline double dot3(double3 a, float3 b)
{
    return dot(a, widen(b));
}
inline float3 single(double3 a)
{
    return float3{float(a.x), float(a.y), float(a.z)};
}

class MisPath : public ::testing::Test {
protected:
    static constexpr float kAlbedo = 0.7f;
    static constexpr double kInvPi = 0.31830988618379067;

    void build(PathOptions const& o)
    {
        options = o;
        kit = std::make_unique<scene_kit::Kit>(kDefinitions);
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
        kit->camera(single(eye), single(o.shortPath ? p2 : p1), float3{0.f, 0.f, 1.f}, 40.f, {16, 16});
        ASSERT_TRUE(kit->finish()) << kit->error();
        tiki = std::make_unique<Tiki>(kit->beauty);
        tiki->initialize(kit->scene().view());
        tiki->tikiMode = kTikiBpt;
        ASSERT_NE(tiki->camera, nullptr);
        ASSERT_TRUE(thread.importanceTree.create(8));
        ASSERT_TRUE(thread.radianceTree.create(8));
        cameraSide[0] = cameraSide[1] = cameraSide[2] = nullptr;
        std::uint64_t const mask = o.maskLightAtV2 ? ~(std::uint64_t(1) << light->emitterData->listIndex) : ~0ull;
        region.activeDeeper = mask;
        region.activePrimary = mask;
        ASSERT_NO_FATAL_FAILURE(chooseLightPoint());
        ASSERT_NO_FATAL_FAILURE(growCameraTree());
        ASSERT_NO_FATAL_FAILURE(growLightTree());
        ASSERT_NO_FATAL_FAILURE(connect());
    }

    // The light point direct lighting at v2 picks, with the density the
    // solver names for it.
    void chooseLightPoint()
    {
        ImportanceNode probe;
        probe.kind = nodeSurface;
        probe.material = wall->material;
        probe.position = p2;
        probe.facingNormal = n2;
        probe.t = 1.0;
        sample = EmitterSample{};
        sample.position = p2;
        sample.normal = n2;
        sample.element = noIndex;
        ASSERT_TRUE(EmitterSampling::generateForDL(kit->scene().renderData, sample, 0.3, double2{0.4, 0.6}, probe,
                                                   ~0ull));
        Impact hit;
        hit.element = sample.element;
        hit.uv = sample.uv;
        hit.instance = light->index;
        sample.pdfArea = tiki->pdfEmitterAreaSampleDL(probe, hit, sample.position, false, ~0ull);
        ASSERT_GT(sample.pdfArea, 0.0);
        pL = sample.position;
    }

    static MaterialSampleBPT lobe(double3 out, double pdf, double pdfReverse, bool specular)
    {
        MaterialSampleBPT s{};
        s.pdf = pdf;
        s.pdfReverse = pdfReverse;
        s.weight = specFilled(kAlbedo);
        s.weightReverse = specFilled(kAlbedo);
        s.wi = out;
        s.crossedIor = nullptr;
        s.smoothness = specular ? 1.f : 0.f;
        s.wavelengthIndex = NodeBranch::kAllLanes;
        s.reserved = 0;
        s.context = nullptr;
        return s;
    }

    // A Lambert lobe at a surface of normal n: from the direction toward
    // the previous vertex to the next one.
    static MaterialSampleBPT lambert(float3 n, double3 toPrevious, double3 toNext, bool specular)
    {
        return lobe(toNext, std::fabs(dot3(toNext, n)) * kInvPi, std::fabs(dot3(toPrevious, n)) * kInvPi, specular);
    }

    MaterialContributionBPT evaluation(float3 n, double3 toPrevious, double3 toNext) const
    {
        MaterialContributionBPT e{};
        e.pdf = std::fabs(dot3(toNext, n)) * kInvPi;
        e.pdfReverse = std::fabs(dot3(toPrevious, n)) * kInvPi;
        e.value = specFilled(kAlbedo);
        e.valueReverse = specFilled(kAlbedo);
        e.context = nullptr;
        e.smoothness = 0.f;
        return e;
    }

    template <class Node>
    void place(Node& v, double3 from, double3 at, float3 normal, Instance const* instance)
    {
        double3 const d = sub(at, from);
        v.kind = nodeSurface;
        v.position = at;
        v.t = length(d);
        v.inverseDistanceSquared = 1.0 / dot(d, d);
        v.geometricNormal = normal;
        v.facingNormal = dot3(d, normal) < 0.0 ? normal : float3{-normal.x, -normal.y, -normal.z};
        v.instance = instance;
        v.instanceIndex = instance->index;
        v.material = instance->material;
    }

    NestedBranch const* segmentMedium() const { return options.medium ? &medium : nullptr; }

    template <class Node>
    float rouletteAt(Node const& h, MaterialSampleBPT const& s, bool lightSide) const
    {
        float const smooth = combineSmoothness(h.pathSmoothness, s.smoothness);
        float const t = mis::max8(s.weight);
        return lightSide ? tiki->computeRadianceRoulette(thread, unsigned(h.depth), smooth, t)
                         : tiki->computeImportanceRoulette(thread, unsigned(h.depth), smooth, t);
    }

    void growCameraTree()
    {
        ImportanceTree& tree = thread.importanceTree;
        tree.resetForSample(1);
        ImportanceNode& c0 = tree.nodes[0];
        c0 = ImportanceNode{};
        c0.kind = nodeCamera;
        c0.position = eye;
        c0.depth = 1;
        c0.pathSmoothness = -1.f;
        c0.pdfArea = PdfAreaProduct{1.0, 0};
        c0.throughput = specFilled(1.f);
        c0.facingNormal = tiki->camera->onGetNormal();
        c0.material = &tree.aperture;

        // The camera ray, then Lambert bounces through the camera-side
        // points, then the bounce that hits the light.
        ImportanceNode* h = &c0;
        double3 previous = eye;
        MaterialSampleBPT s = lobe(double3{}, 0.0, 1.0, false);
        int const first = options.shortPath ? 1 : 0;
        double3 const points[] = {p1, p2, pL};
        float3 const normals[] = {n1, n2, sample.normal};
        Instance const* instances[] = {floor, wall, light};
        for (int i = first; i < 3; ++i) {
            if (i == 2 && options.pointLight)
                break;
            double3 const d = normalize(sub(points[i], h->position));
            float probability = 1.f;
            NestedBranch const* nested = nullptr;
            if (h == &c0) {
                s = lobe(d, tiki->camera->onPdfExitingDirection(float2{0.f, 0.f}, eye, d), 1.0, false);
                s.weight = specFilled(1.f);
                s.crossedIor = &tree.iorVacuum;
            } else {
                float3 const n = normals[i - 1];
                s = lambert(n, normalize(sub(previous, h->position)), d, options.specularAt == i);
                probability = rouletteAt(*h, s, false);
                nested = i == 1 ? segmentMedium() : nullptr;
            }
            float3 const nh = h == &c0 ? c0.facingNormal : normals[i - 1];
            NodeBranch const b(*h, ControlBounces{}, nested, s, std::fabs(dot3(d, nh)), probability, nullptr);
            ImportanceNode& v = tree.extend(*h, b);
            ASSERT_FALSE(tree.isScratch(v));
            place(v, h->position, points[i], normals[i], instances[i]);
            if (i == 2) {
                v.kind = nodeEmitter;
                v.element = sample.element;
                v.uv = sample.uv;
            }
            ASSERT_TRUE(tree.completeExtension(*h, v, nullptr));
            if (i == 1)
                v.region = &region;
            cameraSide[i] = &v;
            previous = h->position;
            h = &v;
        }
        if (options.pointLight)
            return;
        ImportanceNode& e = *cameraSide[2];
        // The emitter's context: the direction back toward v2 in its frame.
        emitterContext = MaterialContext{};
        emitterContext.frame = TangentFrame(sample.normal);
        double3 const back = normalize(sub(p2, pL));
        emitterContext.woLocal = float3{float(dot3(back, emitterContext.frame.tangent)),
                                        float(dot3(back, emitterContext.frame.bitangent)),
                                        float(dot3(back, emitterContext.frame.normal))};
        e.materialContext = &emitterContext;
    }

    void growLightTree()
    {
        RadianceTree& tree = thread.radianceTree;
        tree.resetForSample(1);
        RadianceNode& y0 = tree.nodes[0];
        y0 = RadianceNode{};
        y0.kind = nodeEmitter;
        y0.position = pL;
        y0.depth = 1;
        y0.pathSmoothness = -1.f;
        y0.instance = light;
        y0.instanceIndex = light->index;
        y0.material = light->material;
        y0.element = sample.element;
        y0.uv = sample.uv;
        y0.geometricNormal = sample.normal;
        y0.facingNormal = sample.normal;
        y0.throughput = specFilled(1.f);
        y0.pdfArea = PdfAreaProduct::of(std::max(tiki->pdfEmitterAreaSample(*light, sample.element), 1e-24));

        // The emission toward v2.
        Emitter const& emitter = static_cast<Emitter const&>(*light->material);
        TangentFrame const frame(sample.normal);
        double3 const dL2 = normalize(sub(p2, pL));
        double3 const local{dot3(dL2, frame.tangent), dot3(dL2, frame.bitangent), dot3(dL2, frame.normal)};
        MaterialSampleBPT emission = lobe(dL2, emitter.onTracePdf(local, pL, frame), 1.0, false);
        emission.smoothness = emitter.onSmoothness();
        emission.crossedIor = &tree.iorVacuum;
        NodeBranch const b0(y0, ControlBounces{}, nullptr, emission, dot3(dL2, sample.normal), 1.f, nullptr);
        RadianceNode& y1 = tree.extend(y0, b0);
        place(y1, pL, p2, n2, wall);
        ASSERT_TRUE(tree.completeExtension(y0, y1, nullptr));
        y1.region = &region;
        if (options.shortPath)
            return;

        double3 const d21 = normalize(sub(p1, p2));
        MaterialSampleBPT const s1 = lambert(n2, dL2, d21, options.specularAt == 2);
        NodeBranch const b1(y1, ControlBounces{}, segmentMedium(), s1, std::fabs(dot3(d21, n2)),
                            rouletteAt(y1, s1, true), nullptr);
        RadianceNode& y2 = tree.extend(y1, b1);
        place(y2, p2, p1, n1, floor);
        ASSERT_TRUE(tree.completeExtension(y1, y2, nullptr));
    }

    void connect()
    {
        RadianceNode const& y1 = thread.radianceTree.nodes[1];
        double3 const to0 = normalize(sub(eye, p1));
        double3 const to1 = normalize(sub(p1, p2));
        double3 const to2 = normalize(sub(p2, p1));
        double3 const toL = normalize(sub(pL, p2));
        double3 const toEye = normalize(sub(eye, p2));

        ASSERT_TRUE(directLight.connectDL(*cameraSide[1], sample));
        directLight.evaluationA.count = 1;
        directLight.evaluationA.contributions[0] = evaluation(n2, options.shortPath ? toEye : to1, toL);

        if (options.shortPath) {
            ASSERT_TRUE(aperture.connectDA(*tiki->camera, y1, eye));
            aperture.evaluationB.count = 1;
            aperture.evaluationB.contributions[0] = evaluation(n2, toL, toEye);
            return;
        }
        ASSERT_TRUE(indirect.connectIndirect(*cameraSide[0], y1));
        indirect.evaluationA.count = 1;
        indirect.evaluationA.contributions[0] = evaluation(n1, to0, to2);
        indirect.evaluationB.count = 1;
        indirect.evaluationB.contributions[0] = evaluation(n2, toL, to1);

        ASSERT_TRUE(aperture.connectDA(*tiki->camera, thread.radianceTree.nodes[2], eye));
        aperture.evaluationB.count = 1;
        aperture.evaluationB.contributions[0] = evaluation(n1, to2, to0);
    }

    ImportanceNode const& emitterHit() const { return *cameraSide[2]; }

    // The weights of the strategies that form the path, in the order hit,
    // direct light, indirect join, aperture join; a strategy that cannot
    // form it (a point light's hit, a join at a mirror) gives 0.
    struct Weights {
        double hit = 0.0;
        double directLight = 0.0;
        double indirect = 0.0;
        double aperture = 0.0;
        double sum() const { return hit + directLight + indirect + aperture; }
    };
    Weights weights() const
    {
        SpecF const ones = specFilled(1.f);
        Weights w;
        if (!options.pointLight)
            w.hit = tiki->computeMisImpactEmitter(thread, emitterHit(), ones);
        bool const mirrorAt1 = options.specularAt == 1;
        bool const mirrorAt2 = options.specularAt == 2;
        if (!mirrorAt2 && !options.maskLightAtV2)
            w.directLight = tiki->computeMisDirectLighting(thread, directLight, 0, false, ones);
        if (!mirrorAt1 && !mirrorAt2 && !options.shortPath)
            w.indirect = tiki->computeMisIndirectConnection(thread, *cameraSide[0], thread.radianceTree.nodes[1],
                                                            indirect, 0, 0, options.medium ? &sigmaS : nullptr,
                                                            options.medium ? &sigmaT : nullptr);
        if (!mirrorAt1 && !(options.shortPath && mirrorAt2))
            w.aperture = tiki->computeMisDirectAperture(thread, thread.radianceTree, aperture, eye, 0);
        return w;
    }

    PathOptions options;
    std::unique_ptr<scene_kit::Kit> kit;
    std::unique_ptr<Tiki> tiki;
    TikiThread thread;
    guiding::ViewportRegion region;
    Instance* floor = nullptr;
    Instance* wall = nullptr;
    Instance* light = nullptr;
    EmitterSample sample{};
    MaterialContext emitterContext{};
    TreeConnection directLight;
    TreeConnection indirect;
    TreeConnection aperture;
    // The camera-side vertices at v1, v2 and on the light; null where the
    // path has none.
    ImportanceNode* cameraSide[3] = {nullptr, nullptr, nullptr};

    double3 const eye{-0.5, -1.5, 1.0};
    double3 const p1{0.3, -0.2, 0.0};
    float3 const n1{0.f, 0.f, 1.f};
    double3 const p2{1.0, 0.1, 1.2};
    float3 const n2{-1.f, 0.f, 0.f};
    double3 pL{0.0, 0.0, 2.0};
    // A grey medium between v1 and v2.
    SpecF const sigmaT = specFilled(0.4f);
    SpecF const sigmaS = specFilled(0.3f);
    NestedBranch const medium{nullptr, nullptr, &sigmaT, &sigmaS, 0.f, mediumNone};
};

} // namespace mis_test
