// Finding the files that path nodes name: the path as written, then beside
// the scene file, then in its "res" folder; writing the found place back;
// and the walk over a scene's input paths before a render.

#include "tests/quelt_sdk/scene_paths_support.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

using namespace paths_test;
using tq::LogType;

namespace {

// A scene stored in proj/room.qsa, and a node naming a texture by a folder
// of another machine.
class InputPaths : public PathScene {
protected:
    void SetUp() override
    {
        PathScene::SetUp();
        scene->setLocation(String((proj + "/room.qsa").c_str()));
        node = fileNode("wood", "/elsewhere/textures", "wood");
    }

    std::string resolve(ifc::INode* n, bool update = false) { return str(scene->resolveInputPath(n, update)); }

    std::string proj = tmp.dir("proj");
    std::string res = tmp.dir("proj/res");
    ifc::INode* node = nullptr;
};

} // namespace

TEST_F(InputPaths, AnExistingPathIsKeptAsWritten)
{
    std::string const other = tmp.dir("other");
    writeFile(other + "/wood.png", "x");
    writeFile(proj + "/wood.png", "beside");
    std::string const roundabout = other + "/../other";
    setText(node, "dir", roundabout);
    EXPECT_EQ(resolve(node, true), canonical(other + "/wood.png"));
    EXPECT_EQ(text(node, "dir"), roundabout);
}

TEST_F(InputPaths, SearchesBesideTheSceneThenItsResFolder)
{
    EXPECT_EQ(resolve(node), "");

    writeFile(res + "/wood.png", "res");
    EXPECT_EQ(resolve(node), canonical(res + "/wood.png"));
    writeFile(proj + "/wood.png", "beside");
    EXPECT_EQ(resolve(node), canonical(proj + "/wood.png"));
    EXPECT_EQ(text(node, "dir"), "/elsewhere/textures"); // no write-back unless asked

    EXPECT_EQ(resolve(node, true), canonical(proj + "/wood.png"));
    EXPECT_EQ(text(node, "dir"), canonical(proj));
    EXPECT_EQ(text(node, "file"), "wood");
    EXPECT_EQ(text(node, "ext"), ".png");
}

TEST_F(InputPaths, RelativePathsAndMacrosUseTheSceneFolder)
{
    // A relative folder is looked for inside the scene's folder, wherever
    // the process runs.
    tmp.dir("proj/tex");
    writeFile(proj + "/tex/stone.png", "x");
    ifc::INode* stone = fileNode("stone", "tex", "stone");
    EXPECT_EQ(resolve(stone), canonical(proj + "/tex/stone.png"));

    // The location may name the camera's folder.
    ifc::INode* camera = make("camera", "cam");
    input(scene->settings(true), "camera")->setNode(camera);
    setText(camera, "name", "shotA");
    std::string const shot = tmp.dir("shotA");
    writeFile(shot + "/wood.png", "x");
    scene->setLocation(String((tmp / "$cam/room.qsa").c_str()));
    EXPECT_EQ(resolve(node), canonical(shot + "/wood.png"));
}

TEST_F(InputPaths, AnyExtensionTriesTheNodesChoices)
{
    writeFile(proj + "/wood.jpg", "x");
    setText(node, "ext", "*");
    EXPECT_EQ(resolve(node, true), canonical(proj + "/wood.jpg"));
    EXPECT_EQ(text(node, "ext"), ".jpg");
}

TEST_F(InputPaths, NodesThatNameNoFile)
{
    writeFile(proj + "/wood.png", "x");
    writeFile(proj + "/empty", "x");
    ifc::INode* noFile = fileNode("noFile", proj + "/empty", "", "");
    EXPECT_EQ(resolve(noFile), "");

    tq_test::LogCapture log;
    ifc::INode* half = make("halfPath", "half");
    setText(half, "dir", proj);
    setText(half, "file", "wood");
    EXPECT_EQ(resolve(half), "");
    ifc::INode* intDir = make("intDirPath", "intDir");
    setText(intDir, "file", "wood");
    setText(intDir, "ext", ".png");
    EXPECT_EQ(resolve(intDir), "");
    EXPECT_EQ(resolve(nullptr), "");
    EXPECT_TRUE(log.empty()) << log.all();
}

namespace {

// Two texture nodes, the first used by the current state through the
// default material, the second used by nothing.
class ResolveAll : public InputPaths {
protected:
    void SetUp() override
    {
        InputPaths::SetUp();
        ifc::INode* material = make("texMaterial", "mat");
        input(material, "texture")->setNode(node);
        input(scene->settings(true), "defaultMaterial")->setNode(material);
        spare = fileNode("spare", "/nowhere/100%", "spare%d");
    }
    ifc::INode* spare = nullptr;
};

} // namespace

TEST_F(ResolveAll, OnlyTheFilesTheStateUsesWhenArchivedMinimal)
{
    tq_test::LogCapture log;
    writeFile(res + "/wood.png", "x");
    EXPECT_TRUE(scene->resolveInputPaths(false)); // spare is missing, but not used
    EXPECT_EQ(text(node, "dir"), "/elsewhere/textures");
    EXPECT_TRUE(scene->resolveInputPaths(true));
    EXPECT_EQ(text(node, "dir"), canonical(res));
    EXPECT_TRUE(log.empty()) << log.all();

    // Every node once the archive is not minimal, missing ones reported
    // after the walk as they are written, "%" and all.
    input(scene->global(false), "writeMinimalQsz")->setBool(false);
    tq_test::LogCapture all;
    EXPECT_FALSE(scene->resolveInputPaths(true));
    EXPECT_EQ(all.count(LogType::Error), 1u);
    EXPECT_TRUE(all.has(LogType::Error, "Path not found for spare: '/nowhere/100%/spare%d.png'")) << all.all();
}

TEST_F(ResolveAll, MissingFilesAreReportedInNodeOrder)
{
    input(scene->global(false), "writeMinimalQsz")->setBool(false);
    tq_test::LogCapture log;
    EXPECT_FALSE(scene->resolveInputPaths(true));
    auto const entries = log.entries();
    ASSERT_EQ(entries.size(), 2u) << log.all();
    EXPECT_EQ(entries[0].second, "Path not found for wood: '/elsewhere/textures/wood.png'");
    EXPECT_EQ(entries[1].second, "Path not found for spare: '/nowhere/100%/spare%d.png'");
}

TEST_F(InputPaths, ScenesWithoutGlobalNodeOrFiles)
{
    // No global node: every input path is examined.
    tq_test::LogCapture log;
    EXPECT_FALSE(scene->resolveInputPaths(false));
    EXPECT_TRUE(log.has(LogType::Error, "Path not found for wood: '/elsewhere/textures/wood.png'"));

    SceneRef emptyRef{new RoleScene()};
    log.clear();
    EXPECT_TRUE(emptyRef.get()->resolveInputPaths(true));
    EXPECT_TRUE(log.empty());
}
