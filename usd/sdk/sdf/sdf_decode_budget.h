#pragma once

// How many bytes the readers of binary layers may decode: structural tables
// and values together. A stage shares one budget among its layers; a layer
// read on its own gets one of kSdfDefaultDecodeBudget bytes. Decoded values
// are kept, so the budget is spent once per value, never returned.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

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

// The budget the readers charge when their caller names none, for the
// thread that holds the scope: a stage holds one while it opens its layers,
// so a layer it reads first charges the stage. A layer already open keeps
// the budget it was read with.
class SdfDecodeBudgetScope {
public:
    explicit SdfDecodeBudgetScope(std::shared_ptr<SdfDecodeBudget> budget) : previous_(std::move(current()))
    {
        current() = std::move(budget);
    }
    ~SdfDecodeBudgetScope() { current() = std::move(previous_); }
    SdfDecodeBudgetScope(SdfDecodeBudgetScope const&) = delete;
    SdfDecodeBudgetScope& operator=(SdfDecodeBudgetScope const&) = delete;

    // Null outside every scope.
    static std::shared_ptr<SdfDecodeBudget> Current() { return current(); }

private:
    static std::shared_ptr<SdfDecodeBudget>& current()
    {
        thread_local std::shared_ptr<SdfDecodeBudget> budget;
        return budget;
    }
    std::shared_ptr<SdfDecodeBudget> previous_;
};

} // namespace tq::usd
