#pragma once

// How the UV context nodes hand a UV set on: two doubles, each the float
// widened and nothing else, so a UV of 0.1f reads 0.100000001490116...

#include "core/containers/quelt_small_types.h"

namespace tq::nodes {

inline void writeUv(void* out, quelt::float2 uv) noexcept
{
    double* const value = static_cast<double*>(out);
    value[0] = static_cast<double>(uv.x);
    value[1] = static_cast<double>(uv.y);
}

} // namespace tq::nodes
