#include "quelt_sdk/import/model_read_ahead.h"

#include "quelt_sdk/import/assimp_bridge.h"

#include "core/system/tq_path.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace tq::quelt_sdk {

namespace {

// What tells a file from the one a read saw: its size and its modification
// time at the file system's own resolution.
struct FileStamp {
    bool exists = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time{};

    bool operator==(FileStamp const&) const = default;
};

FileStamp stampOf(std::string const& path)
{
    std::error_code error;
    FileStamp stamp;
    stamp.size = std::filesystem::file_size(path, error);
    if (error)
        return FileStamp();
    stamp.time = std::filesystem::last_write_time(path, error);
    if (error)
        return FileStamp();
    stamp.exists = true;
    return stamp;
}

struct Slot {
    std::string path;
    FileStamp stamp; // taken before the read began
    bool started = false;
    bool done = false;
    bool taken = false;
    bool refused = false;
    ModelRead read;
};

} // namespace

struct ModelReadAhead::Shared {
    std::vector<std::unique_ptr<Slot>> slots;
    std::size_t next = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
    // Reads their imports are done with, for the reading threads to free.
    std::vector<ModelRead> finished;
    // Reading threads still running: a finished read goes to them only.
    std::size_t running = 0;
};

namespace {

// One lock for every read-ahead: a handful of files each, and the imports
// that wait on them, meet here.
std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<std::shared_ptr<ModelReadAhead::Shared>> g_live;

// Frees the reads imports handed back until the read-ahead ends, so that a
// large model's memory (tens of milliseconds of frees for a few hundred
// thousand triangles) goes while the next import runs rather than before it.
void freeFinished(ModelReadAhead::Shared& shared)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    for (;;) {
        g_changed.wait(lock, [&shared] { return shared.stopping || !shared.finished.empty(); });
        if (shared.finished.empty()) {
            --shared.running;
            return;
        }
        std::vector<ModelRead> batch = std::move(shared.finished);
        shared.finished.clear();
        lock.unlock();
        batch.clear();
        lock.lock();
    }
}

void readFiles(ModelReadAhead::Shared& shared)
{
    for (;;) {
        Slot* slot = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (shared.stopping || shared.next == shared.slots.size())
                break;
            slot = shared.slots[shared.next++].get();
            slot->started = true;
        }
        FileStamp const stamp = stampOf(slot->path);
        std::string const refusal = preReadProblem(slot->path, tq::Path::ext(String(slot->path.c_str()), true));
        ModelRead read;
        if (refusal.empty())
            read = readModel(ModelReader::assimpReader(), slot->path);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            slot->stamp = stamp;
            slot->refused = !refusal.empty();
            slot->read = std::move(read);
            slot->done = true;
        }
        g_changed.notify_all();
    }
    freeFinished(shared);
}

} // namespace

std::size_t modelReadThreads(std::vector<std::uintmax_t> const& sizes, std::size_t limit)
{
    std::size_t const most = std::max<std::size_t>(std::min(limit, sizes.size()), 1);
    for (std::size_t threads = 1; threads < most; ++threads) {
        std::vector<std::uintmax_t> busy(threads, 0);
        for (std::uintmax_t const size : sizes)
            *std::min_element(busy.begin(), busy.end()) += size;
        if (*std::max_element(busy.begin(), busy.end()) <= sizes.front())
            return threads;
    }
    return most;
}

ModelReadAhead::ModelReadAhead(std::vector<String> const& canonicalPaths, unsigned threads)
    : m_shared(std::make_shared<Shared>())
{
    for (String const& path : canonicalPaths) {
        std::string const text(path.buf());
        bool const listed = std::any_of(m_shared->slots.begin(), m_shared->slots.end(),
                                        [&text](std::unique_ptr<Slot> const& slot) { return slot->path == text; });
        if (text.empty() || listed)
            continue;
        auto slot = std::make_unique<Slot>();
        slot->path = text;
        m_shared->slots.push_back(std::move(slot));
    }
    if (m_shared->slots.empty())
        return;
    std::vector<std::uintmax_t> sizes;
    sizes.reserve(m_shared->slots.size());
    for (std::unique_ptr<Slot> const& slot : m_shared->slots) {
        std::error_code error;
        std::uintmax_t const size = std::filesystem::file_size(slot->path, error);
        sizes.push_back(error ? 0 : size);
    }
    // Largest first: the longest read starts at once, the short ones fill in
    // beside it.
    std::vector<std::size_t> order(m_shared->slots.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&sizes](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    std::vector<std::unique_ptr<Slot>> sorted;
    std::vector<std::uintmax_t> sortedSizes;
    for (std::size_t i : order) {
        sorted.push_back(std::move(m_shared->slots[i]));
        sortedSizes.push_back(sizes[i]);
    }
    m_shared->slots = std::move(sorted);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_live.push_back(m_shared);
    }
    std::size_t const count = modelReadThreads(sortedSizes, std::max(threads, 1u));
    try {
        for (std::size_t i = 0; i < count; ++i) {
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                ++m_shared->running;
            }
            try {
                m_shared->threads.emplace_back([shared = m_shared.get()] { readFiles(*shared); });
            } catch (std::system_error const&) {
                std::lock_guard<std::mutex> lock(g_mutex);
                --m_shared->running;
                throw;
            }
        }
    } catch (std::system_error const&) {
        // Fewer threads read the files; with none, each import reads its own.
        if (m_shared->threads.empty()) {
            std::lock_guard<std::mutex> lock(g_mutex);
            m_shared->stopping = true;
        }
    }
}

ModelReadAhead::~ModelReadAhead()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        m_shared->stopping = true;
        g_live.erase(std::remove(g_live.begin(), g_live.end(), m_shared), g_live.end());
    }
    // An import waiting for a read that will now never start reads itself.
    g_changed.notify_all();
    for (std::thread& thread : m_shared->threads)
        thread.join();
}

void ModelReadAhead::wait() const
{
    std::unique_lock<std::mutex> lock(g_mutex);
    g_changed.wait(lock, [this] {
        return m_shared->stopping || std::all_of(m_shared->slots.begin(), m_shared->slots.end(),
                                                 [](std::unique_ptr<Slot> const& slot) { return slot->done; });
    });
}

void releaseModelRead(ModelRead read)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (std::shared_ptr<ModelReadAhead::Shared> const& shared : g_live) {
            if (shared->running == 0 || shared->stopping)
                continue;
            shared->finished.push_back(std::move(read));
            break;
        }
    }
    g_changed.notify_all();
    // With no read-ahead to take it, `read` goes here.
}

std::optional<ModelRead> takeModelRead(String const& canonicalPath)
{
    std::string const path(canonicalPath.buf());
    std::unique_lock<std::mutex> lock(g_mutex);
    std::shared_ptr<ModelReadAhead::Shared> owner;
    Slot* slot = nullptr;
    for (std::shared_ptr<ModelReadAhead::Shared> const& shared : g_live) {
        for (std::unique_ptr<Slot> const& candidate : shared->slots) {
            if (!candidate->taken && candidate->path == path) {
                owner = shared;
                slot = candidate.get();
                break;
            }
        }
        if (slot)
            break;
    }
    if (!slot)
        return std::nullopt;
    slot->taken = true;
    g_changed.wait(lock, [&] { return slot->done || (!slot->started && owner->stopping); });
    if (!slot->done || slot->refused)
        return std::nullopt;
    ModelRead read = std::move(slot->read);
    FileStamp const seen = slot->stamp;
    lock.unlock();
    // A file written since its read began is read again by its import.
    if (!seen.exists || stampOf(path) != seen)
        return std::nullopt;
    return read;
}

} // namespace tq::quelt_sdk
