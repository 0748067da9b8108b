// Stand-in for the developer display of normals and tangent frames: it adds
// no marker instance and no marker material; it only says in the log that
// the display is not there yet.

#include "engine/scene/scene.h"

#include "core/system/tq_logging.h"

namespace tq::quelt {

void Scene::drawNormalsOrTangentFrameMarkers()
{
    logWarning("Drawing normals or tangent frames is not available yet.");
}

} // namespace tq::quelt
