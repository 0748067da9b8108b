// The mesh reader's last phase: the USD subdivision settings and the
// prim's own levels on the mesh's "subdivision", and the nodes of its scene
// text hooked onto the mesh and its transform.

#include "importer_usd_test_support.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <string>

namespace {

using tq::String;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using usd_import_test::ImporterUsdTest;

// A single quad on points 0 to 3. It goes into every stage that read() writes, so a case has to
// spell out just the attributes it is about.
char const quad[] = R"(
        point3f[] points = [(0,0,0), (1,0,0), (1,1,0), (0,1,0)]
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
)";

class MeshSubdivision : public ImporterUsdTest {
protected:
    // The base fixture is set up first, then defs gets the core node definitions that read() hands
    // to the importer. A failed ASSERT here is fatal, so gtest skips the test body instead of
    // running it without definitions.
    void SetUp() override
    {
        ImporterUsdTest::SetUp();
        ASSERT_TRUE(defs.loadDefs(String("load-core-nodes-only")));
    }
    // The mesh node of /M with the given attributes, below parent; each
    // read from a file and into a node of its own.
    Node read(std::string const& attributes, Node parent = Node())
    {
        // The counter goes into both the node name and the file name: the first read makes M1 from
        // mesh1.usda, the second M2 from mesh2.usda. The prim stays /M in each, so two reads in
        // one test cannot find each other's node.
        std::string const n = std::to_string(++reads);
        name = "M" + n;
        s = stage("def Mesh \"M\" {\n" + std::string(quad) + attributes + "\n}\n", "mesh" + n + ".usda");
        EXPECT_TRUE(s);
        // ASSERT macros need a function returning void, so a stage that fails to open is recorded
        // with EXPECT and answered with a null node. The tests then stop at their own ASSERT_TRUE
        // on the mesh.
        if (!s)
            return Node();
        imp = importer();
        imp->stage = s;
        imp->defsScene = defs;
        // A new clone is made for each read, while defsScene stays the one scene loaded in SetUp.
        imp->qsaScene = defs.clone();
        return again(parent);
    }
    // The last read's prim once more, into the same node name.
    Node again(Node parent = Node())
    {
        // Works on the stage, importer and node name left by the last read(), so a read must have
        // come first; before that imp is null.
        return imp->readMesh(nullptr, {}, parent, s->GetPrimAtPath(tq::usd::SdfPath("/M")),
                             String(name.c_str()), String("M"), String("/M"));
    }
    static Input setting(Node mesh, char const* child) { return mesh[String("subdivision")][String(child)]; }
    // Copied into a std::string, because the buffer belongs to a temporary String that is gone
    // when the function returns.
    static std::string text(Node mesh, char const* child) { return setting(mesh, child).asString().buf(); }
    static long long level(Node mesh, char const* child) { return setting(mesh, child).asInt(); }

    tq::quelt_sdk::Scene defs;
    tq::usd::UsdStageRefPtr s;
    // Declared after defs and s, and therefore destroyed before them.
    std::unique_ptr<tq::quelt_sdk::ImporterUsd> imp;
    int reads = 0;
    std::string name;
};

TEST_F(MeshSubdivision, TokensAreWrittenOnlyWhereTheyDifferFromTheDefaults)
{
    struct Case {
        char const* attributes;
        char const* child;
        char const* expected;
    };
    // USD's spelling is not always the mesh's: edgeOnly turns into edgesOnly and catmullClark into
    // catmark. A loop scheme ends up as catmark too.
    Case const cases[] = {
        {"uniform token subdivisionScheme = \"bilinear\"", "scheme", "bilinear"},
        {"uniform token subdivisionScheme = \"catmullClark\"", "scheme", "catmark"},
        {"uniform token subdivisionScheme = \"loop\"", "scheme", "catmark"},
        {"uniform token interpolateBoundary = \"edgeOnly\"", "vtxBoundaryInterp", "edgesOnly"},
        {"uniform token interpolateBoundary = \"none\"", "vtxBoundaryInterp", "none"},
        {"uniform token interpolateBoundary = \"edgeAndCorner\"", "vtxBoundaryInterp", "edgesAndCorners"},
        {"uniform token triangleSubdivisionRule = \"smooth\"", "triSubdiv", "smooth"},
        {"uniform token triangleSubdivisionRule = \"catmullClark\"", "triSubdiv", "catmark"},
        {"token faceVaryingLinearInterpolation = \"cornersPlus1\"", "fvarLinearInterp", "cornersPlus1"},
        {"token faceVaryingLinearInterpolation = \"all\"", "fvarLinearInterp", "all"},
        {"token faceVaryingLinearInterpolation = \"cornersPlus2\"", "fvarLinearInterp", "cornersPlus2"},
    };
    for (Case const& c : cases) {
        Node const mesh = read(c.attributes);
        ASSERT_TRUE(mesh) << c.attributes;
        EXPECT_EQ(text(mesh, c.child), c.expected) << c.attributes;
        // -1 is what the level holds when nothing sets it; none of these tokens may touch it.
        EXPECT_EQ(level(mesh, "level"), -1) << c.attributes;
    }

    // A default is not written: a found node keeps what it held.
    Node const mesh = read("");
    // The hand-set value is the marker. Had the second read written the default scheme, the text
    // would be catmark again; the equal node shows that it was found and not made anew.
    setting(mesh, "scheme") = String("bilinear");
    EXPECT_EQ(again(), mesh);
    EXPECT_EQ(text(mesh, "scheme"), "bilinear");
}

TEST_F(MeshSubdivision, SchemeNoneAndTheCustomLevels)
{
    struct Case {
        char const* attributes;
        long long level;
        long long iprLevel;
    };
    // Scheme none is expressed as level 0 for both levels, and the prim's own level then replaces
    // just its counterpart: 0, 0 becomes 3, 0. Attribute names match in any letter case and with a
    // namespace in front, but not inside a longer word such as mysubdivisionLevel. A negative or
    // float value leaves -1.
    Case const cases[] = {
        {"uniform token subdivisionScheme = \"none\"", 0, 0},
        {"uniform token subdivisionScheme = \"none\"\n int subdivisionLevel = 3", 3, 0},
        {"uniform token subdivisionScheme = \"other\"", -1, -1},
        {"int SubdivisionLEVEL = 2", 2, -1},
        {"int quelt:subdivisionLevel = 4\n int subdivisionLevel = 5", 4, -1},
        {"int mysubdivisionLevel = 4", -1, -1},
        {"int subdivisionLevel = 0", 0, -1},
        {"int subdivisionLevel = -3", -1, -1},
        {"float subdivisionLevel = 2.5", -1, -1},
        {"int subdivisionIprLevel = 1", -1, 1},
    };
    for (Case const& c : cases) {
        Node const mesh = read(c.attributes);
        ASSERT_TRUE(mesh) << c.attributes;
        EXPECT_EQ(level(mesh, "level"), c.level) << c.attributes;
        EXPECT_EQ(level(mesh, "iprLevel"), c.iprLevel) << c.attributes;
        EXPECT_EQ(text(mesh, "scheme"), "catmark") << c.attributes;
    }
}

TEST_F(MeshSubdivision, SceneTextNodesDressTheMeshAndItsTransform)
{
    Node const xf = scene.createNode(String("xform"), String("M_xf"), String());
    // The doubled backslash leaves \n in the USD file, which its parser turns into the line breaks
    // of the scene text.
    Node const mesh = read("string quelt_qsa = \"subdivision sd;\\ndisplacementMap dm;\\ngrass g;\\nrenderFlags rf;\\n\"",
                           xf);
    ASSERT_TRUE(mesh);
    EXPECT_STREQ(setting(mesh, "override").asNode().id().buf(), "sd");
    // Displacement is linked to a named output of the node and not to the node as a whole, so both
    // halves of the link are checked.
    tq::quelt_sdk::Output const displacement = mesh[String("displacement")].output();
    ASSERT_TRUE(displacement);
    EXPECT_STREQ(displacement.node().id().buf(), "dm");
    EXPECT_STREQ(displacement.name().buf(), "outDisplacement");
    EXPECT_STREQ(mesh[String("grass")].asNode().id().buf(), "g");
    EXPECT_STREQ(xf[String("renderFlags")].asNode().id().buf(), "rf");

    // Without a transform the render flags go nowhere, and nothing fails.
    Node const alone = read("string quelt_qsa = \"renderFlags rf2;\\n\"");
    ASSERT_TRUE(alone);
    EXPECT_TRUE(scene.findNode(String("rf2")));
    // No text leaves every input as it was.
    Node const plain = read("");
    EXPECT_FALSE(setting(plain, "override").asNode());
    EXPECT_FALSE(plain[String("grass")].asNode());
}

} // namespace
