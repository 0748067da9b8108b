// Photon estimates at a camera-side vertex: one photon's contribution (its
// side, the visibility of photons on differently oriented surfaces, the
// material's weight toward the photon, grazing arrivals), and the estimates
// over the map with a fixed radius and with a gather point, including a
// search that passes more photons than it lists.

#include "tests/engine/solver_test_support.h"

#include "tests/engine/atlas/atlas_test_materials.h"
#include "tests/engine/scene_kit.h"

#include "engine/colour/colour_conversion.h"
#include "engine/solvers/tiki.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace solver_test;
using tq::quelt::double3;
using tq::quelt::float3;
using tq::quelt::ImportanceNode;
using tq::quelt::MaterialContext;
using tq::quelt::PhotonCaustic;
using tq::quelt::SpecF;
using tq::quelt::Tiki;

constexpr double kPi = 3.14159265358979323846;

// One lobe of a fixed density and weight toward every direction.
class ConstantLobe : public atlas_test::PlainMaterial {
public:
    ConstantLobe() : PlainMaterial(tq::quelt::sideReflects) {}
    void onEvaluate(tq::quelt::MaterialEvaluateBPT& e, double3 const& wi, double3 const&,
                    MaterialContext const& ctx) const override
    {
        lastDirection = wi;
        if (tq::quelt::MaterialContributionBPT* c = e.append()) {
            c->pdf = pdf;
            c->pdfReverse = pdf;
            c->value = tq::quelt::specFilled(weight);
            c->valueReverse = c->value;
            c->context = &ctx;
            c->smoothness = 0.f;
        }
    }
    double pdf = 0.5;
    float weight = 0.8f;
    mutable double3 lastDirection{0, 0, 0};
};

PhotonCaustic photon(float3 position, float3 direction)
{
    PhotonCaustic p{};
    p.power = float3{0.4f, 0.3f, 0.2f};
    p.direction = direction;
    p.facingNormal = float3{0.f, 0.f, 1.f};
    p.geometricNormal = float3{0.f, 0.f, 1.f};
    p.position = position;
    return p;
}

class PhotonEstimate : public SolverScene {
protected:
    void SetUp() override
    {
        SolverScene::SetUp();
        tiki = std::make_unique<Tiki>(beauty);
        // One wavelength set whose red basis is 1 and the others 0: a
        // photon's spectrum is its red component in every lane.
        ASSERT_TRUE(tiki->spectralTable.create(1));
        tq::quelt::SpectralConversion::VectorizedData& set = tiki->spectralTable.data[0];
        set = {};
        for (float& v : set.emissionRed)
            v = 1.f;
        ctx = MaterialContext{};
        ctx.frame = tq::quelt::TangentFrame(float3{0.f, 0.f, 1.f});
        vertex.kind = tq::quelt::nodeSurface;
        vertex.position = double3{0, 0, 0};
        vertex.facingNormal = float3{0.f, 0.f, 1.f};
        vertex.geometricNormal = float3{0.f, 0.f, 1.f};
        vertex.material = &lobe;
        vertex.materialContext = &ctx;
    }

    float red(PhotonCaustic const& p) const
    {
        return tq::quelt::ColorConversion::XyzToRgb(tq::quelt::Xyz{p.power.x, p.power.y, p.power.z}).r;
    }

    // What one photon arriving at cosine c adds: its spectrum times the
    // lobe's weight times its density over c.
    double single(PhotonCaustic const& p, double c) const
    {
        return double(red(p)) * lobe.weight * lobe.pdf / c;
    }

    float evaluate(PhotonCaustic const& p) const
    {
        SpecF result = tq::quelt::specFilled(0.f);
        tiki->evaluatePhoton(result, vertex, p);
        for (float v : result.v)
            EXPECT_EQ(v, result.v[0]);
        return result.v[0];
    }

    void buildMap(std::vector<PhotonCaustic> const& photons, float radius)
    {
        tq::quelt::Vector<PhotonCaustic, true> list;
        ASSERT_TRUE(list.create(photons.size()));
        std::copy(photons.begin(), photons.end(), list.data);
        ASSERT_TRUE(tiki->photonMap.createNumPhotons(photons.size()));
        ASSERT_TRUE(tiki->photonMap.copyPhotons(list, 0));
        tiki->photonMap.create(false, radius, false);
    }

    std::unique_ptr<Tiki> tiki;
    ConstantLobe lobe;
    MaterialContext ctx{};
    ImportanceNode vertex;
};

TEST_F(PhotonEstimate, OnePhoton)
{
    float3 const slanted{0.6f, 0.f, 0.8f};
    PhotonCaustic const front = photon(float3{0.1f, 0.f, 0.f}, slanted);
    EXPECT_NEAR(evaluate(front), single(front, 0.8), 1e-5);
    // The material is asked toward the photon's arrival direction.
    EXPECT_NEAR(lobe.lastDirection.x, 0.6, 1e-7);

    // A photon on the back of a thin wall never counts.
    PhotonCaustic back = front;
    back.facingNormal = float3{0.f, 0.f, -1.f};
    EXPECT_EQ(evaluate(back), 0.f);
    // Arriving at grazing, it would divide by almost 0: nothing.
    EXPECT_EQ(evaluate(photon(float3{0.1f, 0.f, 0.f}, float3{1.f, 0.f, 0.f})), 0.f);
    // No entry of the material above the density floor: nothing.
    lobe.pdf = 1e-7;
    EXPECT_EQ(evaluate(front), 0.f);
    lobe.pdf = 0.5;
    // A photon on a differently oriented surface counts only when it can be
    // seen, which needs the scene.
    PhotonCaustic turned = front;
    turned.geometricNormal = float3{1.f, 0.f, 0.f};
    EXPECT_EQ(evaluate(turned), 0.f);
}

TEST_F(PhotonEstimate, DifferentlyOrientedSurfacesOnlyWhenVisible)
{
    atlas_test::PlainMaterial const wall(tq::quelt::sideReflects);
    scene_kit::Kit kit(QUELT_TEST_DATA_DIR "/qnd/geometry.qnd");
    ASSERT_TRUE(kit.ok()) << kit.error();
    // A wall across the x axis at x = 0.5, 1 wide and 1 high.
    kit.rectangle(1.f, 1.f, scene_kit::placeRectangle({0.5, 0, 0}, {-1, 0, 0}, {0, 0, 1}), wall);
    kit.camera(float3{0.f, 0.f, -3.f}, float3{0.f, 0.f, 0.f}, float3{0.f, 1.f, 0.f}, 40.f, {8, 8});
    ASSERT_TRUE(kit.finish()) << kit.error();
    tiki->scene = &kit.scene().view();

    float3 const down{0.f, 0.f, 1.f};
    PhotonCaustic behind = photon(float3{1.f, 0.f, 0.f}, down);
    behind.geometricNormal = float3{1.f, 0.f, 0.f};
    PhotonCaustic beside = photon(float3{0.f, 1.f, 0.f}, down);
    beside.geometricNormal = float3{1.f, 0.f, 0.f};
    EXPECT_EQ(evaluate(behind), 0.f);
    EXPECT_NEAR(evaluate(beside), single(beside, 1.0), 1e-5);
    // The same surface needs no test: the wall does not matter.
    PhotonCaustic flat = behind;
    flat.geometricNormal = float3{0.f, 0.f, 1.f};
    EXPECT_NEAR(evaluate(flat), single(flat, 1.0), 1e-5);
    tiki->scene = nullptr;
}

TEST_F(PhotonEstimate, FixedRadiusAndGatherPointEstimates)
{
    float3 const down{0.f, 0.f, 1.f};
    float const r = 0.5f;
    tiki->causticLightPaths = 4;
    SpecF result = tq::quelt::specFilled(-1.f);
    // No photon found: false, the result untouched.
    EXPECT_FALSE(tiki->evaluatePhotonMapping(result, vertex, r));
    EXPECT_EQ(result.v[0], -1.f);

    // Photons found: their sum over the disc's area and the light paths.
    std::vector<PhotonCaustic> photons;
    for (int i = 0; i < 10; ++i)
        photons.push_back(photon(float3{0.02f * float(i), 0.f, 0.f}, down));
    photons.push_back(photon(float3{3.f, 0.f, 0.f}, down)); // outside the disc
    buildMap(photons, r);
    double const one = single(photons[0], 1.0);
    ASSERT_TRUE(tiki->evaluatePhotonMapping(result, vertex, r));
    EXPECT_NEAR(result.v[3], 10.0 * one / (kPi * r * r) / 4.0, 1e-5);
    // A material that gives nothing still found photons: true with 0.
    atlas_test::PlainMaterial blank(tq::quelt::sideReflects);
    vertex.material = &blank;
    ASSERT_TRUE(tiki->evaluatePhotonMapping(result, vertex, r));
    EXPECT_EQ(result.v[0], 0.f);
    vertex.material = &lobe;

    // 300 photons pass but 255 are listed: the listed ones stand for all.
    photons.clear();
    for (int i = 0; i < 300; ++i) {
        float const a = 0.1f * float(i);
        float const d = 0.4f * float(i) / 300.f;
        photons.push_back(photon(float3{d * std::cos(a), d * std::sin(a), 0.f}, down));
    }
    buildMap(photons, r);
    ASSERT_TRUE(tiki->evaluatePhotonMapping(result, vertex, r));
    EXPECT_NEAR(result.v[0], 300.0 * one / (kPi * r * r) / 4.0, 1e-4);

    // With a gather point: its radius, its histogram, and the estimate over
    // the disc it searched. 40 photons all on one side are far from uniform:
    // the radius shrinks while they are added, which leaves the estimate of
    // this search alone.
    tq::quelt::CausticGatherPointList list;
    list.addGatherPoint(float3{0.f, 0.f, 0.f}, float3{0.f, 0.f, 1.f}, float3{1.f, 0.f, 0.f}, float3{0.f, 1.f, 0.f},
                        8, 2, r, 0.1f, 5.f);
    ASSERT_EQ(list.size, 1u);
    photons.clear();
    for (int i = 0; i < 40; ++i)
        photons.push_back(photon(float3{0.01f + 0.002f * float(i), 0.001f, 0.f}, down));
    buildMap(photons, r);
    tq::quelt::CausticGatherPoint& point = list.data[0];
    ASSERT_TRUE(tiki->evaluatePhotonMapping(result, point, vertex));
    EXPECT_LT(point.radius, r);
    EXPECT_GE(point.radius, 0.1f);
    EXPECT_GT(point.testThreshold, 40.f);
    EXPECT_NEAR(result.v[0], 40.0 * one / (kPi * double(r) * r) / 4.0, 1e-3);
    // Far from every photon, the gather point finds nothing and stays.
    float const kept = point.radius;
    vertex.position = double3{10, 10, 10};
    EXPECT_FALSE(tiki->evaluatePhotonMapping(result, point, vertex));
    EXPECT_EQ(point.radius, kept);
}

// Light paths of the light-side tracing store the photons of a mirror
// caustic: a small light facing +x, a mirror at x = 2 turning +x up, and a
// rough ceiling at z = 3. Merged into the map as after an iteration, the
// estimates over discs of several radii agree: with the disc's area and the
// light paths they divide by, and with the wide disc passing more photons
// than a search lists.
TEST(PhotonEstimateOfTracedPhotons, MirrorCausticAgreesOverRadii)
{
    using namespace tq::quelt;
    scene_kit::Kit kit(QUELT_TEST_DATA_DIR "/qnd/geometry.qnd");
    ASSERT_TRUE(kit.ok()) << kit.error();
    atlas_test::MirrorMaterial mirror;
    EmitterArea* light = kit.areaEmitter(Rgb{1.f, 1.f, 1.f}, 5.f);
    kit.rectangle(0.2f, 0.2f, scene_kit::placeRectangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), *light);
    double const s = 1.0 / std::sqrt(2.0);
    kit.rectangle(1.f, 1.f, scene_kit::placeRectangle({2, 0, 0}, {-s, 0, s}, {0, 1, 0}), mirror);
    MaterialLambert* grey = kit.lambert(Rgb{0.5f, 0.5f, 0.5f});
    kit.rectangle(10.f, 10.f, scene_kit::placeRectangle({2, 0, 3}, {0, 0, -1}, {1, 0, 0}), *grey);
    kit.camera(float3{0.f, -6.f, 1.f}, float3{2.f, 0.f, 1.f}, float3{0.f, 0.f, 1.f}, 40.f, {8, 8});
    ASSERT_TRUE(kit.finish()) << kit.error();

    Tiki tiki(kit.beauty);
    tiki.initialize(kit.scene().view());
    tiki.onCreateThreads(1);
    ASSERT_EQ(tiki.pool.workers.size, 1u);
    tq::quelt::ColorConversion const conversion(tq::quelt::ColorConversion::CIE_1964_10deg);
    ASSERT_TRUE(SpectralConversion::ComputeVectorizedData_1964(tiki.spectralTable, conversion.spectrumToXyz, 0));
    tiki.parameters.directionalGuiding = false;
    TikiThread& worker = tiki.pool.workers[0];
    LdsSystemTiki2::Sampler& source = worker.sampler;
    source.useTable = false;
    source.rng.seed(3, 5);

    constexpr unsigned kLightPaths = 400000;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (unsigned i = 0; i < kLightPaths; ++i) {
        source.lightSample = u(rng);
        source.lightSamples[0] = double2{u(rng), u(rng)};
        source.lightSamples[1] = double2{u(rng), u(rng)};
        source.lightSamples[2] = double2{u(rng), u(rng)};
        double3 origin{0, 0, 0};
        if (tiki.prepareRadianceSample(worker, origin))
            tiki.traceRadiance(worker, worker.radianceTree.nodes.data[0], &origin);
    }
    ASSERT_GT(worker.photons.size, 1000u);
    PhotonCaustic const first = worker.photons[0];
    EXPECT_NEAR(first.position.z, 3.f, 1e-3f);
    tiki.maxCausticRadius = 0.35f;
    tiki.causticLightPaths = kLightPaths;
    tiki.createPhotonMapFromMerging();
    EXPECT_EQ(worker.photons.size, 0u);

    ConstantLobe lobe;
    MaterialContext ctx{};
    ctx.frame = TangentFrame(first.facingNormal);
    ImportanceNode vertex;
    vertex.kind = nodeSurface;
    vertex.facingNormal = first.facingNormal;
    vertex.geometricNormal = first.geometricNormal;
    vertex.material = &lobe;
    vertex.materialContext = &ctx;

    // Over the middle of the caustic, seen straight above the light's image.
    auto estimate = [&](float radius, unsigned& listed, unsigned& passed) {
        double sum = 0.0;
        listed = 0;
        passed = 0;
        for (double x : {1.9, 2.0, 2.1}) {
            for (double y : {-0.1, 0.0, 0.1}) {
                vertex.position = double3{x, y, double(first.position.z)};
                SpecF result = specFilled(0.f);
                unsigned ids[NearestSearchMaxRadius::kIdBufferSize];
                unsigned n = 0;
                unsigned all = 0;
                tiki.photonMap.findNearestsInDiscRadius(ids, n, vertex.position, vertex.facingNormal, radius, 0.01f,
                                                        &all);
                listed += n;
                passed += all;
                if (tiki.evaluatePhotonMapping(result, vertex, radius))
                    sum += result.v[2];
            }
        }
        return sum / 9.0;
    };
    unsigned listedNarrow = 0;
    unsigned passedNarrow = 0;
    unsigned listedWide = 0;
    unsigned passedWide = 0;
    double const narrow = estimate(0.12f, listedNarrow, passedNarrow);
    double const wide = estimate(0.35f, listedWide, passedWide);
    // Enough photons for a few per cent of noise in the narrow discs; the
    // wide ones pass more than a search lists.
    EXPECT_GT(passedNarrow, 9u * 150u);
    EXPECT_EQ(listedNarrow, passedNarrow);
    EXPECT_EQ(listedWide, 9u * 255u);
    EXPECT_GT(passedWide, 9u * 400u);
    ASSERT_GT(narrow, 0.0);
    EXPECT_NEAR(wide / narrow, 1.0, 0.1) << narrow << " " << wide << " " << passedNarrow << " " << passedWide;
}

} // namespace
