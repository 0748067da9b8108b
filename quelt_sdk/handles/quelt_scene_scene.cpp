#include "quelt_sdk/handles/quelt_scene_scene.h"

namespace tq::quelt_sdk {

// Out of line so that the handle's virtual table lives in the library.
Scene::~Scene() = default;

} // namespace tq::quelt_sdk
