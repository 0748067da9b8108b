// The caustic radii of the render region and the photon map through the
// Atlas loop: the bands of rows, the point a pixel's camera path sees, the
// radius it gives, and real renders in which workers store photons that the
// next iteration's map holds.

#include "tests/engine/solver_test_support.h"

#include "tests/engine/atlas/atlas_test_materials.h"

#include "core/system/tq_log_once.h"
#include "engine/colour/colour_conversion.h"
#include "engine/materials/material_lambert.h"
#include "engine/solvers/tiki.h"
#include "tests/engine/scene_kit.h"
#include "tests/support/log_capture.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <vector>

namespace {

using namespace solver_test;
using atlas_test::PlainMaterial;
using tq::LogType;
using tq::quelt::double3;
using tq::quelt::float3;
using tq::quelt::Rgb;
using tq::quelt::ImportanceNode;
using tq::quelt::ImportanceTree;
using tq::quelt::NodeBranch;
using tq::quelt::Tiki;
using tq::quelt::TikiThread;
using tq::quelt::uint2;

TEST(CausticRadii, BandsOfRows)
{
    struct Case {
        unsigned height;
        unsigned workers;
        std::vector<unsigned> rows;
    };
    Case const cases[] = {
        {10, 4, {3, 2, 2, 3}}, {2, 4, {1, 0, 0, 1}}, {1, 1, {1}}, {7, 1, {7}},
        {0, 3, {0, 0, 0}},     {16, 4, {5, 4, 4, 3}}, {3, 2, {2, 1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " rows, " << c.workers << " workers");
        std::vector<int> cover(c.height, 0);
        for (unsigned w = 0; w < c.workers; ++w) {
            unsigned first = 0;
            unsigned rows = 0;
            Tiki::causticRadiiBand(w, c.workers, c.height, first, rows);
            EXPECT_EQ(rows, c.rows[w]) << "worker " << w;
            for (unsigned y = first; y < first + rows && y < c.height; ++y)
                ++cover[y];
        }
        for (unsigned y = 0; y < c.height; ++y)
            EXPECT_EQ(cover[y], 1) << "row " << y;
    }
}

TEST(CausticRadii, RadiusOfTheSeenPoint)
{
    // A wall at 10 seen through a lens of 50 mm, a sensor 36 mm wide over
    // 1000 columns: half a pixel is 0.018 mm.
    float const r = Tiki::causticPixelRadius(10.0, 0.5f * 0.036f / 1000.f, 0.05f);
    EXPECT_NEAR(r, 10.0 * 7.5 * std::atan(std::atan(0.00036)), 1e-8);
    EXPECT_NEAR(r, 0.027, 5e-4);
    EXPECT_EQ(Tiki::causticPixelRadius(0.0, 1e-5f, 0.05f), 0.f);
}

// Traced camera paths, one per pixel: a rough wall across the whole view at
// distance 10, continued from the wall by one branch, and a mirror across
// the view that turns every path onto a rough floor. A pixel's radius grows
// with the distance to the point it sees: the wall point, and the mirror
// point rather than the floor behind it.
TEST(CausticRadii, TracedPathsSizeThePixelsByWhatTheySee)
{
    for (bool throughMirror : {false, true}) {
        SCOPED_TRACE(throughMirror ? "mirror onto a floor" : "rough wall");
        scene_kit::Kit kit(QUELT_TEST_DATA_DIR "/qnd/geometry.qnd");
        ASSERT_TRUE(kit.ok()) << kit.error();
        atlas_test::MirrorMaterial mirror;
        tq::quelt::MaterialLambert* rough = kit.lambert(Rgb{0.5f, 0.5f, 0.5f});
        ASSERT_NE(rough, nullptr);
        tq::quelt::Instance* seen = nullptr;
        if (throughMirror) {
            double const s = 1.0 / std::sqrt(2.0);
            // Tilted to send +z toward -y, onto a floor at y = -3.
            seen = kit.rectangle(20.f, 20.f, scene_kit::placeRectangle({0, 0, 4}, {0, -s, -s}, {1, 0, 0}), mirror);
            kit.rectangle(100.f, 100.f, scene_kit::placeRectangle({0, -3, 4}, {0, 1, 0}, {1, 0, 0}), *rough);
        } else {
            seen = kit.rectangle(100.f, 100.f, scene_kit::placeRectangle({0, 0, 10}, {0, 0, -1}, {1, 0, 0}), *rough);
        }
        kit.camera(float3{0.f, 0.f, 0.f}, float3{0.f, 0.f, 10.f}, float3{0.f, 1.f, 0.f}, 10.f, {40, 32});
        ASSERT_TRUE(kit.finish()) << kit.error();

        Tiki tiki{Node()};
        tiki.scene = &kit.scene().view();
        tiki.camera = kit.scene().camera;
        tq::quelt::ColorConversion const conversion(tq::quelt::ColorConversion::CIE_1964_10deg);
        ASSERT_TRUE(tq::quelt::SpectralConversion::ComputeVectorizedData_1964(tiki.spectralTable,
                                                                              conversion.spectrumToXyz, 0));
        tiki.onCreate();
        tiki.onCreateThreads(4);
        ASSERT_EQ(tiki.pool.workers.size, 4u);
        tiki.causticsPreprocess(tiki.spectralTable.data[0]);

        tq::quelt::Camera const& cam = *tiki.camera;
        tq::quelt::float2 const sensor = cam.onGetSensorSize();
        float const halfPixel = 0.5f * std::max(sensor.x / 40.f, sensor.y / 32.f);
        float const focal = cam.onGetFocalLength();
        if (!throughMirror) {
            // The wall example: 7.5 x 10 x the half-pixel angle.
            EXPECT_NEAR(Tiki::causticPixelRadius(10.0, halfPixel, focal),
                        7.5 * 10.0 * std::atan(std::atan(double(halfPixel) / focal)), 1e-6);
        }
        ASSERT_EQ(tiki.causticRadii.size().x, 40u);
        ASSERT_EQ(tiki.causticRadii.size().y, 32u);
        for (std::uint32_t y = 0; y < 32; ++y) {
            for (std::uint32_t x = 0; x < 40; ++x) {
                // The distance along the pixel's centre ray; a jitter within
                // the pixel changes it by far less than a per cent.
                float3 o{};
                float3 d{};
                kit.pixelRay(o, d, float(x) + 0.5f, float(y) + 0.5f);
                std::uint32_t hit = 0;
                float distance = 0.f;
                ASSERT_TRUE(kit.trace(o, d, hit, distance));
                ASSERT_EQ(hit, seen->index) << x << ", " << y;
                float const expected = Tiki::causticPixelRadius(distance, halfPixel, focal);
                ASSERT_NEAR(tiki.causticRadii.image(x, y), expected, 0.01f * expected) << x << ", " << y;
            }
        }
        EXPECT_EQ(tiki.maxCausticRadius, tiki.causticRadii.maximumValue());
        EXPECT_EQ(tiki.pixelsPerThread, 40u * 32u / 4u);
    }
}

// Hand-built camera paths: a root, then vertices each with one child.
class CausticSeenPoint : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree.create(16));
        rough.lowestSmoothness = 0.f;
        mirror.lowestSmoothness = 1.f;
        glass.lowestSmoothness = 1.f;
        tree.count = 1;
        tree.nodes.data[0] = ImportanceNode{};
        tree.nodes.data[0].position = double3{0, 0, -1};
    }

    // Appends a vertex at z reached by a branch of the given smoothness and
    // flags, as the child of the last one.
    ImportanceNode& add(double z, tq::quelt::Material const* m, float smoothness, std::uint16_t flags)
    {
        ImportanceNode& parent = tree.nodes.data[tree.count - 1];
        parent.children[parent.childCount++] = tree.count;
        ImportanceNode& v = tree.nodes.data[tree.count++];
        v = ImportanceNode{};
        v.position = double3{0, 0, z};
        v.material = m;
        v.branch.smoothness = smoothness;
        v.branch.flags = flags;
        return v;
    }

    double seenZ()
    {
        double3 seen{0, 0, -99};
        return Tiki::causticSeenPoint(tree, seen) ? seen.z : -99.0;
    }

    ImportanceTree tree;
    PlainMaterial rough{tq::quelt::sideReflects};
    PlainMaterial mirror{tq::quelt::sideReflects};
    PlainMaterial glass{tq::quelt::sideTransmits};
};

TEST_F(CausticSeenPoint, WallMirrorPaneAndPassThrough)
{
    std::uint16_t const reflection = tq::quelt::branchNoMediumChange;
    // A rough wall whose path ends there sets nothing.
    add(10, &rough, 1.f, 0);
    EXPECT_EQ(seenZ(), -99.0);
    // Continued by one branch, the wall is the point.
    add(5, &rough, 0.f, reflection);
    EXPECT_EQ(seenZ(), 10.0);

    // A first hit on a mirror that reflects toward a rough floor: the mirror.
    SetUp();
    add(4, &mirror, 1.f, 0);
    add(8, &rough, 1.f, reflection);
    add(2, &rough, 0.f, reflection);
    EXPECT_EQ(seenZ(), 4.0);

    // Through a glass pane (two refractions) onto a rough floor: the floor.
    SetUp();
    add(3, &glass, 1.f, 0);
    add(3.1, &glass, 1.f, 0);
    add(7, &rough, 1.f, 0);
    add(1, &rough, 0.f, reflection);
    EXPECT_EQ(seenZ(), 7.0);
    // A glass pane that the path ends behind: its first surface was seen.
    SetUp();
    add(3, &glass, 1.f, 0);
    add(3.1, &glass, 1.f, 0);
    add(7, &rough, 1.f, 0);
    EXPECT_EQ(seenZ(), 3.0);

    // A pass-through counts no level: the surface behind it is still the
    // first one seen, and a rough one there is the point.
    SetUp();
    add(2, &glass, 1.f, 0);
    add(2, &rough, NodeBranch::kPassThrough, 0);
    add(6, &rough, 0.f, reflection);
    EXPECT_EQ(seenZ(), 2.0);

    // A camera without a path sees nothing.
    SetUp();
    EXPECT_EQ(seenZ(), -99.0);
}

// Each worker walks its job as the per-sample driver does and stores one
// photon per pixel, at the pixel, with the pass in its power; at the start
// of every job it notes how many photons the map holds.
class PhotonTiki : public Tiki {
public:
    explicit PhotonTiki(Node pass) : Tiki(std::move(pass)) {}
    ~PhotonTiki() override { join(); }

    void join()
    {
        if (renderThread.joinable())
            renderThread.join();
    }

    void onStartThread(tq::quelt::ThreadOld& thread) override
    {
        auto& w = static_cast<TikiThread&>(thread);
        std::uint32_t const pass = w.firstPass;
        if (pass < mapSizes.size())
            mapSizes[pass].store(photonMap.positions.size);
        uint2 const origin = camera->sensor.regionOffset;
        uint2 const size = camera->sensor.regionSize;
        while (w.passes.load(std::memory_order_relaxed) != 0) {
            pool.onSplitJobIfRequested(w);
            uint2 const p = w.current;
            if (p.x >= origin.x && p.x < origin.x + size.x && p.y >= origin.y && p.y < origin.y + size.y) {
                ++film.buffers.production.sampleCounts(p.x, p.y);
                ++w.passSamples;
                tq::quelt::PhotonCaustic* photon = w.photons.add();
                if (photon != nullptr) {
                    *photon = tq::quelt::PhotonCaustic{};
                    photon->power = tq::quelt::float3{float(pass), 0.f, 0.f};
                    photon->position = tq::quelt::float3{float(p.x), float(p.y), 0.f};
                }
            }
            if (!w.nextPixel())
                break;
        }
    }

    bool onWriteImage(Node, String, unsigned long long, String,
                      tq::quelt::Vector2d<tq::quelt::float3, true> const*) override
    {
        return true;
    }

    std::vector<std::atomic<std::uint64_t>> mapSizes = std::vector<std::atomic<std::uint64_t>>(8);
};

class CausticLoop : public SolverScene {};

TEST_F(CausticLoop, EachIterationSearchesThePhotonsOfThePreviousOne)
{
    setResolution(8, 10);
    scene->camera->sensor.regionOffset = {1, 2};
    scene->camera->sensor.regionSize = {6, 5};
    ASSERT_TRUE(settings.findInput("threads").set(3LL));
    tq::beginLogRound();
    tq_test::LogCapture log;
    PhotonTiki tiki(beauty);
    tiki.parameters.renderLevelSamples = 3;
    tiki.start(scene->view(), 1);
    tiki.join();
    ASSERT_FALSE(tiki.failed);
    EXPECT_EQ(tiki.iterations, 3u);

    // The gather map and the radii cover the region; the scene has no space
    // partition to trace camera paths in, so every radius is 0 and the map
    // is built with the smallest.
    EXPECT_EQ(tiki.causticGatherMap.cells.width, 6u);
    EXPECT_EQ(tiki.causticGatherMap.cells.height, 5u);
    ASSERT_EQ(tiki.causticRadii.size().x, 6u);
    ASSERT_EQ(tiki.causticRadii.size().y, 5u);
    EXPECT_EQ(tiki.causticRadii.maximumValue(), 1.1754944e-38f);
    EXPECT_EQ(tiki.maxCausticRadius, Tiki::kMinCausticRadius);
    EXPECT_EQ(tiki.pixelsPerThread, 10u);
    EXPECT_EQ(tiki.causticLightPaths, 30u);
    EXPECT_EQ(log.count(LogType::Warning), 0u) << log.dump();

    // The first iteration finds no photons, every later one those of the
    // iteration before; the last merge holds the last iteration's.
    EXPECT_EQ(tiki.mapSizes[0].load(), 0u);
    EXPECT_EQ(tiki.mapSizes[1].load(), 30u);
    EXPECT_EQ(tiki.mapSizes[2].load(), 30u);
    ASSERT_EQ(tiki.photonMap.positions.size, 30u);
    std::vector<int> seen(8 * 10, 0);
    for (std::uint64_t i = 0; i < tiki.photonMap.positions.size; ++i) {
        tq::quelt::PhotonCaustic const p = tiki.photonMap.photon(static_cast<std::uint32_t>(i));
        EXPECT_EQ(p.power.x, 2.f);
        ++seen[std::size_t(p.position.y) * 8 + std::size_t(p.position.x)];
    }
    for (std::uint32_t y = 0; y < 10; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(seen[y * 8 + x], (x >= 1 && x < 7 && y >= 2 && y < 7) ? 1 : 0) << x << ", " << y;

    // The next render of the same solver starts without the old photons
    // (and without resuming from the first one's render state).
    std::filesystem::remove(at("shot.qsi"));
    for (auto& size : tiki.mapSizes)
        size.store(99);
    tiki.parameters.renderLevelSamples = 2;
    tiki.start(scene->view(), 1);
    tiki.join();
    ASSERT_FALSE(tiki.failed);
    EXPECT_EQ(tiki.mapSizes[0].load(), 0u);
    EXPECT_EQ(tiki.mapSizes[1].load(), 30u);
}

} // namespace
