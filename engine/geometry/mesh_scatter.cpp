// Points spread over a mesh by area: the roots of grass blades and the places
// of scattered instances. The sequence is fixed (a PCG32 generator restarted
// at its default state on every call), so the same mesh and settings always
// give the same points, on any thread.

#include "engine/geometry/mesh_scatter.h"

#include "engine/geometry/mesh.h"
#include "engine/util/logdev.h"

#include "core/math/tq_cdf.h"
#include "core/math/tq_random.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <cmath>

namespace tq::quelt {

namespace impl {

namespace {

// The smallest squared scale and mesh area a scatter covers.
constexpr double smallestScaleSquared = 1e-12;
constexpr float smallestArea = 1e-5f;

} // namespace

ScatterCount countScatter(ScatterKind kind, double scaleSquared, float area, std::uint64_t density,
                          std::uint64_t limit) noexcept
{
    ScatterCount result;
    if (density == 0 || limit == 0 || !(scaleSquared >= smallestScaleSquared) || !(std::fabs(area) >= smallestArea))
        return result;
    // The product of area and density stays in single precision; only the
    // scale factor and the caps work in double, before any conversion.
    double n = std::floor(scaleSquared * static_cast<double>(area * static_cast<float>(density)));
    if (!(n >= 1.0))
        return result;
    double const caller = static_cast<double>(limit);
    double const hard = static_cast<double>(kind == ScatterKind::grass ? maxGrassBlades : maxScatterInstances);
    if (n > caller) {
        n = caller;
        result.limited = true;
    }
    if (n > hard) {
        n = hard;
        result.capped = true;
    }
    result.count = static_cast<std::uint32_t>(n);
    return result;
}

void reportScatterCaps(ScatterKind kind, ScatterCount const& count, std::uint64_t limit)
{
    if (kind == ScatterKind::grass) {
        if (count.limited)
            logInfo("Restricting grass to max blades: %llu", static_cast<unsigned long long>(limit));
        if (count.capped)
            logWarning("Restricting grass to 20 million blades, if you need more, you may duplicate your geometry.");
        return;
    }
    if (count.capped)
        logWarning("Restricting scatter to 1000000 instances, if you need more, you may duplicate your geometry.");
}

} // namespace impl

namespace {

constexpr unsigned uvSetsPerPoint = uvChannelCount;

void emptyAll(Vector<float3, true>& points, Vector<TangentFrame, true>& frames, Vector<float2, true>& uvs) noexcept
{
    points.free();
    frames.free();
    uvs.free();
}

std::uint64_t readUInt(quelt_sdk::Input const& input)
{
    return input.isNull() ? 0 : input.asUInt(false, nullptr);
}

// One body for both kinds: they differ only in their caps and messages.
std::uint32_t scatterOverMesh(Mesh const& mesh, impl::ScatterKind kind, char const* name,
                                     Vector<float3, true>& points, Vector<TangentFrame, true>& frames,
                                     Vector<float2, true>& uvs, quelt_sdk::Input const& density,
                                     quelt_sdk::Input const& limitInput)
{
    logDevInfo("---> Mesh::%s", name);
    std::uint64_t const perArea = readUInt(density);
    std::uint64_t const limit = readUInt(limitInput);
    math::Vec3d const s = density.isNull() ? math::Vec3d{{1.0, 1.0, 1.0}} : density.node().scene(false).scale();
    double const mean = (s[0] + s[1] + s[2]) * (1.0 / 3.0);
    if (perArea == 0 || limit == 0 || !(mean * mean >= 1e-12)) {
        emptyAll(points, frames, uvs);
        return 0;
    }

    Vector<float, true> areas;
    float const area = mesh.computeQuadsAreas(areas);
    impl::ScatterCount const count = impl::countScatter(kind, mean * mean, area, perArea, limit);
    if (count.count == 0) {
        emptyAll(points, frames, uvs);
        return 0;
    }
    impl::reportScatterCaps(kind, count, limit);
    std::uint64_t const n = count.count;

    // Polygons are drawn in proportion to their area through the cumulative
    // table: a search per point, not a scan.
    CdfValuesFloat table;
    if (!table.createFromPdf(areas) || !points.create(n) || !frames.create(n) || !uvs.create(uvSetsPerPoint * n)) {
        logDevError("Mesh::%s: no memory for %llu points.", name, static_cast<unsigned long long>(n));
        emptyAll(points, frames, uvs);
        return 0;
    }
    logDevInfo("       nQuads: %llu, nAreas: %llu, nElements: %llu, nNorms: %llu",
               static_cast<unsigned long long>(mesh.polygons.size), static_cast<unsigned long long>(areas.size),
               static_cast<unsigned long long>(n), static_cast<unsigned long long>(mesh.normals.size));

    bool const smooth = mesh.state.flatNormals == 0 && mesh.normals.size != 0;
    std::uint64_t const last = mesh.polygons.size - 1;
    PcgRng rng;
    for (std::uint64_t j = 0; j < n; ++j) {
        unsigned e = 0;
        table.choose(e, static_cast<double>(rng.uniformFloat()));
        if (e > last)
            e = static_cast<unsigned>(last);
        float const x = rng.uniformFloat();
        float const y = rng.uniformFloat();
        float3 point;
        float3 geometric;
        float2 const params = mesh.computeSampleAsQuad(point, geometric, float2{x, y}, e);
        uint4 const polygon = mesh.polygons.data[e];
        float3 normal = smooth ? mesh.computeInterpolatedUnnormalizedNormalAsQuad(polygon, params) : geometric;
        mesh.computeChannelsUVasQuad(uvs.data + uvSetsPerPoint * j, polygon, params);
        if (mesh.state.flipNormals)
            normal = -normal;
        points.data[j] = point;
        frames.data[j] = TangentFrame(safeNormalize(normal));
    }
    return static_cast<std::uint32_t>(mesh.state.uvChannels);
}

} // namespace

std::uint32_t Mesh::scatterElements(Vector<float3, true>& positions, Vector<TangentFrame, true>& frames,
                                    Vector<float2, true>& coordinates, quelt_sdk::Input density,
                                    quelt_sdk::Input maxBlades) const
{
    return scatterOverMesh(*this, impl::ScatterKind::grass, "scatterElements", positions, frames, coordinates,
                           density, maxBlades);
}

std::uint32_t Mesh::scatterInstances(Vector<float3, true>& points, Vector<TangentFrame, true>& frames,
                                     Vector<float2, true>& uvs, quelt_sdk::Input density,
                                     quelt_sdk::Input maxInstances) const
{
    return scatterOverMesh(*this, impl::ScatterKind::instances, "scatterInstances", points, frames, uvs, density,
                           maxInstances);
}

} // namespace tq::quelt
