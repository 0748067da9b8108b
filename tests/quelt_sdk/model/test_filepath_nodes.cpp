// File-path nodes: what makes a node one, and setting its location as one
// undo step with one batch of events.

#include "tests/quelt_sdk/node_test_support.h"
#include "tests/quelt_sdk/scene_test_fakes.h"

#include "core/system/tq_fs.h"
#include "core/system/tq_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using node_test::Owned;
using node_test::str;
using scene_test::RecordingObserver;
using scene_test::TestScene;
namespace impl = tq::quelt_sdk::impl;
namespace ifc = tq::quelt_sdk::interfaces;
using tq::String;
using tq::quelt_sdk::AttrType;
using Events = std::vector<std::string>;

// Notes the two texts of every undo group it closes.
class DescribingScene : public TestScene {
public:
    void popUndoGroup(String redoDesc, String undoDesc) override
    {
        closed.push_back({str(redoDesc), str(undoDesc)});
        TestScene::popUndoGroup(redoDesc, undoDesc);
    }
    std::vector<std::pair<std::string, std::string>> closed;
};

// A node of type "reference" with the three String inputs, optionally in a
// scene with undo enabled and an observer.
class PathNode : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (char const* name : {"dir", "file", "ext"})
            node->createInput(String(name), AttrType::String);
    }

    void joinScene()
    {
        scene->enableUndo();
        node->setGlobalScene(scene);
        scene->adopt(node.get());
        scene->subscribe(&observer);
    }

    void TearDown() override
    {
        scene->unsubscribeAll();
        node->setGlobalScene(nullptr);
    }

    std::string text(char const* name) const
    {
        String value;
        EXPECT_TRUE(node->inputNamed(String(name))->getString(value, false, nullptr));
        return str(value);
    }

    std::vector<std::string> parts() const { return {text("dir"), text("file"), text("ext")}; }

    // Declared before the node, so the node goes first.
    tq::RefersTo<DescribingScene> sceneRef{new DescribingScene()};
    DescribingScene* scene = sceneRef.get();
    RecordingObserver observer;
    Owned<impl::Node> node{new impl::Node(nullptr, String("reference"), String("ref1"))};
};

} // namespace

TEST_F(PathNode, PathNodesNeedThreeStringInputs)
{
    EXPECT_TRUE(node->isPath());

    Owned<impl::Node> wrongExt(new impl::Node(nullptr, String("reference"), String("r2")));
    wrongExt->createInput(String("dir"), AttrType::String);
    wrongExt->createInput(String("file"), AttrType::String);
    wrongExt->createInput(String("ext"), AttrType::Int);
    EXPECT_FALSE(wrongExt->isPath());
    EXPECT_FALSE(wrongExt->setPath(String("/tmp/a.png")));
    EXPECT_FALSE(wrongExt->setPathByParts(String("/tmp"), String("a"), String("png")));
    String dir;
    ASSERT_TRUE(wrongExt->inputNamed(String("dir"))->getString(dir, false, nullptr));
    EXPECT_TRUE(dir.isEmpty());

    Owned<impl::Node> noExt(new impl::Node(nullptr, String("reference"), String("r3")));
    noExt->createInput(String("dir"), AttrType::String);
    noExt->createInput(String("file"), AttrType::String);
    EXPECT_FALSE(noExt->isPath());
}

TEST_F(PathNode, PartsAreNormalisedBeforeTheyAreSet)
{
    struct Case {
        char const *dir, *file, *ext;
        std::vector<std::string> stored;
    };
    Case const cases[] = {
        {"/textures", "wood", "png", {"/textures", "wood", ".png"}},  // a dot is supplied
        {"/textures", "wood", ".jpg", {"/textures", "wood", ".jpg"}}, // one given stays
        {"/textures", "", ".jpg", {"/textures", "", ""}},             // no file, no extension
        {"/other", "stone", "", {"/other", "stone", ""}},
    };
    for (Case const& c : cases) {
        EXPECT_TRUE(node->setPathByParts(String(c.dir), String(c.file), String(c.ext))) << c.file;
        EXPECT_EQ(parts(), c.stored) << c.file;
    }
}

TEST_F(PathNode, SetPathSplitsTheText)
{
    EXPECT_TRUE(node->setPath(String("/srv/assets/tree.bark.exr")));
    EXPECT_EQ(parts(), (std::vector<std::string>{"/srv/assets", "tree.bark", ".exr"}));
    EXPECT_TRUE(node->setPath(String("/srv/assets/README")));
    EXPECT_EQ(parts(), (std::vector<std::string>{"/srv/assets", "README", ""}));
}

TEST_F(PathNode, OutsideAnySceneTheInputsAreSetDirectly)
{
    EXPECT_EQ(node->scene(false), nullptr);
    EXPECT_TRUE(node->setPathByParts(String("/a"), String("b"), String("c")));
    EXPECT_EQ(parts(), (std::vector<std::string>{"/a", "b", ".c"}));
}

TEST_F(PathNode, OneUndoStepAndOneEventBatchPerChange)
{
    joinScene();
    std::string const who = str(node->label(String("auto")));
    using Texts = std::pair<std::string, std::string>;

    ASSERT_TRUE(node->setPathByParts(String("/tex"), String("wood"), String("png")));
    EXPECT_EQ(observer.events, (Events{"beginUndo", "beginEvent", "inputChanged:dir", "inputChanged:file",
                                       "inputChanged:ext", "endEvent", "endUndo"}));
    ASSERT_EQ(scene->undoList().size(), 1u);
    // First the text naming the new file, then the one naming the former.
    ASSERT_EQ(scene->closed.size(), 1u);
    EXPECT_EQ(scene->closed.back(), Texts(who + " = wood.png", who + " = "));
    EXPECT_EQ(str(scene->undoList()[0]), who + " = ");

    // Only the file changes: still one step, with one change inside.
    observer.events.clear();
    ASSERT_TRUE(node->setPathByParts(String("/tex"), String("stone"), String(".png")));
    EXPECT_EQ(observer.events, (Events{"beginUndo", "beginEvent", "inputChanged:file", "endEvent", "endUndo"}));
    EXPECT_EQ(scene->undoList().size(), 2u);
    EXPECT_EQ(scene->closed.back(), Texts(who + " = stone.png", who + " = wood.png"));

    // The same location again: true, and nothing at all happens.
    observer.events.clear();
    EXPECT_TRUE(node->setPathByParts(String("/tex"), String("stone"), String("png")));
    EXPECT_TRUE(observer.events.empty());
    EXPECT_EQ(scene->undoList().size(), 2u);
    EXPECT_EQ(scene->closed.size(), 2u);

    // Clearing the file clears the extension; the new name is empty.
    ASSERT_TRUE(node->setPathByParts(String("/tex"), String(), String("png")));
    EXPECT_EQ(parts(), (std::vector<std::string>{"/tex", "", ""}));
    EXPECT_EQ(scene->undoList().size(), 3u);
    EXPECT_EQ(scene->closed.back(), Texts(who + " = ", who + " = stone.png"));
}
