#pragma once

// The arithmetic of the mesh optimiser, apart from any node: the size
// normalisation of a step's vertex arrays and the weld of vertices that are
// equal in position, normal, every UV channel and every tangent. It reads
// borrowed arrays and builds new ones; handing them to a node is the
// optimiser's business (mesh_optimize.cpp).
//
// A vertex is one index into all four arrays: points[i], normals[i], and
// channel c of its UVs and tangents at i * channels + c.

#include "core/containers/quelt_arrays.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace tq::quelt_sdk::impl {

using quelt::float2;
using quelt::float3;
using quelt::float4;
using quelt::uint4;

// An array allocated the way an input's storage releases the buffers it
// adopts (std::malloc and std::free), with the same slack after the last
// element as the storage's own copies, so that vector loads stay inside.
template <class T>
class AdoptableArray {
public:
    static constexpr std::size_t kSlackBytes = 32;

    AdoptableArray() noexcept = default;
    AdoptableArray(AdoptableArray const&) = delete;
    AdoptableArray& operator=(AdoptableArray const&) = delete;
    AdoptableArray(AdoptableArray&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_count(std::exchange(other.m_count, 0))
    {
    }
    AdoptableArray& operator=(AdoptableArray&& other) noexcept
    {
        if (this != &other) {
            std::free(m_data);
            m_data = std::exchange(other.m_data, nullptr);
            m_count = std::exchange(other.m_count, 0);
        }
        return *this;
    }
    ~AdoptableArray() { std::free(m_data); }

    // n elements, zeroed when asked; no block for n = 0. False when the
    // memory is not there.
    bool create(std::uint64_t n, bool zeroed)
    {
        std::free(m_data);
        m_data = nullptr;
        m_count = 0;
        if (n == 0)
            return true;
        if (n > (SIZE_MAX - kSlackBytes) / sizeof(T))
            return false;
        std::size_t const bytes = static_cast<std::size_t>(n) * sizeof(T) + kSlackBytes;
        void* block = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
        if (block == nullptr)
            return false;
        m_data = static_cast<T*>(block);
        m_count = n;
        return true;
    }

    // Gives the block up to whoever adopts it.
    T* release() noexcept
    {
        m_count = 0;
        return std::exchange(m_data, nullptr);
    }

    T* data() const noexcept { return m_data; }
    std::uint64_t size() const noexcept { return m_count; }
    T& operator[](std::uint64_t i) const noexcept { return m_data[i]; }

    // A borrowed engine view of the elements.
    void lend(quelt::Vector<T, true>& view) const noexcept { view.borrow(m_data, m_count); }

private:
    T* m_data = nullptr;
    std::uint64_t m_count = 0;
};

// One step of a mesh as the optimiser reads it: borrowed views of the
// polygons (four indices each) and the vertex arrays; an absent attribute
// is an empty view.
struct WeldInput {
    quelt::Vector<uint4, true> polygons;
    quelt::Vector<float3, true> points;
    quelt::Vector<float3, true> normals;
    quelt::Vector<float2, true> uvs;
    quelt::Vector<float4, true> tangents;
    std::uint32_t maxIdx = 0;     // one more than the largest index
    std::uint32_t uvChannels = 0; // UV (and tangent) values per vertex
};

// What the optimiser hands back to the mesh: each array it replaces (an
// empty array empties the member), and the rewritten polygons.
struct WeldOutput {
    AdoptableArray<float3> points;
    AdoptableArray<float3> normals;
    AdoptableArray<float2> uvs;
    AdoptableArray<float4> tangents;
    AdoptableArray<uint4> polygons;
    bool writePoints = false;
    bool writeNormals = false;
    bool writeUvs = false;
    bool writeTangents = false;
    bool writePolygons = false;
};

// Whether vertices a and b carry the same normal, UVs and tangents in every
// channel (positions are the caller's business). Components are equal when
// they compare equal or hold the same bits, so a value that is not a number
// equals its own copy; -0 equals +0. An index past an attribute's end
// differs from everything.
bool compareTwoVertices(unsigned int a, unsigned int b, quelt::Vector<float3, true> const& normals,
                        quelt::Vector<float2, true> const& uvs, quelt::Vector<float4, true> const& tangents,
                        unsigned int uvChannels);

// Normalises the arrays when they hold more than the polygons reach, then
// welds equal vertices when that removes more than one in a hundred.
// Arrays that change are set in `out` with their write flags; a mesh that
// gains too little gets only what the normalisation made. False, with
// nothing to write, when memory runs out.
bool weldMesh(WeldInput const& in, WeldOutput& out);

} // namespace tq::quelt_sdk::impl
