// Uniform subdivision of a mesh with OpenSubdiv.
//
// Positions are vertex data over the welded points, so the surface is
// continuous wherever the node repeats a position (UV seams, hard edges).
// UVs and tangents are face-varying data over the node's own points: a
// point's value belongs to the faces that use it, and values that differ on
// the two sides of a seam stay apart. The refined mesh is rebuilt from the
// last level as quads, and a vertex is copied for each face corner whose
// values differ from those first stored for it.

#include "engine/geometry/mesh_subdivision.h"

#include "engine/geometry/geometry_helpers.h"
#include "engine/util/logdev.h"

#include "core/system/tq_logging.h"

#include <opensubdiv/far/error.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace tq::quelt {

namespace impl {
bool subdivideFailAllocationForTest = false;
void (*subdivisionPeakProbeForTest)() = nullptr;
} // namespace impl

namespace {

namespace Far = OpenSubdiv::Far;
using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;

// The memory a refinement holds at its height, measured on the heap for
// grids of quads and of triangles with up to four face-varying channels and
// levels 2 to 6, with a tenth added for other shapes of mesh. Per face of
// the last level: the refiner's tables of every level, the positions of
// every level and the output arrays, which are sized for a copy of every
// corner's vertex (seams) ...
constexpr std::uint64_t kBytesPerFace = 163;
// ... the refiner's face-varying tables once there is a channel ...
constexpr std::uint64_t kBytesPerFaceWithChannels = 34;
// ... and each UV or tangent channel's tables, values and output.
constexpr std::uint64_t kBytesPerFacePerChannel = 64;
// Whatever the level, per polygon of the mesh: the weld's tables and the
// refiner's first level.
constexpr std::uint64_t kBytesPerPolygon = 1000;
// A triangle's first level makes 3 quads where a quad's makes 4.
constexpr std::uint64_t kTriangleShareOfQuad = 3;
constexpr std::uint64_t kQuadShare = 4;
constexpr std::uint64_t kMegabyte = 1ull << 20;
// Above this the build is slow enough to be worth a word.
constexpr std::uint64_t kLargeEstimate = 1ull << 30;
constexpr int kQuadCorners = 4;
// UV channels first, then as many tangent channels.
constexpr std::uint64_t kMaxFaceVaryingChannels = 2 * kMaxSubdivisionChannels;

// The work record of one face-varying channel: its values of all levels,
// each level behind the one before, and where the last level begins.
template <class V>
struct RefineChannel {
    Vector<V, true> values;
    // The face-varying value indices of the face being assembled.
    Far::ConstIndexArray face;
    // The value at the corner being assembled.
    V corner{};
    int lastCount = 0;
    int lastStart = 0;
};
using RefineUV = RefineChannel<SubdivisionVertexUV>;
using RefineT = RefineChannel<SubdivisionVertexT>;

// OpenSubdiv prints its complaints on the console unless told otherwise.
void openSubdivError(Far::ErrorType, char const* message)
{
    logDevError("OpenSubdiv: %s", message);
}
void openSubdivWarning(char const* message)
{
    logDevWarning("OpenSubdiv: %s", message);
}
void routeOpenSubdivMessages()
{
    static bool const routed = [] {
        Far::SetErrorCallback(openSubdivError);
        Far::SetWarningCallback(openSubdivWarning);
        return true;
    }();
    (void)routed;
}

bool isTriangle(uint4 p) noexcept
{
    return p.z == p.w;
}

bool sameUV(SubdivisionVertexUV a, SubdivisionVertexUV b) noexcept
{
    return a.u == b.u && a.v == b.v;
}

bool sameTangent(SubdivisionVertexT a, SubdivisionVertexT b) noexcept
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// The refinement of one mesh from its welded points to the quads of its last
// level. Every allocation failure leaves `run` false; the mesh is only
// written by `replace`, once everything it needs exists.
class Refinement {
public:
    Refinement(Mesh& mesh, std::uint64_t level, Vector<std::uint32_t, true> const& remap,
               Vector<float3, true> const& unique)
        : m_mesh(mesh), m_level(static_cast<int>(level)), m_remap(remap), m_unique(unique),
          m_uvChannels(mesh.state.uvChannels), m_tangentChannels(mesh.tangents.size != 0 ? m_uvChannels : 0)
    {
    }

    bool run(OpenSubdiv::Sdc::SchemeType scheme, OpenSubdiv::Sdc::Options options)
    {
        return fits() && createRefiner(scheme, options) && fillValues() && interpolate() && assemble() &&
               replace();
    }

private:
    std::uint64_t channelCount() const noexcept { return m_uvChannels + m_tangentChannels; }

    // The refiner and the quads numbers its tables in ints, the mesh in
    // 32-bit indices: a result past either cannot be held.
    bool fits() const noexcept
    {
        std::uint64_t faces = 0;
        for (uint4 const& p : m_mesh.polygons)
            faces += subdividedFaceCount(isTriangle(p), static_cast<std::uint64_t>(m_level));
        return m_mesh.points.size <= INT_MAX && faces <= INT_MAX / kQuadCorners;
    }

    bool createRefiner(OpenSubdiv::Sdc::SchemeType scheme, OpenSubdiv::Sdc::Options options)
    {
        std::uint64_t const polygons = m_mesh.polygons.size;
        // The face-varying values of every channel are the node's points, so
        // all channels share one table of corner indices.
        Vector<int, true> sizes, vertices, corners;
        if (!sizes.create(polygons) || !vertices.create(kQuadCorners * polygons) ||
            !corners.create(kQuadCorners * polygons))
            return false;
        std::uint64_t at = 0;
        for (std::uint64_t f = 0; f < polygons; ++f) {
            uint4 const p = m_mesh.polygons.data[f];
            std::uint32_t const own[kQuadCorners] = {p.x, p.y, p.z, p.w};
            int const n = isTriangle(p) ? 3 : kQuadCorners;
            sizes.data[f] = n;
            for (int k = 0; k < n; ++k, ++at) {
                vertices.data[at] = static_cast<int>(m_remap.data[own[k]]);
                corners.data[at] = static_cast<int>(own[k]);
            }
        }
        Far::TopologyDescriptor::FVarChannel table[kMaxFaceVaryingChannels];
        for (std::uint64_t c = 0; c < channelCount(); ++c) {
            table[c].numValues = static_cast<int>(m_mesh.points.size);
            table[c].valueIndices = corners.data;
        }
        Far::TopologyDescriptor descriptor;
        descriptor.numVertices = static_cast<int>(m_unique.size);
        descriptor.numFaces = static_cast<int>(polygons);
        descriptor.numVertsPerFace = sizes.data;
        descriptor.vertIndicesPerFace = vertices.data;
        descriptor.numFVarChannels = static_cast<int>(channelCount());
        descriptor.fvarChannels = channelCount() != 0 ? table : nullptr;

        Factory::Options factoryOptions(scheme, options);
        factoryOptions.validateFullTopology = false;
        m_refiner.reset(Factory::Create(descriptor, factoryOptions));
        if (!m_refiner)
            return false;
        // Only the refinement reads the tables above; the refiner has its own.
        Far::TopologyRefiner::UniformOptions uniform(m_level);
        uniform.orderVerticesFromFacesFirst = false;
        uniform.fullTopologyInLastLevel = false;
        m_refiner->RefineUniform(uniform);
        return true;
    }

    // One buffer per kind of data for all levels, level 0 from the mesh.
    bool fillValues()
    {
        std::uint64_t const points = m_mesh.points.size;
        if (!m_positions.create(static_cast<std::uint64_t>(m_refiner->GetNumVerticesTotal())))
            return false;
        std::memcpy(static_cast<void*>(m_positions.data), m_unique.data, m_unique.size * sizeof(float3));
        std::uint64_t const stride = m_uvChannels;
        for (std::uint64_t c = 0; c < m_uvChannels; ++c) {
            RefineUV& channel = m_uvs[c];
            if (!channel.values.create(static_cast<std::uint64_t>(m_refiner->GetNumFVarValuesTotal(int(c)))))
                return false;
            for (std::uint64_t i = 0; i < points; ++i) {
                float2 const uv = m_mesh.uvs.data[i * stride + c];
                channel.values.data[i] = SubdivisionVertexUV{uv.x, uv.y};
            }
        }
        for (std::uint64_t c = 0; c < m_tangentChannels; ++c) {
            RefineT& channel = m_tangents[c];
            int const fvar = static_cast<int>(m_uvChannels + c);
            if (!channel.values.create(static_cast<std::uint64_t>(m_refiner->GetNumFVarValuesTotal(fvar))))
                return false;
            for (std::uint64_t i = 0; i < points; ++i) {
                float4 const t = m_mesh.tangents.data[i * stride + c];
                channel.values.data[i] = SubdivisionVertexT{t.x, t.y, t.z, t.w};
            }
        }
        return true;
    }

    // Level by level, each written just behind the level it comes from.
    bool interpolate()
    {
        Far::PrimvarRefinerReal<float> const primvar(*m_refiner);
        SubdivisionVertex* src = m_positions.data;
        for (int l = 1; l <= m_level; ++l) {
            SubdivisionVertex* const dst = src + m_refiner->GetLevel(l - 1).GetNumVertices();
            primvar.Interpolate(l, src, dst);
            src = dst;
        }
        for (std::uint64_t c = 0; c < m_uvChannels; ++c)
            interpolateChannel(primvar, m_uvs[c], static_cast<int>(c));
        for (std::uint64_t c = 0; c < m_tangentChannels; ++c)
            interpolateChannel(primvar, m_tangents[c], static_cast<int>(m_uvChannels + c));
        return true;
    }

    template <class V>
    void interpolateChannel(Far::PrimvarRefinerReal<float> const& primvar, RefineChannel<V>& channel, int fvar)
    {
        V* src = channel.values.data;
        for (int l = 1; l <= m_level; ++l) {
            V* const dst = src + m_refiner->GetLevel(l - 1).GetNumFVarValues(fvar);
            primvar.InterpolateFaceVarying(l, src, dst, fvar);
            src = dst;
        }
        channel.lastCount = m_refiner->GetLevel(m_level).GetNumFVarValues(fvar);
        channel.lastStart = m_refiner->GetNumFVarValuesTotal(fvar) - channel.lastCount;
    }

    bool allocateOutput(std::uint64_t faces, std::uint64_t vertices)
    {
        if (impl::subdivideFailAllocationForTest) {
            impl::subdivideFailAllocationForTest = false;
            return false;
        }
        std::uint64_t const most = kQuadCorners * faces;
        if (!m_outPoints.create(most) || !m_outUVs.create(most * m_uvChannels) ||
            !m_outTangents.create(most * m_tangentChannels) || !m_claimed.create(vertices) ||
            !m_outPolygons.create(faces))
            return false;
        std::memset(m_claimed.data, 0, vertices);
        return true;
    }

    // The quads of the last level; a corner whose values differ from those
    // its vertex was first given gets a copy of the vertex of its own.
    bool assemble()
    {
        Far::TopologyLevel const& last = m_refiner->GetLevel(m_level);
        auto const faces = static_cast<std::uint64_t>(last.GetNumFaces());
        auto const vertices = static_cast<std::uint64_t>(last.GetNumVertices());
        if (!allocateOutput(faces, vertices))
            return false;
        if (impl::subdivisionPeakProbeForTest != nullptr)
            impl::subdivisionPeakProbeForTest();
        SubdivisionVertex const* const lastPositions =
            m_positions.data + (m_refiner->GetNumVerticesTotal() - static_cast<int>(vertices));
        std::memcpy(static_cast<void*>(m_outPoints.data), lastPositions, vertices * sizeof(float3));
        // The assembly reads positions from the output only.
        m_positions.free();
        std::uint64_t const U = m_uvChannels;
        std::uint64_t const T = m_tangentChannels;
        std::uint64_t next = vertices;
        for (std::uint64_t f = 0; f < faces; ++f) {
            int const face = static_cast<int>(f);
            Far::ConstIndexArray const corners = last.GetFaceVertices(face);
            for (std::uint64_t c = 0; c < U; ++c)
                m_uvs[c].face = last.GetFaceFVarValues(face, int(c));
            for (std::uint64_t c = 0; c < T; ++c)
                m_tangents[c].face = last.GetFaceFVarValues(face, int(U + c));
            std::uint32_t out[kQuadCorners];
            for (int k = 0; k < kQuadCorners; ++k) {
                // Every face past level 0 of both schemes is a quad.
                int const corner = k < corners.size() ? k : corners.size() - 1;
                auto const v = static_cast<std::uint32_t>(corners[corner]);
                for (std::uint64_t c = 0; c < U; ++c)
                    m_uvs[c].corner = m_uvs[c].values.data[m_uvs[c].lastStart + m_uvs[c].face[corner]];
                for (std::uint64_t c = 0; c < T; ++c)
                    m_tangents[c].corner =
                        m_tangents[c].values.data[m_tangents[c].lastStart + m_tangents[c].face[corner]];
                std::uint32_t use = v;
                if (!m_claimed.data[v]) {
                    m_claimed.data[v] = 1;
                    storeValues(v);
                } else if (!sameValues(v)) {
                    use = static_cast<std::uint32_t>(next++);
                    m_outPoints.data[use] = m_outPoints.data[v];
                    storeValues(use);
                }
                out[k] = use;
            }
            m_outPolygons.data[f] = uint4{out[0], out[1], out[2], out[3]};
        }
        m_vertexCount = next;
        return true;
    }

    void storeValues(std::uint64_t v) noexcept
    {
        for (std::uint64_t c = 0; c < m_uvChannels; ++c)
            m_outUVs.data[v * m_uvChannels + c] = float2{m_uvs[c].corner.u, m_uvs[c].corner.v};
        for (std::uint64_t c = 0; c < m_tangentChannels; ++c) {
            SubdivisionVertexT const& t = m_tangents[c].corner;
            m_outTangents.data[v * m_tangentChannels + c] = float4{t.x, t.y, t.z, t.w};
        }
    }

    bool sameValues(std::uint64_t v) const noexcept
    {
        for (std::uint64_t c = 0; c < m_uvChannels; ++c) {
            float2 const& stored = m_outUVs.data[v * m_uvChannels + c];
            if (!sameUV(SubdivisionVertexUV{stored.x, stored.y}, m_uvs[c].corner))
                return false;
        }
        for (std::uint64_t c = 0; c < m_tangentChannels; ++c) {
            float4 const& stored = m_outTangents.data[v * m_tangentChannels + c];
            if (!sameTangent(SubdivisionVertexT{stored.x, stored.y, stored.z, stored.w}, m_tangents[c].corner))
                return false;
        }
        return true;
    }

    // The refiner and the value buffers go before the mesh's new arrays are
    // made, which keeps the peak to one of the two.
    bool replace()
    {
        m_refiner.reset();
        for (RefineUV& c : m_uvs)
            c.values.free();
        for (RefineT& c : m_tangents)
            c.values.free();
        m_claimed.free();

        std::uint64_t const n = m_vertexCount;
        Vector<float3, true> points;
        Vector<float2, true> uvs;
        Vector<float4, true> tangents;
        if (!points.create(n) || !uvs.create(n * m_uvChannels) || !tangents.create(n * m_tangentChannels))
            return false;
        std::memcpy(static_cast<void*>(points.data), m_outPoints.data, n * sizeof(float3));
        std::memcpy(static_cast<void*>(uvs.data), m_outUVs.data, n * m_uvChannels * sizeof(float2));
        std::memcpy(static_cast<void*>(tangents.data), m_outTangents.data, n * m_tangentChannels * sizeof(float4));
        m_mesh.points = std::move(points);
        m_mesh.uvs = std::move(uvs);
        m_mesh.tangents = std::move(tangents);
        m_mesh.polygons = std::move(m_outPolygons);
        return true;
    }

    Mesh& m_mesh;
    int const m_level;
    Vector<std::uint32_t, true> const& m_remap;
    Vector<float3, true> const& m_unique;
    std::uint64_t const m_uvChannels;
    std::uint64_t const m_tangentChannels;
    std::unique_ptr<Far::TopologyRefiner> m_refiner;
    Vector<SubdivisionVertex, true> m_positions;
    Array<RefineUV, kMaxSubdivisionChannels> m_uvs;
    Array<RefineT, kMaxSubdivisionChannels> m_tangents;
    Vector<float3, true> m_outPoints;
    Vector<float2, true> m_outUVs;
    Vector<float4, true> m_outTangents;
    Vector<std::uint8_t, true> m_claimed;
    Vector<uint4, true> m_outPolygons;
    std::uint64_t m_vertexCount = 0;
};

} // namespace

SubdivisionEstimate subdivisionEstimate(std::uint64_t quads, std::uint64_t triangles, std::uint64_t channels) noexcept
{
    std::uint64_t const perFace =
        kBytesPerFace + (channels != 0 ? kBytesPerFaceWithChannels : 0) + kBytesPerFacePerChannel * channels;
    SubdivisionEstimate e;
    e.perLevelFace = (perFace * (kQuadShare * quads + kTriangleShareOfQuad * triangles)) / kQuadShare;
    e.fixed = kBytesPerPolygon * (quads + triangles);
    return e;
}

std::uint64_t subdivisionLevelWithinBudget(std::uint64_t level, SubdivisionEstimate const& estimate,
                                           std::uint64_t maxMemoryMB, char const* meshName)
{
    if (level > kMaxSubdivisionLevel) {
        logDevInfo("      subdivision level %llu limited to %llu", static_cast<unsigned long long>(level),
                   static_cast<unsigned long long>(kMaxSubdivisionLevel));
        level = kMaxSubdivisionLevel;
    }
    constexpr std::uint64_t most = ~0ull;
    std::uint64_t const budget = maxMemoryMB > (most >> 20) ? most : maxMemoryMB * kMegabyte;
    std::uint64_t const room = budget > estimate.fixed ? budget - estimate.fixed : 0;
    std::uint64_t levelFaces = estimate.perLevelFace;
    std::uint64_t held = estimate.fixed;
    for (std::uint64_t l = 1; l <= level; ++l) {
        // Compared before the product, which may pass what 64 bits hold.
        if (levelFaces > room / 4) {
            level = l - 1;
            logInfo("Mesh '%s': limiting subdiv level to %llu due to max. memory %lluMB.", meshName,
                    static_cast<unsigned long long>(level), static_cast<unsigned long long>(maxMemoryMB));
            break;
        }
        levelFaces *= 4;
        held = estimate.fixed + levelFaces;
    }
    if (level != 0 && held > kLargeEstimate)
        logInfo("Mesh '%s': subdividing (requires ~%lluMB).", meshName,
                static_cast<unsigned long long>(held / kMegabyte));
    return level;
}

bool Mesh::subdivide(bool updateNormals, bool& normalsUpdated)
{
    logDevInfo("---> Mesh::subdivide");
    state.appliedSubdivLevel = 0;
    normalsUpdated = false;
    if (!state.subdivide || state.subdivLevel == 0)
        return false;
    // Without polygons every estimate fits and there is nothing to refine.
    if (polygons.size == 0) {
        logDevInfo("      no polygons to subdivide");
        return false;
    }
    if (state.uvChannels > kMaxSubdivisionChannels) {
        logDevInfo("      %llu UV channels, subdivision carries %llu", static_cast<unsigned long long>(state.uvChannels),
                   static_cast<unsigned long long>(kMaxSubdivisionChannels));
        return false;
    }

    OpenSubdiv::Sdc::Options options;
    OpenSubdiv::Sdc::SchemeType const scheme = setSubdivideOptions(options, state);

    String const name = node.name();
    std::uint64_t triangles = 0;
    for (uint4 const& p : polygons)
        triangles += isTriangle(p) ? 1 : 0;
    std::uint64_t const channels = state.uvChannels + (tangents.size != 0 ? state.uvChannels : 0);
    SubdivisionEstimate const estimate = subdivisionEstimate(polygons.size - triangles, triangles, channels);
    std::uint64_t const level =
        subdivisionLevelWithinBudget(state.subdivLevel, estimate, state.maxMemory, name.buf());
    if (level == 0)
        return false;

    Vector<std::uint32_t, true> remap;
    Vector<float3, true> unique;
    if (!Geometry::SearchRepeatedPoints(remap, unique, points)) {
        logDevError("SearchRepeatedPoints failed");
        return false;
    }

    routeOpenSubdivMessages();
    bool refined = false;
    bool const hadNormals = normals.size != 0;
    try {
        Refinement refinement(*this, level, remap, unique);
        refined = refinement.run(scheme, options);
    } catch (std::bad_alloc const&) {
        // OpenSubdiv's tables are standard containers.
        refined = false;
    }
    if (!refined) {
        logInfo("Mesh '%s': failed to allocate memory for subdiv level %llu.", name.buf(),
                static_cast<unsigned long long>(level));
        rebuildFromNode();
        return false;
    }
    state.appliedSubdivLevel = level;
    if (updateNormals && state.flatNormals == 0 && hadNormals) {
        normalsUpdated = updateSmoothNormals(state.smoothAngle);
        return normalsUpdated;
    }
    // The node's normals belong to its own points: read at refined vertex
    // indices they would run past their end. Whoever shades smoothly next
    // computes new ones.
    normals.free();
    return true;
}

} // namespace tq::quelt
