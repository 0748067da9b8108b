// Size normalisation and the weld of equal vertices.
//
// The weld groups vertices by exact position first (a sort, parallel for
// large meshes), so attributes are compared only inside a group. Within a
// group each vertex is matched against the distinct vertices already kept
// for that position: directly for a few, through a hash of the attribute
// bits for many, so that a million coincident points with different normals
// cost linear time rather than quadratic. Both find the same vertex: the
// kept vertices of a group are pairwise different and equality is an
// equivalence, so at most one of them can match.

#include "engine/mesh/mesh_weld.h"

#include "engine/geometry/geometry_helpers.h"
#include "engine/threads/checker_handover.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tq::quelt_sdk::impl {

namespace {

// Coordinates beyond this magnitude, and values that are not numbers, are
// out of any scene's reach; normalisation pins them here.
constexpr float kCleanLimit = 1e9f;
// A mesh is rewritten only when welding saves more than one vertex in this
// many.
constexpr std::uint32_t kGainDivisor = 100;
// Groups up to this size compare each vertex with the kept ones directly.
constexpr std::uint64_t kLinearGroup = 8;
constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;
// The scattered passes run this far ahead of themselves with prefetches:
// their reads and writes land all over arrays of millions of entries, and
// waiting for each cache miss in turn dominates them.
constexpr std::uint32_t kPrefetchAhead = 16;
// Copies and index rewrites are split into pieces of this many elements.
constexpr std::uint64_t kParallelGrain = 1 << 16;

float clean(float x) noexcept
{
    return (x > kCleanLimit || x < -kCleanLimit || std::isnan(x)) ? kCleanLimit : x;
}

float3 clean(float3 v) noexcept
{
    return {clean(v.x), clean(v.y), clean(v.z)};
}

float2 clean(float2 v) noexcept
{
    return {clean(v.x), clean(v.y)};
}

float4 clean(float4 v) noexcept
{
    return {clean(v.x), clean(v.y), clean(v.z), clean(v.w)};
}

std::uint32_t bitsOf(float x) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

bool same(float a, float b) noexcept
{
    return a == b || bitsOf(a) == bitsOf(b);
}

bool same(float3 a, float3 b) noexcept
{
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z);
}

bool same(float2 a, float2 b) noexcept
{
    return same(a.x, b.x) && same(a.y, b.y);
}

bool same(float4 a, float4 b) noexcept
{
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z) && same(a.w, b.w);
}

// The hash agrees with same(): -0 hashes as +0, everything else by its bits.
struct AttributeHash {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;

    void add(float x) noexcept
    {
        std::uint32_t const bits = x == 0.0f ? 0u : bitsOf(x);
        h = (h ^ bits) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    void add(float3 v) noexcept { add(v.x), add(v.y), add(v.z); }
    void add(float2 v) noexcept { add(v.x), add(v.y); }
    void add(float4 v) noexcept { add(v.x), add(v.y), add(v.z), add(v.w); }
};

template <class T>
bool within(quelt::Vector<T, true> const& a, std::uint64_t i, std::uint64_t j) noexcept
{
    return i < a.size && j < a.size;
}

inline bool attributesEqual(unsigned int a, unsigned int b, quelt::Vector<float3, true> const& normals,
                            quelt::Vector<float2, true> const& uvs, quelt::Vector<float4, true> const& tangents,
                            unsigned int uvChannels) noexcept
{
    if (normals.size != 0 && (!within(normals, a, b) || !same(normals[a], normals[b])))
        return false;
    if (uvChannels == 0)
        return true;
    for (unsigned int c = 0; c < uvChannels; ++c) {
        std::uint32_t const i = a * uvChannels + c, j = b * uvChannels + c;
        if (uvs.size != 0 && (!within(uvs, i, j) || !same(uvs[i], uvs[j])))
            return false;
        if (tangents.size != 0 && (!within(tangents, i, j) || !same(tangents[i], tangents[j])))
            return false;
    }
    return true;
}

std::uint64_t uvValueCount(WeldInput const& in) noexcept
{
    return std::uint64_t(in.uvChannels) * in.maxIdx;
}

// The UVs and tangents are read per channel only when the UVs cover every
// vertex once; fewer mean no channel at all.
bool uvsCoverVertices(WeldInput const& in) noexcept
{
    return in.maxIdx <= static_cast<std::uint32_t>(in.uvs.size);
}

// Cuts every array to what maxIdx and the channel count call for, zeroing
// the vertices no polygon reaches and cleaning the others. `work` then views
// the new arrays; without a cut it views the input's.
bool normalise(WeldInput const& in, WeldOutput& out, WeldInput& work)
{
    std::uint64_t const uvNeed = uvValueCount(in);
    work.polygons.borrow(in.polygons.data, in.polygons.size);
    work.maxIdx = in.maxIdx;
    work.uvChannels = in.uvChannels;
    if (in.normals.size <= in.maxIdx && in.points.size <= in.maxIdx && in.uvs.size <= uvNeed &&
        in.tangents.size <= uvNeed) {
        work.points.borrow(in.points.data, in.points.size);
        work.normals.borrow(in.normals.data, in.normals.size);
        work.uvs.borrow(in.uvs.data, in.uvs.size);
        work.tangents.borrow(in.tangents.data, in.tangents.size);
        return true;
    }
    if (!out.points.create(in.maxIdx, true) || !out.normals.create(in.normals.size ? in.maxIdx : 0, true) ||
        !out.uvs.create(in.uvs.size ? uvNeed : 0, true) || !out.tangents.create(in.tangents.size ? uvNeed : 0, true))
        return false;

    bool const channels = uvsCoverVertices(in);
    std::uint32_t const channelLoop = std::max(in.uvChannels, 1u);
    for (uint4 const& polygon : in.polygons) {
        for (std::uint32_t idx : {polygon.x, polygon.y, polygon.z, polygon.w}) {
            if (idx < in.maxIdx && idx < in.points.size)
                out.points[idx] = clean(in.points[idx]);
            if (idx < out.normals.size() && idx < in.normals.size)
                out.normals[idx] = clean(in.normals[idx]);
            if (!channels)
                continue;
            for (std::uint32_t c = 0; c < channelLoop; ++c) {
                std::uint64_t const j = std::uint64_t(idx) * in.uvChannels + c;
                if (j < out.uvs.size() && j < in.uvs.size)
                    out.uvs[j] = clean(in.uvs[j]);
                if (j < out.tangents.size() && j < in.tangents.size)
                    out.tangents[j] = clean(in.tangents[j]);
            }
        }
    }
    out.writePoints = true;
    out.writeNormals = in.normals.size != 0;
    out.writeUvs = in.uvs.size != 0;
    out.writeTangents = in.tangents.size != 0;
    out.points.lend(work.points);
    out.normals.lend(work.normals);
    out.uvs.lend(work.uvs);
    out.tangents.lend(work.tangents);
    return true;
}

// Vertex lists per position group, ascending inside each group: group g
// holds members[begin(g)] to members[end(g) - 1].
struct Groups {
    quelt::Vector<std::uint32_t, true> ends;
    quelt::Vector<std::uint32_t, true> members;

    std::uint32_t begin(std::uint64_t g) const noexcept { return g == 0 ? 0 : ends[g - 1]; }
    std::uint32_t end(std::uint64_t g) const noexcept { return ends[g]; }

    bool build(quelt::Vector<std::uint32_t, true> const& group, std::uint64_t groupCount)
    {
        if (!ends.create(groupCount) || !members.create(group.size))
            return false;
        std::fill(ends.begin(), ends.end(), 0u);
        std::uint32_t const n = static_cast<std::uint32_t>(group.size);
        for (std::uint32_t v = 0; v < n; ++v) {
            if (v + kPrefetchAhead < n)
                __builtin_prefetch(&ends[group[v + kPrefetchAhead]], 1);
            ++ends[group[v]];
        }
        std::uint32_t sum = 0;
        for (std::uint32_t& e : ends)
            sum += std::exchange(e, sum);
        // Each entry moves from its group's start to its end as it fills.
        // The slot prefetched half the distance ahead may still move on by
        // one before it is written; it stays within a line or two.
        for (std::uint32_t v = 0; v < n; ++v) {
            if (v + 2 * kPrefetchAhead < n)
                __builtin_prefetch(&ends[group[v + 2 * kPrefetchAhead]], 1);
            if (v + kPrefetchAhead < n)
                __builtin_prefetch(&members[ends[group[v + kPrefetchAhead]]], 1);
            members[ends[group[v]]++] = v;
        }
        return true;
    }
};

// The weld proper: remap[v] becomes the new index of vertex v and order[k]
// the vertex that new vertex k copies. Returns the new vertex count.
class Welder {
public:
    Welder(WeldInput const& work, quelt::Vector<std::uint32_t, true>& remap, quelt::Vector<std::uint32_t, true>& order)
        : m_work(work), m_remap(remap), m_order(order)
    {
    }

    // False when the hash table of a large group cannot be had.
    bool run(Groups const& groups, std::uint64_t groupCount)
    {
        std::uint64_t const n = groups.members.size;
        for (std::uint64_t g = 0; g < groupCount; ++g) {
            std::uint32_t const begin = groups.begin(g), end = groups.end(g);
            for (std::uint64_t i = begin + kPrefetchAhead; i < end + kPrefetchAhead && i < n; ++i)
                prefetch(groups.members[i]);
            bool const ok = end - begin <= kLinearGroup ? linear(groups.members.data + begin, end - begin)
                                                        : hashed(groups.members.data + begin, end - begin);
            if (!ok)
                return false;
        }
        return true;
    }

    std::uint32_t count() const noexcept { return m_count; }

private:
    bool equal(std::uint32_t a, std::uint32_t b) const noexcept
    {
        return attributesEqual(a, b, m_work.normals, m_work.uvs, m_work.tangents, m_work.uvChannels);
    }

    void prefetch(std::uint32_t v) const noexcept
    {
        __builtin_prefetch(&m_remap[v], 1);
        if (v < m_work.normals.size)
            __builtin_prefetch(&m_work.normals[v]);
        std::uint64_t const first = std::uint64_t(v) * m_work.uvChannels;
        if (first < m_work.uvs.size)
            __builtin_prefetch(&m_work.uvs[first]);
        if (first < m_work.tangents.size)
            __builtin_prefetch(&m_work.tangents[first]);
    }

    std::uint32_t emit(std::uint32_t v) noexcept
    {
        m_order[m_count] = v;
        m_remap[v] = m_count;
        return m_count++;
    }

    bool linear(std::uint32_t const* members, std::uint32_t n)
    {
        std::uint32_t const start = m_count;
        emit(members[0]);
        for (std::uint32_t i = 1; i < n; ++i) {
            std::uint32_t const w = members[i];
            std::uint32_t k = start;
            while (k < m_count && !equal(w, m_order[k]))
                ++k;
            if (k < m_count)
                m_remap[w] = k;
            else
                emit(w);
        }
        return true;
    }

    std::uint64_t hash(std::uint32_t v) const noexcept
    {
        AttributeHash h;
        if (v < m_work.normals.size)
            h.add(m_work.normals[v]);
        std::uint64_t const first = std::uint64_t(v) * m_work.uvChannels;
        for (std::uint64_t c = 0; c < m_work.uvChannels; ++c) {
            if (first + c < m_work.uvs.size)
                h.add(m_work.uvs[first + c]);
            if (first + c < m_work.tangents.size)
                h.add(m_work.tangents[first + c]);
        }
        return h.h;
    }

    // Open addressing at a load of at most one half: each slot holds a kept
    // vertex's new index and its hash.
    bool hashed(std::uint32_t const* members, std::uint32_t n)
    {
        std::uint64_t capacity = 16;
        while (capacity < 2 * std::uint64_t(n))
            capacity *= 2;
        if (!m_slots.create(capacity) || !m_hashes.create(capacity))
            return false;
        std::fill(m_slots.begin(), m_slots.end(), kEmptySlot);
        std::uint64_t const mask = capacity - 1;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t const w = members[i];
            std::uint64_t const h = hash(w);
            std::uint64_t slot = h & mask;
            for (; m_slots[slot] != kEmptySlot; slot = (slot + 1) & mask) {
                if (m_hashes[slot] == h && equal(w, m_order[m_slots[slot]]))
                    break;
            }
            if (m_slots[slot] != kEmptySlot) {
                m_remap[w] = m_slots[slot];
            } else {
                m_slots[slot] = emit(w);
                m_hashes[slot] = h;
            }
        }
        return true;
    }

    WeldInput const& m_work;
    quelt::Vector<std::uint32_t, true>& m_remap;
    quelt::Vector<std::uint32_t, true>& m_order;
    quelt::Vector<std::uint32_t, true> m_slots;
    quelt::Vector<std::uint64_t, true> m_hashes;
    std::uint32_t m_count = 0;
};

template <class T>
bool gather(AdoptableArray<T>& to, quelt::Vector<T, true> const& from, quelt::Vector<std::uint32_t, true> const& order,
            std::uint32_t count, std::uint32_t perVertex)
{
    if (!to.create(std::uint64_t(count) * perVertex, false))
        return false;
    quelt::CheckerHandOver handOver;
    tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, count, kParallelGrain),
                      handOver.body([&](auto const& range) {
        for (std::uint64_t k = range.begin(); k != range.end(); ++k) {
            std::uint64_t const s = order[k];
            for (std::uint32_t c = 0; c < perVertex; ++c)
                to[k * perVertex + c] = from[s * perVertex + c];
        }
    }));
    handOver.joined();
    return true;
}

// The welded arrays and polygons; the attributes absent from `work` keep
// what the normalisation gave them.
bool writeWelded(WeldInput const& work, quelt::Vector<std::uint32_t, true> const& remap,
                 quelt::Vector<std::uint32_t, true> const& order, std::uint32_t count, WeldOutput& out)
{
    WeldOutput welded;
    bool const channels = uvsCoverVertices(work) && work.uvChannels > 0;
    if (!gather(welded.points, work.points, order, count, 1) ||
        (work.normals.size && !gather(welded.normals, work.normals, order, count, 1)) ||
        (work.uvs.size && channels && !gather(welded.uvs, work.uvs, order, count, work.uvChannels)) ||
        (work.tangents.size && channels && !gather(welded.tangents, work.tangents, order, count, work.uvChannels)) ||
        !welded.polygons.create(work.polygons.size, false))
        return false;
    auto const to = [&](std::uint32_t idx) { return idx < remap.size ? remap[idx] : idx; };
    quelt::CheckerHandOver handOver;
    tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, work.polygons.size, kParallelGrain),
                      handOver.body([&](auto const& range) {
        for (std::uint64_t p = range.begin(); p != range.end(); ++p) {
            uint4 const& from = work.polygons[p];
            welded.polygons[p] = uint4{to(from.x), to(from.y), to(from.z), to(from.w)};
        }
    }));
    handOver.joined();
    out.points = std::move(welded.points);
    out.writePoints = true;
    if (work.normals.size) {
        out.normals = std::move(welded.normals);
        out.writeNormals = true;
    }
    if (work.uvs.size) {
        out.uvs = std::move(welded.uvs);
        out.writeUvs = true;
    }
    if (work.tangents.size) {
        out.tangents = std::move(welded.tangents);
        out.writeTangents = true;
    }
    out.polygons = std::move(welded.polygons);
    out.writePolygons = true;
    return true;
}

} // namespace

bool compareTwoVertices(unsigned int a, unsigned int b, quelt::Vector<float3, true> const& normals,
                        quelt::Vector<float2, true> const& uvs, quelt::Vector<float4, true> const& tangents,
                        unsigned int uvChannels)
{
    return attributesEqual(a, b, normals, uvs, tangents, uvChannels);
}

bool weldMesh(WeldInput const& in, WeldOutput& out)
{
    WeldInput work;
    if (!normalise(in, out, work)) {
        out = WeldOutput();
        return false;
    }
    auto const fail = [&out] {
        out = WeldOutput();
        return false;
    };
    std::uint32_t const n = static_cast<std::uint32_t>(work.points.size);
    quelt::Vector<std::uint32_t, true> remap;
    std::uint64_t unique = 0;
    {
        quelt::Vector<float3, true> uniquePoints;
        if (!quelt::Geometry::SearchRepeatedPoints(remap, uniquePoints, work.points))
            return fail();
        unique = uniquePoints.size;
    }
    // Merging every equal position would not pass the gain threshold.
    if (static_cast<std::uint32_t>(unique) + n / kGainDivisor >= n)
        return true;

    quelt::Vector<std::uint32_t, true> order;
    std::uint32_t count = 0;
    {
        Groups groups;
        if (!groups.build(remap, unique) || !order.create(n))
            return fail();
        Welder welder(work, remap, order);
        if (!welder.run(groups, unique))
            return fail();
        count = welder.count();
    }
    if (count + n / kGainDivisor >= n)
        return true;
    if (!writeWelded(work, remap, order, count, out))
        return fail();
    return true;
}

} // namespace tq::quelt_sdk::impl
