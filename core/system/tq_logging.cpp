#include "core/system/tq_logging.h"
#include "core/system/tq_log_errors.h"
#include "core/system/tq_logging_wait.h"

#include "core/containers/tq_hashmap.h"
#include "core/text/tq_string.h"
#include "core/system/tq_time.h"
#include "core/containers/tq_vector.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

namespace tq {

// One message kept for the replay of flushStartupMessages().
struct LogEntry {
    LogType type = LogType::Info;
    String text;
};

namespace {

using SubscriberTable = ds::HashMap<void*, LogCallback>;

struct LogState {
    // Guards everything below except the call registry.
    std::recursive_mutex mutex;
    String prevMsg;
    ds::Vector<LogEntry> startupEntries;
    bool startupEntriesFlushed = false;
    SubscriberTable subscribers;
    String logPath;

    // Callbacks running outside the lock, counted per context, so that
    // unsubscribeLog can wait until none of another thread's is left.
    // Taken after `mutex` when both are held, never the other way round.
    std::mutex callsMutex;
    std::condition_variable callsDone;
    ds::HashMap<void*, uint64_t> activeCalls;
    // unsubscribeLog calls waiting on callsDone, per context; callsDone is
    // notified when one starts waiting, for awaitUnsubscribeWaiting.
    ds::HashMap<void*, uint64_t> waitingUnsubscribes;
};

// Never destroyed: static destructors of other units may still log at exit,
// after a static log would be gone.
LogState& state()
{
    static LogState* const s = new LogState();
    return *s;
}

// How deeply the current thread is inside log callbacks.
thread_local unsigned t_deliveryDepth = 0;

struct DeliveryScope {
    DeliveryScope() { ++t_deliveryDepth; }
    ~DeliveryScope() { --t_deliveryDepth; }
    DeliveryScope(DeliveryScope const&) = delete;
    DeliveryScope& operator=(DeliveryScope const&) = delete;
};

bool hasSubscribers(SubscriberTable const& table)
{
    for (unsigned b = 0; b < SubscriberTable::bucketCount; ++b) {
        if (!table.bucket(b).empty())
            return true;
    }
    return false;
}

// Registers a call to the context's current callback, or gives null when the
// context was unsubscribed since the caller's copy of the table was taken.
LogCallback beginCall(LogState& s, void* context)
{
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    SubscriberTable::Node const* node = s.subscribers.findNode(context);
    if (!node || !node->value)
        return nullptr;
    std::lock_guard<std::mutex> calls(s.callsMutex);
    ++s.activeCalls[context];
    return node->value;
}

void endCall(LogState& s, void* context)
{
    std::lock_guard<std::mutex> calls(s.callsMutex);
    if (auto* node = s.activeCalls.findNode(context)) {
        if (--node->value == 0)
            s.activeCalls.erase(context);
    }
    s.callsDone.notify_all();
}

struct CallScope {
    CallScope(LogState& s, void* context) : s(s), context(context) {}
    ~CallScope() { endCall(s, context); }
    CallScope(CallScope const&) = delete;
    CallScope& operator=(CallScope const&) = delete;
    LogState& s;
    void* context;
};

// Calls every subscriber of the copy, in map order, with no lock held.
void deliver(LogState& s, SubscriberTable const& table, LogType type, String const& text)
{
    DeliveryScope depth;
    for (unsigned b = 0; b < SubscriberTable::bucketCount; ++b) {
        for (SubscriberTable::Node const& node : table.bucket(b)) {
            LogCallback const callback = beginCall(s, node.key);
            if (!callback)
                continue;
            CallScope call(s, node.key);
            callback(node.key, type, text.buf());
        }
    }
}

// ---- Console -------------------------------------------------------------------

// The log's lines go to standard error: a program's standard output is its
// results (an image piped on, a report parsed), and the log must not mix in.
// Escape sequences only reach a terminal; a pipe or a file gets plain tags.

char const* const kColors[] = {"\033[0m", "\033[91m", "\033[93m", "\033[96m"};
char const* const kReset = "\033[0m";

// Asked at every line: a host may redirect standard error while it runs.
bool consoleColoured()
{
    return consoleColoursWanted(::isatty(STDERR_FILENO) != 0, std::getenv("NO_COLOR"));
}

void printTagged(LogType type, char const* rest)
{
    static char const* const tags[] = {"[INFO]", "[WARN]", "[ERROR]"};
    static ConsoleColor const colors[] = {ConsoleColor::Cyan, ConsoleColor::Yellow, ConsoleColor::Red};
    auto const i = static_cast<unsigned>(type);
    if (consoleColoured())
        std::fprintf(stderr, "%s%s%s %s\n", kColors[static_cast<unsigned>(colors[i])], tags[i], kReset, rest);
    else
        std::fprintf(stderr, "%s %s\n", tags[i], rest);
}

void printLine(LogType type, String const& text)
{
    switch (type) {
    case LogType::Info:
    case LogType::Warning:
    case LogType::Error:
        printTagged(type, text.buf());
        return;
    case LogType::Custom: {
        // A custom text that starts with a tag is shown as that kind of line.
        int const close = text.find(']');
        if (close >= 0) {
            String const head = text.left(static_cast<unsigned long>(close) + 1);
            char const* rest = text.buf() + close + 1;
            if (head == "[INFO]")
                return printTagged(LogType::Info, rest);
            if (head == "[WARN]")
                return printTagged(LogType::Warning, rest);
            if (head == "[ERROR]")
                return printTagged(LogType::Error, rest);
        }
        std::fprintf(stderr, "%s\n", text.buf());
        return;
    }
    default:
        return; // progress and anything newer is for subscribers only
    }
}

String timeStamped(String const& text)
{
    return String("[") + sys::Time::now().format("%d-%m-%Y %I:%M:%S", true) + "] " + text;
}

} // namespace

// ---- Dispatch --------------------------------------------------------------------

void logMessage(LogType type, String const& text)
{
    // Before the repeat filter: an operation is told of every error it
    // caused, even one the log has just shown for another.
    if (type == LogType::Error && !text.isEmpty())
        LogErrorCollector::collect(text);
    LogState& s = state();
    {
        // One memory for the whole process, across types and threads.
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        if (text == s.prevMsg)
            return;
        s.prevMsg = text;
    }
    if (text.isEmpty())
        return;

    SubscriberTable table;
    bool toSubscribers = false;
    {
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        // The count comes first: the copy is only made when someone listens.
        if (s.startupEntriesFlushed && hasSubscribers(s.subscribers)) {
            table = s.subscribers;
            toSubscribers = true;
        }
    }
    if (toSubscribers) {
        deliver(s, table, type, text);
        return;
    }

    {
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        if (!s.startupEntriesFlushed)
            s.startupEntries.push_back(LogEntry{type, text});
    }
    printLine(type, text);
}

void logMessagev(LogType type, char const* fmt, va_list args) { logMessage(type, String::formatv(fmt, args)); }

void logMessageTsv(LogType type, char const* fmt, va_list args)
{
    logMessage(type, timeStamped(String::formatv(fmt, args)));
}

void logMessage(LogType type, char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    logMessagev(type, fmt, args);
    va_end(args);
}

#define TQ_LOG_FORWARD(name, type, target)                                                                             \
    void name(char const* fmt, ...)                                                                                    \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, fmt);                                                                                           \
        target(type, fmt, args);                                                                                       \
        va_end(args);                                                                                                  \
    }

TQ_LOG_FORWARD(logInfo, LogType::Info, logMessagev)
TQ_LOG_FORWARD(logWarning, LogType::Warning, logMessagev)
TQ_LOG_FORWARD(logError, LogType::Error, logMessagev)
TQ_LOG_FORWARD(logCustom, LogType::Custom, logMessagev)
TQ_LOG_FORWARD(logInfoTs, LogType::Info, logMessageTsv)
TQ_LOG_FORWARD(logWarningTs, LogType::Warning, logMessageTsv)
TQ_LOG_FORWARD(logErrorTs, LogType::Error, logMessageTsv)
TQ_LOG_FORWARD(logCustomTs, LogType::Custom, logMessageTsv)

#undef TQ_LOG_FORWARD

void logNewLine() { logMessage(LogType::Custom, String()); }

void logSeparator() { logMessage(LogType::Custom, String('=', 80ull)); }

void logBanner(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    String const text = String::formatv(fmt, args);
    va_end(args);

    unsigned long const n = text.len();
    String line;
    if (n > 76) {
        line = String("==== ") + text + " ====";
    } else {
        unsigned long long const pad = (78 - n) / 2;
        String const bar('=', pad);
        line = bar + ' ' + text + ' ' + bar;
    }
    logMessage(LogType::Custom, line);
}

// ---- Subscribers ---------------------------------------------------------------------

void subscribeLog(void* context, LogCallback callback)
{
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.subscribers.set(context, callback);
}

void unsubscribeLog(void* context)
{
    LogState& s = state();
    {
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        s.subscribers.erase(context);
    }
    // No new call can start now; wait for the ones other threads have under way.
    if (t_deliveryDepth > 0)
        return;
    std::unique_lock<std::mutex> calls(s.callsMutex);
    auto const over = [&] { return s.activeCalls.findNode(context) == nullptr; };
    if (over())
        return;
    ++s.waitingUnsubscribes[context];
    s.callsDone.notify_all();
    s.callsDone.wait(calls, over);
    if (auto* node = s.waitingUnsubscribes.findNode(context)) {
        if (--node->value == 0)
            s.waitingUnsubscribes.erase(context);
    }
}

bool awaitUnsubscribeWaiting(void* context, std::chrono::milliseconds limit)
{
    LogState& s = state();
    std::unique_lock<std::mutex> calls(s.callsMutex);
    return s.callsDone.wait_for(calls, limit, [&] { return s.waitingUnsubscribes.findNode(context) != nullptr; });
}

void flushStartupMessages()
{
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (s.startupEntriesFlushed)
        return;

    // The replay walks its own list and its own copy of the table: a callback
    // that logs (its message is delivered at once, the log being flushed now)
    // or subscribes cannot move the entries under it, and a subscriber added
    // during the replay does not receive it.
    ds::Vector<LogEntry> entries;
    entries.swap(s.startupEntries);
    s.startupEntriesFlushed = true;
    SubscriberTable const table = s.subscribers;

    DeliveryScope depth;
    for (LogEntry const& entry : entries) {
        for (unsigned b = 0; b < SubscriberTable::bucketCount; ++b) {
            for (SubscriberTable::Node const& node : table.bucket(b)) {
                // A subscriber removed by an earlier callback is not called.
                SubscriberTable::Node const* current = s.subscribers.findNode(node.key);
                if (current && current->value)
                    current->value(node.key, entry.type, entry.text.buf());
            }
        }
    }
}

// ---- Errors kept for their operation ------------------------------------------------------

namespace {

// A plain pointer: a thread-local with a destructor would register it with
// the dynamic loader on first use, under the loader's lock.
thread_local LogErrorCollector* t_innermostCollector = nullptr;

} // namespace

LogErrorCollector::LogErrorCollector() noexcept : m_outer(t_innermostCollector)
{
    t_innermostCollector = this;
}

LogErrorCollector::~LogErrorCollector()
{
    t_innermostCollector = m_outer;
}

String LogErrorCollector::first() const
{
    return m_errors.empty() ? String() : m_errors[0];
}

void LogErrorCollector::collect(String const& text)
{
    for (LogErrorCollector* c = t_innermostCollector; c != nullptr; c = c->m_outer)
        c->m_errors.push_back(text);
}

bool consoleColoursWanted(bool terminal, char const* noColor)
{
    return terminal && (noColor == nullptr || *noColor == '\0');
}

// ---- Log file and console colours -------------------------------------------------------

void openLogFile(String const& path)
{
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.logPath = path;
}

void closeLogFile()
{
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
}

void setConsoleColor(ConsoleColor color)
{
    auto const i = static_cast<unsigned>(color);
    if (i < sizeof kColors / sizeof kColors[0])
        std::fputs(kColors[i], stdout);
}

void resetConsoleColor() { std::fputs(kReset, stdout); }

} // namespace tq
