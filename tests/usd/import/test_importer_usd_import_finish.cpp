// What follows the translation of a stage: the prototype holder, the root's
// place under the world by import mode, and the defaults a scene read from a
// stage gets (a beauty pass, a sky only where nothing gives light).

#include "import_run_support.h"

#include "core/math/tq_matrix_ops.h"
#include "usd/importer_usd_util.h"

#include <string>
#include <vector>

namespace {

using tq::String;
using tq::math::Mat4d;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::NodeVector;
using usd_import_test::ImportRunTest;
using usd_import_test::transformOf;

// Runs whole imports of small stages written inline and inspects the nodes they leave in the
// fixture's scene, then tries the two default-making steps on scenes built from parsed text. The
// import tests go through importStage, after which root is the node made for the stage. The
// SceneDefaults tests skip the import and call ensureBeautyPass or ensureEnvironment on an
// importer over the same scene. The stage below has three instances of two classes, so it gives
// two prototypes, which the holder test counts on.
char const instancedChairs[] = R"(
class Xform "Chair" {
    def Xform "seat" {}
}
class Xform "Table" {
    def Xform "top" {}
}
def Xform "a" (instanceable = true
    references = </Chair>) {}
def Xform "b" (instanceable = true
    references = </Table>) {}
def Xform "c" (instanceable = true
    references = </Chair>) {}
)";

std::vector<std::string> idsEndingIn(tq::quelt_sdk::Scene const& scene, std::string const& suffix)
{
    std::vector<std::string> out;
    for (Node const& node : scene.nodes(String(), false)) {
        std::string const id = node.id().buf();
        // The length test has to come first: for an id shorter than the suffix the unsigned
        // subtraction would wrap, and compare would throw for a start beyond the end.
        if (id.size() >= suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(id);
    }
    return out;
}

// Asks each xform in the scene for the node's index among its children; a negative index means it
// is not there. Only xforms are tried as parents.
bool hasParent(tq::quelt_sdk::Scene const& scene, Node const& node)
{
    for (Node const& xform : scene.nodes(String("xform"), false))
        if (node.indexIn(xform) >= 0)
            return true;
    return false;
}

TEST_F(ImportRunTest, AStageWithoutPrototypesMakesNoHolder)
{
    ASSERT_EQ(importStage("plain.usda", "def Xform \"a\" {}\n"), 0);
    EXPECT_TRUE(idsEndingIn(scene, "_prototypes").empty());
}

TEST_F(ImportRunTest, PrototypesGoUnderOneHiddenHolderNamedAfterTheRoot)
{
    // A node already holds the root's name: the holder follows the id given.
    scene.createNode(String("xform"), String("chairs_usda"), String());
    ASSERT_EQ(importStage("chairs.usda", instancedChairs), 0);
    std::string const rootId = root.id().buf();
    // Without the name clash the check on the holder's id could not tell a name built from the
    // root's id from one built from the file name.
    ASSERT_NE(rootId, "chairs_usda");
    std::vector<std::string> const holders = idsEndingIn(scene, "_prototypes");
    ASSERT_EQ(holders, std::vector<std::string>{rootId + "_prototypes"});
    Node const holder = scene.findNode(String(holders[0].c_str()));
    EXPECT_STREQ(holder[String("visibility")].asString(false, nullptr).buf(), "hidden");
    EXPECT_STREQ(holder[String("name")].asString(false, nullptr).buf(), "Prototypes");
    EXPECT_FALSE(hasParent(scene, holder));

    // Opens the same text a second time to learn the prototypes' names and order. This relies on
    // USD naming them alike in both openings.
    tq::usd::UsdStageRefPtr const opened = stage(instancedChairs, "chairs_again.usda");
    std::vector<std::string> expected;
    for (tq::usd::UsdPrim const& prototype : opened->GetPrototypes())
        expected.push_back(tq::quelt_sdk::primName(prototype).buf());
    ASSERT_EQ(expected.size(), 2u);
    std::vector<std::string> children;
    for (Node const& child : holder.children(0))
        children.push_back(child.id().buf());
    // Comparing whole vectors also fixes the order and rules out extra entries, such as the seat
    // and top that lie below the prototypes.
    EXPECT_EQ(children, expected);
    for (Node const& child : holder.children(0))
        EXPECT_TRUE(child.isTypeOf(String("xform")));
}

TEST_F(ImportRunTest, ImportingIntoASceneLeavesTheRootUnparentedAndTheSceneIncomplete)
{
    // The trailing true imports into an existing scene; the tests that leave it out read the stage
    // as the scene itself.
    ASSERT_EQ(importStage("into.usda", "(\nupAxis = \"Y\"\nmetersPerUnit = 0.01\n)\ndef Xform \"a\" {}\n", true), 0);
    ASSERT_TRUE(root);
    EXPECT_FALSE(hasParent(scene, root));
    // Element 6 carries the stage's y axis to the scene's z, scaled by 0.01. The root is thus
    // turned and scaled in this mode too, although nothing holds it.
    EXPECT_EQ(transformOf(root)[6], 0.01);
    EXPECT_FALSE(scene.beautyPass());
    EXPECT_FALSE(scene.environment());
}

TEST_F(ImportRunTest, ReadingAsTheScenePlacesTheRootUnderTheWorldWhereItWas)
{
    Node world = scene.world(true);
    // Scales by 2 and shifts by (1, -3, 0). With an identity world, a root written without regard
    // to the world would pass as well.
    Mat4d w = Mat4d::identity;
    w[0] = 2.0;
    w[5] = 2.0;
    w[10] = 2.0;
    w[12] = 1.0;
    w[13] = -3.0;
    world[String("steps")][0ull][String("xform")] = w;
    ASSERT_EQ(importStage("placed.usda", "(\nupAxis = \"Y\"\nmetersPerUnit = 0.01\n)\ndef Xform \"a\" {}\n"), 0);
    ASSERT_TRUE(root);
    EXPECT_GE(root.indexIn(world), 0);
    Mat4d r{};
    // A quarter turn about x times 0.01. The cosine of pi/2 as a double is 6.123e-17 rather than
    // zero, hence the tiny values in elements 5 and 10.
    for (auto const& [i, v] : {std::pair<int, double>{0, 0.01}, {5, 6.123233995736766e-17 * 0.01}, {6, 0.01},
                               {9, -0.01}, {10, 6.123233995736766e-17 * 0.01}, {15, 1.0}})
        r[i] = v;
    // The world's own transform is taken out of the root's, so that hanging the root under the
    // world does not move the model. Element 0 becomes 0.01 / 2 = 0.005, and the shift becomes
    // (-0.5, 1.5, 0).
    Mat4d const expected = w.inverse() * r;
    Mat4d const written = transformOf(root);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(written[i], expected[i], 1e-15) << "element " << i;
    // Composed with the world it is the placement the stage gave.
    Mat4d const placed = w * written;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(placed[i], r[i], 1e-15) << "element " << i;
    EXPECT_TRUE(scene.beautyPass());
}

class SceneDefaults : public ImportRunTest {
protected:
    // ASSERT_TRUE returns from this helper only, so the calling test runs on after a text that
    // does not parse.
    void parse(char const* qsa) { ASSERT_TRUE(scene.parse(String(qsa))) << qsa; }
    unsigned long long count(char const* type) const { return scene.nodes(String(type), false).size(); }
};

TEST_F(SceneDefaults, ABeautyPassIsKeptOrMadeAndBoundToTheSettings)
{
    auto imp = importer();
    // The settings name no pass, and the unbound node "other" does not count as the scene's. The
    // first call therefore makes a second pass and binds it; the repeated call finds that one and
    // the count stays at 2.
    parse("settings s;\nstate st:\n  .settings = s;\nglobal g:\n  .states[*] = st;\nbeautyPass other;\n");
    imp->ensureBeautyPass();
    Node const made = scene.beautyPass();
    ASSERT_TRUE(made);
    EXPECT_NE(made, scene.findNode(String("other")));
    EXPECT_EQ(count("beautyPass"), 2u);
    imp->ensureBeautyPass();
    EXPECT_EQ(scene.beautyPass(), made);
    EXPECT_EQ(count("beautyPass"), 2u);
}

TEST_F(SceneDefaults, ASkyDomeOnlyWhenThereIsNoEnvironmentAndNoReachableLight)
{
    struct Case {
        char const* what;
        char const* qsa;
        bool sky;
    };
    // Leaves w for each case to declare. A case may open settings s again to give it an
    // environment.
    char const frame[] = "global g:\n  .states[*] = st;\nstate st:\n  .settings = s;\n  .world = w;\nsettings s;\n";
    // The cases show what counts as light: an environment of a fitting type, a light among the
    // world's children, or an emitter as an xform's material. An emitter held only in the
    // materials list does not count, and a lambert set as environment is replaced by the sky.
    std::vector<Case> const cases = {
        {"nothing", "xform w;\n", true},
        {"an environment", "xform w;\ncolorDome dome;\nsettings s:\n  .environment = dome;\n", false},
        {"a light below the world", "xform w:\n  .children[*] = lamp;\npointLight lamp;\n", false},
        {"an emitting xform", "xform w:\n  .children[*] = x;\nxform x:\n  .material = glow;\nemitter glow;\n", false},
        {"an emitter in materials only", "xform w:\n  .children[*] = x;\nxform x:\n  .materials[*] = glow;\nemitter glow;\n",
         true},
        {"a light out of reach", "xform w;\npointLight lamp;\n", true},
        {"an environment of another type", "xform w;\nlambert notSky;\nsettings s:\n  .environment = notSky;\n", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one scene, so the nodes of the case before must go, or its lights and
        // sky would decide this one.
        scene.clearNodes(false, tq::StringVector());
        parse((std::string(frame) + c.qsa).c_str());
        // Read before the call, so that the cases without a sky can show the environment was left
        // as it was, whether set or empty.
        Node const before = scene.environment();
        auto imp = importer();
        imp->ensureEnvironment();
        EXPECT_EQ(count("skyDome"), c.sky ? 1u : 0u);
        if (c.sky)
            EXPECT_TRUE(scene.environment().isTypeOf(String("skyDome")));
        else
            EXPECT_EQ(scene.environment(), before);
        // A second call finds what the first made.
        imp->ensureEnvironment();
        EXPECT_EQ(count("skyDome"), c.sky ? 1u : 0u);
    }
}

} // namespace
