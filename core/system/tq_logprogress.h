#pragma once

// Progress of long operations travels through the log as messages of type
// LogType::Progress. The console never prints them; a host that subscribes to
// the log recognises them by their type and reads them with the functions
// below. A message is "<fraction>|<text>": "0|task" begins a task, "1|" ends
// it, anything in between reports the fraction done.

#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"

#include <cstdint>

namespace tq {

// ---- Progress messages -------------------------------------------------------

TQ_API void logProgressBegin(String task);
TQ_API void logProgressEnd();
// The fraction as a number text, "|", then the printf-style text.
TQ_API void logProgress(double value, char const* fmt, ...) __attribute__((format(printf, 2, 3)));

// A value message of fraction 0 or 1 reads as a begin or end message: the
// texts are the same.
TQ_API bool logIsProgressBegin(String message);
TQ_API bool logIsProgressEnd(String message);
// The number before the first '|'; -1 when there is no '|' or no number.
TQ_API double logProgressValue(String message);
// The text after the first '|'; empty when there is none.
TQ_API String logProgressText(String message);

// ---- Progress reporter for a loop over a known number of items ----------------

namespace impl {

class LogProgress : public RefCounted {
public:
    LogProgress(tq::String name, uint64_t total, uint64_t minimum);
    // A reporter dropped before it ended still closes its task.
    ~LogProgress() override;

    LogProgress(LogProgress const&) = delete;
    LogProgress& operator=(LogProgress const&) = delete;

    void start();
    void step(long long index);
    void end();
    uint64_t stepSize() const noexcept { return m_step; }

    // About 10 to 100 reports over the whole loop: every item up to 100 items,
    // otherwise total / 10^(k+1) for the smallest k with total / 10^k <= 1009.
    static uint64_t intervalFor(uint64_t total) noexcept;

private:
    bool reports() const noexcept { return m_total > m_minimum; }

    tq::String m_name;  // the task, also the text of every value message
    uint64_t m_total;   // number of items
    uint64_t m_step;    // reporting interval in items; 0 never reports
    int64_t m_current = 0;
    uint64_t m_minimum; // nothing is reported unless m_total exceeds it
    bool m_started = false;
    bool m_ended = false;
};

} // namespace impl

// One thread drives a reporter: it holds no lock of its own.
class TQ_API LogProgress : public RefersTo<IRefCounted> {
public:
    // Reports only when total > minimum; with start, begins at once.
    LogProgress(String name, unsigned long total, unsigned long minimum, bool start);

    LogProgress(LogProgress const& other) noexcept = default;
    LogProgress& operator=(LogProgress const& other) noexcept = default;
    ~LogProgress() override = default;

    // Once only: logs the begin message with the name.
    void start();
    // Counts one item and reports at every interval. A negative index means the
    // next item; an index behind the counter is ignored, one ahead of it moves
    // the counter there before counting.
    void step(long long index);
    // Once only: logs the end message. The last handle going away ends it too.
    void end();
    unsigned long stepSize() const;

private:
    impl::LogProgress* reporter() const noexcept { return impl<impl::LogProgress>(); }
};

} // namespace tq
