#pragma once

// Assimp's readers do not all check that a face's corners name vertices the
// mesh has (its PLY reader takes any index), and the steps after the read
// use them as they are: making smooth normals for a PLY face with a corner
// past the vertices writes outside the mesh's arrays and corrupts the heap.
// The import has Assimp read the file without a step, looks at every corner,
// and only then runs the steps.

#include <string>

struct aiScene;

namespace tq::quelt_sdk {

// The first corner of a mesh of the scene past that mesh's vertices, as a
// clause after "Cannot import '<file>': "; empty when every corner is in
// range.
std::string faceCornerProblem(aiScene const* scene);

} // namespace tq::quelt_sdk
