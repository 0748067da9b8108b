#include "quelt_sdk/import/blend_face_shading.h"

#include "quelt_sdk/import/assimp_bridge.h"
#include "quelt_sdk/import/blend_records.h"
#include "quelt_sdk/import/blend_scene_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tq::quelt_sdk {

namespace {

using blend::Block;
using blend::BlendFile;
using blend::Field;

// The face flag bit Blender sets on a face shaded smooth, in its triangles
// and quads and in its polygons alike.
constexpr std::uint32_t smoothFace = 1u;

// One record of an array block: its bytes, as a block of its own.
Block element(Block const& array, std::size_t index, std::size_t size)
{
    Block one = array;
    one.data = array.data + index * size;
    one.size = size;
    return one;
}

// The fields of one kind of face record, found by name.
struct FaceLayout {
    std::optional<std::size_t> size;
    std::optional<Field> corners; // MFace's fourth vertex, or MPoly's loop count
    std::optional<Field> material;
    std::optional<Field> flag;

    bool usable() const { return size && *size > 0 && corners && material && flag; }
};

// Appends the count faces of the array at address; false when the array
// does not hold them all or a face cannot be read.
bool appendFaces(BlendFile const& file, std::uint64_t address, std::int32_t count, FaceLayout const& layout,
                 bool quads, BlendMeshFaces& out)
{
    if (count <= 0)
        return true;
    Block const* const array = file.at(address);
    if (!layout.usable() || !array || array->size / *layout.size < static_cast<std::size_t>(count))
        return false;
    for (std::int32_t i = 0; i < count; ++i) {
        Block const one = element(*array, static_cast<std::size_t>(i), *layout.size);
        std::optional<std::uint32_t> const corners = file.unsignedIn(one, *layout.corners);
        std::optional<std::int32_t> const material = file.signedIn(one, *layout.material);
        std::optional<std::uint32_t> const flag = file.unsignedIn(one, *layout.flag);
        if (!corners || !material || !flag)
            return false;
        // A triangle keeps 0 in its fourth vertex; Blender never lets a
        // quad's fourth corner be vertex 0.
        out.corners.push_back(quads ? (*corners != 0 ? 4u : 3u) : *corners);
        out.materials.push_back(*material);
        out.smooth.push_back((*flag & smoothFace) != 0);
    }
    return true;
}

// The face's plane normal by Newell's method, which holds for polygons that
// are not quite flat; zero for a face of no area.
aiVector3D planeNormal(aiMesh const& mesh, aiFace const& face)
{
    aiVector3D n(0, 0, 0);
    for (unsigned int j = 0; j < face.mNumIndices; ++j) {
        aiVector3D const& a = mesh.mVertices[face.mIndices[j]];
        aiVector3D const& b = mesh.mVertices[face.mIndices[(j + 1) % face.mNumIndices]];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    float const length = n.Length();
    return length > 0.0f && std::isfinite(length) ? n / length : aiVector3D(0, 0, 0);
}

// The mesh Assimp made from the faces of the record's given slot, made flat
// where the record says so. Each face must have the corners the record
// gives it, and corners of its own that follow the face before's, as
// Assimp's reader lays them (in either winding: its Mirror modifier turns
// the copies' faces over).
std::size_t flattenMesh(aiMesh& mesh, BlendMeshFaces const& record, int slot)
{
    if (!mesh.mNormals || !mesh.mVertices || !mesh.mFaces)
        return 0;
    std::vector<std::size_t> faces;
    for (std::size_t f = 0; f < record.materials.size(); ++f)
        if (record.materials[f] == slot)
            faces.push_back(f);
    if (faces.size() != mesh.mNumFaces)
        return 0;
    unsigned int first = 0;
    std::vector<bool> used;
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
        aiFace const& face = mesh.mFaces[f];
        unsigned int const n = face.mNumIndices;
        if (!face.mIndices || n != record.corners[faces[f]] || n > mesh.mNumVertices - first)
            return 0;
        used.assign(n, false);
        for (unsigned int j = 0; j < n; ++j) {
            unsigned int const index = face.mIndices[j];
            if (index < first || index - first >= n || used[index - first])
                return 0;
            used[index - first] = true;
        }
        first += n;
    }
    std::size_t made = 0;
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
        if (record.smooth[faces[f]])
            continue;
        aiFace const& face = mesh.mFaces[f];
        aiVector3D const n = planeNormal(mesh, face);
        if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f)
            continue; // the vertex normals are all a face of no area has
        for (unsigned int j = 0; j < face.mNumIndices; ++j)
            mesh.mNormals[face.mIndices[j]] = n;
        ++made;
    }
    return made;
}

} // namespace

std::vector<BlendMeshFaces> blendMeshFacesOf(std::string const& bytes)
{
    BlendFile file(bytes);
    std::string why;
    if (!file.parse(why))
        return {};
    std::optional<std::size_t> const id = file.offsetOf("Mesh", "id");
    std::optional<std::size_t> const name = file.offsetOf("ID", "name[", true);
    std::optional<std::size_t> const mface = file.offsetOf("Mesh", "*mface");
    std::optional<Field> const totface = file.fieldOf("Mesh", "totface");
    std::optional<std::size_t> const mpoly = file.offsetOf("Mesh", "*mpoly");
    std::optional<Field> const totpoly = file.fieldOf("Mesh", "totpoly");
    FaceLayout const triangles{file.sizeOf("MFace"), file.fieldOf("MFace", "v4"), file.fieldOf("MFace", "mat_nr"),
                               file.fieldOf("MFace", "flag")};
    FaceLayout const polygons{file.sizeOf("MPoly"), file.fieldOf("MPoly", "totloop"),
                              file.fieldOf("MPoly", "mat_nr"), file.fieldOf("MPoly", "flag")};
    if (!id || !name)
        return {};
    std::vector<BlendMeshFaces> meshes;
    for (Block const& block : file.all()) {
        if (block.code.substr(0, 2) != "ME" || block.code.substr(2).find_first_not_of('\0') != std::string_view::npos)
            continue;
        std::string const meshName = file.textIn(block, *id + *name, blend::maxNameBytes);
        if (meshName.size() <= 2 || meshName.compare(0, 2, "ME") != 0)
            continue;
        BlendMeshFaces record;
        record.name = meshName.substr(2);
        std::int32_t const faceCount = totface && mface ? file.signedIn(block, *totface).value_or(0) : 0;
        std::int32_t const polyCount = totpoly && mpoly ? file.signedIn(block, *totpoly).value_or(0) : 0;
        // A mesh whose faces cannot all be read is left to Assimp's normals.
        if (!appendFaces(file, faceCount > 0 ? file.pointerIn(block, *mface) : 0, faceCount, triangles, true,
                         record) ||
            !appendFaces(file, polyCount > 0 ? file.pointerIn(block, *mpoly) : 0, polyCount, polygons, false,
                         record))
            continue;
        if (!record.smooth.empty())
            meshes.push_back(std::move(record));
    }
    return meshes;
}

std::vector<BlendMeshFaces> readBlendMeshFaces(std::string const& path)
{
    std::string why;
    std::string const bytes = blend::readBlendBytes(path, maxBlendBytes, why);
    return bytes.empty() ? std::vector<BlendMeshFaces>() : blendMeshFacesOf(bytes);
}

std::size_t flattenSolidFaces(aiScene& model, std::vector<BlendMeshFaces> const& records)
{
    if (records.empty() || !model.mRootNode || !model.mMeshes)
        return 0;
    std::unordered_map<std::string, BlendMeshFaces const*> byName;
    for (BlendMeshFaces const& record : records)
        byName.emplace(record.name, &record);
    std::size_t made = 0;
    std::vector<aiNode const*> open{model.mRootNode};
    // A damaged tree that loops would never end: no node is walked twice.
    std::unordered_set<aiNode const*> walked;
    while (!open.empty()) {
        aiNode const* const node = open.back();
        open.pop_back();
        if (!node || !walked.insert(node).second)
            continue;
        std::unordered_map<std::string, std::size_t> seen;
        for (unsigned int k = 0; node->mMeshes && k < node->mNumMeshes; ++k) {
            unsigned int const index = node->mMeshes[k];
            aiMesh* const mesh = index < model.mNumMeshes ? model.mMeshes[index] : nullptr;
            if (!mesh)
                continue;
            std::string const meshName(mesh->mName.C_Str(), mesh->mName.length);
            auto const found = byName.find(meshName);
            if (found == byName.end())
                continue;
            // Assimp makes the meshes of one record in the order of its
            // material slots, one for each slot its faces use; a Mirror
            // modifier then appends a copy of each, in the same order.
            std::vector<int> slots = found->second->materials;
            std::sort(slots.begin(), slots.end());
            slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
            std::size_t const place = seen[meshName]++;
            made += flattenMesh(*mesh, *found->second, slots[place % slots.size()]);
        }
        for (unsigned int c = 0; node->mChildren && c < node->mNumChildren; ++c)
            open.push_back(node->mChildren[c]);
    }
    return made;
}

} // namespace tq::quelt_sdk
