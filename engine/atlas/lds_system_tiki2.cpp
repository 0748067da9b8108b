// The shared tables of the Atlas sample source (pixel seeds and the point
// table read from the embedded block) and the worker's sampler.

#include "engine/atlas/lds_system_tiki2.h"

#include "core/io/tq_compress.h"
#include "core/io/tq_file.h"
#include "core/system/tq_logging.h"
#include "engine/atlas/rng_bounded.h"
#include "engine/atlas/standard_random_manager.h"
#include "resources/qmcPoints4096x64.h"

#include <cstring>
#include <utility>

namespace tq::quelt {

namespace {

// A block takes this many bytes plus its packed payload; the reader steps from block to block by
// that sum.
constexpr std::size_t kBlockHeader = 21;
constexpr std::size_t kBlockBytes = LdsSystemTiki2::kPoints * 4; // two u16 a point

// A cell offset in [0, 1/64): a 32-bit output times 2^-38.
constexpr float kCellOffset = 3.6379786e-12f;
// The jitter's largest value is the float below 1.
constexpr double kJitterScale = 0.99999994039535522;
constexpr double kUnit64 = 5.421010862427522e-20; // 2^-64

// Hash multipliers of the scrambled sequence point.
constexpr std::uint32_t kSequenceX = 0x5139FD19u;
constexpr std::uint32_t kSequenceYHigh = 0x6956C9FDu;
constexpr std::uint32_t kSequenceYLow = 0x815C6C71u;

// Swaps single bits, then pairs, nibbles, bytes and halves, so bit i ends at bit 31 - i: 1 becomes
// 0x80000000 and 6 becomes 0x60000000.
std::uint32_t reverse32(std::uint32_t v) noexcept
{
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}

// Low byte first whatever the host's byte order: the bytes 0x34, 0x12 give 0x1234.
std::uint16_t readU16(unsigned char const* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

ds::Vector<unsigned char> const& data_qmc_4096_64()
{
    return res::qmcPoints4096x64Bytes();
}

// ---- Tables ---------------------------------------------------------------------------

bool LdsSystemTiki2::create(uint2 resolution, unsigned int host)
{
    // Kept because every sampler seeds its own generator with it in initialize.
    hostId = host;
    // Emptied before anything can fail, so a create that returns false leaves no table from an
    // earlier call.
    table.free();
    if (!pixelSeeds.create(resolution)) {
        logError("Cannot allocate the pixel seeds of the Atlas integrator (%u x %u).", resolution.x, resolution.y);
        return false;
    }
    rng.seed(host, kSeedStream);
    std::uint32_t const n = resolution.x * resolution.y;
    if (resolution.x != 0 && resolution.y != 0) {
        for (std::uint32_t i = 0; i < n; ++i)
            pixelSeeds.data[i] = rng.next();
        // Fisher-Yates: neighbouring pixels get unrelated seeds.
        for (std::uint32_t i = 0; n >= 2 && i + 1 < n; ++i) {
            // Entry i trades with one of the entries from i on; with n = 4 and i = 1, r is 0 to 2
            // and r = 0 leaves it in place.
            std::uint32_t const r = drawBelow(rng, n - i);
            std::swap(pixelSeeds.data[i], pixelSeeds.data[i + r]);
        }
    }
    ds::Vector<unsigned char> const& blocks = data_qmc_4096_64();
    return readPointTable(blocks.data(), blocks.size());
}

bool LdsSystemTiki2::readPointTable(unsigned char const* blocks, std::size_t size)
{
    table.free();
    // Every block is unpacked and checked before one point is taken, so a
    // damaged block never leaves a table made partly of another's points.
    ds::Vector<ds::Vector<unsigned char>> raw;
    std::size_t offset = 0;
    for (std::uint32_t pair = 0; pair < kPairs; ++pair) {
        Compression method{};
        unsigned long long packed = 0;
        unsigned long long length = 0;
        unsigned char* payload = nullptr;
        // The order of the tests matters: offset <= size keeps the unsigned subtraction from
        // wrapping, and the header must fit before it is decoded. The packed size is then held
        // against the bytes left before decompress reads them.
        bool ok = blocks != nullptr && offset <= size && size - offset >= kBlockHeader &&
                  File::decodeRawFileBlock(blocks + offset, method, packed, length, payload) &&
                  method == Compression::Zlib && length == kBlockBytes &&
                  packed <= size - offset - kBlockHeader;
        ds::Vector<unsigned char> points;
        if (ok)
            points = decompress(payload, static_cast<unsigned long>(packed), false, kBlockBytes);
        ok = ok && points.size() == kBlockBytes;
        // Each coordinate is a cell number of the grid, so a value of kGrid or more counts as
        // damage.
        for (std::size_t i = 0; ok && i < kBlockBytes; i += 2)
            ok = readU16(points.data() + i) < kGrid;
        if (!ok) {
            logError("The Atlas integrator's embedded point table is damaged (dimension pair %u).", pair);
            return false;
        }
        offset += kBlockHeader + packed;
        raw.push_back(std::move(points));
    }
    if (!table.create(kTableSize)) {
        logError("Cannot allocate the Atlas integrator's point table.");
        return false;
    }
    for (std::uint32_t pair = 0; pair < kPairs; ++pair) {
        unsigned char const* p = raw[pair].data();
        // Four bytes a point, x before y; point 5 of pair 2 lands at 2 * 4096 + 5 = 8197, the
        // layout that point() indexes.
        for (std::uint32_t k = 0; k < kPoints; ++k, p += 4)
            table[pair * kPoints + k] = float2{float(readU16(p)) * kCellSize, float(readU16(p + 2)) * kCellSize};
    }
    return true;
}

// ---- Sampler --------------------------------------------------------------------------

void LdsSystemTiki2::Sampler::initialize(LdsSystemTiki2& tables, unsigned int worker, unsigned int /*emitters*/)
{
    // Only the address is kept, so the tables must outlive the sampler.
    system = &tables;
    rng.seed(tables.hostId, worker);
    lightCounter = kNoLightSample;
}

// Starts sample n of a pixel. The draws below take their dimensions in a fixed order, so moving or
// adding one shifts the dimensions of all that follow.
void LdsSystemTiki2::Sampler::initializePixel(uint2 pixel, unsigned int n)
{
    useTable = true;
    unsigned int& pixelSeed = system->pixelSeeds(pixel.x, pixel.y);
    std::uint32_t seed = pixelSeed;
    // At n = 0, 4096, 8192 and so on the pixel's 4096 points start over, so a fresh seed is stored
    // for this and the next 4095 samples, which reorders them.
    if (n % kPoints == 0) {
        seed = rng.next();
        pixelSeed = seed;
    }
    // The low five bits choose the first dimension pair and the rest the scramble: seed 71 gives
    // dimension 7 and scramble 2.
    scramble = seed >> 5;
    sampleIndex = n;
    // Drops a y half the previous sample may have left unused.
    pendingHalf = 0;
    dimension = static_cast<std::uint16_t>(seed % 32);

    double2 const jitter = uniformDouble2();
    pixelJitter = float2{float(jitter.x * kJitterScale), float(jitter.y * kJitterScale)};
    lensSample = uniformDouble2();
    // Takes only the x half, so the next uniformDouble of the path receives the y half of this
    // dimension.
    timeSample = uniformDouble();

    // The sample index's point of the (0,2)-sequence (radical inverse and
    // the Pascal-matrix dimension), xor-scrambled per pixel in its upper
    // 32 bits and given hashed lower bits.
    std::uint32_t const s = scramble;
    // The three draws above have moved the scramble three steps whatever n is, so all samples
    // under one seed share the same xor masks and keep the sequence's even spread.
    std::uint64_t const x = (std::uint64_t(reverse32(n)) << 32) ^
                            ((std::uint64_t(s * kScrambleStep) << 32) | std::uint64_t(s * kSequenceX));
    std::uint64_t y = (std::uint64_t(s * kSequenceYHigh) << 32) | std::uint64_t(s * kSequenceYLow);
    // The direction runs 0.1, 0.11, 0.101, 0.1111 in binary, one for each bit of n. Unscrambled, n
    // = 3 gives y = 0.1 xor 0.11 = 0.01, or 0.25, beside x = 0.75.
    std::uint64_t direction = 1ull << 63;
    for (std::uint32_t bits = n; bits != 0; bits >>= 1) {
        if (bits & 1u)
            y ^= direction;
        direction ^= direction >> 1;
    }
    sequencePoint = double2{double(x) * kUnit64, double(y) * kUnit64};
    scramble = s * kSequenceYLow;
}

void LdsSystemTiki2::Sampler::initializeRadiance(uint2 /*pixel*/, unsigned int /*n*/)
{
    // Stays off until the next initializePixel, so until then uniformDouble and its relatives draw
    // from the generator alone.
    useTable = false;
    ++lightCounter;
    // Every 4096th light path moves the generator on by one output.
    if (lightCounter % kPoints == 0)
        (void)rng.next();
    lightSample = uniformDouble();
    for (double2& start : lightSamples)
        start = uniformDouble2();
}

// For one key, n = 0 to 4095 reaches every point once, and n + 4096 repeats n. With key 0, n = 1
// goes through 0x5A3, 0x58E and 0x766 to 0x768, point 1896.
std::uint32_t LdsSystemTiki2::Sampler::tableIndex(std::uint32_t key, std::uint32_t n) noexcept
{
    // Xor with a key, multiplication by an odd number and xor with the
    // value shifted right are each one-to-one on 12 bits; the shifts carry
    // high bits of n into the low ones that decide the point's half.
    constexpr std::uint32_t kMask = kPoints - 1;
    constexpr std::uint32_t kMixA = 0x5A3u;
    constexpr std::uint32_t kMixB = 0x3B5u;
    std::uint32_t x = (n ^ key) & kMask;
    // Forcing the multiplier odd keeps the step one-to-one; an even one would send two indices to
    // the same point.
    x = (x * ((key >> 12) | 1u)) & kMask;
    x ^= x >> 6;
    x = (x * kMixA) & kMask;
    x ^= x >> 5;
    x = ((x + (key >> 20)) * kMixB) & kMask;
    x ^= x >> 7;
    return x;
}

// Every call advances the scramble, so the key depends on how many draws came before. Samples of a
// pixel that draw in the same order meet the same keys, and so different points of the table.
float2 const& LdsSystemTiki2::Sampler::point(std::uint32_t pair)
{
    scramble *= kScrambleStep;
    return system->table[(pair % kPairs) * kPoints + tableIndex(scramble, sampleIndex)];
}

std::uint32_t LdsSystemTiki2::Sampler::uniformUint()
{
    return rng.next();
}

std::uint32_t LdsSystemTiki2::Sampler::uniformUint(unsigned int n)
{
    return drawBelow(rng, n);
}

double LdsSystemTiki2::Sampler::uniformDouble()
{
    if (!useTable)
        return toUnitDouble(rng.next());
    float value = 0.0f;
    // The y half comes from a second call of point(), hence under a new key: it is not the partner
    // of the x handed out before.
    if (pendingHalf != 0) {
        value = point(pendingHalf).y;
        pendingHalf = 0;
    } else {
        value = point(dimension).x;
        // The high bit makes a pending dimension 0 differ from "none pending". point() reduces the
        // value modulo kPairs, which removes the bit as long as kPairs divides 32768.
        pendingHalf = static_cast<std::uint16_t>(dimension | 0x8000u);
        ++dimension;
    }
    // The table gives only the cell's corner; the generator places the value inside the cell.
    return double(value + float(rng.next()) * kCellOffset);
}

double2 LdsSystemTiki2::Sampler::uniformDouble2()
{
    if (!useTable) {
        double const x = toUnitDouble(rng.next());
        return double2{x, toUnitDouble(rng.next())};
    }
    // Both coordinates come from one point, so they are spread evenly together. A pending y half
    // is left alone for the next uniformDouble.
    float2 const p = point(dimension);
    float const x = p.x + float(rng.next()) * kCellOffset;
    float const y = p.y + float(rng.next()) * kCellOffset;
    ++dimension;
    return double2{double(x), double(y)};
}

float LdsSystemTiki2::Sampler::uniformFloat()
{
    return float(uniformDouble());
}

float2 LdsSystemTiki2::Sampler::uniformFloat2()
{
    // Two single draws, not one point: with a y half pending, the first component takes it and the
    // second opens a new dimension.
    float const x = float(uniformDouble());
    return float2{x, float(uniformDouble())};
}

float LdsSystemTiki2::Sampler::uniformRandomFloat()
{
    // Bypasses the table even while it is in use, so dimension, scramble and pending half stay as
    // they were.
    return toUnitFloat(rng.next());
}

float2 LdsSystemTiki2::Sampler::uniformRandomFloat2()
{
    float const x = toUnitFloat(rng.next());
    return float2{x, toUnitFloat(rng.next())};
}

double LdsSystemTiki2::Sampler::uniformRandomDouble()
{
    return toUnitDouble(rng.next());
}

double2 LdsSystemTiki2::Sampler::uniformRandomDouble2()
{
    double const x = toUnitDouble(rng.next());
    return double2{x, toUnitDouble(rng.next())};
}

} // namespace tq::quelt
