// The USD importer's entry, as the import dispatch reaches it: one importer
// per file, run once and dropped, which releases the stage with it.

#include "quelt_sdk/import/import_usd.h"

#include "usd/importer_usd.h"

namespace tq::quelt_sdk {

int importUsd(String path, Scene scene, Node& root, SceneProgress* progress, bool merge)
{
    ImporterUsd importer(path, scene, root, progress, merge);
    return importer.import();
}

} // namespace tq::quelt_sdk
