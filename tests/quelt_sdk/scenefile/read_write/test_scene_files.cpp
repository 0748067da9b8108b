// The files a scene says it can read, and its qsa text form without a file.

#include "quelt_sdk/scenefile/read_write/scene_files.h"

#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/scene/scene.h"
#include "tests/core/io/io_test_util.h"
#include "tests/quelt_sdk/scene_roles_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using roles_test::RoleScene;
using roles_test::SceneRef;
using roles_test::Watch;
using tq::String;
using tq::quelt_sdk::AttrType;

// Turns a String into a std::string so that gtest compares and prints it as text.
std::string str(String const& s)
{
    return s.buf();
}

// The order counts, because the list is compared element by element with what the scene returns.
// ".abc" stands with the USD types for the reason checked further down.
std::vector<std::string> const kExtensions = {".qsa", ".qsx", ".qsz",   ".usd", ".usda", ".usdc", ".usdz",
                                              ".abc", ".3ds", ".blend", ".dae", ".fbx",  ".obj",  ".stl"};

// Every other letter upper case: ".QsA", ".BlEnD".
std::string mixedCase(std::string ext)
{
    // Starts at 1 to step over the dot. A digit passes through toupper unchanged, so ".3ds"
    // becomes ".3dS". The cast to unsigned char is needed because toupper is undefined for
    // negative char values.
    for (std::size_t i = 1; i < ext.size(); i += 2)
        ext[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(ext[i])));
    return ext;
}

TEST(SceneFiles, SupportedTypesAreTheThreeListsInOrder)
{
    SceneRef ref(new RoleScene());
    tq::StringVector types = ref.get()->supportedFileTypes();
    std::vector<std::string> got;
    for (String const& t : types)
        got.push_back(str(t));
    EXPECT_EQ(got, kExtensions);
    // The caller's copy is its own.
    types.push_back(".txt");
    EXPECT_EQ(ref.get()->supportedFileTypes().size(), kExtensions.size());
}

TEST(SceneFiles, CanReadExistingFilesOfTheListedTypesInAnyCase)
{
    tq_test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    SceneRef ref(new RoleScene());
    impl::Scene const* scene = ref.get();
    for (std::string const& ext : kExtensions) {
        for (std::string const& spelled : {ext, mixedCase(ext)}) {
            SCOPED_TRACE(spelled);
            std::string const path = dir.file(("f" + spelled).c_str());
            // Nothing has been written at this path yet, so a listed extension alone must not be
            // enough.
            EXPECT_FALSE(scene->canRead(String(path.c_str())));
            tq::test::putFile(path, std::string("x"));
            EXPECT_TRUE(scene->canRead(String(path.c_str())));
        }
    }
    // Known content under an unknown or missing extension, and a folder under
    // a known one, are not readable.
    std::string const text = dir.file("scene.txt");
    // The same valid qsa text goes under both names, so a refusal can only come from the name and
    // not from the content.
    tq::test::putFile(text, std::string("mat a;\n"));
    EXPECT_FALSE(scene->canRead(String(text.c_str())));
    std::string const bare = dir.file("scene");
    tq::test::putFile(bare, std::string("mat a;\n"));
    EXPECT_FALSE(scene->canRead(String(bare.c_str())));
    std::string const folder = dir.file("folder.qsa");
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(scene->canRead(String(folder.c_str())));

    // ".abc" is read through USD, not the model importer.
    EXPECT_TRUE(impl::isUsdFile(String("a.ABC")));
    EXPECT_FALSE(impl::isAssimpFile(String("a.abc")));
    EXPECT_TRUE(impl::isQszFile(String("pack.QSZ")));
    // A bare word without a dot is a file name, not an extension.
    EXPECT_FALSE(impl::isQueltFile(String("qsa")));
}

class SceneText : public ::testing::Test {
protected:
    // Defines the node type the texts use. A second scene needs the same call before it parses,
    // since the definition belongs to one scene and is not part of the text.
    static void prepare(RoleScene* s)
    {
        s->define("mat", {}, {{"r", AttrType::Real}, {"s", AttrType::String}, {"link", AttrType::Node}})
            ->createOutput(String("out"), AttrType::Real);
    }
    void SetUp() override { prepare(scene); }

    // Must stay declared before the raw pointer below, which is initialized from it; members are
    // initialized in declaration order.
    SceneRef ref{new RoleScene()};
    RoleScene* scene = ref.get();
};

TEST_F(SceneText, SerializedTextParsesBackToTheSameScene)
{
    ifc::INode* a = scene->createNode(String("mat"), String("a"), String());
    ifc::INode* b = scene->createNode(String("mat"), String("b"), String());
    // 0.1 has no exact binary form, so the exact comparison after parsing holds only if the text
    // carries enough digits.
    a->inputNamed(String("r"))->setReal(0.1);
    // The inner quotes force escaping. This value is not read back by itself; the comparison of
    // the two texts covers it.
    a->inputNamed(String("s"))->setString(String("say \"hi\""));
    a->inputNamed(String("link"))->setNode(b);
    // The input now has both a value of its own and a connection, and both have to survive the
    // round trip.
    a->inputNamed(String("r"))->connect(b->outputNamed(String("out")));

    tq::quelt_sdk::Scene const handle(scene);
    String const text = handle.serialize(false, nullptr);

    SceneRef copyRef(new RoleScene());
    RoleScene* copy = copyRef.get();
    prepare(copy);
    ASSERT_TRUE(tq::quelt_sdk::Scene(copy).parse(text));
    ASSERT_EQ(copy->nodeCount(), 2u);
    double r = 0;
    ASSERT_TRUE(copy->findNode(String("a"))->findInput(String("r"))->getReal(r, false, nullptr));
    EXPECT_EQ(r, 0.1);
    // Links must lead to the copy's own b, not back into the scene that was serialized.
    EXPECT_EQ(roles_test::linked(copy->findNode(String("a")), "link"), copy->findNode(String("b")));
    ifc::IOutput* source = copy->findNode(String("a"))->findInput(String("r"))->output();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->node(), copy->findNode(String("b")));

    // The whole text, header time aside, comes out the same.
    auto body = [](String const& t) {
        // Cuts at the first blank line, which ends the header. If there were none, find would give
        // npos and substr would throw, failing the test.
        std::string s = str(t);
        return s.substr(s.find("\n\n"));
    };
    EXPECT_EQ(body(copy->serialize(false, nullptr)), body(text));
    // A handle without a scene serializes to an empty string.
    EXPECT_EQ(tq::quelt_sdk::Scene(nullptr).serialize(false, nullptr), String());
}

TEST_F(SceneText, ParseKeepsTheScenesHeader)
{
    // All three values differ from the header in the parsed text, so any one taken over from it
    // would show.
    scene->setFileVersion(20230101);
    scene->setFileTime(String("mine"));
    scene->pushFileComment(String("# kept"));
    ASSERT_TRUE(scene->parse(String("# quelt scene\n# version: 20181004\n# time: theirs\nmat a;\n")));
    EXPECT_EQ(scene->fileVersion(), 20230101ull);
    EXPECT_EQ(str(scene->fileTime()), "mine");
    ASSERT_EQ(scene->fileComments().size(), 1u);
    EXPECT_EQ(str(scene->fileComments()[0]), "# kept");
    // The doubled equals sign makes the parse fail, and the version must be unchanged after a
    // failure too.
    EXPECT_FALSE(scene->parse(String("mat a: .r = = 1;")));
    EXPECT_EQ(scene->fileVersion(), 20230101ull);
}

// Text parsed into an empty scene is nobody's edit; into a scene that has
// nodes, every node it adds is heard.
TEST_F(SceneText, ParseIsHeardOnlyWhenTheSceneHasNodes)
{
    {
        // This watch ends with its block, so the second one records only its own parse.
        Watch watch(scene);
        ASSERT_TRUE(scene->parse(String("mat a; mat b;")));
        EXPECT_TRUE(watch.observer.added.empty());
        EXPECT_FALSE(scene->parsing());
    }
    // The scene now holds a and b, which makes the next parse an edit that observers hear about,
    // in the order of the text.
    Watch watch(scene);
    ASSERT_TRUE(scene->parse(String("mat c; mat d;")));
    EXPECT_EQ(watch.observer.added, (std::vector<std::string>{"c", "d"}));
}

} // namespace
