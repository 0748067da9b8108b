#pragma once

// Object names Assimp's .blend reader cannot tell apart. It keeps the
// objects that have a parent in a set ordered by comparing each name only as
// far as the first name's length, so "Cube" and "Cube.001" count as one
// object when both have parents: one of them, and everything below it, is
// silently left out of the model (and the order is no true order at all).

#include <string>

namespace tq::quelt_sdk {

// Why Assimp would lose objects of the .blend file's bytes (inflated): the
// two names of its first scene's parented objects, one beginning the other,
// in a sentence; empty when there are none or the records cannot be read.
std::string blendParentedNamesProblem(std::string const& bytes);
// The same for the file at path; empty when it cannot be read.
std::string readBlendParentedNamesProblem(std::string const& path);

} // namespace tq::quelt_sdk
