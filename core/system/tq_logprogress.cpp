/*
 * Turns the progress of a loop into log messages and reads them back. The writing functions join a
 * number, a bar and a text for logMessage; the reading ones split at the first bar. The reporter
 * keeps an item counter and decides in step() which items earn a message. The handle class at the
 * end forwards to a heap-allocated reporter that its copies share.
 */
#include "core/system/tq_logprogress.h"

#include "core/system/tq_logging.h"

namespace tq {

// ---- Progress messages -------------------------------------------------------

void logProgressBegin(String task) { logMessage(LogType::Progress, String("0|") + task); }

void logProgressEnd() { logMessage(LogType::Progress, String("1|")); }

void logProgress(double value, char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    String const text = String::formatv(fmt, args);
    va_end(args);
    logMessage(LogType::Progress, String::format(value) + "|" + text);
}

// The bar is part of the test: "0.25|x" also starts with 0 but is no begin message.
bool logIsProgressBegin(String message) { return message.startsWith(String("0|")); }

bool logIsProgressEnd(String message) { return message.startsWith(String("1|")); }

double logProgressValue(String message)
{
    int const bar = message.find('|');
    if (bar < 0)
        return -1.0;
    double value = 0.0;
    if (!String::parse(message.left(static_cast<unsigned long>(bar)), value))
        return -1.0;
    return value;
}

String logProgressText(String message)
{
    int const bar = message.find('|');
    if (bar < 0)
        return String();
    // Later bars belong to the text: "0.5|a|b" yields "a|b".
    return message.substring(static_cast<unsigned long>(bar) + 1);
}

// ---- Reporter ----------------------------------------------------------------

namespace impl {

uint64_t LogProgress::intervalFor(uint64_t total) noexcept
{
    if (total < 101)
        return total;
    uint64_t x = total;
    uint64_t q = 0;
    // For 5000, x drops to 500 and q ends at 50, giving 100 reports; 1010 drops to 101 and yields
    // 10.
    for (;;) {
        q = x / 10;
        if (x <= 1009)
            break;
        x = q;
    }
    return q;
}

LogProgress::LogProgress(tq::String name, uint64_t total, uint64_t minimum)
    : m_name(name), m_total(total), m_step(intervalFor(total)), m_minimum(minimum)
{
}

LogProgress::~LogProgress()
{
    if (!m_ended)
        end();
}

void LogProgress::start()
{
    if (m_started)
        return;
    m_started = true;
    if (reports())
        logProgressBegin(m_name);
}

void LogProgress::step(long long index)
{
    if (index >= 0) {
        // After step(7) the counter is 8, so a second step(7) is dropped and no item counts twice.
        if (m_current > index)
            return;
        m_current = index;
    }
    // Tested before counting, so item 0 reports too. An index that jumps over a multiple of the
    // interval skips that report.
    if (reports() && m_step != 0 && static_cast<uint64_t>(m_current) % m_step == 0) {
        double const fraction = static_cast<double>(m_current) / static_cast<double>(m_total);
        // The name is data: built by concatenation, never used as a format.
        logMessage(LogType::Progress, tq::String::format(fraction) + "|" + m_name);
    }
    ++m_current;
}

void LogProgress::end()
{
    if (m_ended)
        return;
    m_ended = true;
    if (reports())
        logProgressEnd();
}

} // namespace impl

LogProgress::LogProgress(String name, unsigned long total, unsigned long minimum, bool start)
    : RefersTo<IRefCounted>(new impl::LogProgress(name, total, minimum))
{
    if (start)
        reporter()->start();
}

void LogProgress::start() { reporter()->start(); }

void LogProgress::step(long long index) { reporter()->step(index); }

void LogProgress::end() { reporter()->end(); }

unsigned long LogProgress::stepSize() const { return reporter()->stepSize(); }

} // namespace tq
