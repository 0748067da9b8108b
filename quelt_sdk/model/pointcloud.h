#pragma once

// The point cloud of a node: the vertex positions of the meshes below a
// transform node (each placed by its scene path) or of a mesh node itself,
// sampled evenly to a fraction and capped at a count. The node caches the
// last cloud (Node::pointCloud); the steps here gather and sample.

#include "core/containers/tq_bufref.h"
#include "core/math/tq_math.h"
#include "core/containers/tq_vector.h"
#include "quelt_sdk/interfaces/fwd.h"

#include <cstdint>
#include <memory>

namespace tq::quelt_sdk::impl {

// Points of one mesh and the transform that places them.
struct PointSource {
    BufRefT<math::Pos3f> points; // float triples, read in place or converted
    math::Mat4f xform;           // identity for a mesh node's own points
};

// The buffers a cloud is sampled from, in the order they were added, with
// the converted copies they need.
class PointSources {
public:
    PointSources() = default;
    PointSources(PointSources const&) = delete;
    PointSources& operator=(PointSources const&) = delete;

    // Adds a points buffer. Elements of three floats (Pos3f, Vec3f and their
    // kin) are read in place; elements of three doubles are converted to
    // floats; anything else is refused (false, nothing added), since viewing
    // it as float triples would read garbage or past its end.
    bool add(BufRef const& points, math::Mat4d const& xform);

    ds::Vector<PointSource> const& sources() const noexcept { return m_sources; }
    // The sum of the added buffers' element counts.
    std::uint64_t total() const noexcept { return m_total; }

private:
    ds::Vector<PointSource> m_sources;
    ds::Vector<std::shared_ptr<math::Pos3f[]>> m_converted;
    std::uint64_t m_total = 0;
};

// The points buffer of a mesh node: element 0 of its "steps" input, member
// "points", read without evaluation. Empty when any part is missing.
BufRef meshPoints(interfaces::INode* mesh);

// Adds the points of every path of the iterator whose leaf is a mesh, each
// with the path's transform at time 0. The iterator stays with the caller.
void gatherPathPoints(interfaces::IPathIterator* paths, PointSources& sources);

// Samples the sources with one stride to about total() x fraction points,
// never more than maximum (negative: no cap): every buffer from its first
// point, positions advanced by repeated addition and truncated; sampling
// stops when the cap is reached. Each point is transformed in float.
ds::Vector<math::Pos3f> samplePointCloud(PointSources const& sources, double fraction, long long maximum);

} // namespace tq::quelt_sdk::impl
