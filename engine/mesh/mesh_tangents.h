#pragma once

// The tangents of one motion step of a mesh: the tangent-space layer's
// callbacks over the step's buffers, and the estimate used for a UV channel
// where the layer fails.

#include "core/containers/tq_bufref.h"
#include "core/math/tq_math.h"

#include <cstdint>

namespace tq::quelt_sdk::impl {

// Views of one step's buffers (normals, uvs and tangents interleaved by
// channel: entry v * channels + ch) and the channel being computed. The
// polygons index below the vertex count, which the points, uvs and tangents
// cover; normals are either empty or cover it too.
struct MikktMesh {
    BufRefT<math::Vec4u> polygons;
    BufRefT<math::Pos3f> points;
    BufRefT<math::Vec3f> normals;
    BufRefT<math::Vec2f> uvs;
    BufRefT<math::Vec4f> tangents;
    std::uint64_t channels = 0;
    std::uint64_t channel = 0;
};

// The tangents of mesh.channel through the tangent-space layer; false when
// the layer failed (nothing written then).
bool computeChannelTangents(MikktMesh const& mesh);

// The estimate for the channels whose bit is set in failedChannels (bit ch
// for channel ch): per point, the sum of the u-weighted edges of its polygons,
// normalised, with sign +1; (1, 0, 0, 1) when the sum vanishes. Only points
// below vertexCount are written: the tangent buffer ends there.
void fallbackTangents(MikktMesh const& mesh, std::uint64_t vertexCount, std::uint32_t failedChannels);

} // namespace tq::quelt_sdk::impl
