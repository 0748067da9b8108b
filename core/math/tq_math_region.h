#pragma once

#include "core/math/tq_math_base.h"

namespace tq::math {

// A rectangle of an image: its size, then its offset in the image.
template <typename T>
struct RegionT {
    using ComponentType = T;
    static constexpr std::size_t componentCount = 4;

    T width;
    T height;
    T x;
    T y;
};

static_assert(impl::isPackedValue<RegionT<int>> && sizeof(RegionT<int>) == 16);

} // namespace tq::math
