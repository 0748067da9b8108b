/*
 * Checks a scene's registry of node type prototypes: which names it accepts, how prototypes are
 * found by name, place, category or library, and what clearing leaves alive. Prototypes enter
 * through defineNode, or through adoptDef when a test needs bases, references or a library set by
 * hand. Query results pass through one helper that turns an iterator into a list of ids, so the
 * comparisons cover order as well as membership.
 */
#include "quelt_sdk/scene/scene.h"

#include "quelt_sdk/model/node.h"
#include "tests/quelt_sdk/scene_test_fakes.h"

#include <gtest/gtest.h>

using namespace scene_test;

namespace {

using Ids = std::vector<std::string>;

// Uses up the iterator and drops the caller's reference, so it must not be touched afterwards.
// There is no null check: a query that matches nothing still has to return an iterator.
Ids drain(ifc::INodeIterator* it)
{
    Ids out;
    while (ifc::INode* n = it->next())
        out.emplace_back(n->id().buf());
    it->decRef();
    return out;
}

struct SceneDefs : ::testing::Test {
    // Declared before the raw pointer because members initialise in declaration order; that
    // pointer dangles once this reference is reset.
    tq::RefersTo<TestScene> ref{new TestScene()};
    TestScene* scene = ref.get();
};

TEST_F(SceneDefs, IllegalTypeNamesAreRefused)
{
    for (char const* name : {"1abc", "a-b", "", "two words", "caf\xc3\xa9"}) {
        SCOPED_TRACE(name);
        // A fresh capture per name keeps the count of one from including earlier refusals.
        LogCapture log;
        EXPECT_EQ(scene->defineNode(name), nullptr);
        std::string const message =
            "Cannot define node with illegal (not valid C identifier) type name: '" + std::string(name) + "'.";
        EXPECT_EQ(log.count(tq::LogType::Error, message), 1u);
    }
    EXPECT_EQ(scene->defCount(), 0u);
    for (char const* name : {"_ab1", "Abc", "x"})
        EXPECT_NE(scene->defineNode(name), nullptr) << name;
    EXPECT_EQ(scene->defCount(), 3u);
}

TEST_F(SceneDefs, RedefiningIgnoresCaseButLookupIsExact)
{
    ifc::INode* metal = scene->defineNode("metal");
    ASSERT_NE(metal, nullptr);
    LogCapture log;
    // A null look-up does not mean a name is free: "Metal" is refused here although
    // findDefType("Metal") finds nothing.
    EXPECT_EQ(scene->defineNode("Metal"), nullptr);
    EXPECT_EQ(log.count(tq::LogType::Error, "Cannot redefine existing node type 'Metal'."), 1u);
    EXPECT_EQ(scene->defineNode("metal"), nullptr);
    EXPECT_EQ(scene->defCount(), 1u);
    EXPECT_EQ(scene->findDefType("Metal"), nullptr);
    EXPECT_EQ(scene->findDefType("metal"), metal);
}

TEST_F(SceneDefs, NewPrototype)
{
    ifc::INode* proto = scene->defineNode("glass");
    ASSERT_NE(proto, nullptr);
    EXPECT_EQ(proto->type(), String("glass"));
    EXPECT_EQ(proto->id(), String("glass"));
    EXPECT_EQ(proto->scene(false), scene);
    StringVector const bases = proto->bases();
    ASSERT_EQ(bases.size(), 1u);
    // The base is recorded by name only; no type called "node" has been defined in this scene.
    EXPECT_EQ(bases[0], String("node"));
    ASSERT_EQ(proto->inputCount(), 1u);
    ifc::IInput* name = proto->inputAt(0);
    EXPECT_EQ(name->name(), String("name"));
    EXPECT_EQ(name->type(), AttrType::String);
    EXPECT_NE(name->info(), nullptr);
    EXPECT_EQ(proto->libInfo(), nullptr);
}

TEST_F(SceneDefs, CountingAndFindingByPlace)
{
    ifc::INode* a = scene->defineNode("a");
    ifc::INode* b = scene->defineNode("b");
    EXPECT_EQ(scene->defCount(), 2u);
    EXPECT_EQ(scene->findDefAt(0), a);
    EXPECT_EQ(scene->findDefAt(1), b);
    EXPECT_EQ(scene->findDefAt(scene->defCount()), nullptr);
    StringVector types = scene->nodeTypes();
    EXPECT_EQ(types.size(), 2u);
    EXPECT_TRUE(types.contains("a"));
    EXPECT_TRUE(types.contains("b"));
}

// Cleared prototypes leave the registry but stay usable, and are cut loose
// with the scene like every other node it holds.
TEST_F(SceneDefs, ClearDefs)
{
    EXPECT_EQ(scene->clearDefs(), 0u);
    ifc::INode* kept = scene->defineNode("metal");
    // The handle holds its own reference and so outlives the scene, while the plain pointers are
    // only borrowed.
    tq::quelt_sdk::Node handle(scene->defineNode("paint"));
    scene->defineNode("glass");
    EXPECT_EQ(scene->clearDefs(), 3u);
    EXPECT_EQ(scene->defCount(), 0u);
    EXPECT_EQ(scene->findDefAt(0), nullptr);
    EXPECT_EQ(scene->findDefType("metal"), nullptr);
    EXPECT_TRUE(scene->nodeTypes().empty());

    EXPECT_EQ(kept->type(), String("metal")); // borrowed, still alive
    EXPECT_NE(kept->createInput("extra", AttrType::Real), nullptr);

    ifc::INode* again = scene->defineNode("metal");
    ASSERT_NE(again, nullptr);
    // The first prototype is still alive, so its address cannot have been reused and the
    // inequality proves a new object.
    EXPECT_NE(again, kept);
    EXPECT_EQ(scene->defCount(), 1u);

    ref.reset();
    EXPECT_EQ(handle.get()->scene(false), nullptr);
}

TEST_F(SceneDefs, CategoriesAreTheTenNames)
{
    StringVector categories = scene->defCategories();
    Ids names;
    for (String const& c : categories)
        names.emplace_back(c.buf());
    EXPECT_EQ(names, (Ids{"environment", "camera", "light", "geometry", "material", "texture", "maths", "path",
                          "pass", "misc."}));
    // The answer is the caller's own list.
    categories.push_back("mine");
    EXPECT_EQ(scene->defCategories().size(), 10u);
}

TEST_F(SceneDefs, DefsByCategory)
{
    Graph g;
    GraphNode* base = g.node("material", "material");
    GraphNode* glass = g.node("glass", "glass", {"node", "material"});
    GraphNode* tex = g.node("Checker", "checker", {"node", "texture"});
    GraphNode* odd = g.node("odd", "odd", {"node"});
    g.refer(base, tex); // the base type's prototype depends on the texture
    for (GraphNode* n : {glass, base, tex, odd})
        scene->adoptDef(n);

    // Adoption order was glass, material, Checker, odd; Checker moves ahead of material because
    // material refers to it. Bases do not count as dependencies, or glass would follow material.
    EXPECT_EQ(drain(scene->defs("")), (Ids{"glass", "Checker", "material", "odd"}));
    // The category takes in the type of that name as well as those listing it as a base.
    EXPECT_EQ(drain(scene->defs("material")), (Ids{"glass", "material"}));
    EXPECT_EQ(drain(scene->defs("misc.")), (Ids{"odd"}));
    // An unknown category answers like "misc.", whereas a known one without types, such as
    // "light", gives an empty list.
    EXPECT_EQ(drain(scene->defs("no such category")), (Ids{"odd"}));
    EXPECT_EQ(drain(scene->defs("light")), Ids{});
}

TEST_F(SceneDefs, DefsAndNodesForLib)
{
    Graph g;
    FakeLibInfo core;
    FakeLibInfo empty;
    // The libraries are locals, so the test keeps a reference on each; balanced incRef and decRef
    // pairs elsewhere then cannot bring the count to zero.
    core.incRef();
    empty.incRef();
    GraphNode* b = g.node("b", "Beta");
    GraphNode* a = g.node("a", "alpha");
    GraphNode* c = g.node("c", "Gamma");
    GraphNode* other = g.node("z", "zed");
    for (GraphNode* n : {b, a, c})
        n->m_lib = &core;
    for (GraphNode* n : {b, a, c, other})
        scene->adoptDef(n);

    EXPECT_EQ(drain(scene->defsForLib(nullptr)), Ids{});
    EXPECT_EQ(drain(scene->defsForLib(&empty)), Ids{});
    // Sorted by type name ignoring case; a bytewise sort would put the capitals first and give b,
    // c, a.
    EXPECT_EQ(drain(scene->defsForLib(&core)), (Ids{"a", "b", "c"})); // alpha, Beta, Gamma

    // Nodes by display name, ignoring case; prototypes are not nodes.
    GraphNode* n1 = g.node("n1", "Beta");
    GraphNode* n2 = g.node("n2", "alpha");
    n1->m_display = "banana";
    n2->m_display = "Apple";
    n1->m_lib = &core;
    n2->m_lib = &core;
    // Adopted in the opposite order to the expected answer, so the result cannot simply be
    // insertion order.
    scene->adopt(n1);
    scene->adopt(n2);
    scene->adopt(g.node("n3"));
    EXPECT_EQ(drain(scene->nodesForLib(&core)), (Ids{"n2", "n1"}));
    EXPECT_EQ(drain(scene->nodesForLib(nullptr)), Ids{});
}

} // namespace
