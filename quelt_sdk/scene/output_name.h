#pragma once

// The rule for a file name that comes from a scene file: only its last
// file-name component is kept, so a name can never steer a write into
// another directory. A name that tried to be more is reported in the log.

#include "core/text/tq_string.h"

namespace tq::quelt_sdk::impl {

// "a/b\\c" gives "c", ".." and "x/.." give "", an empty or plain name stays.
String fileNameOnly(String const& name);

} // namespace tq::quelt_sdk::impl
