#pragma once

// The material contexts of a batch of path slots: one room per slot, each a
// MaterialContext header with the material's own bytes right behind it.
// Every room has the size the scene's largest material declares
// (Material::contextSize), so a scene of plain materials does not hold the
// full MaterialContextBig per slot that the largest possible material needs.

#include "engine/base/material_records.h"

#include <cstddef>
#include <cstdint>

namespace tq::quelt {

// What a room begins with; the material's bytes follow the header.
struct MaterialContextRoom {
    MaterialContext context;
};

class MaterialContextRooms {
public:
    // Rooms are a whole number of headers' alignment long.
    static constexpr std::size_t kAlignment = alignof(MaterialContext);
    // The largest room: a header and the full data room of MaterialContextBig.
    static constexpr std::size_t kLargestRoom = sizeof(MaterialContextBig);

    MaterialContextRooms() noexcept = default;
    ~MaterialContextRooms() { free(); }
    MaterialContextRooms(MaterialContextRooms const&) = delete;
    MaterialContextRooms& operator=(MaterialContextRooms const&) = delete;

    // The room a material of `contextSize` bytes needs (header included):
    // at least a header, rounded up to the alignment; the largest room for a
    // size that is unknown (all ones) or larger than a MaterialContextBig.
    static std::size_t roomFor(std::uint32_t contextSize) noexcept;

    // `count` rooms of roomFor(contextSize) bytes each, all bytes zero;
    // without a size, rooms any material fits in. Rooms of that size and
    // number already held are kept with what they hold. False when the
    // memory cannot be had: nothing is held then.
    bool create(std::uint32_t count, std::uint32_t contextSize = ~0u) noexcept;
    void free() noexcept;

    MaterialContextRoom& operator[](std::uint32_t i) noexcept
    {
        return *reinterpret_cast<MaterialContextRoom*>(bytes + std::size_t(i) * stride);
    }
    MaterialContextRoom const& operator[](std::uint32_t i) const noexcept
    {
        return *reinterpret_cast<MaterialContextRoom const*>(bytes + std::size_t(i) * stride);
    }

    std::uint32_t size() const noexcept { return count; }
    std::size_t roomBytes() const noexcept { return stride; }

private:
    void* allocation = nullptr; // what calloc gave; `bytes` is its aligned start
    std::byte* bytes = nullptr;
    std::size_t stride = 0;
    std::uint32_t count = 0;
};

} // namespace tq::quelt
