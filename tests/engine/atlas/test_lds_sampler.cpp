// The Atlas sample sources: the embedded point table's stratification, a
// damaged table refused, the pixel seeds' schedule, the sampler's table
// walk and its plain mode, and the PCG32 seeding they rest on.

#include "engine/atlas/lds_system_tiki2.h"
#include "engine/atlas/rng_bounded.h"
#include "engine/atlas/standard_random_manager.h"

#include "core/io/tq_compress.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace {

using tq::quelt::double2;
using tq::quelt::float2;
using tq::quelt::LdsSystemTiki2;
using tq::quelt::Rng;
using tq::quelt::StandardRandomManager;
using tq::quelt::uint2;
using Sampler = LdsSystemTiki2::Sampler;

constexpr std::uint32_t kPoints = LdsSystemTiki2::kPoints;

// Turns a stored coordinate back into its cell number, 0 to 63. Table values are whole multiples
// of kCellSize held in float, so the quotient can fall a hair below the integer; rounding to
// nearest recovers it where truncation could land one cell low.
std::uint32_t cellOf(float v)
{
    return static_cast<std::uint32_t>(std::lround(v / LdsSystemTiki2::kCellSize));
}

// Takes aligned runs of 4^k consecutive points and reduces each point to its cell on a 2^k by 2^k
// grid. A run has as many points as the grid has cells, so finding no duplicate proves that each
// cell is hit exactly once.
TEST(LdsTable, EveryPairIsStratifiedAtEveryScale)
{
    LdsSystemTiki2 lds;
    ASSERT_TRUE(lds.create(uint2{4, 3}, 0));
    ASSERT_EQ(lds.table.size, LdsSystemTiki2::kTableSize);
    std::set<std::vector<std::uint32_t>> pairs;
    for (std::uint32_t d = 0; d < LdsSystemTiki2::kPairs; ++d) {
        std::vector<std::uint32_t> cells(kPoints);
        for (std::uint32_t k = 0; k < kPoints; ++k) {
            float2 const p = lds.table[d * kPoints + k];
            // x is the lower corner of a cell, so the whole cell above it must still fit below 1;
            // the 1e-7 only absorbs float rounding.
            ASSERT_LT(p.x + 1.0f / 64.0f, 1.0f + 1e-7f);
            ASSERT_LT(p.y, 1.0f);
            // Row and column packed into one number: y cell 3 and x cell 5 give 3 * 64 + 5 = 197.
            cells[k] = cellOf(p.y) * 64 + cellOf(p.x);
        }
        // k = 6 is the whole pair: the 64 x 64 cells once each.
        for (std::uint32_t k = 1; k <= 6; ++k) {
            // For k = 2 a run is 16 points and the shift is 4, which folds cells 0 to 63 into 0 to
            // 3 on each axis, 16 coarse cells in all.
            std::uint32_t const run = 1u << (2 * k);
            std::uint32_t const shift = 6 - k;
            for (std::uint32_t start = 0; start < kPoints; start += run) {
                std::set<std::uint32_t> seen;
                for (std::uint32_t i = start; i < start + run; ++i)
                    seen.insert(((cells[i] / 64) >> shift) * 64 + ((cells[i] % 64) >> shift));
                ASSERT_EQ(seen.size(), run) << "pair " << d << " run of " << run << " at " << start;
            }
        }
        // Every pair covers the same 4096 cells, so only their order can tell two pairs apart; the
        // vectors are therefore compared in point order.
        EXPECT_TRUE(pairs.insert(cells).second) << "pair " << d << " repeats another";
    }
}

// One object reads each damaged copy in turn and then the intact bytes, so the test also shows
// that a refusal leaves an empty table and does not prevent a later load.
TEST(LdsTable, ADamagedBlockIsRefused)
{
    tq::ds::Vector<unsigned char> const& good = tq::quelt::data_qmc_4096_64();
    // 21 bytes is the length of a block header: three characters, an eight-byte size, a dot,
    // another eight-byte size and a dot. The check also keeps the fixed offsets used below inside
    // the data.
    ASSERT_GT(good.size(), 64u * 21u);
    std::vector<unsigned char> const original(good.data(), good.data() + good.size());

    // A block of 4096 points whose last x lies outside the grid.
    std::vector<unsigned char> raw(kPoints * 4, 0);
    // A point takes four bytes, so the last one starts at 4095 * 4 = 16380. Grid coordinates end
    // at 63, which makes 64 the first value outside.
    raw[kPoints * 4 - 4] = 64;
    tq::ds::Vector<unsigned char> const packed = tq::compress(raw.data(), raw.size(), false, tq::Compression::Zlib);
    std::vector<unsigned char> outside = {'.', '1', '.'};
    // Sizes are written lowest byte first: 16384 becomes 0x00, 0x40 and six zero bytes.
    auto putU64 = [&outside](unsigned long long v) {
        for (int i = 0; i < 8; ++i)
            outside.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    putU64(raw.size());
    outside.push_back('.');
    putU64(packed.size());
    outside.push_back('.');
    outside.insert(outside.end(), packed.data(), packed.data() + packed.size());

    struct Case {
        char const* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<unsigned char> badKind = original;
    badKind[1] = '7';
    std::vector<unsigned char> badSize = original;
    badSize[3] ^= 1; // the first block's unpacked size
    std::vector<unsigned char> badStream = original;
    // Offset 21 is where the packed data starts, so the header stays intact and only the
    // compressed stream is altered.
    badStream[21 + 10] ^= 0xFF;
    std::vector<unsigned char> truncated(original.begin(), original.end() - 100);
    std::vector<unsigned char> lastOutside = outside; // a good first block's place
    Case const cases[] = {
        {"compression kind", badKind},   {"size", badSize},           {"stream", badStream},
        {"truncated", truncated},        {"outside the grid", lastOutside},
    };
    LdsSystemTiki2 lds;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Created anew for each case, so a message logged by an earlier one cannot satisfy this
        // check.
        tq_test::LogCapture log;
        EXPECT_FALSE(lds.readPointTable(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(lds.table.size, 0u);
        EXPECT_TRUE(log.contains("embedded point table is damaged")) << log.dump();
    }
    EXPECT_TRUE(lds.readPointTable(original.data(), original.size()));
    EXPECT_EQ(lds.table.size, LdsSystemTiki2::kTableSize);
}

TEST(LdsSeeding, PcgStreamsAreSeededTheStandardWay)
{
    // The published first outputs of PCG32 seeded with state 42, stream 54.
    Rng rng;
    rng.seed(42, 54);
    for (std::uint32_t expected : {0xa15c02b7u, 0x7b47f409u, 0xba1d3330u, 0x83d2f293u, 0xbfa4784bu, 0xcbed606eu})
        EXPECT_EQ(rng.next(), expected);

    // The seeds' generator of an empty image draws nothing.
    LdsSystemTiki2 lds;
    // With no pixels to shuffle seeds for, the generator still holds the state its seeding left,
    // which can then be compared directly.
    ASSERT_TRUE(lds.create(uint2{0, 0}, 7));
    EXPECT_EQ(lds.rng.increment, 0x233436EF27A1ull);
    EXPECT_EQ(lds.rng.state, 0x8AF09EE56056FDEEull + 7ull * Rng::kMultiplier);

    Sampler sampler;
    sampler.initialize(lds, 3, 0);
    // The increment is twice the stream number plus one, here 2 * 3 + 1 = 7, and is therefore odd.
    // Seeding steps from zero, adds the start value and steps again, giving (increment + start) *
    // multiplier + increment, with both equal to 7 here.
    EXPECT_EQ(sampler.rng.increment, 7u);
    EXPECT_EQ(sampler.rng.state, (7ull + 7ull) * Rng::kMultiplier + 7ull);
    EXPECT_EQ(sampler.lightCounter, Sampler::kNoLightSample);

    StandardRandomManager plain;
    EXPECT_EQ(plain.rng.state, 0x0094A4FA4E892363ull);
    EXPECT_EQ(plain.rng.increment, 0xE40738BBull);

    // A bounded draw stays below its bound and reaches every value.
    std::set<std::uint32_t> values;
    // The generator starts from a fixed state, so the outcome repeats on each run; 200 draws leave
    // ample room for all five values to appear.
    for (int i = 0; i < 200; ++i) {
        std::uint32_t const v = plain.uniformUint(5);
        ASSERT_LT(v, 5u);
        values.insert(v);
    }
    EXPECT_EQ(values.size(), 5u);
}

TEST(LdsSeeding, SeedsAreShuffledAndRenewedEvery4096Samples)
{
    LdsSystemTiki2 lds;
    ASSERT_TRUE(lds.create(uint2{5, 4}, 11));
    std::set<unsigned int> seeds(lds.pixelSeeds.data, lds.pixelSeeds.data + 20);
    EXPECT_EQ(seeds.size(), 20u);

    Sampler sampler;
    sampler.initialize(lds, 0, 0);
    uint2 const pixel{2, 1};
    struct Case {
        unsigned int n;
        bool renewed;
    };
    Case const cases[] = {{0, true}, {1, false}, {4095, false}, {4096, true}, {4097, false}, {8192, true}};
    for (Case const& c : cases) {
        unsigned int const before = lds.pixelSeeds(pixel.x, pixel.y);
        // Stepping a copy predicts the sampler's next output without advancing the sampler. A
        // renewed seed must equal it, so the renewal has to be the first draw initializePixel
        // makes.
        Rng next = sampler.rng;
        std::uint32_t const fresh = next.next();
        sampler.initializePixel(pixel, c.n);
        unsigned int const after = lds.pixelSeeds(pixel.x, pixel.y);
        EXPECT_EQ(after, c.renewed ? fresh : before) << c.n;
        EXPECT_EQ(sampler.sampleIndex, c.n);
        // Jitter and lens took a pair each, the time the x of a third.
        EXPECT_EQ(sampler.dimension, after % 32 + 3);
        // The top bit marks a waiting y, so pair 0 can be told from nothing pending. With after %
        // 32 = 5, pairs 5, 6 and 7 are used, the dimension is 8 and this holds 0x8007.
        EXPECT_EQ(sampler.pendingHalf, (after % 32 + 2) | 0x8000u);
        EXPECT_TRUE(sampler.useTable);
    }
}

TEST(LdsSampler, DrawsWalkTheTable)
{
    LdsSystemTiki2 lds;
    ASSERT_TRUE(lds.create(uint2{3, 3}, 5));
    Sampler sampler;
    sampler.initialize(lds, 1, 0);
    sampler.initializePixel(uint2{1, 1}, 7);

    // The table point at the next draw's offset.
    auto const next = [&](std::uint32_t pair) {
        // Reads the sampler's current scramble and index without drawing, so it must be called
        // before the draw it predicts.
        std::uint32_t const s = sampler.scramble * Sampler::kScrambleStep;
        return lds.table[(pair % 64) * kPoints + Sampler::tableIndex(s, sampler.sampleIndex)];
    };
    // A draw lands somewhere inside its point's cell, not on the corner, so only the range can be
    // checked.
    auto const inCell = [](double v, float corner) { return v >= corner && v < corner + 1.0 / 64.0 + 1e-7; };

    // x of a pair, then (pending) its y, even across a two-dimensional draw.
    sampler.pendingHalf = 0; // the time sample's y is not wanted here
    std::uint16_t const d = sampler.dimension;
    float2 const px = next(d);
    EXPECT_TRUE(inCell(sampler.uniformDouble(), px.x));
    EXPECT_EQ(sampler.pendingHalf, d | 0x8000);
    // The single draw used up pair d, so the two-dimensional one takes d + 1 whole and leaves the
    // y of d waiting.
    float2 const p2 = next(d + 1);
    double2 const two = sampler.uniformDouble2();
    EXPECT_TRUE(inCell(two.x, p2.x) && inCell(two.y, p2.y));
    EXPECT_EQ(sampler.pendingHalf, d | 0x8000);
    float2 const py = next(d);
    EXPECT_TRUE(inCell(sampler.uniformDouble(), py.y));
    EXPECT_EQ(sampler.pendingHalf, 0u);

    // The dimension wraps past 63, and past its 16 bits.
    for (std::uint16_t start : {std::uint16_t(63), std::uint16_t(0xFFFF)}) {
        sampler.dimension = start;
        float2 const a = next(start);
        double2 const first = sampler.uniformDouble2();
        EXPECT_TRUE(inCell(first.x, a.x));
        float2 const b = next(sampler.dimension);
        // Both starts lead to pair 0: 63 + 1 = 64, and 0xFFFF + 1 = 65536, are multiples of 64.
        EXPECT_EQ(sampler.dimension % 64, (start + 1) % 64);
        double2 const second = sampler.uniformDouble2();
        EXPECT_TRUE(inCell(second.y, b.y));
    }

    // Plain mode after the light path's start: the generator's outputs.
    sampler.initializeRadiance(uint2{0, 0}, 0);
    EXPECT_FALSE(sampler.useTable);
    EXPECT_EQ(sampler.lightCounter, 0u);
    Rng copy = sampler.rng;
    EXPECT_EQ(sampler.uniformDouble(), double(copy.next()) * 2.328306437080797e-10);
}

// Seeds are renewed only at multiples of 4096, so samples 0 to 4095 share the seed set at n = 0.
// They then visit a single pair's points in scrambled order, each once.
TEST(LdsSampler, OnePixelsJitterCoversTheCellsOnceOver4096Samples)
{
    LdsSystemTiki2 lds;
    ASSERT_TRUE(lds.create(uint2{2, 2}, 9));
    Sampler sampler;
    sampler.initialize(lds, 0, 0);
    std::set<std::uint32_t> cells;
    for (unsigned int n = 0; n < kPoints; ++n) {
        sampler.initializePixel(uint2{1, 0}, n);
        float2 const j = sampler.pixelJitter;
        ASSERT_TRUE(j.x < 1.0f && j.y < 1.0f);
        // The jitter is the first draw: its point is the table's at the
        // seed's pair and n's index under the seed's scramble.
        unsigned int const seed = lds.pixelSeeds(1, 0);
        // The seed's low five bits choose the first pair and the rest is the scramble: seed 77
        // gives pair 13 and scramble 2.
        std::uint32_t const k = Sampler::tableIndex((seed >> 5) * Sampler::kScrambleStep, n);
        float2 const p = lds.table[(seed % 32) * kPoints + k];
        ASSERT_GE(j.x, p.x * 0.9999999f);
        ASSERT_LT(j.x, p.x + 1.0f / 64.0f);
        cells.insert(cellOf(p.y) * 64 + cellOf(p.x));
    }
    EXPECT_EQ(cells.size(), kPoints);
}

TEST(LdsSampler, PureRandomSampleNumbersKeepTheTableOffsets)
{
    LdsSystemTiki2 lds;
    ASSERT_TRUE(lds.create(uint2{2, 2}, 3));
    Sampler a;
    a.initialize(lds, 0, 0);
    a.initializePixel(uint2{0, 0}, 0); // gives the pixel its seed
    // Copied after the seed is set, so both samplers start from the same generator state and share
    // the seed stored in lds. Neither 5 nor 65541 is a multiple of 4096, so neither call below
    // renews it.
    Sampler b = a;
    a.initializePixel(uint2{0, 0}, 5);
    b.initializePixel(uint2{0, 0}, 5 + 65536);
    EXPECT_EQ(a.dimension, b.dimension);
    EXPECT_EQ(a.pixelJitter.x, b.pixelJitter.x);
    EXPECT_EQ(a.lensSample.y, b.lensSample.y);
    // The sequence point does tell the two sample numbers apart, although their table draws agree.
    EXPECT_NE(a.sequencePoint.x, b.sequencePoint.x);
    EXPECT_EQ(a.uniformDouble(), b.uniformDouble());
}

} // namespace
