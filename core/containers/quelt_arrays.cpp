#include "core/containers/quelt_arrays.h"

#include <bit>

#include <sys/mman.h>
#include <unistd.h>

namespace tq::quelt::impl {

namespace {

// Every block starts with a header of one alignment unit, whose last word
// holds the length of the block's own mapping (0: the block is on the heap).
constexpr std::size_t kHeader = kRawAlignment;

std::size_t& mappedLength(void* block) noexcept
{
    return *reinterpret_cast<std::size_t*>(static_cast<unsigned char*>(block) - sizeof(std::size_t));
}

std::size_t pageSize() noexcept
{
    static std::size_t const size = [] {
        long const s = ::sysconf(_SC_PAGESIZE);
        return s > 0 ? static_cast<std::size_t>(s) : std::size_t(4096);
    }();
    return size;
}

} // namespace

void* allocBlock(std::size_t bytes) noexcept
{
    if (bytes > std::numeric_limits<std::size_t>::max() - kHeader - pageSize())
        return nullptr;
    std::size_t const total = bytes + kHeader;
    if (total >= kMappedBytes) {
        std::size_t const length = (total + pageSize() - 1) / pageSize() * pageSize();
        void* const base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return nullptr;
        void* const block = static_cast<unsigned char*>(base) + kHeader;
        mappedLength(block) = length;
        return block;
    }
    void* const base = ::operator new(total, std::align_val_t{kRawAlignment}, std::nothrow);
    if (base == nullptr)
        return nullptr;
    void* const block = static_cast<unsigned char*>(base) + kHeader;
    mappedLength(block) = 0;
    return block;
}

void freeBlock(void* block) noexcept
{
    if (block == nullptr)
        return;
    std::size_t const length = mappedLength(block);
    void* const base = static_cast<unsigned char*>(block) - kHeader;
    if (length != 0)
        ::munmap(base, length);
    else
        ::operator delete(base, std::align_val_t{kRawAlignment});
}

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
