// Both display switches on: normals win, tangent frames are not drawn.

#include "tests/engine/switches/draw_markers_fixture.h"

#include <cstdlib>

namespace markers_test {
namespace {

TEST_F(Markers, NormalsWinOverTangentFrames)
{
    EXPECT_TRUE(tq::quelt::drawNormals());
    EXPECT_TRUE(tq::quelt::drawTangentFrames());
    // One quad: four corner rods in normals mode, three in frames mode.
    addMesh("quad", {{0, 1, 3, 2}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
            {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, Matrix4d::identity(), 1);
    scene->drawNormalsOrTangentFrameMarkers();
    std::vector<Rod> const found = rods();
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found.back().colour, "__y__mat__");
    expectNear(found[3].from, double3{0, 1, 0}, "fourth corner");
}

} // namespace
} // namespace markers_test

int main(int argc, char** argv)
{
    setenv("QUELT_DRAW_NORMALS", "1", 1);
    setenv("QUELT_DRAW_TANGENT_FRAMES", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
