// The model formats a scene promises are the six of its file list: a file of
// each, as its own tool wrote it, reads as a scene and imports into one;
// formats Assimp could read but the list does not name are refused by their
// extension, so no document may promise them.

#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "tests/quelt_sdk/import/model_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;
using tq_test::LogCapture;

std::string model(char const* name)
{
    return std::string(QUELT_TEST_DATA_DIR "/models/") + name;
}

Scene coreScene()
{
    Scene scene;
    EXPECT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    return scene;
}

TEST(SceneModelFormats, AFileOfEachListedModelExtensionReadsAndImports)
{
    // Extensions as the scene lists them; the file of each from a real tool.
    struct Case {
        char const* extension;
        char const* file;
    } const cases[] = {
        {".3ds", "RotatingCube.3DS"},         {".blend", "MirroredCube_252.blend"}, {".dae", "tallbox.dae"},
        {".fbx", "tallbox.fbx"},              {".obj", "tallbox.obj"},              {".stl", "tallbox.stl"},
    };
    std::vector<std::string> listed;
    for (String const& type : coreScene().supportedFileTypes())
        listed.push_back(type.buf());
    for (Case const& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_NE(std::find(listed.begin(), listed.end(), c.extension), listed.end());
        String const path(model(c.file).c_str());

        Scene read = coreScene();
        ASSERT_TRUE(read.canRead(path));
        LogCapture log;
        ASSERT_FALSE(read.read(path, false, nullptr).isNull()) << log.dump();
        EXPECT_FALSE(read.nodes(String("mesh"), false).empty());

        Scene host = coreScene();
        ASSERT_FALSE(host.import(path, nullptr, false).isNull()) << log.dump();
        EXPECT_FALSE(host.nodes(String("mesh"), false).empty());
    }
}

TEST(SceneModelFormats, ModelFormatsOutsideTheListAreRefusedByTheirExtension)
{
    tq_test::TempDir const dir("model-formats");
    std::string const gltf = dir.file("triangle.gltf");
    std::string const buffer = dir.file("triangle.bin");
    std::ofstream(buffer, std::ios::binary) << import_test::gltfTriangleBuffer();
    std::ofstream(gltf) << import_test::gltfTriangle("triangle.bin");
    // The same glTF under the binary form's extension, and the PLY file
    // Blender writes, in both cases of its extension.
    std::string const glb = dir.file("triangle.glb");
    std::filesystem::copy_file(gltf, glb);
    std::string const ply = model("tallbox.ply");
    std::string const upperPly = dir.file("TALLBOX.PLY");
    std::filesystem::copy_file(ply, upperPly);

    for (std::string const& file : {gltf, glb, ply, upperPly}) {
        SCOPED_TRACE(file);
        Scene scene = coreScene();
        String const path(file.c_str());
        EXPECT_FALSE(scene.canRead(path));
        LogCapture log;
        EXPECT_TRUE(scene.read(path, false, nullptr).isNull());
        EXPECT_TRUE(log.hasPrefix(LogType::Error, "Cannot read unsupported file format: ")) << log.dump();
        // The line says what would be read instead.
        EXPECT_TRUE(log.contains("(models are read from .3ds, .blend, .dae, .fbx, .obj and .stl files)")) << log.dump();
        EXPECT_TRUE(scene.nodes(String("mesh"), false).empty());
        EXPECT_TRUE(scene.import(path, nullptr, false).isNull());
    }

    // Alembic is listed among the USD formats and refused by the USD layer.
    std::string const abc = dir.file("cache.abc");
    std::ofstream(abc) << "Ogawa";
    Scene scene = coreScene();
    EXPECT_TRUE(scene.canRead(String(abc.c_str())));
    LogCapture log;
    EXPECT_TRUE(scene.read(String(abc.c_str()), false, nullptr).isNull());
    EXPECT_TRUE(log.contains("No reader for Alembic (.abc) layers")) << log.dump();
}

} // namespace
