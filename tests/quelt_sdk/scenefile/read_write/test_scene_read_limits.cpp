// What a file may ask of a read and the read refuses: a current state so far
// past the states array that reaching it would mean building elements without
// end. The refusal is a failed read like any other, leaving the scene as it was.

#include "quelt_sdk/model/attrpath.h"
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

} // namespace
