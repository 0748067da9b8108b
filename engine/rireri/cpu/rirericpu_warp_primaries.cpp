// Primary generation: which pixels and samples a path thread starts next, and
// the start of a camera path in a free slot.
//
// Threads share one counter over the iteration's pixels (or picks) and take
// ranges of it; within a range a thread works alone. A thread that finds the
// counter used up takes the upper half of the largest range another thread
// has left. The job lock is held while the thread changes its own range, so
// that a split of the range by another thread never sees it half-updated.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_prefetch.h"
#include "engine/rireri/cpu/rirericpu_primaries.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/rireri/cpu/rirericpu_camera_sample.h"
#include "engine/base/scene_view.h"
#include "engine/util/logdev.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tq::quelt::rireri::cpu {

namespace {

constexpr float kSmallestNormal = 1.17549435e-38f;
constexpr float kFarAway = 1e24f;

// Which wavelength sets a pixel walks through. Were every pixel to walk the
// table from its first set, pixels that the adaptive sampling stops early
// (after 48 samples: six sets) would all share the error of those few
// wavelengths, one bias over the whole image (a pure red surface about 2 %
// dark). Each pixel therefore scrambles the set numbers with a mask of its
// own. The sets' offsets are the radical inverses of their numbers, so a
// mask flips digits of the offset: any 2^k consecutive sets of a pixel still
// take one offset in each of the 2^k strata, as the unscrambled walk does.
// Starting each pixel at a number of its own instead (a shift, not a flip)
// let a pixel's few sets bunch up: a white dome at 40 samples came out up
// to 1.18 % off in a channel, where the worst five scrambled sets are
// 1.03 % off.
std::uint32_t wavelengthSetStart(uint2 pixel) noexcept
{
    std::uint32_t h = pixel.x * 0x9E3779B1u ^ (pixel.y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

} // namespace

std::uint32_t wavelengthSetIndex(std::uint32_t step, std::uint32_t mask) noexcept
{
    return (((step + 1u) ^ mask) + 8191u) & 8191u;
}

namespace {

// The lane whose running sum of probabilities first exceeds u; 7 when none
// does.
unsigned pickLane(float const (&pdf)[8], float u) noexcept
{
    float sum = 0.f;
    for (unsigned i = 0; i < 8; ++i) {
        sum += pdf[i];
        if (sum > u)
            return i;
    }
    return 7;
}

} // namespace

namespace impl {

bool takePrimaryRange(PrimaryWarpState& s, std::atomic<std::uint32_t>& counter, std::uint32_t total,
                      std::uint32_t busy) noexcept
{
    s.rangeBegin = s.rangeEnd;
    std::uint32_t const now = counter.load(std::memory_order_relaxed);
    if (now >= total)
        return false;
    std::uint64_t const remaining = total - now;
    std::uint64_t const threads = std::max<std::uint32_t>(busy, 1u);
    std::uint32_t const chunk =
        remaining <= threads * 1024u ? 1024u : static_cast<std::uint32_t>(remaining / threads);
    std::uint32_t const first = counter.fetch_add(chunk, std::memory_order_relaxed);
    if (first >= total)
        return false;
    s.rangeBegin = first;
    s.rangeEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(first) + chunk, total));
    return true;
}

} // namespace impl

unsigned int PrimaryWarpState::set(Vector2d<unsigned int, true>& sampleCounts,
                                   Vector<unsigned int, true> const& pickOrder, guiding::SensorNoise const& noise,
                                   unsigned int count, uint2 resolution, IterationControl const& control,
                                   unsigned int maxSamples)
{
    unsigned n = count;
    std::uint32_t perPick = 8;
    if (control.state == IterationControl::PRODUCTION_ADAPTATIVE)
        perPick = std::uint32_t(control.adaptiveBase) * control.adaptiveMultiplier;
    else if (control.state == IterationControl::PRODUCTION_STARTUP)
        perPick = 1;

    // What is left of the pixel at rangeBegin.
    if (samplesLeft > 0) {
        while (samplesLeft > 0 && n < kBatch) {
            pixels[n] = currentPixel;
            sampleIndices[n] = currentSample++;
            --samplesLeft;
            ++n;
        }
        if (samplesLeft > 0)
            return n;
        ++rangeBegin;
        if (n == kBatch)
            return n;
    }

    std::uint64_t const tableLength = std::uint64_t(sampleCounts.width) * sampleCounts.height;
    for (std::uint32_t p = rangeBegin; p < rangeEnd; ++p) {
        std::uint32_t const pixelIndex = pickOrder[p];
        std::uint32_t y = divide(pixelIndex);
        std::uint32_t x = pixelIndex - y * divWidth;
        if (pixelIndex >= tableLength) {
            logDevError("PrimaryWarpState::set: iPixel %u, vNumSamples.length() %u", pixelIndex,
                        static_cast<unsigned>(tableLength));
            x = std::min(x, resolution.x - 1u);
            y = std::min(y, resolution.y - 1u);
        }
        std::uint32_t const taken = sampleCounts(x, y);

        std::uint32_t budget = perPick;
        if (control.state == IterationControl::PRODUCTION_ADAPTATIVE) {
            std::uint32_t const low = perPick & 0xFFFFu;
            switch (guiding::SensorNoise::levelOf(noise.levels(x, y))) {
            case 0: budget = low * 8u; break;
            case 1: budget = std::max(1u, low / 4u) * 8u; break;
            case 2: budget = std::max(1u, low / 16u) * 8u; break;
            case 3: budget = std::max(1u, low / 32u) * 8u; break;
            case 4: budget = 8u; break;
            default: budget = 0u; break;
            }
        }
        std::uint32_t const k = taken >= maxSamples ? 0u : std::min(maxSamples - taken, budget);
        if (k == 0)
            continue;

        currentPixel = {x, y};
        currentSample = taken;
        sampleCounts(x, y) = taken + k;
        for (std::uint32_t j = 0; j < k; ++j) {
            pixels[n] = currentPixel;
            sampleIndices[n] = currentSample++;
            ++n;
            if (n == kBatch) {
                samplesLeft = k - j - 1;
                rangeBegin = samplesLeft > 0 ? p : p + 1;
                return n;
            }
        }
    }
    rangeBegin = rangeEnd;
    samplesLeft = 0;
    return n;
}

void PrimaryWarpState::dropRange(Vector2d<unsigned int, true>& sampleCounts) noexcept
{
    if (samplesLeft > 0 && currentPixel.x < sampleCounts.width && currentPixel.y < sampleCounts.height)
        sampleCounts(currentPixel.x, currentPixel.y) -= samplesLeft;
    samplesLeft = 0;
    rangeBegin = rangeEnd;
}

unsigned int Solver::generatePrimaryWarp(PrimaryWarpState& s)
{
    uint2 const resolution = camera->sensor.resolution;
    std::uint32_t const busy = threads.pending.load(std::memory_order_relaxed);

    if (iteration.state == IterationControl::NAVIGATION) {
        std::uint32_t const total = resolution.x * resolution.y;
        unsigned n = 0;
        for (;;) {
            while (s.rangeBegin < s.rangeEnd) {
                std::uint32_t const i = s.rangeBegin++;
                std::uint32_t const y = s.divide(i);
                std::uint32_t const x = i - y * s.divWidth;
                if (firstPhaseTable(x, y) != iteration.iterations)
                    continue;
                s.pixels[n] = {x, y};
                s.sampleIndices[n] = 0;
                if (++n == PrimaryWarpState::kBatch)
                    return n;
            }
            if (!impl::takePrimaryRange(s, primaryCounter, total, busy))
                return n;
        }
    }

    // A cut iteration hands out nothing more; the batches already made
    // are traced to their end.
    if (iterationCut.load(std::memory_order_relaxed)) {
        s.dropRange(film.sampleCounts);
        return 0;
    }
    unsigned n = 0;
    for (;;) {
        if (s.rangeBegin < s.rangeEnd) {
            n = s.set(film.sampleCounts, viewport.vPixelsAlive, viewport.sensorNoise, n, resolution, iteration,
                      viewport.sensorNoise.maxSamples);
            if (n == PrimaryWarpState::kBatch)
                return n;
        }
        if (!impl::takePrimaryRange(s, primaryCounter, adaptivePicks, busy))
            return n;
    }
}

inline void Solver::prefetchPrimaryTables(PrimaryWarpState const& s, unsigned n,
                                          std::uint32_t* sets) const noexcept
{
    std::uint32_t const width = camera->sensor.resolution.x;
    SpectralConversion::VectorizedData const* lastSet = nullptr;
    uint2 runPixel{~0u, ~0u};
    std::uint32_t runSetStart = 0;
    for (unsigned i = 0; i < n; ++i) {
        uint2 const pixel = s.pixels[i];
        std::uint32_t const sampleNumber = s.sampleIndices[i];
        viewport.prefetchPick(sampleNumber, pixel.y * width + pixel.x);
        if (pixel.x != runPixel.x || pixel.y != runPixel.y) {
            runPixel = pixel;
            runSetStart = wavelengthSetStart(pixel);
        }
        // The set the sample's path takes: a pixel's eight samples in a row
        // share one.
        std::uint32_t const set = wavelengthSetIndex(sampleNumber >> 3, runSetStart);
        sets[i] = set;
        SpectralConversion::VectorizedData const* wavelengths = &spectralData[set];
        if (wavelengths == lastSet)
            continue;
        lastSet = wavelengths;
        impl::prefetchWavelengthSet(wavelengths);
        if (set < loneLightRadiance.size)
            __builtin_prefetch(&loneLightRadiance[set]);
        if (tabledPointLights != 0)
            impl::prefetchLines(&pointLightRadiance[std::uint64_t(set) * tabledPointLights],
                                tabledPointLights * sizeof(SpecF));
    }
}

bool Solver::preparePrimariesWarp(Thread& thread)
{
    ControlWarp& warp = *thread.warp;
    while (warp.counts[QueueFree] < ControlWarp::batchSize && warp.freshSlots < ControlWarp::slotCount)
        warp.push(QueueFree, warp.takeFreshSlot());

    std::uint32_t expected = quelt::Thread::kNoJob;
    std::atomic_ref<std::uint32_t> lock(thread.jobMarker);
    while (!lock.compare_exchange_weak(expected, thread.index, std::memory_order_acquire))
        expected = quelt::Thread::kNoJob;
    unsigned n = generatePrimaryWarp(thread.primary);
    if (n == 0 && !iterationCut.load(std::memory_order_relaxed) && shareJobOfBusiestThread(thread))
        n = generatePrimaryWarp(thread.primary);
    lock.store(quelt::Thread::kNoJob, std::memory_order_release);

    bool const firstPhase = iteration.state == IterationControl::NAVIGATION;
    // Each sample's wavelength set, chosen as its tables are asked for.
    std::uint32_t sets[PrimaryWarpState::kBatch];
    if (!firstPhase)
        prefetchPrimaryTables(thread.primary, n, sets);
    std::uint32_t const width = camera->sensor.resolution.x;
    float3 const viewNormal = cameraNormal(*camera);
    bool const lensRead = cameraReadsLensSample(*camera);

    // What depends on the pixel alone, kept while the batch stays on one
    // pixel: the later phases hand out a pixel's samples in runs of eight.
    uint2 runPixel{~0u, ~0u};
    Halton_enum const* runEnumeration = nullptr;
    std::uint64_t runOffset = 0;

    for (unsigned i = 0; i < n; ++i) {
        std::uint16_t const index = warp.batchEntry(QueueFree, i);
        EstimationWarp& w = warp.slots[index];
        uint2 const pixel = thread.primary.pixels[i];
        std::uint32_t const sampleNumber = firstPhase ? 0u : thread.primary.sampleIndices[i];

        Halton_enum const& enumeration = w.sampler.halton->enumeration;
        if (pixel.x != runPixel.x || pixel.y != runPixel.y || &enumeration != runEnumeration) {
            runPixel = pixel;
            runEnumeration = &enumeration;
            runOffset = enumeration.offset(pixel.x, pixel.y);
        }

        w.sampler.dimension = 0;
        std::uint32_t wavelengthSet = 0;
        if (firstPhase) {
            w.sampler.reseedFromPixel(pixel);
        } else {
            // Eight consecutive samples of a pixel share one wavelength set;
            // set i carries the radical inverse of i + 1.
            wavelengthSet = sets[i];
        }
        VectorizedData const* wavelengths = &spectralData[wavelengthSet];
        float2 const film =
            w.sampler.initializePixelAt(std::uint64_t(enumeration.increment) * sampleNumber + runOffset, pixel);
        std::uint32_t const subPixel = firstPhase ? impl::subPixelFirstPhase(pixel) : impl::subPixelOf(pixel, film);
        // A sample the camera gives no ray for still counts, in its
        // sub-pixel as in its pixel: it is a black sample there.
        if (!firstPhase)
            ++subPixelSamples(subPixel & 0xFFFFu, subPixel >> 16);
        float u1 = 0.f;
        float u2 = 0.f;
        if (lensRead) {
            u1 = w.sampler.uniformFloat();
            u2 = w.sampler.uniformFloat();
        } else {
            w.sampler.skipSequence(2);
        }
        float const u3 = w.sampler.uniformFloat();
        auto const hero = static_cast<std::uint8_t>(static_cast<unsigned>(u3 * 8.f));

        float3 origin{};
        float3 direction{};
        SpecF weight{};
        float const density =
            sampleCameraRay(*camera, origin, direction, weight, *wavelengths, film, {u1, u2}, hero);
        bool usable = density >= 1e-6f;

        if (usable) {
            startRay(w.rayHit, origin, direction, kFarAway);

            w.wavelengths = wavelengths;
            // Read here by the set's index, where the direct-light step would
            // have to work it out of the set's address at every vertex.
            w.loneLightRadiance = wavelengthSet < loneLightRadiance.size ? &loneLightRadiance[wavelengthSet] : nullptr;
            w.hitPoint.position = origin;
            w.hitPoint.kind = HitPoint::kindSurfaceless;
            w.result = {0.f, 0.f, 0.f};
            w.throughput = specFilled(initialCameraWeight);
            w.filmPosition = film;
            w.depth = 1;
            for (std::uint8_t& b : w.bounces)
                b = 0;
            w.prevSmoothness = -1.f;
            w.pathRoughness = 0.f;
            w.segmentLength = 0.f;
            w.flags = 0;
            w.wavelengthIndex = hero;
            w.albedo = {0.f, 0.f, 0.f};
            w.normal = {0.f, 0.f, 0.f};
            w.albedoWeight = 1.f;
            w.instance = nullptr;
            w.material = nullptr;
            w.continuations = 0;
            // The camera stays in the context from one path of the slot to
            // the next within a launch: it cannot move while paths are
            // traced, and the first hit of the next launch that evaluates
            // inputs reads it again, wherever it has moved to.
            w.mediums.startPath();

            Vector<Instance const*, true> const& starters = scene->renderData.cameraMediums;
            if (Instance const* starter = starters.size > 0 ? starters[0] : nullptr) {
                w.mediums.addStarterMedium(starter, *wavelengths);
                w.instance = starter;
                NestedMedium const& m = w.mediums.currentRecord();
                if (m.flags & NestedMedium::scatters) {
                    float const u = w.sampler.uniformFloat();
                    float const v = w.sampler.uniformFloat();
                    float lane[8];
                    float sum = 0.f;
                    for (unsigned k = 0; k < 8; ++k) {
                        lane[k] = m.albedo.v[k] * w.throughput.v[k];
                        sum += lane[k];
                    }
                    for (unsigned k = 0; k < 8; ++k)
                        w.wavelengthPdf[k] = sum > 1e-16f ? lane[k] / sum : 0.125f;
                    float const sigma = m.extinction.v[pickLane(w.wavelengthPdf, u)];
                    // A lane without extinction gives no distance: the path
                    // does not start, as on entering such a medium later.
                    if (sigma <= kSmallestNormal) {
                        usable = false;
                    } else {
                        w.mediumDistance = -std::log(1.f - v) / sigma;
                        w.rayHit.ray.tfar = w.mediumDistance;
                    }
                }
            }
        }

        if (!usable) {
            if (firstPhase)
                addEmptySampleNAV(pixel);
            warp.push(QueueFree, index);
            continue;
        }

        std::uint32_t const pixelIndex = pixel.y * width + pixel.x;
        w.subPixel = subPixel;
        if (!firstPhase) {
            unsigned const level = viewport.pick(sampleNumber, pixelIndex);
            w.levelTarget = &sampleImages[level].at(w.subPixel & 0xFFFFu, w.subPixel >> 16);
        }
        w.pixelTarget = &xyzImage.image.data[pixelIndex].x;

        // The camera sample: the weight of the ray over its density.
        w.sample.pdf = 1.f;
        w.sample.wi = direction;
        w.sample.smoothness = 1.f;
        w.sample.crossedIor = nullptr;
        w.sample.wavelengthIndex = 255;
        w.sample.context = nullptr;
        float const cosine = std::fabs(direction.x * viewNormal.x + direction.y * viewNormal.y +
                                       direction.z * viewNormal.z);
        for (unsigned k = 0; k < 8; ++k)
            w.sample.weight.v[k] = weight.v[k] * cosine / density;

        if (scene->exposureCompensation) {
            float const e = cameraExposure(*camera);
            for (unsigned k = 0; k < 8; ++k) {
                float const p = w.sample.weight.v[k] * w.throughput.v[k] * e;
                w.exposureInverse[k] = p < kSmallestNormal ? 0.f : 1.121232f / p;
            }
        }
        warp.push(QueueTraceRays, index);
    }
    warp.retire(QueueFree, n);
    return n == 0;
}

} // namespace tq::quelt::rireri::cpu
