#include "core/system/tq_log_once.h"

#include "core/system/tq_logging.h"

#include <cstdarg>

namespace tq {

namespace {

std::atomic<std::uint64_t> g_round{1};

} // namespace

void beginLogRound()
{
    g_round.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t logRound()
{
    return g_round.load(std::memory_order_relaxed);
}

bool LogOnce::claim() noexcept
{
    std::uint64_t const round = g_round.load(std::memory_order_relaxed);
    std::uint64_t seen = m_round.load(std::memory_order_relaxed);
    if (seen == round)
        return false;
    // Of several threads meeting the warning at once, one logs it.
    return m_round.compare_exchange_strong(seen, round, std::memory_order_relaxed);
}

bool LogOnce::warning(char const* fmt, ...)
{
    if (!claim())
        return false;
    // The log drops a message equal to the one before it: the same warning
    // in the next render, with nothing logged in between, must still show.
    logNewLine();
    va_list args;
    va_start(args, fmt);
    logMessagev(LogType::Warning, fmt, args);
    va_end(args);
    return true;
}

} // namespace tq
