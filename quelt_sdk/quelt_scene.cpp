#include "quelt_sdk/quelt_scene.h"

namespace tq::quelt_sdk {

// Out of line so that each handle's virtual table lives in the library.
Input::~Input() = default;
Output::~Output() = default;
Node::~Node() = default;
Layout::~Layout() = default;
Path::~Path() = default;

} // namespace tq::quelt_sdk
