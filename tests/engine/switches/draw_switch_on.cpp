// The normal-drawing switch on at the first use: every geometry update marks
// all transforms dirty, raises the materials and keeps the debug cylinder; a
// later change of the variable is not seen.

#include "tests/engine/switches/draw_switch_common.h"

#include <cstdlib>

namespace update_test {
namespace {

TEST_F(UpdateScene, NormalsSwitchOnAtFirstUseHolds)
{
    buildSmallScene();
    ASSERT_TRUE(engine->cloneScene(host));
    ASSERT_TRUE(tq::quelt::drawNormals());
    EXPECT_FALSE(tq::quelt::drawTangentFrames());
    EXPECT_TRUE(tq::quelt::drawNormalsOrTangentFrames());

    DrawnUpdate const first = geometryUpdate(*engine);
    EXPECT_TRUE(first.flags.materials);
    EXPECT_TRUE(first.everyXformDirty);
    EXPECT_TRUE(first.cylinderKept);

    ASSERT_EQ(setenv("QUELT_DRAW_NORMALS", "0", 1), 0);
    EXPECT_TRUE(tq::quelt::drawNormals());
    DrawnUpdate const later = geometryUpdate(*engine);
    EXPECT_TRUE(later.flags.materials);
    EXPECT_TRUE(later.everyXformDirty);
}

} // namespace
} // namespace update_test

int main(int argc, char** argv)
{
    // Before anything reads it: the switch is read once per process.
    setenv("QUELT_DRAW_NORMALS", "1", 1);
    unsetenv("QUELT_DRAW_TANGENT_FRAMES");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
