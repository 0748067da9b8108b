// Handing a built mesh to Embree with the per-polygon normals its hits read,
// and widening a per-polygon material list to the faces subdivision made of
// each polygon.

#include "engine/geometry/mesh.h"
#include "engine/geometry/mesh_subdivision.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tq::quelt {

namespace {

// Whether each of the `count` polygons repeats its third index as its last.
bool allPolygonsAreTriangles(uint4 const* polygons, std::uint64_t count) noexcept
{
    for (std::uint64_t i = 0; i < count; ++i)
        if (polygons[i].z != polygons[i].w)
            return false;
    return true;
}

bool isIdentityMatrix(Matrix4d const& m) noexcept
{
    Matrix4d const one = Matrix4d::identity();
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            if (m.m[row][col] != one.m[row][col])
                return false;
    return true;
}

} // namespace

void Mesh::setDirectTransform(Matrix4d const& matrix) noexcept
{
    embreeDirectMatrix = matrix;
    auto const& a = matrix.m;
    double const det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // The instance's matrix always inverts, so det is not zero.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            embreeDirectNormalToObject[row * 3 + col] = static_cast<float>(a[col][row] / det);
}

void Mesh::onSetupEmbree(RTCDevice device)
{
    // The hits read the geometry handed over here, so the per-polygon
    // normals are made from the same arrays.
    updatePolygonNormals();
    // A hit reads its element's corner indices before anything else; they
    // are worth asking for ahead only where they do not stay in the caches.
    bool const triangleList = triangles.size != 0;
    elementRecordBytes = triangleList ? sizeof(uint3) : sizeof(uint4);
    std::uint64_t const recordBytes = (triangleList ? triangles.size : polygons.size) * elementRecordBytes;
    elementRecords = recordBytes < kElementRecordsAskedAhead ? nullptr
                     : triangleList                          ? static_cast<void const*>(triangles.data)
                                                             : polygons.data;
    if (proxy) {
        releaseEmbree();
        embreePoints.free();
        proxy->embreeRobust = embreeRobust;
        proxy->embreeDirect = false;
        proxy->onSetupEmbree(device);
        proxy->embreeDirty = false;
        // The mesh alone releases the scene from now on.
        embreeScene = proxy->embreeScene;
        embreeGeometryId = proxy->embreeGeometryId;
        ownSceneCorners = proxy->ownSceneCorners;
        proxy->embreeScene = nullptr;
        proxy->embreeGeometryId = RTC_INVALID_GEOMETRY_ID;
        proxy->ownSceneCorners = ElementCorners{};
        return;
    }
    releaseEmbree();
    embreePoints.free();
    RTCScene const scene = rtcNewScene(device);
    if (scene == nullptr)
        return;
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
    if (embreeRobust)
        rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
    embreeScene = scene;

    bool const grid = triangles.size != 0;
    std::uint64_t const elements = grid ? triangles.size : polygons.size;
    if (elements == 0 || points.size == 0) {
        rtcCommitScene(scene);
        return;
    }
    // Embree loads 16 bytes at every vertex, 4 past the last one: owned
    // arrays have slack behind them, a view of a node buffer may not.
    float3 const* vertices = points.data;
    bool const worldPoints = embreeDirect && !isIdentityMatrix(embreeDirectMatrix);
    if (worldPoints) {
        if (!embreePoints.create(points.size)) {
            String const name = node.name();
            logWarning("Insufficient memory to hand mesh '%s' to the ray tracer.", name.buf());
            rtcCommitScene(scene);
            return;
        }
        // In double, as the instance's transform is kept: the points then
        // differ from what an instance's ray sees by one rounding.
        auto const& m = embreeDirectMatrix.m;
        for (std::uint64_t i = 0; i < points.size; ++i) {
            double const x = points.data[i].x, y = points.data[i].y, z = points.data[i].z;
            embreePoints.data[i] = float3{static_cast<float>(m[0][0] * x + m[0][1] * y + m[0][2] * z + m[0][3]),
                                          static_cast<float>(m[1][0] * x + m[1][1] * y + m[1][2] * z + m[1][3]),
                                          static_cast<float>(m[2][0] * x + m[2][1] * y + m[2][2] * z + m[2][3])};
        }
        vertices = embreePoints.data;
    } else if (points.borrowed) {
        if (!embreePoints.create(points.size)) {
            String const name = node.name();
            logWarning("Insufficient memory to hand mesh '%s' to the ray tracer.", name.buf());
            rtcCommitScene(scene);
            return;
        }
        std::memcpy(static_cast<void*>(embreePoints.data), points.data, points.size * sizeof(float3));
        vertices = embreePoints.data;
    }

    RTCGeometry geometry;
    std::uint32_t const* corners = grid ? reinterpret_cast<std::uint32_t const*>(triangles.data)
                                        : reinterpret_cast<std::uint32_t const*>(polygons.data);
    std::uint32_t cornerCount = 3;
    if (grid) {
        geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, triangles.data, 0,
                                   sizeof(uint3), static_cast<std::size_t>(static_cast<std::uint32_t>(elements)));
    } else if (allPolygonsAreTriangles(polygons.data, elements)) {
        // Every polygon a triangle (an imported model's usual case): the
        // kernel's triangles, read from the polygons' first three indices.
        // As quads each would be tested twice, once as the empty second
        // half. A triangle's hit (u, v) and normal are those of the quad's
        // first half, which the hits read: the same hits, fewer tests.
        geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, polygons.data, 0,
                                   sizeof(uint4), static_cast<std::size_t>(static_cast<std::uint32_t>(elements)));
    } else {
        // A polygon whose last two indices are equal is a triangle to the
        // quad geometry, so mixed meshes need no conversion.
        geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_QUAD);
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, polygons.data, 0,
                                   sizeof(uint4), static_cast<std::size_t>(static_cast<std::uint32_t>(elements)));
        cornerCount = 4;
    }
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertices, 0, sizeof(float3),
                               static_cast<std::size_t>(static_cast<std::uint32_t>(points.size)));
    rtcSetGeometryUserData(geometry, worldPoints ? static_cast<void*>(embreeDirectNormalToObject) : nullptr);
    // A joined geometry carries its instance's mask from the start, so that
    // an own scene built over it is not changed after its commit.
    if (embreeDirect)
        rtcSetGeometryMask(geometry, embreeDirectMask);
    rtcCommitGeometry(geometry);
    embreeGeometryId = rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
    // A geometry that goes into the top-level scene itself is built there,
    // and in its own scene too only for the random walks inside it.
    if (!ownSceneBuilt())
        return;
    rtcCommitScene(scene);
    float extent = 0.f;
    for (std::uint64_t i = 0; i < points.size; ++i)
        extent = std::max({extent, std::fabs(vertices[i].x), std::fabs(vertices[i].y), std::fabs(vertices[i].z)});
    ownSceneCorners = ElementCorners{vertices, corners, grid ? 3u : 4u, cornerCount, extent};
}

void Mesh::updatePolygonNormals()
{
    polygonNormals.free();
    flatFrames.free();
    bool const flat = state.flatNormals != 0 || normals.size == 0;
    if (proxy || !flat || triangles.size != 0 || polygons.size == 0 || points.size == 0)
        return;
    // Placed once untransformed, the hits read whole frames instead (a mesh
    // with tangents makes its frames from them).
    if (embreeDirect && tangents.size == 0 && isIdentityMatrix(embreeDirectMatrix)) {
        updateFlatFrames();
        if (flatFrames.size != 0)
            return;
    }
    // Without the memory the hits compute each normal themselves.
    if (!polygonNormals.create(polygons.size))
        return;
    for (std::uint64_t i = 0; i < polygons.size; ++i)
        polygonNormals.data[i] = computeQuadSharedGeometricUnnormalizedNormal(polygons.data[i]);
}

bool Mesh::onCanJoinTopScene() const
{
    return !proxy;
}

void Mesh::onUpdateMaterialsPerElement(Vector<Material const*, true>& perElement, Material const*)
{
    std::uint64_t const level = state.appliedSubdivLevel;
    if (level == 0)
        return;
    // The node's polygons as this update read them, not the refined ones.
    BufRefT<math::Vec4u> const given = state.polygonsBuffer.as<math::Vec4u>();
    auto const* source = given.ptr != nullptr ? given.data() : nullptr;
    std::uint64_t const count = source != nullptr ? given.count : 0;
    std::uint64_t const listed = count < perElement.size ? count : perElement.size;

    // Subdivision emits the faces of each node polygon together and in the
    // node's order.
    std::uint64_t const quadFaces = subdividedFaceCount(false, level);
    std::uint64_t const triangleFaces = subdividedFaceCount(true, level);
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < listed; ++i)
        total += source[i][2] == source[i][3] ? triangleFaces : quadFaces;

    Vector<Material const*, true> expanded;
    if (!expanded.create(total)) {
        String const name = node.name();
        logWarning("Insufficient memory for the materials of mesh '%s'; it renders with its default material.",
                   name.buf());
        perElement.free();
        return;
    }
    std::uint64_t at = 0;
    for (std::uint64_t i = 0; i < listed; ++i) {
        std::uint64_t const faces = source[i][2] == source[i][3] ? triangleFaces : quadFaces;
        for (std::uint64_t k = 0; k < faces; ++k)
            expanded.data[at++] = perElement.data[i];
    }
    perElement = std::move(expanded);
}

} // namespace tq::quelt
