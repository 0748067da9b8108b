#include "engine/base/material_context_rooms.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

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
    if (std::size_t(n) > (std::numeric_limits<std::size_t>::max() - kAlignment) / room)
        return false;
    // The rooms begin zeroed: a material's hit sets only the header fields
    // it uses, so a field no hit of the slot has set yet is read as it was
    // allocated. Memory another thread freed holds that thread's leftovers,
    // and which memory a start gets depends on how the threads ran: a stale
    // byte read as a random-walk medium kind changed the image now and then.
    // calloc leaves fresh pages untouched, so the pages of rooms no path
    // reaches still cost address space only.
    void* const memory = std::calloc(std::size_t(n) * room + kAlignment, 1);
    if (memory == nullptr)
        return false;
    auto const address = reinterpret_cast<std::uintptr_t>(memory);
    allocation = memory;
    bytes = reinterpret_cast<std::byte*>((address + kAlignment - 1) / kAlignment * kAlignment);
    stride = room;
    count = n;
    return true;
}

void MaterialContextRooms::free() noexcept
{
    std::free(allocation);
    allocation = nullptr;
    bytes = nullptr;
    stride = 0;
    count = 0;
}

} // namespace tq::quelt
