#pragma once

#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"

#include <cstdint>
#include <ctime>

namespace tq::sys {

namespace impl {

// One moment, recorded twice: as a monotonic tick count for measuring
// durations and as calendar time for printing dates. Never changes.
class Time : public RefCounted {
public:
    Time() noexcept;
    ~Time() override = default;

    // Formats with strftime conversions; grows the buffer until the text fits.
    static tq::String _strftime(char const* fmt, std::tm const* record);

    uint64_t m_ticks = 0;
    std::time_t m_seconds = 0;
    std::tm m_local{}; // stays zero-filled when the conversion fails
    std::tm m_utc{};
};

} // namespace impl

// A time stamp of the moment it was made; copies share the stamp.
class TQ_API Time : public RefersTo<IRefCounted> {
public:
    Time();
    Time(Time const&) noexcept = default;
    Time& operator=(Time const&) noexcept = default;
    ~Time() override = default;

    static Time now();

    // Monotonic ticks at creation (nanoseconds on this platform).
    uint64_t value() const noexcept;
    // Microseconds from the stamp to now.
    uint64_t elapsed() const;
    // Microseconds from a to b; b must not be earlier than a.
    static uint64_t diff(Time const& a, Time const& b) noexcept;

    // Durations in the word form of String::formatMicroSeconds ("1.500ms" style).
    String elapsedToString() const;
    static String diffToSTring(Time const& a, Time const& b);
    static String diffToString(unsigned long long microseconds);

    // The stamp's calendar time through strftime conversions, local or UTC.
    String format(char const* fmt, bool local = true) const;
    // The calendar time of the call, formatted the same way.
    static String strftime(char const* fmt, bool local = true);
    // The current local year, 0 if it cannot be read.
    static unsigned int year();

private:
    impl::Time* stamp() const noexcept { return static_cast<impl::Time*>(m_ptr); }
};

} // namespace tq::sys
