#include "quelt_sdk/quelt_scene_libinfo.h"

namespace tq::quelt_sdk {

// Out of line so that the handle's virtual table lives in the library.
LibInfo::~LibInfo() = default;

} // namespace tq::quelt_sdk
