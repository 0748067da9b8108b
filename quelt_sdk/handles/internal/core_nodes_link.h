#pragma once

// Internal to the SDK: not part of the public headers, and hidden in the
// shared library.

// Whether the core node library's link marker, the exported C function
// "queltCoreNodesLinked", is visible to a whole-process symbol lookup. Nothing
// is logged; the lookup's error text stays in the current error of tq::os.
// A host that links the core nodes statically must export the executable's
// symbols (-rdynamic) for the marker to be found.
extern "C" bool impl_queltCoreNodesLinked();
