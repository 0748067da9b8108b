#pragma once

// Sums and products of the counts the pre-read checks take from outside
// files: a count past 64 bits stays at the largest, so it still passes any
// bound it is held to.

#include <cstdint>
#include <limits>

namespace tq::quelt_sdk {

inline constexpr std::uint64_t saturatedCount = std::numeric_limits<std::uint64_t>::max();

inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > saturatedCount - b ? saturatedCount : a + b;
}

inline std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > saturatedCount / b ? saturatedCount : a * b;
}

} // namespace tq::quelt_sdk
