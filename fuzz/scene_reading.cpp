#include "fuzz/scene_reading.h"

#include "fuzz/fuzz_support.h"

#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/scene/scene.h"

namespace quelt_fuzz {

namespace impl = tq::quelt_sdk::impl;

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

} // namespace

void readSceneFile(char const* harness, char const* fileName, std::string const& prefix, uint8_t const* data,
                   size_t size)
{
    LogCount const log;
    std::string const folder = freshFolder();
    std::string const path = folder + "/" + fileName;
    {
        std::string bytes = prefix;
        bytes.append(reinterpret_cast<char const*>(data), size);
        putFile(path, reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size());
    }

    tq::RefersTo<tq::quelt_sdk::interfaces::IScene> const owner(coreScene(harness).clone());
    auto* const scene = dynamic_cast<impl::Scene*>(owner.get());
    QUELT_FUZZ_CHECK(harness, scene != nullptr && scene->nodeCount() == 0);
    unsigned long long const before = scene->nodeCount();

    tq::quelt_sdk::interfaces::INode* const root = scene->read(tq::String(path.c_str()), false, nullptr);
    QUELT_FUZZ_CHECK(harness, onlyInput(folder, fileName));
    if (!root) {
        QUELT_FUZZ_CHECK(harness, log.errors() > 0);
        QUELT_FUZZ_CHECK(harness, scene->nodeCount() == before);
        return;
    }
    // What the reader built must hold together well enough to be written.
    (void)scene->serialize(false, nullptr);
}

} // namespace quelt_fuzz
