/*
 * Gives fuzz harnesses one scratch folder per process, input files inside it, a check for stray
 * files and counts of logged errors and warnings. The folder is made on first use and removed by
 * an exit handler. An input typically goes through freshFolder, putFile and then onlyInputs, while
 * a LogCount made beforehand counts its messages. Failures to set up files end in abort, which
 * skips exit handlers and so leaves the folder on disk.
 */
#include "fuzz/fuzz_support.h"

#include "core/system/tq_logging.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace quelt_fuzz {

namespace fsys = std::filesystem;

namespace {

std::string makeRoot()
{
    char const* base = std::getenv("QUELT_TEST_TMP");
    if (!base || !*base)
        base = std::getenv("TMPDIR");
    // The first non-empty variable wins; with both unset or empty, the system's temporary folder
    // is used.
    fsys::path parent = base && *base ? fsys::path(base) : fsys::temp_directory_path();
    std::error_code ignored;
    fsys::create_directories(parent, ignored);
    std::string pattern = (parent / "quelt-fuzz-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern then holds the real folder name.
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "quelt fuzz: cannot make a scratch folder in %s\n", parent.string().c_str());
        std::abort();
    }
    return pattern;
}

void removeRoot();

// Never destroyed: the exit handler that removes the folder needs its name
// after the statics are gone.
std::string const& root()
{
    // The initialiser runs once, and the handler is registered only after the folder exists.
    static std::string const* const path = [] {
        auto* made = new std::string(makeRoot());
        std::atexit(removeRoot);
        return made;
    }();
    return *path;
}

void removeRoot()
{
    removeTree(root());
}

// Shared by the whole process and atomic, as messages may be logged from several threads.
std::atomic<std::size_t> s_errors{0};
std::atomic<std::size_t> s_warnings{0};

void receive(void*, tq::LogType type, char const*)
{
    if (type == tq::LogType::Error)
        ++s_errors;
    else if (type == tq::LogType::Warning)
        ++s_warnings;
}

// One subscriber for the whole process: until somebody subscribes, the log
// keeps every message for a later replay, which would grow without end.
void subscribeOnce()
{
    static bool const done = [] {
        static int context = 0;
        tq::subscribeLog(&context, &receive);
        tq::flushStartupMessages();
        return true;
    }();
    (void)done;
}

} // namespace

std::string scratchRoot()
{
    return root();
}

// The name is the same each time, so a call deletes the previous input's files and invalidates its
// paths.
std::string freshFolder()
{
    std::string const folder = (fsys::path(root()) / "in").string();
    removeTree(folder);
    std::error_code error;
    fsys::create_directory(folder, error);
    if (error) {
        std::fprintf(stderr, "quelt fuzz: cannot make %s: %s\n", folder.c_str(), error.message().c_str());
        std::abort();
    }
    return folder;
}

void putFile(std::string const& path, uint8_t const* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (size)
        out.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        std::fprintf(stderr, "quelt fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
}

bool onlyInput(std::string const& folder, std::string const& file)
{
    return onlyInputs(folder, {file});
}

// True only if the root holds just this folder and the folder holds exactly these names. With
// files {"b", "a"}, a folder of a and b passes; an extra c, or a missing a, fails.
bool onlyInputs(std::string const& folder, std::vector<std::string> files)
{
    auto const names = [](std::string const& where) {
        std::vector<std::string> found;
        std::error_code ignored;
        for (auto const& entry : fsys::directory_iterator(where, ignored))
            found.push_back(entry.path().filename().string());
        // Directory order is unspecified, so both lists are sorted before comparing.
        std::sort(found.begin(), found.end());
        return found;
    };
    std::sort(files.begin(), files.end());
    return names(root()) == std::vector<std::string>{fsys::path(folder).filename().string()} &&
           names(folder) == files;
}

void removeTree(std::string const& path)
{
    std::error_code ignored;
    fsys::remove_all(path, ignored);
}

// Resets the shared counters, so a second LogCount also zeroes what the first one reports.
LogCount::LogCount()
{
    subscribeOnce();
    tq::logNewLine(); // the repeat filter would swallow a message the last input ended with
    s_errors = 0;
    s_warnings = 0;
}

LogCount::~LogCount() = default;

std::size_t LogCount::errors() const
{
    return s_errors;
}

std::size_t LogCount::warnings() const
{
    return s_warnings;
}

[[noreturn]] void violated(char const* harness, char const* what)
{
    std::fprintf(stderr, "quelt fuzz: %s: invariant broken: %s\n", harness, what);
    // abort need not flush streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

} // namespace quelt_fuzz
