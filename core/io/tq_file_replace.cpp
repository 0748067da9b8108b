#include "core/io/tq_file_replace.h"

#include "core/system/tq_fs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tq {

namespace {

String systemText(int errorNumber)
{
    char buffer[256] = {};
    return String(strerror_r(errorNumber, buffer, sizeof buffer));
}

} // namespace

FileReplacement::FileReplacement(String target) : m_target(target) {}

FileReplacement::~FileReplacement()
{
    discard();
}

bool FileReplacement::open(File& file, File::Format format)
{
    discard();
    m_error = String();
    m_final = String();
    m_written = String();
    m_inPlace = false;
    if (m_target.isEmpty()) {
        m_error = "no file named";
        return false;
    }

    struct stat status = {};
    if (::stat(m_target.buf(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            m_error = "it is a folder";
            return false;
        }
        // A file this process may not write stays as it is, even though the
        // folder would let a new file take its place.
        if (::access(m_target.buf(), W_OK) != 0) {
            m_error = systemText(errno);
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            m_inPlace = true;
            m_written = m_target;
            if (!file.open(m_target, File::Mode::Write, format)) {
                int const errorNumber = errno;
                m_error = file.error().isEmpty() ? systemText(errorNumber) : file.error();
                return false;
            }
            return true;
        }
        char* resolved = ::realpath(m_target.buf(), nullptr);
        if (!resolved) {
            m_error = systemText(errno);
            return false;
        }
        m_final = String(resolved);
        std::free(resolved);
    } else {
        m_final = m_target;
    }

    int const fd = fs::createSibling(m_final, "tqsave", m_written);
    if (fd < 0) {
        m_error = String("cannot create a file beside it: ") + systemText(errno);
        m_written = String();
        return false;
    }
    ::close(fd);
    m_pending = true;
    if (!file.open(m_written, File::Mode::Write, format)) {
        int const errorNumber = errno;
        m_error = file.error().isEmpty() ? systemText(errorNumber) : file.error();
        discard();
        return false;
    }
    return true;
}

bool FileReplacement::commit()
{
    m_error = String();
    if (m_inPlace)
        return true;
    if (!m_pending) {
        m_error = "no file was opened";
        return false;
    }

    auto fail = [this](char const* step) {
        m_error = String(step) + ": " + systemText(errno);
        discard();
        return false;
    };

    struct stat status = {};
    if (::stat(m_final.buf(), &status) == 0 && S_ISREG(status.st_mode) &&
        ::chmod(m_written.buf(), status.st_mode & 07777) != 0)
        return fail("cannot set the permissions");

    // The bytes reach the disk before the name moves, so that a crash right
    // after the rename cannot leave an empty file under the target's name.
    int const fd = ::open(m_written.buf(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail("cannot reopen the written file");
    bool const synced = ::fsync(fd) == 0;
    int const syncError = errno;
    ::close(fd);
    if (!synced) {
        errno = syncError;
        return fail("cannot flush the written file to disk");
    }

    if (::rename(m_written.buf(), m_final.buf()) != 0)
        return fail("cannot replace the file");
    m_pending = false;
    return true;
}

void FileReplacement::discard()
{
    if (!m_pending)
        return;
    ::unlink(m_written.buf());
    m_pending = false;
}

} // namespace tq
