#pragma once

// The names the importer gives the nodes it makes from Assimp objects:
// "ai", the file's key prefix, "_", a kind word and a content tag computed
// from the object's own data, so the same object of the same file is named
// the same in every import, on every machine.

#include "quelt_sdk/import/assimp_bridge.h"

#include "core/math/tq_math_mat.h"
#include "core/text/tq_string.h"

#include <cstdint>

namespace tq::quelt_sdk {

// The eight-character tag of one object, folded from its components in
// order (boost's hash_combine step, in 64 bits).
class ContentTag {
public:
    // The golden-ratio constant of the combine step.
    static constexpr std::uint64_t mix = 2654435769ull;

    ContentTag& add(std::uint64_t hash) noexcept
    {
        m_seed ^= hash + mix + (m_seed << 6) + (m_seed >> 2);
        return *this;
    }
    ContentTag& add(String const& text) noexcept { return add(text.hash()); }
    // A count enters as the hash of its decimal text.
    ContentTag& addCount(unsigned long long count);
    ContentTag& addBytes(void const* data, unsigned long size);

    std::uint64_t seed() const noexcept { return m_seed; }
    // The first eight digits of the seed's decimal text.
    String text() const;

private:
    std::uint64_t m_seed = 0;
};

// A node's local matrix in the scene's layout: Assimp keeps its translation
// in the fourth column, the scene in elements 12 to 14, so the matrix is
// read column by column (a1 b1 c1 d1 a2 ...), each element widened.
math::Mat4d localMatrix(aiMatrix4x4 const& m);
// That matrix's elements in order, each written as String::format writes a
// double, joined by single spaces.
String matrixText(aiMatrix4x4 const& m);

// The tags of the objects the phases name, each from the object's name as
// read and the data the key kind names (a material: its properties' bytes
// as this build stores them; a node: its local matrix and its child and mesh
// counts; a mesh: its primitive bits and vertex and face counts; a camera:
// its name alone).
String materialTag(aiMaterial const* material);
String meshTag(aiMesh const* mesh);
String nodeTag(aiNode const* node);
String cameraTag(aiCamera const* camera);

// The key of an object: the name does not enter it, only the prefix, the
// kind word and the tag.
String makeKeyName(String prefix, String name, String tag, String kind);

} // namespace tq::quelt_sdk
