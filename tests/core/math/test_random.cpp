#include "core/math/tq_random.h"

#include <gtest/gtest.h>

#include <cstdint>

using tq::PcgRng;

namespace {

// A state whose next draw is value: with the top five bits clear there is no
// rotation, so the draw is bits 27..58 of state ^ (state >> 18), solved for
// from the top bit down.
uint64_t stateDrawing(uint32_t value)
{
    uint64_t x = 0;
    for (int i = 58; i >= 27; --i) {
        uint64_t const above = i + 18 < 64 ? (x >> (i + 18)) & 1u : 0u;
        uint64_t const want = (value >> (i - 27)) & 1u;
        x |= (want ^ above) << i;
    }
    return x;
}

PcgRng drawingNext(uint32_t value)
{
    PcgRng g;
    g.state = stateDrawing(value);
    return g;
}

bool sameSequence(PcgRng a, PcgRng b, int n = 64)
{
    for (int i = 0; i < n; ++i) {
        if (a.uniformUInt() != b.uniformUInt())
            return false;
    }
    return true;
}

TEST(PcgRng, MatchesTheReferenceGenerator)
{
    // The reference PCG32 seeded with initial state 42 and sequence 54.
    PcgRng g(54, 42);
    uint32_t const expected[] = {0xa15c02b7, 0x7b47f409, 0xba1d3330, 0x83d2f293, 0xbfa4784b, 0xcbed606e};
    for (uint32_t e : expected)
        EXPECT_EQ(g.uniformUInt(), e);
}

TEST(PcgRng, ConstructorsAndStreams)
{
    PcgRng const byDefault;
    EXPECT_EQ(byDefault.state, 0xEA1B84321029EE21ULL);
    EXPECT_EQ(byDefault.increment, 0xB47C73972972B7B7ULL);
    EXPECT_TRUE(sameSequence(byDefault, PcgRng(0xDA3E39CB94B95BDBULL, 0x853C49E6748FEA9BULL)));
    // The stream's top bit is lost.
    EXPECT_TRUE(sameSequence(byDefault, PcgRng(0x5A3E39CB94B95BDBULL, 0x853C49E6748FEA9BULL)));

    for (unsigned long long stream : {0ULL, 1ULL, 7ULL, 123456789ULL, ~0ULL}) {
        SCOPED_TRACE(stream);
        PcgRng const one(stream);
        EXPECT_TRUE(sameSequence(one, PcgRng(stream, 0x853C49E6748FEA9BULL)));
        uint64_t const inc = 2 * stream + 1;
        EXPECT_EQ(one.increment, inc);
        EXPECT_EQ(one.state, inc * 6364136223846793005ULL + inc + 0xEDF1DBFE72E6223FULL);
    }

    EXPECT_FALSE(sameSequence(PcgRng(1, 42), PcgRng(2, 42)));
    EXPECT_FALSE(sameSequence(PcgRng(1, 42), PcgRng(1, 43)));
    // Copies continue the same sequence.
    PcgRng a(9, 9);
    a.uniformUInt();
    EXPECT_TRUE(sameSequence(a, PcgRng(a)));
}

TEST(PcgRng, BoundedDraws)
{
    // Bound 1: always 0, one step each.
    PcgRng g(3, 4);
    for (int i = 0; i < 10; ++i) {
        PcgRng next = g;
        next.uniformUInt();
        EXPECT_EQ(g.uniformUInt(1), 0u);
        EXPECT_EQ(g.state, next.state);
    }

    // A power of two never discards a draw.
    PcgRng p(11, 12);
    PcgRng raw = p;
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(p.uniformUInt(1024), raw.uniformUInt() % 1024);
    EXPECT_EQ(p.state, raw.state);

    // Bound 3: 2^32 mod 3 is 1, so the draw 0 is discarded and 1 accepted.
    PcgRng zero = drawingNext(0);
    PcgRng after = zero;
    ASSERT_EQ(after.uniformUInt(), 0u);
    uint32_t const second = after.uniformUInt();
    EXPECT_EQ(zero.uniformUInt(3), second % 3);
    EXPECT_EQ(zero.state, after.state);
    PcgRng oneDraw = drawingNext(1);
    EXPECT_EQ(oneDraw.uniformUInt(3), 1u);
    EXPECT_EQ(oneDraw.state, stateDrawing(1) * 6364136223846793005ULL + oneDraw.increment);

    // Bound 0 names an empty range: 0, and the sequence does not move.
    PcgRng empty(5, 6);
    uint64_t const before = empty.state;
    EXPECT_EQ(empty.uniformUInt(0), 0u);
    EXPECT_EQ(empty.state, before);

    // Values stay below the bound, including bounds just past a power of two.
    PcgRng r(21, 22);
    for (uint32_t bound : {2u, 3u, 5u, 1000u, 0x80000001u, 0xFFFFFFFFu}) {
        for (int i = 0; i < 2000; ++i)
            ASSERT_LT(r.uniformUInt(bound), bound);
    }
}

TEST(PcgRng, FloatingPointDrawsStayBelowOne)
{
    EXPECT_EQ(drawingNext(0).uniformDouble(), 0.0);
    EXPECT_EQ(drawingNext(0).uniformFloat(), 0.0f);
    EXPECT_EQ(drawingNext(0xFFFFFFFFu).uniformDouble(), 1.0 - 0x1p-52);
    EXPECT_EQ(drawingNext(0xFFFFFFFFu).uniformFloat(), 1.0f - 0x1p-24f);
    // Draws from 4294967168 up round to 2^32 as floats: still below 1.
    EXPECT_EQ(drawingNext(4294967168u).uniformFloat(), 1.0f - 0x1p-24f);
    EXPECT_LT(drawingNext(4294967167u).uniformFloat(), 1.0f - 0x1p-24f);

    PcgRng g(77, 78);
    double sum = 0;
    for (int i = 0; i < 100000; ++i) {
        double const d = g.uniformDouble();
        float const f = g.uniformFloat();
        ASSERT_GE(d, 0.0);
        ASSERT_LT(d, 1.0);
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
        sum += d;
    }
    EXPECT_NEAR(sum / 100000, 0.5, 0.01);
}

} // namespace
