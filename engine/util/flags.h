#pragma once

// A small set of bit flags over an unsigned integer type: the bits a caller
// asks for travel as one value and are tested by mask.

#include <type_traits>

namespace tq::quelt {

template <class T>
class Flags {
    static_assert(std::is_unsigned_v<T>, "flags are bits of an unsigned type");

public:
    constexpr Flags() noexcept = default;
    constexpr Flags(T bits) noexcept : m_bits(bits) {}

    constexpr T value() const noexcept { return m_bits; }
    // Whether any bit of mask is set.
    constexpr bool has(T mask) const noexcept { return (m_bits & mask) != 0; }
    constexpr void set(T mask) noexcept { m_bits = static_cast<T>(m_bits | mask); }
    constexpr void clear(T mask) noexcept { m_bits = static_cast<T>(m_bits & ~mask); }

    constexpr bool operator==(Flags const&) const noexcept = default;

private:
    T m_bits = 0;
};

} // namespace tq::quelt
