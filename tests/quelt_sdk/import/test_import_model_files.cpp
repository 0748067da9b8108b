// Whole imports of model files: the Cornell box of Debian's embree-tools as
// a scene of its own (seven meshes, three plastics, and a qsa round trip that
// changes nothing), and the pieces of a file that a second import finds
// again.

#include "import_test_support.h"
#include "model_fixtures.h"

#include "quelt_sdk/handles/import.h"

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
        ASSERT_TRUE(import_test::defineQuickMaterial(scene));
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
    ASSERT_TRUE(import_test::defineQuickMaterial(again));
    ASSERT_TRUE(again.read(String(written.c_str()), false, nullptr));
    EXPECT_EQ(again.serialize(false, nullptr), scene.serialize(false, nullptr));
}

} // namespace
