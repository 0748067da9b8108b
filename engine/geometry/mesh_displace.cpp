// Displacement of a mesh's points by a node network, without cracks.
//
// A mesh stores one position several times (a vertex per face corner, per UV
// seam, per hard edge), and the network may answer differently at each copy.
// So it is evaluated once per distinct position, with the normal averaged
// over the copies, and every copy moves to the same place.

#include "engine/geometry/mesh.h"

#include "engine/base/evaluate_context.h"
#include "engine/geometry/geometry_helpers.h"
#include "engine/util/logdev.h"

#include <cstring>

namespace tq::quelt {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// The normal of a point that no polygon uses, when face normals stand in for
// missing vertex normals.
constexpr float3 kUnusedPointNormal{0.f, 0.f, 1.f};

// One list per distinct position of the points there, in increasing point
// order, in one table: entries below the distinct count are the lists'
// (first, last) nodes, the rest one node per point (point, next node).
bool buildRepeatedLists(Vector<uint2, true>& lists, Vector<std::uint32_t, true> const& indexMap,
                        std::uint64_t distinct)
{
    std::uint64_t const points = indexMap.size;
    if (!lists.create(distinct + points)) {
        logDevError("listRepeatedVertices.create(%llu, %llu)", static_cast<unsigned long long>(distinct),
                    static_cast<unsigned long long>(points));
        return false;
    }
    for (std::uint64_t k = 0; k < distinct; ++k)
        lists.data[k] = uint2{kNone, kNone};
    for (std::uint64_t i = 0; i < points; ++i) {
        auto const node = static_cast<std::uint32_t>(distinct + i);
        lists.data[node] = uint2{static_cast<std::uint32_t>(i), kNone};
        uint2& head = lists.data[indexMap.data[i]];
        if (head.x == kNone)
            head.x = node;
        else
            lists.data[head.y].y = node;
        head.y = node;
    }
    return true;
}

} // namespace

bool Mesh::displace(quelt_sdk::Path const& path, bool& normalsDone)
{
    logDevInfo("---> Mesh::displace");
    normalsDone = false;
    if (!state.displace)
        return false;
    updateBoundingBox();

    Vector<std::uint32_t, true> indexMap;
    Vector<float3, true> distinct;
    if (!Geometry::SearchRepeatedPoints(indexMap, distinct, points)) {
        logDevError("SearchRepeatedPoints failed");
        return false;
    }
    std::uint64_t const distinctCount = distinct.size;
    distinct.free();
    Vector<uint2, true> lists;
    if (!buildRepeatedLists(lists, indexMap, distinctCount))
        return false;
    indexMap.free();

    // Without a normal per point, each point takes the normal of the last
    // polygon that uses it.
    std::uint64_t const count = points.size;
    Vector<float3, true> pointFaceNormals;
    if (normals.size < count) {
        Vector<float3, true> faceNormals;
        if (!computePerFaceNormals(faceNormals)) {
            logDevError("computePerFaceNormals failed.");
        } else if (pointFaceNormals.create(count)) {
            for (float3& n : pointFaceNormals)
                n = kUnusedPointNormal;
            for (std::uint64_t f = 0; f < polygons.size; ++f) {
                uint4 const p = polygons.data[f];
                float3 const n = faceNormals.data[f];
                pointFaceNormals.data[p.x] = pointFaceNormals.data[p.y] = pointFaceNormals.data[p.z] = n;
                if (p.z != p.w)
                    pointFaceNormals.data[p.w] = n;
            }
        }
    }

    Vector<float3, true> moved;
    if (!moved.create(count)) {
        logDevError("vBuildVertices.create(%llu)", static_cast<unsigned long long>(count));
        return false;
    }

    // The context carries only the first 16 channels; the rest stay (0, 0).
    float2 uvSets[uvChannelCount] = {};
    std::uint64_t const stride = state.uvChannels;
    std::uint64_t const channels = stride < uvChannelCount ? stride : uvChannelCount;
    TangentFrame none;
    none.normal = none.tangent = none.bitangent = float3{0.f, 0.f, 0.f};
    EvaluateContext const context = EvaluateContext::make(path, state.displacement, uvSets, none, bounds);

    for (std::uint64_t k = 0; k < distinctCount; ++k) {
        float3 sum{0.f, 0.f, 0.f};
        for (std::uint32_t node = lists.data[k].x; node != kNone; node = lists.data[node].y) {
            std::uint32_t const i = lists.data[node].x;
            for (std::uint64_t c = 0; c < channels; ++c) {
                float2 const uv = uvs.data[i * stride + c];
                uvSets[c] = float2{state.flipU ? 1.f - uv.x : uv.x, state.flipV ? uv.y : 1.f - uv.y};
            }
            float3 const n = pointFaceNormals.size != 0 ? pointFaceNormals.data[i]
                             : i < normals.size        ? normals.data[i]
                                                       : kUnusedPointNormal;
            sum = add(sum, n);
        }
        if (state.flipNormals)
            sum = neg(sum);
        // The uv sets are the last point's: the list runs in point order.
        TangentFrame const frame(safeNormalize(sum));
        float3 const p = points.data[lists.data[lists.data[k].x].x];
        float3 const q = add(p, context.dup(uvSets, p, frame).asFloat3());
        for (std::uint32_t node = lists.data[k].x; node != kNone; node = lists.data[node].y)
            moved.data[lists.data[node].x] = q;
    }

    points = std::move(moved);
    if (state.flatNormals == 0 && normals.size != 0) {
        normalsDone = updateSmoothNormals(state.smoothAngle);
        return normalsDone;
    }
    return true;
}

} // namespace tq::quelt
