#pragma once

// Dynamic libraries: node libraries, the GPU driver library and optional user
// libraries are loaded through these. Outcomes are reported through the
// current error (core/system/tq_os.h) under the callers "dlOpen", "dlClose", "dlSym".

#include "core/tq_export.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"

namespace tq::os {

// Loads with lazy binding, making the library's symbols available to later
// loads. An empty name gives the running program's own handle and touches
// nothing else. Otherwise a relative name is looked for in each existing
// search directory (a file entry stands for its directory) before the system's
// own search; search directories that do not exist are named in the current
// error's message after " dlOpen search dirs not found: ". Null on failure.
TQ_API void* dlOpen(String name, StringVector searchDirs);
// True also for a null handle and for the whole-process handle.
TQ_API bool dlClose(void* handle);
// The symbol's address, null when absent; a null handle searches every image
// loaded with global symbols.
TQ_API void* dlSym(String name, void* handle);

} // namespace tq::os
