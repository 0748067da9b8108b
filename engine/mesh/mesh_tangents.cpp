/*
 * Makes the tangents of one motion step by handing the step's buffers to MikkTSpace through
 * callbacks, with a simpler estimate from u-weighted edges for the UV channels where that fails.
 * The context's user pointer carries the mesh views to each callback, and the `channel` set there
 * picks the interleaved entry that is read and written. Results land in the tangent buffer by
 * vertex index, not by face corner, so when corners that share a vertex get different tangents,
 * the last one written stays. The fallback ignores `channel` and goes by its bit mask, so one call
 * can fill several channels.
 */
#include "engine/mesh/mesh_tangents.h"

#include "engine/mesh/tangent_space.h"

#include <climits>
#include <cmath>
#include <vector>

namespace tq::quelt_sdk::impl {

namespace {

MikktMesh const& meshOf(quelt::SMikkTSpaceContext const* context)
{
    return *static_cast<MikktMesh const*>(context->userData);
}

// The polygon's k-th index; a corner outside 0..3 reads index 0.
std::uint32_t cornerIndex(MikktMesh const& mesh, int face, int corner)
{
    math::Vec4u const& polygon = mesh.polygons[static_cast<std::uint64_t>(face)];
    return corner >= 0 && corner < 4 ? polygon[static_cast<std::size_t>(corner)] : 0u;
}

int mikktGetNumFaces(quelt::SMikkTSpaceContext const* context)
{
    std::uint64_t const count = meshOf(context).polygons.size();
    // The callback's face count is an int, so it is capped; polygons beyond INT_MAX are not
    // offered to the layer.
    return count > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

// A polygon whose last two indices agree is a triangle.
int mikktGetNumVerticesOfFace(quelt::SMikkTSpaceContext const* context, int face)
{
    math::Vec4u const& polygon = meshOf(context).polygons[static_cast<std::uint64_t>(face)];
    return polygon[2] == polygon[3] ? 3 : 4;
}

void mikktGetPosition(quelt::SMikkTSpaceContext const* context, float position[3], int face, int corner)
{
    MikktMesh const& mesh = meshOf(context);
    math::Pos3f const& p = mesh.points[cornerIndex(mesh, face, corner)];
    position[0] = p[0];
    position[1] = p[1];
    position[2] = p[2];
}

// The step's own normal, or else the normal of the face's first three points,
// the same for each of its corners.
void mikktGetNormal(quelt::SMikkTSpaceContext const* context, float normal[3], int face, int corner)
{
    MikktMesh const& mesh = meshOf(context);
    if (mesh.normals.size() != 0) {
        math::Vec3f const& n = mesh.normals[cornerIndex(mesh, face, corner)];
        normal[0] = n[0];
        normal[1] = n[1];
        normal[2] = n[2];
        return;
    }
    math::Vec4u const& polygon = mesh.polygons[static_cast<std::uint64_t>(face)];
    math::Pos3f const& p0 = mesh.points[polygon[0]];
    math::Pos3f const& p1 = mesh.points[polygon[1]];
    math::Pos3f const& p2 = mesh.points[polygon[2]];
    float const e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    float const e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    float const c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    float const length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    // A face without area has no direction. A NaN length fails this test as well, so both take +Z
    // instead of a useless quotient.
    if (length >= 1e-24f) {
        normal[0] = c[0] / length;
        normal[1] = c[1] / length;
        normal[2] = c[2] / length;
    } else {
        normal[0] = 0.0f;
        normal[1] = 0.0f;
        normal[2] = 1.0f;
    }
}

void mikktGetTexCoord(quelt::SMikkTSpaceContext const* context, float uv[2], int face, int corner)
{
    MikktMesh const& mesh = meshOf(context);
    // Entries are interleaved by channel: with 2 channels, vertex 5 on channel 1 reads entry 5 * 2
    // + 1 = 11.
    math::Vec2f const& t = mesh.uvs[cornerIndex(mesh, face, corner) * mesh.channels + mesh.channel];
    uv[0] = t[0];
    uv[1] = t[1];
}

void mikktSetTSpaceBasic(quelt::SMikkTSpaceContext const* context, float const tangent[3], float sign, int face,
                         int corner)
{
    MikktMesh const& mesh = meshOf(context);
    math::Vec4f& t = mesh.tangents[cornerIndex(mesh, face, corner) * mesh.channels + mesh.channel];
    t[0] = tangent[0];
    t[1] = tangent[1];
    t[2] = tangent[2];
    t[3] = sign;
}

// The initialisers go by position and must follow the interface's member order. The position,
// normal and UV getters have the same function type, so swapping them would still compile.
constexpr quelt::SMikkTSpaceInterface kCallbacks{
    mikktGetNumFaces, mikktGetNumVerticesOfFace, mikktGetPosition, mikktGetNormal, mikktGetTexCoord,
    mikktSetTSpaceBasic,
};

} // namespace

// The caller sets `channel` before each call and supplies a tangent buffer that already holds
// channels times vertex count entries; nothing here allocates it.
bool computeChannelTangents(MikktMesh const& mesh)
{
    quelt::SMikkTSpaceContext context;
    context.callbacks = &kCallbacks;
    // The const is dropped only to fit the context's pointer, and meshOf restores it. The views
    // themselves stay unchanged; only the tangent entries they point at are written.
    context.userData = const_cast<MikktMesh*>(&mesh);
    return quelt::genTangSpaceDefault(&context) != 0;
}

// Inverts the polygon list into a list of polygons per point once, then reuses it for each failed
// channel.
void fallbackTangents(MikktMesh const& mesh, std::uint64_t vertexCount, std::uint32_t failedChannels)
{
    // The points past the vertex count belong to no polygon and have no
    // entry in the tangent buffer.
    std::uint64_t const points = mesh.points.size() < vertexCount ? mesh.points.size() : vertexCount;
    std::uint64_t const polygons = mesh.polygons.size();

    // The polygons of each point, in polygon order, as one flat list.
    std::vector<std::uint64_t> start(points + 1, 0);
    // The same triangle test as in the face callback. Counting the repeated last index would list
    // a triangle twice for that point and double its weight.
    auto const corners = [&](math::Vec4u const& p) { return p[2] == p[3] ? 3 : 4; };
    for (std::uint64_t i = 0; i < polygons; ++i) {
        math::Vec4u const& p = mesh.polygons[i];
        for (int k = 0, n = corners(p); k < n; ++k)
            if (p[static_cast<std::size_t>(k)] < points)
                ++start[p[static_cast<std::size_t>(k)] + 1];
    }
    // Counts sit one slot up, so a running sum turns them into offsets. Polygons (0,1,2,2) and
    // (0,2,3,3) give 0,2,1,2,1 and then 0,2,3,5,6: point 2 owns list entries 3 and 4.
    for (std::uint64_t v = 0; v < points; ++v)
        start[v + 1] += start[v];
    std::vector<std::uint64_t> list(start[points]);
    // A separate write cursor per point, so that `start` still marks the range limits when the
    // sums are taken.
    std::vector<std::uint64_t> fill(start.begin(), start.end() - 1);
    for (std::uint64_t i = 0; i < polygons; ++i) {
        math::Vec4u const& p = mesh.polygons[i];
        for (int k = 0, n = corners(p); k < n; ++k)
            if (p[static_cast<std::size_t>(k)] < points)
                list[fill[p[static_cast<std::size_t>(k)]]++] = i;
    }

    // The mask has 32 bits, and shifting it by 32 or more would be undefined.
    for (std::uint64_t ch = 0; ch < mesh.channels && ch < 32; ++ch) {
        if (!(failedChannels >> ch & 1u))
            continue;
        auto const u = [&](std::uint32_t index) { return mesh.uvs[index * mesh.channels + ch][0]; };
        for (std::uint64_t v = 0; v < points; ++v) {
            double sum[3] = {0.0, 0.0, 0.0};
            for (std::uint64_t j = start[v]; j < start[v + 1]; ++j) {
                math::Vec4u const& p = mesh.polygons[list[j]];
                math::Pos3f const& pa = mesh.points[p[0]];
                math::Pos3f const& pb = mesh.points[p[1]];
                math::Pos3f const& pc = mesh.points[p[2]];
                // Differences are taken from the polygon's first corner whichever point is being
                // summed, so a polygon adds the same vector to each of its points.
                float const ua = u(p[0]), ub = u(p[1]), uc = u(p[2]);
                for (int a = 0; a < 3; ++a) {
                    // Single precision per polygon, as the points and UVs are;
                    // the sum over many polygons in double.
                    sum[a] += (uc - ua) * (pb[a] - pa[a]) + (ub - ua) * (pc[a] - pa[a]);
                    // A quad adds its second triangle, corners 0, 2 and 3. Without the test a
                    // triangle would add its third corner's edge twice more.
                    if (p[2] != p[3]) {
                        math::Pos3f const& pd = mesh.points[p[3]];
                        sum[a] += (u(p[3]) - ua) * (pc[a] - pa[a]) + (uc - ua) * (pd[a] - pa[a]);
                    }
                }
            }
            double const length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            math::Vec4f& t = mesh.tangents[v * mesh.channels + ch];
            // The sum is also zero for a point that no polygon uses, or where u is constant; the
            // fixed axis keeps such entries at unit length.
            if (length >= 1e-12) {
                t[0] = static_cast<float>(sum[0] / length);
                t[1] = static_cast<float>(sum[1] / length);
                t[2] = static_cast<float>(sum[2] / length);
            } else {
                t[0] = 1.0f;
                t[1] = 0.0f;
                t[2] = 0.0f;
            }
            // Only u enters the estimate, so it yields no handedness and each entry gets the same
            // sign.
            t[3] = 1.0f;
        }
    }
}

} // namespace tq::quelt_sdk::impl
