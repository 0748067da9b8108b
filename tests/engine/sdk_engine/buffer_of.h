#pragma once

// A buffer value that lends a vector's elements, for tests that give a mesh
// its polygons, points and normals through the SDK (which copies them).

#include "core/containers/tq_bufref.h"
#include "core/containers/tq_datatype.h"

#include <vector>

namespace sdk_engine_test {

template <class T>
tq::BufRef bufferOf(std::vector<T> const& values, tq::DataType type)
{
    tq::BufRef buffer;
    buffer.ptr = const_cast<T*>(values.data());
    buffer.type = type;
    buffer.count = values.size();
    return buffer;
}

} // namespace sdk_engine_test
