#pragma once

// The render engine's own version and build stamp, beside those of the core
// and SDK libraries.

#include "core/system/tq_version.h"
#include "core/tq_export.h"

namespace tq {
// 26.4.0.0.
TQ_API Version queltVersion();
}

// Seconds since 1970-01-01 00:00:00 UTC at which the library was built; the
// same stamp as the core and SDK libraries.
extern "C" TQ_API unsigned long long queltBuildDate();
