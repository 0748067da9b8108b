// The miss stage: a path whose ray left the scene adds the light of the
// environment in the ray's direction, weighted against direct lighting where
// direct lighting could have sampled the same environment cell, and ends.

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_environment.h"
#include "engine/rireri/cpu/rirericpu_prefetch.h"
#include "engine/rireri/cpu/rirericpu_stage_math.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/base/scene_view.h"

#include <cmath>

namespace tq::quelt::rireri::cpu {

// Each path of the batch ends here, whether or not it finds light, so every slot gets its
// addSampleResult and returns to the free queue.
bool Solver::missWarp(Thread& thread, bool flush)
{
    ControlWarp& warp = *thread.warp;
    unsigned const n = warp.takeBatch(QueueMiss, flush);
    if (n == 0)
        return false;

    EnvironmentSystem const& system = scene->environmentSystem;
    Environment const* const illumination = system.environments[quelt::illumination];
    float const radius = static_cast<float>(scene->renderData.sphereRadius);
    Vector2d<float, true>& counts = film.alpha;

    // Every path here ends: its film targets are asked for before the first
    // is added to, so that their misses overlap.
    for (unsigned i = 0; i < n; ++i)
        impl::prefetchSampleTargets(warp.slots[warp.batchEntry(QueueMiss, i)]);
    for (unsigned i = 0; i < n; ++i) {
        std::uint16_t const index = warp.batchEntry(QueueMiss, i);
        EstimationWarp& w = warp.slots[index];

        // Nothing from the environment survives an unbounded stretch through an absorbing medium,
        // so such a path adds only what it had gathered before.
        if (!(w.mediums.currentRecord().flags & NestedMedium::absorbing)) {
            // k is the depth a hit would have had, by the same rule as in hitWarp: a sample of
            // smoothness -1 does not count. A camera ray that leaves the scene at once has depth 1
            // and k = 2.
            unsigned const k = w.sample.smoothness != -1.f ? w.depth + 1u : w.depth;
            std::uint32_t const hx = w.subPixel & 0xFFFFu;
            std::uint32_t const hy = w.subPixel >> 16;
            // Counts, per pixel, the samples whose camera ray reached the environment; halving
            // turns the sub-pixel coordinates into pixel ones.
            if (k == 2 && counts.data != nullptr)
                counts(hx / 2, hy / 2) += 1.f;

            unsigned const type = w.typeIllumination();
            Environment const* environment = system.environments[type];
            SpecF radiance = specFilled(0.f);
            std::int32_t element = -1;
            // Without an environment for this kind of ray the radiance stays zero and element
            // stays -1, which also rules out the weighting below.
            if (environment != nullptr)
                element = environmentRadiance(*environment, radiance, *w.wavelengths, w.sample.wi, w.filmPosition,
                                              type);

            bool clamp = false;
            if (atmosphereInstance != nullptr) {
                clamp = true;
                // Weighting is needed only where direct lighting had a chance at the same light: a
                // known cell of the illumination environment, reached after at least one counted
                // surface or scattering vertex.
                if (element != -1 && environment == illumination && k > 2) {
                    MaterialContext const& mc = warp.materialContexts[index].context;
                    // prevSmoothness can be tested directly here, since no hit has advanced it;
                    // hitWarp has to keep the same signed test in a hit flag.
                    float const pL = pdfAtmosphereAreaSampleDL(w, mc, static_cast<unsigned>(element),
                                                               ~0ull, w.prevSmoothness >= 0.39999998f);
                    // A usable density gives the squared-density weight, one between 0 and 1e-24
                    // removes the light, and a negative one leaves the radiance in full.
                    if (pL >= 1e-24f) {
                        // Dividing by the squared sphere radius turns a density over directions
                        // into one over the sphere's area, the measure of pL. With pB three times
                        // pL the weight is 9 / 10; with equal densities it is one half.
                        float const pB = w.prevVertex.density * w.bsdfPdfB / (radius * radius);
                        float const weight = pB * pB / (pL * pL + pB * pB);
                        for (float& v : radiance.v)
                            v *= weight;
                    } else if (pL >= 0.f) {
                        radiance = specFilled(0.f);
                    }
                }
            }

            SpecF c;
            // The last sample's weight is multiplied in here because a missed ray never reaches
            // the hit-material stage, which would have put it into the throughput.
            for (unsigned l = 0; l < 8; ++l)
                c.v[l] = w.sample.weight.v[l] * w.throughput.v[l] * radiance.v[l];
            float3 xyz = impl::toXyz(c, *w.wavelengths);
            if (clamp && k >= 4) {
                float const s = std::min(std::fabs(w.sample.smoothness), 1.f - w.pathRoughness);
                xyz = w.computeContributionSmoothnessBased(xyz, s, clampGlossy);
            }
            w.result = {w.result.x + xyz.x, w.result.y + xyz.y, w.result.z + xyz.z};
        }
        addSampleResult(w);
        warp.push(QueueFree, index);
    }
    warp.retire(QueueMiss, n);
    return true;
}

} // namespace tq::quelt::rireri::cpu
