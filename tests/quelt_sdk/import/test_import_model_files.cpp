// Whole imports of model files: the Cornell box of Debian's embree-tools as
// a scene of its own (seven meshes, three plastics, the default camera, and
// a qsa round trip that changes nothing), a file whose own camera becomes
// the scene's, and the pieces of a file that a second import finds again.

#include "import_test_support.h"
#include "model_fixtures.h"

#include "quelt_sdk/handles/import.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

#include <filesystem>

namespace {

using import_test::ImportTest;
using tq::String;
using tq::quelt_sdk::Node;

char const* const cornellBox = "/usr/share/doc/embree3/models/cornell_box.obj";

class ModelFiles : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        ASSERT_TRUE(scene.findDef(String("quickMaterial")));
    }
};

TEST_F(ModelFiles, TheCornellBoxBecomesPlacedColouredMeshes)
{
    if (!std::filesystem::exists(cornellBox))
        GTEST_SKIP() << "embree-tools is not installed";
    Node root = scene.read(String(cornellBox), false, nullptr);
    ASSERT_TRUE(root);
    EXPECT_EQ(scene.nodes(String("mesh"), false).size(), 7u);
    std::vector<std::string> colours;
    for (Node const& material : scene.nodes(String("quickMaterial"), false)) {
        EXPECT_EQ(Node(material)[String("type")].asString(), String("plastic"));
        tq::math::Rgbad const c = Node(material)[String("color")].asRgba();
        colours.push_back(std::string(material.displayName().buf()) + " " + std::to_string(int(c[0])) +
                          std::to_string(int(c[1])) + std::to_string(int(c[2])));
    }
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(colours, (std::vector<std::string>{"green 010", "red 100", "white 111"}));
    // Every mesh is placed below the world.
    EXPECT_EQ(scene.paths(String("mesh"), false).size(), 7u);

    std::string const written = folder / "cornell.qsa";
    ASSERT_TRUE(scene.write(String(written.c_str()), nullptr));
    tq::quelt_sdk::Scene again;
    ASSERT_TRUE(again.loadDefs(String("load-core-nodes-only")));
    ASSERT_TRUE(again.findDef(String("quickMaterial")));
    ASSERT_TRUE(again.read(String(written.c_str()), false, nullptr));
    // Less the header's time of writing: the two texts may be made a second
    // boundary apart.
    auto const text = [](tq::quelt_sdk::Scene const& s) {
        std::string t = s.serialize(false, nullptr).buf();
        std::size_t const at = t.find("# time:");
        if (at != std::string::npos)
            t.erase(at, t.find('\n', at) - at);
        return t;
    };
    EXPECT_EQ(text(again), text(scene));
    // The file brought no camera: the default rig is the one chosen, and the
    // scene read back has it too.
    for (tq::quelt_sdk::Scene const* s : {&scene, &again}) {
        Node const camera = s->cameraPath().leaf();
        EXPECT_EQ(camera.id(), String("camera"));
        EXPECT_EQ(Node(camera)[String("resolution")].asVec2(), (tq::math::Vec2d{800, 600}));
        EXPECT_GT(Node(camera)[String("lens")][String("steps")][0ull][String("focusDist")].asReal(), 0.0);
        EXPECT_EQ(s->beautyPass().id(), String("beautyPass"));
        EXPECT_EQ(s->environment().id(), String("skyDome"));
    }
}

// The file's one camera is the scene's camera: no default rig is made.
TEST_F(ModelFiles, TheCameraOfAFileIsTheCameraOfItsScene)
{
    std::string const path = write("shot.fbx", import_test::cameraCubeFbx);
    Node root = scene.read(String(path.c_str()), false, nullptr);
    ASSERT_TRUE(root);
    tq::quelt_sdk::Path const chosen = scene.cameraPath();
    ASSERT_TRUE(chosen);
    Node const camera = chosen.leaf();
    EXPECT_EQ(camera.displayName(), String("shot"));
    EXPECT_EQ(scene.nodes(String("camera"), false).size(), 1u);
    EXPECT_EQ(Node(camera)[String("resolution")].asVec2(), (tq::math::Vec2d{1920, 1080}));
    Node const lens = Node(camera)[String("lens")].asNode();
    EXPECT_NEAR(Node(lens)[String("steps")][0ull][String("focusDist")].asReal(), 10.0, 1e-6);
    EXPECT_EQ(Node(lens)[String("steps")][0ull][String("focalLen")].asReal(), 50.0);
    // Ten metres above the cube, in the scene's z-up world.
    tq::math::Mat4d const at = chosen.transform(0.0, ~0ull);
    EXPECT_NEAR(at[12], 0.0, 1e-6);
    EXPECT_NEAR(at[13], 0.0, 1e-6);
    EXPECT_NEAR(at[14], 10.0, 1e-5);
    EXPECT_EQ(scene.nodes(String("mesh"), false).size(), 1u);
}

} // namespace
