#include "core/system/tq_dl.h"

#include "core/system/tq_os.h"
#include "core/system/tq_path.h"

#include <cerrno>
#include <dlfcn.h>

namespace tq::os {

namespace {

constexpr int kLoadFlags = RTLD_LAZY | RTLD_GLOBAL;

// One load attempt with its own outcome record.
void* load(char const* file, ErrorInfo& outcome)
{
    clearCurrentError();
    void* const handle = ::dlopen(file, kLoadFlags);
    int const errorNumber = errno;
    outcome = captureCurrentError(errorNumber, "dlOpen");
    return handle;
}

} // namespace

void* dlOpen(String name, StringVector searchDirs)
{
    if (name.isEmpty())
        return ::dlopen(nullptr, kLoadFlags);

    StringVector found;
    StringVector missing;
    for (String const& dir : searchDirs) {
        Path path(dir, true);
        if (path.isFile())
            path = Path(path.dir(), true);
        if (path.isDir())
            found.push_back(path.canonical());
        else
            missing.push_back(dir);
    }

    // The search directories are tried one by one by full path rather than by
    // extending PATH for the load: changing the environment while other
    // threads read it is unsafe, and the loader here does not consult PATH.
    void* handle = nullptr;
    ErrorInfo outcome;
    ErrorInfo fileOutcome; // of a library that was there but would not load
    if (!Path::hasRoot(name)) {
        for (String const& dir : found) {
            String const candidate = Path::join(dir, name);
            if (!Path::isFile(candidate, true))
                continue;
            handle = load(candidate.buf(), outcome);
            if (handle)
                break;
            if (fileOutcome.caller.isEmpty())
                fileOutcome = outcome;
        }
    }
    if (!handle) {
        handle = load(name.buf(), outcome);
        // "Not found" by the system's search says less than why a library
        // that was found in a search directory failed.
        if (!handle && !fileOutcome.caller.isEmpty())
            outcome = fileOutcome;
    }

    String message = outcome.message;
    if (!missing.empty())
        message += String::format(" dlOpen search dirs not found: %s", missing.join(",").buf());
    setCurrentError(outcome.code, outcome.caller, message);
    return handle;
}

bool dlClose(void* handle)
{
    if (!handle || handle == RTLD_DEFAULT)
        return true;
    clearCurrentError();
    int const result = ::dlclose(handle);
    int const errorNumber = errno;
    captureCurrentError(errorNumber, "dlClose");
    return result == 0;
}

void* dlSym(String name, void* handle)
{
    ::dlerror();
    clearCurrentError();
    void* const address = ::dlsym(handle ? handle : RTLD_DEFAULT, name.buf());
    int const errorNumber = errno;
    captureCurrentError(errorNumber, "dlSym");
    return address;
}

} // namespace tq::os
