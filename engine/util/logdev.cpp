// The developer log channel and the record of runtime assertions.

#include "engine/util/logdev.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_os.h"
#include "core/text/tq_string.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace tq::quelt {

// ---- Developer log -------------------------------------------------------------------

bool logDevEnabled()
{
    static bool const on = os::getEnv(String("QUELT_LOG_DEV")) == "1";
    return on;
}

// As the process log's own entry points, behind the channel's switch.
#define TQ_LOG_DEV_FORWARD(name, type, target)                                                                         \
    void name(char const* fmt, ...)                                                                                    \
    {                                                                                                                  \
        if (!logDevEnabled())                                                                                          \
            return;                                                                                                    \
        va_list args;                                                                                                  \
        va_start(args, fmt);                                                                                           \
        target(type, fmt, args);                                                                                       \
        va_end(args);                                                                                                  \
    }

TQ_LOG_DEV_FORWARD(logDevInfo, LogType::Info, logMessagev)
TQ_LOG_DEV_FORWARD(logDevWarning, LogType::Warning, logMessagev)
TQ_LOG_DEV_FORWARD(logDevError, LogType::Error, logMessagev)
TQ_LOG_DEV_FORWARD(logDevInfoTs, LogType::Info, logMessageTsv)

#undef TQ_LOG_DEV_FORWARD

// ---- Runtime assertions --------------------------------------------------------------

namespace {

struct AssertRecord {
    std::mutex mutex;
    // Atomic so that the common question "has anything gone wrong?" is
    // answered without the lock.
    std::atomic<std::uint64_t> count{0};
    std::atomic<bool> logged{false};
    char const* texts[4] = {nullptr, nullptr, nullptr, nullptr}; // first, second, third, last
};

AssertRecord& assertRecord()
{
    static AssertRecord record;
    return record;
}

char const* orEmpty(char const* text)
{
    return text ? text : "";
}

} // namespace

void recordRuntimeAssert(char const* text)
{
    AssertRecord& record = assertRecord();
    std::lock_guard<std::mutex> lock(record.mutex);
    // A null text still takes its slot, so the slots keep their order.
    char const* const kept = orEmpty(text);
    int slot = 0;
    while (slot < 3 && record.texts[slot] != nullptr)
        ++slot;
    record.texts[slot] = kept; // slot 3, the last, once the first three are taken
    record.count.fetch_add(1);
}

void clearRuntimeAsserts()
{
    AssertRecord& record = assertRecord();
    std::lock_guard<std::mutex> lock(record.mutex);
    record.count.store(0);
    for (char const*& text : record.texts)
        text = nullptr;
    record.logged.store(false);
}

bool runtimeAssertHasOccurred()
{
    AssertRecord& record = assertRecord();
    if (record.count.load() < 3)
        return false;
    if (record.logged.load())
        return true;
    std::lock_guard<std::mutex> lock(record.mutex);
    if (!record.logged.load()) {
        logError("Assertions: %llu, 0: %s, 1: %s, 2: %s, L: %s",
                 static_cast<unsigned long long>(record.count.load()), orEmpty(record.texts[0]),
                 orEmpty(record.texts[1]), orEmpty(record.texts[2]), orEmpty(record.texts[3]));
        record.logged.store(true);
    }
    return true;
}

} // namespace tq::quelt
