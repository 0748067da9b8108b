// Model files imported through the import entry, as a scene read hands them
// over. The first byte chooses the extension the file is written under (the
// formats Assimp reads that the seeds cover, and one no reader claims, which
// leaves the choice to the file's content) and whether the import merges;
// the rest is the file. Whatever the bytes: a failure logs why and creates no
// node, a success leaves a root node and a scene that can be written out,
// and the folder holds the file alone afterwards.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/scene_reading.h"

#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/import.h"
#include "quelt_sdk/scene/scene.h"

#include <string>

namespace quelt_fuzz::model {

namespace {

constexpr char kName[] = "model";
constexpr char const* kExtensions[] = {".obj", ".ply", ".stl", ".gltf", ".fbx", ".off", ".dae", ".model"};
constexpr std::size_t kExtensionCount = sizeof(kExtensions) / sizeof(kExtensions[0]);

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    if (size == 0)
        return 0;
    std::string const file = std::string("model") + kExtensions[data[0] % kExtensionCount];
    bool const merge = (data[0] / kExtensionCount) % 2 == 1;
    std::string const folder = freshFolder();
    std::string const path = folder + "/" + file;
    putFile(path, data + 1, size - 1);

    tq::RefersTo<tq::quelt_sdk::interfaces::IScene> const owner(coreSceneCopy(kName));
    auto* const scene = dynamic_cast<tq::quelt_sdk::impl::Scene*>(owner.get());
    QUELT_FUZZ_CHECK(kName, scene != nullptr);
    unsigned long long const before = scene->nodeCount();

    tq::quelt_sdk::Node root;
    int const code = tq::quelt_sdk::import(tq::String(path.c_str()), tq::quelt_sdk::Scene(scene), root, nullptr, merge);
    QUELT_FUZZ_CHECK(kName, onlyInput(folder, file));
    if (code != 0) {
        QUELT_FUZZ_CHECK(kName, log.errors() > 0);
        QUELT_FUZZ_CHECK(kName, !root && scene->nodeCount() == before);
        return 0;
    }
    QUELT_FUZZ_CHECK(kName, static_cast<bool>(root));
    (void)scene->serialize(false, nullptr);
    return 0;
}

} // namespace quelt_fuzz::model
