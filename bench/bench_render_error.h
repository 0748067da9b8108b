#pragma once

// The error of a render measured from two independent renders of the same
// scene (other seeds), so that no converged reference is needed.

#include "tests/engine/scene_kit.h"

#include <cstddef>

namespace bench {

// Relative mean squared error of one render: half the mean squared
// difference of two independent renders' pixels over their squared mean.
inline double relativeMse(scene_kit::Image const& a, scene_kit::Image const& b)
{
    double squares = 0.0;
    double mean = 0.0;
    for (std::size_t i = 0; i < a.xyz.size(); ++i) {
        double const d = double(a.xyz[i].y) - double(b.xyz[i].y);
        squares += d * d;
        mean += 0.5 * (double(a.xyz[i].y) + double(b.xyz[i].y));
    }
    double const n = double(a.xyz.size());
    if (!(n > 0.0))
        return 0.0;
    mean /= n;
    return mean > 0.0 ? 0.5 * squares / n / (mean * mean) : 0.0;
}

} // namespace bench
