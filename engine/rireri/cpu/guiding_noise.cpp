// Sampling by image noise: the per-pixel noise, the level update with its
// propagation, stops and restarts, the viewport's pick tables and the
// diagnostic images.

#include "engine/rireri/cpu/guiding_noise.h"

#include "engine/camera/tonemapping.h"
#include "engine/colour/cam16.h"
#include "engine/colour/color_gradient.h"
#include "engine/colour/colour_conversion.h"
#include "engine/images/image_float.h"
#include "engine/images/image_float3.h"
#include "engine/rireri/cpu/pool_chunks.h"
#include "engine/threads/atomic.h"
#include "engine/util/logdev.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

namespace tq::quelt::rireri::cpu::guiding {

namespace {

float3 asFloat3(Rgb c)
{
    return float3{c.r, c.g, c.b};
}

} // namespace


namespace {

// A byte-sized spin lock: the per-thread sums are merged once per thread.
class SpinLock {
public:
    void lock() noexcept
    {
        // exchange returns the earlier value, so the loop ends for the one thread that turned
        // false into true. Acquire here pairs with the release in unlock, which makes the previous
        // holder's sums visible.
        while (flag.exchange(true, std::memory_order_acquire)) {
        }
    }
    void unlock() noexcept { flag.store(false, std::memory_order_release); }

private:
    std::atomic<bool> flag{false};
};

// Level bytes are read by neighbours while their owners write them; every
// access in the parallel passes goes through a relaxed atomic reference.
std::uint8_t loadLevel(Vector2d<unsigned char, true> const& levels, std::size_t i) noexcept
{
    // atomic_ref is formed on a non-const object, hence the cast; the byte is only loaded.
    return std::atomic_ref<unsigned char>(const_cast<unsigned char&>(levels.data[i])).load(std::memory_order_relaxed);
}

void storeLevel(Vector2d<unsigned char, true>& levels, std::size_t i, std::uint8_t v) noexcept
{
    std::atomic_ref<unsigned char>(levels.data[i]).store(v, std::memory_order_relaxed);
}

float3 clampedRgb(float3 xyz) noexcept
{
    Rgb const c = ColorConversion::XyzToRgb(Xyz{xyz.x, xyz.y, xyz.z});
    // Both comparisons fail for NaN, so a NaN channel comes out as 1; negative values become 0 and
    // values above 1 become 1.
    auto clamp01 = [](float v) { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : (v < 0.0f ? 0.0f : 1.0f); };
    return float3{clamp01(c.r), clamp01(c.g), clamp01(c.b)};
}

// CAM16-UCS coordinates of a display RGB colour.
float3 ucs(float3 rgb) noexcept
{
    Xyz const xyz = ColorConversion::RgbToXyz(Rgb{rgb.x, rgb.y, rgb.z});
    return Cam16::ComputeUCS(float3{xyz.x, xyz.y, xyz.z}, nullptr);
}

float difference(float3 ua, float3 ub) noexcept
{
    float const dx = ua.x - ub.x;
    float const dy = ua.y - ub.y;
    float const dz = ua.z - ub.z;
    // The power works on the squared distance, which saves a square root: 0.315 here is 0.63 on
    // the distance. A distance of 10 gives 0.0705 * 100^0.315, about 0.30.
    return 0.0705f * std::pow(dx * dx + dy * dy + dz * dz, 0.315f);
}

// The four cells of pixel (x, y) in a sub-pixel image.
float quadSum(ImageFloat const& image, std::uint32_t x, std::uint32_t y) noexcept
{
    // The image must be at least twice as wide and high as the pixel grid. Pixel (3, 1) sums cells
    // (6, 2), (7, 2), (6, 3) and (7, 3).
    return image.at(2 * x, 2 * y) + image.at(2 * x + 1, 2 * y) + image.at(2 * x, 2 * y + 1) +
           image.at(2 * x + 1, 2 * y + 1);
}

// Sorts eight values in place, ascending, with Batcher's network of 19
// compare-exchanges in six layers: no branch depends on the data, where the
// insertion sort std::sort uses for so few values branches on every
// comparison. The result is that of std::sort for values that compare (NaN
// excepted).
void sortEight(float (&v)[8]) noexcept
{
    auto exchange = [&v](int i, int j) {
        float const a = v[i];
        float const b = v[j];
        v[i] = std::min(a, b);
        v[j] = std::max(a, b);
    };
    exchange(0, 2); exchange(1, 3); exchange(4, 6); exchange(5, 7);
    exchange(0, 4); exchange(1, 5); exchange(2, 6); exchange(3, 7);
    exchange(0, 1); exchange(2, 3); exchange(4, 5); exchange(6, 7);
    exchange(2, 4); exchange(3, 5);
    exchange(1, 4); exchange(3, 6);
    exchange(1, 2); exchange(3, 4); exchange(5, 6);
}

// Bits of v spread to the even positions.
std::uint32_t spread(std::uint32_t v) noexcept
{
    // Bits above the sixteenth are dropped, so larger coordinates would share codes. Each step
    // halves the group size and moves the groups apart: 5 (binary 101) becomes 17 (binary 10001).
    v &= 0xFFFFu;
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}

// The Morton code of pixel p of a `width`-wide image.
std::uint32_t mortonCode(std::uint32_t p, std::uint32_t width) noexcept
{
    // Column bits take the even places and row bits the odd ones. Pixel 35 of a 16-wide image is
    // (3, 2): 5 | (4 << 1) = 13. The width must not be 0.
    return spread(p % width) | (spread(p / width) << 1);
}

// Puts the listed pixels in Morton order. While both coordinates fit in 16
// bits distinct pixels have distinct codes, so there are no ties and every
// sort gives the same order: code and pixel packed in one word go through
// a counting pass per byte of the code, where a comparison sort worked
// out both codes in each of its ~18 comparisons per pixel, on the loop
// thread, while every path thread waited. Larger images keep the comparison
// sort, whose order for codes that tie is its own.
void sortMorton(Vector<unsigned int, true>& alive, std::uint32_t width, std::uint32_t height)
{
    constexpr std::uint32_t kCoordinateLimit = 1u << 16;
    std::size_t const n = alive.size;
    // A list of fewer than two entries is already in order, and a width of 0 would divide by zero
    // in mortonCode.
    if (n < 2 || width == 0)
        return;
    // A side of exactly 65536 still passes, since its largest coordinate is 65535.
    if (width > kCoordinateLimit || height > kCoordinateLimit) {
        std::sort(alive.begin(), alive.end(), [width](unsigned int a, unsigned int b) {
            return mortonCode(a, width) < mortonCode(b, width);
        });
        return;
    }
    std::vector<std::uint64_t> words(n);
    std::vector<std::uint64_t> sorted(n);
    // The code fills the high half and the pixel the low half, so pixel 35 with code 13 is 13 *
    // 2^32 + 35 and needs no second lookup after sorting.
    for (std::size_t i = 0; i < n; ++i)
        words[i] = (std::uint64_t(mortonCode(alive[i], width)) << 32) | alive[i];
    constexpr unsigned kDigitBits = 8;
    constexpr std::size_t kBuckets = std::size_t(1) << kDigitBits;
    // The passes go from the lowest code byte to the highest. Each keeps the order of words with
    // equal bytes, so after the last one the words are ordered by the whole code. In a 256 x 256
    // image the codes stay below 65536 and the two upper passes are skipped.
    for (unsigned shift = 32; shift < 64; shift += kDigitBits) {
        std::array<std::size_t, kBuckets> start{};
        for (std::uint64_t const w : words)
            ++start[(w >> shift) & (kBuckets - 1)];
        // A byte that every code shares (the high ones of a small image)
        // leaves the order as it is.
        if (std::find(start.begin(), start.end(), n) != start.end())
            continue;
        std::size_t sum = 0;
        // This turns counts into first positions: exchange stores the running sum and hands back
        // the old count to add. Counts 3, 0, 2 become starts 0, 3, 3.
        for (std::size_t& s : start)
            sum += std::exchange(s, sum);
        // Walking forward and advancing the start after each write keeps words with equal bytes in
        // their earlier order, which the next pass relies on.
        for (std::uint64_t const w : words)
            sorted[start[(w >> shift) & (kBuckets - 1)]++] = w;
        // The newest order is kept in words, so the result is there whether or not later passes
        // are skipped.
        words.swap(sorted);
    }
    // The cast keeps the low 32 bits, the pixel, and drops the code.
    for (std::size_t i = 0; i < n; ++i)
        alive[i] = static_cast<unsigned int>(words[i]);
}

// Runs job(worker, begin, end) over [0, length) in chunks on the pool's
// workers (pool_chunks.h) and waits for them. The smallest chunk keeps the
// shared counter's traffic far below the work of the cheapest pass.
constexpr std::uint32_t kMinimumChunk = 256;

template <class Job>
void parallelFor(ThreadRegionPoolT<ThreadRegion>& pool, std::uint64_t length, Job job)
{
    // Chunk bounds are 32-bit indices, so the length has to fit in 32 bits.
    runChunks(pool, static_cast<std::uint32_t>(length), kMinimumChunk, job);
}

// The PCG32 generator of the pick tables.
struct Pcg32 {
    // A reference: draws advance the owner's state, so a second generator made on the same state
    // goes on where the first one ended.
    std::uint64_t& state;
    std::uint64_t inc;

    std::uint32_t next() noexcept
    {
        std::uint64_t const old = state;
        // Or-ing in 1 makes the increment odd, which the generator needs for its full period. The
        // output below is built from the old state, not from this new one.
        state = old * 6364136223846793005ull + (inc | 1u);
        auto const xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
        auto const rot = static_cast<std::uint32_t>(old >> 59u);
        // A rotation to the right. For rot = 0 the mask turns the left shift of 32, which is
        // undefined, into 0, and the value comes out unchanged.
        return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
    }
    // Uniform below n by rejection of the draws below 2^32 mod n.
    std::uint32_t below(std::uint32_t n) noexcept
    {
        // Unsigned wrap makes this 2^32 mod n. For n = 7 it is 4: draws 0 to 3 are thrown away and
        // the number of draws left is a multiple of 7, so no remainder is favoured. For n = 8 it
        // is 0 and no draw is lost. n must not be 0.
        std::uint32_t const threshold = (0u - n) % n;
        for (;;) {
            std::uint32_t const r = next();
            if (r >= threshold)
                return r % n;
        }
    }
};

} // namespace

// ---- Sensor noise -----------------------------------------------------------------------

float SensorNoise::PixelNoise(float const (&levelSums)[8], unsigned int samples, float3 colour,
                              Tonemapping const& tonemapping, float exposure) noexcept
{
    // A pixel without samples has no estimate: it counts as fully noisy, so
    // it stays alive until it has been sampled.
    if (samples == 0)
        return 1.0f;
    // Each level sum is scaled by 8 / samples, which makes it a per-sample mean if the eight
    // levels share the samples evenly. With 16 samples a sum of 6 gives 3.
    float const inverse = 1.0f / static_cast<float>(samples);
    float e[8];
    for (int k = 0; k < 8; ++k)
        e[k] = 8.0f * levelSums[k] * inverse;
    sortEight(e);
    // After sorting, the means of the four smallest and four largest estimates bracket the pixel's
    // value; the further they lie apart on screen, the noisier the pixel.
    float const low = (e[0] + e[1] + e[2] + e[3]) * 0.25f;
    float const high = (e[4] + e[5] + e[6] + e[7]) * 0.25f;
    // mapped(m) gives the pixel's colour rescaled to a Y of m * exposure, so the three colours
    // differ in brightness only. With Y near zero or NaN the scale is 0, finite estimates all map
    // to the same colour and the noise is 0.
    float const s = colour.y > 1e-24f ? exposure / colour.y : 0.0f;
    auto mapped = [&](float m) {
        float const k = m * s;
        return clampedRgb(tonemapping.onCompute(float3{colour.x * k, colour.y * k, colour.z * k}));
    };
    // The middle colour is converted once for both comparisons.
    float3 const mid = ucs(mapped((low + high) * 0.5f));
    // The larger of the dark and the bright side counts, since the same step in value can be far
    // more visible on one side after tone mapping.
    return std::max(difference(ucs(mapped(low)), mid), difference(ucs(mapped(high)), mid));
}

// Returns the lowest streak among the up to eight neighbours, capped at 5, where a neighbour at
// level 0 counts as 0. Pixels outside [lo, hi) are ignored, so a region corner depends on three
// neighbours and a region of one pixel gives 5. Streaks of 3, 4 and otherwise 5 give 3.
unsigned char SensorNoise::GetNeighbourData(Vector2d<unsigned char, true> const& levels, uint2 lo, uint2 hi,
                                            uint2 pixel)
{
    unsigned result = 5;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0)
                continue;
            // Signed 64-bit arithmetic makes the left neighbour of column 0 come out as -1 and
            // fail the range test instead of wrapping round.
            std::int64_t const x = std::int64_t(pixel.x) + dx;
            std::int64_t const y = std::int64_t(pixel.y) + dy;
            if (x < lo.x || y < lo.y || x >= hi.x || y >= hi.y)
                continue;
            // During propagation a neighbour may already hold its new byte. That does not change
            // the result: the pass keeps the streak and never moves a level to or from 0, the only
            // two things read here.
            std::uint8_t const b = loadLevel(levels, std::size_t(y) * levels.width + std::size_t(x));
            unsigned const contribution = levelOf(b) == 0 ? 0u : streakOf(b);
            result = std::min(result, contribution);
        }
    }
    return static_cast<unsigned char>(result);
}

// Runs one round over the alive list: judge each pixel, spread the levels between neighbours, then
// remove and add list entries. The two passes on the pool write level bytes only for the pixels
// they own, so the list must hold no pixel twice. Its length changes only between passes, on the
// calling thread.
void SensorNoise::update(ThreadRegionPoolT<ThreadRegion>& pool, Vector<unsigned int, true>& alive,
                         ImageFloat3 const& colour, Array<ImageFloat, 8u> const& noiseLevels,
                         Vector2d<unsigned int, true> const& sampleCounts, Tonemapping const& tonemapping,
                         float exposure)
{
    std::uint32_t const width = levels.width;
    std::uint32_t const height = levels.height;
    std::uint64_t const count = alive.size;

    // 1. Evaluation.
    SpinLock lock;
    std::uint64_t unconverged = 0;
    std::uint64_t samples = 0;
    double noiseSum = 0.0;
    // This pass must be finished before propagation starts, because that one reads the bytes of
    // neighbours which other workers judge here.
    parallelFor(pool, count, [&](unsigned, std::uint32_t begin, std::uint32_t end) {
        std::uint64_t myCount = 0;
        std::uint64_t mySamples = 0;
        double myNoise = 0.0;
        for (std::uint32_t i = begin; i < end; ++i) {
            // List entries are indices into the full image, not into the region, so they are split
            // by the full width.
            std::uint32_t const p = alive[i];
            std::uint32_t const x = p % width;
            std::uint32_t const y = p / width;
            unsigned int const n = sampleCounts(x, y);
            float sums[8];
            for (unsigned k = 0; k < 8; ++k)
                sums[k] = quadSum(noiseLevels[k], x, y);
            float const noise = PixelNoise(sums, n, colour.image(x, y), tonemapping, exposure);
            std::uint8_t const b = loadLevel(levels, p);
            // At maxSamples a pixel counts as converged however noisy it is. Otherwise being noisy
            // clears the byte, level and streak together, so a pixel loses its progress in one
            // step.
            if (noise >= threshold && n < maxSamples) {
                storeLevel(levels, p, 0);
                ++myCount;
                mySamples += n;
                myNoise += noise;
                continue;
            }
            // Converged (a NaN noise included).
            unsigned const level = levelOf(b);
            unsigned const streak = streakOf(b);
            // At level 0 the streak counts converged rounds. Starting from a cleared byte, rounds
            // one to seven raise it to 7 and the eighth stores kLeftZero. Above level 0 the level
            // is copied into the streak, which gives propagation a snapshot of the levels from
            // before this round while it changes the levels themselves.
            if (level == 0)
                storeLevel(levels, p, streak < 7 ? makeByte(0, streak + 1) : kLeftZero);
            else
                storeLevel(levels, p, makeByte(level, level));
        }
        // The lock is taken once per call of the job, after its loop, so workers do not contend
        // for each pixel.
        lock.lock();
        unconverged += myCount;
        samples += mySamples;
        noiseSum += myNoise;
        lock.unlock();
    });

    // 2. Publication.
    pixelsUnconverged = static_cast<std::uint32_t>(unconverged);
    samplesUnconverged = samples;
    // With no noisy pixel left the average is set to 0 rather than dividing 0 by 0.
    averageNoise = unconverged ? static_cast<float>(noiseSum / double(unconverged)) : 0.0f;

    // 3. Propagation.
    if (vPixelsStopped.size < kCandidates)
        vPixelsStopped.create(kCandidates);
    if (vPixelsRestarted.size < kCandidates)
        vPixelsRestarted.create(kCandidates);
    std::uint32_t stopCounter = 0;
    std::uint32_t restartCounter = 0;
    uint2 const lo = regionOrigin;
    // The exclusive end of the region; neighbours at or past it have no say.
    uint2 const hi{regionOrigin.x + regionSize.x, regionOrigin.y + regionSize.y};
    parallelFor(pool, count, [&](unsigned, std::uint32_t begin, std::uint32_t end) {
        for (std::uint32_t i = begin; i < end; ++i) {
            std::uint32_t const p = alive[i];
            std::uint32_t const x = p % width;
            std::uint32_t const y = p / width;
            std::uint8_t const b = loadLevel(levels, p);
            unsigned const level = levelOf(b);
            unsigned const streak = streakOf(b);
            // Pixels still at level 0, and those whose streak is 0, sit this pass out and keep the
            // byte from the evaluation.
            if (level == 0 || streak == 0)
                continue;
            unsigned const v = GetNeighbourData(levels, lo, hi, uint2{x, y});
            // A level climbs by at most one per round and never ends more than one above the
            // lowest neighbour. Level 3 with neighbours at 3 or more becomes 4; with one neighbour
            // at 1 it falls to 2, and beside a level 0 neighbour to 1.
            unsigned const next = std::min(v + 1, level + 1);
            if (next < 5) {
                storeLevel(levels, p, makeByte(next, streak));
                // The streak holds the level from before the round, so 5 here means that the pixel
                // has just dropped from level 5. Noise has come near, and its neighbours at level
                // 6 are listed for a restart.
                if (streak != 5)
                    continue;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (dx == 0 && dy == 0)
                            continue;
                        std::int64_t const nx = std::int64_t(x) + dx;
                        std::int64_t const ny = std::int64_t(y) + dy;
                        if (nx < lo.x || ny < lo.y || nx >= hi.x || ny >= hi.y)
                            continue;
                        std::size_t const q = std::size_t(ny) * width + std::size_t(nx);
                        if (levelOf(loadLevel(levels, q)) != 6)
                            continue;
                        // Add gives the count after adding, so subtracting 1 yields a slot no
                        // other thread gets. The counter may run past kCandidates; entries beyond
                        // it are not stored.
                        std::uint32_t const slot = Atomic::Add(restartCounter, 1) - 1;
                        if (slot < kCandidates)
                            vPixelsRestarted[slot] = static_cast<unsigned int>(q);
                    }
            } else {
                storeLevel(levels, p, makeByte(5, streak));
                // Reaching level 5 is not enough to stop: the neighbours must be there too. Level
                // 4 with v = 4 rises to 5 and stays alive, while level 4 with v = 5 stops in this
                // round.
                if (v == 5) {
                    std::uint32_t const slot = Atomic::Add(stopCounter, 1) - 1;
                    // The position in the alive list is kept, not the pixel, because the removal
                    // below works by position.
                    if (slot < kCandidates)
                        vPixelsStopped[slot] = i;
                }
            }
        }
    });

    // 4. Stops, from the largest position down so the others stay valid.
    std::uint32_t const m = std::min(stopCounter, kCandidates);
    std::sort(vPixelsStopped.data, vPixelsStopped.data + m);
    // Removal moves the last entry into the gap. With ten entries and stops at 3 and 9, taking 3
    // first would move the entry at 9 there and leave position 9 past the end; from the top down,
    // smaller positions stay valid.
    for (std::uint32_t k = m; k-- > 0;) {
        std::uint32_t position = vPixelsStopped[k];
        if (alive.size == 0)
            break;
        if (position >= alive.size) {
            logDevError("SensorNoise::update: iPixel %u, vPixelsAlive.length() %u, iPixelStopped %u, "
                              "nPixelsStopped %u",
                              position, static_cast<unsigned>(alive.size), m - 1 - k, m);
            position = static_cast<std::uint32_t>(alive.size - 1);
        }
        // The pixel is marked before its list entry is overwritten. Plain access is enough, as the
        // parallel pass is over.
        levels.data[alive[position]] = kStopped;
        alive[position] = alive[alive.size - 1];
        --alive.size;
    }

    // 5. Restarts, each pixel once.
    std::uint32_t const r = std::min(restartCounter, kCandidates);
    // One stopped pixel can be listed by several neighbours that dropped in the same round;
    // sorting puts the repeats side by side for the test below. These pixels were at level 6 and
    // the stops at level 5, so no pixel is in both lists.
    std::sort(vPixelsRestarted.data, vPixelsRestarted.data + r);
    std::uint32_t restarted = 0;
    std::uint64_t const fullSize = std::uint64_t(width) * height;
    for (std::uint32_t k = 0; k < r; ++k) {
        if (k > 0 && vPixelsRestarted[k] == vPixelsRestarted[k - 1])
            continue;
        std::uint32_t index = vPixelsRestarted[k];
        if (index >= fullSize) {
            logDevError("SensorNoise::update: iPixel %u, fullSize %ux%u", index, width, height);
            index = fullSize ? static_cast<std::uint32_t>(fullSize - 1) : 0;
        }
        // If the list cannot grow, the pixel keeps its level and is not counted as a change.
        if (unsigned int* slot = alive.add()) {
            *slot = index;
            levels.data[index] = kRestarted;
            ++restarted;
        }
    }

    // 6. Morton order again once enough of the list has changed.
    changesSinceSort += m + restarted;
    // Swaps and appends scatter the list, but sorting costs time on this thread, so it waits until
    // more than 1/64 of the entries have changed: with 6400 alive, at the 101st change.
    if (64ull * changesSinceSort > alive.size) {
        sortMorton(alive, width, height);
        changesSinceSort = 0;
    }
}

void SensorNoise::generateLevelsImage(ThreadRegionPoolT<ThreadRegion>&, Vector2d<float3, true>& out,
                                      ColorGradient const* gradient) const
{
    ColorGradient const& g = gradient != nullptr ? *gradient : ColorGradientInferno;
    std::uint32_t const w = std::min(out.width, levels.width);
    std::uint32_t const h = std::min(out.height, levels.height);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            unsigned const level = levelOf(levels(x, y));
            // Levels 0 to 4 run down the gradient from 1 to 0 in steps of 0.25, so level 2 looks
            // up 0.5. Level 5 is drawn black to stand apart from the gradient.
            out(x, y) = level == 5 ? float3{0.f, 0.f, 0.f} : asFloat3(g.lookup(1.0f - 0.25f * float(level)));
        }
}

void SensorNoise::generateGiniImage(ThreadRegionPoolT<ThreadRegion>& pool, Vector2d<float3, true>& out,
                                    ImageFloat const& values, ColorGradient const* gradient) const
{
    ColorGradient const& g = gradient != nullptr ? *gradient : ColorGradientInferno;
    // Only the part that both images share is written; the rest of out keeps its contents.
    std::uint32_t const w = std::min(out.width, values.width());
    std::uint32_t const h = std::min(out.height, values.height());
    parallelFor(pool, std::uint64_t(w) * h, [&](unsigned, std::uint32_t begin, std::uint32_t end) {
        for (std::uint32_t i = begin; i < end; ++i) {
            std::uint32_t const x = i % w;
            std::uint32_t const y = i / w;
            // The exponent is 1 / 2.2, which spreads out the small values: 0.25 looks up about
            // 0.53.
            out(x, y) = asFloat3(g.lookup(std::pow(values.at(x, y), 0.45454544f)));
        }
    });
}

// ---- Viewport ---------------------------------------------------------------------------

bool Viewport::create(uint2 size, uint2 origin, uint2 region, unsigned int, bool, bool, bool)
{
    // Sets up a fresh viewport with the whole region alive and each level at 0. The region must
    // lie inside size, since the alive list and the neighbour tests use origin and region without
    // checking them against it.
    fullSize = size;
    SensorNoise& s = sensorNoise;
    s.regionOrigin = origin;
    s.regionSize = region;
    bool ok = s.levels.create(size) && s.vPixelsStopped.create(SensorNoise::kCandidates) &&
              s.vPixelsRestarted.create(SensorNoise::kCandidates);
    if (ok) {
        std::fill(s.levels.data, s.levels.data + s.levels.count, static_cast<unsigned char>(0));
        std::fill(s.vPixelsStopped.begin(), s.vPixelsStopped.end(), 0u);
        std::fill(s.vPixelsRestarted.begin(), s.vPixelsRestarted.end(), 0u);
    }
    s.pixelsUnconverged = 0;
    s.changesSinceSort = 0;
    std::copy(std::begin(SensorNoise::kThresholds), std::end(SensorNoise::kThresholds), s.thresholds);

    ok = ok && pickBuffer.create(kPickEntries) && pickOffsets.create(std::uint64_t(size.x) * size.y);
    // The region's pixel count is enough, as a pixel is on the list at most once.
    ok = ok && vPixelsAlive.create(std::uint64_t(region.x) * region.y);
    if (!ok) {
        vPixelsAlive.free();
        return false;
    }
    // Lists the region row by row as full-image indices. With a width of 100, origin (10, 5) and a
    // region 20 wide, r = 1 and c = 2 put 6 * 100 + 12 = 612 at position 22.
    for (std::uint32_t r = 0; r < region.y; ++r)
        for (std::uint32_t c = 0; c < region.x; ++c)
            vPixelsAlive[std::size_t(r) * region.x + c] = (origin.y + r) * size.x + origin.x + c;
    // This comes last because it fills the pick tables created above.
    randomizePickBufferSequence();
    return true;
}

void Viewport::randomizePickBufferSequence()
{
    // The generator works on the viewport's own state, so calling this again gives new tables
    // rather than the same ones.
    Pcg32 rng{rngState, rngIncrement};
    // Each group of eight entries is a shuffled 0 to 7, so reading one whole group meets each
    // value exactly once.
    for (std::uint32_t g = 0; g < kPickEntries / 8; ++g) {
        unsigned char* group = pickBuffer.data + 8 * std::size_t(g);
        for (unsigned char i = 0; i < 8; ++i)
            group[i] = i;
        for (std::uint32_t i = 0; i < 7; ++i) {
            // j is drawn from i to 7, never from the places already settled, which makes each
            // order equally likely: i = 5 picks among 5, 6 and 7. The loop ends at 6, since the
            // last place has no choice left.
            std::uint32_t const j = i + rng.below(8 - i);
            std::swap(group[i], group[j]);
        }
    }
    // Each pixel gets its own random 16-bit offset, so neighbours need not share one.
    for (std::uint64_t p = 0; p < pickOffsets.size; ++p)
        pickOffsets[p] = static_cast<unsigned short>(rng.next() & 0xFFFFu);
}

unsigned int Viewport::ComputeMaxTotalSamples(ThreadRegionPoolT<ThreadRegion>& pool,
                                              Vector2d<unsigned int, true> const& sampleCounts)
{
    SpinLock lock;
    unsigned int result = 0;
    // Each call of the job finds the maximum of its own range and takes the lock once to merge it.
    // An empty image gives 0.
    parallelFor(pool, std::uint64_t(sampleCounts.width) * sampleCounts.height,
                [&](unsigned, std::uint32_t begin, std::uint32_t end) {
                    unsigned int mine = 0;
                    for (std::uint32_t i = begin; i < end; ++i)
                        mine = std::max(mine, sampleCounts.data[i]);
                    lock.lock();
                    result = std::max(result, mine);
                    lock.unlock();
                });
    return result;
}

void Viewport::GenerateTotalSamplesImage(ThreadRegionPoolT<ThreadRegion>& pool, Vector2d<float3, true>& out,
                                         Vector2d<unsigned int, true> const& sampleCounts,
                                         ColorGradient const* gradient, unsigned int maxSamples)
{
    ColorGradient const& g = gradient != nullptr ? *gradient : ColorGradientInferno;
    // A maxSamples of 0 asks for the largest count in the image, at the price of an extra pass
    // over it.
    unsigned int const m = maxSamples != 0 ? maxSamples : ComputeMaxTotalSamples(pool, sampleCounts);
    // With no samples anywhere the scale is 0, so each pixel looks up 0 and nothing is divided by
    // zero.
    float const s = m != 0 ? 1.0f / static_cast<float>(m) : 0.0f;
    std::uint32_t const w = std::min(out.width, sampleCounts.width);
    std::uint32_t const h = std::min(out.height, sampleCounts.height);
    parallelFor(pool, std::uint64_t(w) * h, [&](unsigned, std::uint32_t begin, std::uint32_t end) {
        for (std::uint32_t i = begin; i < end; ++i) {
            std::uint32_t const x = i % w;
            std::uint32_t const y = i / w;
            // The same 1 / 2.2 curve as in the noise image: 25 samples of a maximum of 100 look up
            // about 0.53. Counts above a maximum given by the caller go past 1.
            out(x, y) = asFloat3(g.lookup(std::pow(static_cast<float>(sampleCounts(x, y)) * s, 0.45454544f)));
        }
    });
}

} // namespace tq::quelt::rireri::cpu::guiding
