// Scene queries: nodes by name, type and dependency order, the defined
// types, attribute paths, and the scene-graph path queries rooted at the
// world node.

#include "tests/quelt_sdk/input_test_support.h"
#include "tests/quelt_sdk/scene_roles_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace roles_test;
using input_test::LogCapture;

namespace {

using Ids = std::vector<std::string>;

StringVector names(std::initializer_list<char const*> items)
{
    StringVector list;
    for (char const* item : items)
        list.push_back(String(item));
    return list;
}

Ids ids(StringVector const& list)
{
    Ids out;
    for (String const& s : list)
        out.push_back(str(s));
    return out;
}

// Drains an iterator and releases the caller's reference.
Ids drain(ifc::INodeIterator* it)
{
    Ids out;
    if (!it)
        return out;
    for (ifc::INode* n = it->first(); n; n = it->next())
        out.push_back(str(n->id()));
    it->decRef();
    return out;
}

Ids drainPaths(ifc::IPathIterator* it)
{
    Ids out;
    if (!it)
        return out;
    for (ifc::IPath* p = it->first(); p; p = it->next())
        out.push_back(str(p->path()));
    it->decRef();
    return out;
}

// The material graph: the material depends on two nodes made after it.
class Queries : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene->defineCoreTypes();
        RoleScene::MaterialGraph const g = scene->buildMaterialGraph();
        mat = g.mat;
        texA = g.texA;
        texB = g.texB;
        model = g.model;
        ASSERT_EQ(input(mat, "color")->output(), texA->outputNamed(String("outColor")));
    }

    ifc::INode* create(char const* type, char const* name)
    {
        return scene->createNode(String(type), String(name), String());
    }

    SceneRef ref{new RoleScene()};
    RoleScene* scene = ref.get();
    ifc::INode* mat = nullptr;
    ifc::INode* texA = nullptr;
    ifc::INode* texB = nullptr;
    ifc::INode* model = nullptr;
};

bool before(Ids const& list, char const* first, char const* second)
{
    auto a = std::find(list.begin(), list.end(), first);
    auto b = std::find(list.begin(), list.end(), second);
    return a != list.end() && b != list.end() && a < b;
}

} // namespace

TEST_F(Queries, FindNodesByEachFlag)
{
    struct Case {
        StringVector names;
        bool topo;
        bool withDeps;
        Ids expected;
    };
    Case const cases[] = {
        // Unsorted: the names' order, unknown names skipped, repeats kept;
        // the dependency flag has no effect.
        {names({"model1", "missing", "texA"}), false, false, {"model1", "texA"}},
        {names({"model1", "missing", "texA"}), false, true, {"model1", "texA"}},
        {names({"texA", "texA"}), false, false, {"texA", "texA"}},
        // Sorted without dependencies: only the named nodes, each once, the
        // dependency first.
        {names({"model1", "texA", "model1"}), true, false, {"texA", "model1"}},
        {names({"matA", "texB"}), true, false, {"texB", "matA"}},
        // Nothing found: an empty iterator, not null.
        {names({"nobody"}), true, true, {}},
        {names({}), false, false, {}},
    };
    for (Case const& c : cases) {
        ifc::INodeIterator* it = scene->findNodes(c.names, c.topo, c.withDeps);
        ASSERT_NE(it, nullptr);
        EXPECT_EQ(drain(it), c.expected) << c.names.join(String(",")).buf() << " topo " << c.topo << " deps "
                                         << c.withDeps;
    }

    // Sorted with dependencies: everything the model needs, each node after
    // what it depends on.
    Ids const all = drain(scene->findNodes(names({"model1"}), true, true));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(before(all, "texA", "matA"));
    EXPECT_TRUE(before(all, "texB", "matA"));
    EXPECT_EQ(all.back(), "model1");
}

TEST_F(Queries, IteratorsHoldAReferenceOnEachNodeForTheCaller)
{
    auto* internal = static_cast<impl::Node*>(texA);
    int32_t const held = internal->refCount();
    ifc::INodeIterator* it = scene->findNodes(names({"texA", "texA"}), false, false);
    EXPECT_EQ(internal->refCount(), held + 2);
    ifc::INodeIterator* byType = scene->nodesByType(String("texture"), true);
    EXPECT_EQ(internal->refCount(), held + 3);

    // The caller's is the only reference: releasing it frees the iterator
    // and gives the nodes' references back.
    it->decRef();
    byType->decRef();
    EXPECT_EQ(internal->refCount(), held);

    // The list is a snapshot: later scene changes do not reach it.
    ifc::INodeIterator* snapshot = scene->nodesByType(String(), false);
    create("tex", "texC");
    EXPECT_EQ(snapshot->count(), 4u);
    EXPECT_EQ(drain(snapshot), (Ids{"matA", "texA", "texB", "model1"}));
}

TEST_F(Queries, NodesAndNamesByType)
{
    ifc::INode* glass = create("glass", "glass1");
    ASSERT_NE(glass, nullptr);
    Ids const everyone{"matA", "texA", "texB", "model1", "glass1"};
    EXPECT_EQ(ids(scene->nodeNamesByType(String())), everyone);
    EXPECT_EQ(drain(scene->nodesByType(String(), false)), everyone);
    // A base type matches every type deriving from it.
    EXPECT_EQ(ids(scene->nodeNamesByType(String("material"))), (Ids{"matA", "glass1"}));
    EXPECT_EQ(ids(scene->nodeNamesByTypes(names({"model", "tex"}))), (Ids{"texA", "texB", "model1"}));
    EXPECT_EQ(ids(scene->nodeNamesByType(String("light"))), Ids{});

    // In dependency order, nodes of other types order the result without
    // being listed.
    Ids const sorted = drain(scene->nodesByTypes(names({"material", "geometry"}), true));
    EXPECT_EQ(sorted, (Ids{"matA", "model1", "glass1"}));
    EXPECT_EQ(drain(scene->nodesByType(String("texture"), true)), (Ids{"texA", "texB"}));
}

TEST_F(Queries, NodeTypesListTheDefinitions)
{
    Ids const types = ids(scene->nodeTypes());
    EXPECT_EQ(types.size(), scene->defCount());
    for (char const* type : {"shader", "tex", "model", "xform", "settings"})
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;

    SceneRef bare(new RoleScene());
    EXPECT_TRUE(bare.get()->nodeTypes().empty());
}

TEST_F(Queries, ParseInputPathFindsTheNodeThenTheInput)
{
    ifc::INode* world = scene->world(true);
    ASSERT_NE(world, nullptr);
    ifc::IInput* children = input(world, "children");
    ASSERT_NE(children->appendElement(), nullptr);

    EXPECT_EQ(scene->parseInputPath(String("matA.color")), input(mat, "color"));
    EXPECT_EQ(scene->parseInputPath(String("model1.material")), input(model, "material"));
    EXPECT_EQ(scene->parseInputPath(String("world.children[0]")), children->inputAt(0));
    EXPECT_EQ(scene->parseInputPath(String()), nullptr);
    EXPECT_EQ(scene->parseInputPath(String("nobody.color")), nullptr);
    EXPECT_EQ(scene->parseInputPath(String("matA.nothing")), nullptr);
    EXPECT_FALSE(mat->hasInputNamed(String("nothing"), AttrType::Null)); // a miss makes no input
}

TEST_F(Queries, PathQueriesWithoutAWorldGiveNull)
{
    EXPECT_EQ(scene->pathsByType(String("model"), false), nullptr);
    EXPECT_EQ(scene->pathsByTypes(names({}), true), nullptr);
    EXPECT_EQ(scene->pathsToNode(model, false), nullptr);
    EXPECT_EQ(scene->pathsToID(String("model1"), false), nullptr);
    EXPECT_EQ(scene->firstPathToNode(model, false), nullptr);
    EXPECT_EQ(scene->firstPathToID(String("model1"), false), nullptr);
    EXPECT_EQ(scene->world(false), nullptr); // none was made
}

// The world holds the xform A and the model; A holds the model too.
TEST_F(Queries, PathQueriesWalkFromTheWorld)
{
    ifc::INode* world = scene->world(true);
    ifc::INode* a = create("xform", "A");
    for (auto [parent, child] : {std::pair{world, a}, std::pair{world, model}, std::pair{a, model}})
        ASSERT_TRUE(input(parent, "children")->appendElement()->setNode(child));

    EXPECT_EQ(drainPaths(scene->pathsByType(String("geometry"), false)), (Ids{"world|A|model1", "world|model1"}));
    EXPECT_EQ(drainPaths(scene->pathsByType(String(), false)), (Ids{"world|A", "world|A|model1", "world|model1"}));
    EXPECT_EQ(drainPaths(scene->pathsToID(String("model1"), false)), (Ids{"world|A|model1", "world|model1"}));
    EXPECT_EQ(scene->pathsToNode(nullptr, false), nullptr);
    EXPECT_EQ(scene->pathsToID(String("nobody"), false), nullptr);

    ifc::IPath* first = scene->firstPathToID(String("model1"), false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(str(first->path()), "world|A|model1");
    first->decRef();

    // The first path is hidden: the culled first-path queries pass over it
    // to the visible world|model1.
    input(a, "visibility")->setString(String("hidden"));
    EXPECT_EQ(drainPaths(scene->pathsToNode(model, true)), (Ids{"world|model1"}));
    for (ifc::IPath* culled : {scene->firstPathToNode(model, true), scene->firstPathToID(String("model1"), true)}) {
        ASSERT_NE(culled, nullptr);
        EXPECT_EQ(str(culled->path()), "world|model1");
        culled->decRef();
    }
}
