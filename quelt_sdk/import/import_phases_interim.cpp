// Stand-ins for the import phases that are not in the library yet. Each is
// met once per import and says, as a warning, what the imported scene lacks
// because of it; none creates a node or claims one.

#include "quelt_sdk/import/importer.h"

#include "core/system/tq_logging.h"

namespace tq::quelt_sdk {

void Importer::importCameras()
{
    logWarning("Model import does not read cameras yet: the cameras of %s are left out.", path.buf());
}

void Importer::ensureBeautyPass()
{
    logWarning("Model import does not add a beauty pass yet: the scene made from %s has none unless it had one.",
               path.buf());
}

void Importer::ensureEnvironment()
{
    logWarning("Model import does not add an environment yet: the scene made from %s has none unless it had one.",
               path.buf());
}

void Importer::ensureCameraPath()
{
    logWarning("Model import does not choose or frame a camera yet: the scene made from %s has none unless it had "
               "one.",
               path.buf());
}

} // namespace tq::quelt_sdk
