// Finding the image library: linked in, or the module beside the shared
// library, loaded once, on the first thread that needs it or on a prefetch
// thread of its own.

#include "core/io/image_io.h"

#include "core/system/tq_logging.h"

#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace tq::imageio {

// What the build links in: the static archive's own backend, or none in the
// shared library, which loads the module instead.
ImageIo* linkedImageIo() noexcept;

namespace {

// The module's path: the shared library's own directory.
bool modulePath(std::string& path, std::string& reason)
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void const*>(&modulePath), &info) == 0 || info.dli_fname == nullptr) {
        reason = "the library cannot find its own file";
        return false;
    }
    std::string const self(info.dli_fname);
    std::size_t const slash = self.rfind('/');
    path = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/" + kModuleFile;
    return true;
}

ImageIo* loadModule(std::string& reason)
{
    std::string path;
    if (!modulePath(path, reason))
        return nullptr;
    // Local: the module's libraries stay out of the symbol scope of later
    // loads. Lazy: what its chain binds lazily is bound when first called
    // (about 14,000 of 168,000 relocations), as at a program's start.
    void* const handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        char const* const why = ::dlerror();
        reason = why != nullptr ? why : path;
        return nullptr;
    }
    auto const entry = reinterpret_cast<ModuleEntry>(::dlsym(handle, kModuleEntry));
    if (entry == nullptr) {
        reason = path + " has no entry " + kModuleEntry;
        return nullptr;
    }
    ImageIo* const io = entry(kInterfaceVersion);
    if (io == nullptr)
        reason = path + " speaks another interface version";
    // The module stays for the life of the process: processors and readers
    // it made may outlive any one user.
    return io;
}

class Loader {
public:
    ~Loader()
    {
        // A prefetch still binding the module finishes before the process
        // takes its libraries down.
        if (prefetch.joinable())
            prefetch.join();
    }

    ImageIo* get()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (state == Idle) {
            state = Loading;
            lock.unlock();
            load();
            lock.lock();
        }
        done.wait(lock, [this] { return state == Loaded; });
        // Said once, on a thread that asked for the library: a prefetch
        // thread may still be running while the process shuts its log down.
        if (io == nullptr && !reported) {
            reported = true;
            logError("Cannot load the image module: %s", reason.c_str());
        }
        if (!configReason.empty()) {
            logError("OIIO failed to reset OCIO: %s", configReason.c_str());
            configReason.clear();
        }
        return io;
    }

    // Applied while the module is published, so that no user of it sees the
    // configuration it had before.
    bool useConfig(ConfigStep step, std::string& why)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (state != Loaded) {
            pendingConfig = std::move(step);
            return true;
        }
        ImageIo* const loaded = io;
        lock.unlock();
        if (loaded == nullptr) {
            why = "the image library is not available";
            return false;
        }
        return step(*loaded, why);
    }

    // Applied while the module is published, so that no user of it reads
    // through the cache before it has its limits.
    void limitCache(int memoryMB, int errorsPerFile)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (state != Loaded) {
            cacheLimits = CacheLimits{memoryMB, errorsPerFile, true};
            return;
        }
        ImageIo* const loaded = io;
        lock.unlock();
        if (loaded != nullptr)
            loaded->limitSharedCache(memoryMB, errorsPerFile);
    }

    void startPrefetch()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (state != Idle)
            return;
        state = Loading;
        try {
            prefetch = std::thread([this] { load(); });
        } catch (std::system_error const&) {
            // Without a thread of its own the first user loads it.
            state = Idle;
        }
    }

private:
    void load()
    {
        std::string why;
        ImageIo* const loaded = loadModule(why);
        std::lock_guard<std::mutex> lock(mutex);
        if (loaded != nullptr && cacheLimits.asked)
            loaded->limitSharedCache(cacheLimits.memoryMB, cacheLimits.errorsPerFile);
        if (loaded != nullptr && pendingConfig) {
            // Already read once by whoever chose it; a refusal now keeps the
            // library's own colour spaces and says so.
            std::string refused;
            if (!pendingConfig(*loaded, refused))
                configReason = refused;
        }
        pendingConfig = nullptr;
        io = loaded;
        reason = why;
        state = Loaded;
        done.notify_all();
    }

    struct CacheLimits {
        int memoryMB = 0;
        int errorsPerFile = 0;
        bool asked = false;
    };

    enum State { Idle, Loading, Loaded };
    std::mutex mutex;
    std::condition_variable done;
    State state = Idle;
    ImageIo* io = nullptr;
    std::string reason;
    bool reported = false;
    CacheLimits cacheLimits;
    ConfigStep pendingConfig;
    // Why the module refused the pending configuration; said once, by the
    // next thread asking for the library.
    std::string configReason;
    std::thread prefetch;
};

Loader& loader()
{
    static Loader s_loader;
    return s_loader;
}

} // namespace

ImageIo* imageIo()
{
    if (ImageIo* const linked = linkedImageIo())
        return linked;
    return loader().get();
}

void prefetchImageIo()
{
    if (linkedImageIo() == nullptr)
        loader().startPrefetch();
}

bool useConfigFile(std::string const& file, std::string& reason)
{
    return useConfig([file](ImageIo& io, std::string& why) { return io.resetConfig(file, why); }, reason);
}

bool useConfig(ConfigStep step, std::string& reason)
{
    if (!step)
        return false;
    if (ImageIo* const linked = linkedImageIo())
        return step(*linked, reason);
    return loader().useConfig(std::move(step), reason);
}

void limitSharedImageCache(int maxMemoryMB, int maxErrorsPerFile)
{
    if (ImageIo* const linked = linkedImageIo())
        linked->limitSharedCache(maxMemoryMB, maxErrorsPerFile);
    else
        loader().limitCache(maxMemoryMB, maxErrorsPerFile);
}

} // namespace tq::imageio
