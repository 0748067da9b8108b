#include "quelt_sdk/quelt_scene_input.h"

namespace tq::quelt_sdk {

// Out of line so that the handle's virtual table lives in the library.
Input::~Input() = default;

} // namespace tq::quelt_sdk
