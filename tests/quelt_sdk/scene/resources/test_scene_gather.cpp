// Gathering a scene's files into the "res" folder beside it: what is copied
// and logged, what is passed over, and the file already in use there that a
// file of the same name from elsewhere must not replace.

#include "tests/quelt_sdk/scene_write_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace write_test;

namespace {

class Gather : public WriteScene {
protected:
    void SetUp() override
    {
        WriteScene::SetUp();
        scene->setLocation(String((proj + "/room.qsa").c_str()));
        nodelib_test::writeFile(a + "/wood.png", "A");
        nodelib_test::writeFile(b + "/wood.png", "B");
        nodelib_test::writeFile(b + "/stone.jpg", "S");
    }
    bool gather() { return scene->gatherResources(false); }

    std::string proj = canonical(tmp.dir("proj"));
    std::string res = proj + "/res";
    std::string a = canonical(tmp.dir("a"));
    std::string b = canonical(tmp.dir("b"));
};

} // namespace

TEST_F(Gather, NothingToGather)
{
    fileNode("gone", a, "gone");
    LogCapture log;
    EXPECT_TRUE(gather());
    EXPECT_TRUE(log.has(LogType::Info, "There are no referenced resources to gather.")) << log.all();
    EXPECT_FALSE(std::filesystem::exists(res));
}

TEST_F(Gather, CopiesEveryFoundFileAndChangesNoNode)
{
    ifc::INode* stone = fileNode("stone", b, "stone", ".jpg");
    {
        LogCapture log;
        EXPECT_TRUE(gather());
        EXPECT_TRUE(log.has(LogType::Info, "Gathering 1 resource to: " + res)) << log.all();
        EXPECT_TRUE(log.has(LogType::Info, "  Copied: " + b + "/stone.jpg"));
        EXPECT_TRUE(log.has(LogType::Info, "Gather done."));
    }
    EXPECT_EQ(readFile(res + "/stone.jpg"), "S");
    EXPECT_EQ(text(stone, "dir"), b);

    // Two files of one name from two folders: the later copy replaces the
    // earlier one, whose original stays where it was.
    fileNode("wood", a, "wood");
    fileNode("wood2", b, "wood");
    LogCapture log;
    EXPECT_TRUE(gather());
    EXPECT_TRUE(log.has(LogType::Info, "Gathering 3 resources to: " + res)) << log.all();
    EXPECT_EQ(log.count(LogType::Info, "  Copied: " + b + "/stone.jpg"), 1u) << "copied again";
    EXPECT_EQ(readFile(res + "/wood.png"), "B");
    EXPECT_EQ(readFile(a + "/wood.png"), "A");
}

TEST_F(Gather, AFileInUseInTheFolderIsNotReplaced)
{
    // Found only in the folder: passed over without a word.
    tmp.dir("proj/res");
    nodelib_test::writeFile(res + "/wood.png", "only copy");
    ifc::INode* inPlace = fileNode("inPlace", "/nowhere", "wood");
    {
        LogCapture log;
        EXPECT_TRUE(gather());
        EXPECT_FALSE(log.contains("Copied")) << log.all();
    }

    fileNode("other", b, "wood");
    LogCapture log;
    EXPECT_FALSE(gather());
    EXPECT_TRUE(log.has(LogType::Error, " Failed: " + b + "/wood.png")) << log.all();
    EXPECT_EQ(readFile(res + "/wood.png"), "only copy");
    EXPECT_EQ(text(inPlace, "dir"), "/nowhere");
}

TEST_F(Gather, AFolderThatCannotBeMadeStopsTheGather)
{
    nodelib_test::writeFile(res, "a file where the folder should be");
    fileNode("wood", a, "wood");
    LogCapture log;
    EXPECT_FALSE(gather());
    EXPECT_TRUE(log.has(LogType::Error, "Failed to create 'res' dir: " + res)) << log.all();
}
