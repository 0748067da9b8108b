// The permuted Halton set and its pixel enumeration: the table layout, the
// digit tables against a plain radical inverse, the exact values and periods
// the sample source relies on, and the enumeration's promise that every
// pixel's samples fall inside that pixel.

#include "engine/rireri/cpu/halton_sampler.h"
#include "engine/rireri/cpu/halton_point_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <set>

namespace {

using namespace tq::quelt;

constexpr unsigned long long kSolverSeed = 7369937085ULL;
constexpr double kTop = 1.0 - 0x1p-23;

std::vector<unsigned> firstPrimes(unsigned count)
{
    std::vector<unsigned> primes;
    for (unsigned n = 2; primes.size() < count; ++n)
        if (std::none_of(primes.begin(), primes.end(), [n](unsigned p) { return n % p == 0; }))
            primes.push_back(n);
    return primes;
}

unsigned digitsPerTable(unsigned b)
{
    return b == 3 ? 5 : b <= 7 ? 3 : b <= 19 ? 2 : 1;
}

// Digits of the index that the sampler uses for base b.
unsigned digitsUsed(unsigned b)
{
    double const blockSize = std::pow(double(b), digitsPerTable(b));
    unsigned m = 0;
    for (double p = blockSize; p <= 4294967296.0; p *= blockSize)
        ++m;
    return m * digitsPerTable(b);
}

// The scrambled radical inverse digit by digit, without tables.
double reference(std::vector<unsigned short> const& perm, unsigned b, unsigned long long index)
{
    unsigned const n = digitsUsed(b);
    double value = 0;
    double weight = 1.0 / b;
    for (unsigned j = 0; j < n; ++j) {
        value += perm[index % b] * weight;
        index /= b;
        weight /= b;
    }
    return value * kTop;
}

std::unique_ptr<Halton_sampler64> solverSampler()
{
    auto s = std::make_unique<Halton_sampler64>();
    s->init_random(kSolverSeed);
    return s;
}

TEST(HaltonSampler, TablesFollowOneAnotherInOneBlock)
{
    struct Case {
        unsigned base;
        std::size_t offset;
    };
    for (Case c : {Case{3, 0}, Case{5, 243}, Case{7, 368}, Case{11, 711}, Case{13, 832}, Case{17, 1001},
                   Case{19, 1290}, Case{23, 1651}, Case{29, 1674}, Case{31, 1703}, Case{1619, 191710}})
        EXPECT_EQ(Halton_sampler64::tableOffset(c.base), c.offset) << "base " << c.base;
    EXPECT_EQ(Halton_sampler64::tableSize, 193329u);
    EXPECT_EQ(sizeof(Halton_sampler64::tables), 193329u * 2);
}

TEST(HaltonSampler, EveryTableHoldsEachDigitStringOnce)
{
    auto const s = solverSampler();
    std::vector<unsigned> const primes = firstPrimes(256);
    for (unsigned d = 1; d < 256; ++d) {
        unsigned const b = primes[d];
        std::size_t const entries = static_cast<std::size_t>(std::pow(double(b), digitsPerTable(b)) + 0.5);
        std::vector<bool> seen(entries, false);
        std::size_t const at = Halton_sampler64::tableOffset(b);
        for (std::size_t i = 0; i < entries; ++i) {
            unsigned const v = s->tables[at + i];
            ASSERT_LT(v, entries) << "base " << b;
            ASSERT_FALSE(seen[v]) << "base " << b << " entry " << i;
            seen[v] = true;
        }
    }
}

TEST(HaltonSampler, TablesAgreeWithDigitByDigitInverse)
{
    // Our own permutations, so the reference knows them; bases 2 and 3 stay
    // plain as the enumeration needs.
    std::mt19937 rng(12345);
    std::vector<std::vector<unsigned short>> perms(1620);
    for (unsigned b = 1; b < 1620; ++b) {
        perms[b].resize(b);
        std::iota(perms[b].begin(), perms[b].end(), static_cast<unsigned short>(0));
        if (b > 3)
            std::shuffle(perms[b].begin(), perms[b].end(), rng);
    }
    auto s = std::make_unique<Halton_sampler64>();
    s->init_tables(perms);
    std::vector<unsigned> const primes = firstPrimes(256);
    std::uniform_int_distribution<unsigned long long> anyIndex;
    for (unsigned d = 1; d < 256; ++d)
        for (int k = 0; k < 40; ++k) {
            unsigned long long const index = k < 4 ? k : anyIndex(rng);
            EXPECT_NEAR(s->sample(d, index), reference(perms[primes[d]], primes[d], index), 1e-15)
                << "dimension " << d << " index " << index;
        }
}

TEST(HaltonSampler, FirstIndexShowsEachBasesFirstDigit)
{
    // π(0) = 1 everywhere: sample(d, 0) sums b^-(j+1) over the digits used.
    std::vector<std::vector<unsigned short>> perms(1620);
    for (unsigned b = 1; b < 1620; ++b)
        for (unsigned i = 0; i < b; ++i)
            perms[b].push_back(static_cast<unsigned short>((i + 1) % b));
    auto s = std::make_unique<Halton_sampler64>();
    s->init_tables(perms);
    std::vector<unsigned> const primes = firstPrimes(256);
    for (unsigned d : {1u, 2u, 3u, 4u, 6u, 8u, 9u, 20u, 255u}) {
        double const b = primes[d];
        double const expected = kTop * (1 - std::pow(b, -double(digitsUsed(primes[d])))) / (b - 1);
        EXPECT_NEAR(s->sample(d, 0), expected, 1e-15) << "dimension " << d;
    }
}

TEST(HaltonSampler, CompositeBasesConsumeGeneratorOutputToo)
{
    // Base 4 shuffles before base 5 draws; base 5's permutation is read back
    // from its table (entry i < 5 is π(i)·25 + π(0)·5 + π(0)).
    std::mt19937_64 generator(kSolverSeed);
    auto shuffled = [&](unsigned b) {
        std::vector<unsigned> p(b);
        std::iota(p.begin(), p.end(), 0u);
        for (unsigned i = 0; i + 1 < b; ++i) {
            std::uint64_t const bound = b - 1 - i;
            std::uint64_t mask = 1;
            while (mask < bound)
                mask = mask * 2 + 1;
            std::uint64_t j;
            do
                j = generator() & mask;
            while (j > bound);
            std::swap(p[i], p[i + j]);
        }
        return p;
    };
    shuffled(4);
    std::vector<unsigned> const perm5 = shuffled(5);
    auto const s = solverSampler();
    std::size_t const at = Halton_sampler64::tableOffset(5);
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(s->tables[at + i], perm5[i] * 25 + perm5[0] * 5 + perm5[0]) << i;
}

TEST(HaltonSampler, ExactValuesAndDimensionsBeyondTheLast)
{
    auto const s = solverSampler();
    EXPECT_EQ(s->sample(0, 0), 0.0);
    EXPECT_EQ(s->sample(1, 0), 0.0);
    EXPECT_EQ(s->sample(0, 1), 0.5);
    EXPECT_EQ(s->sample(0, 2), 0.25);
    EXPECT_EQ(s->sample(0, 3), 0.75);
    EXPECT_DOUBLE_EQ(s->sample(1, 1), kTop / 3);
    EXPECT_DOUBLE_EQ(s->sample(1, 2), 2 * kTop / 3);
    // The smallest step of base 3 is the documented factor.
    EXPECT_DOUBLE_EQ(s->sample(1, 3486784401ULL / 3), 2.8679716489035376e-10);
    for (unsigned long long i : {0ULL, 1ULL, 12345ULL, ~0ULL}) {
        EXPECT_EQ(s->sample(256, i), 0.0);
        EXPECT_EQ(s->sample(4000, i), 0.0);
    }
}

TEST(HaltonSampler, DimensionsRepeatWithTheirPeriod)
{
    auto const s = solverSampler();
    std::mt19937_64 rng(7);
    for (int k = 0; k < 1000; ++k) {
        unsigned long long const i = rng() >> 8;
        EXPECT_EQ(s->sample(1, i), s->sample(1, i + 3486784401ULL));
        EXPECT_EQ(s->sample(255, i), s->sample(255, i + 1619ULL * 1619 * 1619));
        EXPECT_EQ(s->sample(0, i & ((1ULL << 52) - 1)), s->sample(0, i + (1ULL << 52)));
    }
    EXPECT_NE(s->sample(1, 1), s->sample(1, 1 + 3486784401ULL / 3));
}

TEST(HaltonSampler, ValuesStayBelowOneAlsoAsFloats)
{
    auto const s = solverSampler();
    std::vector<unsigned> const primes = firstPrimes(256);
    std::mt19937_64 rng(99);
    for (unsigned d = 1; d < 256; ++d) {
        // The index whose digits are all b - 1, then random ones.
        unsigned long long allTop = 1;
        for (unsigned j = 0; j < digitsUsed(primes[d]); ++j)
            allTop *= primes[d];
        for (unsigned long long i : std::initializer_list<unsigned long long>{allTop - 1, rng(), rng(), rng(), rng()}) {
            double const v = s->sample(d, i);
            ASSERT_GE(v, 0.0);
            ASSERT_LE(v, kTop) << "dimension " << d;
            ASSERT_LT(static_cast<float>(v), 1.0f);
        }
    }
    // Dimension 0 alone may come within 2^-52 of 1.
    EXPECT_EQ(s->sample(0, (1ULL << 52) - 1), 1.0 - 0x1p-52);
}

TEST(HaltonSampler, PairsGiveTheSingleValuesBitForBit)
{
    auto const s = solverSampler();
    // Indices at the digit boundaries of the small bases and of the 52 bits
    // of base 2, the largest one, and random ones of every magnitude.
    std::vector<unsigned long long> indices = {0,           1,           2,           3486784400ULL, 3486784401ULL,
                                               4294967295ULL, 4294967296ULL, (1ULL << 52) - 1, 1ULL << 52, ~0ULL};
    std::mt19937_64 rng(31);
    for (int k = 0; k < 3000; ++k)
        indices.push_back(rng() >> (rng() % 64));
    for (unsigned long long const i : indices) {
        // Pairs start anywhere, up to the last dimension, whose partner
        // beyond it is 0.
        for (unsigned first = 0; first < 256; ++first) {
            double pair[2];
            s->samplePair(first, i, pair);
            for (unsigned j = 0; j < 2; ++j) {
                double const single = s->sample(first + j, i);
                ASSERT_EQ(std::memcmp(&pair[j], &single, sizeof single), 0)
                    << "pair, dimension " << first + j << ", index " << i;
            }
        }
    }
    // Beyond the last dimension every value is 0, as single draws give.
    for (unsigned const first : {256u, 300u, ~0u}) {
        double pair[2] = {0.5, 0.5};
        s->samplePair(first, 99, pair);
        EXPECT_EQ(pair[0], 0.0) << first;
        EXPECT_EQ(pair[1], 0.0) << first;
    }
}

// A 2D float draw's values are the single doubles rounded to floats, on both
// sides of every dimension's period: below both of a pair's periods the
// digits skip the 64-bit remainder, at and above either they take it.
TEST(HaltonSampler, FloatPairsAreTheSingleValuesRounded)
{
    auto const s = solverSampler();
    std::vector<unsigned> const primes = firstPrimes(256);
    std::vector<unsigned long long> indices = {0, 1, 2, 4294967295ULL, 4294967296ULL, ~0ULL};
    for (unsigned d = 1; d < 256; ++d) {
        unsigned long long period = 1;
        for (unsigned j = 0; j < digitsUsed(primes[d]); ++j)
            period *= primes[d];
        for (unsigned long long i : {period - 1, period, period + 1, 2 * period - 1, 5 * period + 3})
            indices.push_back(i);
    }
    std::mt19937_64 rng(4099);
    for (int k = 0; k < 1000; ++k)
        indices.push_back(rng() >> (rng() % 64));
    for (unsigned long long const i : indices)
        for (unsigned first = 0; first < 255; ++first) {
            float2 const v = s->sampleFloat2(first, i);
            float const x = static_cast<float>(s->sample(first, i));
            float const y = static_cast<float>(s->sample(first + 1, i));
            ASSERT_EQ(std::memcmp(&v.x, &x, sizeof x), 0) << "dimension " << first << ", index " << i;
            ASSERT_EQ(std::memcmp(&v.y, &y, sizeof y), 0) << "dimension " << first + 1 << ", index " << i;
        }
}

// The value of `index` in base b read one single-digit table entry per step,
// with the sum and the scale built as the sampler builds them, so that equal
// integers give equal doubles.
double singleStepValue(Halton_sampler64 const& s, unsigned b, unsigned long long index)
{
    unsigned const k = digitsPerTable(b);
    std::uint32_t entries = 1;
    for (unsigned j = 0; j < k; ++j)
        entries *= b;
    unsigned const m = digitsUsed(b) / k;
    std::uint64_t period = 1;
    for (unsigned j = 0; j < m; ++j)
        period *= entries;
    std::uint16_t const* table = s.tables.data() + Halton_sampler64::tableOffset(b);
    auto rest = static_cast<std::uint32_t>(index % period);
    std::uint32_t sum = 0;
    for (unsigned j = 0; j < m; ++j) {
        sum = sum * entries + table[rest % entries];
        rest /= entries;
    }
    return static_cast<double>(sum) * ((1.0 - 0x1p-23) / static_cast<double>(period));
}

TEST(HaltonSampler, PairTablesGiveTheSingleDigitValuesBitForBit)
{
    auto const drawn = solverSampler();
    // The process's shared copy, as a solver gets it, must carry them too.
    auto const copied = std::make_unique<Halton_sampler64>();
    rireri::cpu::copyHaltonPointSet(*copied);
    ASSERT_EQ(std::memcmp(copied->tables.data(), drawn->tables.data(), sizeof drawn->tables), 0);
    ASSERT_EQ(std::memcmp(copied->pairTables.data(), drawn->pairTables.data(), sizeof drawn->pairTables), 0);

    std::vector<unsigned> const primes = firstPrimes(256);
    // The pair layout: entry d0 + d1·b holds t[d0]·b + t[d1], the tables end
    // to end from base 23 to 89.
    std::size_t at = 0;
    for (unsigned d = Halton_sampler64::firstPairedDimension; d < Halton_sampler64::pairedDimensionsEnd; ++d) {
        unsigned const b = primes[d];
        ASSERT_EQ(Halton_sampler64::pairTableOffset(b), at) << "base " << b;
        std::uint16_t const* t = drawn->tables.data() + Halton_sampler64::tableOffset(b);
        for (unsigned d1 = 0; d1 < b; ++d1)
            for (unsigned d0 = 0; d0 < b; ++d0)
                ASSERT_EQ(drawn->pairTables[at + d0 + d1 * b], t[d0] * b + t[d1]) << "base " << b;
        at += b * b;
    }
    EXPECT_EQ(at, Halton_sampler64::pairTableSize);
    EXPECT_EQ(Halton_sampler64::pairTableOffset(19), Halton_sampler64::pairTableSize);
    EXPECT_EQ(Halton_sampler64::pairTableOffset(97), Halton_sampler64::pairTableSize);

    std::vector<unsigned long long> indices = {0, 1, 2, 4294967295ULL, 4294967296ULL, (1ULL << 40) + 7, ~0ULL};
    // Powers of each paired base and their neighbours: the digit boundaries.
    for (unsigned d = Halton_sampler64::firstPairedDimension; d < Halton_sampler64::pairedDimensionsEnd; ++d)
        for (unsigned long long p = primes[d]; p < (1ULL << 40); p *= primes[d])
            for (unsigned long long i : {p - 1, p, p + 1, p * primes[d] - 1})
                indices.push_back(i);
    std::mt19937_64 rng(2027);
    for (int k = 0; k < 2000; ++k) {
        indices.push_back(rng());
        indices.push_back(rng() >> (rng() % 64));
    }
    double pair[2];
    for (Halton_sampler64 const* s : {drawn.get(), copied.get()})
        for (unsigned long long const i : indices)
            for (unsigned first = 0; first < 256; first += 2) {
                s->samplePair(first, i, pair);
                for (unsigned j = first == 0 ? 1 : 0; j < 2; ++j) {
                    double const expected = singleStepValue(*s, primes[first + j], i);
                    double const single = s->sample(first + j, i);
                    ASSERT_EQ(std::memcmp(&single, &expected, sizeof expected), 0)
                        << "dimension " << first + j << ", index " << i;
                    ASSERT_EQ(std::memcmp(&pair[j], &expected, sizeof expected), 0)
                        << "pair, dimension " << first + j << ", index " << i;
                }
            }
}

// Every base's value at the edges of its digit strings: each power of the
// base and its neighbours, up to one below the period, where the largest
// digit string is divided and the shortened divisions are closest to being
// wrong, and just past it. The table sums are read one digit at a time.
TEST(HaltonSampler, EveryBaseGivesItsTableSumsAtItsDigitEdges)
{
    auto const s = solverSampler();
    std::vector<unsigned> const primes = firstPrimes(256);
    for (unsigned d = 1; d < 256; ++d) {
        unsigned long long const b = primes[d];
        unsigned long long period = 1;
        for (unsigned j = 0; j < digitsUsed(primes[d]); ++j)
            period *= b;
        std::vector<unsigned long long> indices = {period - 2, period - 1, period, period + 1, 3 * period - 1};
        for (unsigned long long p = b; p < period; p *= b)
            for (unsigned long long i : {p - 1, p, p + 1, p * b - 1, (p - 1) * b + b / 2})
                indices.push_back(i);
        for (unsigned long long const i : indices) {
            double const expected = singleStepValue(*s, primes[d], i);
            double const single = s->sample(d, i);
            ASSERT_EQ(std::memcmp(&single, &expected, sizeof expected), 0) << "dimension " << d << ", index " << i;
            if (d + 1 < 256) {
                float2 const v = s->sampleFloat2(d, i);
                float const x = static_cast<float>(expected);
                ASSERT_EQ(std::memcmp(&v.x, &x, sizeof x), 0) << "pair from dimension " << d << ", index " << i;
            }
        }
    }
}

// The solver's numbers themselves, digested: the first samples of a
// 128 × 128 film's pixels and beyond, every dimension. Images rendered
// before a change to the tables or the digit arithmetic stay reproducible
// only if this holds.
TEST(HaltonSampler, SolverValuesKeepTheirRecordedDigest)
{
    auto const s = solverSampler();
    std::uint64_t digest = 0xCBF29CE484222325ULL; // FNV-1a over the values' bytes
    for (std::uint64_t k = 0; k < 20000; ++k) {
        std::uint64_t const index = k * 31104 + k % 977;
        for (unsigned d = 0; d < 256; ++d) {
            double const v = s->sample(d, index);
            std::uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            for (unsigned byte = 0; byte < 8; ++byte) {
                digest ^= (bits >> (8 * byte)) & 0xFF;
                digest *= 0x100000001B3ULL;
            }
        }
    }
    EXPECT_EQ(digest, 0x5B047A5805378056ULL);
}

TEST(HaltonEnum, ExtendedEuclid)
{
    EXPECT_EQ(Halton_enum::extended_euclid(3, 4), std::make_pair(-1, 1));
    for (auto [a, b] : {std::pair{2187, 2048}, std::pair{1, 1}, std::pair{27, 64}, std::pair{59049, 65536}}) {
        auto const [x, y] = Halton_enum::extended_euclid(a, b);
        EXPECT_EQ(std::int64_t(a) * x + std::int64_t(b) * y, 1) << a << ", " << b;
    }
    // A negative factor is taken modulo the extent: 3 for (-1) mod 4.
    Halton_enum const e(4, 3);
    EXPECT_EQ(e.crtX, 3u * 3u);
    EXPECT_EQ(e.crtY, 1u * 4u);
    EXPECT_EQ(e.increment, 12u);
}

TEST(HaltonEnum, SinglePixelIndexIsTheSampleNumber)
{
    Halton_enum const e(1, 1);
    EXPECT_EQ(e.digits2, 0u);
    EXPECT_EQ(e.digits3, 0u);
    EXPECT_EQ(e.crtX, 0u);
    EXPECT_EQ(e.crtY, 0u);
    EXPECT_EQ(e.increment, 1u);
    EXPECT_EQ(e.extentX, 1.f);
    EXPECT_EQ(e.extentY, 1.f);
    for (unsigned long long s : {0ULL, 1ULL, 77ULL, 1ULL << 40})
        EXPECT_EQ(e.index(s, 0, 0), s);
}

// Row digits reversed a chunk of five at a time and one at a time after:
// heights below, at and past a chunk's worth of digits (3^5 = 243) and two
// chunks (3^10), every pixel of the small films and the edge rows of the
// tall ones owning distinct offsets whose samples fall inside the pixel.
TEST(HaltonEnum, OffsetsKeepEveryRowAcrossDigitChunks)
{
    struct Case {
        unsigned width, height, digits3;
    } const cases[] = {
        {8, 81, 4}, {8, 82, 5}, {8, 243, 5}, {8, 244, 6}, {4, 59049, 10}, {2, 59050, 11},
    };
    auto const s = solverSampler();
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        Halton_enum const e(c.width, c.height);
        ASSERT_EQ(e.digits3, c.digits3);
        std::vector<unsigned> rows;
        if (c.height <= 243) {
            for (unsigned py = 0; py < c.height; ++py)
                rows.push_back(py);
        } else {
            for (unsigned const py : {0u, 1u, 2u, 242u, 243u, 244u, 728u, 729u, 19682u, 19683u, c.height - 1})
                if (py < c.height)
                    rows.push_back(py);
            std::sort(rows.begin(), rows.end());
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        }
        std::vector<bool> taken(e.increment, false);
        for (unsigned const py : rows)
            for (unsigned px = 0; px < c.width; ++px) {
                std::uint64_t const offset = e.offset(px, py);
                ASSERT_LT(offset, e.increment);
                ASSERT_FALSE(taken[offset]) << px << ", " << py;
                taken[offset] = true;
                for (std::uint64_t const sample : {0ULL, 3ULL}) {
                    std::uint64_t const i = e.index(sample, px, py);
                    double const x = s->sample(0, i) * e.extentX;
                    double const y = s->sample(1, i) * e.extentY;
                    ASSERT_GE(x, px);
                    ASSERT_LT(x, px + 1.0);
                    // The (1 - 2^-23) factor pulls y below its row by up to
                    // the extent times 2^-23.
                    ASSERT_GT(y, py - e.extentY * 0x1p-22);
                    ASSERT_LT(y, py + 1.0);
                }
            }
    }
}

TEST(HaltonEnum, FullHdPixelsOwnDistinctOffsetsInsideThemselves)
{
    Halton_enum const e(1920, 1080);
    EXPECT_EQ(e.digits2, 11u);
    EXPECT_EQ(e.digits3, 7u);
    EXPECT_EQ(e.increment, 4478976u);
    EXPECT_EQ(e.extentX, 2048.f);
    EXPECT_EQ(e.extentY, 2187.f);
    auto const s = solverSampler();
    std::vector<bool> taken(e.increment, false);
    for (unsigned py = 0; py < 1080; ++py)
        for (unsigned px = 0; px < 1920; ++px) {
            std::uint64_t const offset = e.index(0, px, py);
            ASSERT_EQ(e.offset(px, py), offset);
            ASSERT_LT(offset, e.increment);
            ASSERT_FALSE(taken[offset]) << px << ", " << py;
            taken[offset] = true;
            ASSERT_EQ(e.index(5, px, py), offset + 5ULL * e.increment);
            if ((px * 7 + py) % 61 == 0)
                for (std::uint64_t sample : {0ULL, 1ULL, 1000ULL}) {
                    std::uint64_t const i = e.index(sample, px, py);
                    double const x = s->sample(0, i) * e.extentX;
                    double const y = s->sample(1, i) * e.extentY;
                    ASSERT_GE(x, px);
                    ASSERT_LT(x, px + 1.0);
                    // The (1 - 2^-23) factor may pull y a hair below its row.
                    ASSERT_GT(y, py - 1e-3);
                    ASSERT_LT(y, py + 1.0);
                }
        }
}

} // namespace
