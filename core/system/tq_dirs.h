#pragma once

// Where things are: the running executable, the current, home and temporary
// directories, and the renderer's per-user tree ("quelt" in the home directory
// unless QUELT_USER_DIR names one) with its "config", "output", "preview" and
// "nodes" folders and the node-help page.
//
// Nothing is cached: every call asks the environment and the file system anew.
// The forms with an out-parameter always write it, return true on success and
// log their own failures; the String forms fall back to the current directory.

#include "core/tq_export.h"
#include "core/text/tq_string.h"

namespace tq::fs {

// The canonical path of the running executable; on failure the current error
// says why (caller "tq::Path::exePath()").
TQ_API String exePath();
TQ_API String exeDir();
// The directory that holds the application and its resources: both are the
// executable's directory here, where programs are not packed in bundles.
TQ_API String appDir();
TQ_API String resDir();

TQ_API bool getCurrentDir(String& out);
// $HOME, or the current directory (with a warning) when it names no directory.
TQ_API bool getHomeDir(String& out);
// $TMPDIR, "/var/tmp/" or "/tmp", whichever first is a directory, canonical.
TQ_API bool getTempDir(String& out);

TQ_API bool getQueltUserDir(String& out, bool create);
TQ_API bool getQueltConfigDir(String& out, bool create);
TQ_API bool getQueltOutputDir(String& out, bool create);
TQ_API bool getQueltPreviewDir(String& out, bool create);
// $QUELT_NODES_DIR when it is a directory, else the user tree's "nodes";
// silent when it is missing and create is not set.
TQ_API bool getQueltNodesDir(String& out, bool create);

TQ_API String currentDir();
TQ_API String homeDir();
TQ_API String tempDir();
TQ_API String queltUserDir(bool create);
TQ_API String queltConfigDir(bool create);
TQ_API String queltPreviewDir(bool create);
TQ_API String queltOutputDir(bool create);

// "nodehelp.html" in the user directory (which is created when missing), or
// its "file://" address.
TQ_API String queltNodeHelpPath(bool asUrl);

} // namespace tq::fs
