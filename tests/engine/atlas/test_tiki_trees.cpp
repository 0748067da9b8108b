// The workers' vertex trees as the solver creates them for a render.

#include "tests/engine/solver_test_support.h"

#include "engine/solvers/tiki.h"

namespace {

using namespace solver_test;
using tq::quelt::ImportanceTree;
using tq::quelt::Tiki;
using tq::quelt::TikiThread;

class TikiTrees : public SolverScene {};

// The context size is planted on the scene's fallback material, and the slot size is then read
// back from both trees of each worker, once per solver mode.
TEST_F(TikiTrees, WorkersGetBothTreesWithRoomForTheScenesLargestContext)
{
    setResolution(8, 8);
    struct Case {
        std::uint32_t mode;
        std::uint32_t largestContext;
        std::uint32_t slot;
        std::uint8_t regularize;
    };
    // Contexts of 0 and 7000 bytes both give a slot of 7168, so small contexts share a floor;
    // 20001 exceeds it and is rounded up to 20032, a multiple of 64. Only the first mode expects
    // roughness regularization.
    Case const cases[] = {
        {tq::quelt::kTikiPtmis, 0, 7168, 1},
        {tq::quelt::kTikiBpt, 20001, 20032, 0},
        {tq::quelt::kTikiPtdl, 7000, 7168, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " context " << c.largestContext);
        scene->fallbackMaterial.contextSize = c.largestContext;
        // A new solver for each case keeps one case's workers and slot size from carrying over to
        // the next; the scene is shared, so its context size is overwritten each time.
        Tiki tiki(beauty);
        tiki.initialize(scene->view());
        tiki.tikiMode = c.mode;
        tiki.onCreateThreads(2);
        // Stops the whole test, remaining cases included, before a missing worker is indexed
        // below.
        ASSERT_EQ(tiki.pool.workers.size, 2u);
        for (unsigned int i = 0; i < 2; ++i) {
            TikiThread const& w = tiki.pool.workers[i];
            EXPECT_EQ(w.importanceTree.capacity(), 512u);
            EXPECT_EQ(w.radianceTree.capacity(), 512u);
            EXPECT_EQ(w.importanceTree.contextSlot, c.slot);
            // One slot per vertex: 512 * 7168 = 3670016 bytes in the first case.
            EXPECT_EQ(w.radianceTree.arenaBytes(), std::size_t(512) * c.slot);
            EXPECT_EQ(w.importanceTree.nested.deferred.capacity, 512u);
            EXPECT_EQ(w.importanceTree.nestedSaved[7].deferred.capacity, 512u);
            EXPECT_EQ(w.importanceTree.nested.current, tq::quelt::noIndex);
            EXPECT_EQ(w.importanceTree.scratch.depth, -1);
            EXPECT_EQ(w.radianceTree.apertureScale, 1.f);
            EXPECT_EQ(w.importanceTree.regularizeRoughness, c.regularize);
            // The shadow-ray record: 512 steps and nesting entries, outside
            // in the camera side's vacuum.
            EXPECT_EQ(w.visibilityPath.nodes.size, 512u);
            EXPECT_EQ(w.visibilityPath.nodeCount, 0u);
            EXPECT_EQ(w.visibilityPath.nested.deferred.capacity, 512u);
            EXPECT_EQ(w.visibilityPath.nested.current, tq::quelt::noIndex);
            // Compares addresses: the record must point into its own worker's tree, not another's.
            // A failure stops here, before the pointer is followed.
            ASSERT_EQ(w.visibilityPath.outsideBranch, &w.importanceTree.vacuumBranch);
            EXPECT_EQ(w.visibilityPath.outsideBranch->material, &w.importanceTree.aperture);
            EXPECT_EQ(w.visibilityPath.outsideBranch->ior, &w.importanceTree.iorVacuum);
            // Every vertex starts from a fresh evaluation context.
            EXPECT_EQ(w.importanceTree.nodes.data[511].evaluateContext.uvs, nullptr);
            // Index 511 is the last vertex, so initialization has to reach the end of the array.
            EXPECT_EQ(w.importanceTree.nodes.data[511].evaluateContext.objectToWorld.at(3, 3), 1.0);
        }
    }
}

} // namespace
