#pragma once

// Entry points of the SDK that belong to no class.

#include "core/tq_export.h"
#include "core/system/tq_version.h"

namespace tq {
// The SDK's own version; node libraries that declare a newer SDK are refused.
TQ_API Version queltSdkVersion();
}

// Seconds since 1970-01-01 00:00:00 UTC at which the library was built; the
// same value as the core library's build date.
extern "C" TQ_API unsigned long long queltSdkBuildDate();
