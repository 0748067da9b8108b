#pragma once

// File-system services of tq::fs with String paths (UTF-8, handed to the
// system as they are). Nothing here throws: results are booleans or lists;
// mkDir and rmDir also log their failures and leave the system's reason in
// the current error (tq::os::currentErrorMessage()).

#include "core/tq_export.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"

#include <cstdio>

namespace tq::fs {

// ---- stdio, passed straight through ---------------------------------------------
TQ_API FILE* Fopen(String path, String mode);
TQ_API FILE* Freopen(String path, String mode, FILE* stream);
TQ_API int Fclose(FILE* stream);
TQ_API bool Fremove(String path);
TQ_API int Fseek(FILE* stream, long long offset, int origin);
TQ_API long long Ftell(FILE* stream);
TQ_API unsigned long Fread(void* buffer, unsigned long size, unsigned long count, FILE* stream);
TQ_API unsigned long Fwrite(void const* buffer, unsigned long size, unsigned long count, FILE* stream);
TQ_API int Fflush(FILE* stream);
TQ_API int Frename(String from, String to);

// ---- Directories and files ------------------------------------------------------
// Creates every missing directory on the path; true when it is a directory
// afterwards. On failure the directories made so far stay and the error names
// the component that could not be made.
TQ_API bool mkDir(String path);
// Removes one empty directory; true when no directory is left at the path.
TQ_API bool rmDir(String path);
// True when no file is left at the path (a directory counts as no file).
TQ_API bool rmFile(String path);
// True when the destination holds a complete copy of the source. Copying a
// file onto itself (same file by device and inode, through any spelling or
// link) is refused.
TQ_API bool copyFile(String source, String destination);
// True when the source now stands at the destination path. An existing
// destination is replaced atomically; across file systems the source is copied
// and removed only once the copy is complete.
TQ_API bool moveFile(String source, String destination);

// Symbolic links count as what they point to; a dangling link does not exist.
// Only a regular file counts as a file; a named pipe, a device or a socket
// exists without being either.
TQ_API bool isDir(String path);
TQ_API bool isFile(String path);
TQ_API bool exists(String path);

// Entries in the order the system gives them, "." and ".." left out; no descent.
TQ_API StringVector listDirs(String dir);
// Files whose extension matches an entry of extensions, with or without its
// dot, ignoring ASCII case; a file is listed once per matching entry.
TQ_API StringVector listFiles(String dir, StringVector extensions);

} // namespace tq::fs
