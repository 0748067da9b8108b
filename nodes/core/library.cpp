// The core node library's process-wide state: its set-up count and the
// limits of the shared image cache that every image read of the process goes
// through.

#include "nodes/core/library.h"

#include "quelt_sdk/scene/clone_remove/input_rewrite.h"

#include "core/io/image_io.h"

#include <mutex>

namespace {

// Enough for the textures of a large scene, small enough to leave the render
// its memory.
constexpr int kImageCacheMemoryMB = 4096;
// A broken file says so once, not at every one of its tiles.
constexpr int kImageCacheErrorsPerFile = 1;

std::mutex s_libMutex;
std::uint32_t s_libRefcount = 0;

} // namespace

extern "C" TQ_API int libInit()
{
    std::lock_guard<std::mutex> const lock(s_libMutex);
    // The cache belongs to the image library, which the process binds only
    // when it first reads or writes an image: the limits wait for it there.
    if (s_libRefcount++ == 0)
        tq::imageio::limitSharedImageCache(kImageCacheMemoryMB, kImageCacheErrorsPerFile);
    return 0;
}

extern "C" TQ_API int libFree()
{
    return 0;
}

TQ_API tq::quelt_sdk::Node findOrCreateNode(tq::quelt_sdk::Scene scene, tq::String name, tq::String type)
{
    return tq::quelt_sdk::impl::findOrCreateNode(scene.get(), name, type);
}

namespace tq::nodes {

std::uint32_t libInitCount()
{
    std::lock_guard<std::mutex> const lock(s_libMutex);
    return s_libRefcount;
}

} // namespace tq::nodes
