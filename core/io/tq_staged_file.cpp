#include "core/io/tq_staged_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tq {

namespace {

// Tries of exclusive creation before giving up: a clash of 48 random bits
// twice in a row means something else is wrong.
constexpr int kNameTries = 16;
// The target's name and extension are cut short so that a name near the
// system's limit of 255 bytes still leaves room for the hidden file's
// marks: 1 + 64 + 1 + 12 + 4 + 16 bytes at most.
constexpr std::size_t kKeptNameBytes = 64;
constexpr std::size_t kKeptExtensionBytes = 16;
// Links followed from a dangling target before it counts as a loop, as the
// system counts them.
constexpr int kMostLinks = 40;
// What a file made by this process gets, less the umask, when no file of
// the target's name exists: what any program's new file gets.
constexpr mode_t kNewFileMode = 0666;
// The mode of a target that does not exist yet: nothing to keep.
constexpr unsigned kNoModeToKeep = ~0u;

long pwriteCall(int fd, void const* data, std::size_t bytes, std::int64_t offset)
{
    return static_cast<long>(::pwrite(fd, data, bytes, static_cast<off_t>(offset)));
}

std::atomic<StagedWrite> g_write{&pwriteCall};

std::string systemText(int errorNumber)
{
    char buffer[256] = {};
    // The GNU form returns the text, which need not be in the buffer.
    return std::string(strerror_r(errorNumber, buffer, sizeof buffer));
}

std::string folderOf(std::string const& path)
{
    std::size_t const slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(std::string const& path)
{
    std::size_t const slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first `limit` bytes of a UTF-8 name, cut before a character rather
// than inside one: some file systems take only valid UTF-8 names.
std::string cutName(std::string const& name, std::size_t limit)
{
    if (name.size() <= limit)
        return name;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0u) == 0x80u)
        --end;
    return name.substr(0, end);
}

// The extension with its dot, when it is short enough to keep; none for a
// name without one or a name that only starts with a dot. It only helps a
// person tell what the hidden file is: no writer picks a format by it.
std::string extensionOf(std::string const& name)
{
    std::size_t const dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot > kKeptExtensionBytes)
        return std::string();
    return name.substr(dot);
}

std::string stagedName(std::string const& target)
{
    static std::atomic<std::uint64_t> s_counter{0};
    thread_local std::mt19937_64 t_random{std::random_device{}() ^
                                          static_cast<std::uint64_t>(::getpid()) << 32 ^
                                          static_cast<std::uint64_t>(
                                              std::chrono::steady_clock::now().time_since_epoch().count())};
    std::uint64_t const number = (t_random() ^ s_counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) & 0xFFFFFFFFFFFFull;
    char hex[16] = {};
    std::snprintf(hex, sizeof hex, "%012llx", static_cast<unsigned long long>(number));
    std::string const name = nameOf(target);
    return folderOf(target) + "." + cutName(name, kKeptNameBytes) + "." + hex + ".tmp" + extensionOf(name);
}

// Where a dangling link leads: the first name along its chain that does not
// exist. False, with errno, for a loop or a link that cannot be read.
bool followDangling(std::string path, std::string& end)
{
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat status = {};
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT)
                return false;
            end = path;
            return true;
        }
        if (!S_ISLNK(status.st_mode)) {
            end = path;
            return true;
        }
        std::string to(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
        ssize_t const n = ::readlink(path.c_str(), to.data(), to.size());
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) >= to.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        to.resize(static_cast<std::size_t>(n));
        path = !to.empty() && to[0] == '/' ? to : folderOf(path) + to;
    }
    errno = ELOOP;
    return false;
}

// Flushes the folder's list of names, so that a rename in it survives a
// power loss. File systems that keep no such list to flush say EINVAL.
bool syncFolder(std::string const& folder, int& errorNumber)
{
    int const fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        errorNumber = errno;
        return false;
    }
    bool const synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    errorNumber = errno;
    ::close(fd);
    return synced;
}

} // namespace

StagedWrite setStagedWrite(StagedWrite call)
{
    return g_write.exchange(call != nullptr ? call : &pwriteCall);
}

StagedFile::StagedFile(std::string target, Existing existing) : m_target(std::move(target)), m_existing(existing) {}

StagedFile::~StagedFile()
{
    discard();
}

bool StagedFile::settleTarget(std::string& error, unsigned& mode)
{
    mode = kNoModeToKeep;
    struct stat status = {};
    if (m_existing == Existing::Replace) {
        if (::lstat(m_target.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            error = m_target + ": it is a folder";
            return false;
        }
        m_final = m_target;
        return true;
    }
    if (::stat(m_target.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            error = m_target + ": " + systemText(errno);
            return false;
        }
        // Nothing there, or a link to nothing: the file is made where the
        // link leads, and the link keeps leading there.
        if (!followDangling(m_target, m_final)) {
            error = m_target + ": " + systemText(errno);
            return false;
        }
        return true;
    }
    if (S_ISDIR(status.st_mode)) {
        error = m_target + ": it is a folder";
        return false;
    }
    if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) {
        error = m_target + ": it is not a regular file";
        return false;
    }
    if (::access(m_target.c_str(), W_OK) != 0) {
        error = m_target + ": " + systemText(errno);
        return false;
    }
    if (S_ISCHR(status.st_mode)) {
        m_inPlace = true;
        m_final = m_target;
        return true;
    }
    char* resolved = ::realpath(m_target.c_str(), nullptr);
    if (resolved == nullptr) {
        error = m_target + ": " + systemText(errno);
        return false;
    }
    m_final = resolved;
    std::free(resolved);
    mode = status.st_mode & 07777;
    return true;
}

bool StagedFile::open(std::string& error)
{
    discard();
    m_final.clear();
    m_written.clear();
    m_inPlace = false;
    m_size = 0;
    m_error.clear();
    if (m_target.empty()) {
        error = "no file named";
        return false;
    }
    unsigned mode = kNoModeToKeep;
    if (!settleTarget(error, mode))
        return false;

    if (m_inPlace) {
        m_fd = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0) {
            error = m_target + ": " + systemText(errno);
            return false;
        }
        m_written = m_target;
        return true;
    }

    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        std::string const candidate = stagedName(m_final);
        // Created with no bit the old file lacks (the umask can only take
        // bits away), then given exactly its bits before any byte is
        // written.
        mode_t const created = mode == kNoModeToKeep ? kNewFileMode : (mode & 0777);
        m_fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, created);
        if (m_fd >= 0) {
            m_written = candidate;
            m_pending = true;
            if (mode != kNoModeToKeep && ::fchmod(m_fd, mode) != 0) {
                int const errorNumber = errno;
                discard();
                error = "cannot give the file beside " + m_final + " its permissions: " + systemText(errorNumber);
                return false;
            }
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    error = "cannot create a file beside " + m_final + ": " + systemText(errno);
    return false;
}

std::string StagedFile::openedName() const
{
    if (m_fd < 0)
        return m_written;
    // The system's own name for an open descriptor: it opens the same file
    // whatever name the folder holds now.
    static bool const s_procFds = ::access("/proc/self/fd", X_OK) == 0;
    return s_procFds ? "/proc/self/fd/" + std::to_string(m_fd) : m_written;
}

bool StagedFile::fail(std::string const& reason)
{
    if (m_error.empty())
        m_error = reason;
    return false;
}

bool StagedFile::writeAt(void const* data, std::size_t bytes, std::int64_t offset)
{
    std::lock_guard<std::mutex> const lock(m_mutex);
    if (!m_error.empty())
        return false;
    if (m_fd < 0)
        return fail("cannot write " + m_target + ": it is not open");
    if (offset < 0)
        return fail("cannot write " + m_target + " before its start");
    StagedWrite const call = g_write.load();
    auto const* at = static_cast<unsigned char const*>(data);
    std::size_t left = bytes;
    std::int64_t position = offset;
    while (left > 0) {
        long const n = call(m_fd, at, left, position);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail("cannot write " + m_target + ": " + systemText(errno));
        // A write that takes nothing would be tried for ever: the disk
        // has no room for it.
        if (n == 0)
            return fail("cannot write " + m_target + ": " + systemText(ENOSPC));
        at += n;
        left -= static_cast<std::size_t>(n);
        position += n;
    }
    if (position > m_size)
        m_size = position;
    return true;
}

std::int64_t StagedFile::size() const
{
    std::lock_guard<std::mutex> const lock(m_mutex);
    return m_size;
}

std::string StagedFile::error() const
{
    std::lock_guard<std::mutex> const lock(m_mutex);
    return m_error;
}

bool StagedFile::commit(std::string& error)
{
    auto failed = [&](std::string const& reason) {
        error = reason;
        discard();
        return false;
    };
    if (m_fd < 0)
        return failed("cannot save " + m_target + ": nothing was opened");
    std::string const written = this->error();
    if (!written.empty())
        return failed(written);

    // The bytes reach the disk before the name moves, so that a crash right
    // after the rename cannot leave an empty file under the target's name;
    // a disk that ran full after accepting the writes into its cache says so
    // here. A device has no disk to reach.
    if (::fsync(m_fd) != 0 && !(m_inPlace && (errno == EINVAL || errno == EROFS || errno == ENOTSUP)))
        return failed("cannot flush " + m_target + " to the disk: " + systemText(errno));
    int const fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return failed("cannot close " + m_target + ": " + systemText(errno));
    if (m_inPlace)
        return true;

    if (::rename(m_written.c_str(), m_final.c_str()) != 0)
        return failed("cannot replace " + m_final + ": " + systemText(errno));
    m_pending = false;
    // Until the folder is flushed, a power loss can bring the old name back:
    // a save that cannot promise its result says so.
    int folderError = 0;
    if (!syncFolder(folderOf(m_final), folderError)) {
        error = "cannot flush the folder of " + m_final + " to the disk: " + systemText(folderError);
        return false;
    }
    return true;
}

void StagedFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_pending) {
        ::unlink(m_written.c_str());
        m_pending = false;
    }
}

} // namespace tq
