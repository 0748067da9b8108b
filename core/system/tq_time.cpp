#include "core/system/tq_time.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>

namespace tq::sys {

namespace {

// The monotonic clock counts nanoseconds here, so a tick is one nanosecond;
// the rate is kept as a factor so the conversion reads the same as on clocks
// with another time base.
constexpr double kNanosecondsPerTick = 1.0;

uint64_t monotonicTicks() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t ticksToMicroseconds(uint64_t ticks) noexcept
{
    return static_cast<uint64_t>(static_cast<double>(ticks) * 0.001 * kNanosecondsPerTick);
}

} // namespace

namespace impl {

Time::Time() noexcept : m_ticks(monotonicTicks()), m_seconds(std::time(nullptr))
{
    // The reentrant forms: every stamp converts into its own records.
    if (!localtime_r(&m_seconds, &m_local))
        std::memset(&m_local, 0, sizeof m_local);
    if (!gmtime_r(&m_seconds, &m_utc))
        std::memset(&m_utc, 0, sizeof m_utc);
}

tq::String Time::_strftime(char const* fmt, std::tm const* record)
{
    if (!fmt || !*fmt || !record)
        return tq::String();
    // strftime reports 0 both for "did not fit" and for an empty result; a
    // trailing blank makes every result non-empty, so 0 only ever means the
    // buffer was too small and growing it always ends.
    std::string const format = std::string(fmt) + ' ';
    for (std::size_t size = 100;; size += 100) {
        char* block = static_cast<char*>(std::malloc(size));
        if (!block)
            return tq::String();
        std::size_t const n = ::strftime(block, size, format.c_str(), record);
        if (n != 0) {
            tq::String result(block, static_cast<unsigned long>(n - 1));
            std::free(block);
            return result;
        }
        std::free(block);
    }
}

} // namespace impl

Time::Time() : RefersTo<IRefCounted>(new impl::Time()) {}

Time Time::now() { return Time(); }

uint64_t Time::value() const noexcept { return stamp()->m_ticks; }

uint64_t Time::elapsed() const { return diff(*this, Time()); }

uint64_t Time::diff(Time const& a, Time const& b) noexcept
{
    return ticksToMicroseconds(b.stamp()->m_ticks - a.stamp()->m_ticks);
}

String Time::elapsedToString() const { return diffToString(elapsed()); }

String Time::diffToSTring(Time const& a, Time const& b) { return diffToString(diff(a, b)); }

String Time::diffToString(unsigned long long microseconds) { return String::formatMicroSeconds(microseconds, false); }

String Time::format(char const* fmt, bool local) const
{
    return impl::Time::_strftime(fmt, local ? &stamp()->m_local : &stamp()->m_utc);
}

String Time::strftime(char const* fmt, bool local) { return Time().format(fmt, local); }

unsigned int Time::year()
{
    unsigned int value = 0;
    if (!String::parse(strftime("%Y", true), value, String::Dec))
        return 0;
    return value;
}

} // namespace tq::sys
