#pragma once

// Which faces of a .blend file's meshes Blender shades flat. Blender keeps
// one normal per vertex and a "smooth" switch per face: a face without it
// is drawn flat, with its own plane's normal. Assimp's reader hands every
// corner its vertex's normal whatever the switch, so a modeller's flat box
// arrives with its edges rounded off. The switches are read here from the
// file's own records, and the faces of each mesh Assimp made from them get
// their plane's normal back before any post-processing step sees them.

#include <string>
#include <vector>

struct aiScene;

namespace tq::quelt_sdk {

// One mesh record's faces in the order Assimp's reader walks them: its
// triangles and quads ("mface") first, then its polygons ("mpoly").
struct BlendMeshFaces {
    std::string name; // the mesh's name without Blender's "ME" prefix
    std::vector<int> materials;       // each face's material slot
    std::vector<unsigned int> corners; // each face's corner count
    std::vector<bool> smooth;         // each face's smooth switch
};

// Every mesh record of the .blend file's bytes (inflated); empty when the
// file's records cannot be read or describe no faces.
std::vector<BlendMeshFaces> blendMeshFacesOf(std::string const& bytes);
// The same from the file at path; empty when it cannot be read.
std::vector<BlendMeshFaces> readBlendMeshFaces(std::string const& path);

// Gives the corners of every flat face of the model's meshes their face's
// normal. A mesh is matched to its record by its name and, within the node
// that holds it, by its place among the node's meshes of that name (Assimp
// makes one per material slot, in the slots' order, and its Mirror modifier
// a copy of each after them); one whose faces do not match the record's one
// to one (a subdivision remade them) is left as it is.
// Returns how many faces were made flat.
std::size_t flattenSolidFaces(aiScene& model, std::vector<BlendMeshFaces> const& records);

} // namespace tq::quelt_sdk
