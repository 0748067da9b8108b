/*
 * Pairs each folder with its scene in one process-wide list under a single mutex. An entry can
 * change scene, and it leaves the list when its scene ends or at exit. Both removals take entries
 * out under the lock and delete from disk after releasing it, so slow file work blocks no other
 * caller.
 */
#include "quelt_sdk/scenefile/read_write/scene_folders.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tq::quelt_sdk {

namespace {

struct Kept {
    interfaces::IScene const* scene;
    std::string folder;
};

// Never destroyed: the exit handler and scenes that end during exit still
// reach it.
struct Registry {
    std::mutex lock;
    std::vector<Kept> kept;
    bool exitHandler = false;
};

Registry& registry()
{
    static auto* all = new Registry;
    return *all;
}

// Links inside are removed as links: nothing outside the folder is touched.
void removeFolder(std::string const& folder)
{
    // With an error code, a file system failure is not thrown; an exception leaving the exit
    // handler would terminate the process.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void removeEveryFolder()
{
    std::vector<Kept> left;
    {
        Registry& all = registry();
        std::lock_guard<std::mutex> const guard(all.lock);
        left.swap(all.kept);
    }
    for (Kept const& k : left)
        removeFolder(k.folder);
}

} // namespace

void keepFolderWithScene(interfaces::IScene const* scene, String folder)
{
    Registry& all = registry();
    std::lock_guard<std::mutex> const guard(all.lock);
    // Registered with the first folder kept; if atexit fails, the flag stays false and the next
    // call tries again.
    if (!all.exitHandler)
        all.exitHandler = std::atexit(removeEveryFolder) == 0;
    all.kept.push_back(Kept{scene, std::string(folder.buf())});
}

void handFoldersOver(interfaces::IScene const* from, interfaces::IScene const* to)
{
    // Entries with a null scene wait for the exit, so a null source must not match them.
    if (from == nullptr || from == to)
        return;
    Registry& all = registry();
    std::lock_guard<std::mutex> const guard(all.lock);
    for (Kept& k : all.kept)
        if (k.scene == from)
            k.scene = to;
}

void removeFoldersOfScene(interfaces::IScene const* scene)
{
    if (scene == nullptr)
        return;
    std::vector<std::string> gone;
    {
        Registry& all = registry();
        std::lock_guard<std::mutex> const guard(all.lock);
        for (auto it = all.kept.begin(); it != all.kept.end();) {
            // erase gives the following entry, so only the other branch advances.
            if (it->scene == scene) {
                gone.push_back(std::move(it->folder));
                it = all.kept.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::string const& folder : gone)
        removeFolder(folder);
}

} // namespace tq::quelt_sdk
