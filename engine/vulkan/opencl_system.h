#pragma once

// The slot beside the Vulkan context where an OpenCL device would live. No
// OpenCL work exists: both lists stay empty for the life of the object.

#include "core/containers/quelt_arrays.h"

namespace tq::quelt::ocl {

class OpenCLsystem {
public:
    Vector<void*, true> platforms;
    Vector<void*, true> devices;
};

} // namespace tq::quelt::ocl
