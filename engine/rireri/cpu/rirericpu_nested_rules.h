#pragma once

// The rules both medium trackers share: priorities, the boolean bits of an
// instance, handing out a record and choosing the medium a path returns to.
// Templates over the record type, since the shadow-ray tracker keeps a
// lighter record than the path's.

#include "engine/base/instance.h"
#include "engine/base/material.h"
#include "engine/base/material_records.h"

#include <cstdint>
#include <limits>

namespace tq::quelt::rireri::cpu::impl {

// A record without a material has the lowest precedence.
inline std::int32_t priorityOf(Material const* material) noexcept
{
    return material != nullptr ? material->priority : std::numeric_limits<std::int32_t>::max();
}

inline bool isBooleanInstance(Instance const& instance) noexcept
{
    return (instance.flags & (instanceBooleanRemove | instanceBooleanSubtract)) != 0;
}

// The record flags an instance's boolean render flags give ("cut" sets the
// subtract bit too).
inline std::uint16_t booleanBits(Instance const& instance) noexcept
{
    std::uint16_t bits = 0;
    if (instance.flags & instanceBooleanRemove)
        bits |= NestedMedium::remove;
    if (instance.flags & instanceBooleanSubtract)
        bits |= NestedMedium::subtract;
    return bits;
}

// A fresh index below the high-water mark while there is room, else the
// first record not in use; -1 when all eight are taken. The record is marked
// used.
template <class Record, unsigned N>
int allocateRecord(Record (&records)[N], std::uint32_t& count) noexcept
{
    unsigned k = 0;
    if (count < N) {
        k = count++;
    } else {
        while (k < N && (records[k].flags & NestedMedium::used))
            ++k;
        if (k == N)
            return -1;
    }
    records[k].flags = NestedMedium::used;
    return static_cast<int>(k);
}

// The used record other than `current` of smallest priority (the later one
// on a tie); the base medium (record 0) only as the fallback.
template <class Record, unsigned N>
std::uint8_t chooseNext(Record const (&records)[N], std::uint32_t count, std::uint8_t current) noexcept
{
    unsigned const end = count < N ? count : N;
    std::uint8_t best = 0;
    std::int32_t bestPriority = 0;
    for (unsigned c = 1; c < end; ++c) {
        if (c == current || !(records[c].flags & NestedMedium::used))
            continue;
        std::int32_t const p = priorityOf(records[c].material);
        if (best == 0 || p <= bestPriority) {
            best = static_cast<std::uint8_t>(c);
            bestPriority = p;
        }
    }
    return best;
}

// The index of the used record entered through `instance`, or -1.
template <class Record, unsigned N>
int findInstance(Record const (&records)[N], std::uint32_t count, Instance const* instance) noexcept
{
    unsigned const end = count < N ? count : N;
    for (unsigned k = 0; k < end; ++k)
        if ((records[k].flags & NestedMedium::used) && records[k].instance == instance)
            return static_cast<int>(k);
    return -1;
}

// Bit of a material's flag byte: the material subtracts itself from the
// volumes it overlaps.
inline constexpr std::uint8_t materialAutoBoolean = 0x80;

} // namespace tq::quelt::rireri::cpu::impl
