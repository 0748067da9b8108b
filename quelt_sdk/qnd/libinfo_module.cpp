// Opening node modules and deciding whose code a symbol is.
//
// A module's code runs inside the process as soon as it is opened, so a
// module is opened only when nobody but its owner (the user, or root) could
// have put it there or changed it: the file and its directory must belong to
// the user or root and be writable by neither group nor others. Links are
// resolved first, so the check and the open see the same file.
//
// Modules are opened with their symbols local: a module's exports never
// satisfy later lookups in the rest of the process, the core library's among
// them. A lookup in a module handle still searches the libraries the module
// depends on, so a symbol is used only when it lies in the module itself.

#include "quelt_sdk/qnd/libinfo.h"

#include "core/io/tq_digest.h"
#include "core/system/tq_dirs.h"
#include "core/system/tq_dl.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_os.h"
#include "core/system/tq_path.h"

#include <cerrno>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tq::quelt_sdk::impl {

namespace {

// Why an entry may not be trusted with code ("belongs to ...", "is ..."):
// empty when it may.
String ownershipProblem(struct stat const& status)
{
    uid_t const user = ::geteuid();
    if (status.st_uid != user && status.st_uid != 0)
        return String::format("belongs to another user (uid %u)", static_cast<unsigned>(status.st_uid));
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return "is writable by group or others";
    return String();
}

// Anchors the question "which loaded object holds this library's code".
void ownObjectAnchor() {}

// The loader's sorted table of mapped objects answers in a few steps;
// dladdr1 would also look for the nearest symbol, a walk over the whole
// symbol table of the object, once for every procedure a library binds.
struct link_map* linkMapOf(void const* address)
{
    struct dl_find_object found {};
    if (::_dl_find_object(const_cast<void*>(address), &found) != 0)
        return nullptr;
    return found.dlfo_link_map;
}

struct link_map* ownLinkMap()
{
    static struct link_map* const map = linkMapOf(reinterpret_cast<void const*>(&ownObjectAnchor));
    return map;
}

} // namespace

String moduleUnsafeReason(String const& canonicalPath)
{
    struct stat status {};
    if (::stat(canonicalPath.buf(), &status) != 0)
        return "its status cannot be read";
    if (!S_ISREG(status.st_mode))
        return "it is not a regular file";
    String problem = ownershipProblem(status);
    if (!problem.isEmpty())
        return String("it ") + problem;

    String const dir = tq::Path::dir(canonicalPath, false);
    struct stat dirStatus {};
    if (dir.isEmpty() || ::stat(dir.buf(), &dirStatus) != 0 || !S_ISDIR(dirStatus.st_mode))
        return "its directory cannot be read";
    problem = ownershipProblem(dirStatus);
    if (!problem.isEmpty())
        return String::format("its directory %s %s", dir.buf(), problem.buf());
    return String();
}

void* openNodeModule(String path, String caller)
{
    os::clearCurrentError();
    String const canonical = tq::Path::canonical(path);
    if (canonical.isEmpty()) {
        os::setCurrentError(ENOENT, caller, String::format("cannot resolve %s", path.buf()));
        return nullptr;
    }
    String const problem = moduleUnsafeReason(canonical);
    if (!problem.isEmpty()) {
        String const message = String::format("Refusing to load node module %s: %s.", canonical.buf(), problem.buf());
        logWarning("%s", message.buf());
        os::setCurrentError(EPERM, caller, message);
        return nullptr;
    }
    os::clearCurrentError();
    // Bound at once: a module missing a symbol is refused here rather than
    // failing at some later call.
    void* const module = ::dlopen(canonical.buf(), RTLD_NOW | RTLD_LOCAL);
    int const errorNumber = errno;
    os::captureCurrentError(errorNumber, caller);
    return module;
}

bool symbolInModule(void const* address, void* module, bool core)
{
    if (!address || !module)
        return false;
    struct link_map* const owner = linkMapOf(address);
    if (!owner)
        return false;
    if (core)
        return owner == ownLinkMap();
    struct link_map* moduleMap = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &moduleMap) != 0 || !moduleMap)
        return false;
    return owner == moduleMap;
}

void* moduleSymbol(void* module, String name, bool core)
{
    if (!module || name.isEmpty())
        return nullptr;
    void* const address = os::dlSym(name, module);
    if (!address)
        return nullptr;
    if (!symbolInModule(address, module, core)) {
        Dl_info info{};
        char const* const where = ::dladdr(address, &info) && info.dli_fname ? info.dli_fname : "?";
        logWarning("Ignoring %s: it is defined by %s, not by the node library.", name.buf(), where);
        return nullptr;
    }
    return address;
}

String coreLibHash()
{
    static String const digest = sha256(fs::exePath());
    return digest;
}

} // namespace tq::quelt_sdk::impl
