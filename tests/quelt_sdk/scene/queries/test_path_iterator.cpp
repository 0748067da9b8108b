// Path iteration: the walk of "children" links by types or to a target, with
// the first-only and cull flags, and the iterator's queries.

#include "quelt_sdk/scene/queries/path_iterator.h"

#include "tests/quelt_sdk/input_test_support.h"
#include "quelt_sdk/scene/queries/scenepath.h"
#include "tests/quelt_sdk/scene_graph_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace graph_test;
using input_test::LogCapture;
using tq::LogType;
using tq::quelt_sdk::impl::Path;
using tq::quelt_sdk::impl::PathIterator;

namespace {

// The creation reference of an iterator, released at the end of the scope.
struct Iter {
    PathIterator* it;
    explicit Iter(PathIterator* iterator) : it(iterator) {}
    ~Iter() { it->decRef(); }
    Iter(Iter const&) = delete;
    Iter& operator=(Iter const&) = delete;
    PathIterator* operator->() const { return it; }
};

std::vector<std::string> texts(PathIterator* it)
{
    std::vector<std::string> out;
    for (ifc::IPath* p = it->first(); p; p = it->next())
        out.push_back(str(p->path()));
    return out;
}

StringVector list(std::initializer_list<char const*> items)
{
    StringVector v;
    for (char const* item : items)
        v.push_back(String(item));
    return v;
}

using Texts = std::vector<std::string>;

// The world holds the xform A and the mesh M; A holds M and the xform B; B
// holds M. M is thus placed three times.
class FivePaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = g.xform("world");
        a = g.xform("A");
        b = g.xform("B");
        m = g.node("mesh", "M", {"geometry"});
        Graph::addChild(world, a);
        Graph::addChild(world, m);
        Graph::addChild(a, m);
        Graph::addChild(a, b);
        Graph::addChild(b, m);
    }

    PathIterator* byTypes(StringVector types, bool cull = false, bool firstOnly = false)
    {
        return new PathIterator(world, types, cull, firstOnly);
    }
    PathIterator* toTarget(ifc::INode* target, bool cull = false, bool firstOnly = false)
    {
        return new PathIterator(world, target, cull, firstOnly);
    }

    Graph g;
    impl::Node* world = nullptr;
    impl::Node* a = nullptr;
    impl::Node* b = nullptr;
    impl::Node* m = nullptr;
};

} // namespace

TEST_F(FivePaths, WalkByTypes)
{
    struct Case {
        StringVector types;
        Texts expected;
    };
    Case const cases[] = {
        {list({}), {"world|A", "world|A|M", "world|A|B", "world|A|B|M", "world|M"}},
        {list({"mesh"}), {"world|A|M", "world|A|B|M", "world|M"}},
        {list({"geometry"}), {"world|A|M", "world|A|B|M", "world|M"}}, // base types count
        {list({"xform"}), {"world|A", "world|A|B"}},
        {list({"light"}), {}},
    };
    for (Case const& c : cases) {
        Iter it(byTypes(c.types));
        EXPECT_EQ(texts(it.it), c.expected) << c.types.join(String(",")).buf();
        EXPECT_EQ(it->count(), c.expected.size());
    }

    Iter first(byTypes(list({"mesh"}), false, true));
    EXPECT_EQ(texts(first.it), Texts({"world|A|M"}));
}

TEST_F(FivePaths, WalkToATarget)
{
    Iter all(toTarget(m));
    EXPECT_EQ(texts(all.it), Texts({"world|A|M", "world|A|B|M", "world|M"}));
    EXPECT_EQ(str(all->types()[0]), "mesh");

    Iter first(toTarget(m, false, true));
    EXPECT_EQ(texts(first.it), Texts({"world|A|M"}));

    Iter xform(toTarget(b)); // an xform target is recorded, and walked below
    EXPECT_EQ(texts(xform.it), Texts({"world|A|B"}));
}

TEST_F(FivePaths, CullingDropsInvisiblePaths)
{
    Graph::setVisibility(a, "hidden");
    Iter meshes(byTypes(list({"mesh"}), true));
    EXPECT_EQ(texts(meshes.it), Texts({"world|M"}));

    Iter target(toTarget(m, true));
    EXPECT_EQ(texts(target.it), Texts({"world|M"}));

    // A first-only culled walk passes over the hidden world|A|M (and the
    // hidden world|A|B|M) to the first visible placement, by target and by
    // type alike.
    Iter first(toTarget(m, true, true));
    EXPECT_EQ(texts(first.it), Texts({"world|M"}));
    Iter firstOfType(byTypes(list({"mesh"}), true, true));
    EXPECT_EQ(texts(firstOfType.it), Texts({"world|M"}));

    // Without the cull flag the invisible paths stay.
    Iter uncut(toTarget(m, false, true));
    EXPECT_EQ(texts(uncut.it), Texts({"world|A|M"}));

    // A visible xform below a hidden one is visible again, and is then the
    // first visible placement.
    Graph::setVisibility(b, "visible");
    Iter again(byTypes(list({"mesh"}), true));
    EXPECT_EQ(texts(again.it), Texts({"world|A|B|M", "world|M"}));
    Iter firstAgain(toTarget(m, true, true));
    EXPECT_EQ(texts(firstAgain.it), Texts({"world|A|B|M"}));

    // With every placement hidden there is none.
    Graph::setVisibility(world, "hidden");
    Graph::setVisibility(b, "inherit");
    Iter none(toTarget(m, true, true));
    EXPECT_EQ(texts(none.it), Texts({}));
    EXPECT_EQ(none->first(), nullptr);
}

TEST_F(FivePaths, QueriesAndCursor)
{
    Iter it(byTypes(list({})));
    EXPECT_TRUE(it->containsNode(b));
    EXPECT_TRUE(it->containsNode(world)); // every result starts at the root
    EXPECT_FALSE(it->containsNode(nullptr));
    EXPECT_FALSE(it->containsNode(g.node("mesh", "elsewhere")));
    EXPECT_FALSE(it->containsPath(nullptr));

    // next() alone walks the results, ends with null, then starts over.
    std::vector<ifc::IPath*> seen;
    for (int i = 0; i < 7; ++i)
        seen.push_back(it->next());
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(str(seen[0]->path()), "world|A");
    EXPECT_EQ(str(seen[4]->path()), "world|M");
    EXPECT_EQ(seen[5], nullptr);
    EXPECT_EQ(seen[6], seen[0]);
    EXPECT_TRUE(it->containsPath(seen[0]));

    // An equal chain held in another object is not among the results.
    auto* twin = new Path();
    twin->append(world);
    twin->append(a);
    EXPECT_EQ(twin->hash(), seen[0]->hash());
    EXPECT_FALSE(it->containsPath(twin));
    twin->decRef();
}

TEST_F(FivePaths, ChildListedTwiceGivesTwoDistinctPaths)
{
    Graph::addChild(world, m);
    Iter it(toTarget(m));
    ASSERT_EQ(texts(it.it), Texts({"world|A|M", "world|A|B|M", "world|M", "world|M"}));
    std::vector<ifc::IPath*> paths;
    for (ifc::IPath* p = it->first(); p; p = it->next())
        paths.push_back(p);
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_NE(paths[2], paths[3]);
    EXPECT_EQ(paths[2]->hash(), paths[3]->hash());
    EXPECT_TRUE(it->containsPath(paths[2]));
    EXPECT_TRUE(it->containsPath(paths[3]));
}

TEST_F(FivePaths, ResultsAndIteratorsAreCountedAndReleased)
{
    long long const paths = impl_pathInstanceCount();
    long long const iterators = impl_pathiteratorInstanceCount();
    int32_t const refs = m->refCount();
    {
        Iter it(byTypes(list({})));
        EXPECT_EQ(impl_pathiteratorInstanceCount(), iterators + 1);
        EXPECT_EQ(impl_pathInstanceCount(), paths + 5); // the start path is gone
        EXPECT_EQ(m->refCount(), refs + 3);
    }
    EXPECT_EQ(impl_pathiteratorInstanceCount(), iterators);
    EXPECT_EQ(impl_pathInstanceCount(), paths);
    EXPECT_EQ(m->refCount(), refs);

    // First-only walks stop early and leave nothing behind either.
    { Iter it(toTarget(m, true, true)); }
    EXPECT_EQ(impl_pathInstanceCount(), paths);
}

TEST(PathIterator, NoResultsWithoutAUsableRoot)
{
    Graph g;
    auto* mesh = g.node("mesh", "M");
    auto* lonely = g.xform("lonely"); // empty "children"
    auto* bare = g.node("xform", "bare"); // no "children" at all
    auto* wrong = g.xform("wrong");
    wrong->removeInputNamed(String("children"));
    wrong->createInput(String("children"), AttrType::String); // not an array of nodes
    for (ifc::INode* root : {static_cast<ifc::INode*>(nullptr), static_cast<ifc::INode*>(mesh),
                             static_cast<ifc::INode*>(lonely), static_cast<ifc::INode*>(bare),
                             static_cast<ifc::INode*>(wrong)}) {
        Iter it(new PathIterator(root, StringVector(), false, false));
        EXPECT_EQ(it->count(), 0u);
        EXPECT_EQ(it->first(), nullptr);
        EXPECT_EQ(it->next(), nullptr);
        Iter target(new PathIterator(root, mesh, false, false));
        EXPECT_EQ(target->count(), 0u);
    }
}

TEST(PathIterator, EmptyElementsAreSkipped)
{
    Graph g;
    auto* world = g.xform("world");
    auto* m = g.node("mesh", "M");
    Graph::addChild(world, m);
    world->inputNamed(String("children"))->appendElement(); // holds no node
    Graph::addChild(world, m);
    Iter it(new PathIterator(world, StringVector(), false, false));
    EXPECT_EQ(texts(it.it), Texts({"world|M", "world|M"}));
}

namespace {

// The node model refuses a link that closes a cycle; a graph can still hold
// one written around it (a foreign node, an old file), as here.
void forceChild(ifc::INode* parent, ifc::INode* child)
{
    auto* element = static_cast<impl::Input*>(parent->inputNamed(String("children"))->appendElement());
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(element->m_value.tag, AttrType::Node);
    child->incRef(); // the reference a Node value holds
    element->m_value.payload.node = child;
}

} // namespace

// "children" links that lead back onto the chain are not followed: the walk
// ends, reports the cycle once and keeps every acyclic result.
TEST(PathIterator, CyclicChildrenDoNotHangTheWalk)
{
    Graph g;
    auto* world = g.xform("world");
    auto* a = g.xform("A");
    auto* b = g.xform("B");
    auto* m = g.node("mesh", "M");
    Graph::addChild(world, a);
    Graph::addChild(a, b);
    Graph::addChild(b, m);
    forceChild(b, a); // B -> A -> B ...
    forceChild(b, world);

    LogCapture log;
    Iter it(new PathIterator(world, StringVector(), false, false));
    EXPECT_EQ(texts(it.it), Texts({"world|A", "world|A|B", "world|A|B|M"}));
    EXPECT_EQ(log.count(LogType::Warning), 1u) << log.dump();

    Iter target(new PathIterator(world, m, false, false));
    EXPECT_EQ(texts(target.it), Texts({"world|A|B|M"}));
}

// Xforms holding the next level twice double the chains with every level.
// The walk extends at most kMostPathSteps of them, then stops with an error;
// a graph just within the bound is walked whole. No result is kept here (no
// leaf is a camera), so only the walk's own steps count.
TEST(PathIterator, SharedChildrenStopTheWalkPastItsBound)
{
    struct Case {
        int levels;
        bool cut;
    };
    // Chains extended: 1, 2, 4, ... 2^(L-1) to the xforms, 2^L - 1 in all;
    // the mesh, of no type asked for, extends none.
    for (Case const c : {Case{20, false}, Case{21, true}}) {
        SCOPED_TRACE(c.levels);
        Graph g;
        auto* world = g.xform("world");
        impl::Node* above = world;
        for (int k = 0; k < c.levels; ++k) {
            auto* level = g.xform(("L" + std::to_string(k)).c_str());
            Graph::addChild(above, level);
            if (above != world)
                Graph::addChild(above, level);
            above = level;
        }
        Graph::addChild(above, g.node("mesh", "M"));
        LogCapture log;
        Iter it(new PathIterator(world, list({"camera"}), false, false));
        EXPECT_EQ(it->count(), 0u);
        EXPECT_EQ(log.count(LogType::Error), c.cut ? 1u : 0u) << log.dump();
        if (c.cut) {
            EXPECT_TRUE(log.has(LogType::Error, "The scene graph below 'xform' node 'world' holds more than 1048576 "
                                                "placements; the walk stops there and leaves the rest out."))
                << log.dump();
        }
    }
}
