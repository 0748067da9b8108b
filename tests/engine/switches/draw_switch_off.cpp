// The normal-drawing switch off at the first use ("1" is the one value that
// turns it on): geometry updates leave the transforms and the materials flag
// alone, also after the variable changes to "1".

#include "tests/engine/switches/draw_switch_common.h"

#include <cstdlib>

namespace update_test {
namespace {

TEST_F(UpdateScene, NormalsSwitchOffAtFirstUseHolds)
{
    buildSmallScene();
    ASSERT_TRUE(engine->cloneScene(host));
    ASSERT_FALSE(tq::quelt::drawNormals());
    EXPECT_FALSE(tq::quelt::drawNormalsOrTangentFrames());

    DrawnUpdate const first = geometryUpdate(*engine);
    EXPECT_FALSE(first.flags.materials);
    EXPECT_FALSE(first.everyXformDirty);
    EXPECT_FALSE(first.cylinderKept);

    ASSERT_EQ(setenv("QUELT_DRAW_NORMALS", "1", 1), 0);
    EXPECT_FALSE(tq::quelt::drawNormals());
    DrawnUpdate const later = geometryUpdate(*engine);
    EXPECT_FALSE(later.flags.materials);
    EXPECT_FALSE(later.cylinderKept);
}

} // namespace
} // namespace update_test

int main(int argc, char** argv)
{
    // Close to on, but not exactly "1".
    setenv("QUELT_DRAW_NORMALS", "1 ", 1);
    unsetenv("QUELT_DRAW_TANGENT_FRAMES");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
