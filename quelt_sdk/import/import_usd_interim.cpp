// Stand-in for the USD importer, which is not in the library yet: it reads
// nothing, creates no node and reports failure, so a scene read of a USD
// stage or an Alembic cache fails and leaves the scene as it was.

#include "quelt_sdk/import/import_usd.h"

#include "core/system/tq_logging.h"

namespace tq::quelt_sdk {

int importUsd(String path, Scene, Node&, SceneProgress*, bool)
{
    logError("Cannot import %s: USD import is not available yet.", path.buf());
    return 1;
}

} // namespace tq::quelt_sdk
