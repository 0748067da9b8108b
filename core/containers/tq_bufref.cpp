#include "core/containers/tq_bufref.h"

namespace tq {

uint64_t BufRef::typeSize() const noexcept
{
    return dataTypeSize(type);
}

uint64_t BufRef::typeElemSize() const noexcept
{
    return dataTypeElemSize(type);
}

uint64_t BufRef::typeElemCount() const noexcept
{
    return dataTypeElemCount(type);
}

char const* BufRef::check() const noexcept
{
    if (!ptr)
        return "BufRef 'ptr' is null.";
    if (count == 0)
        return "BufRef 'count' is zero.";
    if (typeSize() == 0)
        return "BufRef typeSize is zero.";
    // Null has an element size but no components, so nothing can be moved.
    if (typeElemSize() == 0)
        return "BufRef typeElemSize is zero.";
    return nullptr;
}

} // namespace tq
