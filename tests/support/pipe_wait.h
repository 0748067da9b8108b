#pragma once

// Waiting on child processes through a pipe rather than on the clock. The
// write end goes to the children (as a standard stream), the test keeps the
// read end: what they print can be awaited as it arrives, and the pipe ends
// once every process holding the write end has ended. That is how a test
// awaits a child the code under test starts and never hands back, having no
// process id to wait for.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace tq_test {

enum class PipeRead { Marker, End, Deadline, Error };

inline char const* describe(PipeRead result)
{
    switch (result) {
    case PipeRead::Marker:
        return "the awaited text arrived";
    case PipeRead::End:
        return "every writer closed the pipe";
    case PipeRead::Deadline:
        return "the deadline passed";
    case PipeRead::Error:
        break;
    }
    return "reading the pipe failed";
}

// Appends what arrives on fd to text until text holds marker (with an empty
// marker only the end counts), every writer has closed the pipe, or the
// deadline passes.
inline PipeRead readPipe(int fd, std::string& text, std::string const& marker,
                         std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    for (;;) {
        if (!marker.empty() && text.find(marker) != std::string::npos)
            return PipeRead::Marker;
        auto const left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return PipeRead::Deadline;
        pollfd entry{fd, POLLIN, 0};
        int const ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return PipeRead::Error;
        if (ready == 0)
            continue; // the deadline is checked above
        char buffer[4096];
        ssize_t const n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return PipeRead::Error;
        if (n == 0)
            return PipeRead::End;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Lends this process's standard output to a pipe while in scope, so that the
// children started meanwhile inherit the write end; waitForChildren() takes
// standard output back and reads until those children have all ended. What
// they (or a log line meanwhile) printed is passed on to the real output.
class StdoutToPipe {
public:
    StdoutToPipe()
    {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        std::fflush(stdout);
        m_saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (m_saved < 0 || ::dup2(ends[1], STDOUT_FILENO) < 0) {
            ::close(ends[0]);
            ::close(ends[1]);
            if (m_saved >= 0)
                ::close(m_saved);
            m_saved = -1;
            return;
        }
        ::close(ends[1]);
        m_read = ends[0];
    }
    ~StdoutToPipe()
    {
        restore();
        if (m_read >= 0)
            ::close(m_read);
    }
    StdoutToPipe(StdoutToPipe const&) = delete;
    StdoutToPipe& operator=(StdoutToPipe const&) = delete;

    bool ok() const { return m_read >= 0; }

    // True once the children have ended; false when the limit passed first.
    bool waitForChildren(std::chrono::seconds limit)
    {
        restore();
        if (m_read < 0)
            return false;
        PipeRead const result = readPipe(m_read, m_text, std::string(), std::chrono::steady_clock::now() + limit);
        std::fwrite(m_text.data(), 1, m_text.size(), stdout);
        std::fflush(stdout);
        return result == PipeRead::End;
    }

private:
    // From here on only the children hold the write end.
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    int m_saved = -1;
    int m_read = -1;
    std::string m_text;
};

} // namespace tq_test
