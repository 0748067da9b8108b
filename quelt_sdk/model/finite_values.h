#pragma once

// Numbers that are not finite (infinities, NaN) in stored values: the scene
// files keep them as written, and a render takes defaults in their place, so
// both ask the same questions of a value.

#include "core/containers/tq_datatype.h"
#include "quelt_sdk/model/attrdata.h"

#include <cstdint>

namespace tq::quelt_sdk::impl {

// Whether every component of a Real, vector or matrix value is finite; true
// for values of every other type, which hold no such components.
bool finiteComponents(AttrData const& value) noexcept;

// The float or double components of a buffer that are not finite: how many,
// and the index of the first, counted over the components of all elements.
struct NonFinite {
    std::uint64_t count = 0;
    std::uint64_t first = 0;
};

// Elements of `type` start `stride` bytes apart (0: packed). Buffers of
// integer components have none.
NonFinite nonFiniteComponents(void const* data, DataType type, std::uint64_t elements, std::uint64_t stride = 0);

// Sets the float or double components of a packed buffer that are not
// finite to 0.
void zeroNonFiniteComponents(void* data, DataType type, std::uint64_t elements);

} // namespace tq::quelt_sdk::impl
