#pragma once

// Expanding an indexed primvar: the values array holds each distinct value
// once and the indices say which value every element takes. With an element
// size k, element i takes the k values that start at k * indices[i].

#include "usd/sdk/vt/vt_array.h"
#include "usd/sdk/vt/vt_value.h"

#include <cstddef>
#include <string>

namespace tq::usd {

// The flattened values of `value` as VtArray<T>. Without indices the array is
// copied as it stands. Fails, leaving `out` empty, when the value holds no
// VtArray<T> (no conversion is made: half or double coordinates do not read
// as float ones), when the element size is not positive, or when an index
// points outside the values; `reason` (when given) then says why.
template <class T>
bool UsdGeomFlattenPrimvar(VtValue const& value, VtArray<int> const& indices, int elementSize, VtArray<T>* out,
                           std::string* reason = nullptr)
{
    auto fail = [&](std::string text) {
        out->clear();
        if (reason)
            *reason = std::move(text);
        return false;
    };
    if (!value.IsHolding<VtArray<T>>())
        return fail("the primvar's value is not of the requested array type");
    VtArray<T> const& values = value.UncheckedGet<VtArray<T>>();
    if (indices.empty()) {
        *out = values;
        return true;
    }
    if (elementSize < 1)
        return fail("the primvar's element size " + std::to_string(elementSize) + " is not positive");
    std::size_t const k = static_cast<std::size_t>(elementSize);
    std::size_t const distinct = values.size() / k;
    VtArray<T> result;
    result.resize(indices.size() * k);
    T* dst = result.data();
    std::size_t invalid = 0;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        int const index = indices[i];
        if (index < 0 || static_cast<std::size_t>(index) >= distinct) {
            ++invalid;
            continue;
        }
        for (std::size_t j = 0; j < k; ++j)
            dst[i * k + j] = values[static_cast<std::size_t>(index) * k + j];
    }
    if (invalid != 0)
        return fail(std::to_string(invalid) + " of " + std::to_string(indices.size())
                    + " primvar indices point outside its " + std::to_string(distinct) + " values");
    *out = std::move(result);
    return true;
}

} // namespace tq::usd
