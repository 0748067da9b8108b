#pragma once

// How many bytes the readers of binary layers may decode: structural tables
// and values together. A stage shares one budget among its layers; a layer
// read on its own gets one of kSdfDefaultDecodeBudget bytes. Decoded values
// are kept, so the budget is spent once per value, never returned.

#include <atomic>
#include <cstdint>

namespace tq::usd {

inline constexpr std::uint64_t kSdfDefaultDecodeBudget = std::uint64_t(4) << 30;

class SdfDecodeBudget {
public:
    explicit SdfDecodeBudget(std::uint64_t bytes = kSdfDefaultDecodeBudget) noexcept : limit_(bytes) {}

    // Takes bytes from the budget; false (and nothing taken) when fewer are left.
    bool Charge(std::uint64_t bytes) noexcept
    {
        std::uint64_t used = used_.load(std::memory_order_relaxed);
        do {
            if (bytes > limit_ - used)
                return false;
        } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
        return true;
    }
    std::uint64_t GetLimit() const noexcept { return limit_; }
    std::uint64_t GetUsed() const noexcept { return used_.load(std::memory_order_relaxed); }

private:
    std::uint64_t const limit_;
    std::atomic<std::uint64_t> used_{0};
};

} // namespace tq::usd
