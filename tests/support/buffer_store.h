#pragma once

// Stores a vector's elements in a Buffer input as elements of a data type
// (copied): the mesh tests and benchmarks build their nodes with it.

#include "core/containers/tq_bufref.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <vector>

namespace tq_test {

// The count is the vector's bytes in elements of `type`.
template <class T>
bool storeBuffer(tq::quelt_sdk::Input input, tq::DataType type, std::vector<T> const& values)
{
    tq::BufRef buffer;
    buffer.ptr = const_cast<T*>(values.data());
    buffer.type = type;
    buffer.count = values.size() * sizeof(T) / buffer.typeSize();
    return input.setBuffer(buffer);
}

} // namespace tq_test
