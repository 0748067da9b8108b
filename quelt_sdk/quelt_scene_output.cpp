#include "quelt_sdk/quelt_scene_output.h"

namespace tq::quelt_sdk {

// Out of line so that the handle's virtual table lives in the library.
Output::~Output() = default;

} // namespace tq::quelt_sdk
