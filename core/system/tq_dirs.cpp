#include "core/system/tq_dirs.h"

#include "core/system/tq_fs.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_os.h"
#include "core/system/tq_path.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace tq::fs {

namespace {

char const* const kExePathSource = "tq::Path::exePath()";

enum class Level { Warning, Error };

// One step below the user directory: the folder name, whether it is found or
// made, and how loudly a failure is reported.
bool userSubDir(String& out, bool create, char const* name, Level level)
{
    if (!getQueltUserDir(out, create))
        return false;
    out = Path(Path::join(out, name), false).normalized();
    if (Path::isDir(out, true))
        return true;
    if (create && mkDir(out))
        return true;
    String const message = String::format("Failed to %s quelt %s dir: %s (%s).", create ? "create" : "find", name,
                                          out.buf(), os::currentErrorMessage().buf());
    if (level == Level::Warning)
        logWarning("%s", message.buf());
    else
        logError("%s", message.buf());
    return false;
}

String orCurrentDir(bool found, String const& path)
{
    return found ? path : currentDir();
}

} // namespace

// ---- The executable -----------------------------------------------------------------

String exePath()
{
    // The link's target may be longer than any fixed buffer: grow until the
    // answer fits with room to spare.
    std::vector<char> buffer(256);
    ssize_t length = -1;
    for (;;) {
        length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0 || static_cast<size_t>(length) < buffer.size())
            break;
        buffer.resize(buffer.size() * 2);
    }
    if (length < 0) {
        os::setCurrentError(0, kExePathSource, "Failed to retrieve exe path");
        return String();
    }
    if (length == 0) {
        os::setCurrentError(0, kExePathSource, "Returning empty path");
        return String();
    }
    String const text(buffer.data(), static_cast<unsigned long>(length));
    Path const path(text, true);
    if (path.isFile())
        return path.canonical();
    // A program whose file was deleted or replaced while it runs ends up here
    // (the system appends " (deleted)").
    os::setCurrentError(0, kExePathSource, "Returning non-existent path");
    return text;
}

String exeDir()
{
    return Path(exePath(), true).dir();
}

String appDir()
{
    return exeDir();
}

String resDir()
{
    return exeDir();
}

// ---- Current, home and temporary directories ----------------------------------------

bool getCurrentDir(String& out)
{
    Path const path(".", true);
    if (path.isDir()) {
        out = path.canonical();
        return true;
    }
    out = path.normalized();
    return false;
}

bool getHomeDir(String& out)
{
    Path const path(os::getEnv("HOME"), true);
    if (path.isDir()) {
        out = path.canonical();
        return true;
    }
    logWarning("Failed to find home dir: %s", os::currentErrorMessage().buf());
    return getCurrentDir(out);
}

bool getTempDir(String& out)
{
    Path path(os::getEnv("TMPDIR"), true);
    if (!path.isDir())
        path = Path("/var/tmp/", true);
    if (!path.isDir())
        path = Path("/tmp", true);
    out = path.canonical();

    bool found = true;
    if (!Path::isDir(out, true)) {
        String current;
        if (getCurrentDir(current)) {
            logWarning("Failed to find temp dir, using current dir (%s).", os::currentErrorMessage().buf());
            out = current;
        } else {
            logError("Failed to find both temp and current directories (%s).", os::currentErrorMessage().buf());
            found = false;
        }
    }
    out = Path(out, true).canonical();
    return found;
}

String currentDir()
{
    String out;
    return getCurrentDir(out) ? out : String(".");
}

String homeDir()
{
    String out;
    return getHomeDir(out) ? out : currentDir();
}

String tempDir()
{
    String out;
    getTempDir(out);
    return out;
}

// ---- The user tree -------------------------------------------------------------------

namespace {

// Where the user tree is or would be made; false only without a home folder.
// QUELT_USER_DIR is taken exactly as written when it names a directory; a
// value naming none is ignored quietly (it is never created).
bool locateUserDir(String& out)
{
    String const overridden = os::getEnv("QUELT_USER_DIR");
    if (Path::isDir(overridden, true)) {
        out = overridden;
        return true;
    }
    if (!getHomeDir(out))
        return false;
    out = Path(Path::join(out, "quelt"), false).normalized();
    return true;
}

} // namespace

bool getQueltUserDir(String& out, bool create)
{
    if (!locateUserDir(out))
        return false;
    if (Path::isDir(out, true))
        return true;
    if (create && mkDir(out))
        return true;
    logWarning("Failed to %s quelt user dir: %s (%s).", create ? "create" : "find", out.buf(),
               os::currentErrorMessage().buf());
    return false;
}

bool getQueltConfigDir(String& out, bool create)
{
    return userSubDir(out, create, "config", Level::Warning);
}

bool getQueltOutputDir(String& out, bool create)
{
    return userSubDir(out, create, "output", Level::Error);
}

bool getQueltPreviewDir(String& out, bool create)
{
    return userSubDir(out, create, "preview", Level::Error);
}

bool getQueltNodesDir(String& out, bool create)
{
    out = os::getEnv("QUELT_NODES_DIR");
    if (isDir(out))
        return true;
    // A first run has no user tree yet: a lookup finds no nodes there and
    // has nothing to say about it.
    if (!(create ? getQueltUserDir(out, true) : locateUserDir(out)))
        return false;
    out = Path(Path::join(out, "nodes"), false).normalized();
    if (Path::isDir(out, true))
        return true;
    if (!create)
        return false;
    if (mkDir(out))
        return true;
    logError("Failed to create quelt nodes dir: %s (%s).", out.buf(), os::currentErrorMessage().buf());
    return false;
}

String queltUserDir(bool create)
{
    String out;
    bool const found = getQueltUserDir(out, create);
    return orCurrentDir(found, out);
}

String queltConfigDir(bool create)
{
    String out;
    bool const found = getQueltConfigDir(out, create);
    return orCurrentDir(found, out);
}

String queltPreviewDir(bool create)
{
    String out;
    bool const found = getQueltPreviewDir(out, create);
    return orCurrentDir(found, out);
}

String queltOutputDir(bool create)
{
    String out;
    bool const found = getQueltOutputDir(out, create);
    return orCurrentDir(found, out);
}

String queltNodeHelpPath(bool asUrl)
{
    String const path = Path::join(queltUserDir(true), "nodehelp.html");
    if (!asUrl)
        return path;
    return String("file://") + path.replace('\\', '/', false, false);
}

} // namespace tq::fs
