// The entry of every import a scene read hands over: USD stages (and Alembic
// caches, which it refuses by name) go to the USD importer, every other file
// to the model importer.

#include "quelt_sdk/handles/import.h"

#include "quelt_sdk/import/importer.h"
#include "quelt_sdk/import/import_usd.h"

#include "core/system/tq_path.h"
#include "core/text/tq_stringvector.h"

#include <memory>

namespace tq::quelt_sdk {

int import(String path, Scene scene, Node& root, SceneProgress* progress, bool merge)
{
    StringVector const usdTypes{String(".usd"), String(".usda"), String(".usdc"), String(".usdz"), String(".abc")};
    if (usdTypes.contains(tq::Path::ext(path, true), true))
        return importUsd(path, scene, root, progress, merge);
    // Three maps of 256 buckets: too large a frame for a caller's stack.
    auto const importer = std::make_unique<Importer>(path, scene, root, progress, merge);
    return importer->import();
}

} // namespace tq::quelt_sdk
