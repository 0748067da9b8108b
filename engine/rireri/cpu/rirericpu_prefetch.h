#pragma once

// Early requests for the memory a path reads far from where it was last
// touched. A path thread keeps about 150 paths in flight and visits each once
// a stage, so whatever a path reads in tables of the whole render (its
// wavelength set, its pixel's sums, a noise level's sub-pixel) has left the
// caches by the time the path needs it, and the stage waits on the load. A
// stage that knows those addresses a batch ahead asks for them first; the
// requests change no value, only when the lines arrive.
//
// Each helper is forced inline: the optimiser takes a function that only
// prefetches for one without effects, and drops a call to it unseen.

#include "engine/colour/spectral_conversion.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/scene_view.h"

#include <cstddef>

namespace tq::quelt::rireri::cpu::impl {

inline constexpr std::size_t kCacheLine = 64;

// Every line of `bytes` bytes from `p`, for reading.
[[gnu::always_inline]] inline void prefetchLines(void const* p, std::size_t bytes) noexcept
{
    auto const* c = static_cast<char const*>(p);
    for (std::size_t offset = 0; offset < bytes; offset += kCacheLine)
        __builtin_prefetch(c + offset);
    // A record that does not start on a line may end on one more.
    __builtin_prefetch(c + bytes - 1);
}

// A wavelength set: its reflectance weights are read at the first hit, its
// colour-matching weights by every contribution. The 8,192 sets take 3.4 MB
// and a pixel takes a set of its own for every eight samples.
[[gnu::always_inline]] inline void prefetchWavelengthSet(SpectralConversion::VectorizedData const* set) noexcept
{
    prefetchLines(set, sizeof(*set));
}

// Where a finished path adds its result: its pixel's sums and, after the
// first phase, one float of the noise-level image its sample was sent to
// (eight images of sub-pixels, 4 MB each at 512 × 512). A target not set is
// null or a stale address; a prefetch never faults on either.
[[gnu::always_inline]] inline void prefetchSampleTargets(EstimationWarp const& w) noexcept
{
    __builtin_prefetch(w.pixelTarget, 1);
    __builtin_prefetch(w.levelTarget, 1);
}

// What the hit stage reads first of a hit on `element` of `instance`: the
// record of its corners and its material entry. The ray-tracing stage asks
// for them as it queues the hit; in a mesh of hundreds of thousands of
// elements neither is in the caches otherwise. Small surfaces name no
// records and cost one test.
[[gnu::always_inline]] inline void prefetchHitRecords(Instance const& instance, std::uint32_t element) noexcept
{
    Intersector const* const surface = instance.intersector;
    if (surface->elementRecords == nullptr)
        return;
    __builtin_prefetch(static_cast<char const*>(surface->elementRecords) +
                       std::size_t(element) * surface->elementRecordBytes);
    __builtin_prefetch(instance.materialsPerElement.data + element);
}

// The instance a queued hit on an element lies on, or null: a clipped hit
// has no element, a miss no instance, and an instance without a surface
// nothing to read.
[[gnu::always_inline]] inline Instance const* elementHitInstance(SceneView const& scene, RTCHit const& hit) noexcept
{
    std::uint32_t const instance = hit.instID[0];
    if (hit.geomID == RTC_INVALID_GEOMETRY_ID || hit.primID == RTC_INVALID_GEOMETRY_ID ||
        instance >= scene.instances.size)
        return nullptr;
    Instance const* const found = scene.instances[instance];
    return found != nullptr && found->intersector != nullptr ? found : nullptr;
}

// The ray-tracing stage's request for a queued hit's first reads.
[[gnu::always_inline]] inline void askForHitRecords(SceneView const& scene, RTCHit const& hit) noexcept
{
    if (Instance const* instance = elementHitInstance(scene, hit))
        prefetchHitRecords(*instance, hit.primID);
}

// The hit stage's request, a hit ahead, for what the hit reads of its
// element's corners. Only a surface that names its records is asked: their
// record is on its way, and the others' data stay in the caches.
[[gnu::always_inline]] inline void askForHitCorners(SceneView const& scene, RTCHit const& hit) noexcept
{
    Instance const* const instance = elementHitInstance(scene, hit);
    if (instance != nullptr && instance->intersector->elementRecords != nullptr)
        instance->intersector->onPrefetchHit(hit.primID);
}

} // namespace tq::quelt::rireri::cpu::impl
