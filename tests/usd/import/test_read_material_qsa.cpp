// Materials from scene text embedded in material prims: which of the text's
// materials is the answer in either import mode, what reaches the import
// scene, and the warning of a text that yields none.

#include "importer_usd_test_support.h"

#include "tests/support/log_capture.h"

#include <memory>
#include <string>

namespace {

using tq::LogType;
using tq::String;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Scene;
using tq::usd::SdfPath;
using tq::usd::UsdPrim;
using usd_import_test::ImporterUsdTest;

char const warning[] = "USD: Failed to find material in QSA text: ";

class QsaMaterial : public ImporterUsdTest {
protected:
    void SetUp() override
    {
        ImporterUsdTest::SetUp();
        s = stage(R"(
def Material "Textured" { string quelt_qsa = "lambert mat1:\n  .reflectance |= tex1.outColor;\nchecker tex1;\n" }
def Material "Blend" {
    string quelt_qsa = "blendMaterial blend1:\n  .materials[0].material = a1;\n  .materials[1].material = b1;\nquickMaterial a1;\nquickMaterial b1;\n"
}
def Material "Unrelated" { string quelt_qsa = "lambert first1;\nlambert second1;\n" }
def Material "SameA" { string quelt_qsa = "lambert shared1;\n" }
def Material "SameB" { string quelt_qsa = "lambert shared1;\n" }
def Material "Broken" { string quelt_qsa = "lambert early1;\nlambert late1:\n  .reflectance = = 1;\n" }
def Material "Blank" { string quelt_qsa = "   " }
def Material "NoMaterial" { string quelt_qsa = "thinLens lens1;\n" }
def Material "Scratch" { string quelt_qsa = "lambert scratchMat:\n  .reflectance = rgba(1 0 0 1);\n" }
def Material "Plain" {}
)");
        ASSERT_TRUE(s);
        ASSERT_TRUE(defs.loadDefs(String("load-core-nodes-only")));
    }

    std::unique_ptr<ImporterUsd> prepared(bool importIntoScene)
    {
        auto imp = importer("/nowhere/scene.usda", importIntoScene);
        imp->rootId = String("root");
        imp->defsScene = defs;
        imp->qsaScene = defs.clone();
        imp->qsaScene.createNode(String("beautyPass"), String("scratchPass"), String());
        imp->qsaScene.createNode(String("lambert"), String("scratchMat"), String());
        return imp;
    }
    UsdPrim prim(char const* path) const { return s->GetPrimAtPath(SdfPath(path)); }
    // The material of the prim through the step, with its key "root" + path.
    Node read(ImporterUsd& imp, char const* path, bool* found = nullptr)
    {
        return imp.readQsaMaterial(found, prim(path), String((std::string("root") + path).c_str()));
    }
    Node stored(ImporterUsd& imp, char const* path) const
    {
        auto const* entry = imp.materials.findNode(String((std::string("root") + path).c_str()));
        return entry ? entry->value : Node();
    }
    std::size_t nodeCount(Scene const& sc) const { return sc.nodes(String(), false).size(); }

    tq::usd::UsdStageRefPtr s;
    Scene defs;
};

TEST_F(QsaMaterial, ChoosesTheNewMaterialInBothModes)
{
    struct Case {
        char const* path;
        char const* chosen; // the id in the text
    };
    Case const cases[] = {
        {"/Textured", "mat1"},
        // The blend comes after the materials it blends, and replaces them.
        {"/Blend", "blend1"},
        // Unrelated materials: the first the parse made.
        {"/Unrelated", "first1"},
        // A material made before the parse stopped counts.
        {"/Broken", "early1"},
    };
    for (bool into : {false, true}) {
        auto const imp = prepared(into);
        std::size_t const scratchNodes = nodeCount(imp->qsaScene);
        for (Case const& c : cases) {
            tq_test::LogCapture log;
            bool found = false;
            Node const m = read(*imp, c.path, &found);
            ASSERT_TRUE(m) << c.path << " into " << into;
            EXPECT_TRUE(found);
            EXPECT_EQ(stored(*imp, c.path), m);
            EXPECT_EQ(scene.findNode(m.id()), m);
            EXPECT_FALSE(log.contains(warning)) << c.path;
            // Read mode takes the parsed node itself; import-into mode a clone
            // named after it (its number moved on past the names read mode
            // left in the scene).
            if (!into) {
                EXPECT_STREQ(m.id().buf(), c.chosen);
            } else {
                std::string const stem(c.chosen, std::string(c.chosen).find_last_not_of("0123456789") + 1);
                EXPECT_EQ(std::string(m.id().buf()).rfind(stem, 0), 0u) << m.id().buf();
                EXPECT_STRNE(m.id().buf(), c.chosen);
            }
        }
        EXPECT_EQ(nodeCount(imp->qsaScene), scratchNodes);
    }
}

TEST_F(QsaMaterial, TheNetworkFeedingTheMaterialReachesTheScene)
{
    for (bool into : {false, true}) {
        std::size_t const before = nodeCount(scene);
        auto const imp = prepared(into);
        Node const m = read(*imp, "/Textured");
        ASSERT_TRUE(m);
        tq::quelt_sdk::Input const reflectance = m[String("reflectance")];
        Node const tex = reflectance.output().node();
        ASSERT_TRUE(tex) << into;
        EXPECT_STREQ(tex.type().buf(), "checker");
        EXPECT_EQ(scene.findNode(tex.id()), tex);
        // Import-into mode brings the material and its texture, nothing else
        // of the scratch copy.
        if (into) {
            EXPECT_EQ(nodeCount(scene), before + 2);
            EXPECT_FALSE(scene.findNode(String("scratchPass")));
        }
    }
}

TEST_F(QsaMaterial, TheSameTextOnTwoPrims)
{
    // Read mode: the second parse reuses the first prim's node, so nothing
    // is new for the second prim.
    {
        auto const imp = prepared(false);
        Node const first = read(*imp, "/SameA");
        ASSERT_TRUE(first);
        tq_test::LogCapture log;
        bool found = true;
        EXPECT_FALSE(read(*imp, "/SameB", &found));
        EXPECT_TRUE(found); // not written by a step that found nothing
        EXPECT_FALSE(stored(*imp, "/SameB"));
        EXPECT_EQ(log.count(LogType::Warning, std::string(warning) + "lambert shared1;\n"), 1u) << log.dump();
    }
    // Import-into mode: each prim its own clone, the scratch scene untouched.
    {
        auto const imp = prepared(true);
        std::size_t const scratchNodes = nodeCount(imp->qsaScene);
        Node const a = read(*imp, "/SameA");
        Node const b = read(*imp, "/SameB");
        ASSERT_TRUE(a);
        ASSERT_TRUE(b);
        EXPECT_NE(a, b);
        EXPECT_STRNE(a.id().buf(), b.id().buf());
        EXPECT_EQ(nodeCount(imp->qsaScene), scratchNodes);
        EXPECT_FALSE(imp->qsaScene.findNode(String("shared1")));
    }
}

TEST_F(QsaMaterial, ATextWithoutANewMaterialIsWarnedAboutWhole)
{
    struct Case {
        char const* path;
        bool into;
        char const* text;
    };
    Case const cases[] = {
        {"/Blank", false, "   "},
        {"/NoMaterial", false, "thinLens lens1;\n"},
        {"/NoMaterial", true, "thinLens lens1;\n"},
        // The scratch scene's own material is never new.
        {"/Scratch", true, "lambert scratchMat:\n  .reflectance = rgba(1 0 0 1);\n"},
    };
    for (Case const& c : cases) {
        auto const imp = prepared(c.into);
        tq_test::LogCapture log;
        EXPECT_FALSE(read(*imp, c.path)) << c.path;
        EXPECT_FALSE(stored(*imp, c.path));
        EXPECT_EQ(log.count(LogType::Warning, std::string(warning) + c.text), 1u) << c.path << log.dump();
    }
}

TEST_F(QsaMaterial, APrimWithoutTextTouchesNothing)
{
    for (bool into : {false, true}) {
        auto const imp = prepared(into);
        std::size_t const before = nodeCount(scene);
        tq_test::LogCapture log;
        bool found = false;
        EXPECT_FALSE(read(*imp, "/Plain", &found));
        EXPECT_FALSE(found);
        EXPECT_EQ(nodeCount(scene), before);
        EXPECT_EQ(log.count(), 0u) << log.dump();
    }
}

} // namespace
