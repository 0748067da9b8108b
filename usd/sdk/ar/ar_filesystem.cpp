/*
 * Normalises paths by their text and reads whole regular files under one process-wide size limit.
 * A read takes the file's status by name first, then opens it and takes the status again from the
 * descriptor; the second answer decides and supplies the size. Failures come back as words that
 * callers can put after a path. Apart from the size limit, no state outlasts a call.
 */
#include "usd/sdk/ar/ar_filesystem.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tq::usd {

namespace {

// Relaxed order is enough for this: the limit is a lone number and publishes no other data to the
// threads that read it.
std::atomic<std::uint64_t> g_assetSizeLimit{kArMaxAssetSize};

std::string systemText(int errorNumber)
{
    return std::generic_category().message(errorNumber);
}

// What a status that is not a regular file's is, in words.
std::string describeType(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory, not a regular file";
    if (S_ISFIFO(mode))
        return "a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device, not a regular file";
    if (S_ISSOCK(mode))
        return "a socket, not a regular file";
    return "not a regular file";
}

std::string describeOpenError(int errorNumber)
{
    return errorNumber == ELOOP ? "a loop of symbolic links" : systemText(errorNumber);
}

} // namespace

std::uint64_t ArGetAssetSizeLimit()
{
    return g_assetSizeLimit.load(std::memory_order_relaxed);
}

std::uint64_t ArSetAssetSizeLimit(std::uint64_t limit)
{
    return g_assetSizeLimit.exchange(limit, std::memory_order_relaxed);
}

std::string ArDescribeSize(std::uint64_t bytes)
{
    constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
    constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;
    // Zero divides evenly by both units, so it is held back for the byte count. 2^31 gives "2
    // GiB", one and a half GiB gives "1536 MiB" and 1500 gives "1500 bytes".
    if (bytes != 0 && bytes % kGiB == 0)
        return std::to_string(bytes / kGiB) + " GiB";
    if (bytes != 0 && bytes % kMiB == 0)
        return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string ArNormPath(std::string_view path)
{
    if (path.empty())
        return {};
    // "a//b/../c/" becomes "a/c/" here and "a/c" after the loop, whose size test keeps a lone "/".
    // Links are not consulted, so "link/.." folds to "." wherever the link leads.
    std::string normal = std::filesystem::path(path).lexically_normal().generic_string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal.empty() ? std::string(".") : normal;
}

std::string ArAbsPath(std::string_view path)
{
    if (path.empty())
        return {};
    if (path.front() == '/')
        return ArNormPath(path);
    std::error_code error;
    std::filesystem::path const cwd = std::filesystem::current_path(error);
    // Without a working directory the path is still normalised but stays relative.
    return ArNormPath(error ? std::string(path) : (cwd / std::filesystem::path(path)).generic_string());
}

std::string ArRegularFileProblem(std::string const& path)
{
    if (path.empty())
        return "an empty path";
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0)
        return describeOpenError(errno);
    return S_ISREG(status.st_mode) ? std::string() : describeType(status.st_mode);
}

bool ArReadRegularFile(std::string const& path, std::string& bytes, std::string& why)
{
    bytes.clear();
    why = ArRegularFileProblem(path);
    if (!why.empty()) {
        why = "cannot read the file: " + why;
        return false;
    }
    // The name may have changed since its status was taken: the descriptor
    // is opened without blocking and its own status decides.
    int const fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = "cannot read the file: " + describeOpenError(errno);
        return false;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        why = "cannot read the file: " + (S_ISREG(status.st_mode) ? systemText(errno) : describeType(status.st_mode));
        ::close(fd);
        return false;
    }
    // Loaded once, so the test and the message agree on the limit even if another thread sets a
    // new one in between.
    std::uint64_t const limit = ArGetAssetSizeLimit();
    if (status.st_size < 0 || std::uint64_t(status.st_size) > limit) {
        why = "the file is larger than " + ArDescribeSize(limit);
        ::close(fd);
        return false;
    }
    // The size is settled here: what is appended to the file afterwards is not read.
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t const got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        // A read of zero bytes before the buffer is full means that the file was cut after its
        // size was taken.
        if (got <= 0) {
            why = std::string("cannot read the file: ")
                + (got < 0 ? systemText(errno) : std::string("it became shorter while it was read"));
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (done != bytes.size()) {
        // The swap gives the memory back, where clear() may keep the capacity of a large file.
        std::string().swap(bytes);
        return false;
    }
    return true;
}

} // namespace tq::usd
