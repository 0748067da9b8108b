#pragma once

// Warnings that are given once per round of work rather than once per call.
// A round is one render: the engine opens a new round whenever a render
// starts, and each LogOnce logs its warning the first time it is met in a
// round. Parts of the system that stand in for work still to come use it to
// say what they leave out without repeating themselves on every pixel, node
// or iteration.
//
// Cheap enough for hot loops: a call in a round that has already warned is
// two relaxed atomic loads and a comparison.

#include "core/tq_export.h"

#include <atomic>
#include <cstdint>

namespace tq {

// Opens a new round: every LogOnce may warn once more.
TQ_API void beginLogRound();
// The current round, counting from 1.
TQ_API std::uint64_t logRound();

class TQ_API LogOnce {
public:
    constexpr LogOnce() noexcept = default;
    LogOnce(LogOnce const&) = delete;
    LogOnce& operator=(LogOnce const&) = delete;

    // Logs the warning when this is the first call of the round; true then.
    bool warning(char const* fmt, ...) __attribute__((format(printf, 2, 3)));

private:
    // Claims the current round; false when an earlier call claimed it.
    bool claim() noexcept;

    std::atomic<std::uint64_t> m_round{0};
};

} // namespace tq
