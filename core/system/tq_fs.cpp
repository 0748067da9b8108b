#include "core/system/tq_fs.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_os.h"
#include "core/system/tq_path.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tq::fs {

namespace {

bool statPath(String const& path, struct stat& status)
{
    if (path.isEmpty())
        return false;
    return ::stat(Path::normalize(path).buf(), &status) == 0;
}

// Paths are case-sensitive here, so "the same file" means the same device and
// inode (which also sees through links and "./" spellings); when either side
// does not exist only the exact text can make them the same.
bool sameFile(String const& a, String const& b)
{
    struct stat statusA = {};
    struct stat statusB = {};
    if (statPath(a, statusA) && statPath(b, statusB))
        return statusA.st_dev == statusB.st_dev && statusA.st_ino == statusB.st_ino;
    return a == b;
}

// Copies the rest of in to out; false on any read or write error, so a short
// copy is never taken for a complete one. Closes neither stream.
bool copyStream(FILE* in, FILE* out)
{
    constexpr size_t kChunk = 1 << 16;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        size_t const got = std::fread(buffer.get(), 1, kChunk, in);
        if (got > 0 && std::fwrite(buffer.get(), 1, got, out) != got)
            return false;
        if (got < kChunk)
            return !std::ferror(in);
    }
}

// Writes a complete copy of source to destination; a destination this call
// created but could not complete is removed again.
bool copyContents(String const& source, String const& destination)
{
    FILE* in = std::fopen(source.buf(), "rb");
    if (!in)
        return false;
    FILE* out = std::fopen(destination.buf(), "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    bool ok = copyStream(in, out);
    // Buffered data reaches the file only here: a full disk shows up now.
    if (std::fclose(out) != 0)
        ok = false;
    std::fclose(in);
    if (!ok)
        std::remove(destination.buf());
    return ok;
}

// rename cannot cross file systems: copy into a temporary file beside the
// destination, rename that over the destination (atomic within its file
// system), and only then remove the source.
bool moveAcrossFileSystems(String const& source, String const& destination)
{
    struct stat sourceStatus = {};
    if (::stat(source.buf(), &sourceStatus) != 0)
        return false;
    FILE* in = std::fopen(source.buf(), "rb");
    if (!in)
        return false;

    String const pattern = destination + ".tqmove-XXXXXX";
    std::vector<char> tempName(pattern.buf(), pattern.buf() + pattern.len() + 1);
    int const fd = ::mkstemp(tempName.data());
    if (fd < 0) {
        std::fclose(in);
        return false;
    }
    FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        ::unlink(tempName.data());
        std::fclose(in);
        return false;
    }

    bool ok = copyStream(in, out);
    // mkstemp makes the file private; the moved file keeps the source's mode.
    if (ok && ::fchmod(fd, sourceStatus.st_mode & 07777) != 0)
        ok = false;
    if (std::fclose(out) != 0)
        ok = false;
    std::fclose(in);
    if (ok && std::rename(tempName.data(), destination.buf()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(tempName.data());
        return false;
    }
    // The copy stands at the destination. If the source cannot go, the move is
    // not complete: report it, losing nothing.
    return std::remove(source.buf()) == 0;
}

} // namespace

// ---- stdio --------------------------------------------------------------------------

FILE* Fopen(String path, String mode)
{
    return std::fopen(path.buf(), mode.buf());
}

FILE* Freopen(String path, String mode, FILE* stream)
{
    return std::freopen(path.buf(), mode.buf(), stream);
}

int Fclose(FILE* stream)
{
    return std::fclose(stream);
}

bool Fremove(String path)
{
    return std::remove(path.buf()) == 0;
}

int Fseek(FILE* stream, long long offset, int origin)
{
    return ::fseeko(stream, static_cast<off_t>(offset), origin);
}

long long Ftell(FILE* stream)
{
    return static_cast<long long>(::ftello(stream));
}

unsigned long Fread(void* buffer, unsigned long size, unsigned long count, FILE* stream)
{
    return std::fread(buffer, size, count, stream);
}

unsigned long Fwrite(void const* buffer, unsigned long size, unsigned long count, FILE* stream)
{
    return std::fwrite(buffer, size, count, stream);
}

int Fflush(FILE* stream)
{
    return std::fflush(stream);
}

int Frename(String from, String to)
{
    return std::rename(from.buf(), to.buf());
}

// ---- Directories and files ------------------------------------------------------

bool mkDir(String path)
{
    if (path.isEmpty())
        return false;

    Path const parsed(path, true);
    if (parsed.exists())
        return parsed.isDir();

    StringVector const components = parsed.components();
    if (components.empty()) {
        logError("Cannot split path for mkDir: %s.", parsed.normalized().buf());
        return false;
    }

    // The root comes from the normalized text, so surrounding white space
    // cannot turn an absolute path into one below the current directory.
    String accumulated = parsed.hasRoot() ? String("/") : String();
    for (String const& component : components) {
        accumulated += component;
        if (!Path::isDir(accumulated, true)) {
            os::clearCurrentError();
            int const result = ::mkdir(accumulated.buf(), 0777);
            int const errorNumber = errno;
            os::captureCurrentError(errorNumber, "mkDir");
            // Another thread or process may have made it in between: that is
            // the outcome wanted, not a failure. (fs::isDir leaves the current
            // error alone, so a real failure still reports mkdir's reason.)
            bool const madeElsewhere = result != 0 && errorNumber == EEXIST && isDir(accumulated);
            if (result != 0 && !madeElsewhere) {
                logError("Failed to create dir: %s [err: %s].", accumulated.buf(), os::currentErrorMessage().buf());
                return false;
            }
        }
        accumulated += "/";
    }
    return true;
}

bool rmDir(String path)
{
    if (path.isEmpty())
        return false;

    Path const parsed(path, true);
    if (parsed.exists() && !parsed.isDir()) {
        logError("rmDir called for file: %s.", parsed.normalized().buf());
        return false;
    }
    if (!parsed.isDir())
        return true;

    String const canonical = parsed.canonical();
    os::clearCurrentError();
    int const result = ::rmdir(canonical.buf());
    int const errorNumber = errno;
    os::captureCurrentError(errorNumber, "rmDir");
    if (result == 0)
        return true;
    logError("Failed to remove dir: %s [err: %s].", canonical.buf(), os::currentErrorMessage().buf());
    return false;
}

namespace {

// Whatever stands at the path and is not a folder: a named pipe or a link
// left behind goes as a regular file does.
bool existsBesidesFolder(String const& path)
{
    return Path::exists(path) && !Path::isDir(path, true);
}

} // namespace

bool rmFile(String path)
{
    if (existsBesidesFolder(path))
        return std::remove(path.buf()) == 0;
    return true;
}

bool copyFile(String source, String destination)
{
    // Removing the destination first would remove the source with it.
    if (sameFile(source, destination)) {
        logWarning("Cannot copy '%s' to itself.", source.buf());
        return false;
    }
    if (!Path::isFile(source, true))
        return false;
    if (existsBesidesFolder(destination) && std::remove(destination.buf()) != 0) {
        logError("File copy failed, could not delete destination file: %s", destination.buf());
        return false;
    }
    if (!copyContents(source, destination))
        return false;
    return Path::isFile(destination, true);
}

bool moveFile(String source, String destination)
{
    if (!Path::isFile(source, true))
        return false;
    // rename replaces an existing destination atomically: it is never missing
    // and no other file is touched.
    if (std::rename(source.buf(), destination.buf()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    return moveAcrossFileSystems(source, destination);
}

bool isDir(String path)
{
    struct stat status = {};
    return statPath(path, status) && S_ISDIR(status.st_mode);
}

bool isFile(String path)
{
    struct stat status = {};
    return statPath(path, status) && S_ISREG(status.st_mode);
}

bool exists(String path)
{
    struct stat status = {};
    return statPath(path, status);
}

namespace {

// Calls visit with the full path and the name of every entry of dir except
// "." and "..".
template <class Visit>
void forEachEntry(String const& dir, Visit visit)
{
    if (!isDir(dir))
        return;
    DIR* handle = ::opendir(dir.buf());
    if (!handle)
        return;
    while (dirent* entry = ::readdir(handle)) {
        String const name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        visit(Path::join(dir, entry->d_name), name);
    }
    ::closedir(handle);
}

} // namespace

StringVector listDirs(String dir)
{
    StringVector result;
    forEachEntry(dir, [&](String const& full, String const&) {
        if (isDir(full))
            result.push_back(full);
    });
    return result;
}

StringVector listFiles(String dir, StringVector extensions)
{
    StringVector result;
    forEachEntry(dir, [&](String const& full, String const& name) {
        if (isDir(full))
            return;
        // A leading dot only hides a file: ".hidden.png" is a png like any
        // other, while ".profile" still has no extension.
        String const visibleName = name.trimCharsStart(".");
        String const bare = Path::ext(visibleName, false);
        String const dotted = Path::ext(visibleName, true);
        for (String const& wanted : extensions)
            if (wanted.compareNoCase(bare) == 0 || wanted.compareNoCase(dotted) == 0)
                result.push_back(full);
    });
    return result;
}

} // namespace tq::fs
