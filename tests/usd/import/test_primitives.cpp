// The analytic shape readers: which node each shape becomes, the sizes it
// gets (as read, or the reader's own fallback when the prim gives none), the
// plane's axis turn, and what reading a prim twice leaves.

#include "importer_usd_test_support.h"

#include "core/math/tq_math_mat.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <string>
#include <vector>

namespace {

using tq::String;
using tq::math::Mat4d;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Node;
using usd_import_test::ImporterUsdTest;

// Sizes authored in a type the schema does not give them read as nothing.
char const shapes[] = R"(
def Sphere "Ball" { double radius = 2.5 }
def Sphere "BadBall" { float radius = 2.5 }
def Cylinder "Can" { double radius = 0.5
    double height = 3
    uniform token axis = "X" }
def Cylinder "BadCan" { float radius = 1
    float height = 1 }
def Capsule "Pill" { double radius = 0.5
    double height = 2 }
def Capsule "BadPill" { float radius = 1
    float height = 1 }
def Cube "Box" { double size = 2 }
def Cube "BadBox" { float size = 2 }
def Plane "Sheet" { double length = 3
    double width = 1 }
def Plane "BadSheet" { float length = 3
    float width = 1 }
)";

// The shape readers share one signature, so a pointer to member lets a single helper drive all of
// them and the tests list readers in tables.
class Primitives : public ImporterUsdTest {
protected:
    using Reader = Node (ImporterUsd::*)(bool*, ImporterUsd::TraversalInfo, Node, tq::usd::UsdPrim, String, String,
                                         String);

    Node read(ImporterUsd& imp, Reader reader, std::string const& name, bool* found = nullptr)
    {
        // The name serves as node name and as path below the root, so the prims have to be root
        // prims. A path with no prim gives an invalid UsdPrim, which is how the tests pass one in.
        // The stage s must be open before this is called.
        String const n(name.c_str());
        return (imp.*reader)(found, {}, Node(), s->GetPrimAtPath(tq::usd::SdfPath("/" + name)), n, n,
                             String(("/" + name).c_str()));
    }

    static double real(Node const& node, char const* input) { return node[String(input)].asReal(); }

    tq::usd::UsdStageRefPtr s;
};

TEST_F(Primitives, SizesAreCopiedOrFallBackToTinyOnes)
{
    s = stage(shapes);
    ASSERT_TRUE(s);
    struct Case {
        char const* prim;
        Reader reader;
        char const* type;
        std::vector<std::pair<char const*, double>> inputs;
    };
    // A capsule becomes a cylinder and keeps its height as authored, with nothing added for the
    // caps. The cube's one size is written to all three box sides. The fallbacks are not all
    // alike: a capsule's height gets 0.0001, while its radius and the other sizes here get
    // 0.00001.
    Case const cases[] = {
        {"Ball", &ImporterUsd::readSphere, "sphere", {{"radius", 2.5}}},
        {"BadBall", &ImporterUsd::readSphere, "sphere", {{"radius", 0.00001}}},
        // The cylinder's own axis stays whatever the prim's says.
        {"Can", &ImporterUsd::readCylinder, "cylinder", {{"radius", 0.5}, {"height", 3.0}}},
        {"BadCan", &ImporterUsd::readCylinder, "cylinder", {{"radius", 0.00001}, {"height", 0.00001}}},
        {"Pill", &ImporterUsd::readCapsule, "cylinder", {{"radius", 0.5}, {"height", 2.0}}},
        {"BadPill", &ImporterUsd::readCapsule, "cylinder", {{"radius", 0.00001}, {"height", 0.0001}}},
        {"Box", &ImporterUsd::readCube, "box", {{"sizeX", 2.0}, {"sizeY", 2.0}, {"sizeZ", 2.0}}},
        {"BadBox", &ImporterUsd::readCube, "box", {{"sizeX", 0.00001}, {"sizeY", 0.00001}, {"sizeZ", 0.00001}}},
    };
    auto imp = importer();
    for (Case const& c : cases) {
        // Starts as true, so the false checked below must have been written by the reader: the
        // node was new.
        bool found = true;
        Node const node = read(*imp, c.reader, c.prim, &found);
        ASSERT_TRUE(node) << c.prim;
        EXPECT_FALSE(found) << c.prim;
        EXPECT_STREQ(node.type().buf(), c.type) << c.prim;
        EXPECT_STREQ(node.id().buf(), c.prim);
        for (auto const& [input, value] : c.inputs)
            EXPECT_DOUBLE_EQ(real(node, input), value) << c.prim << " " << input;
    }
    // The box keeps its own rounding: a cube has sharp edges only as far as
    // the box's default says.
    Node const fresh = scene.createNode(String("box"), String("fresh"), String());
    // Compared with a newly made box and not with a number, so the test does not depend on what
    // the default is.
    EXPECT_EQ(real(scene.findNode(String("Box")), "radius"), real(fresh, "radius"));
}

TEST_F(Primitives, InvalidPrimGivesNothingExceptForTheCube)
{
    s = stage(shapes);
    ASSERT_TRUE(s);
    auto imp = importer();
    // These four check the prim before doing anything, so they return a null node and leave the
    // found flag alone. The cube reader is kept apart because it behaves differently.
    Reader const checked[] = {&ImporterUsd::readPlane, &ImporterUsd::readSphere, &ImporterUsd::readCylinder,
                              &ImporterUsd::readCapsule};
    for (Reader reader : checked) {
        bool found = true;
        EXPECT_FALSE(read(*imp, reader, "Missing", &found));
        EXPECT_TRUE(found) << "left as the caller set it";
    }
    // Has to come before the cube is read, since that read adds a node to the scene.
    EXPECT_EQ(scene.nodes(String(), false).size(), 0u);
    // The cube takes an invalid prim for one with no size.
    Node const box = read(*imp, &ImporterUsd::readCube, "Missing");
    ASSERT_TRUE(box);
    EXPECT_DOUBLE_EQ(real(box, "sizeZ"), 0.00001);
}

TEST_F(Primitives, PlaneTurnsToItsAxis)
{
    s = stage(R"(
def Plane "LowerX" { double length = 3
    double width = 1
    uniform token axis = "x" }
def Plane "PaddedX" { double length = 3
    double width = 1
    uniform token axis = " X " }
def Plane "LowerY" { double length = 3
    double width = 1
    uniform token axis = "y" }
def Plane "UpperZ" { double length = 3
    double width = 1
    uniform token axis = "Z" }
def Plane "LowerZ" { double length = 3
    double width = 1
    uniform token axis = "z" }
def Plane "Unreadable" { double length = 3
    double width = 1
    uniform string axis = "X" }
)");
    ASSERT_TRUE(s);
    // Exchanges x and z: (3, 1, 0) becomes (0, 1, 3), so a plane facing z faces x. The matrix is
    // symmetric, so it reads the same by rows or by columns. The one below exchanges y and z in
    // the same way.
    Mat4d const swapXZ{{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}};
    Mat4d const swapYZ{{1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1}};
    struct Case {
        char const* prim;
        Mat4d turn;
    };
    // The axis is matched in either letter case and with blanks around it. Z needs no turn, and an
    // axis authored as a string instead of a token counts as not given, so both leave the
    // identity.
    Case const cases[] = {{"LowerX", swapXZ},
                          {"PaddedX", swapXZ},
                          {"LowerY", swapYZ},
                          {"UpperZ", Mat4d::identity},
                          {"LowerZ", Mat4d::identity},
                          {"Unreadable", Mat4d::identity}};
    auto imp = importer();
    for (Case const& c : cases) {
        bool found = true;
        // The reader returns the transform above the plane, named after the prim with _axis added.
        // The plane itself carries the prim's name and is looked up separately below.
        Node const axis = read(*imp, &ImporterUsd::readPlane, c.prim, &found);
        ASSERT_TRUE(axis) << c.prim;
        EXPECT_FALSE(found) << c.prim;
        EXPECT_STREQ(axis.type().buf(), "xform");
        EXPECT_EQ(std::string(axis.id().buf()), std::string(c.prim) + "_axis");
        Mat4d const m = axis.findInput(String("steps[0].xform")).asMat4();
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(m[i], c.turn[i]) << c.prim << " element " << i;
        Node const plane = scene.findNode(String(c.prim));
        ASSERT_TRUE(plane) << c.prim;
        EXPECT_STREQ(plane.type().buf(), "plane");
        // The length runs along x whatever the axis.
        EXPECT_EQ(real(plane, "sizeX"), 3.0) << c.prim;
        EXPECT_EQ(real(plane, "sizeY"), 1.0) << c.prim;
        // Checked with ASSERT because the next line reads the first child.
        ASSERT_EQ(axis[String("children")].inputCount(), 1u) << c.prim;
        EXPECT_EQ(axis[String("children")][0ull].asNode().id(), plane.id()) << c.prim;
    }
}

TEST_F(Primitives, ReadingAgainFindsTheNodesAndWritesThemAgain)
{
    s = stage(shapes);
    ASSERT_TRUE(s);
    auto imp = importer();
    Node const first = read(*imp, &ImporterUsd::readPlane, "Sheet");
    Node const plane = scene.findNode(String("Sheet"));
    // Both nodes are spoiled before the second read, the size with 7 and the turn with a scale of
    // 2. Finding 3 and 1 afterwards proves that the values were written again and not merely left
    // from the first read.
    plane[String("sizeX")] = 7.0;
    first[String("steps")][0ull][String("xform")] = Mat4d{{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}};
    // Taken after the first read, so any node that the second one adds would show up as a higher
    // count.
    std::size_t const nodes = scene.nodes(String(), false).size();

    // Starts as false this time, the opposite of the value expected for nodes that already exist.
    bool found = false;
    Node const again = read(*imp, &ImporterUsd::readPlane, "Sheet", &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(again.id(), first.id());
    EXPECT_EQ(scene.nodes(String(), false).size(), nodes);
    EXPECT_EQ(real(plane, "sizeX"), 3.0);
    // Sheet authors no axis, so its turn is the identity, whose first element is 1.
    EXPECT_EQ(again.findInput(String("steps[0].xform")).asMat4()[0], 1.0);
    EXPECT_EQ(again[String("children")].inputCount(), 1u) << "listed once";

    // A plane whose sizes cannot be read gets tiny ones.
    Node const bad = read(*imp, &ImporterUsd::readPlane, "BadSheet");
    ASSERT_TRUE(bad);
    // A plane falls back to 0.0001, ten times the fallback of a sphere or a box.
    EXPECT_DOUBLE_EQ(real(scene.findNode(String("BadSheet")), "sizeX"), 0.0001);
    EXPECT_DOUBLE_EQ(real(scene.findNode(String("BadSheet")), "sizeY"), 0.0001);

    // A node of the same name but another type is not reused.
    scene.createNode(String("sphere"), String("Box"), String());
    bool boxFound = true;
    Node const box = read(*imp, &ImporterUsd::readCube, "Box", &boxFound);
    EXPECT_FALSE(boxFound);
    EXPECT_STREQ(box.type().buf(), "box");
}

} // namespace
