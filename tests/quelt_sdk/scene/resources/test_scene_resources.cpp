// The lists of files a scene's input-path nodes name: each file once, found
// ones canonical, missing ones as their node writes them, all nodes or only
// those the current state uses.

#include "tests/quelt_sdk/scene_paths_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace paths_test;

namespace {

std::vector<std::string> strings(StringVector const& list)
{
    std::vector<std::string> out;
    for (String const& s : list)
        out.push_back(str(s));
    return out;
}

// A scene in proj with, in node order: a used texture found beside the
// scene, an unused one found in res, a second node naming the first file, a
// used texture that is missing (written relative), and a node without a file.
class Resources : public PathScene {
protected:
    void SetUp() override
    {
        PathScene::SetUp();
        scene->setLocation(String((proj + "/room.qsa").c_str()));
        writeFile(woodFile, "x");
        writeFile(stoneFile, "x");
        woodFound = canonical(woodFile);
        stoneFound = canonical(stoneFile);
        ifc::INode* wood = fileNode("wood", "/elsewhere", "wood");
        fileNode("stone", "/elsewhere", "stone", ".jpg");
        fileNode("woodAgain", proj, "wood");
        ifc::INode* gone = fileNode("gone", "tex", "gone");
        fileNode("blank", proj, "", "");

        ifc::INode* settings = scene->settings(true);
        ifc::INode* m1 = make("texMaterial", "m1");
        ifc::INode* m2 = make("texMaterial", "m2");
        input(m1, "texture")->setNode(wood);
        input(m2, "texture")->setNode(gone);
        input(settings, "defaultMaterial")->setNode(m1);
        input(settings, "overrideMaterial")->setNode(m2);
    }

    std::string proj = tmp.dir("proj");
    std::string res = tmp.dir("proj/res");
    std::string const woodFile = proj + "/wood.png";
    std::string const stoneFile = res + "/stone.jpg";
    std::string woodFound;
    std::string stoneFound;
};

} // namespace

TEST_F(Resources, AllNodesEachFileOnce)
{
    using List = std::vector<std::string>;
    EXPECT_EQ(strings(scene->allResources(false)), (List{woodFound, stoneFound}));
    EXPECT_EQ(strings(scene->allResources(true)), (List{woodFound, stoneFound, "tex/gone.png"}));
    EXPECT_EQ(strings(scene->missingResources(false)), (List{"tex/gone.png"}));

    // Without a world every node counts as used.
    EXPECT_EQ(strings(scene->referencedResources(true)), strings(scene->allResources(true)));
}

TEST_F(Resources, OnlyWhatTheStateUsesOnceThereIsAWorld)
{
    using List = std::vector<std::string>;
    ASSERT_NE(scene->world(true), nullptr);
    EXPECT_EQ(strings(scene->referencedResources(false)), (List{woodFound}));
    EXPECT_EQ(strings(scene->referencedResources(true)), (List{woodFound, "tex/gone.png"}));
    EXPECT_EQ(strings(scene->missingResources(true)), (List{"tex/gone.png"}));
    EXPECT_EQ(strings(scene->allResources(false)), (List{woodFound, stoneFound}));
}
