#pragma once

// Child processes, handing paths to the desktop, the guard against the system
// throttling a rendering process, the process-wide priority flag and the
// processor counts that size thread pools.

#include "core/tq_export.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"

#include <thread>

namespace tq::os {

// Starts the program at path (no search along PATH) with path itself and the
// non-empty entries of args as its arguments. The child inherits the standard
// streams and only these environment variables (names compared ignoring
// case): COMMAND_MODE, HOME, LOGNAME, PATH, PWD, SHELL, TMPDIR, USER, and the
// names listed in passEnv. The user's SSH agent socket (SSH_AUTH_SOCK) goes
// only to a child whose caller lists it there.
// Returns the system's error number (positive) when the start failed, -1 when
// waiting failed, else 0; with wait, only after the child ended (its exit
// status is not examined).
TQ_API int execV(String path, StringVector args, bool wait, StringVector passEnv);

// True when the process runs under binary translation; never on this platform.
TQ_API bool runningOnRosetta();

// Asks the desktop to open a file, folder or URL (a text holding "://") with
// its default application. False, with the system's reason in error, when the
// desktop's opener cannot be started; the opener's own outcome is not awaited.
TQ_API bool openPath(String path, String& error);

// Keep the system from throttling the process while it renders, and allow it
// again. Each does nothing when already in the requested state.
TQ_API void disableAppNap();
TQ_API void enableAppNap();

TQ_API void enableHighPriority();
TQ_API void disableHighPriority();
TQ_API bool useHighPriority();

TQ_API int numProcessorGroups();
TQ_API int numLogicalProcessors(int group);
TQ_API bool shouldSetThreadAffinity(unsigned threads);
TQ_API void setThreadAffinity(std::thread& thread, unsigned index);

// Library-internal: the token held while throttling is kept off, null when it
// is not. Nothing here throttles a process, so the token only records the state.
extern void* _activity;

} // namespace tq::os
