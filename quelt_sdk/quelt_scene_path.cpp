#include "quelt_sdk/quelt_scene_path.h"

namespace tq::quelt_sdk {

// Out of line so that the handle's virtual table lives in the library.
Path::~Path() = default;

} // namespace tq::quelt_sdk
