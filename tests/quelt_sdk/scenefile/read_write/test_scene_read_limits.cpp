// What a file may ask of a read and the read refuses: a current state so far
// past the states array that reaching it would mean building elements without
// end, and xforms nested deeper than any walk of the graph should go. The
// refusal is a failed read like any other, leaving the scene as it was.

#include "quelt_sdk/model/attrpath.h"
#include "quelt_sdk/scene/queries/xform_nesting.h"
#include "quelt_sdk/scene/scene.h"
#include "tests/core/io/io_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/quelt_sdk/scene_roles_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
using roles_test::RoleScene;
using roles_test::SceneRef;
using tq::LogType;
using tq::String;
using tq_test::LogCapture;

class SceneReadLimits : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.ok());
        scene->defineCoreTypes();
    }

    ifc::INode* read(unsigned long long currentState)
    {
        std::string const path = dir.file("states.qsa");
        tq::test::putFile(path, "# quelt scene\n# version: 20260424\nglobal g:\n  .states[0] = st;\n  .currentState = " +
                                    std::to_string(currentState) + "U;\nstate st;\n");
        return scene->read(String(path.c_str()), false, nullptr);
    }

    unsigned long long states() const
    {
        ifc::INode* g = scene->findNode(String("g"));
        return g ? g->findInput(String("states"))->inputCount() : 0;
    }

    tq_test::TempDir dir;
    SceneRef ref{new RoleScene()};
    RoleScene* scene = ref.get();
    LogCapture log;
};

TEST_F(SceneReadLimits, CurrentStateWithinReachIsFilledIn)
{
    // In range, one past the end and a few past it: the array is filled up to
    // the index, as for any scene whose current state is asked for.
    for (unsigned long long const current : {0ull, 1ull, 3ull}) {
        ASSERT_NE(read(current), nullptr) << current << log.dump();
        EXPECT_EQ(states(), current + 1) << current;
    }
}

TEST_F(SceneReadLimits, CurrentStateBeyondWhatAFileMayCreateFailsTheRead)
{
    for (unsigned long long const current :
         {static_cast<unsigned long long>(tq::quelt_sdk::maxPathArrayElements), 4000000000ull, ~0ull >> 1}) {
        EXPECT_EQ(read(current), nullptr) << current;
        EXPECT_TRUE(log.hasPrefix(LogType::Error, "Cannot read ")) << log.dump();
        EXPECT_TRUE(log.contains(": its current state " + std::to_string(current) +
                                 " is beyond the 1000000 states a file may create."))
            << log.dump();
        EXPECT_EQ(scene->nodeCount(), 0u);
    }
}

// A chain of xforms below the world, each the one child of the one before;
// the last holds a mesh. With a shared tail, a second chain from the world
// joins the first half-way, so the deepest chain is reached twice.
std::string chainScene(unsigned long long depth, bool sharedTail = false)
{
    std::string text = "# quelt scene\n# version: 20260424\nxform world:\n  .children[*] = x0;\n";
    if (sharedTail)
        text += "  .children[*] = side;\nxform side:\n  .children[*] = x" + std::to_string(depth / 2) + ";\n";
    for (unsigned long long i = 0; i < depth; ++i) {
        text += "xform x" + std::to_string(i) + ":\n";
        text += i + 1 < depth ? "  .children[*] = x" + std::to_string(i + 1) + ";\n" : "  .children[*] = leaf;\n";
    }
    return text + "mesh leaf;\n";
}

TEST_F(SceneReadLimits, XformsNestedDeeperThanTheBoundFailTheRead)
{
    unsigned long long const bound = tq::quelt_sdk::impl::kMaxXformNesting;
    struct Case {
        unsigned long long depth; // xforms in the chain below the world
        bool sharedTail;
        bool reads;
    };
    // The world is a level of its own.
    Case const cases[] = {
        {bound - 1, false, true},
        {bound - 1, true, true},
        {bound, false, false},
        {bound, true, false},
        {100000, false, false},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + (c.sharedTail ? " with a shared tail" : ""));
        // A file of its own for each, as the log drops a message repeated.
        std::string const path = dir.file("deep" + std::to_string(n++) + ".qsa");
        tq::test::putFile(path, chainScene(c.depth, c.sharedTail));
        log.clear();
        unsigned long long const before = scene->nodeCount();
        ifc::INode* const world = scene->read(String(path.c_str()), false, nullptr);
        if (c.reads) {
            EXPECT_NE(world, nullptr) << log.dump();
            EXPECT_FALSE(log.hasPrefix(LogType::Error, "Cannot read ")) << log.dump();
            continue;
        }
        EXPECT_EQ(world, nullptr);
        EXPECT_TRUE(log.contains(": its xforms are nested deeper than " + std::to_string(bound) + " levels (from xform '"))
            << log.dump();
        EXPECT_EQ(scene->nodeCount(), before);
    }
}

// A cycle of children is not followed round, and a node reached from many
// parents is measured once: a ladder of shared xforms, each the child of
// both of the two before it, would take two to the n steps otherwise.
TEST_F(SceneReadLimits, NestingIsMeasuredOnceAcrossSharedAndCyclicChildren)
{
    std::string text = "# quelt scene\n# version: 20260424\nxform a:\n  .children[*] = b;\nxform b:\n"
                       "  .children[*] = a;\n";
    for (int i = 0; i < 200; ++i) {
        text += "xform r" + std::to_string(i) + ":\n";
        for (int j = i + 1; j <= i + 2 && j < 200; ++j)
            text += "  .children[*] = r" + std::to_string(j) + ";\n";
    }
    std::string const path = dir.file("ladder.qsa");
    tq::test::putFile(path, text);
    ASSERT_NE(scene->read(String(path.c_str()), false, nullptr), nullptr) << log.dump();
    EXPECT_EQ(tq::quelt_sdk::impl::xformNestedDeeperThan(scene, 200), nullptr);
    ifc::INode* const top = tq::quelt_sdk::impl::xformNestedDeeperThan(scene, 199);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(std::string(top->id().buf()), "r0");
}

} // namespace
