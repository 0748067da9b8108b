// The folder a usdz archive unpacks into lives as long as the scene that read
// it: its texture nodes read from it at every render, and a host that lets
// the scene go (or ends without running exit handlers) must not leave the
// folder behind.

#include "core/io/tq_zip.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;
namespace fsys = std::filesystem;

class SceneFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        fsys::create_directory(unpackInto);
        std::string const layer = dir.file("model.usda");
        std::ofstream(layer) << "#usda 1.0\ndef Cube \"box\"\n{\n    double size = 1\n}\n";
        std::string const texture = dir.file("tex.png");
        std::ofstream(texture) << "png";
        tq::impl::ZipWriter zip;
        ASSERT_TRUE(zip.create(String(archive.c_str())));
        ASSERT_TRUE(zip.addFile(String("model.usda"), String(layer.c_str())));
        ASSERT_TRUE(zip.addFile(String("tex.png"), String(texture.c_str())));
        ASSERT_TRUE(zip.finalize());
    }

    // A scene that unpacks archives into the test's own folder.
    Scene newScene() const
    {
        Scene scene;
        EXPECT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
        EXPECT_TRUE(scene.global(true).findInput(String("usdzTempDir")).set(String(unpackInto.c_str())));
        return scene;
    }

    std::vector<std::string> unpacked() const
    {
        std::vector<std::string> names;
        for (fsys::directory_entry const& entry : fsys::directory_iterator(unpackInto))
            names.push_back(entry.path().filename().string());
        return names;
    }

    tq_test::TempDir const dir{"scene-folders"};
    std::string const unpackInto = dir.file("unpacked");
    std::string const archive = dir.file("model.usdz");
};

TEST_F(SceneFolders, AReadArchiveIsUnpackedUntilItsSceneGoes)
{
    Scene scene = newScene();
    ASSERT_FALSE(scene.read(String(archive.c_str()), false, nullptr).isNull());
    std::vector<std::string> const made = unpacked();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].rfind("model.usdz.", 0), 0u) << made[0];
    EXPECT_TRUE(fsys::is_regular_file(fsys::path(unpackInto) / made[0] / "tex.png"));

    // A copy of the handle keeps the scene, and with it the folder.
    Scene copy = scene;
    scene = Scene();
    EXPECT_EQ(unpacked(), made);
    copy = Scene();
    EXPECT_TRUE(unpacked().empty());
}

// An import reads into a scene of its own and copies the nodes over: the
// folder goes with the scene the copies live in, not with the one they were
// read into.
TEST_F(SceneFolders, AnImportedArchiveBelongsToTheSceneItWasImportedInto)
{
    Scene scene = newScene();
    ASSERT_FALSE(scene.import(String(archive.c_str()), nullptr, false).isNull());
    ASSERT_FALSE(scene.import(String(archive.c_str()), nullptr, false).isNull());
    std::vector<std::string> const made = unpacked();
    EXPECT_EQ(made.size(), 2u) << "each import unpacks afresh";
    for (std::string const& folder : made)
        EXPECT_TRUE(fsys::is_regular_file(fsys::path(unpackInto) / folder / "tex.png")) << folder;
    scene = Scene();
    EXPECT_TRUE(unpacked().empty());
}

} // namespace
