#include "quelt_sdk/quelt_scene_layout.h"

namespace tq::quelt_sdk {

// Out of line so that the handle's virtual table lives in the library.
Layout::~Layout() = default;

} // namespace tq::quelt_sdk
