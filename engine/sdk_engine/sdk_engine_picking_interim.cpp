// Stand-in for picking and viewport queries: every query reports that it is
// not available yet and answers with its empty value (no hit, no node, no
// ray, an empty box).

#include "engine/sdk_engine/sdk_engine.h"

#include "core/system/tq_logging.h"

namespace tq::quelt_sdk::impl {

namespace {

void notAvailable(char const* query)
{
    logError("Picking is not available yet (%s).", query);
}

} // namespace

float Engine::pickCameraDistance(int, int)
{
    notAvailable("pickCameraDistance");
    return -1.0f;
}

Node Engine::pickMaterial(int, int)
{
    notAvailable("pickMaterial");
    return Node();
}

Node Engine::pickInstance(int, int)
{
    notAvailable("pickInstance");
    return Node();
}

unsigned long long Engine::pickInstanceAndMaterial(Node& instance, Node& material, String&, int, int)
{
    notAvailable("pickInstanceAndMaterial");
    instance = Node();
    material = Node();
    return 0;
}

bool Engine::generateRay(math::VecT<3, float>&, math::VecT<3, float>&, int, int)
{
    notAvailable("generateRay");
    return false;
}

float Engine::projectNearestRayPointToPivotAxis(math::VecT<3, float>, math::VecT<3, float>, int, int)
{
    notAvailable("projectNearestRayPointToPivotAxis");
    return 0.0f;
}

void Engine::instancesBoundingBoxes(math::VecT<3, float>& min, math::VecT<3, float>& max, ds::UInt64Vector)
{
    notAvailable("instancesBoundingBoxes");
    min = math::VecT<3, float>{};
    max = math::VecT<3, float>{};
}

} // namespace tq::quelt_sdk::impl
