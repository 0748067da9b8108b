// The Atlas integrator's guiding records and merges: the suns' disk
// distributions (quadtree, depth, blend, the density of a disk point), the
// regions' emitter masks and the roulette values.

#include "engine/atlas/guiding_manager.h"

#include "engine/base/tangent_frame.h"
#include "engine/sampling/concentric_disk.h"
#include "engine/util/timer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace tq::quelt::guiding;
using tq::quelt::double2;
using tq::quelt::double3;
using tq::quelt::InstanceEmitterData;
using tq::quelt::Rng;
using tq::quelt::uint2;
using tq::quelt::Vector;

// A manager with `suns` disk distributions fed by one worker.
struct SunFixture {
    explicit SunFixture(std::uint32_t suns = 1)
    {
        EXPECT_TRUE(manager.create(uint2{8, 8}, emitters, false, false, false, false));
        EXPECT_TRUE(manager.directionalEmitters.create(suns));
        EXPECT_TRUE(manager.createThreads(1));
        EXPECT_TRUE(worker.create(manager));
        manager.threads[0] = &worker;
    }
    DirectionalContribution* cells() { return worker.emitters[0].data; }
    void fill(float count, float weight)
    {
        for (std::uint32_t i = 0; i < kDiskCells; ++i)
            cells()[i] = DirectionalContribution{weight * count, count};
    }

    Vector<InstanceEmitterData, false> emitters;
    Manager manager;
    ThreadData worker;
};

TEST(DirectionalGuiding, QuadtreeNodesSumTheirCells)
{
    QuadTreeFullDepth tree;
    ASSERT_TRUE(tree.create());
    for (std::uint32_t i = 0; i < kDiskCells; ++i)
        tree.leaves()[i] = DirectionalContribution{float(i % 512 < 256 ? 1 : 3), 1.0f};
    tree.sumLevels();
    EXPECT_FLOAT_EQ(tree.node(0, 0, 0).count, float(kDiskCells));
    EXPECT_FLOAT_EQ(tree.node(1, 0, 1).weight, 65536.0f);
    EXPECT_FLOAT_EQ(tree.node(1, 1, 0).weight, 3.0f * 65536.0f);
    EXPECT_FLOAT_EQ(tree.node(8, 5, 7).count, 4.0f);
    EXPECT_EQ(QuadTreeFullDepth::levelStart(9), 87381u);
}

TEST(DirectionalGuiding, DepthFollowsThePathCounts)
{
    struct Case {
        float perCell;
        bool active;
        unsigned int depth; // when active: the level whose nodes shape the table
    };
    // A node of level L holds 4^(9 - L) cells.
    Case const cases[] = {
        {16.0f, true, 9},
        {4.0f, true, 8},
        {16.0f / 4096.0f, true, 3},
        {16.0f / 65536.0f, false, 0}, // level 2 nodes hold 4 paths
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.perCell);
        SunFixture f;
        f.fill(c.perCell, 1.0f);
        // One heavy cell shows at which depth the table is built.
        f.cells()[0].weight = 4000.0f * c.perCell;
        f.manager.mergeDirectional(1);
        DirectionalEmitter const& sun = f.manager.directionalEmitters[0];
        EXPECT_EQ(sun.active, c.active);
        if (!c.active)
            continue;
        // At depth L the first node covers 2^(9-L) x 2^(9-L) cells, all of
        // one density; the cell beside that node has another.
        std::uint32_t const side = 512u >> c.depth;
        auto density = [&](std::uint32_t cell) {
            return (sun.cdf.cdf[cell] - (cell ? sun.cdf.cdf[cell - 1] : 0.0f)) * double(kDiskCells);
        };
        EXPECT_NEAR(density(0), density((side - 1) * 512 + side - 1), 5e-3 * density(0));
        EXPECT_GT(density(0), 1.2 * density(side));
    }
}

TEST(DirectionalGuiding, TooFewPathsInTheTopLevelsKeepsTheSunUniform)
{
    SunFixture f;
    f.fill(1.0f, 1.0f);
    // The top-left node of level 2 (128 x 128 cells) gets 15 paths in all.
    for (std::uint32_t row = 0; row < 128; ++row)
        for (std::uint32_t column = 0; column < 128; ++column)
            f.cells()[row * 512 + column] = DirectionalContribution{0.0f, 0.0f};
    f.cells()[0] = DirectionalContribution{15.0f, 15.0f};
    f.manager.mergeDirectional(1);
    EXPECT_FALSE(f.manager.directionalEmitters[0].active);
    EXPECT_EQ(f.manager.directionalEmitters[0].computePdf(double3{0, 0, -10}, double3{0, 0, 1}, double3{0, 0, 0}, 1.0),
              1.0);
}

TEST(DirectionalGuiding, BlendAndFloorFollowTheDepth)
{
    struct Case {
        unsigned int depth;
        double ratio; // density of a node without useful paths over one of average weight 1
    };
    Case const cases[] = {{9, 0.01}, {2, 7.0 / 9.0}, {0, 1.0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.depth);
        QuadTreeFullDepth tree;
        ASSERT_TRUE(tree.create());
        for (std::uint32_t i = 0; i < kDiskCells; ++i)
            tree.leaves()[i] = DirectionalContribution{i < 256 ? 0.0f : 1.0f, 1.0f};
        tree.sumLevels();
        // The first node of the depth: weight 0 when it holds only the
        // first cells; the last node has average weight 1.
        if (c.depth == 2 || c.depth == 0) {
            std::uint32_t const side = 1u << c.depth;
            for (std::uint32_t i = QuadTreeFullDepth::levelStart(c.depth);
                 i < QuadTreeFullDepth::levelStart(c.depth) + side * side; ++i)
                tree.nodes[i].weight = tree.nodes[i].count;
            tree.nodes[QuadTreeFullDepth::levelStart(c.depth)].weight = 0.0f;
        }
        DirectionalEmitter sun;
        ASSERT_TRUE(sun.updateCdf(tree, c.depth));
        auto density = [&](std::uint32_t cell) {
            return double(sun.cdf.cdf[cell]) - (cell ? double(sun.cdf.cdf[cell - 1]) : 0.0);
        };
        // Cells near the table's start, where its floats are finest.
        EXPECT_NEAR(density(0) / density(256), c.ratio, 1e-4);
    }
}

TEST(DirectionalGuiding, DensityOfADiskPointIsItsCellsDensity)
{
    SunFixture f;
    f.fill(32.0f, 1.0f);
    // A pattern of weights over the disk.
    for (std::uint32_t i = 0; i < kDiskCells; ++i)
        f.cells()[i].weight = 32.0f * float(1 + (i * 7919u) % 13);
    f.manager.mergeDirectional(1);
    DirectionalEmitter const& sun = f.manager.directionalEmitters[0];
    ASSERT_TRUE(sun.active);

    double3 const center{1.0, -2.0, 0.5};
    double const radius = 4.0;
    double3 const axis{0.36, 0.48, 0.8}; // unit
    double3 const emitter{center.x - 10 * radius * axis.x, center.y - 10 * radius * axis.y,
                          center.z - 10 * radius * axis.z};
    tq::quelt::TangentFrame const frame(tq::quelt::float3{float(axis.x), float(axis.y), float(axis.z)});
    double3 const t = tq::quelt::widen(frame.tangent);
    double3 const b = tq::quelt::widen(frame.bitangent);

    for (std::uint32_t cell = 0; cell < kDiskCells; cell += 97) {
        double2 const u{((cell % 512) + 0.5) / 512.0, ((cell / 512) + 0.5) / 512.0};
        tq::quelt::double2 const polar = tq::quelt::concentricDiskPolar(tq::quelt::double2{u.x, u.y});
        double const c = std::cos(polar.y) * polar.x * radius;
        double const s = std::sin(polar.y) * polar.x * radius;
        double3 const disk{center.x + c * t.x + s * b.x, center.y + c * t.y + s * b.y, center.z + c * t.z + s * b.z};
        double3 const receiver{emitter.x + 1.7 * (disk.x - emitter.x), emitter.y + 1.7 * (disk.y - emitter.y),
                               emitter.z + 1.7 * (disk.z - emitter.z)};
        // choose's density of the cell, from a number inside its interval.
        float const before = cell ? sun.cdf.cdf[cell - 1] : 0.0f;
        double const inside = 0.5 * (double(before) + double(sun.cdf.cdf[cell])) / double(sun.cdf.chooseScale);
        unsigned int chosen = 0;
        double const expected = sun.cdf.choose(chosen, inside);
        ASSERT_EQ(chosen, cell);
        ASSERT_NEAR(sun.computePdf(emitter, receiver, center, 1.0 / radius), expected, 1e-6 * expected) << cell;
    }

    // Straight below the disk's centre: the centre cell.
    double3 const below{center.x + 3 * axis.x, center.y + 3 * axis.y, center.z + 3 * axis.z};
    std::uint32_t const middle = 256 * 512 + 256;
    double const middleDensity =
        (double(sun.cdf.cdf[middle]) - double(sun.cdf.cdf[middle - 1])) * double(kDiskCells);
    EXPECT_DOUBLE_EQ(sun.computePdf(emitter, below, center, 1.0 / radius), middleDensity);
}

TEST(RegionGuiding, ChanceFallsWithTheTries)
{
    struct Case {
        std::uint32_t tries;
        bool neighbour;
        double chance;
    };
    Case const cases[] = {
        {0, false, 1.0},        {511, false, 1.0},   {512, false, 0.75},     {512, true, 0.75},
        {23171, false, 0.0625}, {65535, false, 0.0625}, {23171, true, 0.1875}, {1024, false, 0.625},
    };
    for (Case const& c : cases)
        EXPECT_NEAR(regionChance(c.tries, c.neighbour), c.chance, 1e-4) << c.tries << " " << c.neighbour;
    // 0.45 becomes 0.575 next to a region that saw the emitter.
    std::uint32_t const tries = static_cast<std::uint32_t>(std::lround(64.0 * std::exp2(8.0 * (1.125 - 0.45))));
    EXPECT_NEAR(regionChance(tries, false), 0.45, 1e-3);
    EXPECT_NEAR(regionChance(tries, true), regionChance(tries, false) + 0.125, 1e-9);
}

TEST(RegionGuiding, GridExistsForAtMost64Emitters)
{
    struct Case {
        std::uint64_t emitters;
        bool directLight;
        bool directAperture;
        std::uint32_t flags;
        std::uint64_t regions;
    };
    // 20 x 9 pixels: 3 x 2 regions.
    Case const cases[] = {
        {64, true, false, Manager::kDirectLight, 6},
        {64, false, true, Manager::kDirectAperture, 6},
        {65, true, true, 0, 0},
        {3, false, false, 0, 0},
    };
    for (Case const& c : cases) {
        Vector<InstanceEmitterData, false> emitters;
        ASSERT_TRUE(emitters.create(c.emitters));
        Manager manager;
        ASSERT_TRUE(manager.create(uint2{20, 9}, emitters, true, c.directLight, c.directAperture, false));
        EXPECT_EQ(manager.flags, c.flags) << c.emitters;
        EXPECT_EQ(manager.regions.size, c.regions) << c.emitters;
        EXPECT_EQ(manager.regionsPerRow, 3u);
        EXPECT_EQ(manager.emitterCount, c.emitters);
        // No emitter is a sun.
        EXPECT_EQ(manager.directionalEmitters.size, 0u);
    }
}

TEST(RegionGuiding, MergeDrawsOneNumberAndKeepsWhatWasSeen)
{
    Vector<InstanceEmitterData, false> emitters;
    ASSERT_TRUE(emitters.create(3));
    Manager manager;
    // 24 x 24 pixels: 4 x 4 regions, the inner ones (1, 1), (2, 1), (1, 2), (2, 2).
    ASSERT_TRUE(manager.create(uint2{24, 24}, emitters, false, true, false, false));
    ASSERT_EQ(manager.regions.size, 16u);
    ViewportRegion& inner = manager.regions[1 * 4 + 1];
    ViewportRegion& border = manager.regions[0];
    for (ViewportRegion* r : {&inner, &border}) {
        for (std::uint32_t e = 0; e < 3; ++e)
            r->countsPrimary[e] = 23171; // chance 1/16
        r->seenPrimary = (1ull << 1) | (1ull << 5); // emitter 1, and a bit past the emitters
    }
    // A u between 1/16 and 3/16: only a neighbour's sighting keeps an emitter.
    Rng rng;
    rng.state = 0;
    rng.increment = 1;
    for (int i = 0; i < 1000; ++i) {
        Rng probe = rng;
        double const u = double(probe.next()) * 2.3283064365386963e-10;
        if (u > 0.07 && u < 0.18)
            break;
        rng.next();
    }
    Rng expected = rng;
    expected.next();
    manager.mergeViewportDL(rng, 1);
    EXPECT_EQ(rng.state, expected.state); // one draw for the whole merge

    // Seen: active; bits from the emitter count on: copied from the seen mask.
    EXPECT_EQ(inner.activePrimary, (1ull << 1) | (1ull << 5));
    // A border region counts as next to one that saw every emitter.
    EXPECT_EQ(border.activePrimary, 0x7ull | (1ull << 5));
    // The deeper class was never tried: all active, nothing past them.
    EXPECT_EQ(inner.activeDeeper, 0x7ull);

    // Counters stop at their limit.
    inner.countsDeeper[2] = ViewportRegion::kCountLimit - 1;
    inner.count(false, 2);
    inner.count(false, 2);
    EXPECT_EQ(inner.countsDeeper[2].load(), ViewportRegion::kCountLimit);
    EXPECT_EQ(manager.regionAt(23.5f, 8.0f), &manager.regions[1 * 4 + 2]);
    EXPECT_EQ(manager.regionAt(-0.5f, 1.0f), nullptr);
}

TEST(RouletteGuiding, BlocksShrinkAsTheRenderGoesOn)
{
    struct Case {
        unsigned int iteration;
        std::uint32_t block; // side of the updated block; 0: no update
    };
    Case const cases[] = {{0, 0}, {15, 0}, {16, 8}, {64, 8}, {80, 4}, {256, 4}, {272, 2}, {1008, 2}, {1024, 1}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.iteration);
        Vector<InstanceEmitterData, false> emitters;
        Manager manager;
        ASSERT_TRUE(manager.create(uint2{16, 16}, emitters, false, false, false, true));
        ASSERT_EQ(manager.flags, Manager::kRoulette);
        // One pixel, at (9, 9), contributed at depth 2 on average.
        manager.roulettePixels[9 * 16 + 9].add(2);
        manager.roulettePixels[9 * 16 + 9].add(2);
        manager.updateRouletteData(c.iteration);
        std::uint32_t updated = 0;
        for (RoulettePixel const& p : manager.roulettePixels)
            updated += p.roulette == 32 ? 1 : 0;
        EXPECT_EQ(updated, c.block * c.block);
        EXPECT_EQ(manager.roulettePixels[9 * 16 + 9].roulette, c.block ? 32 : 0);
    }

    RoulettePixel capped;
    capped.sampleCount = RoulettePixel::kSampleLimit - 1;
    capped.add(3);
    capped.add(3);
    EXPECT_EQ(capped.sampleCount, RoulettePixel::kSampleLimit);
    EXPECT_FLOAT_EQ(capped.depthSum, 3.0f);
}

TEST(RouletteGuiding, IncompleteBlocksAtTheEdgesAreLeftAlone)
{
    Vector<InstanceEmitterData, false> emitters;
    Manager manager;
    ASSERT_TRUE(manager.create(uint2{1000, 700}, emitters, false, false, false, true));
    for (RoulettePixel& p : manager.roulettePixels)
        p.add(2);
    manager.updateRouletteData(16);
    // 125 x 87 blocks of 8: rows 696 to 699 are not updated.
    EXPECT_EQ(manager.roulettePixels[695 * 1000 + 999].roulette, 32);
    EXPECT_EQ(manager.roulettePixels[696 * 1000].roulette, 0);
    EXPECT_EQ(manager.roulettePixels[699 * 1000 + 999].roulette, 0);
}

// The developer switches are read once per process: the developer image is
// tried in a child process of its own, on a clock the child moves by hand.
std::atomic<std::uint64_t> childTicks{1'000'000'000ull};

[[noreturn]] void developerImageChild(std::string const& userDir)
{
    ::setenv("QUELT_DEV", "1", 1);
    ::setenv("QUELT_OMBREL", "1", 1);
    ::setenv("QUELT_USER_DIR", userDir.c_str(), 1);
    tq::quelt::impl::setTimerTickSource([] { return childTicks.load(); });
    Vector<InstanceEmitterData, false> emitters;
    Manager manager;
    if (!manager.create(uint2{16, 16}, emitters, false, false, false, true))
        std::exit(2);
    manager.updateRouletteData(16);
    childTicks += 200'000'000ull; // 0.2 s: too soon, skipped but counted
    manager.updateRouletteData(32);
    childTicks += 1'000'000'000ull;
    manager.updateRouletteData(48);
    std::string const dir = userDir + "/output/guiding/roulette/";
    bool const ok = std::filesystem::exists(dir + "output_it16_n0.png") &&
                    !std::filesystem::exists(dir + "output_it32_n1.png") &&
                    std::filesystem::exists(dir + "output_it48_n2.png");
    if (!ok) {
        for (auto const& entry : std::filesystem::directory_iterator(dir))
            std::fprintf(stderr, "%s\n", entry.path().c_str());
    }
    std::exit(ok ? 0 : 1);
}

TEST(RouletteGuidingDeathTest, DeveloperImagesAtLeastHalfASecondApartAreNumberedOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    tq_test::TempDir const user("roulette-image");
    EXPECT_EXIT(developerImageChild(user.path()), ::testing::ExitedWithCode(0), "");
}

} // namespace
