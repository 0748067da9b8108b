#include "core/system/tq_process.h"

#include "core/system/tq_dirs.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_os.h"
#include "core/system/tq_path.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <vector>

namespace tq::os {

void* _activity = nullptr;

namespace {

std::atomic<bool> s_useHighPriority{false};

// What a child may learn of this process's environment. The SSH agent socket
// is left out: a child has no business with the user's agent unless its
// caller says so.
char const* const kChildEnvironment[] = {"COMMAND_MODE", "HOME", "LOGNAME", "PATH", "PWD", "SHELL", "TMPDIR", "USER"};

bool passesToChild(String const& entry, StringVector const& passEnv)
{
    String const upper = entry.trim(true, true).toUpper(true);
    for (char const* name : kChildEnvironment)
        if (upper.startsWith(String(name) + "="))
            return true;
    for (String const& name : passEnv) {
        String const wanted = name.trim(true, true).toUpper(true);
        if (!wanted.isEmpty() && upper.startsWith(wanted + "="))
            return true;
    }
    return false;
}

// NUL-terminated pointer arrays over Strings that the caller keeps alive.
std::vector<char*> pointers(std::vector<String> const& texts)
{
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (String const& text : texts)
        result.push_back(const_cast<char*>(text.buf()));
    result.push_back(nullptr);
    return result;
}

// Children nobody waits for are reaped here, at the next start of another
// one, so that they do not linger as zombies for the life of the process.
struct Unreaped {
    std::mutex mutex;
    std::vector<pid_t> pids;
};

Unreaped& unreaped()
{
    static Unreaped s_unreaped;
    return s_unreaped;
}

void reapFinished()
{
    Unreaped& children = unreaped();
    std::lock_guard<std::mutex> lock(children.mutex);
    int const savedErrno = errno;
    std::vector<pid_t> running;
    for (pid_t const pid : children.pids) {
        pid_t const result = ::waitpid(pid, nullptr, WNOHANG);
        if (result == 0 || (result < 0 && errno == EINTR))
            running.push_back(pid);
    }
    children.pids.swap(running);
    errno = savedErrno;
}

void adopt(pid_t pid)
{
    Unreaped& children = unreaped();
    std::lock_guard<std::mutex> lock(children.mutex);
    children.pids.push_back(pid);
}

String systemText(int errorNumber)
{
    char buffer[256] = {};
    return String(strerror_r(errorNumber, buffer, sizeof buffer));
}

} // namespace

// ---- Child processes ----------------------------------------------------------------

int execV(String path, StringVector args, bool wait, StringVector passEnv)
{
    reapFinished();

    std::vector<String> arguments{path};
    for (String const& arg : args)
        if (!arg.isEmpty())
            arguments.push_back(arg);

    std::vector<String> environment;
    for (String const& entry : env())
        if (passesToChild(entry, passEnv))
            environment.push_back(entry);

    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);

    // Binary translation does not exist here, so there are no spawn
    // attributes to prefer a native architecture.
    pid_t pid = 0;
    clearCurrentError();
    int const result = ::posix_spawn(&pid, path.buf(), nullptr, nullptr, argv.data(), envp.data());
    captureCurrentError(result, "execV");
    if (result != 0) {
        logError("Failed to start process: %s (%s)", systemText(result).buf(), currentErrorMessage().buf());
        return result;
    }

    if (!wait) {
        adopt(pid);
        return 0;
    }
    for (;;) {
        clearCurrentError();
        pid_t const waited = ::waitpid(pid, nullptr, 0);
        int const errorNumber = errno;
        captureCurrentError(waited == pid ? 0 : errorNumber, "execV");
        if (waited == pid)
            return 0;
        if (errorNumber == EINTR)
            continue;
        if (errorNumber == ECHILD)
            return 0;
        logError("waitpid error for process %d: %s", static_cast<int>(pid), currentErrorMessage().buf());
        return -1;
    }
}

bool runningOnRosetta()
{
    return false;
}

// ---- Desktop ------------------------------------------------------------------------

bool openPath(String path, String& error)
{
    bool const isUrl = path.contains("://");
    String target = isUrl ? path.replace('\\', '/') : Path::normalize(path);

    // The opener reads a leading '-' as an option: a file path gets its
    // absolute form instead; a URL cannot begin so and is refused.
    if (target.startsWith("-")) {
        if (isUrl) {
            setCurrentError(EINVAL, "openPath", "Refusing to open a URL that starts with '-'");
            error = currentErrorMessage();
            return false;
        }
        target = Path::join(fs::currentDir(), target);
    }

    reapFinished();

    // An argument vector, never a shell: the path is one argument whatever
    // it holds. The opener needs the whole environment (display, session bus).
    std::vector<String> const arguments{String("xdg-open"), target};
    std::vector<String> environment;
    for (String const& entry : env())
        environment.push_back(entry);
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);

    pid_t pid = 0;
    clearCurrentError();
    int const result = ::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), envp.data());
    captureCurrentError(result, "openPath");
    if (result != 0) {
        error = currentErrorMessage();
        return false;
    }
    adopt(pid);
    return true;
}

// ---- Throttling and priority --------------------------------------------------------

void disableAppNap()
{
    static char s_token = 0;
    if (!_activity)
        _activity = &s_token;
}

void enableAppNap()
{
    _activity = nullptr;
}

void enableHighPriority()
{
    s_useHighPriority.store(true, std::memory_order_relaxed);
}

void disableHighPriority()
{
    s_useHighPriority.store(false, std::memory_order_relaxed);
}

bool useHighPriority()
{
    return s_useHighPriority.load(std::memory_order_relaxed);
}

// ---- Processors -----------------------------------------------------------------------

int numProcessorGroups()
{
    return 1;
}

int numLogicalProcessors(int)
{
    return static_cast<int>(std::thread::hardware_concurrency());
}

bool shouldSetThreadAffinity(unsigned)
{
    return false;
}

void setThreadAffinity(std::thread&, unsigned) {}

} // namespace tq::os
