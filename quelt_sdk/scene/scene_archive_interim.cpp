// Stand-in for the expansion of scene archives, which is not in the library
// yet: it unpacks nothing and fails, so that reading an archive reports
// failure and leaves the scene as it was. The archive family replaces it.

#include "quelt_sdk/scene/scene_files.h"

#include "core/system/tq_logging.h"

namespace tq::quelt_sdk::impl {

bool expandQszArchive(String& path, SceneProgress*)
{
    logError("Cannot read QSZ archive %s: reading scene archives is not available yet.", path.buf());
    return false;
}

} // namespace tq::quelt_sdk::impl
