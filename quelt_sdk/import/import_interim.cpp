// Stand-in for the import of USD stages and model files, which is not in the
// library yet: it reads nothing, creates no node and reports failure, so a
// scene read of such a file fails and leaves the scene as it was. The USD
// and model importers replace it.

#include "quelt_sdk/handles/import.h"

#include "core/system/tq_logging.h"

namespace tq::quelt_sdk {

int import(String path, Scene, Node&, SceneProgress*, bool)
{
    logError("Cannot import %s: USD and model import are not available yet.", path.buf());
    return 1;
}

} // namespace tq::quelt_sdk
