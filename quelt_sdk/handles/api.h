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

// Whether the core node library's link marker, the exported C function
// "queltCoreNodesLinked", is visible to a whole-process symbol lookup. Nothing
// is logged; the lookup's error text stays in the current error of tq::os.
// A host that links the core nodes statically must export the executable's
// symbols (-rdynamic) for the marker to be found.
extern "C" TQ_API bool impl_queltCoreNodesLinked();
