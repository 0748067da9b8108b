#pragma once

// Finding the input files that scenes and imported models name by texts
// written on another machine or in another folder.

#include "core/tq_export.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"

namespace tq::fs {

// The canonical path of the existing file that name stands for, or "" when
// none is found; nothing is logged. Tried in order: the name itself; then per
// search directory its file name there and, for a relative name, the name
// below that directory. A name ending in ".*", or a missing name with an
// extension, is tried with each of extensions ("png" and ".png" alike, "*"
// skipped) appended to its file name. A search directory that does not exist
// stands for its parent.
TQ_API String resolvePath(String name, StringVector searchDirs, StringVector extensions);

// Library-internal, one candidate: stem + extension in firstDir, then in
// secondDir (each an existing directory or taken as its directory part).
// out is the canonical path found, or "".
bool resolvePath(String firstDir, String stem, String extension, String secondDir, String& out);

} // namespace tq::fs
