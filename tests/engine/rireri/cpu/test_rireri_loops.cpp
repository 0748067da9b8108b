// The path tracer's render loops: the per-render limits, the smoothed
// progress of the adaptive phase and the navigation tables.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/solvers/pass_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

using tq::quelt::MultiListV;
using tq::quelt::uint2;
using tq::quelt::rireri::cpu::Solver;

TEST(RireriLimits, SamplesLimitThresholdsAndBenchmark)
{
    struct Case {
        double input;
        int noise;
        std::uint32_t expected;
    };
    for (Case const& c : {Case{0.0005, 0, 1u}, Case{2.5, 0, 2500u}, Case{0.0, 6, 500000u}, Case{0.0, 10, 100000u},
                          Case{0.0, 0, 4294967295u}, Case{0.0, 8, 300000u}})
        EXPECT_EQ(tq::quelt::PassSettings::samplesPerPixelLimit(c.input, c.noise), c.expected)
            << c.input << " noise " << c.noise;

    EXPECT_NEAR(Solver::NoiseThreshold(0), 0.110f, 5e-4f);
    EXPECT_NEAR(Solver::NoiseThreshold(6), 0.239f, 5e-4f);
    EXPECT_NEAR(Solver::NoiseThreshold(10), 0.476f, 5e-4f);

    EXPECT_EQ(Solver::Benchmark(uint2{1000, 1000}, 16, 4.0), 4000u);
    EXPECT_EQ(Solver::Benchmark(uint2{1000, 1000}, 16, 0.0), 0u) << "no time measured yet";
}

TEST(RireriProgress, AdaptiveStepSmoothsAndFinishes)
{
    using Figures = Solver::ProgressEstimate::Figures;
    Solver::ProgressEstimate e;
    float progress = -1.0f;

    // Every pixel converged: finished at 1 whatever else is reported.
    e.reset(uint2{10, 10}, 0.1f, 1.0e24f);
    EXPECT_TRUE(e.step(Figures{50, 0, 0, 100, 0.5f, 1.0f}, progress));
    EXPECT_EQ(progress, 1.0f);

    // Out of time.
    e.reset(uint2{10, 10}, 0.1f, 10.0f);
    EXPECT_TRUE(e.step(Figures{100, 100, 10, 100, 0.5f, 10.0f}, progress));

    // First raw 0.4 (from the samples estimate): it maps to 0.
    e.reset(uint2{10, 10}, 0.1f, 1.0e24f);
    Figures f{100, 100, 4000, 100, 1.0f, 0.0f}; // ps = 4000 / (100 * 100) = 0.4; q = 0
    EXPECT_FALSE(e.step(f, progress));
    EXPECT_FLOAT_EQ(e.firstProgress, 0.4f);
    EXPECT_FLOAT_EQ(e.progressScale, 1.6666666f);
    EXPECT_FLOAT_EQ(progress, 0.0f);

    // A rise moves three quarters of the way, a fall holds the raw value and
    // moves 1 % of the remaining gap.
    f.samplesUnconverged = 7000; // raw 0.7 -> normalised 0.5
    e.step(f, progress);
    EXPECT_NEAR(progress, 0.375f, 1e-6f);
    f.samplesUnconverged = 1000;
    e.step(f, progress);
    EXPECT_FLOAT_EQ(e.lastRawProgress, 0.7f);
    EXPECT_NEAR(progress, 0.375f + 0.01f * (0.5f - 0.375f), 1e-6f);

    // A first raw value of 1 keeps the scale finite.
    e.reset(uint2{10, 10}, 0.1f, 1.0e24f);
    f.samplesUnconverged = 10000;
    e.step(f, progress);
    EXPECT_EQ(e.progressScale, 1.0f);
    EXPECT_FALSE(std::isnan(progress));
}

// The render's progress goes on from the uniform phases into the adaptive
// one: the adaptive estimate starts again at 0, the reported fraction does
// not, and a running render never reports itself complete.
TEST(RireriProgress, TheWholeRenderOnlyRises)
{
    Solver::RenderProgress p;
    p.reset();
    EXPECT_FLOAT_EQ(p.uniform(16, 64), 0.25f);
    EXPECT_FLOAT_EQ(p.uniform(40, 64), 0.625f);
    EXPECT_FLOAT_EQ(p.uniform(40, 64), 0.625f);
    // The adaptive estimate's first value, 0, is where the uniform phases left off.
    EXPECT_FLOAT_EQ(p.adaptive(0.0f, 40, 64), 0.625f);
    EXPECT_FLOAT_EQ(p.adaptive(0.5f, 44, 64), 0.8125f);
    // The samples taken are a floor; an estimate that falls is held.
    EXPECT_FLOAT_EQ(p.adaptive(0.1f, 56, 64), 0.875f);
    EXPECT_FLOAT_EQ(p.adaptive(0.0f, 56, 64), 0.875f);
    EXPECT_LT(p.adaptive(1.0f, 64, 64), 1.0f);
    // No limit known: nothing to measure the samples against.
    p.reset();
    EXPECT_EQ(p.uniform(8, 0), 0.0f);
}

class RireriNavigation : public ::testing::Test {
protected:
    Solver& make(std::uint32_t w, std::uint32_t h, uint2 origin, uint2 size)
    {
        solver = std::make_unique<Solver>(false, tq::quelt_sdk::Node(), tq::quelt_sdk::Node());
        EXPECT_TRUE(solver->firstPhaseTable.create(uint2{w, h}));
        solver->region[0] = origin;
        solver->region[1] = size;
        solver->createNavigation();
        return *solver;
    }

    // Every link of table k as (source, target) pixel indices.
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> links(MultiListV const& t)
    {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (std::uint32_t p = 0; p < t.heads; ++p)
            for (std::uint32_t at = static_cast<std::uint32_t>(t.nodes[p]); at != 0xFFFFFFFFu;
                 at = static_cast<std::uint32_t>(t.nodes[at] >> 32))
                out.emplace_back(p, static_cast<std::uint32_t>(t.nodes[at]));
        return out;
    }

    std::unique_ptr<Solver> solver;
};

TEST_F(RireriNavigation, LevelsCoverEveryPixelAndCentresComeFirst)
{
    Solver& s = make(12, 9, uint2{0, 0}, uint2{12, 9});
    EXPECT_EQ(s.firstPhaseTable(2, 2), 0u);
    EXPECT_EQ(s.firstPhaseTable(7, 2), 0u);
    EXPECT_EQ(s.firstPhaseTable(2, 7), 0u);
    EXPECT_EQ(s.firstPhaseTable(0, 0), 1u);
    for (std::uint32_t i = 0; i < s.firstPhaseTable.count; ++i)
        EXPECT_LE(s.firstPhaseTable.data[i], 4u) << "pixel " << i;

    // A last, incomplete block copies the previous block's centre.
    std::set<std::pair<std::uint32_t, std::uint32_t>> table0;
    for (auto const& l : links(s.iteration.navigationLists[0]))
        table0.insert(l);
    EXPECT_TRUE(table0.count({2 * 12 + 7, 1 * 12 + 11})) << "(11, 1) copies (7, 2)";
    EXPECT_TRUE(links(s.iteration.navigationLists[4]).empty()) << "all pixels sampled after level 4";

    // Small images: no level-0 pixels; a single pixel is taken by level 1.
    Solver& tiny = make(2, 7, uint2{0, 0}, uint2{2, 7});
    for (std::uint32_t i = 0; i < tiny.firstPhaseTable.count; ++i)
        EXPECT_NE(tiny.firstPhaseTable.data[i], 0u);
    EXPECT_TRUE(links(tiny.iteration.navigationLists[0]).empty());
    Solver& one = make(1, 1, uint2{0, 0}, uint2{1, 1});
    EXPECT_EQ(one.firstPhaseTable(0, 0), 1u);
}

TEST_F(RireriNavigation, FillLinksStayNearInsideTheRegionAndRepeat)
{
    uint2 const origin{3, 2};
    uint2 const size{17, 11};
    Solver& s = make(24, 16, origin, size);
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> first;
    for (std::uint32_t k = 1; k < 5; ++k) {
        auto const l = links(s.iteration.navigationLists[k]);
        first.push_back(l);
        std::set<std::uint32_t> targets;
        for (auto const& [src, dst] : l) {
            long const sx = src % 24, sy = src / 24, dx = dst % 24, dy = dst / 24;
            EXPECT_LE(std::abs(sx - dx), 5);
            EXPECT_LE(std::abs(sy - dy), 5);
            EXPECT_TRUE(sx >= 3 && sx < 20 && sy >= 2 && sy < 13) << "source outside the region";
            EXPECT_LE(s.firstPhaseTable(std::uint32_t(sx), std::uint32_t(sy)), k);
            EXPECT_GT(s.firstPhaseTable(std::uint32_t(dx), std::uint32_t(dy)), k);
            EXPECT_TRUE(targets.insert(dst).second) << "a target linked twice in table " << k;
        }
    }
    s.createNavigation();
    for (std::uint32_t k = 1; k < 5; ++k)
        EXPECT_EQ(links(s.iteration.navigationLists[k]), first[k - 1]) << "table " << k;

    // A final render lets the tables go after its first phase; the next
    // start sees that and builds the same links again.
    EXPECT_FALSE(s.navigationReleased());
    s.releaseNavigation();
    EXPECT_TRUE(s.navigationReleased());
    s.createNavigation();
    EXPECT_FALSE(s.navigationReleased());
    for (std::uint32_t k = 1; k < 5; ++k)
        EXPECT_EQ(links(s.iteration.navigationLists[k]), first[k - 1]) << "rebuilt table " << k;
}

TEST_F(RireriNavigation, TablesBuiltBesideTheFirstIterationAreTheSame)
{
    uint2 const origin{5, 3};
    uint2 const size{83, 61};
    Solver& whole = make(96, 70, origin, size);
    std::vector<unsigned int> const table(whole.firstPhaseTable.data,
                                          whole.firstPhaseTable.data + whole.firstPhaseTable.count);
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> lists;
    for (std::uint32_t k = 0; k < 5; ++k)
        lists.push_back(links(whole.iteration.navigationLists[k]));

    Solver s(false, tq::quelt_sdk::Node(), tq::quelt_sdk::Node());
    ASSERT_TRUE(s.firstPhaseTable.create(uint2{96, 70}));
    s.region[0] = origin;
    s.region[1] = size;
    s.startNavigationBuild();
    // What the first iteration reads is there at once: the level-0 pixels
    // (every other one not sampled yet) and their links.
    for (std::size_t i = 0; i < table.size(); ++i)
        ASSERT_EQ(s.firstPhaseTable.data[i], table[i] == 0 ? 0u : 0xFFFFFFFFu) << "pixel " << i;
    EXPECT_EQ(links(s.iteration.navigationLists[0]), lists[0]);

    s.finishNavigationBuild();
    s.finishNavigationBuild(); // nothing left to wait for
    for (std::size_t i = 0; i < table.size(); ++i)
        ASSERT_EQ(s.firstPhaseTable.data[i], table[i]) << "pixel " << i;
    for (std::uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(links(s.iteration.navigationLists[k]), lists[k]) << "table " << k;
    EXPECT_EQ(s.navigationWork.data, nullptr) << "the builder's own table went";
}

TEST_F(RireriNavigation, LinksKeepTheirChoicesOnAMidSizedRegion)
{
    // Every link of every table, in order, folded into one fingerprint with
    // the number of links: the nearest-source search may get faster, but the
    // sources it picks (ties broken by the fixed chooser in scan order) must
    // not change.
    struct Case {
        std::uint32_t w, h;
        uint2 origin, size;
        std::size_t total;
        std::uint64_t hash;
    };
    for (Case const& c : {
             Case{96, 70, {5, 3}, {83, 61}, 19401, 11727154829469572181ull},
             // As large as a render's film, with a region that leaves bands
             // of rows and columns out: the tables are built over many rows
             // at once.
             Case{640, 480, {17, 9}, {600, 455}, 873887, 10520524614962775247ull},
         }) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        Solver& s = make(c.w, c.h, c.origin, c.size);
        std::uint64_t hash = 0xcbf29ce484222325ull;
        std::size_t total = 0;
        for (std::uint32_t k = 0; k < 5; ++k)
            for (auto const& [src, dst] : links(s.iteration.navigationLists[k])) {
                for (std::uint32_t v : {k, src, dst})
                    hash = (hash ^ v) * 0x100000001b3ull;
                ++total;
            }
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(hash, c.hash);
    }
}

} // namespace
