// Stand-in sampler of the scatter pass over the stand-in mesh build: points
// chosen by element area over the node's own first-step polygons. It does
// not see subdivision or displacement, which the mesh build does not make
// yet.

#include "engine/geometry/mesh.h"

#include "core/math/tq_random.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include <algorithm>

namespace tq::quelt {

namespace {

// Spreads points over the mesh in proportion to polygon area and fills a position, a frame and a
// block of uvs for each. The count comes from area, density and node scale, cut by the caller's
// limit and then by the fixed cap. A running sum of areas turns one random number into a polygon,
// and two more place the point on it. The generator starts afresh on each call, so equal input
// repeats the same points.
constexpr std::uint64_t scatterCap = 1000000;

void clearAll(Vector<float3, true>& points, Vector<TangentFrame, true>& frames, Vector<float2, true>& uvs)
{
    points.free();
    frames.free();
    uvs.free();
}

} // namespace

void Mesh::scatterInstances(Vector<float3, true>& samples, Vector<TangentFrame, true>& frames,
                            Vector<float2, true>& uvs, quelt_sdk::Input density,
                            quelt_sdk::Input maxInstances) const
{
    // Clearing first means every early return below leaves the outputs empty.
    clearAll(samples, frames, uvs);
    std::uint64_t const perArea = density.isNull() ? 0 : density.asUInt(false, nullptr);
    std::uint64_t const cap = maxInstances.isNull() ? 0 : maxInstances.asUInt(false, nullptr);
    if (perArea == 0 || cap == 0 || polygons.size == 0 || points.size == 0)
        return;

    math::Vec3d scale{{1.0, 1.0, 1.0}};
    if (!node.isNull())
        scale = quelt_sdk::Node(node).scene(false).scale();
    double const mean = (scale[0] + scale[1] + scale[2]) / 3.0;
    // Area grows with the square of length: scale 2, area 3 and density 10 give 4 · 30 = 120
    // points.
    double const k = mean * mean;
    Vector<float, true> areas;
    float const area = computeQuadsAreas(areas);
    if (k < 1e-12 || area < 1e-5f)
        return;
    std::uint64_t n = static_cast<std::uint32_t>(k * (static_cast<double>(area) * static_cast<double>(perArea)));
    if (n == 0)
        return;
    // The caller's limit cuts silently and goes first, so the warning appears only if more than
    // the cap is still left.
    n = std::min(n, cap);
    if (n > scatterCap) {
        n = scatterCap;
        logWarning("Restricting scatter to 1000000 instances, if you need more, you may duplicate your geometry.");
    }

    // Cumulative areas: an element is chosen with a probability that follows
    // its area.
    Vector<float, true> cumulative;
    // A failure can leave some arrays created, hence the clearing below. The 16 uv slots per point
    // must match the stride used when writing them.
    if (!cumulative.create(areas.size) || !samples.create(n) || !frames.create(n) || !uvs.create(16 * n)) {
        logError("Cannot allocate %llu scatter points.", static_cast<unsigned long long>(n));
        clearAll(samples, frames, uvs);
        return;
    }
    float sum = 0.f;
    for (std::uint64_t i = 0; i < areas.size; ++i) {
        sum += areas[i];
        cumulative[i] = sum;
    }

    bool const vertexNormals = normals.size != 0 && state.flatNormals == 0;
    PcgRng rng;
    for (std::uint64_t j = 0; j < n; ++j) {
        float const pick = rng.uniformFloat() * sum;
        float const u = rng.uniformFloat();
        float const v = rng.uniformFloat();
        // The first sum above pick. Areas 1, 0, 3 give sums 1, 1, 4: pick 0.5 takes element 0 and
        // pick 1 takes element 2, so the empty one is passed over.
        auto const at = std::upper_bound(cumulative.begin(), cumulative.end(), pick);
        // Should rounding bring pick up to the full sum, the search ends past the table; the clamp
        // takes the last element.
        auto const element =
            static_cast<unsigned>(std::min<std::uint64_t>(at - cumulative.begin(), cumulative.size - 1));
        float3 p{0.f, 0.f, 0.f};
        float3 geometric{0.f, 0.f, 1.f};
        float2 const uv = computeSampleAsQuad(p, geometric, float2{u, v}, element);
        uint4 const polygon = polygons[element];
        float3 nrm = vertexNormals ? computeInterpolatedUnnormalizedNormalAsQuad(polygon, uv) : geometric;
        if (state.flipNormals)
            nrm = float3{-nrm.x, -nrm.y, -nrm.z};
        nrm = safeNormalize(nrm);
        samples[j] = p;
        frames[j] = TangentFrame(nrm);
        computeChannelsUVasQuad(&uvs[16 * j], polygon, uv);
    }
}

} // namespace tq::quelt
