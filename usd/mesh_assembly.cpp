// The filling pass of the mesh reader: the same fan cut as the counting
// pass, each corner's point, normal and UVs copied as they are (no axis
// swap, no normalisation, no flip).

#include "usd/mesh_assembly.h"

namespace tq::quelt_sdk {

namespace {

// A corner's value in a per-corner array by its usage; the fallback for an
// index outside the array, which validation and the usage rule rule out.
template <class T>
struct View {
    T const* data;
    std::size_t size;
    explicit View(usd::VtArray<T> const& array) noexcept : data(array.cdata()), size(array.size()) {}
};

template <class Out, class In>
Out cornerValue(View<In> values, Usage usage, View<int> faceVertexIndices, std::uint64_t s, Out const& fallback)
{
    std::int64_t const index = usage == Usage::PerVertexIndex && s < faceVertexIndices.size
                                   ? faceVertexIndices.data[s]
                                   : static_cast<std::int64_t>(s);
    if (static_cast<std::uint64_t>(index) >= values.size)
        return fallback;
    In const& v = values.data[static_cast<std::size_t>(index)];
    if constexpr (sizeof(In) == sizeof(math::Vec3f))
        return Out{{v[0], v[1], v[2]}};
    else
        return Out{{v[0], v[1]}};
}

} // namespace

MeshBuffers allocateMeshBuffers(MeshSplitCounts const& counts, bool normalsUsed, std::uint64_t uvSetCount)
{
    MeshBuffers buffers;
    buffers.polygons.allocate(counts.polygonCount);
    buffers.points.allocate(counts.cornerCount);
    buffers.normals.allocate(normalsUsed ? counts.cornerCount : 0);
    buffers.uvs.allocate(counts.cornerCount * uvSetCount);
    return buffers;
}

void assembleMesh(MeshAssemblyInput const& input, MeshBuffers& buffers)
{
    for (double& bound : buffers.bounds)
        bound = 0.0;
    CornerPointGatherer gatherer(input.faceVertexIndices, input.points, buffers.points.data.get(), buffers.bounds);
    View<int> const indices(input.faceVertexIndices);
    View<usd::GfVec3f> const normalValues(input.normals.values);
    bool const normalsUsed = input.normals.used();
    std::uint64_t const sets = input.uvSets.size();
    math::Vec3f const upNormal{{0.0f, 0.0f, 1.0f}};
    math::Vec2f const noUv{{0.0f, 0.0f}};
    std::uint32_t v = 0;
    std::uint64_t p = 0;

    forEachFanPiece(input.faceVertexCounts, input.rightHanded, [&](std::uint64_t const* positions, unsigned corners) {
        for (unsigned k = 0; k < corners; ++k) {
            std::uint64_t const s = positions[k];
            gatherer.copyCornerPoint(v + k, s);
            if (normalsUsed)
                buffers.normals[v + k] = cornerValue(normalValues, input.normals.usage, indices, s, upNormal);
            for (std::uint64_t j = 0; j < sets; ++j) {
                UvSet const& set = input.uvSets[j];
                buffers.uvs[(v + k) * sets + j] = cornerValue(View<usd::GfVec2f>(set.uvs), set.usage, indices, s, noUv);
            }
        }
        buffers.polygons[p++] = math::Vec4u{{v, v + 1, v + 2, corners == 4 ? v + 3 : v + 2}};
        v += corners;
    });
}

} // namespace tq::quelt_sdk
