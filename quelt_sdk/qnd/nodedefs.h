#pragma once

// The core node library's definition document, compiled into the library.
// The loader reads it when a scene loads the core library "quelt_nodes.qnd".

#include "core/containers/tq_vector.h"

namespace tq::quelt_sdk {

// The document's bytes (UTF-8 JSON with comments, no byte-order mark, no
// terminating zero), unpacked on the first call, safely also when several
// threads make it at once, and kept for the life of the process: every call
// returns the same vector.
ds::Vector<unsigned char> const& queltNodeDefs();

} // namespace tq::quelt_sdk
