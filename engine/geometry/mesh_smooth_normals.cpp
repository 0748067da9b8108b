// Smooth vertex normals from the faces: at every welded position the face
// corners whose faces meet within the angle limit form a smoothing group and
// share the angle-weighted mean of their face normals; a vertex used by more
// than one group is split so that hard edges stay hard.
//
// The numbering of split vertices (positions in ascending (x, y, z) order,
// groups in creation order, corners in list order) is part of the contract:
// subdivision and displacement results depend on it.

#include "engine/geometry/mesh.h"

#include "engine/geometry/geometry_helpers.h"
#include "engine/util/logdev.h"

#include "core/containers/small_vector_math.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace tq::quelt {

namespace impl {
// Test hook: makes the allocation of the grown arrays fail.
bool smoothNormalsFailGrowForTest = false;
} // namespace impl

namespace {

constexpr std::uint32_t none = 0xFFFFFFFFu;

bool isTriangle(uint4 p) noexcept
{
    return p.z == p.w;
}

std::uint32_t corner(uint4 p, unsigned k) noexcept
{
    return k == 0 ? p.x : k == 1 ? p.y : k == 2 ? p.z : p.w;
}

// The face's unnormalised normal: the sum of its two triangles on the
// diagonal a-c.
float3 faceCross(float3 const* pts, uint4 f) noexcept
{
    float3 n = cross(sub(pts[f.y], pts[f.x]), sub(pts[f.z], pts[f.x]));
    if (!isTriangle(f))
        n = add(n, cross(sub(pts[f.z], pts[f.x]), sub(pts[f.w], pts[f.x])));
    return n;
}

float clampedAcos(float c) noexcept
{
    return std::acos(c > 1.f ? 1.f : (c < -1.f ? -1.f : c));
}

} // namespace

bool Mesh::computePerFaceNormals(Vector<float3, true>& faceNormals) const
{
    std::uint64_t const count = polygons.size;
    if (!faceNormals.create(count)) {
        logDevError("vFaceNormals.create(%llu) failed", static_cast<unsigned long long>(count));
        return false;
    }
    for (std::uint64_t f = 0; f < count; ++f) {
        float3 const n = faceCross(points.data, polygons.data[f]);
        float const lengthSquared = dot(n, n);
        // A face of no area has no direction; the per-element convention
        // gives it the z axis.
        faceNormals.data[f] = lengthSquared < FLT_MIN ? float3{0.f, 0.f, 1.f} : mul(n, 1.f / std::sqrt(lengthSquared));
    }
    return true;
}

float Mesh::computeVertexFaceAngle(unsigned face, unsigned cornerIndex) const
{
    uint4 const f = polygons.data[face];
    std::uint32_t from, to0, to1;
    if (isTriangle(f)) {
        static constexpr unsigned others[3][2] = {{1, 2}, {0, 2}, {0, 1}};
        unsigned const k = cornerIndex < 3 ? cornerIndex : 2;
        from = corner(f, k);
        to0 = corner(f, others[k][0]);
        to1 = corner(f, others[k][1]);
    } else {
        static constexpr unsigned others[4][2] = {{3, 1}, {0, 2}, {3, 1}, {0, 2}};
        unsigned const k = cornerIndex & 3u;
        from = corner(f, k);
        to0 = corner(f, others[k][0]);
        to1 = corner(f, others[k][1]);
    }
    float3 const p = points.data[from];
    float3 const e0 = safeNormalize(sub(points.data[to0], p));
    float3 const e1 = safeNormalize(sub(points.data[to1], p));
    return clampedAcos(dot(e0, e1));
}

bool Mesh::computePerFaceAngles(Vector<float4, true>& faceAngles) const
{
    std::uint64_t const count = polygons.size;
    if (!faceAngles.create(count)) {
        logDevError("vFaceAngles.create(%llu) failed", static_cast<unsigned long long>(count));
        return false;
    }
    for (std::uint64_t f = 0; f < count; ++f) {
        auto const face = static_cast<unsigned>(f);
        bool const quad = !isTriangle(polygons.data[f]);
        faceAngles.data[f] = float4{computeVertexFaceAngle(face, 0), computeVertexFaceAngle(face, 1),
                                    computeVertexFaceAngle(face, 2), quad ? computeVertexFaceAngle(face, 3) : 0.f};
    }
    return true;
}

bool Mesh::updateSmoothNormals(float limit)
{
    logDevInfo("---> Mesh::updateSmoothNormals");
    std::uint64_t const K = points.size;
    if (!normals.create(K)) {
        logDevError("_vNormals.create(%llu) failed.", static_cast<unsigned long long>(K));
        return false;
    }
    for (std::uint64_t i = 0; i < K; ++i)
        normals.data[i] = float3{0.f, 0.f, 0.f};

    std::uint64_t const F = polygons.size;
    // Splitting rewrites indices, which must never happen in a node's buffer.
    if (polygons.borrowed) {
        Vector<uint4, true> own;
        if (!own.create(F)) {
            logDevError("vQuads.create(%llu) failed.", static_cast<unsigned long long>(F));
            return false;
        }
        if (F != 0)
            std::memcpy(static_cast<void*>(own.data), polygons.data, F * sizeof(uint4));
        polygons = std::move(own);
    }
    if (F == 0)
        return true;

    Vector<std::uint32_t, true> remap;
    Vector<float3, true> unique;
    if (!Geometry::SearchRepeatedPoints(remap, unique, points)) {
        logDevError("SearchRepeatedPoints failed");
        return false;
    }
    std::uint64_t const U = unique.size;
    unique.free();

    // Entry p < U: first and last group of position p; entries from U on:
    // the groups, each its first corner and the next group of its position.
    Vector<uint2, true> groups;
    if (!groups.create(U + 4 * F)) {
        logDevError("vNormalSetsPerUniqueVertex.create(%llu, %llu) failed.", static_cast<unsigned long long>(U),
                    static_cast<unsigned long long>(4 * F));
        return false;
    }
    for (uint2& g : groups)
        g = uint2{none, none};
    Vector<std::uint32_t, true> next;
    if (!next.create(4 * F)) {
        logDevError("vNextCompatibleNormalVertices.create(%llu) failed.", static_cast<unsigned long long>(4 * F));
        return false;
    }
    for (std::uint32_t& n : next)
        n = none;
    Vector<float3, true> faceNormals;
    if (!computePerFaceNormals(faceNormals)) {
        logDevError("computePerFaceNormals failed.");
        return false;
    }
    Vector<float4, true> faceAngles;
    if (!computePerFaceAngles(faceAngles)) {
        logDevError("computePerFaceAngles(%llu) failed.", static_cast<unsigned long long>(F));
        return false;
    }
    // A face of no area must not pull its neighbours' normals toward the
    // direction it was given by convention.
    for (std::uint64_t f = 0; f < F; ++f) {
        float3 const n = faceCross(points.data, polygons.data[f]);
        if (dot(n, n) < FLT_MIN)
            faceAngles.data[f] = float4{0.f, 0.f, 0.f, 0.f};
    }

    // Grouping.
    auto const u32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(v); };
    std::uint64_t groupCount = 0;
    for (std::uint64_t f = 0; f < F; ++f) {
        uint4 const face = polygons.data[f];
        unsigned const corners = isTriangle(face) ? 3u : 4u;
        for (unsigned k = 0; k < corners; ++k) {
            std::uint32_t const code = u32(f * 4 + k);
            std::uint32_t const p = remap.data[corner(face, k)];
            bool placed = false;
            for (std::uint32_t g = groups.data[p].x; g != none && !placed; g = groups.data[g].y) {
                for (std::uint32_t c = groups.data[g].x; c != none; c = next.data[c]) {
                    if (clampedAcos(dot(faceNormals.data[f], faceNormals.data[c >> 2])) <= limit) {
                        next.data[code] = next.data[c];
                        next.data[c] = code;
                        placed = true;
                        break;
                    }
                }
            }
            if (placed)
                continue;
            std::uint32_t const g = u32(U + groupCount++);
            groups.data[g] = uint2{code, none};
            if (groups.data[p].x == none)
                groups.data[p].x = g;
            else
                groups.data[groups.data[p].y].y = g;
            groups.data[p].y = g;
        }
    }

    // Group normals, then the vertex of every corner: the first group to
    // reach a vertex keeps it, a group with another normal needs its own.
    Vector<float3, true> groupNormals;
    if (!groupNormals.create(groupCount)) {
        logDevError("vGroupNormals.create(%llu) failed.", static_cast<unsigned long long>(groupCount));
        return false;
    }
    float3 const zero{0.f, 0.f, 0.f};
    auto const same = [](float3 a, float3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    std::uint64_t added = 0;
    for (std::uint64_t p = 0; p < U; ++p) {
        for (std::uint32_t g = groups.data[p].x; g != none; g = groups.data[g].y) {
            float3 sum = zero;
            for (std::uint32_t c = groups.data[g].x; c != none; c = next.data[c]) {
                float const* angles = &faceAngles.data[c >> 2].x;
                sum = add(sum, mul(faceNormals.data[c >> 2], angles[c & 3u]));
            }
            float3 const n = safeNormalize(sum);
            groupNormals.data[g - U] = n;
            for (std::uint32_t c = groups.data[g].x; c != none; c = next.data[c]) {
                std::uint32_t const v = corner(polygons.data[c >> 2], c & 3u);
                if (same(normals.data[v], zero) || same(normals.data[v], n))
                    normals.data[v] = n;
                else
                    ++added;
            }
        }
    }
    if (added == 0)
        return true;

    // Every grown array is had before any index is rewritten, so a shortage
    // leaves the mesh as it was: each corner keeps its vertex.
    std::uint64_t const total = K + added;
    std::uint64_t const channels = state.uvChannels;
    bool const growUVs = channels * total != 0 && uvs.size != 0;
    bool const growTangents = tangents.size != 0 && channels != 0;
    Vector<float3, true> newPoints, newNormals;
    Vector<float2, true> newUVs;
    Vector<float4, true> newTangents;
    bool const fail = impl::smoothNormalsFailGrowForTest;
    if (fail || !newPoints.create(total)) {
        logDevError("vVertices.create(%llu) failed.", static_cast<unsigned long long>(total));
        return false;
    }
    if (!newNormals.create(total)) {
        logDevError("vNormals.create(%llu) failed.", static_cast<unsigned long long>(total));
        return false;
    }
    if (growUVs && !newUVs.create(total * channels)) {
        logDevError("vUVs.create(%llu) failed.", static_cast<unsigned long long>(total * channels));
        return false;
    }
    if (growTangents && !newTangents.create(total * channels)) {
        logDevError("_vTangents.create(%llu) failed.", static_cast<unsigned long long>(total * channels));
        return false;
    }
    std::memcpy(static_cast<void*>(newPoints.data), points.data, K * sizeof(float3));
    std::memcpy(static_cast<void*>(newNormals.data), normals.data, K * sizeof(float3));
    if (growUVs)
        std::memcpy(static_cast<void*>(newUVs.data), uvs.data, K * channels * sizeof(float2));
    if (growTangents)
        std::memcpy(static_cast<void*>(newTangents.data), tangents.data, K * channels * sizeof(float4));

    // The same walk again, now giving each split corner its new vertex.
    std::uint64_t fresh = K;
    for (std::uint64_t p = 0; p < U; ++p) {
        for (std::uint32_t g = groups.data[p].x; g != none; g = groups.data[g].y) {
            float3 const n = groupNormals.data[g - U];
            for (std::uint32_t c = groups.data[g].x; c != none; c = next.data[c]) {
                uint4& face = polygons.data[c >> 2];
                unsigned const k = c & 3u;
                std::uint32_t const v = corner(face, k);
                if (same(normals.data[v], n))
                    continue;
                auto const index = static_cast<std::uint32_t>(fresh);
                newPoints.data[fresh] = points.data[v];
                newNormals.data[fresh] = n;
                if (growUVs)
                    std::memcpy(static_cast<void*>(&newUVs.data[fresh * channels]), &uvs.data[v * channels],
                                channels * sizeof(float2));
                if (growTangents)
                    std::memcpy(static_cast<void*>(&newTangents.data[fresh * channels]),
                                &tangents.data[v * channels], channels * sizeof(float4));
                ++fresh;
                if (k == 0)
                    face.x = index;
                else if (k == 1)
                    face.y = index;
                else if (k == 2) {
                    // Corner 2 of a triangle is also its fourth index.
                    if (face.z == face.w)
                        face.w = index;
                    face.z = index;
                } else
                    face.w = index;
            }
        }
    }
    points = std::move(newPoints);
    normals = std::move(newNormals);
    if (growUVs)
        uvs = std::move(newUVs);
    if (growTangents)
        tangents = std::move(newTangents);
    return true;
}

} // namespace tq::quelt
