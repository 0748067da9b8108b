#pragma once

// Assimp's part of one import: the checks that keep a file out of a reader it
// would bring down, the read and the importer's passes over it. Nothing here
// logs or touches a scene, so a read can run on any thread ahead of the
// import that uses it (model_read_ahead.h) and its failures are said by that
// import, in its place among the others.

#include "core/text/tq_string.h"

#include <memory>
#include <string>

struct aiScene;

namespace Assimp {
class Importer;
}

namespace tq::quelt_sdk {

class ModelReader;

// Why the file at the canonical path, of the extension its path was given
// with (a link's target may end otherwise), must not be handed to Assimp, as
// the import says it; empty when it may.
std::string preReadProblem(std::string const& canonical, String const& ext);

struct ModelRead {
    ModelRead();
    ModelRead(ModelRead&&) noexcept;
    ModelRead& operator=(ModelRead&&) noexcept;
    ~ModelRead();

    // Holds the scene: the model goes when it does.
    std::unique_ptr<Assimp::Importer> assimp;
    aiScene const* scene = nullptr;
    // What the import says when there is no scene.
    std::string error;
};

// The file read through `reader` with the importer's flags and passes; a
// file preReadProblem refuses must not come here.
ModelRead readModel(ModelReader const& reader, std::string const& canonical);

} // namespace tq::quelt_sdk
