// Which pixels and samples a path thread starts next: the shared counter's
// ranges, the division by the width, and the adaptive phase's hand-out of
// samples per pick.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_primaries.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace tq::quelt;
using namespace tq::quelt::rireri::cpu;
namespace rc = tq::quelt::rireri::cpu;

TEST(PrimaryWarpState, RangesShrinkTowardTheEnd)
{
    struct Case {
        std::uint32_t total, taken, busy;
        std::uint32_t begin, end;
    };
    for (Case c : {
             Case{100000, 0, 8, 0, 12500},      // an equal share per busy thread
             Case{108000, 100000, 8, 100000, 101024}, // 8 000 left: chunks of 1024
             Case{100500, 100000, 8, 100000, 100500}, // the last range is cut at the total
             Case{5000, 0, 0, 0, 5000},         // no busy count counts as one thread
         }) {
        PrimaryWarpState s;
        std::atomic<std::uint32_t> counter{c.taken};
        ASSERT_TRUE(rc::impl::takePrimaryRange(s, counter, c.total, c.busy));
        EXPECT_EQ(s.rangeBegin, c.begin);
        EXPECT_EQ(s.rangeEnd, c.end);
    }
    PrimaryWarpState s;
    std::atomic<std::uint32_t> used{100};
    EXPECT_FALSE(rc::impl::takePrimaryRange(s, used, 100, 4));
    EXPECT_EQ(s.rangeBegin, s.rangeEnd);
}

TEST(PrimaryWarpState, DividerMatchesDivision)
{
    std::mt19937 rng(5);
    for (std::uint32_t w : {1u, 2u, 3u, 7u, 640u, 1024u, 1920u, 4095u, 32767u}) {
        PrimaryWarpState s;
        s.setDivider(w);
        for (int k = 0; k < 2000; ++k) {
            std::uint32_t const i = rng() % (w * 32768u);
            ASSERT_EQ(s.divide(i), i / w) << "width " << w << " index " << i;
        }
        ASSERT_EQ(s.divide(w * 32768u - 1u), 32767u);
    }
}

// A 4 × 1 image whose picks name pixels 0..3 in order.
struct AdaptiveFixture {
    AdaptiveFixture()
    {
        EXPECT_TRUE(counts.create({4, 1}));
        for (unsigned i = 0; i < 4; ++i)
            counts(i, 0) = 0;
        EXPECT_TRUE(order.create(4));
        for (unsigned i = 0; i < 4; ++i)
            order[i] = i;
        EXPECT_TRUE(noise.levels.create({4, 1}));
        for (unsigned i = 0; i < 4; ++i)
            noise.levels(i, 0) = 0;
        state.setDivider(4);
        state.rangeBegin = 0;
        state.rangeEnd = 4;
    }

    unsigned run(unsigned maxSamples = 0xFFFFFFFFu)
    {
        return state.set(counts, order, noise, 0, {4, 1}, control, maxSamples);
    }

    Vector2d<unsigned int, true> counts;
    Vector<unsigned int, true> order;
    guiding::SensorNoise noise;
    IterationControl control;
    PrimaryWarpState state;
};

TEST(PrimaryWarpState, AdaptiveBudgetFollowsTheNoiseLevel)
{
    // 4 samples per pick: level c gives 32, 8, 8, 8, 8 and from 5 on none.
    struct Case {
        unsigned level;
        unsigned budget;
    };
    for (Case c : {Case{0, 32}, Case{1, 8}, Case{2, 8}, Case{3, 8}, Case{4, 8}, Case{5, 0}, Case{7, 0}}) {
        AdaptiveFixture f;
        f.control.state = IterationControl::PRODUCTION_ADAPTATIVE;
        f.control.adaptiveBase = 4;
        f.control.adaptiveMultiplier = 1;
        f.noise.levels(0, 0) = guiding::SensorNoise::makeByte(c.level, 0);
        f.order[1] = f.order[2] = f.order[3] = 0; // every pick names pixel 0
        f.state.rangeEnd = 1;
        unsigned taken = 0;
        for (int k = 0; k < 4; ++k) {
            unsigned const n = f.run();
            taken += n;
            if (n < PrimaryWarpState::kBatch)
                break;
        }
        EXPECT_EQ(taken, c.budget) << "level " << c.level;
        EXPECT_EQ(f.counts(0, 0), c.budget);
    }
    // 64 per pick: level 1 gives 16 × 8, level 2 4 × 8, level 3 2 × 8.
    for (Case c : {Case{1, 128}, Case{2, 32}, Case{3, 16}}) {
        AdaptiveFixture f;
        f.control.state = IterationControl::PRODUCTION_ADAPTATIVE;
        f.control.adaptiveBase = 8;
        f.control.adaptiveMultiplier = 8;
        f.noise.levels(0, 0) = guiding::SensorNoise::makeByte(c.level, 3);
        f.state.rangeEnd = 1;
        f.run();
        EXPECT_EQ(f.counts(0, 0), c.budget) << "level " << c.level;
    }
}

TEST(PrimaryWarpState, UnfinishedPixelCarriesToTheNextCall)
{
    AdaptiveFixture f;
    f.control.state = IterationControl::PRODUCTION_UNIFORM; // 8 per pick
    f.counts(1, 0) = 5;
    ASSERT_EQ(f.run(), 16u);
    // Pixels 0 and 1 exactly fill the batch; pixel 1 continued from 5.
    EXPECT_EQ(f.state.pixels[15].x, 1u);
    EXPECT_EQ(f.state.sampleIndices[8], 5u);
    EXPECT_EQ(f.state.sampleIndices[15], 12u);
    EXPECT_EQ(f.state.rangeBegin, 2u);
    EXPECT_EQ(f.state.samplesLeft, 0u);

    // Start at pixel 1 of 3 samples left: it finishes, then pixel 2 and 3.
    AdaptiveFixture g;
    g.control.state = IterationControl::PRODUCTION_UNIFORM;
    g.state.rangeBegin = 1;
    g.state.currentPixel = {1, 0};
    g.state.currentSample = 40;
    g.state.samplesLeft = 3;
    ASSERT_EQ(g.run(), 16u);
    EXPECT_EQ(g.state.sampleIndices[0], 40u);
    EXPECT_EQ(g.state.sampleIndices[2], 42u);
    EXPECT_EQ(g.state.pixels[3].x, 2u);
    // Pixel 3 was cut after 5 of its 8: they wait for the next call.
    EXPECT_EQ(g.state.samplesLeft, 3u);
    EXPECT_EQ(g.state.rangeBegin, 3u);
    EXPECT_EQ(g.counts(3, 0), 8u) << "the count takes the whole budget at once";
    ASSERT_EQ(g.run(), 3u);
    EXPECT_EQ(g.state.pixels[0].x, 3u);
    EXPECT_EQ(g.state.sampleIndices[0], 5u);
    EXPECT_EQ(g.state.rangeBegin, g.state.rangeEnd);
}

TEST(PrimaryWarpState, SampleCapAndStartupPicks)
{
    AdaptiveFixture f;
    f.control.state = IterationControl::PRODUCTION_UNIFORM;
    f.counts(0, 0) = 10; // at the cap
    f.counts(1, 0) = 9;  // one below it
    ASSERT_EQ(f.run(10), 1u + 8u + 7u);
    EXPECT_EQ(f.state.pixels[0].x, 1u);
    EXPECT_EQ(f.state.sampleIndices[0], 9u);
    EXPECT_EQ(f.state.pixels[1].x, 2u);
    EXPECT_EQ(f.counts(0, 0), 10u);
    EXPECT_EQ(f.counts(1, 0), 10u);

    AdaptiveFixture g;
    g.control.state = IterationControl::PRODUCTION_STARTUP; // one per pick
    EXPECT_EQ(g.run(), 4u);
    EXPECT_EQ(g.state.pixels[3].x, 3u);
}

} // namespace
