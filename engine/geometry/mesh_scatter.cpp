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

bool AreaPicker::create(CdfValuesFloat const& table)
{
    cdf = table.cdf.data;
    count = table.cdf.size;
    top = table.chooseScale;
    if (count == 0 || !guide.create(count))
        return false;
    cellScale = top > 0.f ? static_cast<float>(count) / top : 0.f;
    // guide[k] is the first bin whose entry falls in cell k or later: every
    // bin before it lies below any value of cell k.
    std::uint64_t k = 0;
    for (std::uint64_t i = 0; i < count && k < count; ++i)
        for (std::uint64_t c = cellOf(cdf[i]); k <= c && k < count; ++k)
            guide.data[k] = static_cast<std::uint32_t>(i);
    for (; k < count; ++k)
        guide.data[k] = static_cast<std::uint32_t>(count);
    return true;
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
// Points whose memory loads are started together.
constexpr unsigned scatterBlock = 64;

// The three numbers of one point: its polygon and where on it.
struct Draw {
    unsigned element;
    float2 xi;
};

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
std::uint32_t scatterOverMesh(Mesh const& mesh, impl::ScatterKind kind, char const* name, Vector<float3, true>& points,
                              Vector<TangentFrame, true>& frames, Vector<float2, true>& uvs,
                              quelt_sdk::Input const& density, quelt_sdk::Input const& limitInput)
{
    logDevInfo("---> Mesh::%s", name);
    std::uint64_t const perArea = readUInt(density);
    std::uint64_t const limit = readUInt(limitInput);
    math::Vec3d const s = density.isNull() ? math::Vec3d{{1.0, 1.0, 1.0}} : density.node().scene(false).scale();
    double const mean = (s[0] + s[1] + s[2]) * (1.0 / 3.0);
    // Nothing to count: the mesh's areas are not worth summing.
    if (perArea == 0 || limit == 0) {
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
    // table and its guide: a lookup per point, not a scan.
    CdfValuesFloat table;
    impl::AreaPicker picker;
    if (!table.createFromPdf(areas) || !picker.create(table) || !points.create(n) || !frames.create(n) ||
        !uvs.create(uvSetsPerPoint * n)) {
        logDevError("Mesh::%s: no memory for %llu points.", name, static_cast<unsigned long long>(n));
        emptyAll(points, frames, uvs);
        return 0;
    }
    logDevInfo("       nQuads: %llu, nAreas: %llu, nElements: %llu, nNorms: %llu",
               static_cast<unsigned long long>(mesh.polygons.size), static_cast<unsigned long long>(areas.size),
               static_cast<unsigned long long>(n), static_cast<unsigned long long>(mesh.normals.size));

    bool const smooth = mesh.state.flatNormals == 0 && mesh.normals.size != 0;
    std::uint64_t const last = mesh.polygons.size - 1;
    std::uint64_t const uvStride = mesh.state.uvChannels;
    PcgRng rng;
    // Points go in blocks: the block's draws and element choices come first,
    // then the loads of its polygons and corners are started together, so
    // that a large mesh waits for memory once per block rather than once per
    // corner of every point. The draws keep their order.
    Draw draws[scatterBlock];
    for (std::uint64_t start = 0; start < n; start += scatterBlock) {
        unsigned const count = static_cast<unsigned>(n - start < scatterBlock ? n - start : scatterBlock);
        for (unsigned i = 0; i < count; ++i) {
            unsigned const e = picker.choose(static_cast<double>(rng.uniformFloat()));
            draws[i].element = e > last ? static_cast<unsigned>(last) : e;
            draws[i].xi.x = rng.uniformFloat();
            draws[i].xi.y = rng.uniformFloat();
            __builtin_prefetch(mesh.polygons.data + draws[i].element);
        }
        for (unsigned i = 0; i < count; ++i) {
            uint4 const q = mesh.polygons.data[draws[i].element];
            for (std::uint32_t corner : {q.x, q.y, q.z, q.w}) {
                __builtin_prefetch(mesh.points.data + corner);
                if (smooth)
                    __builtin_prefetch(mesh.normals.data + corner);
                if (uvStride != 0)
                    __builtin_prefetch(mesh.uvs.data + corner * uvStride);
            }
        }
        for (unsigned i = 0; i < count; ++i) {
            std::uint64_t const j = start + i;
            unsigned const e = draws[i].element;
            float3 point;
            float3 geometric;
            float2 const params = mesh.computeSampleAsQuad(point, geometric, draws[i].xi, e);
            uint4 const polygon = mesh.polygons.data[e];
            float3 normal = smooth ? mesh.computeInterpolatedUnnormalizedNormalAsQuad(polygon, params) : geometric;
            mesh.computeChannelsUVasQuad(uvs.data + uvSetsPerPoint * j, polygon, params);
            if (mesh.state.flipNormals)
                normal = -normal;
            points.data[j] = point;
            frames.data[j] = TangentFrame(safeNormalize(normal));
        }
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
