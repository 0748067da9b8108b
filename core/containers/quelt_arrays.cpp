#include "core/containers/quelt_arrays.h"

#include <bit>

namespace tq::quelt::impl {

std::uint64_t grownCapacity(std::uint64_t size, std::uint64_t capacity, std::uint64_t elemSize) noexcept
{
    constexpr std::uint64_t maxU64 = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint64_t mib2 = 2ull << 20;
    constexpr std::uint64_t mib4 = 4ull << 20;

    if (elemSize == 0 || size == maxU64 || size + 1 > maxU64 / elemSize || capacity > maxU64 / elemSize)
        return 0;
    std::uint64_t const needed = (size + 1) * elemSize;
    // Borrowed storage has no capacity; counting its elements as held keeps
    // the step rule from handing back fewer slots than there are elements.
    std::uint64_t const held = (capacity > size ? capacity : size) * elemSize;

    std::uint64_t bytes = 16;
    if (needed >= 17) {
        if (needed > (1ull << 62))
            return 0;
        std::uint64_t pow2 = std::bit_ceil(needed);
        // Doubling early keeps a vector that is filled to a known size from
        // growing twice in quick succession.
        if (needed >= pow2 / 4 * 3)
            pow2 *= 2;
        if (pow2 > held && pow2 - held > mib4) {
            if (held > maxU64 - mib4 - mib2)
                return 0;
            bytes = (held + mib4) / mib4 * mib4;
            if (bytes < held + mib2)
                bytes += mib2;
        } else {
            bytes = pow2;
        }
    }
    std::uint64_t const elems = (bytes + elemSize - 1) / elemSize;
    return elems > size ? elems : size + 1;
}

} // namespace tq::quelt::impl
