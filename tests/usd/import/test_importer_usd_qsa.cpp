// Scene text embedded in prims: which attribute is read and how, which
// nodes of the text are picked in either import mode, and how a record
// files them by kind.

#include "importer_usd_test_support.h"

#include "usd/importer_usd_util.h"

#include <string>
#include <vector>

namespace {

using tq::String;
using tq::StringVector;
using tq::quelt_sdk::getQueltQsaAttrText;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::NodeVector;
using tq::quelt_sdk::Scene;
using tq::usd::SdfPath;
using tq::usd::UsdPrim;
using tq::usd::UsdStage;
using usd_import_test::ImporterUsdTest;

std::vector<std::string> ids(NodeVector const& nodes)
{
    std::vector<std::string> out;
    for (Node const& n : nodes)
        out.emplace_back(n.id().buf());
    return out;
}

TEST_F(ImporterUsdTest, QsaTextComesFromTheFirstMatchingAttributeOnly)
{
    files.write("payload.usda", "def Xform \"P\" { string quelt_qsa = \"x;\" }\n");
    std::string const body = R"(
def Xform "Named" { string primvars:Quelt_QSA_text = "camera c1;" }
def Xform "Partial" { string primvars:quelt_qs = "camera c1;" }
def Xform "Two" {
    string a_quelt_qsa = "first;"
    string b_quelt_qsa = "second;"
}
def Xform "FirstUnreadable" {
    int a_quelt_qsa = 3
    string b_quelt_qsa = "second;"
}
def Xform "FirstEmpty" {
    string a_quelt_qsa = ""
    string b_quelt_qsa = "second;"
}
def Xform "Escapes" { string quelt_qsa = "a\\nb \\t c\\\\d \"q\\nr\"" }
def Xform "Nul" { string quelt_qsa = "camera c1;\x00camera c2;" }
def Xform "Inactive" ( active = false ) { string quelt_qsa = "x;" }
class Xform "Abstract" { string quelt_qsa = "x;" }
over "Undefined" { string quelt_qsa = "x;" }
def Xform "Asset" ( payload = @./payload.usda@</P> ) { string quelt_qsa = "x;" }
)";
    auto const s = files.open("qsa.usda", body, UsdStage::LoadNone);
    ASSERT_TRUE(s);
    struct Case {
        char const* path;
        char const* text;
    };
    Case const cases[] = {
        {"/Named", "camera c1;"},
        {"/Partial", ""},
        {"/Two", "first;"},
        {"/FirstUnreadable", ""},
        {"/FirstEmpty", ""},
        // Only backslash-n is undone, inside quoted values too.
        {"/Escapes", "a\nb \\t c\\\\d \"q\nr\""},
        // A NUL ends the text.
        {"/Nul", "camera c1;"},
        {"/Inactive", ""},
        {"/Abstract", ""},
        {"/Undefined", ""},
        {"/Asset", ""},
        {"/Missing", ""},
    };
    for (Case const& c : cases)
        EXPECT_STREQ(getQueltQsaAttrText(s->GetPrimAtPath(SdfPath(c.path))).buf(), c.text) << c.path;
    // The unloaded prim has its text once it is loaded.
    s->Load(SdfPath("/Asset"));
    EXPECT_STREQ(getQueltQsaAttrText(s->GetPrimAtPath(SdfPath("/Asset"))).buf(), "x;");
}

class QsaNodes : public ImporterUsdTest {
protected:
    void SetUp() override
    {
        ImporterUsdTest::SetUp();
        s = stage(R"(
def Xform "TwoCameras" { string quelt_qsa = "camera camA;\ncamera camB;\nthinLens lensA;\n" }
def Xform "Rig" { string quelt_qsa = "camera cam1:\n  .lens = lens1;\nthinLens lens1;\nlambert mat1;\n" }
def Xform "Bare" {}
def Xform "Lights" {
    string quelt_qsa = "emitter e1;\nemitter e2;\nsun s1;\nrenderFlags rf;\ndisplacementMap d1;\n"
}
)");
        ASSERT_TRUE(s);
        ASSERT_TRUE(defs.loadDefs(String("load-core-nodes-only")));
    }

    std::unique_ptr<ImporterUsd> prepared(bool importIntoScene)
    {
        auto imp = importer("/nowhere/scene.usda", importIntoScene);
        imp->defsScene = defs;
        imp->qsaScene = defs.clone();
        imp->qsaScene.createNode(String("beautyPass"), String("scratchPass"), String());
        return imp;
    }
    UsdPrim prim(char const* path) const { return s->GetPrimAtPath(SdfPath(path)); }

    tq::usd::UsdStageRefPtr s;
    Scene defs;
};

TEST_F(QsaNodes, ReadModeParsesIntoTheSceneAndTakesTheTextsOwnNode)
{
    auto const imp = prepared(false);
    // An earlier prim's camera is in the scene before this prim's text.
    Node const earlier = scene.createNode(String("camera"), String("earlier"), String());
    ASSERT_TRUE(earlier);

    Node const camera = imp->readQueltQsaNode(prim("/TwoCameras"), String("camera"));
    ASSERT_TRUE(camera);
    EXPECT_STREQ(camera.id().buf(), "camA");
    // The whole text took effect: the other camera and the lens stay.
    EXPECT_TRUE(scene.findNode(String("camB")));
    EXPECT_TRUE(scene.findNode(String("lensA")));
    EXPECT_EQ(scene.findNode(String("camA")), camera);

    // Nothing of the type the text does not declare.
    EXPECT_FALSE(imp->readQueltQsaNode(prim("/TwoCameras"), String("sphere")));
    // A prim without text touches nothing.
    std::size_t const before = scene.nodes(String(), false).size();
    EXPECT_FALSE(imp->readQueltQsaNode(prim("/Bare"), String("camera")));
    ImporterUsd::ReadQsaInfo const none = imp->readQueltQsaNodes(prim("/Bare"), StringVector{String("camera")});
    EXPECT_TRUE(none.qsaText.isEmpty());
    EXPECT_TRUE(none.allNodes.empty());
    EXPECT_EQ(scene.nodes(String(), false).size(), before);
}

TEST_F(QsaNodes, ImportIntoModeClonesOnlyThePickedNodesWithTheirDependencies)
{
    auto const imp = prepared(true);
    Node const taken = scene.createNode(String("camera"), String("cam1"), String());
    ASSERT_STREQ(taken.id().buf(), "cam1");
    std::size_t const before = scene.nodes(String(), false).size();

    ImporterUsd::ReadQsaInfo const info = imp->readQueltQsaNodes(prim("/Rig"), StringVector{String("camera")});
    EXPECT_STRNE(info.qsaText.buf(), "");
    ASSERT_EQ(info.allNodes.size(), 1u);
    Node const camera = info.allNodes[0];
    // A clone in the import scene, under a name of its own.
    EXPECT_EQ(scene.findNode(camera.id()), camera);
    EXPECT_NE(camera, taken);
    EXPECT_STRNE(camera.id().buf(), "cam1");
    Node const lens = camera[String("lens")].asNode(false, nullptr);
    ASSERT_TRUE(lens);
    EXPECT_EQ(scene.findNode(lens.id()), lens);
    // The camera and its lens arrive; the material and the scratch pass do not.
    EXPECT_EQ(scene.nodes(String(), false).size(), before + 2);
    EXPECT_FALSE(scene.findNode(String("mat1")));
    EXPECT_FALSE(scene.findNode(String("scratchPass")));
    // The scratch scene itself is left as it was.
    EXPECT_FALSE(imp->qsaScene.findNode(String("cam1")));
}

TEST_F(QsaNodes, RecordsFileNodesByKindInDependencyOrder)
{
    auto const imp = prepared(false);
    ImporterUsd::ReadQsaInfo const info =
        imp->readQueltQsaNodes(prim("/Lights"), StringVector{String("emitter"), String("directionalLight"),
                                                             String("renderFlags"), String("texture")});
    EXPECT_EQ(info.allNodes.size(), 5u);
    // Both emitters are materials; the later one holds the slot.
    std::vector<std::string> materials = ids(info.materialNodes);
    EXPECT_EQ(materials, (std::vector<std::string>{"e1", "e2"}));
    EXPECT_STREQ(info.emitterNode.id().buf(), "e2");
    // A sun is a directional light.
    EXPECT_STREQ(info.directionalLightNode.id().buf(), "s1");
    EXPECT_STREQ(info.renderFlagsNode.id().buf(), "rf");
    // A displacement map is also a texture: both slots.
    EXPECT_STREQ(info.displacementMapNode.id().buf(), "d1");
    EXPECT_STREQ(info.textureNode.id().buf(), "d1");
    EXPECT_FALSE(info.areaLightNode);
    EXPECT_FALSE(info.subdivisionNode);
}

TEST_F(ImporterUsdTest, SetNodesFillsTheFirstExclusiveSlotOnly)
{
    ASSERT_TRUE(scene.parseDefs(String(R"({ "areaEmitter": { "bases": [ "areaLight", "emitter" ] } })")));
    Node const both = scene.createNode(String("areaEmitter"), String("both"), String());
    Node const first = scene.createNode(String("pointLight"), String("p1"), String());
    Node const second = scene.createNode(String("pointLight"), String("p2"), String());
    ASSERT_TRUE(both.isTypeOf(String("emitter")));

    ImporterUsd::ReadQsaInfo info;
    EXPECT_FALSE(info.xformNode);
    EXPECT_TRUE(info.allNodes.empty());
    info.qsaText = String("kept");
    info.setNodes(NodeVector{both, first, second});
    EXPECT_STREQ(info.qsaText.buf(), "kept");
    EXPECT_EQ(info.areaLightNode, both);
    EXPECT_FALSE(info.emitterNode);
    EXPECT_EQ(info.materialNodes.size(), 1u);
    EXPECT_EQ(info.pointLightNode, second);
    EXPECT_EQ(ids(info.allNodes), (std::vector<std::string>{"both", "p1", "p2"}));

    // Filing again starts from empty slots and lists.
    info.setNodes(NodeVector{first});
    EXPECT_FALSE(info.areaLightNode);
    EXPECT_EQ(info.pointLightNode, first);
    EXPECT_EQ(info.allNodes.size(), 1u);
}

TEST_F(ImporterUsdTest, AssignedRecordsShareTheirNodesAndStayValid)
{
    Node const light = scene.createNode(String("pointLight"), String("p1"), String());
    ImporterUsd::ReadQsaInfo copy;
    {
        ImporterUsd::ReadQsaInfo source;
        source.qsaText = String("text");
        source.setNodes(NodeVector{light});
        copy = std::move(source);
        // The source keeps its references.
        EXPECT_EQ(source.pointLightNode, light);
        EXPECT_EQ(source.allNodes.size(), 1u);
        // Refiling the copy does not empty the source's lists.
        copy.setNodes(NodeVector{light, light});
        EXPECT_EQ(source.allNodes.size(), 1u);
    }
    EXPECT_STREQ(copy.qsaText.buf(), "text");
    EXPECT_EQ(copy.pointLightNode, light);
    EXPECT_EQ(copy.allNodes.size(), 2u);
    ImporterUsd::ReadQsaInfo& self = copy;
    copy = std::move(self);
    EXPECT_EQ(copy.pointLightNode, light);
    EXPECT_EQ(copy.allNodes.size(), 2u);
    EXPECT_STREQ(light.id().buf(), "p1");
}

} // namespace
