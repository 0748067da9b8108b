#pragma once

// The one place the engine includes the ray tracing kernel from, so that a
// change of its major version touches this header only.

#include <embree3/rtcore.h>
