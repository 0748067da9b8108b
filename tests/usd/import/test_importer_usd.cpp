// The importer's state after construction, its node-finding rule, the
// up-axis test, and the names, node paths and attribute look-up it derives
// from prims.

#include "importer_usd_test_support.h"

#include "usd/importer_usd_util.h"

#include <string>

namespace {

using usd_import_test::hashed;
using tq::String;
using tq::quelt_sdk::getMatchingAttr;
using tq::quelt_sdk::getPrimPath;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::primName;
using tq::usd::SdfPath;
using tq::usd::UsdPrim;
using usd_import_test::ImporterUsdTest;

// The display name the node holds, without the id a node shows in its place.
std::string storedName(Node node)
{
    return node[String("name")].asString(false, nullptr).buf();
}

TEST_F(ImporterUsdTest, ConstructionSetsTheDocumentedStartingState)
{
    auto const imp = importer("/nowhere/scene.usda", true);
    EXPECT_TRUE(imp->importIntoScene);
    EXPECT_EQ(imp->metersPerUnit, 1.0);
    EXPECT_STREQ(imp->upAxis.buf(), "Z");
    EXPECT_FALSE(imp->blenderGenerated);
    EXPECT_EQ(imp->primCount, 0.0);
    EXPECT_EQ(imp->primsVisited, 0.0);
    EXPECT_EQ(imp->progress, nullptr);
    EXPECT_TRUE(imp->rootId.isEmpty());
    EXPECT_EQ(&imp->root, &root);
    EXPECT_EQ(imp->scene, scene);
    EXPECT_FALSE(imp->hiddenLightFlags);
    EXPECT_FALSE(imp->lightsMultiplier);
    EXPECT_STREQ(imp->filePath.buf(), "/nowhere/scene.usda");
    EXPECT_STREQ(imp->path.file(false).buf(), "scene");
    EXPECT_EQ(imp->stage, nullptr);
    EXPECT_EQ(imp->xformCache, nullptr);
    EXPECT_FALSE(imp->defaultPrim.IsValid());
    EXPECT_TRUE(imp->timeCode.IsEarliestTime());
    EXPECT_TRUE(imp->renderCameraPaths.empty());
    EXPECT_TRUE(imp->materialBindingPurposes.empty());
    // Two scenes of their own, apart from the import scene.
    EXPECT_TRUE(imp->defsScene);
    EXPECT_TRUE(imp->qsaScene);
    EXPECT_NE(imp->defsScene, scene);
    EXPECT_NE(imp->qsaScene, imp->defsScene);
    EXPECT_TRUE(imp->preprocessQsa.empty());
    EXPECT_TRUE(imp->postprocessQsa.empty());
    EXPECT_TRUE(imp->glassByName);
    EXPECT_FALSE(imp->reportMissingMaterials);
    EXPECT_EQ(imp->missingMaterialColor, tq::math::RgbaT<double>::magenta);
    // The hooks are whatever the lookup shared with the model importer finds.
    EXPECT_EQ(reinterpret_cast<void*>(imp->engineOptimizeMesh),
              tq::quelt_sdk::findEngineExport("EngineOptimizeMesh"));
    EXPECT_EQ(imp->engineOptimizeMeshes, tq::quelt_sdk::findOptimizeMeshes());
    EXPECT_FALSE(importer()->importIntoScene);
}

TEST_F(ImporterUsdTest, FindOrCreateNodeReusesOnlyANodeOfTheSameNameAndType)
{
    auto const imp = importer();
    Node const mesh = scene.createNode(String("mesh"), String("body"), String("Body"));
    ASSERT_STREQ(mesh.id().buf(), "body");

    // Same name and type: that node, untouched, found.
    bool found = false;
    Node const same = imp->findOrCreateNode(&found, String("mesh"), String("body"), String("Other"));
    EXPECT_TRUE(found);
    EXPECT_EQ(same, mesh);
    EXPECT_EQ(storedName(same), "Body");

    // Same name, other type: a new node under a name the scene derives.
    found = true;
    Node const other = imp->findOrCreateNode(&found, String("xform"), String("body"), String("body"));
    EXPECT_FALSE(found);
    ASSERT_TRUE(other);
    EXPECT_NE(other, mesh);
    EXPECT_STREQ(other.type().buf(), "xform");
    EXPECT_STRNE(other.id().buf(), "body");

    // A display name equal to the name is left empty; another is set as given.
    Node const plain = imp->findOrCreateNode(&found, String("xform"), String("plain"), String("plain"));
    EXPECT_FALSE(found);
    EXPECT_STREQ(plain.id().buf(), "plain");
    EXPECT_EQ(storedName(plain), "");
    Node const shown = imp->findOrCreateNode(nullptr, String("xform"), String("shown"), String("Shown Node"));
    EXPECT_EQ(storedName(shown), "Shown Node");

    // A null flag is neither read nor written, on either branch.
    EXPECT_EQ(imp->findOrCreateNode(nullptr, String("xform"), String("shown"), String()), shown);
    // A type the scene cannot define gives an empty node.
    EXPECT_FALSE(imp->findOrCreateNode(&found, String("not a type"), String("x"), String()));
    EXPECT_FALSE(found);
}

TEST_F(ImporterUsdTest, YIsUpTrimsAndIgnoresCase)
{
    auto const imp = importer();
    struct Case {
        char const* axis;
        bool y;
    };
    Case const cases[] = {{"Y", true}, {"y", true}, {" y ", true}, {"\tY\n", true},
                          {"Z", false}, {"", false}, {"YY", false}, {"X", false}};
    for (Case const& c : cases) {
        imp->upAxis = String(c.axis);
        EXPECT_EQ(imp->yIsUp(), c.y) << "'" << c.axis << "'";
    }
}

TEST_F(ImporterUsdTest, PrimNamesAndNodePathsFollowThePrims)
{
    auto const s = stage(R"(
def Xform "World" {
    def Sphere "Sphere_1" { double radius = 2 }
    def Scope "Käse" { def Scope "Inner" {} }
}
)");
    ASSERT_TRUE(s);
    UsdPrim const sphere = s->GetPrimAtPath(SdfPath("/World/Sphere_1"));
    ASSERT_TRUE(sphere.IsValid());
    EXPECT_STREQ(primName(sphere).buf(), "Sphere_1");
    EXPECT_STREQ(getPrimPath(String("R"), sphere).buf(), "R/World/Sphere_1");
    EXPECT_STREQ(getPrimPath(String(), sphere).buf(), "/World/Sphere_1");

    UsdPrim const inner = s->GetPrimAtPath(SdfPath("/World/K\xC3\xA4se/Inner"));
    ASSERT_TRUE(inner.IsValid());
    EXPECT_EQ(std::string(primName(inner.GetParent()).buf()), hashed("K\xC3\xA4se"));
    EXPECT_EQ(std::string(getPrimPath(String("R"), inner).buf()), "R/World/" + hashed("K\xC3\xA4se") + "/Inner");

    // The prim and its path give the same text, which material look-ups rely on.
    EXPECT_STREQ(getPrimPath(String("R"), sphere).buf(), getPrimPath(String("R"), sphere.GetPath()).buf());
    EXPECT_STREQ(getPrimPath(String("R"), s->GetPseudoRoot()).buf(), "R/");
    // An invalid prim: named as the empty text, no path even below a root.
    EXPECT_STREQ(primName(UsdPrim()).buf(), "_0");
    EXPECT_TRUE(getPrimPath(String("R"), UsdPrim()).isEmpty());
}

TEST_F(ImporterUsdTest, GetMatchingAttrTakesTheFirstMatchInAttributeOrder)
{
    auto const s = stage(R"(
def Mesh "Both" {
    int subdivisionLevel = 1
    int primvars:subdivisionLevel = 2
}
def Mesh "Cased" {
    int SUBDIVISIONLEVEL = 3
    int xsubdivisionLevel = 4
}
def Mesh "Near" {
    int xsubdivisionLevel = 4
    int subdivisionLevel:x = 5
}
def "Bare" {}
)");
    ASSERT_TRUE(s);
    auto level = [&](char const* path) {
        int value = -1;
        tq::usd::UsdAttribute const attribute =
            getMatchingAttr(s->GetPrimAtPath(SdfPath(path)), String("subdivisionLevel"));
        if (attribute.IsValid())
            attribute.Get(&value, tq::usd::UsdTimeCode::EarliestTime());
        return attribute.IsValid() ? value : 0;
    };
    // "primvars:subdivisionLevel" sorts before "subdivisionLevel".
    EXPECT_EQ(level("/Both"), 2);
    EXPECT_EQ(level("/Cased"), 3);
    EXPECT_EQ(level("/Near"), 0);
    EXPECT_EQ(level("/Bare"), 0);
    EXPECT_FALSE(getMatchingAttr(UsdPrim(), String("subdivisionLevel")).IsValid());
}

} // namespace
