// The analysis of a stage (the prim count the walk's progress is scaled by,
// the pre- and post-processing texts in walk order) and the preparation of
// the scenes: where the pre-processing goes and which scene gets a beauty
// pass, by import mode.

#include "importer_usd_test_support.h"
#include "instancer_fan_stage.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "tests/support/log_capture.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using tq::String;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::ImportScope;
using tq::quelt_sdk::Node;
using usd_import_test::ImporterUsdTest;
using usd_import_test::texts;

class AnalyzeModel : public ImporterUsdTest {
protected:
    // Analyses the stage as the import does: prototypes first, then the
    // pseudo-root.
    std::unique_ptr<ImporterUsd> analyzed(std::string const& body, std::string const& name = "analyzed.usda")
    {
        auto imp = importer(files.path(name));
        imp->stage = stage(body, name);
        EXPECT_TRUE(imp->stage);
        if (!imp->stage)
            return imp;
        for (tq::usd::UsdPrim const& prototype : imp->stage->GetPrototypes())
            imp->analyzeModel(prototype);
        imp->analyzeModel(imp->stage->GetPseudoRoot());
        return imp;
    }
};

TEST_F(AnalyzeModel, AnEmptyStageCountsItsPseudoRootAlone)
{
    auto const imp = analyzed("");
    EXPECT_EQ(imp->primCount, 1.0);
    EXPECT_TRUE(imp->preprocessQsa.empty());
    EXPECT_TRUE(imp->postprocessQsa.empty());
}

TEST_F(AnalyzeModel, MarkersAreXformsOfEitherNameInAnyCaseFoundDepthFirst)
{
    auto const imp = analyzed(R"(
def Xform "QUELT_PreProcess_Data" {
    custom string quelt_qsa = "upper"
    def Xform "quelt_preprocess_data" {
        custom string Quelt_QSA_text = "lower"
    }
}
def Xform "quelt_postprocess_data" {
    custom string quelt_qsa = "post"
}
def Scope "quelt_preprocess_data" {
    custom string quelt_qsa = "scope"
}
def Mesh "quelt_postprocess_data_mesh" {
    custom string quelt_qsa = "mesh"
}
def Xform "quelt_preprocess_data_more" {
    custom string quelt_qsa = "prefix"
}
def Xform "holder" {
    def Xform "quelt_preprocess_data" {
    }
}
)");
    EXPECT_EQ(texts(imp->preprocessQsa), (std::vector<std::string>{"upper", "lower", ""}));
    EXPECT_EQ(texts(imp->postprocessQsa), (std::vector<std::string>{"post"}));
    // Every prim counts, markers included: pseudo-root and nine prims.
    EXPECT_EQ(imp->primCount, 9.0);
}

TEST_F(AnalyzeModel, SubtreesTheWalkSkipsAreNeitherCountedNorSearched)
{
    auto const imp = analyzed(R"(
def Material "mat" {
    def Xform "quelt_preprocess_data" { custom string quelt_qsa = "material" }
    def Shader "shader" {}
}
def Mesh "mesh" {
    def GeomSubset "subset" {
        def Xform "quelt_preprocess_data" { custom string quelt_qsa = "subset" }
    }
}
def Xform "off" (active = false) {
    def Xform "quelt_preprocess_data" { custom string quelt_qsa = "inactive" }
}
class Xform "abstract" {
    def Xform "quelt_preprocess_data" { custom string quelt_qsa = "class" }
}
over "undefined" {
    def Xform "quelt_preprocess_data" { custom string quelt_qsa = "over" }
}
)");
    EXPECT_TRUE(imp->preprocessQsa.empty()) << ::testing::PrintToString(texts(imp->preprocessQsa));
    // The pseudo-root and the mesh.
    EXPECT_EQ(imp->primCount, 2.0);
}

TEST_F(AnalyzeModel, InstancesCountNothingAndTheirPrototypeIsWalkedOnceAndFirst)
{
    files.write("chair_src.usda", R"(
def Xform "Chair" {
    def Xform "quelt_postprocess_data" { custom string quelt_qsa = "inside prototype" }
    def Mesh "seat" {}
}
)");
    auto const imp = analyzed(R"(
def Xform "quelt_postprocess_data" { custom string quelt_qsa = "content" }
def Xform "a" (instanceable = true
    references = @chair_src.usda@</Chair>) {}
def Xform "b" (instanceable = true
    references = @chair_src.usda@</Chair>) {}
)");
    ASSERT_EQ(imp->stage->GetPrototypes().size(), 1u);
    EXPECT_EQ(texts(imp->postprocessQsa), (std::vector<std::string>{"inside prototype", "content"}));
    // The prototype with its two prims, then the pseudo-root and the marker.
    EXPECT_EQ(imp->primCount, 5.0);
}

TEST_F(AnalyzeModel, InstancersCountOnlyTheirTargetsOncePerInstancer)
{
    auto const imp = analyzed(R"(
def Xform "protos" {
    def Xform "leaf" {
        def Xform "quelt_preprocess_data" { custom string quelt_qsa = "leaf" }
    }
}
def PointInstancer "first" {
    rel prototypes = </protos/leaf>
    def Mesh "notATarget" {
        def Xform "quelt_preprocess_data" { custom string quelt_qsa = "hidden" }
    }
}
def PointInstancer "second" {
    rel prototypes = [</protos/leaf>, </nothing/here>]
}
)");
    // The leaf and its marker are met in the content and once per instancer.
    EXPECT_EQ(texts(imp->preprocessQsa), (std::vector<std::string>{"leaf", "leaf", "leaf"}));
    // Pseudo-root, protos, then leaf and marker three times.
    EXPECT_EQ(imp->primCount, 8.0);
}

// Instancers whose targets lead back into their own analysis: each target
// that would enter a prim under way is left out, as the walk leaves it out,
// and the analysis ends.
TEST_F(AnalyzeModel, InstancerTargetsUnderWayAreLeftOut)
{
    struct Case {
        char const* name;
        char const* body;
        double prims;
        std::vector<std::string> preprocess;
    };
    Case const cases[] = {
        // An instancer naming itself.
        {"self.usda", R"(
def PointInstancer "self" {
    rel prototypes = </self>
}
)",
         1.0, {}},
        // An instancer naming the prim it lies in, and itself.
        {"ancestor.usda", R"(
def Xform "proto" {
    def Xform "quelt_preprocess_data" { custom string quelt_qsa = "proto" }
    def PointInstancer "scatter" {
        rel prototypes = [</proto>, </proto/scatter>]
    }
}
)",
         3.0, {"proto"}},
        // Two prims naming each other through instancers: each is entered
        // once through the other, and not again from there.
        {"each_other.usda", R"(
def Xform "a" {
    def PointInstancer "toB" { rel prototypes = </b> }
}
def Xform "b" {
    def PointInstancer "toA" { rel prototypes = </a> }
}
)",
         5.0, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const imp = analyzed(c.body, c.name);
        EXPECT_EQ(imp->primCount, c.prims);
        EXPECT_EQ(texts(imp->preprocessQsa), c.preprocess);
    }
}

// 2^20 chains of instancers reach the last level's marker: the analysis
// keeps its text once per chain up to its bound, says once that it left the
// rest out, and still counts every chain's prims.
TEST_F(AnalyzeModel, TextsMetAlongMoreChainsThanTheBoundAreCut)
{
    constexpr int levels = 20;
    std::string const body = usd_import_test::instancerFanStage(
        levels, "    def Xform \"quelt_preprocess_data\" { custom string quelt_qsa = \"deep\" }\n");
    tq_test::LogCapture log;
    auto const imp = analyzed(body, "fan.usda");
    EXPECT_EQ(imp->preprocessQsa.size(), 10'000u);
    EXPECT_EQ(log.count(tq::LogType::Error), 1u) << log.all();
    EXPECT_TRUE(log.hasPrefix(tq::LogType::Error, "USD: More than 10000 pre- or post-processing texts")) << log.all();
    // The last level and its marker count two.
    EXPECT_EQ(imp->primCount, usd_import_test::instancerFanPrimsCounted(levels, 2.0));
}

class PrepareImport : public ImporterUsdTest {
protected:
    // A pre-processing text that makes a pass of its own the settings'.
    std::string const body = R"(
def Xform "quelt_preprocess_data" {
    custom string quelt_qsa = "beautyPass prePass;\nsettings nnsettings:\n  .beautyPass = prePass;\ninputPath prePath:\n  .dir = \"/nowhere\";\n  .file = \"a\";\n"
}
)";
};

TEST_F(PrepareImport, ReadingTheFileAsTheSceneGivesTheTargetItsOwnPassAfterThePreprocessing)
{
    Node const existing = scene.createNode(String("inputPath"), String("existing"), String());
    auto const imp = importer(files.path("prep.usda"), false);
    imp->stage = stage(body, "prep.usda");
    std::optional<ImportScope> scope;
    ImporterUsd::PreparedScene const prepared = imp->prepareImport(imp->stage->GetPseudoRoot(), scope);

    EXPECT_EQ(prepared.scene, scene);
    ASSERT_EQ(prepared.inputPaths.size(), 1u);
    EXPECT_EQ(prepared.inputPaths[0], existing);
    // The text ran on the target scene, and the phase's pass came after it.
    ASSERT_TRUE(scene.findNode(String("prePass")));
    ASSERT_TRUE(scene.findNode(String("prePath")));
    ASSERT_TRUE(scene.beautyPass());
    EXPECT_NE(scene.beautyPass(), scene.findNode(String("prePass")));
    // The working scene holds the definitions and a pass of its own.
    EXPECT_TRUE(imp->qsaScene.beautyPass());
    EXPECT_NE(imp->qsaScene, imp->defsScene);
    EXPECT_FALSE(imp->qsaScene.findNode(String("prePass")));
    // The scope holds the stage and has handed out its cache.
    ASSERT_TRUE(scope.has_value());
    EXPECT_EQ(scope->stage, imp->stage);
    EXPECT_EQ(imp->xformCache, scope->xformCache);
    EXPECT_NE(imp->xformCache, nullptr);
}

TEST_F(PrepareImport, ImportingIntoASceneLeavesItAloneAndPreparesTheWorkingScene)
{
    scene.createNode(String("inputPath"), String("existing"), String());
    auto const imp = importer(files.path("prep.usda"), true);
    imp->stage = stage(body, "prep.usda");
    std::optional<ImportScope> scope;
    ImporterUsd::PreparedScene const prepared = imp->prepareImport(imp->stage->GetPseudoRoot(), scope);

    EXPECT_EQ(prepared.scene, imp->qsaScene);
    EXPECT_TRUE(prepared.inputPaths.empty());
    EXPECT_FALSE(scene.beautyPass());
    EXPECT_FALSE(scene.findNode(String("prePass")));
    // The text set the working scene's pass after the phase made one.
    ASSERT_TRUE(imp->qsaScene.findNode(String("prePass")));
    EXPECT_EQ(imp->qsaScene.beautyPass(), imp->qsaScene.findNode(String("prePass")));
    EXPECT_TRUE(scope.has_value());
}

} // namespace
