// The grid surface: its height map read from the node's image, its single
// Embree grid and the hit records built from Embree's grid hits.

#include "engine/geometry/grid_surface.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/geometry_helpers.h"
#include "engine/geometry/height_map.h"
#include "engine/geometry/user_geometry.h"
#include "engine/util/logdev.h"

#include "core/containers/small_vector_math.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"

namespace tq::quelt {

namespace {

void emptyGrid(GridSurface& grid) noexcept
{
    grid.vertices.free();
    grid.normals.free();
    grid.width = 0;
    grid.height = 0;
    grid.bounds = Bbox::empty();
}

// Embree's grid normal is dP/du × dP/dv. The rows run towards −y while the
// columns run towards +x, so that normal points down, away from the side the
// heights rise to: turned over, the top of the terrain is its front, as it
// is for the same map built as a triangle mesh.
float3 upwardNormal(RTCHit const& hit) noexcept
{
    return float3{-hit.Ng_x, -hit.Ng_y, -hit.Ng_z};
}

} // namespace

GridSurface::~GridSurface()
{
    normals.free();
    vertices.free();
}

bool GridSurface::createOrUpdate(quelt_sdk::Node n)
{
    if (n == node && !n.dirty(true))
        return valid;
    logDevInfo("---> GridSurface::createOrUpdate");
    node = n;
    valid = false;
    HeightMap map;
    tq::Path const file(node.asPath(), true);
    if (file.type() == 1) {
        // A map without usable channels has a size but no heights: it
        // builds nothing rather than a grid of undefined samples.
        bool const loaded = map.loadImage(file.canonical(), node);
        if (loaded && (map.width() > maxGridSide || map.height() > maxGridSide)) {
            String const name = node.name();
            logWarning("Grid surface '%s' builds no grid: its height map of %u x %u samples exceeds the %u "
                       "samples per side a grid can take.",
                       name.buf(), map.width(), map.height(), maxGridSide);
            emptyGrid(*this);
        } else if (loaded) {
            Vector<float4, true> tangents;
            Vector<float2, true> uvs;
            Vector<uint3, true> triangles;
            Geometry::HeightmapToMesh(vertices, normals, tangents, uvs, triangles, map, false);
            // A map of one row or column makes no cells and leaves no vertices.
            width = vertices.size != 0 ? map.width() : 0;
            height = vertices.size != 0 ? map.height() : 0;
            Bbox box = Bbox::empty();
            for (float3 const& p : vertices) {
                box.min = min(box.min, p);
                box.max = max(box.max, p);
            }
            bounds = box;
        } else {
            emptyGrid(*this);
        }
        // Embree reads the vertices in place: the old grid refers to memory
        // the rebuild has let go.
        embreeDirty = true;
    }
    valid = true;
    return true;
}

std::uint64_t GridSurface::onGetNumElements() const
{
    return 1;
}

void GridSurface::onComputeNormals(float3&, float3&, Ray const&, Impact const&, Matrix4d const&) const {}

bool GridSurface::onSimpleHit(float3& normal, float2* uvs, RTCRayHit const& rh, Instance const& instance,
                              bool wantUvs) const
{
    return impl::simpleHit(normal, uvs, rh, instance, upwardNormal(rh.hit), wantUvs);
}

bool GridSurface::onHit(float3& localPoint, HitPoint& hp, TangentFrame& frame, float2* uvs, RTCRayHit const& rh,
                        Instance const& instance, Material const&) const
{
    // The point is the hit itself: a fixed pull-back along the ray would lift
    // shading points off the terrain by an amount blind to the scene's
    // scale, and the offset origins already keep new rays off the surface.
    float3 const p = impl::hitPosition(rh);
    localPoint = impl::transformPoint(instance.inverseMatrixF.m, p);
    float3 n = impl::localNormalToWorld(instance.inverseMatrixF.m, upwardNormal(rh.hit));
    bool const front = impl::faceRay(n, rh.ray);
    impl::fillHitPoint(hp, p, n, rh.ray.tfar);
    frame = TangentFrame(n);
    impl::fillUvs(uvs, float2{rh.hit.u, rh.hit.v});
    return front;
}

double GridSurface::onComputePdfAreaSample(Index, Instance const&) const
{
    return 0.0;
}

bool GridSurface::onGenerateAreaSample(SurfaceSample&, Instance const&, float, float2) const
{
    return false;
}

void GridSurface::onPrecomputeAreas(Instance&) {}

void GridSurface::onSetupEmbree(RTCDevice device)
{
    if (!impl::newRobustScene(*this, device))
        return;
    // An empty or refused map leaves an empty scene: nothing is hit.
    if (vertices.size == 0 || width < 2 || height < 2 || width > maxGridSide || height > maxGridSide) {
        rtcCommitScene(embreeScene);
        return;
    }
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_GRID);
    if (geometry == nullptr) {
        rtcCommitScene(embreeScene);
        return;
    }
    // The vertex array's slack behind its last element covers the 16 bytes
    // Embree loads at every vertex.
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertices.data, 0,
                               sizeof(float3), static_cast<std::size_t>(vertices.size));
    auto* grid = static_cast<RTCGrid*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_GRID, 0, RTC_FORMAT_GRID, sizeof(RTCGrid), 1));
    if (grid != nullptr) {
        grid->startVertexID = 0;
        grid->stride = width;
        grid->width = static_cast<unsigned short>(width);
        grid->height = static_cast<unsigned short>(height);
    }
    rtcCommitGeometry(geometry);
    embreeGeometryId = rtcAttachGeometry(embreeScene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(embreeScene);
}

} // namespace tq::quelt
