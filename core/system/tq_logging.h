#pragma once

// The one process-wide log. Every subsystem reports through the printf-style
// entry points below; a host receives the messages by subscribing a callback
// and calls flushStartupMessages() once to receive what was logged before it
// was ready. Until then, and whenever nobody is subscribed, messages go to
// standard error with tags, coloured only on a terminal without NO_COLOR
// (tq_log_errors.h).

#include "core/tq_export.h"

#include <cstdarg>
#include <cstdint>

namespace tq {

class String;

enum class LogType : uint32_t {
    Info = 0,
    Warning = 1,
    Error = 2,
    Custom = 3,   // free-form text, printed as is
    Progress = 4, // progress reports; delivered to subscribers, never printed
};

// Values index a table of terminal escape sequences; others print nothing.
enum class ConsoleColor : uint32_t {
    Default = 0,
    Red = 1,
    Yellow = 2,
    Cyan = 3,
};

// The text is NUL-terminated and valid only during the call. Callbacks run on
// the logging thread, possibly on several threads at once: they must be
// thread-safe.
using LogCallback = void (*)(void* context, LogType type, char const* text);

// The dispatcher: repeat filter, startup list, subscribers or console.
TQ_API void logMessage(LogType type, String const& text);
TQ_API void logMessage(LogType type, char const* fmt, ...) __attribute__((format(printf, 2, 3)));
TQ_API void logMessagev(LogType type, char const* fmt, va_list args) __attribute__((format(printf, 2, 0)));
// As logMessagev, with "[dd-mm-YYYY hh:mm:ss] " before the text.
TQ_API void logMessageTsv(LogType type, char const* fmt, va_list args) __attribute__((format(printf, 2, 0)));

TQ_API void logInfo(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
TQ_API void logWarning(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
TQ_API void logError(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
TQ_API void logCustom(char const* fmt, ...) __attribute__((format(printf, 1, 2)));

TQ_API void logInfoTs(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
TQ_API void logWarningTs(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
TQ_API void logErrorTs(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
TQ_API void logCustomTs(char const* fmt, ...) __attribute__((format(printf, 1, 2)));

// Prints and delivers nothing; only makes the repeat filter forget the last message.
TQ_API void logNewLine();
// A custom line of 80 '='.
TQ_API void logSeparator();
// A custom line "=== text ===" about 80 characters wide.
TQ_API void logBanner(char const* fmt, ...) __attribute__((format(printf, 1, 2)));

// One callback per context: subscribing a context again replaces its callback.
TQ_API void subscribeLog(void* context, LogCallback callback);
// Once this returns, no other thread is inside the context's callback and none
// will call it again, so the host may release the context. Called from inside
// a log callback it only stops further calls and does not wait: two callbacks
// unsubscribing each other's contexts on two threads would wait forever.
TQ_API void unsubscribeLog(void* context);
// Replays the messages logged so far to the current subscribers, once.
TQ_API void flushStartupMessages();

// Records the path only; no file is written.
TQ_API void openLogFile(String const& path);
TQ_API void closeLogFile();

TQ_API void setConsoleColor(ConsoleColor color);
TQ_API void resetConsoleColor();

} // namespace tq
