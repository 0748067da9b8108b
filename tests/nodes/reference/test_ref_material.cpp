// The material reference: the node input first, else the first material of
// the file its path names (cloned once and kept while the file is
// unchanged), else the scene's default material; and its path outputs.

#include "nodes/reference/ref_material.h"

#include "quelt_sdk/handles/quelt_scene_output.h"
#include "tests/nodes/reference/reference_fixture.h"

namespace {

using namespace reference_test;

class RefMaterial : public ReferenceFiles {
protected:
    void SetUp() override
    {
        // The material has no parent and is reached only through the world's "material" input, so
        // the node has to find it by that link and not among the world's children.
        wood = writeScene("wood.qsa", "s", [](Scene& scene, Node world) {
            Node material = makeChild(scene, Node(), "lambert", "fileWood");
            world.input(String("material")).set(material);
        });
        // The node lives in the host scene, outside any world, and each test prepares it directly.
        rm = makeChild(host, Node(), "refMaterial", "rm");
    }

    std::string outNode() const { return rm.output(String("outNode")).asString().buf(); }
    std::size_t lamberts() const { return host.nodes(String("lambert"), false).size(); }

    Scene host = coreScene();
    Node rm;
    std::string wood;
};

TEST_F(RefMaterial, TheNodeInputWinsOverAnExistingFile)
{
    Node given = makeChild(host, Node(), "lambert", "given");
    rm.setPath(String(wood.c_str()));
    rm.input(String("node")).set(given);
    ASSERT_TRUE(rm.nodePrep());
    EXPECT_EQ(outNode(), "given");
    // The one lambert is "given" itself; a clone of the file's "fileWood" would make two.
    EXPECT_EQ(lamberts(), 1u) << "nothing cloned";
}

TEST_F(RefMaterial, NoMaterialOrAMissingFileGivesTheDefaultSilently)
{
    // Three ways to have no material: no path at all, a path to nothing, and a readable file whose
    // world has a sphere but no material. The same node is prepared for all three in turn.
    std::string const empty = writeScene("empty.qsa", "s");
    std::string const expected = host.defaultMaterial().id().buf();
    for (std::string const& file : {std::string(), path("gone.qsa"), empty}) {
        SCOPED_TRACE(file);
        tq_test::LogCapture log;
        rm.setPath(String(file.c_str()));
        ASSERT_TRUE(rm.nodePrep());
        EXPECT_EQ(outNode(), expected);
        EXPECT_EQ(log.count(tq::LogType::Warning) + log.count(tq::LogType::Error), 0u) << log.all();
    }
}

TEST_F(RefMaterial, RepeatedPrepsKeepOneCloneUntilTheFileChanges)
{
    rm.setPath(String(wood.c_str()));
    ASSERT_TRUE(rm.nodePrep());
    std::string const first = outNode();
    ASSERT_FALSE(first.empty());
    // The output is only an id, so the clone is looked up in the host to show that it really lives
    // there.
    Node clone = host.findNode(String(first.c_str()));
    ASSERT_FALSE(clone.isNull());
    EXPECT_TRUE(clone.isTypeOf(String("lambert")));

    ASSERT_TRUE(rm.nodePrep());
    EXPECT_EQ(outNode(), first);
    EXPECT_EQ(lamberts(), 1u);

    // writeScene gave the file time 1000000, so 3000000 marks it as changed although its contents
    // are the same.
    setTime(wood, 3000000);
    ASSERT_TRUE(rm.nodePrep());
    EXPECT_EQ(lamberts(), 1u) << "the old clone went first";
    // The id is read again and not compared with the first, since the new clone may have another
    // one; it must only name a living node.
    EXPECT_FALSE(host.findNode(String(outNode().c_str())).isNull());
}

TEST_F(RefMaterial, PathOutputsReportTheInputs)
{
    // The path is given in three parts, and outPath joins them with a slash after the directory:
    // "/assets", "wood" and ".qsa" give "/assets/wood.qsa". The test writes no such file, and Prep
    // must succeed all the same.
    rm.setPath(String("/assets"), String("wood"), String(".qsa"));
    ASSERT_TRUE(rm.nodePrep());
    EXPECT_EQ(std::string(rm.output(String("outDir")).asString().buf()), "/assets");
    EXPECT_EQ(std::string(rm.output(String("outFile")).asString().buf()), "wood");
    EXPECT_EQ(std::string(rm.output(String("outExt")).asString().buf()), ".qsa");
    EXPECT_EQ(std::string(rm.output(String("outPath")).asString().buf()), "/assets/wood.qsa");
}

} // namespace
