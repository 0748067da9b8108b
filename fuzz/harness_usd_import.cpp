// A usda stage read as a scene through the scene's own read, which hands it
// to the USD importer: opening, analysis, root and transform, translation
// and completion, all on the fuzzer's bytes, with the readers allowed 256 MiB
// of any one asset. Whatever the bytes: a failed read logs why and leaves
// the scene without nodes, a successful one hands back a root and leaves a
// scene that can be written out, undo and events come back as they were
// before the read, and the folder holds the stage file alone.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/scene_reading.h"
#include "fuzz/usd_stage_input.h"

#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/scene/scene.h"
#include "usd/sdk/tf/tf_diagnostic.h"

#include <cstdint>
#include <string>

namespace quelt_fuzz::usd_import {

namespace {

constexpr char kName[] = "usd_import";
constexpr char kFile[] = "stage.usda";
constexpr std::uint64_t kDecodeBudget = std::uint64_t(256) << 20;

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    AssetSizeLimit const budget(kDecodeBudget);
    tq::usd::TfDiagnosticMgr::GetInstance().SetQuiet(true);
    std::string const folder = freshFolder();
    std::string const path = folder + "/" + kFile;
    putFile(path, data, size);

    tq::RefersTo<tq::quelt_sdk::interfaces::IScene> const owner(coreSceneCopy(kName));
    auto* const scene = dynamic_cast<tq::quelt_sdk::impl::Scene*>(owner.get());
    QUELT_FUZZ_CHECK(kName, scene != nullptr && scene->nodeCount() == 0);
    // Both switches in each state across the inputs.
    bool const undo = size % 2 == 1;
    bool const events = (size / 2) % 2 == 1;
    undo ? scene->enableUndo() : scene->disableUndo();
    if (!events)
        scene->disableEvents();

    tq::quelt_sdk::interfaces::INode* const root = scene->read(tq::String(path.c_str()), false, nullptr);
    QUELT_FUZZ_CHECK(kName, scene->undoEnabled() == undo);
    QUELT_FUZZ_CHECK(kName, scene->eventsEnabled() == events);
    QUELT_FUZZ_CHECK(kName, onlyInput(folder, kFile));
    if (!root) {
        QUELT_FUZZ_CHECK(kName, log.errors() > 0);
        QUELT_FUZZ_CHECK(kName, scene->nodeCount() == 0);
    } else {
        (void)scene->serialize(false, nullptr);
    }
    if (!events)
        scene->enableEvents();
    return 0;
}

} // namespace quelt_fuzz::usd_import
