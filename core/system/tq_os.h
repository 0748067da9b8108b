#pragma once

// Operating-system services of tq::os: the process-wide current error, the
// environment, the machine's name and the user-interface language.
//
// Every service follows one pattern: clear the current error, make the system
// call, capture the outcome under the service's own name. A caller that sees a
// failure puts currentErrorMessage() into its own log message.

#include "core/tq_export.h"
#include "core/containers/tq_hashmap_fwd.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"

namespace tq::os {

// The outcome of the last operating-system service of any thread.
struct TQ_API ErrorInfo {
    long long code = 0; // the system error number, 0 for none
    String caller;      // the operation that recorded it
    String message;     // the error text, trimmed at both ends
};

// ---- Current error ---------------------------------------------------------
// One record for the whole process: the last service of any thread overwrites
// it, so a thread may find another thread's later outcome there.

TQ_API ErrorInfo currentError();
TQ_API long long currentErrorCode();
TQ_API String currentErrorMessage();
TQ_API String currentErrorCaller();

TQ_API void setCurrentError(long long code, String caller, String message);

// Records the calling thread's errno and the pending dynamic-loader error (which
// reading clears). Returns the record exactly as this call stored it, so a caller
// can keep its own outcome even if another thread overwrites the shared one.
TQ_API ErrorInfo captureCurrentError(String caller);

// Library-internal: as captureCurrentError with a system error number the
// caller saved right after its system call, before building the caller's name
// (an allocation) could disturb errno.
ErrorInfo captureCurrentError(int errorNumber, String caller);

// Code 0 and empty texts; also drops the pending loader error and sets errno to 0.
TQ_API void clearCurrentError();

// ---- Environment -----------------------------------------------------------
// Reads and changes go through one environment lock. glibc's getenv does not
// take that lock: a thread calling getenv (directly or inside a library) while
// another sets a variable may read freed memory. Keep setters out of hot and
// concurrent paths; set the environment up before threads start.

// Every entry as "name=value", in the environment's order.
TQ_API StringVector env();
// "" when the variable is unset, set to "", or name is empty.
TQ_API String getEnv(String name);
// An empty value removes the variable. Without overwrite an existing non-empty
// value stays (result 0). 0 on success, -1 on failure.
TQ_API int setEnv(String name, String value, bool overwrite);
// "name=value"; an empty value removes the variable. -1 (and a logged error)
// when there is no name.
TQ_API int putEnv(String assignment);
TQ_API int unsetEnv(String name);
TQ_API String getPath();
TQ_API int setPath(String value);

// ---- Machine and language --------------------------------------------------

// "" when the system cannot report it.
TQ_API String machineName();
// The language code of the user interface: one of "en", "es", "fr", "de".
TQ_API String currentLocale();
// Texts by language code. Each holds a handful of languages and a library of
// node types holds thousands of them, so its map keeps four buckets, not 256.
inline constexpr unsigned kLanguageBuckets = 4;
using LanguageTexts = ds::HashMap<String, String, kLanguageBuckets>;

// The text of lang, else of currentLocale(), else of "en", else "".
TQ_API String localizedItem(ds::HashMap<String, String> const& items, String lang);
TQ_API String localizedItem(LanguageTexts const& items, String lang);

} // namespace tq::os
