#pragma once

// quelt-render run as a child process, as a user runs it, and the small
// scenes the host tests give it.

#include "tests/support/pipe_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace host_test {

namespace fs = std::filesystem;

struct HostRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string slurp(fs::path const& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs quelt-render with the given arguments (already quoted), after the
// environment assignments `environment` ("NAME=value ...", already quoted).
inline HostRun runHost(fs::path const& dir, std::string const& arguments, std::string const& environment = "")
{
    fs::path const out = dir / "stdout.txt";
    fs::path const err = dir / "stderr.txt";
    std::string const command = environment + (environment.empty() ? "" : " ") + "'" + QUELT_RENDER_EXE + "' " +
                                arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
    int const raw = std::system(command.c_str());
    HostRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

// The Cornell box at 64 x 64 pixels, as a scene file of its own: with a
// sample limit in thousands and, when given, one more text appended.
inline fs::path smallCornellBox(fs::path const& dir, char const* samplesLimit = "0.004", std::string const& extra = "")
{
    std::string text = slurp(QUELT_SCENES_DIR "/cornell-box.qsa");
    auto replace = [&text](std::string const& from, std::string const& to) {
        std::size_t const at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace(".resolution = vec2(512 512);", ".resolution = vec2(64 64);");
    replace(".samplesLimit = 0.064;", std::string(".samplesLimit = ") + samplesLimit + ";");
    fs::path const path = dir / "small-box.qsa";
    std::ofstream(path) << text << extra;
    return path;
}

inline std::vector<std::string> linesOf(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One progress line: "  62.5% | 40 spp | limit 64 | elapsed 1s | left 1s".
struct ProgressLine {
    double percent = 0.0;
    double samples = 0.0;
    std::string limit;
};

inline std::vector<ProgressLine> progressLines(std::string const& err)
{
    std::vector<ProgressLine> lines;
    for (std::string const& line : linesOf(err)) {
        std::size_t const spp = line.find(" spp |");
        if (line.find("% | ") == std::string::npos || spp == std::string::npos)
            continue;
        ProgressLine p;
        p.percent = std::stod(line);
        p.samples = std::stod(line.substr(line.find("% | ") + 4));
        std::size_t const limit = line.find("| limit ");
        if (limit != std::string::npos)
            p.limit = line.substr(limit + 8, line.find(' ', limit + 8) - limit - 8);
        lines.push_back(p);
    }
    return lines;
}

// quelt-render started as a child whose standard error arrives through a
// pipe, so that a test can await what it prints as it prints it; standard
// output goes to a file.
class HostChild {
public:
    HostChild(std::vector<std::string> const& arguments, fs::path const& out)
    {
        int log[2] = {-1, -1};
        if (::pipe2(log, O_CLOEXEC) != 0)
            return;
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(QUELT_RENDER_EXE));
        for (std::string const& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            int const o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(o, 1);
            ::dup2(log[1], 2);
            ::execv(QUELT_RENDER_EXE, argv.data());
            ::_exit(127);
        }
        ::close(log[1]);
        m_err = log[0];
    }
    ~HostChild()
    {
        if (m_pid > 0 && m_status < 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_err >= 0)
            ::close(m_err);
    }
    HostChild(HostChild const&) = delete;
    HostChild& operator=(HostChild const&) = delete;

    bool started() const { return m_pid > 0 && m_err >= 0; }
    pid_t pid() const { return m_pid; }
    std::string const& err() const { return m_text; }

    // Reads until the marker arrives (an empty marker: until the host
    // closes its standard error), or the limit passes.
    tq_test::PipeRead awaitText(std::string const& marker, std::chrono::seconds limit)
    {
        return tq_test::readPipe(m_err, m_text, marker, std::chrono::steady_clock::now() + limit);
    }

    // Reads until a progress line reports samples in the film (more than 0
    // spp), so that what the render holds by then is known to be light.
    tq_test::PipeRead awaitSamples(std::chrono::seconds limit)
    {
        auto const deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // "12.5% | 8 spp | ..." and, for an endless render, "8 spp | ...".
            for (std::string const& line : linesOf(m_text)) {
                std::size_t const spp = line.find(" spp |");
                if (spp == std::string::npos)
                    continue;
                std::size_t const space = spp == 0 ? std::string::npos : line.rfind(' ', spp - 1);
                std::size_t const start = space == std::string::npos ? 0 : space + 1;
                if (std::atof(line.substr(start, spp - start).c_str()) > 0.0)
                    return tq_test::PipeRead::Marker;
            }
            std::string chunk;
            tq_test::PipeRead const read = tq_test::readPipe(m_err, chunk, "\n", deadline);
            m_text += chunk;
            if (read != tq_test::PipeRead::Marker)
                return read;
        }
    }

    // Each line of standard error with when it arrived, read until the host
    // closes its end or the limit passes.
    struct Line {
        std::chrono::steady_clock::time_point at;
        std::string text;
    };
    std::vector<Line> timedLines(std::chrono::seconds limit)
    {
        std::vector<Line> lines;
        auto const deadline = std::chrono::steady_clock::now() + limit;
        std::string pending;
        for (;;) {
            tq_test::PipeRead const read = tq_test::readPipe(m_err, pending, "\n", deadline);
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                lines.push_back({std::chrono::steady_clock::now(), pending.substr(0, end)});
                m_text += pending.substr(0, end + 1);
                pending.erase(0, end + 1);
            }
            if (read != tq_test::PipeRead::Marker)
                break;
        }
        m_text += pending;
        return lines;
    }

    // The exit status once the host has ended; -1 when it did not exit.
    int exitStatus()
    {
        int raw = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &raw, 0) != m_pid)
            return -1;
        m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + WTERMSIG(raw);
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_err = -1;
    int m_status = -1;
    std::string m_text;
};

} // namespace host_test
