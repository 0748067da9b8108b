// Node names and node creation: automatic numbering, illegal names, names
// taken from scene files, the import name map, and createNode itself.

#include "tests/quelt_sdk/input_test_support.h"
#include "tests/quelt_sdk/scene_roles_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace roles_test;
using input_test::LogCapture;
using tq::LogType;

namespace {

// Each test gets a scene of its own with just the core types defined, so numbers taken in one test
// cannot shift the names another test expects.
class SceneNames : public ::testing::Test {
protected:
    void SetUp() override { scene->defineCoreTypes(); }

    // Asks for a name without making a node. The name still counts as taken afterwards, so a
    // second call with the same text gives a different answer. The illegal flag is dropped here;
    // tests that care about it call createNodeName themselves.
    std::string name(char const* requested, char const* type = "light")
    {
        bool illegal = false;
        return str(scene->createNodeName(String(requested), String(type), illegal));
    }
    // With no requested name the node is named after its type, so create("xform") asks for
    // "xform".
    ifc::INode* create(char const* type, char const* requested = "", char const* display = "")
    {
        return scene->createNode(String(type), String(requested), String(display));
    }

    // Declared before the plain pointer because members are initialised in declaration order and
    // scene is read from ref.
    SceneRef ref{new RoleScene()};
    RoleScene* scene = ref.get();
};

} // namespace

TEST_F(SceneNames, NumberingTable)
{
    // The rows depend on each other. After light3, light4, light007, light8, light, light0, light1
    // and light2, a plain "light" finds 0 to 4 taken and gets light5. A numbered request that is
    // taken moves upwards from its own number: light0 becomes light1. "tree" is counted apart from
    // "light".
    struct Case {
        char const* requested;
        char const* given;
    };
    // One scene, asked in this order.
    Case const cases[] = {
        {"light3", "light3"},   {"light3", "light4"},   {"light007", "light007"}, // 7 was free
        {"light7", "light8"},   {"light", "light"},     {"light", "light0"},
        {"light0", "light1"},   {"light2", "light2"},   {"light", "light5"}, // first free number
        {"tree12", "tree12"},   {"tree", "tree"},       {"tree", "tree0"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(name(c.requested), c.given) << "asked for " << c.requested;
    // Leading zeros do not count: light007 took number 7, which is why light7 was refused above.
    EXPECT_TRUE(scene->seqRecorded("light", 7));
    // The bare name, without digits, is recorded under ~0ull, so it cannot clash with a real
    // number such as 0.
    EXPECT_TRUE(scene->seqRecorded("light", ~0ull));
}

TEST_F(SceneNames, CreateNodeNamesByTypeAndFindsThem)
{
    ifc::INode* a = create("xform");
    ifc::INode* b = create("xform");
    ifc::INode* c = create("xform");
    ASSERT_TRUE(a && b && c);
    // The first node takes the bare type name; numbering starts at 0 with the second one.
    EXPECT_EQ(str(a->id()), "xform");
    EXPECT_EQ(str(b->id()), "xform0");
    EXPECT_EQ(str(c->id()), "xform1");
    EXPECT_EQ(scene->nodeCount(), 3u);
    EXPECT_EQ(scene->findNode(String("xform0")), b);
    EXPECT_EQ(scene->nodeList()[2], c); // creation order
    EXPECT_EQ(a->scene(false), scene);
    EXPECT_EQ(str(a->type()), "xform");

    // Looking up an empty or unknown name is an ordinary miss: null comes back and nothing is
    // logged.
    LogCapture log;
    EXPECT_EQ(scene->findNode(String("")), nullptr);
    EXPECT_EQ(scene->findNode(String("nothing")), nullptr);
    EXPECT_TRUE(log.empty()) << log.dump();
}

TEST_F(SceneNames, CreateNodeTellsObserversInOneEventGroup)
{
    Watch watch(scene);
    ifc::INode* node = create("mesh", "cube");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(watch.observer.added, std::vector<std::string>({"cube"}));
    EXPECT_EQ(watch.observer.calls, 3); // begin group, added, end group
    EXPECT_FALSE(scene->inEventGroup());
}

TEST_F(SceneNames, IllegalNamesBecomeIdentifiersAndDisplayNames)
{
    // The expected id comes from the same conversion the scene should use, so the test does not
    // fix how the space is replaced.
    String const legal = String("my light").toSimpleCID(String("unnamed"));
    ASSERT_TRUE(legal.isSimpleCID());
    {
        LogCapture log;
        ifc::INode* node = create("mesh", "my light");
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(str(node->id()), str(legal));
        EXPECT_EQ(str(node->displayName()), "my light");
        EXPECT_TRUE(log.has(LogType::Warning, "Cannot create node with illegal name 'my light', using '" + str(legal) +
                                                  "' instead."))
            << log.dump();
    }
    // A display name given by the caller wins; the illegal text becomes the display name only when
    // none was given.
    ifc::INode* other = create("mesh", "my light", "Key");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(str(other->displayName()), "Key");
    EXPECT_NE(str(other->id()), str(legal)); // numbered: the first took the name

    bool illegal = false;
    LogCapture log;
    // With neither a name nor a type there is nothing to build on, so the fixed word is used and
    // the flag is raised.
    EXPECT_EQ(str(scene->createNodeName(String(), String(), illegal)), "unnamed");
    EXPECT_TRUE(illegal);
    EXPECT_TRUE(log.has(LogType::Warning, "Cannot create node with illegal name '', using 'unnamed' instead."))
        << log.dump();

    illegal = false;
    scene->createNodeName(String("fine"), String("mesh"), illegal);
    EXPECT_FALSE(illegal);
}

// A legal type that nobody defined gets a definition on the spot, hence one more than before. An
// empty type, or one with a space, yields no node and leaves the count at the single gizmo.
TEST_F(SceneNames, TypesAreDefinedAdHocUnlessIllegal)
{
    unsigned long long const defs = scene->defCount();
    ifc::INode* node = create("gizmo");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(str(node->id()), "gizmo");
    EXPECT_EQ(scene->defCount(), defs + 1);

    Watch watch(scene);
    EXPECT_EQ(create(""), nullptr);
    EXPECT_EQ(create("bad type"), nullptr);
    EXPECT_EQ(watch.observer.calls, 0); // no group opened
    EXPECT_EQ(scene->nodeCount(), 1u);
}

// While a file is read, names are the file's, tested and recorded only when
// they collide: two nodes under one name would leave the first unreachable.
TEST_F(SceneNames, NamesFromAFileAreKeptUnlessTaken)
{
    // setReading returns the earlier state, which is put back once the nodes standing for the
    // file's content are made.
    bool const was = scene->setReading(true);
    ifc::INode* odd = create("mesh", "my mesh");
    ifc::INode* first = create("mesh", "part");
    ASSERT_TRUE(odd && first);
    // The space survives: outside reading, this name would have been turned into an identifier.
    EXPECT_EQ(str(odd->id()), "my mesh");
    EXPECT_FALSE(scene->anySeqRecorded());

    LogCapture log;
    ifc::INode* second = create("mesh", "part");
    ifc::INode* third = create("mesh", "part");
    ASSERT_TRUE(second && third);
    // Only the collisions are renamed, each with a warning, and they number from 0 as usual.
    EXPECT_EQ(str(second->id()), "part0");
    EXPECT_EQ(str(third->id()), "part1");
    EXPECT_EQ(log.count(LogType::Warning), 2u) << log.dump();
    scene->setReading(was);

    scene->ensureNameMap();
    EXPECT_EQ(scene->findNode(String("part")), first);
    EXPECT_EQ(scene->findNode(String("part0")), second);
    EXPECT_EQ(scene->findNode(String("my mesh")), odd);
    EXPECT_TRUE(scene->seqRecorded("part", ~0ull));
    // With "part", part0 and part1 all in use, normal naming goes on at 2.
    EXPECT_EQ(str(create("mesh", "part")->id()), "part2");
}

TEST_F(SceneNames, ImportingMapsRequestedNames)
{
    ifc::INode* original = create("material", "mat");
    ASSERT_NE(original, nullptr);
    scene->importingFlag() = true;
    // The name is taken, so the incoming node becomes mat0. While the flag is set, a lookup of
    // "mat" leads to it, so references written in the imported content reach their own node and
    // not the older one.
    ifc::INode* incoming = create("material", "mat");
    ASSERT_NE(incoming, nullptr);
    EXPECT_EQ(str(incoming->id()), "mat0");
    EXPECT_EQ(scene->findNode(String("mat")), incoming);
    EXPECT_EQ(str(scene->importedName(String("mat"))), "mat0");
    // A name that was not renamed maps to itself.
    EXPECT_EQ(str(scene->importedName(String("other"))), "other");
    scene->importingFlag() = false;
    EXPECT_EQ(scene->findNode(String("mat")), original);
}

TEST_F(SceneNames, NameMapFreesAndRecordsNumbers)
{
    EXPECT_EQ(name("lamp"), "lamp");
    EXPECT_EQ(name("lamp"), "lamp0");
    // The map works on names alone; no node called lamp0 was ever made.
    scene->removeFromNameMap(String("lamp0"));
    EXPECT_FALSE(scene->seqRecorded("lamp", 0));
    EXPECT_EQ(name("lamp"), "lamp0"); // free again
    scene->addToNameMap(String("lamp1"));
    EXPECT_TRUE(scene->seqRecorded("lamp", 1));
    EXPECT_EQ(name("lamp"), "lamp2");
}

// A long run of automatic numbers: a number freed inside it is given first,
// then numbering goes on after the run, whatever order the gaps opened in.
TEST_F(SceneNames, FreedNumbersInsideALongRunAreGivenFirst)
{
    constexpr int kRun = 2000;
    EXPECT_EQ(name("lamp"), "lamp");
    for (int i = 0; i < kRun; ++i)
        ASSERT_EQ(name("lamp"), "lamp" + std::to_string(i));
    // Freed from high to low but handed out from low to high, so the lowest gap wins and not the
    // latest one.
    scene->removeFromNameMap(String("lamp1500"));
    scene->removeFromNameMap(String("lamp700"));
    EXPECT_EQ(name("lamp"), "lamp700");
    EXPECT_EQ(name("lamp"), "lamp1500");
    EXPECT_EQ(name("lamp"), "lamp" + std::to_string(kRun));
    // Asked with a number, the search starts after it.
    scene->removeFromNameMap(String("lamp3"));
    // lamp10 is taken and the search goes up from there, so it passes by the free 3 and ends after
    // the run. Number 2000 was given just above, which leaves 2001.
    EXPECT_EQ(name("lamp10"), "lamp" + std::to_string(kRun + 1));
    // Starting after 2, the first number tried is the free 3.
    EXPECT_EQ(name("lamp2"), "lamp3");
}

// Developer mode is read once per process, so it is tried in a fresh one.
TEST(SceneNamesDeathTest, DeveloperModeLogsAutomaticNames)
{
    // This style runs the test binary again for the child, so the variable is set before anything
    // there has read it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Checks made in the child reach the parent only through the exit code. It is 0 when the
    // repeated defaultUVs node gave no warning and the repeated xform node gave exactly one.
    EXPECT_EXIT(
        {
            setenv("QUELT_DEV", "1", 1);
            SceneRef ref(new RoleScene());
            RoleScene* scene = ref.get();
            scene->defineCoreTypes();
            LogCapture log;
            scene->createNode(String("defaultUVs"), String(), String());
            scene->createNode(String("defaultUVs"), String(), String());
            bool const quiet = log.count(LogType::Warning) == 0;
            scene->createNode(String("xform"), String(), String());
            scene->createNode(String("xform"), String(), String());
            std::string const line = "Scene " + std::to_string(scene->id()) + ": create 'xform0' (auto-named from 'xform').";
            bool const logged = log.has(LogType::Warning, line) && log.count(LogType::Warning) == 1;
            std::exit(quiet && logged ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
