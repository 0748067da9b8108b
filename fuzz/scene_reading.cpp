#include "fuzz/scene_reading.h"

#include "fuzz/fuzz_support.h"

#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/scene/scene.h"

#include <filesystem>
#include <system_error>

namespace quelt_fuzz {

namespace impl = tq::quelt_sdk::impl;
namespace fsys = std::filesystem;

namespace {

// The core node types, loaded once as a host loads them. Each input reads
// into a copy: as fresh as a new scene and holding the same types, at a
// fraction of the cost of loading them again.
impl::Scene const& coreScene(char const* harness)
{
    static impl::Scene const* const scene = [harness] {
        auto* made = new impl::Scene();
        made->incRef(); // kept for the whole process
        QUELT_FUZZ_CHECK(harness, made->loadDefs(tq::String("load-core-nodes-only")));
        return made;
    }();
    return *scene;
}

// The scratch root holds the input folder alone, the folder still holds the
// archive, and nothing in it is a link: what an archive unpacked stayed where
// it was put.
bool keptInside(std::string const& folder, std::string const& archive)
{
    std::error_code ignored;
    std::size_t inRoot = 0;
    for (auto const& entry : fsys::directory_iterator(scratchRoot(), ignored)) {
        (void)entry;
        ++inRoot;
    }
    if (inRoot != 1 || !fsys::is_regular_file(fsys::path(folder) / archive, ignored))
        return false;
    for (auto it = fsys::recursive_directory_iterator(folder, ignored); it != fsys::recursive_directory_iterator();
         it.increment(ignored)) {
        if (it->is_symlink(ignored))
            return false;
    }
    return true;
}

} // namespace

tq::quelt_sdk::interfaces::IScene* coreSceneCopy(char const* harness)
{
    return coreScene(harness).clone();
}

void readSceneFile(char const* harness, char const* fileName, std::string const& prefix, uint8_t const* data,
                   size_t size, Reading reading)
{
    LogCount const log;
    std::string const folder = freshFolder();
    std::string const path = folder + "/" + fileName;
    {
        std::string bytes = prefix;
        bytes.append(reinterpret_cast<char const*>(data), size);
        putFile(path, reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size());
    }

    tq::RefersTo<tq::quelt_sdk::interfaces::IScene> const owner(coreSceneCopy(harness));
    auto* const scene = dynamic_cast<impl::Scene*>(owner.get());
    QUELT_FUZZ_CHECK(harness, scene != nullptr && scene->nodeCount() == 0);
    unsigned long long const before = scene->nodeCount();

    tq::quelt_sdk::interfaces::INode* const root = scene->read(tq::String(path.c_str()), false, nullptr);
    if (reading == Reading::plainFile)
        QUELT_FUZZ_CHECK(harness, onlyInput(folder, fileName));
    else
        QUELT_FUZZ_CHECK(harness, keptInside(folder, fileName));
    if (!root) {
        QUELT_FUZZ_CHECK(harness, log.errors() > 0);
        QUELT_FUZZ_CHECK(harness, scene->nodeCount() == before);
        return;
    }
    // What the reader built must hold together well enough to be written.
    (void)scene->serialize(false, nullptr);
}

} // namespace quelt_fuzz
