// Upgrade steps 9 to 12, read from old qsa files: triangles as polygons, the
// camera's projection, and the procedural textures' space, transform and
// scale.

#include "tests/quelt_sdk/scenefile/upgrade_test_support.h"

#include <string>
#include <vector>

namespace {

using tq::String;
using tq::quelt_sdk::AttrType;
using upgrade_test::UpgradeTest;

// Adds to the core types what steps 9 to 12 write or read. The textures' scale and frequency are
// not declared here, so a file that has them brings them as inputs of its own.
class UpgradeV9V12 : public UpgradeTest {
protected:
    // The base call must come first: it defines the core types that findDefType looks up here.
    void SetUp() override
    {
        UpgradeTest::SetUp();
        scene->findDefType(String("mesh"))->createInput(String("polygons"), AttrType::Buffer);
        scene->findDefType(String("camera"))->createInput(String("projection"), AttrType::String);
        // Transforms default to the identity, as the core definitions have them.
        for (char const* type : {"voronoi", "noise", "triplanar"})
            scene->define(type, {"texture"}, {{"space", AttrType::String}, {"xform", AttrType::Mat4}})
                ->inputNamed(String("xform"))
                ->setMat4(tq::math::Mat4d::identity);
    }

    // Flattens the quads into one list, so that a case can spell its result as plain numbers: two
    // quads give eight words. No quads give an empty list.
    std::vector<unsigned> polygons(char const* mesh) const
    {
        std::vector<unsigned> words;
        tq::BufRefT<tq::math::Vec4u> const view = in(mesh, "polygons").asBufferT<tq::math::Vec4u>();
        for (uint64_t i = 0; i < view.size(); ++i)
            for (int k = 0; k < 4; ++k)
                words.push_back(view[i][k]);
        return words;
    }
};

// A triangle a b c becomes the quad a b c c, its last index repeated. A flat index list is cut
// into threes first: 4 5 6 and 7 8 9 give 4 5 6 6 and 7 8 9 9.
TEST_F(UpgradeV9V12, TrianglesBecomePolygons)
{
    struct Case {
        char const* triangles;
        std::vector<unsigned> polygons;
    } const cases[] = {
        {"vec3u[2]{(0 1 2) (2 1 3)}", {0, 1, 2, 2, 2, 1, 3, 3}},
        {"uint32[7]{4 5 6 7 8 9 10}", {4, 5, 6, 6, 7, 8, 9, 9}}, // the seventh index is dropped
        {"uint32[0]{}", {}},
        {"2.5", {}}, // no buffer at all reads as no triangles
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.triangles);
        ASSERT_TRUE(read(20220413, std::string("mesh m:\n  .triangles = ") + c.triangles + ";\n")) << log.dump();
        EXPECT_EQ(polygons("m"), c.polygons);
        // Holds for the empty results too: a mesh without triangles still ends with a buffer of
        // the right element type.
        EXPECT_EQ(in("m", "polygons").bufferType(), tq::DataType::Vec4u);
        EXPECT_FALSE(has("m", "triangles"));
    }
}

// Floats are no indices: their bytes are left alone, and said so.
TEST_F(UpgradeV9V12, TrianglesOfAnotherElementTypeStay)
{
    // A vec3f is as wide as a vec3u, so size alone cannot tell them apart. Taken as an index, the
    // float 1 would read as 1065353216.
    ASSERT_TRUE(read(20220413, "mesh m:\n  .triangles = vec3f[1]{(0 1 2)};\n")) << log.dump();
    EXPECT_TRUE(has("m", "triangles"));
    EXPECT_EQ(in("m", "triangles").bufferType(), tq::DataType::Vec3f);
    EXPECT_TRUE(polygons("m").empty());
    EXPECT_TRUE(log.has(tq::LogType::Warning,
                        "Upgrade left m.triangles as it was: its elements are not 32-bit indices."))
        << log.dump();
}

// Only a true flag replaces the projection. A false one goes away without touching "fisheye", and
// a camera without the flag ends the same.
TEST_F(UpgradeV9V12, ParallelCamerasChooseTheirProjection)
{
    ASSERT_TRUE(read(20220609, R"(camera yes:
  .parallel = true;
camera no:
  .parallel = false;
  .projection = "fisheye";
camera none:
  .projection = "fisheye";
)")) << log.dump();
    EXPECT_EQ(text("yes", "projection"), "parallel");
    EXPECT_EQ(text("no", "projection"), "fisheye");
    EXPECT_EQ(text("none", "projection"), "fisheye");
    for (char const* name : {"yes", "no", "none"})
        EXPECT_FALSE(has(name, "parallel")) << name;
}

// The words match whole, so "objects" stays, and each type has its own mapping: "object" is left
// alone on a noise, and the "world" that t3 ends with does not go on to "uniform" as v1's does.
TEST_F(UpgradeV9V12, TextureSpaces)
{
    ASSERT_TRUE(read(20221123, R"(triplanar t1:
  .space = "Object";
triplanar t2:
  .space = "objects";
triplanar t3:
  .space = "static";
voronoi v1:
  .space = "world";
voronoi v2:
  .space = "World";
noise n1:
  .space = "object";
)")) << log.dump();
    // Step 12 does not map the "surface" that step 11 gave.
    EXPECT_EQ(text("t1", "space"), "surface");
    EXPECT_EQ(text("t2", "space"), "objects");
    EXPECT_EQ(text("t3", "space"), "world");
    EXPECT_EQ(text("v1", "space"), "uniform");
    EXPECT_EQ(text("v2", "space"), "World");
    EXPECT_EQ(text("n1", "space"), "object");

    // The file before carried the last version that step 11 still upgrades; one higher is already
    // too new for it.
    ASSERT_TRUE(read(20221124, "triplanar t1:\n  .space = \"object\";\n")) << log.dump();
    EXPECT_EQ(text("t1", "space"), "object"); // step 11 is older than the file
}

// Each axis ends as if divided by its squared length: (0 2 0) over 4 is (0 0.5 0). The translation
// 1 2 3 stays, where a full matrix inverse of the first case would make it -0.5 -1 -1.5.
TEST_F(UpgradeV9V12, TransformsInvertTheirScaleOnly)
{
    struct Case {
        char const* xform;
        double expected[16];
    } const cases[] = {
        {"mat4(2 0 0 0 0 2 0 0 0 0 2 0 1 2 3 1)", {0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.5, 0, 1, 2, 3, 1}},
        // A quarter turn about z with scale 2 keeps its turn.
        {"mat4(0 2 0 0 -2 0 0 0 0 0 2 0 1 2 3 1)", {0, 0.5, 0, 0, -0.5, 0, 0, 0, 0, 0, 0.5, 0, 1, 2, 3, 1}},
        // Each axis inverts its own scale.
        {"mat4(4 0 0 0 0 1 0 0 0 0 0.5 0 0 0 0 1)", {0.25, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.xform);
        ASSERT_TRUE(read(20221203, std::string("noise n:\n  .xform = ") + c.xform + ";\n")) << log.dump();
        tq::math::Mat4d const m = in("n", "xform").asMat4();
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(m.m[i], c.expected[i], 1e-12) << "element " << i;
    }
    // Without a stored transform the identity of the definition is read, and its scale of 1 is its
    // own reciprocal.
    ASSERT_TRUE(read(20221203, "triplanar t;\n")) << log.dump();
    EXPECT_EQ(in("t", "xform").asMat4(), tq::math::Mat4d::identity);
}

// A voronoi's scale becomes 10 / 0.25 = 40. A noise takes 0.5 / frequency, here 0.25, and drops
// its old scale of 7; without a frequency it gets 0.5. A triplanar keeps its scale.
TEST_F(UpgradeV9V12, SizesBecomeFrequencies)
{
    ASSERT_TRUE(read(20221203, R"(voronoi v:
  .scale = 0.25;
noise n1:
  .frequency = 2.0;
  .scale = 7.0;
noise n2:
  .scale = 3.0;
triplanar t:
  .scale = 3.0;
)")) << log.dump();
    EXPECT_EQ(real("v", "scale"), 40.0);
    EXPECT_EQ(real("n1", "scale"), 0.25);
    EXPECT_FALSE(has("n1", "frequency"));
    EXPECT_EQ(real("n2", "scale"), 0.5);
    EXPECT_EQ(real("t", "scale"), 3.0);
}

// Zero divisors would store infinities: those values stay as the file had
// them, each with a warning, while the node's other changes still happen.
TEST_F(UpgradeV9V12, ZeroDivisorsLeaveTheirValues)
{
    // Only the y axis of t has no length, yet the matrix stays whole. With its frequency unusable,
    // n keeps the scale of 7 as well.
    ASSERT_TRUE(read(20221203, R"(voronoi v:
  .scale = 0.0;
  .space = "world";
noise n:
  .frequency = 0.0;
  .scale = 7.0;
triplanar t:
  .xform = mat4(1 0 0 0 0 0 0 0 0 0 1 0 5 6 7 1);
)")) << log.dump();
    EXPECT_EQ(real("v", "scale"), 0.0);
    EXPECT_EQ(text("v", "space"), "uniform");
    EXPECT_EQ(real("n", "scale"), 7.0);
    EXPECT_EQ(real("n", "frequency"), 0.0);
    tq::math::Mat4d const m = in("t", "xform").asMat4();
    EXPECT_EQ(m.m[5], 0.0);
    EXPECT_EQ(m.m[12], 5.0);
    for (char const* message : {"Upgrade left v.scale as it was: a scale of zero has no reciprocal.",
                                "Upgrade left n.frequency as it was: a frequency of zero has no reciprocal.",
                                "Upgrade left t.xform as it was: its scale has no finite reciprocal."})
        EXPECT_TRUE(log.has(tq::LogType::Warning, message)) << message << "\n" << log.dump();
}

} // namespace
