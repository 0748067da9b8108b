#include "engine/base/material_context_rooms.h"

#include <limits>
#include <new>

namespace tq::quelt {

std::size_t MaterialContextRooms::roomFor(std::uint32_t contextSize) noexcept
{
    if (contextSize == ~0u || contextSize > kLargestRoom)
        return kLargestRoom;
    std::size_t const wanted = contextSize < sizeof(MaterialContext) ? sizeof(MaterialContext) : contextSize;
    return (wanted + kAlignment - 1) / kAlignment * kAlignment;
}

bool MaterialContextRooms::create(std::uint32_t n, std::uint32_t contextSize) noexcept
{
    std::size_t const room = roomFor(contextSize);
    if (bytes != nullptr && n == count && room == stride)
        return true;
    free();
    if (n == 0)
        return true;
    if (std::size_t(n) > std::numeric_limits<std::size_t>::max() / room)
        return false;
    // Pages of rooms no path reaches are never touched, so they cost address
    // space only.
    void* memory = ::operator new(std::size_t(n) * room, std::align_val_t{kAlignment}, std::nothrow);
    if (memory == nullptr)
        return false;
    bytes = static_cast<std::byte*>(memory);
    stride = room;
    count = n;
    return true;
}

void MaterialContextRooms::free() noexcept
{
    if (bytes != nullptr)
        ::operator delete(static_cast<void*>(bytes), std::align_val_t{kAlignment});
    bytes = nullptr;
    stride = 0;
    count = 0;
}

} // namespace tq::quelt
