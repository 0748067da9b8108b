#include "engine/rireri/cpu/halton_sampler.h"

#include <bit>
#include <numeric>
#include <random>

namespace tq::quelt {

namespace {

constexpr unsigned kBases = Halton_sampler64::dimensions;

constexpr std::array<unsigned, kBases> makePrimes()
{
    std::array<unsigned, kBases> primes{};
    unsigned found = 0;
    for (unsigned n = 2; found < kBases; ++n) {
        bool prime = true;
        for (unsigned i = 0; i < found && primes[i] * primes[i] <= n; ++i)
            if (n % primes[i] == 0) {
                prime = false;
                break;
            }
        if (prime)
            primes[found++] = n;
    }
    return primes;
}

constexpr std::array<unsigned, kBases> kPrimes = makePrimes();
static_assert(kPrimes[1] == 3 && kPrimes[255] == 1619);

constexpr std::uint64_t ipow(std::uint64_t b, unsigned e)
{
    std::uint64_t r = 1;
    while (e--)
        r *= b;
    return r;
}

// Small bases translate several digits per table read; from 23 on a table is
// the permutation itself. Tables stay small enough that all fit in one block
// that a core's caches hold.
constexpr unsigned digitsPerTable(unsigned base)
{
    return base == 3 ? 5 : base <= 7 ? 3 : base <= 19 ? 2 : 1;
}

// Whole table blocks whose digits a 32-bit sum can hold.
constexpr unsigned blocksUsed(unsigned base)
{
    std::uint64_t const tableEntries = ipow(base, digitsPerTable(base));
    unsigned m = 0;
    for (std::uint64_t p = tableEntries; p <= (std::uint64_t(1) << 32); p *= tableEntries)
        ++m;
    return m;
}

constexpr std::array<std::size_t, kBases> makeOffsets()
{
    std::array<std::size_t, kBases> offsets{};
    std::size_t at = 0;
    for (unsigned d = 1; d < kBases; ++d) {
        offsets[d] = at;
        at += ipow(kPrimes[d], digitsPerTable(kPrimes[d]));
    }
    return offsets;
}

constexpr std::array<std::size_t, kBases> kOffsets = makeOffsets();
static_assert(kOffsets[2] == 243 && kOffsets[255] == 191710);
static_assert(kOffsets[255] + 1619 == Halton_sampler64::tableSize);

constexpr unsigned kFirstPaired = Halton_sampler64::firstPairedDimension;
constexpr unsigned kPairedEnd = Halton_sampler64::pairedDimensionsEnd;

constexpr bool paired(unsigned d)
{
    return d >= kFirstPaired && d < kPairedEnd;
}

constexpr std::array<std::size_t, kPairedEnd> makePairOffsets()
{
    std::array<std::size_t, kPairedEnd> offsets{};
    std::size_t at = 0;
    for (unsigned d = kFirstPaired; d < kPairedEnd; ++d) {
        offsets[d] = at;
        at += std::size_t(kPrimes[d]) * kPrimes[d];
    }
    return offsets;
}

constexpr std::array<std::size_t, kPairedEnd> kPairOffsets = makePairOffsets();
static_assert(kPairOffsets[kPairedEnd - 1] + std::size_t(kPrimes[kPairedEnd - 1]) * kPrimes[kPairedEnd - 1] ==
              Halton_sampler64::pairTableSize);
static_assert(digitsPerTable(kPrimes[kFirstPaired]) == 1 && digitsPerTable(kPrimes[kFirstPaired - 1]) > 1,
              "pairs start where a table holds one digit");
// A pair entry is below b², which 16 bits hold for every paired base.
static_assert(std::uint64_t(kPrimes[kPairedEnd - 1]) * kPrimes[kPairedEnd - 1] <= 0x10000);

constexpr std::uint64_t reverseBits64(std::uint64_t v)
{
    v = ((v >> 1) & 0x5555555555555555ULL) | ((v & 0x5555555555555555ULL) << 1);
    v = ((v >> 2) & 0x3333333333333333ULL) | ((v & 0x3333333333333333ULL) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((v & 0x0F0F0F0F0F0F0F0FULL) << 4);
    v = ((v >> 8) & 0x00FF00FF00FF00FFULL) | ((v & 0x00FF00FF00FF00FFULL) << 8);
    v = ((v >> 16) & 0x0000FFFF0000FFFFULL) | ((v & 0x0000FFFF0000FFFFULL) << 16);
    return (v >> 32) | (v << 32);
}

// The same for 32 bits: the bits within each byte, then the bytes.
constexpr std::uint32_t reverseBits32(std::uint32_t v)
{
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(v);
}
static_assert(reverseBits32(1u) == 0x80000000u && reverseBits32(0x12345678u) == 0x1E6A2C48u);

// Division of a digit string below `Limit` by the constant `Divisor` as one
// multiplication and one shift. The compiler's own sequence must hold for
// every 32-bit value, which for most of our divisors takes a 33-bit
// multiplier and a correction step (or a signed form with a sign fix-up);
// knowing that the string stays below the dimension's period, a smaller
// multiplier is exact: with M = ceil(2^s / d) and e = M·d - 2^s, n·M / 2^s
// floors to n / d whenever n·e < 2^s. The smallest such s keeps M short
// enough for an immediate operand.
template <std::uint32_t Divisor, std::uint64_t Limit>
struct BoundedDivision {
    static_assert(Divisor > 1 && Limit > 0 && Limit - 1 <= 0xFFFFFFFFULL);

    struct Choice {
        unsigned shift = 0;
        std::uint64_t multiplier = 0;
    };

    static constexpr Choice choose()
    {
        constexpr std::uint64_t largest = Limit - 1;
        for (unsigned s = 0; s < 64; ++s) {
            std::uint64_t const power = std::uint64_t(1) << s;
            std::uint64_t const m = power / Divisor + (power % Divisor != 0 ? 1 : 0);
            std::uint64_t const e = m * Divisor - power;
            bool const exact = e == 0 || largest <= (power - 1) / e;
            bool const fits = m == 0 || largest <= ~std::uint64_t(0) / m;
            if (m != 0 && exact && fits)
                return {s, m};
        }
        return {};
    }

    static constexpr Choice choice = choose();

    [[gnu::always_inline]] static std::uint32_t quotient(std::uint32_t n) noexcept
    {
        // Periods close to 2^32 leave no 64-bit product exact: the
        // compiler's sequence then.
        if constexpr (choice.multiplier == 0)
            return n / Divisor;
        else
            return static_cast<std::uint32_t>((std::uint64_t(n) * choice.multiplier) >> choice.shift);
    }
};

using RadicalFn = double (*)(Halton_sampler64 const&, std::uint64_t) noexcept;

// The index distance after which dimension D repeats: the digits above the
// last one used are ignored. Base 2 reads the 52 low bits of any index.
template <unsigned D>
constexpr std::uint64_t periodOf()
{
    if constexpr (D == 0) {
        return std::uint64_t(1) << 52;
    } else {
        constexpr unsigned base = kPrimes[D];
        return ipow(base, digitsPerTable(base) * blocksUsed(base));
    }
}

// The radical inverse of dimension D for an index already below its period
// (any index for base 2), so that all the digit work is 32-bit. One function
// per base, so that the divisions by the table size are divisions by a
// constant; inlined wherever a pair evaluates it.
template <unsigned D>
[[gnu::always_inline]] inline double radicalBelowPeriod(Halton_sampler64 const& sampler, std::uint64_t index) noexcept
{
    if constexpr (D == 0) {
        // Base 2 needs no table: the reversed bits are the fraction of a
        // double in [1, 2).
        std::uint64_t const fraction = reverseBits64(index) >> 12;
        return std::bit_cast<double>(0x3FF0000000000000ULL | fraction) - 1.0;
    } else {
        constexpr unsigned base = kPrimes[D];
        constexpr unsigned k = digitsPerTable(base);
        constexpr std::uint32_t entries = static_cast<std::uint32_t>(ipow(base, k));
        constexpr unsigned m = blocksUsed(base);
        // Not 1 / b^n: the factor keeps the largest sum at or below 1 - 2^-23.
        constexpr std::uint64_t period = periodOf<D>();
        static_assert(period <= 0xFFFFFFFFULL, "the digits used fit in 32 bits");
        constexpr double scale = (1.0 - 0x1p-23) / static_cast<double>(period);
        std::uint16_t const* table = sampler.tables.data() + kOffsets[D];
        auto rest = static_cast<std::uint32_t>(index);
        std::uint32_t sum = 0;
        if constexpr (paired(D)) {
            // Two digits per read: sum · b² + pair[d0 + d1·b] is the two
            // single-digit steps' sum · b² + t[d0] · b + t[d1], the same
            // integer; an odd digit count ends with one single step.
            constexpr std::uint32_t pairEntries = entries * entries;
            std::uint16_t const* pairs = sampler.pairTables.data() + kPairOffsets[D];
            using Pairs = BoundedDivision<pairEntries, period>;
            // Below the period, what is left at the end is the last pair
            // (an even count) or the last digit (an odd one).
            constexpr unsigned divided = m % 2 != 0 ? m / 2 : m / 2 - 1;
#pragma GCC unroll 4
            for (unsigned i = 0; i < divided; ++i) {
                std::uint32_t const q = Pairs::quotient(rest);
                sum = sum * pairEntries + pairs[rest - q * pairEntries];
                rest = q;
            }
            if constexpr (m % 2 != 0)
                sum = sum * entries + table[rest];
            else
                sum = sum * pairEntries + pairs[rest];
        } else {
            using Digits = BoundedDivision<entries, period>;
#pragma GCC unroll 8
            for (unsigned i = 0; i + 1 < m; ++i) {
                std::uint32_t const q = Digits::quotient(rest);
                sum = sum * entries + table[rest - q * entries];
                rest = q;
            }
            // Below the period the last digit is all that is left.
            sum = sum * entries + table[rest];
        }
        return static_cast<double>(sum) * scale;
    }
}

// Any index: one 64-bit remainder drops the digits above the last one used.
template <unsigned D>
[[gnu::always_inline]] inline double radical(Halton_sampler64 const& sampler, std::uint64_t index) noexcept
{
    if constexpr (D == 0)
        return radicalBelowPeriod<0>(sampler, index);
    else
        return radicalBelowPeriod<D>(sampler, index % periodOf<D>());
}

// One dimension on its own: a comparison stands in for the remainder where
// the index is below the period, as the indices of an image's first
// samples are.
template <unsigned D>
double radicalEntry(Halton_sampler64 const& sampler, std::uint64_t index) noexcept
{
    if (D == 0 || index < periodOf<D>()) [[likely]]
        return radicalBelowPeriod<D>(sampler, index);
    return radical<D>(sampler, index);
}

template <std::size_t... D>
constexpr std::array<RadicalFn, kBases> makeDispatch(std::index_sequence<D...>)
{
    return {&radicalEntry<D>...};
}

constexpr std::array<RadicalFn, kBases> kDispatch = makeDispatch(std::make_index_sequence<kBases>{});

// The smallest period of all dimensions (base 257's, 257^3): an image's
// indices stay below it up to some 16 million samples of its pixels
// together, 545 a pixel at 128 × 128 or 3 at full HD.
constexpr std::uint64_t kSmallestPeriod = [] {
    std::uint64_t smallest = ~std::uint64_t(0);
    for (unsigned d = 1; d < kBases; ++d) {
        unsigned const base = kPrimes[d];
        std::uint64_t const period = ipow(base, digitsPerTable(base) * blocksUsed(base));
        smallest = period < smallest ? period : smallest;
    }
    return smallest;
}();
static_assert(kSmallestPeriod == 257ULL * 257 * 257);

// Dimensions D and D + 1 of one index. Below both periods, which is where
// the indices of an image's first samples lie, one comparison stands in for
// both 64-bit remainders.
template <unsigned D>
[[gnu::always_inline]] inline void radicalPair(Halton_sampler64 const& sampler, std::uint64_t index, double& x,
                                               double& y) noexcept
{
    static_assert(D + 1 < kBases);
    constexpr std::uint64_t below = periodOf<D>() < periodOf<D + 1>() ? periodOf<D>() : periodOf<D + 1>();
    if (index < below) [[likely]] {
        x = radicalBelowPeriod<D>(sampler, index);
        y = radicalBelowPeriod<D + 1>(sampler, index);
    } else {
        x = radical<D>(sampler, index);
        y = radical<D + 1>(sampler, index);
    }
}

using PairFn = void (*)(Halton_sampler64 const&, std::uint64_t, double*) noexcept;

// Dimensions D and D + 1, both inlined; the last dimension's partner gives 0
// as any dimension beyond the last does.
template <unsigned D>
void radicalPairEntry(Halton_sampler64 const& sampler, std::uint64_t index, double* out) noexcept
{
    if constexpr (D + 1 < kBases) {
        radicalPair<D>(sampler, index, out[0], out[1]);
    } else {
        out[0] = radical<D>(sampler, index);
        out[1] = 0.0;
    }
}

template <std::size_t... D>
constexpr std::array<PairFn, kBases> makePairDispatch(std::index_sequence<D...>)
{
    return {&radicalPairEntry<D>...};
}

constexpr std::array<PairFn, kBases> kPairDispatch = makePairDispatch(std::make_index_sequence<kBases>{});

using FloatPairFn = float2 (*)(Halton_sampler64 const&, std::uint64_t) noexcept;

// A 2D float draw's two values, returned in one register: nothing goes
// through memory between the digits and the caller.
template <unsigned D>
float2 floatPairEntry(Halton_sampler64 const& sampler, std::uint64_t index) noexcept
{
    double x;
    double y;
    radicalPair<D>(sampler, index, x, y);
    return float2{static_cast<float>(x), static_cast<float>(y)};
}

template <std::size_t... D>
constexpr std::array<FloatPairFn, kBases - 1> makeFloatPairDispatch(std::index_sequence<D...>)
{
    return {&floatPairEntry<D>...};
}

constexpr std::array<FloatPairFn, kBases - 1> kFloatPairDispatch =
    makeFloatPairDispatch(std::make_index_sequence<kBases - 1>{});

constexpr unsigned kLargestBase = 1619;

} // namespace

void Halton_sampler64::init_random(unsigned long long seed)
{
    std::mt19937_64 generator(seed);
    std::vector<std::vector<unsigned short>> perms(kLargestBase + 1);
    for (unsigned b = 1; b <= 3; ++b) {
        perms[b].resize(b);
        std::iota(perms[b].begin(), perms[b].end(), static_cast<unsigned short>(0));
    }
    // Every base from 4 on shuffles, composite or not: the draws of each
    // shuffle decide where the next one starts in the generator's output.
    for (unsigned b = 4; b <= kLargestBase; ++b) {
        std::vector<unsigned short>& p = perms[b];
        p.resize(b);
        std::iota(p.begin(), p.end(), static_cast<unsigned short>(0));
        for (unsigned i = 0; i + 1 < b; ++i) {
            std::uint64_t const bound = b - 1 - i;
            std::uint64_t const mask = (std::uint64_t(1) << std::bit_width(bound)) - 1;
            std::uint64_t j;
            do
                j = generator() & mask;
            while (j > bound);
            if (j != 0)
                std::swap(p[i], p[i + j]);
        }
    }
    init_tables(perms);
}

void Halton_sampler64::init_tables(std::vector<std::vector<unsigned short>> const& perms)
{
    for (unsigned d = 1; d < kBases; ++d) {
        unsigned const base = kPrimes[d];
        unsigned const k = digitsPerTable(base);
        std::uint32_t const entries = static_cast<std::uint32_t>(ipow(base, k));
        std::vector<unsigned short> const& perm = perms[base];
        std::uint16_t* table = tables.data() + kOffsets[d];
        // Entry i holds i's digits permuted and in reverse order, the least
        // significant digit becoming the most significant.
        for (std::uint32_t i = 0; i < entries; ++i) {
            std::uint32_t entry = 0;
            std::uint32_t rest = i;
            for (unsigned j = 0; j < k; ++j) {
                entry = entry * base + perm[rest % base];
                rest /= base;
            }
            table[i] = static_cast<std::uint16_t>(entry);
        }
    }
    for (unsigned d = kFirstPaired; d < kPairedEnd; ++d) {
        std::uint32_t const base = kPrimes[d];
        std::uint16_t const* table = tables.data() + kOffsets[d];
        std::uint16_t* pairs = pairTables.data() + kPairOffsets[d];
        for (std::uint32_t x = 0; x < base * base; ++x)
            pairs[x] = static_cast<std::uint16_t>(table[x % base] * base + table[x / base]);
    }
}

double Halton_sampler64::sample(unsigned dimension, unsigned long long index) const noexcept
{
    if (dimension >= dimensions)
        return 0.0;
    return kDispatch[dimension](*this, index);
}

void Halton_sampler64::samplePair(unsigned first, unsigned long long index, double* out) const noexcept
{
    if (first >= kBases) {
        out[0] = 0.0;
        out[1] = 0.0;
        return;
    }
    kPairDispatch[first](*this, index, out);
}

float2 Halton_sampler64::sampleFloat2(unsigned first, std::uint64_t index) const noexcept
{
    return kFloatPairDispatch[first](*this, index);
}

std::size_t Halton_sampler64::tableOffset(unsigned base) noexcept
{
    for (unsigned d = 1; d < kBases; ++d)
        if (kPrimes[d] == base)
            return kOffsets[d];
    return tableSize;
}

std::size_t Halton_sampler64::pairTableOffset(unsigned base) noexcept
{
    for (unsigned d = kFirstPaired; d < kPairedEnd; ++d)
        if (kPrimes[d] == base)
            return kPairOffsets[d];
    return pairTableSize;
}

Halton_enum::Halton_enum(unsigned width, unsigned height) noexcept
{
    std::uint64_t extent2 = 1;
    while (extent2 < width) {
        extent2 *= 2;
        ++digits2;
    }
    std::uint64_t extent3 = 1;
    while (extent3 < height) {
        extent3 *= 3;
        ++digits3;
    }
    increment = static_cast<unsigned>(extent2 * extent3);
    extentX = static_cast<float>(extent2);
    extentY = static_cast<float>(extent3);

    // Chinese remainder factors: crtX is 1 modulo 2^p2 and 0 modulo 3^p3,
    // crtY the other way round.
    auto const [a, b] = extended_euclid(static_cast<int>(extent3), static_cast<int>(extent2));
    std::int64_t const m2 = static_cast<std::int64_t>(extent2);
    std::int64_t const m3 = static_cast<std::int64_t>(extent3);
    std::int64_t const a2 = ((a < 0 ? a + m2 : a) % m2);
    std::int64_t const b3 = ((b < 0 ? b + m3 : b) % m3);
    crtX = static_cast<unsigned>(a2 * m3);
    crtY = static_cast<unsigned>(b3 * m2);
}

std::pair<int, int> Halton_enum::extended_euclid(int a, int b) noexcept
{
    if (b == 0)
        return {1, 0};
    auto const [x, y] = extended_euclid(b, a % b);
    return {y, x - (a / b) * y};
}

namespace {

// Five base-3 digits at a time: entry r holds the digits of r (below 3^5) in
// reverse order, so that one step of the row's reversal below does what five
// single-digit steps do.
constexpr unsigned kTernaryChunkDigits = 5;
constexpr unsigned kTernaryChunk = 243;
static_assert(ipow(3, kTernaryChunkDigits) == kTernaryChunk);

constexpr std::array<std::uint8_t, kTernaryChunk> kReversedTernaryChunks = [] {
    std::array<std::uint8_t, kTernaryChunk> table{};
    for (unsigned r = 0; r < kTernaryChunk; ++r) {
        unsigned digits = r;
        unsigned reversed = 0;
        for (unsigned i = 0; i < kTernaryChunkDigits; ++i) {
            reversed = 3 * reversed + digits % 3;
            digits /= 3;
        }
        table[r] = static_cast<std::uint8_t>(reversed);
    }
    return table;
}();

} // namespace

std::uint64_t Halton_enum::offset(unsigned px, unsigned py) const noexcept
{
    std::uint64_t const hx = digits2 == 0 ? 0 : reverseBits32(px) >> (32 - digits2);
    // The row's digits in reverse order: the low digit first, each step
    // multiplying what came before by the base of the digits it adds.
    std::uint64_t hy = 0;
    unsigned i = 0;
    for (; i + kTernaryChunkDigits <= digits3; i += kTernaryChunkDigits) {
        hy = hy * kTernaryChunk + kReversedTernaryChunks[py % kTernaryChunk];
        py /= kTernaryChunk;
    }
    for (; i < digits3; ++i) {
        hy = 3 * hy + py % 3;
        py /= 3;
    }
    return (std::uint64_t(crtX) * hx + std::uint64_t(crtY) * hy) % increment;
}

} // namespace tq::quelt
