#include "engine/mesh/tangent_space.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace tq::quelt {

namespace {

struct V3 {
    float x, y, z;
};

inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(float s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Squared lengths below this count as no direction: far below any edge a
// mesh in single precision can hold, far above what rounding leaves of a
// vector that should be zero after a projection.
constexpr float kTinySquared = 1e-30f;

// a without its component along the unit (or zero) vector n.
inline V3 orthogonalTo(V3 a, V3 n) { return a - dot(n, a) * n; }

// The corner angle from its cosine, within 7e-5 radians: it only weighs the
// corners against each other (a polynomial fit of acos on [0, 1], mirrored).
inline float cornerAngle(float cosine)
{
    float const x = std::fabs(std::fmax(-1.0f, std::fmin(1.0f, cosine)));
    float const a = std::sqrt(1.0f - x) * (1.5707288f + x * (-0.2121144f + x * (0.0742610f - 0.0187293f * x)));
    return cosine < 0.0f ? 3.14159265f - a : a;
}

inline bool normalise(V3& a)
{
    float const squared = dot(a, a);
    if (!(squared > kTinySquared) || !std::isfinite(squared))
        return false;
    a = (1.0f / std::sqrt(squared)) * a;
    return true;
}

// Corners are one vertex when position, normal and texture coordinate agree
// bit for bit.
struct VertexKey {
    float value[8];
    bool operator==(VertexKey const& other) const { return std::memcmp(value, other.value, sizeof(value)) == 0; }
};

// The key's four pairs of words, each mixed by its own odd constant and
// folded: equal keys hash alike, and a table of vertices that differ in any
// coordinate spreads well. The numbering does not depend on it: vertices are
// numbered in the order their first corners come.
std::uint64_t hashOf(VertexKey const& key)
{
    std::uint64_t words[4];
    std::memcpy(words, key.value, sizeof(words));
    std::uint64_t h = words[0] * 0x9E3779B97F4A7C15ull + words[1] * 0xBF58476D1CE4E5B9ull +
                      words[2] * 0x94D049BB133111EBull + words[3] * 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 29);
}

// The summed directions of one vertex, per orientation of the texture
// mapping (0 kept, 1 mirrored).
struct Vertex {
    VertexKey key;
    V3 tangent[2];
    V3 bitangent[2];
    // The key's normal made unit, or zero where it has no direction: the
    // same for every corner of the vertex, so made once.
    V3 unitNormal;
};

// Open-addressing table from vertex keys to vertex numbers.
class VertexTable {
public:
    std::vector<Vertex> vertices;

    // The number of the key's vertex, made when it is new.
    std::uint32_t find(VertexKey const& key)
    {
        std::uint64_t const hash = hashOf(key);
        // Faces that share a vertex are mostly close to each other in the
        // face order, so a small cache of recent answers spares most look-ups
        // a cache miss in the large table.
        Recent& recent = m_recent[hash & (m_recent.size() - 1)];
        if (recent.hash == hash && recent.index < vertices.size() && vertices[recent.index].key == key)
            return recent.index;
        std::uint32_t const index = findInTable(key, hash);
        recent = {hash, index};
        return index;
    }

    // Sizes the table, and the cache of recent answers, for about `expected`
    // vertices.
    void reserve(std::uint64_t expected)
    {
        vertices.reserve(expected);
        std::uint64_t size = 16;
        while (size < expected * 2)
            size *= 2;
        rehash(size);
        m_recent.assign(size < kRecent ? size : kRecent, Recent{});
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    static constexpr std::uint64_t kRecent = 1u << 14;

    struct Recent {
        std::uint64_t hash = 0;
        std::uint32_t index = kEmpty;
    };

    std::uint32_t findInTable(VertexKey const& key, std::uint64_t hash)
    {
        if ((vertices.size() + 1) * 2 > m_slots.size())
            grow();
        std::uint64_t const mask = m_slots.size() - 1;
        for (std::uint64_t slot = hash & mask;; slot = (slot + 1) & mask) {
            std::uint32_t const index = m_slots[slot];
            if (index == kEmpty) {
                m_slots[slot] = static_cast<std::uint32_t>(vertices.size());
                V3 unitNormal{key.value[3], key.value[4], key.value[5]};
                if (!normalise(unitNormal))
                    unitNormal = {0, 0, 0};
                vertices.push_back(Vertex{key, {{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}, unitNormal});
                return m_slots[slot];
            }
            if (vertices[index].key == key)
                return index;
        }
    }

    void grow() { rehash(m_slots.empty() ? 16 : m_slots.size() * 2); }

    void rehash(std::uint64_t size)
    {
        m_slots.assign(size, kEmpty);
        std::uint64_t const mask = size - 1;
        for (std::uint32_t i = 0; i < vertices.size(); ++i) {
            std::uint64_t slot = hashOf(vertices[i].key) & mask;
            while (m_slots[slot] != kEmpty)
                slot = (slot + 1) & mask;
            m_slots[slot] = i;
        }
    }

    std::vector<std::uint32_t> m_slots;
    std::vector<Recent> m_recent = std::vector<Recent>(1); // a power of two
};

// What each corner takes its tangent from: its vertex, the orientation of its
// own texture triangle, or "borrow" when that triangle gave no direction.
constexpr std::uint32_t kOrientationBit = 1u;
constexpr std::uint32_t kBorrowBit = 2u;
constexpr std::uint32_t kNoCorner = 0xFFFFFFFFu;
// Vertex numbers share the corner word with the two bits above.
constexpr std::uint64_t kMaxVertices = 1ull << 30;

struct Resolved {
    V3 tangent[2];
    float sign[2];
    bool valid[2];
};

// The final tangent of one vertex and orientation: the weighted sum made
// orthogonal to the normal; the sign from the side of the bitangent sum.
void resolve(Vertex const& vertex, Resolved& out)
{
    V3 const normal = vertex.unitNormal;
    for (int o = 0; o < 2; ++o) {
        V3 tangent = orthogonalTo(vertex.tangent[o], normal);
        out.valid[o] = normalise(tangent);
        out.tangent[o] = tangent;
        float const side = dot(cross(normal, tangent), vertex.bitangent[o]);
        // Without a bitangent to go by, the orientation of the mapping decides.
        out.sign[o] = side > 0.0f ? 1.0f : side < 0.0f ? -1.0f : (o == 0 ? 1.0f : -1.0f);
    }
}

int generate(SMikkTSpaceContext const* context)
{
    SMikkTSpaceInterface const& callbacks = *context->callbacks;
    int const faces = callbacks.getNumFaces(context);
    if (faces <= 0)
        return 0;

    std::uint64_t const cornerCount = static_cast<std::uint64_t>(faces) * 4;
    std::vector<std::uint32_t> corners(cornerCount, kNoCorner);
    VertexTable table;
    // About one vertex per two faces on closed meshes, a little more on open ones.
    table.reserve(static_cast<std::uint64_t>(faces) / 2 + static_cast<std::uint64_t>(faces) / 16 + 16);

    for (int f = 0; f < faces; ++f) {
        int const n = callbacks.getNumVerticesOfFace(context, f);
        if (n != 3 && n != 4)
            continue;
        V3 position[4];
        V3 normal[4];
        float uv[4][2];
        for (int k = 0; k < n; ++k) {
            callbacks.getPosition(context, &position[k].x, f, k);
            callbacks.getNormal(context, &normal[k].x, f, k);
            callbacks.getTexCoord(context, uv[k], f, k);
        }
        // Each edge's direction, made once for the two corners it meets: a
        // corner's second edge is its predecessor's first, reversed. The
        // reversal can differ from the corner's own difference only in the
        // sign of a zero coordinate, which the corner's angle never shows.
        V3 edge[4];
        V3 unitEdge[4];
        bool edgeUsable[4];
        for (int k = 0; k < n; ++k) {
            edge[k] = position[(k + 1) % n] - position[k];
            unitEdge[k] = edge[k];
            edgeUsable[k] = normalise(unitEdge[k]);
        }
        for (int k = 0; k < n; ++k) {
            int const next = (k + 1) % n;
            int const prev = (k + n - 1) % n;
            V3 const d1 = edge[k];
            V3 const d2 = position[prev] - position[k];
            float const s1 = uv[next][0] - uv[k][0], t1 = uv[next][1] - uv[k][1];
            float const s2 = uv[prev][0] - uv[k][0], t2 = uv[prev][1] - uv[k][1];
            // Twice the signed area of the texture triangle: its sign says
            // whether the mapping keeps or mirrors the face's orientation.
            float const area = s1 * t2 - s2 * t1;
            std::uint32_t const orientation = area < 0.0f ? 1u : 0u;
            // Solving d = (du, dv) . (T, B) over both edges gives T and B
            // scaled by the area; flipping by its sign keeps them pointing
            // along growing u and v.
            float const flip = area < 0.0f ? -1.0f : 1.0f;
            V3 tangent = flip * (t2 * d1 - t1 * d2);
            V3 bitangent = flip * (s1 * d2 - s2 * d1);

            VertexKey key{{position[k].x, position[k].y, position[k].z, normal[k].x, normal[k].y, normal[k].z,
                           uv[k][0], uv[k][1]}};
            std::uint32_t const index = table.find(key);
            if (table.vertices.size() > kMaxVertices)
                return 0;

            Vertex& vertex = table.vertices[index];
            tangent = orthogonalTo(tangent, vertex.unitNormal);
            bitangent = orthogonalTo(bitangent, vertex.unitNormal);
            bool const edges = edgeUsable[k] && edgeUsable[prev];
            float const angle = edges ? cornerAngle(-dot(unitEdge[k], unitEdge[prev])) : 0.0f;
            bool const usable = area != 0.0f && angle > 0.0f && normalise(tangent);

            std::uint32_t code = index << 2 | orientation;
            if (usable) {
                vertex.tangent[orientation] = vertex.tangent[orientation] + angle * tangent;
                if (normalise(bitangent))
                    vertex.bitangent[orientation] = vertex.bitangent[orientation] + angle * bitangent;
            } else {
                code |= kBorrowBit;
            }
            corners[static_cast<std::uint64_t>(f) * 4 + static_cast<std::uint64_t>(k)] = code;
        }
    }

    std::vector<Resolved> resolved(table.vertices.size());
    for (std::uint64_t i = 0; i < resolved.size(); ++i)
        resolve(table.vertices[i], resolved[i]);

    // A corner's final code: its vertex and the orientation whose direction
    // it takes; kNoCorner when its vertex has no direction at all.
    auto const settled = [&resolved](std::uint32_t code) {
        Resolved const& r = resolved[code >> 2];
        std::uint32_t orientation = code & kOrientationBit;
        if (code & kBorrowBit)
            orientation = r.valid[orientation] ? orientation : 1u - orientation;
        if (!r.valid[orientation])
            return kNoCorner;
        return (code & ~(kOrientationBit | kBorrowBit)) | orientation;
    };
    // Every corner needs a direction before anything is written. A vertex
    // none of whose corners has one (the pole of a UV sphere, where a row of
    // texture coordinates meets in one point and every edge to its
    // neighbours of the row has no length) takes the direction of another
    // corner of its face.
    for (int f = 0; f < faces; ++f) {
        std::uint32_t* const face = &corners[static_cast<std::uint64_t>(f) * 4];
        for (int k = 0; k < 4; ++k) {
            if (face[k] == kNoCorner)
                continue;
            std::uint32_t code = settled(face[k]);
            for (int j = 0; j < 4 && code == kNoCorner; ++j)
                if (j != k && face[j] != kNoCorner)
                    code = settled(face[j]);
            if (code == kNoCorner)
                return 0;
            face[k] = code;
        }
    }

    for (int f = 0; f < faces; ++f) {
        for (int k = 0; k < 4; ++k) {
            std::uint32_t const code = corners[static_cast<std::uint64_t>(f) * 4 + static_cast<std::uint64_t>(k)];
            if (code == kNoCorner)
                continue;
            Resolved const& r = resolved[code >> 2];
            std::uint32_t const orientation = code & kOrientationBit;
            callbacks.setTSpaceBasic(context, &r.tangent[orientation].x, r.sign[orientation], f, k);
        }
    }
    return 1;
}

} // namespace

int genTangSpaceDefault(SMikkTSpaceContext const* context)
{
    if (!context || !context->callbacks)
        return 0;
    SMikkTSpaceInterface const& c = *context->callbacks;
    if (!c.getNumFaces || !c.getNumVerticesOfFace || !c.getPosition || !c.getNormal || !c.getTexCoord ||
        !c.setTSpaceBasic)
        return 0;
    try {
        return generate(context);
    } catch (std::bad_alloc const&) {
        return 0;
    }
}

} // namespace tq::quelt
