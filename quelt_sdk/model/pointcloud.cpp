/*
 * Turns the vertex positions of meshes into one flat array of float points and keeps the result on
 * the node. Node::pointCloud drives it: on a cache miss it fills a PointSources, either from each
 * mesh path below an xform node or from the mesh node itself, hands that to samplePointCloud and
 * copies the result into m_cloud. Gathering has to be complete before sampling starts, because the
 * stride is derived from the total over all sources. Sources may point into the meshes' own
 * buffers, so a PointSources is meant to be short-lived.
 */
#include "quelt_sdk/model/pointcloud.h"

#include "core/containers/tq_datatype.h"
#include "core/system/tq_logprogress.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/interfaces/iterators.h"
#include "quelt_sdk/interfaces/path.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tq::quelt_sdk::impl {

namespace {

math::Mat4f narrowed(math::Mat4d const& m) noexcept
{
    math::Mat4f f;
    for (int i = 0; i < 16; ++i)
        f.m[i] = static_cast<float>(m.m[i]);
    return f;
}

// The point as a row vector with an implicit 1, times the first three columns
// of the row-major matrix: translation from elements 12 to 14, no division.
math::Pos3f transformed(math::Mat4f const& m, math::Pos3f const& p) noexcept
{
    float const x = p.c[0], y = p.c[1], z = p.c[2];
    return math::Pos3f{{x * m.m[0] + y * m.m[4] + z * m.m[8] + m.m[12], //
                        x * m.m[1] + y * m.m[5] + z * m.m[9] + m.m[13], //
                        x * m.m[2] + y * m.m[6] + z * m.m[10] + m.m[14]}};
}

unsigned char const* elementAt(BufRef const& b, std::uint64_t i) noexcept
{
    // A stride of 0 means tightly packed elements, so the element size is the step.
    std::uint64_t const step = b.stride ? b.stride : b.typeSize();
    return static_cast<unsigned char const*>(b.ptr) + b.offset + i * step;
}

// The input of that name, without creating it or logging.
interfaces::IInput* childNamed(interfaces::IInputContainer* container, char const* name)
{
    String const key(name);
    // A null container yields null, which lets meshPoints pass the result of inputAt(0) straight
    // in.
    return container && container->hasInputNamed(key, AttrType::Null) ? container->inputNamed(key) : nullptr;
}

} // namespace

bool PointSources::add(BufRef const& points, math::Mat4d const& xform)
{
    if (points.check() || dataTypeElemCount(points.type) != 3)
        return false;
    DataType const component = dataTypeElemType(points.type);
    if (component != DataType::Float && component != DataType::Double)
        return false;

    PointSource source;
    source.xform = narrowed(xform);
    source.points.count = points.count;
    if (component == DataType::Float) {
        // Nothing is copied here: the source views the caller's memory, which must outlive the
        // sampling.
        source.points.ptr = points.ptr;
        source.points.offset = points.offset;
        source.points.stride = points.stride ? points.stride : points.typeSize();
    } else {
        auto converted = std::make_shared<math::Pos3f[]>(points.count);
        for (std::uint64_t i = 0; i < points.count; ++i) {
            double xyz[3];
            // Copied bytewise, so the element needs no particular alignment inside the buffer.
            std::memcpy(xyz, elementAt(points, i), sizeof xyz);
            converted[i] = math::Pos3f{{static_cast<float>(xyz[0]), static_cast<float>(xyz[1]),
                                        static_cast<float>(xyz[2])}};
        }
        source.points.ptr = converted.get();
        source.points.stride = sizeof(math::Pos3f);
        // The source holds only a raw pointer; this shared owner keeps the converted array alive,
        // and at the same address, while m_converted grows.
        m_converted.push_back(converted);
    }
    m_sources.push_back(source);
    m_total += points.count;
    return true;
}

BufRef meshPoints(interfaces::INode* mesh)
{
    if (!mesh)
        return BufRef();
    interfaces::IInput* steps = childNamed(mesh, "steps");
    if (!steps || steps->inputCount() == 0)
        return BufRef();
    interfaces::IInput* points = childNamed(steps->inputAt(0), "points");
    BufRef buffer;
    if (!points || !points->getBuffer(buffer, false, nullptr))
        return BufRef();
    return buffer;
}

void gatherPathPoints(interfaces::IPathIterator* paths, PointSources& sources)
{
    if (!paths)
        return;
    for (interfaces::IPath* path = paths->first(); path; path = paths->next()) {
        interfaces::INode* leaf = path->leaf();
        // The result of add is ignored on purpose of the walk: a mesh whose buffer is refused
        // contributes nothing and the remaining paths still count.
        if (leaf && leaf->isTypeOf(String("mesh")))
            sources.add(meshPoints(leaf), path->transform(0.0, ~0ull));
    }
}

ds::Vector<math::Pos3f> samplePointCloud(PointSources const& sources, double fraction, long long maximum)
{
    ds::Vector<math::Pos3f> out;
    std::uint64_t const total = sources.total();
    std::uint64_t const cap = maximum < 0 ? total : static_cast<std::uint64_t>(maximum);
    // Written as a negated comparison so that a NaN fraction also ends here.
    if (total == 0 || cap == 0 || !(fraction > 0.0))
        return out;

    // In double first: a large fraction must not overflow the conversion.
    double const wanted = std::floor(static_cast<double>(total) * fraction + 0.5);
    // The cap widens the stride instead of cutting off the tail: 1000 points at fraction 0.5 with
    // maximum 100 give target 100 and stride 10.
    double const target = std::min({static_cast<double>(cap), static_cast<double>(total), wanted});
    // With 10 points and fraction 0.01, wanted is floor(0.6) = 0; the infinite stride then takes
    // just the first point of each non-empty buffer.
    double const stride = static_cast<double>(total) / target; // infinite for a target of 0

    LogProgress progress(String("Generate point cloud"), sources.sources().size(), 0, true);
    for (PointSource const& source : sources.sources()) {
        if (out.size() >= cap)
            break;
        progress.step(-1);
        std::uint64_t const count = source.points.count;
        // Restarting at 0 per buffer can overshoot the target: two buffers of 5 points at fraction
        // 0.5 have target 5 and stride 2, and each yields indices 0, 2 and 4, six in total. The
        // cap checks are therefore still needed. As target never exceeds total, the stride is at
        // least 1 and no index repeats.
        for (double position = 0.0; position < static_cast<double>(count); position += stride) {
            out.push_back(transformed(source.xform, source.points[static_cast<std::uint64_t>(position)]));
            if (out.size() >= cap)
                break;
        }
    }
    progress.end();
    return out;
}

// ---- The node's cache ------------------------------------------------------------------

unsigned long long Node::pointCloudCount() const
{
    // Reports the cached cloud as it stands, without sampling.
    return m_cloud.count;
}

BufRef Node::pointCloud(double fraction, long long maximum)
{
    unsigned long long const nodeHash = hash(StringVector());
    if (nodeHash == m_cloudHash && fraction == m_cloudFraction && maximum == m_cloudMaximum)
        return m_cloud;
    if (!(fraction > 1e-6))
        return BufRef();

    PointSources sources;
    if (isTypeOf(String("xform"))) {
        interfaces::IPathIterator* paths = pathsForType(String("mesh"), true);
        gatherPathPoints(paths, sources);
        // gatherPathPoints leaves the iterator's reference alone, so it is released here.
        if (paths)
            paths->decRef();
    } else if (isTypeOf(String("mesh"))) {
        sources.add(meshPoints(this), math::Mat4d::identity);
    }
    ds::Vector<math::Pos3f> const points = samplePointCloud(sources, fraction, maximum);

    resetCloud();
    if (!points.empty()) {
        std::size_t const bytes = points.size() * sizeof(math::Pos3f);
        if (void* block = std::malloc(bytes + 32)) {
            std::memcpy(block, points.data(), bytes);
            m_cloud.ptr = block;
            m_cloud.count = points.size();
        }
    }
    // The key is stored for an empty cloud too, so asking again with the same arguments does not
    // gather again.
    m_cloudHash = nodeHash;
    m_cloudFraction = fraction;
    m_cloudMaximum = maximum;
    return m_cloud;
}

} // namespace tq::quelt_sdk::impl
