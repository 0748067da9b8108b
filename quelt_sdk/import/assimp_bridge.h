#pragma once

// The one door to Assimp: every source of the model importer that needs
// Assimp's types includes them through here, so the precision check below
// sees every use. Debian's Assimp is built with single-precision reals; the
// model records (aiVector3D, aiMatrix4x4, material scalars) are laid out for
// that, and defining ASSIMP_DOUBLE_PRECISION here would only change our view
// of the layout, not the library's.

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/ObjMaterial.h>
#include <assimp/material.h>
#include <assimp/metadata.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <string>
#include <type_traits>

static_assert(std::is_same_v<ai_real, float>,
              "the model importer is written for an Assimp with single-precision reals");

namespace tq::quelt_sdk {

// How the importer has Assimp read a file and post-process it again. The
// default reads through Assimp itself; tests put one in between to see the
// flag words the run asks for.
class ModelReader {
public:
    virtual ~ModelReader() = default;
    virtual aiScene const* read(Assimp::Importer& assimp, std::string const& path, unsigned int flags) const;
    virtual aiScene const* postProcess(Assimp::Importer& assimp, unsigned int flags) const;

    // The reader every importer starts with.
    static ModelReader const& assimpReader();
};

// The metadata entry named key when it holds a T (INT32 for int, FLOAT for
// float); fallback for missing metadata, a missing key or another type.
template <typename T>
T getData(aiMetadata const* metadata, char const* key, T fallback);
template <>
int getData<int>(aiMetadata const* metadata, char const* key, int fallback);
template <>
float getData<float>(aiMetadata const* metadata, char const* key, float fallback);
// Whether the entry named key holds a float; when it does, value takes it.
bool readFloatEntry(aiMetadata const* metadata, char const* key, float& value);

} // namespace tq::quelt_sdk
