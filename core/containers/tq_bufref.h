#pragma once

#include "core/containers/tq_datatype.h"
#include "core/containers/tq_elements.h"
#include "core/tq_export.h"

#include <cstdint>

namespace tq {

template <class T>
struct BufRefT;

// A typed view of a caller's array, passed by value; it never owns the array.
// Element i starts at ptr + offset + i * stride (all in bytes); a stride of 0
// means the element size of `type`. All fields zero is the empty reference.
struct TQ_API BufRef {
    void* ptr = nullptr;
    DataType type = DataType::Null;
    uint64_t count = 0;
    uint64_t stride = 0;
    uint64_t offset = 0;
    // The receiver takes the array over. Views of typed vectors leave it
    // false: they point into storage the vector keeps.
    bool takeOwnership = false;

    // Element size of `type`; 0 for a number that names no type.
    uint64_t typeSize() const noexcept;
    // Component size of `type`; 0 for Null and for a number that names no type.
    uint64_t typeElemSize() const noexcept;
    // Components per element; 0 where either size is 0.
    uint64_t typeElemCount() const noexcept;

    // Whether the view may be read or written: the message of the first test
    // it fails, in the order every reader and writer reports them, or null
    // when it passes.
    char const* check() const noexcept;

    // The same bytes viewed as elements of T. A view that already holds
    // elements of T's size keeps its count; otherwise the count is rescaled
    // by the two element sizes (truncated). The byte offset still addresses
    // the same first element, so it is kept as it is.
    template <class T>
    BufRefT<T> as() const noexcept;
};

// A BufRef whose elements are known to be T.
template <class T>
struct BufRefT : BufRef {
    BufRefT() noexcept { type = dataTypeOf<T>; }

    T* data() const noexcept { return reinterpret_cast<T*>(static_cast<unsigned char*>(ptr) + offset); }
    uint64_t size() const noexcept { return count; }
    T& operator[](uint64_t i) const noexcept
    {
        uint64_t const step = stride ? stride : sizeof(T);
        return *reinterpret_cast<T*>(static_cast<unsigned char*>(ptr) + offset + i * step);
    }
};

template <class T>
BufRefT<T> BufRef::as() const noexcept
{
    BufRefT<T> view;
    uint64_t const from = typeSize();
    view.ptr = ptr;
    view.count = from == sizeof(T) ? count : count * from / sizeof(T);
    view.stride = sizeof(T);
    view.offset = offset;
    view.takeOwnership = false;
    return view;
}

} // namespace tq
