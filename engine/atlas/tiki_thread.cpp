#include "engine/atlas/tiki_thread.h"

#include "core/system/tq_logging.h"

#include <algorithm>

namespace tq::quelt {

TikiThread::~TikiThread()
{
    joinInternal();
}

bool TikiThread::create(guiding::Manager& manager, float apertureScale, std::uint32_t contextSlot)
{
    std::uint32_t const slot = std::max(contextSlot, ImportanceTree::kContextSlotBytes);
    // create() gives every vertex a fresh evaluation context.
    bool const trees = importanceTree.create(ImportanceTree::kCapacity, slot) &&
                       radianceTree.create(RadianceTree::kCapacity, slot);
    if (!trees) {
        importanceTree.free();
        radianceTree.free();
        logError("Cannot allocate the path-vertex trees of Atlas worker %u (%u bytes of context per vertex).",
                 index, slot);
        return false;
    }
    radianceTree.apertureScale = apertureScale;
    if (!visibilityPath.create(VisibilityPath::kCapacity)) {
        logError("Cannot allocate the shadow-ray steps of Atlas worker %u.", index);
        return false;
    }
    visibilityPath.outsideBranch = &importanceTree.vacuumBranch;
    if (!guidingData.create(manager))
        return false;
    if (index < manager.threads.size)
        manager.threads[index] = &guidingData;
    // Nothing of the last render's tracing state survives: its guided cell
    // lived in the accumulators just made anew.
    branch = NodeBranch{};
    directionalEmitterIndex = noRecordNumber;
    directionalRecord = nullptr;
    directionalWeightMax = 0.f;
    return true;
}

} // namespace tq::quelt
