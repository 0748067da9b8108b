/*
 * Worker threads take slots, one per file, in list order and decode them into the image cache,
 * while callers block until the slot they need is finished. One mutex and one condition variable
 * serve all instances; a list of live instances lets the free function find a slot by path. The
 * constructor fills the slots before publishing them there, and the destructor unpublishes, joins
 * the workers and only then detaches the images.
 */
#include "quelt_sdk/import/texture_read_ahead.h"

#include "quelt_sdk/model/image_cache.h"

#include "core/system/tq_path.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace tq::quelt_sdk {

namespace {

struct Slot {
    std::string path;
    bool started = false;
    bool done = false;
    CachedImage hold;
};

} // namespace

struct TextureReadAhead::Shared {
    // Not resized once published, since workers use a slot's path without the lock.
    std::vector<std::unique_ptr<Slot>> slots;
    std::size_t next = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
};

namespace {

// One lock for every read-ahead: a handful of files, and the preparations
// that wait on them, meet here.
std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<std::shared_ptr<TextureReadAhead::Shared>> g_live;

void readFiles(TextureReadAhead::Shared& shared)
{
    for (;;) {
        Slot* slot = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // Stopping is checked only between files, so a read already begun runs to its end.
            if (shared.stopping || shared.next == shared.slots.size())
                return;
            slot = shared.slots[shared.next++].get();
            slot->started = true;
        }
        // Read as the file texture reads it: encoded values, not converted.
        CachedImage hold;
        imageio::FileSpec spec;
        std::uint32_t result = 0;
        impl_imageCacheRead(&hold, &spec, &result, String(slot->path.c_str()), false);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            slot->hold = hold;
            // Set whatever the read's result, so a file that fails to decode still releases its
            // waiters.
            slot->done = true;
        }
        // Waiters share one condition but want different slots, so waking just one might wake the
        // wrong one.
        g_changed.notify_all();
    }
}

} // namespace

TextureReadAhead::TextureReadAhead(std::vector<String> const& canonicalPaths, unsigned threads)
    : m_shared(std::make_shared<Shared>())
{
    for (String const& path : canonicalPaths) {
        std::string const text(path.buf());
        bool const listed = std::any_of(m_shared->slots.begin(), m_shared->slots.end(),
                                        [&text](std::unique_ptr<Slot> const& slot) { return slot->path == text; });
        if (text.empty() || listed || !tq::Path::isFile(path, true))
            continue;
        auto slot = std::make_unique<Slot>();
        slot->path = text;
        m_shared->slots.push_back(std::move(slot));
    }
    if (m_shared->slots.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_live.push_back(m_shared);
    }
    // Zero threads count as one, and 8 threads for 3 files become 3.
    std::size_t const count = std::min<std::size_t>(std::max(threads, 1u), m_shared->slots.size());
    try {
        for (std::size_t i = 0; i < count; ++i)
            m_shared->threads.emplace_back([shared = m_shared.get()] { readFiles(*shared); });
    } catch (std::system_error const&) {
        // Fewer threads read the files; with none, each texture reads its own.
        if (m_shared->threads.empty()) {
            std::lock_guard<std::mutex> lock(g_mutex);
            m_shared->stopping = true;
        }
    }
}

TextureReadAhead::~TextureReadAhead()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        m_shared->stopping = true;
        g_live.erase(std::remove(g_live.begin(), g_live.end(), m_shared), g_live.end());
    }
    g_changed.notify_all();
    // Joined without the lock, which a worker needs to store its image; after this no thread
    // writes a slot.
    for (std::thread& thread : m_shared->threads)
        thread.join();
    // What a texture attached to stays in the cache with the texture.
    for (std::unique_ptr<Slot> const& slot : m_shared->slots)
        impl_imageCacheDetach(&slot->hold);
}

void TextureReadAhead::wait() const
{
    std::unique_lock<std::mutex> lock(g_mutex);
    // With stopping set, a slot never started counts as ended, but one started must still finish.
    g_changed.wait(lock, [this] {
        return std::all_of(m_shared->slots.begin(), m_shared->slots.end(), [this](std::unique_ptr<Slot> const& slot) {
            return slot->done || (m_shared->stopping && !slot->started);
        });
    });
}

void awaitTextureRead(String const& canonicalPath)
{
    std::string const path(canonicalPath.buf());
    std::unique_lock<std::mutex> lock(g_mutex);
    // Shares ownership, so the slot outlives a read-ahead destroyed during the wait.
    std::shared_ptr<TextureReadAhead::Shared> owner;
    Slot* slot = nullptr;
    for (std::shared_ptr<TextureReadAhead::Shared> const& shared : g_live) {
        for (std::unique_ptr<Slot> const& candidate : shared->slots) {
            if (candidate->path == path) {
                owner = shared;
                slot = candidate.get();
                break;
            }
        }
        if (slot)
            break;
    }
    if (!slot)
        return;
    // A file still queued is waited for too, until it is read or its read-ahead stops before
    // starting it.
    g_changed.wait(lock, [&] { return slot->done || (!slot->started && owner->stopping); });
}

} // namespace tq::quelt_sdk
