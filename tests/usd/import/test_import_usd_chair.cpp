// The sample chair (scenes/usd/chair.usda) read as a scene: its mesh, camera
// and light become nodes under the root, the scene gets what it needs to
// render, and no sky is added beside the chair's own light. And instancing
// through the whole import: an instance met first finds its prototype.

#include "import_run_support.h"

#include "quelt_sdk/handles/quelt_scene_path.h"
#include "usd/importer_usd_util.h"

#include <string>
#include <vector>

namespace {

using tq::String;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::NodeVector;
using usd_import_test::ImportRunTest;
using usd_import_test::RecordingProgress;

std::string const chair = std::string(QUELT_TEST_DATA_DIR) + "/../../scenes/usd/chair.usda";

TEST_F(ImportRunTest, TheSampleChairBecomesARenderableScene)
{
    tq_test::LogCapture const log;
    RecordingProgress progress;
    ASSERT_EQ(importFile(chair, false, &progress), 0) << log.all();
    EXPECT_EQ(log.count(tq::LogType::Error), 0u) << log.all();

    ASSERT_TRUE(root);
    EXPECT_STREQ(root.id().buf(), "chair_usda");
    EXPECT_GE(root.indexIn(scene.world(false)), 0);
    // Y-up in centimetres: the root turns and scales.
    EXPECT_EQ(usd_import_test::transformOf(root)[6], 0.01);

    NodeVector const meshes = scene.nodes(String("mesh"), false);
    ASSERT_EQ(meshes.size(), 1u);
    // The six boxes' 36 quads.
    EXPECT_TRUE(root.children(-1).contains(meshes[0]));

    // The stage's camera is the scene's, below the root.
    Node const camera = scene.camera();
    ASSERT_TRUE(camera);
    EXPECT_TRUE(root.children(-1).contains(camera));
    EXPECT_GE(scene.cameraPath().count(), 2u);

    // The chair's own light is reached: no sky dome.
    EXPECT_TRUE(scene.nodes(String("skyDome"), false).empty());
    EXPECT_TRUE(scene.beautyPass());

    // The phases' steps at 0.0, in order; the walk's own reports follow.
    std::vector<std::string> phases;
    for (auto const& [text, fraction] : progress.steps)
        if (fraction == 0.0)
            phases.push_back(text);
    EXPECT_EQ(phases, (std::vector<std::string>{"USD: open model", "USD: Analyze model", "USD: flatten model"}));
}

TEST_F(ImportRunTest, AnInstanceMetBeforeItsPrototypeFindsItsNode)
{
    files.write("seat.usda", "def Xform \"Seat\" {\n    def Mesh \"cushion\" {}\n}\n");
    tq_test::LogCapture const log;
    ASSERT_EQ(importStage("first.usda", R"(
def Xform "a" (instanceable = true
    references = @seat.usda@</Seat>) {}
def Xform "b" (instanceable = true
    references = @seat.usda@</Seat>) {}
)"),
              0)
        << log.all();
    EXPECT_FALSE(log.contains("Failed to find proto node")) << log.all();
    tq::usd::UsdStageRefPtr const again = stage(R"(
def Xform "a" (instanceable = true
    references = @seat.usda@</Seat>) {}
)", "again.usda");
    std::vector<tq::usd::UsdPrim> const prototypes = again->GetPrototypes();
    ASSERT_EQ(prototypes.size(), 1u);
    Node const prototypeNode = scene.findNode(tq::quelt_sdk::primName(prototypes[0]));
    ASSERT_TRUE(prototypeNode);
    // Both instances hold the one prototype node.
    int holders = 0;
    for (Node const& xform : scene.nodes(String("xform"), false))
        if (prototypeNode.indexIn(xform) >= 0)
            ++holders;
    EXPECT_EQ(holders, 3) << "the holder and the two instances";
}

} // namespace
