#pragma once

// Helpers of the directory, archive, loader and process tests: the suite's
// temporary folder, environment and working-directory guards, a log capture,
// small file helpers and an independent zip reader (Python's zipfile, when
// python3 is installed).

#include "core/system/tq_logging.h"
#include "core/system/tq_os.h"
#include "core/text/tq_string.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace tq::systest {

namespace stdfs = std::filesystem;

using tq_test::TempDir;

// Sets (or with nullptr removes) a variable for the guard's life.
class EnvGuard {
public:
    EnvGuard(char const* name, char const* value) : m_name(name)
    {
        if (char const* old = std::getenv(name)) {
            m_had = true;
            m_old = old;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard()
    {
        if (m_had)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    EnvGuard(EnvGuard const&) = delete;
    EnvGuard& operator=(EnvGuard const&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

class CwdGuard {
public:
    explicit CwdGuard(std::string const& to) : m_old(stdfs::current_path()) { stdfs::current_path(to); }
    ~CwdGuard()
    {
        std::error_code ignored;
        stdfs::current_path(m_old, ignored);
    }
    CwdGuard(CwdGuard const&) = delete;
    CwdGuard& operator=(CwdGuard const&) = delete;

private:
    stdfs::path m_old;
};

using tq_test::LogCapture;

inline std::string str(tq::String const& s)
{
    return s.buf();
}

inline void putFile(std::string const& path, std::string const& text)
{
    stdfs::create_directories(stdfs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string fileText(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool exists(std::string const& path)
{
    std::error_code ignored;
    return stdfs::exists(stdfs::symlink_status(path, ignored));
}

// The path of an executable found along PATH, or "".
inline std::string findProgram(char const* name)
{
    char const* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    size_t start = 0;
    while (start <= rest.size()) {
        size_t const end = rest.find(':', start);
        std::string const dir = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) {
            std::string const candidate = dir + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return std::string();
}

// Runs a program with arguments, its standard output into outFile; the exit
// status, or -1 when it could not run.
inline int runProgram(std::string const& program, std::vector<std::string> const& args, std::string const& outFile)
{
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int const started = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Lists an archive with Python's zipfile: one line "name<TAB>size" per entry
// and a last line "crc ok" when every entry reads back intact. False when
// python3 is not installed or cannot read the archive.
inline bool pythonZipListing(std::string const& archive, std::string const& scratchFile, std::string& listing)
{
    std::string const python = findProgram("python3");
    if (python.empty())
        return false;
    char const* script = "import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                         "    for i in z.infolist():\n"
                         "        print(i.filename + '\\t' + str(i.file_size))\n"
                         "    print('crc ok' if z.testzip() is None else 'crc bad')\n";
    if (runProgram(python, {"-c", script, archive}, scratchFile) != 0)
        return false;
    listing = fileText(scratchFile);
    return true;
}

} // namespace tq::systest
