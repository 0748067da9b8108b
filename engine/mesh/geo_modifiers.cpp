#include "engine/mesh/mesh_preprocess.h"

#include "core/system/tq_logprogress.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/model/node.h"
#include "engine/threads/checker_handover.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// The loop body over target indices. `geometry` is raised through an atomic
// and applied to the caller's flags after the loop, so no two tasks ever write
// the flags record.
struct TbbExecuteGeoModifiers {
    NodeVector const& targets;
    std::atomic<bool>& geometry;
    std::atomic<std::uint32_t>& ok;
    // One per target, written only by the task that modifies it.
    std::vector<TangentReport>& reports;

    void operator()(tbb::blocked_range<int> const& range) const
    {
        for (int i = range.begin(); i != range.end(); ++i) {
            if (ok.load() == 0)
                return;
            modify(targets[static_cast<std::uint64_t>(i)], reports[static_cast<std::size_t>(i)]);
        }
    }

    void modify(Node target, TangentReport& report) const
    {
        auto* node = dynamic_cast<impl::Node*>(target.get());
        if (!node)
            return;
        node->beginModification();
        // Every run starts from the inputs as they were before any modifier.
        node->stash();
        if (target.hasInput(String("modifiers"), AttrType::Null)) {
            Input modifiers = target.input(String("modifiers"));
            // Read again each time: a modifier may change the list.
            for (unsigned long long k = 0; k < modifiers.inputCount(); ++k) {
                Node modifier = modifiers.input(k).asNode();
                if (modifier.isNull() || !modifier.hasNodeModify())
                    continue;
                interfaces::ModifyFlags flags = 0;
                if (!modifier.nodeModify(&flags, target))
                    continue;
                target.setDirty(true);
                geometry.store(true);
                // The last rebuild of the tangents is the one that stays.
                if (changesMeshShape(modifier) && !preprocessMesh(target, true, &report))
                    ok.store(0);
            }
        }
        node->endModification();
    }

    // Points or UVs changed: the tangents must follow (exact case).
    static bool changesMeshShape(Node const& modifier)
    {
        if (!modifier.hasInput(String("modifies"), AttrType::Null))
            return false;
        StringVector const parts = modifier.input(String("modifies")).asString().split(',', true, false);
        return parts.contains(String("points"), false) || parts.contains(String("uvs"), false);
    }
};

} // namespace

bool executeGeoModifiers(NodeVector const& targets, quelt::UpdateFlags& flags, TangentFallbacks* fallbacks)
{
    logProgressBegin(String("Execute modifiers"));
    std::atomic<std::uint32_t> ok{1};
    std::atomic<bool> geometry{false};
    int const count = static_cast<int>(targets.size());
    std::vector<TangentReport> reports(static_cast<std::size_t>(count));
    if (count > 0) {
        quelt::CheckerHandOver handOver;
        tbb::parallel_for(tbb::blocked_range<int>(0, count),
                          handOver.body(TbbExecuteGeoModifiers{targets, geometry, ok, reports}));
        handOver.joined();
    }
    for (int i = 0; fallbacks && i < count; ++i)
        noteTangentReport(*fallbacks, targets[static_cast<std::uint64_t>(i)], reports[static_cast<std::size_t>(i)]);
    if (geometry.load())
        flags.geometry = true;
    logProgressEnd();
    return ok.load() == 1;
}

} // namespace tq::quelt_sdk
